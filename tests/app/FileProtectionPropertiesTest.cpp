// Document Properties of an opened encrypted file: the Security tab shows the file's own
// protection (its method and permissions as qpdf reads them, and of the passwords only the
// one typed to open it); OK without a change keeps that protection for the next save, and a
// new password replaces it.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "dialogs/FileSettings.h"
#include "model/Document.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiFileProtection", "gui oracle corpus", 240);

using namespace windowtest;

namespace {

// What the dialog shows of the protection.
struct Shown
{
    int security = -1;
    QString user;
    QString owner;
    QString method;
    bool methodVisible = false;
    QMap<QString, bool> permissions;
};

// qpdf's reading of the permissions, by the dialog's check box names.
QMap<QString, bool> qpdfPermissions(const QString &file, const QString &password)
{
    const auto r
        = testsupport::runTool("qpdf", {"--password=" + password, "--show-encryption", file});
    const QString text = QString::fromUtf8(r.out);
    const std::pair<const char *, const char *> names[] = {
        {"ch_pdf_print", "print low resolution"},
        {"ch_pdf_highprint", "print high resolution"},
        {"ch_pdf_copy", "extract for any purpose"},
        {"ch_pdf_accessible", "extract for accessibility"},
        {"ch_pdf_assemble", "modify document assembly"},
        {"ch_pdf_fillandsign", "modify forms"},
        {"ch_pdf_editnotes", "modify annotations"},
        {"ch_pdf_edit", "modify other"},
    };
    QMap<QString, bool> out;
    for (const auto &[box, line] : names) {
        const QRegularExpression re(QString("%1: (\\w+)").arg(line));
        const auto m = re.match(text);
        if (m.hasMatch())
            out[box] = m.captured(1) == "allowed";
    }
    return out;
}

Shown readDialog(FileSettings *d)
{
    Shown s;
    s.security = d->cb_security->currentIndex();
    s.user = d->le_pdf_user_pw->text();
    s.owner = d->le_pdf_owner_pw->text();
    s.method = d->label_fileProtection->text();
    s.methodVisible = !d->label_fileProtection->isHidden();
    for (QCheckBox *box :
         {d->ch_pdf_print, d->ch_pdf_highprint, d->ch_pdf_copy, d->ch_pdf_accessible,
          d->ch_pdf_assemble, d->ch_pdf_fillandsign, d->ch_pdf_editnotes, d->ch_pdf_edit})
        s.permissions[box->objectName()] = box->isChecked();
    return s;
}

} // namespace

TEST(GuiFileProtection, PropertiesShowTheFilesOwnProtection)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QString folder = testsupport::corpusDir() + "/pdf/qpdf/";
    struct Row
    {
        const char *file;
        QString typed; // the password typed to open it ("" when none is asked)
        const char *method;
        bool typedIsOwner;
    };
    const Row rows[] = {
        {"enc-R2,V1,U=view,O=master.pdf", "view", "RC4 40 bits, revision 2", false},
        {"enc-R3,V2,U=view,O=master.pdf", "master", "RC4 128 bits, revision 3", true},
        {"enc-R3,V2,O=master.pdf", "", "RC4 128 bits, revision 3", false},
        // Its attachments alone are encrypted: their method, not that of its clear streams.
        {"unfilterable-with-crypt.pdf", "", "AES 256 bits, revision 6", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        clearSettings();
        Shell shell;
        if (!row.typed.isEmpty())
            shell.dialogs->passwords = {row.typed};
        const QString path = folder + row.file;
        shell.window.openDocumentFile(path);
        ASSERT_EQ(shell.window.fileName(), path);
        shell.window.setModified(false);
        const QMap<QString, bool> expected
            = qpdfPermissions(path, row.typed.isEmpty() ? QString("master") : row.typed);
        ASSERT_EQ(expected.size(), 8);

        // Shown as the file has it; OK leaves it the file's own.
        Shown shown;
        shell.dialogs->onDialog = [&](QDialog *d) {
            auto *dialog = qobject_cast<FileSettings *>(d);
            EXPECT_NE(dialog, nullptr);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->tabWidget->setCurrentIndex(1);
            shown = readDialog(dialog);
            QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return d->result();
        };
        shell.window.form()->actionProperties->trigger();
        EXPECT_EQ(shown.security, 1);
        EXPECT_TRUE(shown.methodVisible);
        EXPECT_TRUE(shown.method.contains(row.method)) << shown.method.toStdString();
        EXPECT_EQ(shown.permissions, expected);
        EXPECT_EQ(shown.user, row.typedIsOwner ? QString() : row.typed);
        EXPECT_EQ(shown.owner, row.typedIsOwner ? row.typed : QString());
        EXPECT_FALSE(shell.window.isModified());
        EXPECT_TRUE(shell.window.doc()->m_keepFileSecurity);
        // The window's record of protection for new files takes no password of this one.
        if (!row.typed.isEmpty()) {
            EXPECT_NE(shell.window.documentProperties().userPassword, row.typed);
            EXPECT_NE(shell.window.documentProperties().ownerPassword, row.typed);
        }

        // A new user password replaces the file's protection at the next save.
        shell.dialogs->onDialog = [&](QDialog *d) {
            auto *dialog = qobject_cast<FileSettings *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->tabWidget->setCurrentIndex(1);
            dialog->le_pdf_user_pw->clear();
            QTest::keyClicks(dialog->le_pdf_user_pw, "n3w");
            QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return d->result();
        };
        shell.window.form()->actionProperties->trigger();
        EXPECT_TRUE(shell.window.isModified());
        EXPECT_FALSE(shell.window.doc()->m_keepFileSecurity);
        EXPECT_EQ(shell.window.documentProperties().userPassword, "n3w");
    }
}

// An unencrypted file shows the protection for new saves, without a file's method.
TEST(GuiFileProtection, UnencryptedFileShowsNoOwnProtection)
{
    clearSettings();
    Shell shell;
    bool methodVisible = true;
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<FileSettings *>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        methodVisible = !dialog->label_fileProtection->isHidden();
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return d->result();
    };
    shell.window.form()->actionProperties->trigger();
    EXPECT_FALSE(methodVisible);
    EXPECT_FALSE(shell.window.isModified());
}

// A password set on one document protects that document only: the next document opened in
// the window starts from the settings' protection (none here) and its Save As writes it in
// clear.
TEST(GuiFileProtection, APasswordBelongsToItsDocument)
{
    REQUIRE_TOOL("qpdf");
    clearSettings();
    QTemporaryDir dir;
    const QString first = writeTemp(dir, "first.pdf", twoPagePdf());
    const QString second = writeTemp(dir, "second.pdf", twoPagePdf());
    Shell shell;
    shell.window.openDocumentFile(first);
    ASSERT_EQ(shell.window.fileName(), first);
    shell.dialogs->onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<FileSettings *>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->tabWidget->setCurrentIndex(1);
        dialog->cb_security->setCurrentIndex(1);
        QTest::keyClicks(dialog->le_pdf_user_pw, "s3cret");
        QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return d->result();
    };
    shell.window.form()->actionProperties->trigger();
    ASSERT_EQ(shell.window.documentProperties().userPassword, "s3cret");
    ASSERT_TRUE(shell.window.documentProperties().protect);
    shell.window.setModified(false);

    shell.window.openDocumentFile(second);
    ASSERT_EQ(shell.window.fileName(), second);
    EXPECT_TRUE(shell.window.documentProperties().userPassword.isEmpty());
    EXPECT_FALSE(shell.window.documentProperties().protect);
    const QString saved = dir.filePath("saved.pdf");
    shell.dialogs->saveNames = {saved};
    shell.window.form()->actionSave_As->trigger();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(saved); }));
    const auto shown = testsupport::runTool("qpdf", {"--show-encryption", saved});
    EXPECT_TRUE(shown.out.contains("File is not encrypted")) << shown.out.constData();

    // Closing the document forgets the password as well.
    shell.window.openDocumentFile(first);
    shell.window.form()->actionProperties->trigger();
    shell.window.setModified(false);
    shell.window.form()->actionClose->trigger();
    EXPECT_TRUE(shell.window.documentProperties().userPassword.isEmpty());
}
