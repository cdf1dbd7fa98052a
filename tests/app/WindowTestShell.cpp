#include "WindowTestShell.h"

#include "dialogs/MainOptionsDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QSettings>

namespace windowtest {

QString ScriptedDialogs::getOpenFileName(QWidget *, const QString &, const QString &,
                                         const QString &)
{
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

bool ScriptedDialogs::getPassword(QWidget *, const QString &, QString *password)
{
    ++passwordPrompts;
    busyAtDialogs += QApplication::overrideCursor() != nullptr;
    if (passwords.isEmpty())
        return false;
    const QString answer = passwords.takeFirst();
    if (answer == "<reject>")
        return false;
    *password = answer;
    return true;
}

QString ScriptedDialogs::getSaveFileName(QWidget *, const QString &, const QString &path,
                                         const QString &filters, QString *selected)
{
    saveDialogs << QStringList {path, filters};
    const QString answer = saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    if (selected)
        *selected = filters.section(";;", 0, 0);
    return answer;
}

ShellDialogs::SaveAnswer ScriptedDialogs::askToSave(QWidget *, const QString &, bool)
{
    ++saveQuestions;
    return saveAnswers.isEmpty() ? Cancel : saveAnswers.takeFirst();
}

void ScriptedDialogs::message(QWidget *, const QString &, const QString &text)
{
    busyAtDialogs += QApplication::overrideCursor() != nullptr;
    messages << text;
}

bool ScriptedDialogs::askOkCancel(QWidget *, const QString &, const QString &text)
{
    questions << text;
    return okAnswer;
}

int ScriptedDialogs::exec(QDialog *dialog)
{
    return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
}

void ScriptedDialogs::runOptions(MainOptionsDialog *window)
{
    window->show();
    if (onOptions)
        onOptions(window);
    window->close();
}

Shell::Shell(const QString &file)
    : window(nullptr, QCoreApplication::applicationDirPath() + "/", file)
{
    dialogs = new ScriptedDialogs;
    window.setDialogs(dialogs);
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace windowtest
