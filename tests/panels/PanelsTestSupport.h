#pragma once

// What the side-panel tests share: one application for the program, scripted answers for
// the panels' dialogs and menus, and a way to pick a combo box row as a user does.

#include "panels/PanelDialogs.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;

namespace panelstest {

// Answers the panels' dialogs from queues: an empty queue answers "cancelled". Installed for
// its lifetime.
class ScriptedDialogs : public PanelDialogs
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    QColor getColor(const QColor &initial, QWidget *parent) override;
    QString getOpenFileName(QWidget *parent, const QString &title) override;
    QString getSaveFileName(QWidget *parent, const QString &title,
                            const QString &proposal) override;
    QAction *execMenu(QMenu *menu, const QPoint &globalPos) override;
    void showError(QWidget *parent, const QString &text) override;
    bool getPassword(QWidget *parent, const QString &title, const QString &label,
                     QString *password) override;

    QList<QColor> colors;
    QStringList openNames;
    QStringList openTitles; // the title of each open dialog asked for
    // A save answer "=" accepts the proposal as a path inside saveFolder.
    QStringList saveNames;
    QString saveFolder;
    QStringList proposals;
    // The text of the menu entry to choose; empty closes the menu.
    QString menuChoice;
    // The texts of the last menu shown ("-" for a separator) and whether each was enabled.
    QStringList menuTexts;
    QList<bool> menuEnabled;
    QStringList errors;
    // Answers of the password prompt; none left: cancelled.
    QStringList passwords;
    int passwordPrompts = 0;
};

// Opens the popup, makes the row current in its list (the box reports it highlighted) and
// presses Enter (the box reports it activated).
void activateRow(QComboBox *box, int row);
// Opens the popup and makes the row current without choosing it; Escape closes the popup.
void highlightRow(QComboBox *box, int row, bool escape);

} // namespace panelstest
