#pragma once

// The set-up the window tests share: a main window whose questions and dialogs are answered
// from a script (nothing modal ever waits for a hand), a wait that keeps the event loop
// running, and a clean settings file.

#include "app/MainWindow.h"
#include "app/ShellDialogs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class MainOptionsDialog;
class QTemporaryDir;

namespace windowtest {

// Answers the window's questions from a script and records what was asked.
class ScriptedDialogs : public ShellDialogs
{
public:
    QStringList openAnswers; // file dialog answers; none left: cancelled
    QStringList passwords; // an entry "<reject>" rejects the prompt; none left: rejected
    QList<SaveAnswer> saveAnswers; // none left: unansweredSave
    // Answers of the save dialog (none left: cancelled) and what each showing proposed. The
    // filter chosen is the one that names the answer's suffix, else the first.
    QStringList saveNames;
    QList<QStringList> saveDialogs;
    QStringList messages;
    QStringList messageTitles; // the title of each message
    QStringList questions; // OK/Cancel and Yes/No questions, answered as below
    bool okAnswer = false;
    bool yesAnswer = false;
    SaveAnswer unansweredSave = Cancel; // the save question's answer once saveAnswers is empty
    QList<QUrl> opened; // links handed to the desktop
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
    bool askYesNo(QWidget *, const QString &, const QString &text) override;
    void openUrl(const QUrl &url) override;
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
// Writes `bytes` into the file `name` of `dir`; its path.
QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);
// A PDF file of two pages: 200 x 300 points with a blue rectangle, and 400 x 100 points.
QByteArray twoPagePdf();

} // namespace windowtest
