/*
 * Stands in for the user in window tests: each question the window asks is answered at once from
 * lists or flags a test fills beforehand, and counters and logs keep what was asked. Answer lists
 * are consumed from the front, so a test must queue answers in the order the window will ask.
 * Shell installs these dialogs in a real main window, and the free functions supply the event loop
 * wait, empty settings and PDF input around it.
 */
#include "WindowTestShell.h"

#include "dialogs/MainOptionsDialog.h"
#include "pdf/PdfFixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace windowtest {

QString ScriptedDialogs::getOpenFileName(QWidget *, const QString &, const QString &,
                                         const QString &)
{
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

bool ScriptedDialogs::getPassword(QWidget *, const QString &, QString *password)
{
    ++passwordPrompts;
    // The comparison adds 1 or 0, and it runs before the answer is chosen, so rejected prompts
    // count too.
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
    if (selected) {
        const QStringList all = filters.split(";;");
        *selected = all.first();
        // For "out.pdf" this is "*.pdf", and the first filter containing it wins. An answer
        // without a suffix would give "*.", which matches nearly any filter, hence the emptiness
        // test in the loop.
        const QString suffix = "*." + QFileInfo(answer).suffix();
        for (const QString &filter : all) {
            if (!QFileInfo(answer).suffix().isEmpty()
                && filter.contains(suffix, Qt::CaseInsensitive)) {
                *selected = filter;
                break;
            }
        }
    }
    return answer;
}

ShellDialogs::SaveAnswer ScriptedDialogs::askToSave(QWidget *, const QString &, bool)
{
    ++saveQuestions;
    return saveAnswers.isEmpty() ? unansweredSave : saveAnswers.takeFirst();
}

void ScriptedDialogs::message(QWidget *, const QString &title, const QString &text)
{
    busyAtDialogs += QApplication::overrideCursor() != nullptr;
    messages << text;
    messageTitles << title;
}

bool ScriptedDialogs::askOkCancel(QWidget *, const QString &, const QString &text)
{
    questions << text;
    return okAnswer;
}

bool ScriptedDialogs::askYesNo(QWidget *, const QString &, const QString &text)
{
    questions << text;
    return yesAnswer;
}

void ScriptedDialogs::openUrl(const QUrl &url)
{
    opened << url;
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
    // The condition is tested before the clock, so one that already holds succeeds even with ms at
    // 0, without any event being processed.
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // The 20 ms caps one round of event handling, but a single slow handler can still overrun
        // the limit.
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

QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    // WriteOnly truncates, so reusing a name replaces the old content; the destructor closes the
    // file before the caller gets to open it.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QByteArray twoPagePdf()
{
    // Leaves a 20 point margin on the 200 x 300 page: 20 + 160 = 180 and 20 + 260 = 280.
    const QByteArray content = "0 0 1 rg 20 20 160 260 re f";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 100] >>";
    // Length counts only the content bytes, not the line breaks around them.
    objects[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

} // namespace windowtest
