/*
 * Puts the application's questions to the user through Qt message boxes, the file dialogs of
 * filedialogs and a password window. Most calls are independent and block until the user answers.
 * The password prompt is the exception: it lives on between getPassword() calls so that a repeated
 * question can be told from a new one, until endPasswordPrompt() drops it.
 */
#include "app/ShellDialogs.h"

#include "dialogs/MainOptionsDialog.h"
#include "dialogs/PasswordOpenDialog.h"
#include "model/edit/FileDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

QString tr(const char *text)
{
    // The lookup uses the "MainWindow" context, so translations of these button texts have to be
    // filed under that name.
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString ShellDialogs::getOpenFileName(QWidget *parent, const QString &title, const QString &folder,
                                      const QString &filter)
{
    return filedialogs::openFileName(parent, title, folder, filter);
}

ShellDialogs::ShellDialogs() = default;

ShellDialogs::~ShellDialogs() = default;

QString ShellDialogs::getSaveFileName(QWidget *parent, const QString &title, const QString &path,
                                      const QString &filters, QString *selectedFilter)
{
    return filedialogs::saveFileName(parent, title, path, filters, selectedFilter);
}

bool ShellDialogs::getPassword(QWidget *, const QString &fileName, QString *password)
{
    // The same prompt asked again for the same file: the last password was wrong.
    const bool retry = passwordPrompt && passwordFile == fileName;
    // A different file gets a fresh prompt, while the same path reuses the old one. Asking twice
    // for "a.pdf" gives retry false, then true. A rejected prompt is kept too, so
    // endPasswordPrompt() must be called before the same file can be asked for as new.
    if (!retry) {
        passwordPrompt = std::make_unique<PasswordOpenDialog>(nullptr);
        passwordFile = fileName;
    }
    passwordPrompt->setWrongPassword(retry);
    passwordPrompt->setFileName(QFileInfo(fileName).fileName());
    // On rejection the caller's password is left untouched.
    if (passwordPrompt->exec() != QDialog::Accepted)
        return false;
    *password = passwordPrompt->password();
    return true;
}

void ShellDialogs::endPasswordPrompt()
{
    passwordPrompt.reset();
    passwordFile.clear();
}

ShellDialogs::SaveAnswer ShellDialogs::askToSave(QWidget *parent, const QString &text,
                                                 bool offerSave)
{
    QMessageBox box(parent);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setText(text);
    QPushButton *save = nullptr;
    if (offerSave)
        save = box.addButton(tr("Save"), QMessageBox::ActionRole);
    QPushButton *discard = box.addButton(tr("Close Without Saving"), QMessageBox::ActionRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // save stays null when saving is not offered; testing it first keeps a null clickedButton()
    // from counting as Save.
    if (save && box.clickedButton() == save)
        return Save;
    if (box.clickedButton() == discard)
        return CloseWithoutSaving;
    // Whatever is neither of the two buttons above counts as Cancel, so dismissing the box never
    // discards the document.
    return Cancel;
}

void ShellDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.exec();
}

bool ShellDialogs::askOkCancel(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

int ShellDialogs::exec(QDialog *dialog)
{
    return dialog->exec();
}

namespace {

// Ends an event loop when the watched window is hidden.
class HideWatcher : public QObject
{
public:
    // The loop is borrowed and must outlive the watcher.
    explicit HideWatcher(QEventLoop *loop)
        : loop(loop)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            loop->quit();
        // The event is only observed; returning false lets the window handle its own hiding.
        return false;
    }

private:
    QEventLoop *loop;
};

} // namespace

void ShellDialogs::runOptions(MainOptionsDialog *window)
{
    // The window is application-modal but not a dialog: wait in an event loop of its own
    // until it is hidden, without spinning.
    QEventLoop loop;
    HideWatcher watcher(&loop);
    window->installEventFilter(&watcher);
    window->show();
    // If the window is already hidden again here, its Hide event has passed and quit() had no
    // running loop to end, so entering the loop now would wait with nothing left to end it.
    if (window->isVisible())
        loop.exec();
    window->removeEventFilter(&watcher);
}

bool ShellDialogs::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    // Only Yes gives true; closing the box counts as a no.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton)
        == QMessageBox::Yes;
}

void ShellDialogs::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
