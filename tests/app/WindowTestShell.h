#pragma once

// The set-up the window tests share: a main window whose questions and dialogs are answered
// from a script (nothing modal ever waits for a hand), a wait that keeps the event loop
// running, and a clean settings file.

#include "app/MainWindow.h"
#include "app/ShellDialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MainOptionsDialog;

namespace windowtest {

// Answers the window's questions from a script and records what was asked.
class ScriptedDialogs : public ShellDialogs
{
public:
    QStringList openAnswers; // file dialog answers; none left: cancelled
    QStringList passwords; // an entry "<reject>" rejects the prompt; none left: rejected
    QList<SaveAnswer> saveAnswers; // none left: Cancel
    // Answers of the save dialog (none left: cancelled) and what each showing proposed.
    QStringList saveNames;
    QList<QStringList> saveDialogs;
    QStringList messages;
    QStringList questions; // OK/Cancel questions, answered with okAnswer
    bool okAnswer = false;
    int passwordPrompts = 0;
    int busyAtDialogs = 0; // dialogs shown under the busy cursor
    int saveQuestions = 0;
    // A dialog run by the window (unset: rejected) and the preferences window.
    std::function<int(QDialog *)> onDialog;
    std::function<void(MainOptionsDialog *)> onOptions;

    QString getOpenFileName(QWidget *, const QString &, const QString &, const QString &) override;
    bool getPassword(QWidget *, const QString &, QString *password) override;
    QString getSaveFileName(QWidget *, const QString &, const QString &path, const QString &filters,
                            QString *selected) override;
    SaveAnswer askToSave(QWidget *, const QString &, bool) override;
    void message(QWidget *, const QString &, const QString &text) override;
    bool askOkCancel(QWidget *, const QString &, const QString &text) override;
    int exec(QDialog *dialog) override;
    void runOptions(MainOptionsDialog *window) override;
};

// A window built with scripted dialogs; the constructor's own open (from `file`) runs with
// Qt's dialogs, so tests that need answers open after construction.
struct Shell
{
    explicit Shell(const QString &file = QString());
    MainWindow window;
    ScriptedDialogs *dialogs;
};

// Runs the event loop until done() holds; false after ms milliseconds.
bool waitFor(const std::function<bool()> &done, int ms = 60000);
// Empties the test program's settings file.
void clearSettings();

} // namespace windowtest
