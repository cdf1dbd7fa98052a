#pragma once

// The standard dialogs and menus the side panels and pickers open, behind one interface so
// that tests (and the probe, which has no user) can answer them. The default implementation
// runs Qt's own dialogs.

#include <QColor>
#include <QString>

class QAction;
class QMenu;
class QPoint;
class QWidget;

class PanelDialogs
{
public:
    virtual ~PanelDialogs() = default;

    // The colour dialog; an invalid colour when cancelled.
    virtual QColor getColor(const QColor &initial, QWidget *parent);
    // The open and save dialogs; an empty text when cancelled. The save dialog asks before
    // replacing a file.
    virtual QString getOpenFileName(QWidget *parent, const QString &title);
    virtual QString getSaveFileName(QWidget *parent, const QString &title, const QString &proposal);
    // Runs a context menu at a global position; the chosen action or null.
    virtual QAction *execMenu(QMenu *menu, const QPoint &globalPos);
    // A failure the user must see (a file that could not be read or written).
    virtual void showError(QWidget *parent, const QString &text);
    // Asks for a password (the text hidden as it is typed); false when cancelled.
    virtual bool getPassword(QWidget *parent, const QString &title, const QString &label,
                             QString *password);

    // The implementation in use; never null.
    static PanelDialogs *instance();
    // Installs another implementation (not owned); null restores the default.
    static void setInstance(PanelDialogs *dialogs);
};
