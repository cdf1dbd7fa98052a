/*
 * Builds the password prompt at fixed positions and hands the typed password to the caller through
 * m_password. OK copies a non-empty entry there and accepts, while Cancel goes through reject(),
 * which empties it again. The object is meant to live through several tries, so the entry and the
 * wrong-password line stay as they are until the user or the caller changes them.
 */
#include "dialogs/PasswordOpenDialog.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

PasswordOpenDialog::PasswordOpenDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("PasswordOpenDialog");
    setFixedSize(548, 191);
    setWindowTitle(tr("Enter Password"));

    label_4 = new QLabel(this);
    label_4->setObjectName("label_4");
    label_4->setGeometry(20, 10, 91, 101);
    label_4->setAlignment(Qt::AlignCenter);
    label_4->setPixmap(QIcon::fromTheme("dialog-password").pixmap(64, 64));

    label_2 = new QLabel(this);
    label_2->setObjectName("label_2");
    label_2->setGeometry(120, 19, 401, 31);
    label_2->setWordWrap(true);

    label_3 = new QLabel(this);
    label_3->setObjectName("label_3");
    label_3->setGeometry(120, 60, 411, 41);
    label_3->setWordWrap(true);
    label_3->setText(tr("The file is protected. Please enter a Document Open Password"));

    wrongLabel = new QLabel(this);
    wrongLabel->setObjectName("wrongLabel");
    wrongLabel->setGeometry(200, 134, 320, 16);
    wrongLabel->setStyleSheet("color: rgb(192, 0, 0);");
    wrongLabel->setText(tr("The password is incorrect. Please try again."));
    wrongLabel->hide();

    label = new QLabel(this);
    label->setObjectName("label");
    label->setGeometry(200, 110, 111, 20);
    label->setText(tr("Password:"));

    lineEdit = new QLineEdit(this);
    lineEdit->setObjectName("lineEdit");
    lineEdit->setGeometry(320, 110, 181, 22);
    lineEdit->setEchoMode(QLineEdit::Password);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setGeometry(150, 150, 351, 32);

    connect(buttonBox, &QDialogButtonBox::rejected, this, &PasswordOpenDialog::pushButton_Cancel);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &PasswordOpenDialog::pushButton_OK);
    lineEdit->setFocus();
}

void PasswordOpenDialog::setFileName(const QString &name)
{
    label_2->setText(name);
}

void PasswordOpenDialog::setWrongPassword(bool wrong)
{
    wrongLabel->setVisible(wrong);
    if (wrong) {
        lineEdit->selectAll();
        lineEdit->setFocus();
    }
}

bool PasswordOpenDialog::showsWrongPassword() const
{
    // isHidden() looks at the label's own flag, so the answer holds even while the dialog is not
    // on screen; isVisible() would be false then in either case.
    return !wrongLabel->isHidden();
}

void PasswordOpenDialog::pushButton_OK()
{
    // Spaces are part of a password: the text is taken as typed.
    if (lineEdit->text().isEmpty())
        return;
    // Set before accept() ends the run, since the caller reads password() afterwards.
    m_password = lineEdit->text();
    accept();
}

void PasswordOpenDialog::pushButton_Cancel()
{
    reject();
}

void PasswordOpenDialog::reject()
{
    // Clears the stored copy, not the entry, so that password() is empty after a rejected run even
    // if an earlier try was accepted.
    m_password.clear();
    QDialog::reject();
}
