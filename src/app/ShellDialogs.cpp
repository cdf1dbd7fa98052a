#include "app/ShellDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

QString ShellDialogs::getOpenFileName(QWidget *parent, const QString &title, const QString &folder,
                                      const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString ShellDialogs::getSaveFileName(QWidget *parent, const QString &title, const QString &path,
                                      const QString &filters, QString *selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, title, path, filters, selectedFilter,
                                        QFileDialog::DontResolveSymlinks);
}

bool ShellDialogs::getPassword(QWidget *parent, const QString &fileName, QString *password)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, tr("Password"),
        tr("The document %1 is protected.\nPassword:").arg(QFileInfo(fileName).fileName()),
        QLineEdit::Password, QString(), &ok);
    if (ok)
        *password = text;
    return ok;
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
    if (save && box.clickedButton() == save)
        return Save;
    if (box.clickedButton() == discard)
        return CloseWithoutSaving;
    return Cancel;
}

void ShellDialogs::message(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.exec();
}

bool ShellDialogs::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton)
        == QMessageBox::Yes;
}

void ShellDialogs::openUrl(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
