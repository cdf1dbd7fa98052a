#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Asks for the open password of a protected PDF file. One dialog serves every try of one
// file: the caller shows the file name, runs it, and after an accepted run reads password().
// OK with an empty entry is ignored; the entry is kept between runs.
class PasswordOpenDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordOpenDialog(QWidget *parent = nullptr);

    void setFileName(const QString &name);
    // After a wrong password the prompt says so below the entry, whose text is selected so
    // that the next try replaces it.
    void setWrongPassword(bool wrong);
    bool showsWrongPassword() const;
    QString password() const { return m_password; }

    QLineEdit *entry() const { return lineEdit; }
    QDialogButtonBox *buttons() const { return buttonBox; }

public slots:
    // Cancel, Escape and the close button: the password is forgotten.
    void reject() override;

private slots:
    void pushButton_OK();
    void pushButton_Cancel();

private:
    QString m_password;
    QLabel *label_4 = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label = nullptr;
    QLabel *wrongLabel = nullptr;
    QLineEdit *lineEdit = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
