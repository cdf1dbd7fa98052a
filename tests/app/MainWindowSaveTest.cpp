// Save, Save As and Reduce File Size on the real window, with the file dialog and the
// messages scripted: the names proposed and chosen, the extension added, the folder
// remembered, backups, failures that leave the files as they were, and a page deleted before
// saving over the open file.
#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ShellDialogs.h"
#include "model/Document.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiMainWindowSave", "gui oracle", 240);

namespace {

using testsupport::readFile;
using testsupport::runTool;

// A file of `count` pages of 300 x 200 points, page k showing "Page k" in Helvetica. The
// page tree is object `tree`: 2 puts it before the pages, a high number after them.
QByteArray pagesPdf(int count, int tree = 2)
{
    QMap<int, QByteArray> objects;
    QByteArray kids;
    const QByteArray treeRef = QByteArray::number(tree) + " 0 R";
    for (int k = 0; k < count; ++k) {
        kids += QByteArray::number(3 + 2 * k) + " 0 R ";
        objects[3 + 2 * k] = "<< /Type /Page /Parent " + treeRef
            + " /MediaBox [0 0 300 200] /Contents " + QByteArray::number(4 + 2 * k)
            + " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
              "/Helvetica >> >> >> >>";
        const QByteArray text
            = "BT /F1 24 Tf 30 100 Td (Page " + QByteArray::number(k + 1) + ") Tj ET";
        objects[4 + 2 * k] = "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n"
            + text + "\nendstream";
    }
    objects[1] = "<< /Type /Catalog /Pages " + treeRef + " >>";
    objects[tree]
        = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

QString writeFixture(const QString &path, const QByteArray &bytes)
{
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
}

// The text of each page of a PDF file by pdftotext, blanks simplified.
QStringList pageTexts(const QString &file)
{
    QStringList pages;
    const auto r = runTool("pdftotext", {"-layout", file, "-"});
    for (const QString &page : QString::fromUtf8(r.out).split('\f', Qt::SkipEmptyParts))
        if (!page.simplified().isEmpty())
            pages << page.simplified();
    return pages;
}

void setSettings(const QMap<QString, QVariant> &values)
{
    QSettings settings;
    settings.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// The window's shell, shown.
struct SaveShell : windowtest::Shell
{
    SaveShell() { window.show(); }
    void trigger(QAction *action) { QMetaObject::invokeMethod(action, "trigger"); }
};

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Save As: what the dialog proposes, the extension, the folder remembered, the recent list
// and the title; a short or cancelled answer changes nothing.
TEST(GuiMainWindowSave, SaveAsNamesAndFolders)
{
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("saves"));
    const QString source = writeFixture(dir.filePath("doc.pdf"), pagesPdf(2));
    const QString saves = dir.filePath("saves") + "/";
    const struct
    {
        const char *name;
        int destination;
        QString answer; // relative to dir
        QString proposed; // the path the dialog shows
        QString written; // empty: nothing written
    } rows[] = {
        {"save folder, extension added", 0, "saves/copy", saves + "doc.pdf", "saves/copy.pdf"},
        {"folder of the file", 1, "saves/second.PDF", dir.path() + "/doc.pdf", "saves/second.PDF"},
        {"three characters are no answer", 0, "a.p", saves + "doc.pdf", ""},
        {"cancelled", 0, "", saves + "doc.pdf", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setSettings({{"savepath", saves}, {"destination_save_as", row.destination}});
        SaveShell shell;
        shell.window.openDocumentFile(source);
        shell.window.setModified(true);
        const QString answer = row.answer.size() <= 3 ? row.answer : dir.filePath(row.answer);
        shell.dialogs->saveNames = {answer};
        shell.trigger(shell.window.form()->actionSave_As);
        ASSERT_EQ(shell.dialogs->saveDialogs.size(), 1);
        EXPECT_EQ(shell.dialogs->saveDialogs[0][0], row.proposed);
        // A PDF source is offered PDF only.
        EXPECT_EQ(shell.dialogs->saveDialogs[0][1], "PDF Files (*.pdf)");
        if (row.written.isEmpty()) {
            EXPECT_EQ(shell.window.fileName(), source);
            EXPECT_TRUE(shell.window.isModified());
            EXPECT_EQ(filesIn(dir.filePath("saves")).size(), 0);
            continue;
        }
        const QString written = dir.filePath(row.written);
        EXPECT_EQ(pageTexts(written), (QStringList {"Page 1", "Page 2"}));
        EXPECT_EQ(shell.window.fileName(), written);
        EXPECT_FALSE(shell.window.isModified());
        EXPECT_EQ(shell.window.windowTitle(),
                  QFileInfo(written).fileName() + "[*] - Quorvel Scrivet");
        EXPECT_EQ(shell.window.recentMenu()->actions().value(0)->text(), written);
        EXPECT_EQ(QSettings().value("savepath").toString(), saves) << "the folder is remembered";
        EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << qPrintable(shell.dialogs->messages[0]);
        QFile::remove(written);
    }
}

// A Save As into /proc fails with a message; the folder that refused the file is not
// remembered, so the next Save As proposes the folder of the last good save, and the real
// chooser opened then starts there and closes at once (a chooser listing /proc would read
// the kernel log and never return). An unmodified document keeps its name too.
TEST(GuiMainWindowSave, FailedSaveIntoProcIsNotTheNextStart)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("saves"));
    const QString saves = dir.filePath("saves") + "/";
    setSettings({{"savepath", saves}});
    const QString source = writeFixture(dir.filePath("doc.pdf"), pagesPdf(2));
    SaveShell shell;
    shell.window.openDocumentFile(source);
    for (bool modified : {true, false}) {
        shell.window.setModified(modified);
        shell.dialogs->saveNames = {"/proc/a.pdf"};
        shell.dialogs->messages.clear();
        shell.trigger(shell.window.form()->actionSave_As);
        ASSERT_EQ(shell.dialogs->messageTitles.value(0), "Save failed");
        EXPECT_EQ(shell.window.fileName(), source);
        EXPECT_EQ(shell.window.isModified(), modified);
    }
    shell.dialogs->saveNames = {};
    shell.trigger(shell.window.form()->actionSave_As);
    ASSERT_EQ(shell.dialogs->saveDialogs.size(), 3);
    EXPECT_EQ(shell.dialogs->saveDialogs[2][0], saves + "doc.pdf");

    // The same with the program's own chooser, closed by Escape as soon as it shows.
    struct RealChooser : windowtest::ScriptedDialogs
    {
        QString getSaveFileName(QWidget *parent, const QString &title, const QString &path,
                                const QString &filters, QString *selected) override
        {
            return ShellDialogs::getSaveFileName(parent, title, path, filters, selected);
        }
    };
    auto *real = new RealChooser;
    shell.window.setDialogs(real);
    QString shownFolder;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isVisible())
            return;
        poll.stop();
        shownFolder = chooser->directory().absolutePath() + "/";
        QTest::keyClick(chooser, Qt::Key_Escape);
    });
    poll.start(20);
    shell.trigger(shell.window.form()->actionSave_As);
    EXPECT_EQ(shownFolder, saves);
    EXPECT_TRUE(real->messages.isEmpty());
    EXPECT_EQ(shell.window.fileName(), source);
}

// Save on an untitled document runs Save As, offering PDF first; "open after saving" hands
// the saved file to the desktop as a file URL; Ctrl+S is Save.
TEST(GuiMainWindowSave, UntitledSaveAndOpenAfterSaving)
{
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"open_pdf_after_saving", true}});
    SaveShell shell;
    shell.window.newUntitledDocument();
    ASSERT_GT(shell.window.doc()->pageCount(), 0);
    shell.window.setModified(true);
    const QString target = dir.filePath("new file");
    shell.dialogs->saveNames = {target};
    QApplication::setActiveWindow(&shell.window);
    QTest::keyClick(&shell.window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(shell.dialogs->saveDialogs.size(), 1);
    EXPECT_EQ(shell.dialogs->saveDialogs[0][1], "PDF Files (*.pdf);;XPS Files (*.xps)");
    EXPECT_TRUE(QFileInfo::exists(target + ".pdf"));
    EXPECT_FALSE(shell.window.isModified());
    ASSERT_EQ(shell.dialogs->opened.size(), 1);
    EXPECT_EQ(shell.dialogs->opened[0], QUrl::fromLocalFile(target + ".pdf"));
    // The next Ctrl+S saves under that name without asking. A user's next key comes after
    // the event loop ran: a save slow enough to show its progress hands the activation back
    // through it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &shell.window; }));
    shell.window.setModified(true);
    QTest::keyClick(&shell.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shell.dialogs->saveDialogs.size(), 1);
    EXPECT_FALSE(shell.window.isModified());
}

// Saving over the open file: the first save leaves the original as the backup (a.b.pdf gets
// a_backup.pdf), the second keeps that backup; a failing save says "Save failed", keeps the
// document modified under its name and leaves the folder as it was.
TEST(GuiMainWindowSave, BackupsAndFailures)
{
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", true}});
    const QByteArray original = pagesPdf(2);
    const QString path = writeFixture(dir.filePath("a.b.pdf"), original);
    SaveShell shell;
    shell.window.openDocumentFile(path);
    shell.window.setModified(true);
    shell.trigger(shell.window.form()->actionSave);
    EXPECT_EQ(readFile(dir.filePath("a_backup.pdf")), original);
    const QByteArray first = readFile(path);
    EXPECT_NE(first, original);
    shell.window.setModified(true);
    shell.trigger(shell.window.form()->actionSave);
    EXPECT_EQ(readFile(dir.filePath("a_backup.pdf")), original) << "the first backup stays";
    EXPECT_EQ(filesIn(dir.path()), (QStringList {"a.b.pdf", "a_backup.pdf"}));
    EXPECT_TRUE(shell.dialogs->messages.isEmpty());

    // Save As into a folder that does not exist.
    shell.window.setModified(true);
    const QByteArray saved = readFile(path);
    shell.dialogs->saveNames = {dir.filePath("missing/x.pdf")};
    shell.trigger(shell.window.form()->actionSave_As);
    ASSERT_EQ(shell.dialogs->messages.size(), 1);
    EXPECT_EQ(shell.dialogs->messageTitles[0], "Save failed");
    EXPECT_EQ(shell.window.fileName(), path);
    EXPECT_TRUE(shell.window.isModified());
    EXPECT_EQ(readFile(path), saved);
    EXPECT_EQ(filesIn(dir.path()), (QStringList {"a.b.pdf", "a_backup.pdf"}));
}

// Reduce File Size saves through Save As with the reduce flag, which is off again after.
TEST(GuiMainWindowSave, ReduceFileSizeSavesAs)
{
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}});
    const QString path = writeFixture(dir.filePath("doc.pdf"), pagesPdf(3));
    SaveShell shell;
    shell.window.openDocumentFile(path);
    shell.dialogs->saveNames = {dir.filePath("small")};
    shell.trigger(shell.window.form()->actionReduce_File_Size);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("small.pdf")));
    EXPECT_EQ(shell.window.fileName(), dir.filePath("small.pdf"));
    EXPECT_FALSE(shell.window.doc()->m_reduceFileSize);
}

// Page 2 of 5 deleted, then saved over the open file: the file has pages 1, 3, 4, 5, and the
// pages not read yet come from the written file by their new places, so a further save
// writes the same four pages.
TEST(GuiMainWindowSave, DeletedPageThenSaveOverTheFile)
{
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", false}});
    const QString path = writeFixture(dir.filePath("five.pdf"), pagesPdf(5));
    SaveShell shell;
    shell.window.openDocumentFile(path);
    ASSERT_EQ(shell.window.doc()->pageCount(), 5);
    shell.window.waitPageThreads();
    shell.window.doc()->deletePages({1});
    shell.window.setModified(true);
    shell.trigger(shell.window.form()->actionSave);
    const QStringList expected {"Page 1", "Page 3", "Page 4", "Page 5"};
    EXPECT_EQ(pageTexts(path), expected);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty());
    shell.dialogs->saveNames = {dir.filePath("again.pdf")};
    shell.trigger(shell.window.form()->actionSave_As);
    EXPECT_EQ(pageTexts(dir.filePath("again.pdf")), expected);
}

// The window reads a file's outline once its first page is in: a save started at once, before
// the reader has paused, still writes the outline (qpdf reads the titles and their pages back),
// and the bookmarks tab shows it with the pages it names.
TEST(GuiMainWindowSave, OutlineOfAFileSavedRightAfterOpening)
{
    REQUIRE_TOOL("qpdf");
    // Three empty pages with an outline of two items, on pages 1 and 3.
    QMap<int, QByteArray> objects;
    for (int k = 0; k < 3; ++k) {
        objects[3 + 2 * k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>";
        objects[4 + 2 * k] = "<< >>";
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>";
    objects[20] = "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>";
    objects[21] = "<< /Title (One) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /Fit] >>";
    objects[22] = "<< /Title (Three) /Parent 20 0 R /Prev 21 0 R /Dest [7 0 R /Fit] >>";
    const QByteArray bytes = pdffixture::build(objects, "/Root 1 0 R");
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", false}});
    const QString path = writeFixture(dir.filePath("outline.pdf"), bytes);
    SaveShell shell;
    shell.window.openDocumentFile(path);
    shell.dialogs->saveNames = {dir.filePath("saved.pdf")};
    shell.trigger(shell.window.form()->actionSave_As);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("saved.pdf")))
        << shell.dialogs->messages.join('\n').toStdString();

    const auto json = runTool("qpdf", {"--json", "--json-key=outlines", dir.filePath("saved.pdf")});
    const QByteArray out = json.out;
    const qsizetype one = out.indexOf("\"title\": \"One\"");
    const qsizetype three = out.indexOf("\"title\": \"Three\"");
    EXPECT_TRUE(one >= 0 && three > one) << out.constData();
    EXPECT_TRUE(out.contains("\"destpageposfrom1\": 1")) << out.constData();
    EXPECT_TRUE(out.contains("\"destpageposfrom1\": 3")) << out.constData();

    QBookmarksTree *tree = shell.window.bookmarks();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(QBookmarksTree::bookmarkOf(tree->topLevelItem(0)).title, "One");
    EXPECT_EQ(QBookmarksTree::bookmarkOf(tree->topLevelItem(0)).page, 1);
    EXPECT_EQ(QBookmarksTree::bookmarkOf(tree->topLevelItem(1)).title, "Three");
    EXPECT_EQ(QBookmarksTree::bookmarkOf(tree->topLevelItem(1)).page, 3);
}

// An encrypted file opened with its user password and saved (over itself and under another
// name) stays encrypted as it was: qpdf shows the same protection, both passwords open it,
// the window reads it again, and neither password reaches the settings.
TEST(GuiMainWindowSave, EncryptedFileKeepsItsProtection)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    setSettings(
        {{"savepath", dir.path() + "/"}, {"create_backup_file", false}, {"pdf_protect", false}});
    const QString plain = writeFixture(dir.filePath("plain.pdf"), pagesPdf(2));
    const QString path = dir.filePath("locked.pdf");
    ASSERT_EQ(runTool("qpdf",
                      {"--encrypt", "v13wpw", "m4sterpw", "256", "--print=low", "--", plain, path})
                  .exitCode,
              0);
    const QByteArray shown
        = runTool("qpdf", {"--password=m4sterpw", "--show-encryption", path}).out;
    SaveShell shell;
    shell.dialogs->passwords = {"v13wpw"};
    shell.window.openDocumentFile(path);
    ASSERT_EQ(shell.window.doc()->pageCount(), 2);
    shell.window.waitPageThreads();
    shell.window.setModified(true);
    shell.trigger(shell.window.form()->actionSave);
    shell.dialogs->saveNames = {dir.filePath("copy.pdf")};
    shell.trigger(shell.window.form()->actionSave_As);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('\n').toStdString();
    for (const QString &file : {path, dir.filePath("copy.pdf")}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(runTool("qpdf", {"--password=m4sterpw", "--show-encryption", file}).out, shown);
        EXPECT_EQ(runTool("qpdf", {"--password=v13wpw", "--check", file}).exitCode, 0);
        EXPECT_NE(runTool("qpdf", {"--check", file}).exitCode, 0);
        const auto text = runTool("pdftotext", {"-upw", "v13wpw", file, "-"});
        EXPECT_TRUE(text.out.contains("Page 2")) << text.out.constData();
    }
    // The saved file is the open one now: its pages still read.
    EXPECT_EQ(shell.window.doc()->pageCount(), 2);
    shell.window.writeSettings();
    QSettings settings;
    settings.sync();
    const QByteArray stored = readFile(settings.fileName());
    EXPECT_FALSE(stored.contains("v13wpw"));
    EXPECT_FALSE(stored.contains("m4sterpw"));
}

// A file whose embedded files alone are encrypted opens without the password; saving it asks
// for the password once, in the dialog the user meets, and the saved file holds the
// attachment's own bytes. A cancelled prompt or a wrong password saves nothing and says why.
TEST(GuiMainWindowSave, LockedAttachmentsAreOpenedBeforeTheSave)
{
    REQUIRE_TOOL("pdfdetach");
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}});
    const QByteArray attachment = QByteArray("the attached text\n").repeated(200);
    const QByteArray original = pdffixture::embeddedFilesOnlyEncrypted(attachment);
    const QString source = writeFixture(dir.filePath("locked.pdf"), original);
    const struct
    {
        const char *name;
        const char *password; // null: the prompt is cancelled
        bool saved;
    } rows[] = {
        {"cancelled", nullptr, false},
        {"wrong password", "wrong", false},
        {"password", "user", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SaveShell shell;
        shell.window.openDocumentFile(source);
        shell.window.setModified(true);
        const QString target = dir.filePath(QString("saved %1.pdf").arg(row.name));
        shell.dialogs->saveNames = {target};
        int prompts = 0;
        QTimer::singleShot(0, [&] {
            QInputDialog *prompt = nullptr;
            windowtest::waitFor([&] {
                prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
                return prompt != nullptr;
            });
            ASSERT_NE(prompt, nullptr);
            ++prompts;
            auto *field = prompt->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->echoMode(), QLineEdit::Password);
            if (!row.password) {
                QTest::keyClick(field, Qt::Key_Escape);
                return;
            }
            QTest::keyClicks(field, row.password);
            QTest::keyClick(field, Qt::Key_Return);
        });
        shell.trigger(shell.window.form()->actionSave_As);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(readFile(source), original);
        if (!row.saved) {
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_TRUE(shell.window.isModified());
            EXPECT_EQ(shell.window.fileName(), source);
            ASSERT_EQ(shell.dialogs->messages.size(), 1);
            EXPECT_TRUE(shell.dialogs->messages[0].contains("password"))
                << qPrintable(shell.dialogs->messages[0]);
            continue;
        }
        EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << qPrintable(shell.dialogs->messages[0]);
        EXPECT_FALSE(shell.window.isModified());
        const QString detached = dir.filePath("a.txt");
        const auto r = runTool("pdfdetach", {"-save", "1", "-o", detached, target});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(readFile(detached), attachment);
        // The files stay opened: the next save asks nothing.
        shell.window.setModified(true);
        shell.trigger(shell.window.form()->actionSave);
        EXPECT_EQ(prompts, 1);
        EXPECT_FALSE(shell.window.isModified());
    }
}

// A file whose embedded files alone are encrypted with AES-256 saves without their password:
// no prompt, and the saved file keeps the protection (qpdf shows it as the original's, checks
// the file and opens the attachment with the password: its stream names its crypt filter
// itself, which qpdf needs). An attachment the save cannot write as stored (RC4, or the
// protection changed by the user) is still opened with the password, asked once, and saved in
// clear.
TEST(GuiMainWindowSave, SealedAttachmentsSaveWithoutTheirPassword)
{
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"pdf_protect", false}});
    const QByteArray attachment = QByteArray("the sealed text\n").repeated(150);
    const QByteArray aes256 = pdffixture::embeddedFilesOnlyEncrypted(attachment, true, true);
    const struct
    {
        const char *name;
        QByteArray original;
        bool changeProtection;
        bool prompt; // the password is asked (and given)
    } rows[] = {
        {"aes256", aes256, false, false},
        {"rc4", pdffixture::embeddedFilesOnlyEncryptedRc4(attachment), false, true},
        {"aes256 protection changed", aes256, true, true},
    };
    const auto shownAttachment = [](const QString &file) {
        const auto listed = runTool("qpdf", {"--password=user", "--list-attachments", file});
        const QString key = QString::fromLatin1(listed.out.left(listed.out.indexOf(" -> ")));
        return runTool("qpdf", {"--password=user", "--show-attachment=" + key, file}).out;
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString source
            = writeFixture(dir.filePath(QString("%1.pdf").arg(row.name)), row.original);
        SaveShell shell;
        shell.window.openDocumentFile(source);
        ASSERT_EQ(shell.window.fileName(), source);
        EXPECT_EQ(shell.dialogs->passwordPrompts, 0);
        if (row.changeProtection)
            shell.window.doc()->m_keepFileSecurity = false;
        // Every password dialog shown is counted and answered; a message is counted and
        // closed.
        int prompts = 0;
        int errors = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++errors;
                box->reject();
                return;
            }
            auto *prompt = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            auto *field = prompt ? prompt->findChild<QLineEdit *>() : nullptr;
            if (!field || !field->isVisible())
                return;
            ++prompts;
            QTest::keyClicks(field, "user");
            QTest::keyClick(field, Qt::Key_Return);
        });
        watch.start(10);
        const QString target = dir.filePath(QString("saved %1.pdf").arg(row.name));
        shell.dialogs->saveNames = {target};
        shell.trigger(shell.window.form()->actionSave_As);
        EXPECT_EQ(prompts, row.prompt ? 1 : 0);
        EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << qPrintable(shell.dialogs->messages[0]);
        ASSERT_TRUE(QFileInfo::exists(target));
        EXPECT_EQ(shell.window.fileName(), target);
        EXPECT_EQ(readFile(source), row.original);
        EXPECT_EQ(shownAttachment(target), attachment);
        const QByteArray shown = runTool("qpdf", {"--show-encryption", target}).out;
        if (row.prompt) {
            EXPECT_TRUE(shown.contains("File is not encrypted")) << shown.constData();
            continue;
        }
        EXPECT_EQ(shown, runTool("qpdf", {"--show-encryption", source}).out);
        EXPECT_TRUE(shown.contains("file encryption method: AESv3")) << shown.constData();
        const auto check = runTool("qpdf", {"--password=user", "--check", target});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        // The next save over the file asks nothing either, and the attachment still opens
        // from the panel with its password: from the saved file, which is the document now,
        // although the file it was opened from is gone.
        shell.window.setModified(true);
        shell.trigger(shell.window.form()->actionSave);
        EXPECT_EQ(prompts, 0);
        EXPECT_FALSE(shell.window.isModified());
        EXPECT_EQ(runTool("qpdf", {"--show-encryption", target}).out, shown);
        EXPECT_EQ(shownAttachment(target), attachment);
        ASSERT_TRUE(QFile::remove(source));
        QAttachment *panel = shell.window.attachments();
        ASSERT_EQ(panel->count(), 1);
        EXPECT_TRUE(panel->unlockRow(0));
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(panel->getAttachments().value(0).fileData, attachment);
    }
}

namespace {

// The embedded fonts pdffonts lists, one row per font object: name, type, encoding and the
// embedded, subset and Unicode flags (the object numbers left out).
QStringList fontRows(const QString &file)
{
    QStringList rows;
    const QList<QByteArray> lines = runTool("pdffonts", {file}).out.split('\n');
    for (const QByteArray &line : lines.mid(2)) {
        QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        if (fields.size() >= 6)
            rows << fields.mid(0, fields.size() - 2).join(' ');
    }
    rows.sort();
    return rows;
}

} // namespace

// Two Save As in one window session: pages the window had read before the first save hold
// the font as the opened file gave it, the others are read from the saved file; the second
// file still holds the font once and is the first one again.
TEST(GuiMainWindowSave, SecondSaveAsWritesWhatTheFirstWrote)
{
    for (const char *tool : {"pdffonts", "pdftotext"})
        REQUIRE_TOOL(tool);
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", false}});
    const QString dejaVu = testsupport::binDir() + "/fonts/droid/DroidSans.ttf";
    const auto subset = testsupport::runProbe(
        {"subset", dejaVu, "Pagex0123456789", "--out", dir.filePath("f.ttf")});
    ASSERT_EQ(subset.exitCode, 0) << subset.err.constData();
    const QByteArray program = readFile(dir.filePath("f.ttf"));
    // Twelve pages share one embedded TrueType font; glyph k + 1 is character k of the
    // subset's text, shown through a ToUnicode map.
    const int count = 12;
    const QByteArray chars = "Pagex0123456789";
    QByteArray bfchars;
    for (int i = 0; i < chars.size(); ++i)
        bfchars += "<" + QByteArray::number(i + 1, 16).rightJustified(4, '0') + "> <"
            + QByteArray::number(uchar(chars[i]), 16).rightJustified(4, '0') + "> ";
    const QByteArray toUnicode
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
          "1 begincodespacerange <0000> <FFFF> endcodespacerange "
        + QByteArray::number(chars.size()) + " beginbfchar " + bfchars
        + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    const auto stream = [](const QByteArray &dict, const QByteArray &data) {
        return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream";
    };
    QMap<int, QByteArray> objects;
    QByteArray kids;
    for (int k = 0; k < count; ++k) {
        kids += QByteArray::number(10 + 2 * k) + " 0 R ";
        objects[10 + 2 * k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents "
            + QByteArray::number(11 + 2 * k) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
        // "Page k": glyphs 1..4 and the digits' glyphs (character index + 1).
        QByteArray codes = "0001000200030004";
        for (char digit : QByteArray::number(k + 1))
            codes += QByteArray::number(chars.indexOf(digit) + 1, 16).rightJustified(4, '0');
        objects[11 + 2 * k] = stream("", "BT /F1 24 Tf 30 100 Td <" + codes + "> Tj ET");
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    objects[3] = "<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding /Identity-H "
                 "/DescendantFonts [4 0 R] /ToUnicode 7 0 R >>";
    objects[4] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Shared /CIDSystemInfo << "
                 "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R "
                 "/CIDToGIDMap /Identity /DW 600 >>";
    objects[5] = "<< /Type /FontDescriptor /FontName /Shared /Flags 32 /FontBBox [0 -200 1000 "
                 "900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                 "/FontFile2 6 0 R >>";
    objects[6] = stream("/Length1 " + QByteArray::number(program.size()), program);
    objects[7] = stream("", toUnicode);
    const QString path
        = writeFixture(dir.filePath("shared.pdf"), pdffixture::build(objects, "/Root 1 0 R"));

    SaveShell shell;
    shell.window.resize(800, 600);
    shell.window.openDocumentFile(path);
    ASSERT_EQ(shell.window.doc()->pageCount(), count);
    shell.window.waitPageThreads();
    const QString first = dir.filePath("first.pdf");
    const QString second = dir.filePath("second.pdf");
    shell.dialogs->saveNames = {first, second};
    shell.trigger(shell.window.form()->actionSave_As);
    ASSERT_TRUE(QFileInfo::exists(first)) << qPrintable(shell.dialogs->messages.join('\n'));
    shell.window.waitPageThreads();
    shell.trigger(shell.window.form()->actionSave_As);
    ASSERT_TRUE(QFileInfo::exists(second)) << qPrintable(shell.dialogs->messages.join('\n'));

    const QStringList rows = fontRows(first);
    ASSERT_EQ(rows.size(), 1) << qPrintable(rows.join('\n'));
    EXPECT_EQ(fontRows(second), rows);
    const qint64 a = QFileInfo(first).size();
    const qint64 b = QFileInfo(second).size();
    EXPECT_LE(std::abs(b - a), a / 100) << a << " then " << b;
    EXPECT_EQ(pageTexts(second), pageTexts(first));
    EXPECT_EQ(pageTexts(first).value(count - 1), "Page" + QString::number(count));
}

// A long Save As shows its progress from the first page on, the window keeps handling its
// events meanwhile, and Cancel in the progress dialog stops the save: no file is written, the
// open file and the document stay as they were, and no failure is reported.
TEST(GuiMainWindowSave, LongSaveShowsProgressAndCancels)
{
    QTemporaryDir dir;
    const QByteArray original = pagesPdf(120);
    const QString source = writeFixture(dir.filePath("long.pdf"), original);
    const QString target = dir.filePath("copy.pdf");
    setSettings({{"savepath", dir.path() + "/"}});
    SaveShell shell;
    shell.window.openDocumentFile(source);
    shell.window.setModified(true);
    shell.window.saveProgressDelayMs = 0;
    shell.dialogs->saveNames = {target};

    // Runs from the event loop while the save works.
    int firstValue = -1;
    int maximum = 0;
    bool clicked = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<QProgressDialog *>(w);
            if (!progress || !progress->isVisible() || clicked)
                continue;
            if (firstValue < 0) {
                firstValue = progress->value();
                maximum = progress->maximum();
                continue; // once more, so that the save goes on meanwhile
            }
            auto *cancel = progress->findChild<QPushButton *>();
            ASSERT_TRUE(cancel);
            clicked = true;
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    watcher.start();
    shell.trigger(shell.window.form()->actionSave_As);
    watcher.stop();

    EXPECT_TRUE(clicked);
    EXPECT_GE(firstValue, 0);
    // The dialog showed while the save still had steps to go.
    EXPECT_GT(maximum, 0);
    EXPECT_LT(firstValue, maximum);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(filesIn(dir.path()), QStringList {"long.pdf"});
    EXPECT_EQ(readFile(source), original);
    EXPECT_EQ(shell.window.fileName(), source);
    EXPECT_TRUE(shell.window.isModified());
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('\n').toStdString();

    // The next save runs to its end.
    shell.dialogs->saveNames = {target};
    shell.trigger(shell.window.form()->actionSave_As);
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(shell.window.isModified());
}

// A save that showed its progress dialog gives the window its activation back when the
// dialog goes: the next Ctrl+S saves again.
TEST(GuiMainWindowSave, WindowIsActiveAgainAfterTheProgressDialog)
{
    QTemporaryDir dir;
    const QString source = writeFixture(dir.filePath("long.pdf"), pagesPdf(8));
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", false}});
    SaveShell shell;
    shell.window.openDocumentFile(source);
    shell.window.saveProgressDelayMs = 0;
    QApplication::setActiveWindow(&shell.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window));

    bool progressActive = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        progressActive |= qobject_cast<QProgressDialog *>(QApplication::activeWindow()) != nullptr;
    });
    watcher.start();
    shell.window.setModified(true);
    QTest::keyClick(&shell.window, Qt::Key_S, Qt::ControlModifier);
    watcher.stop();
    EXPECT_TRUE(progressActive);
    EXPECT_FALSE(shell.window.isModified());
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('\n').toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &shell.window; }));
    shell.window.setModified(true);
    QTest::keyClick(&shell.window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(shell.window.isModified());
    EXPECT_TRUE(shell.dialogs->saveDialogs.isEmpty());
}

// A file cut short (its end, with the table, lost) opens with the pages left and says how
// many of the declared pages could be recovered. A plain Save asks before it replaces the
// damaged original: declined, the file stays as it is; Save As to another name does not ask
// and leaves the original; confirmed, the file is replaced and later saves ask no more.
TEST(GuiMainWindowSave, DamagedFileIsNotReplacedWithoutAsking)
{
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", false}});
    const QByteArray whole = pagesPdf(5);
    // Pages 1 to 3 (objects 3 to 8) stay whole; the file ends inside page 4's object.
    const qsizetype cut = whole.indexOf("\n9 0 obj");
    ASSERT_GT(cut, 0);
    const QByteArray damaged = whole.left(cut + 6);
    const QString path = writeFixture(dir.filePath("cut.pdf"), damaged);
    // The message names the damaged file, and gives its whole path on a line of its own.
    const QString notice = "The document \"cut.pdf\" is damaged; 3 of 5 pages could be "
                           "recovered.\n"
        + QDir::toNativeSeparators(path);

    SaveShell shell;
    shell.window.openDocumentFile(path);
    ASSERT_EQ(shell.window.doc()->pageCount(), 3);
    EXPECT_EQ(shell.dialogs->messages, QStringList {notice});
    shell.window.setModified(true);
    shell.dialogs->yesAnswer = false;
    shell.trigger(shell.window.form()->actionSave);
    ASSERT_EQ(shell.dialogs->questions.size(), 1);
    EXPECT_TRUE(shell.dialogs->questions[0].startsWith(notice));
    EXPECT_EQ(readFile(path), damaged) << "declined: the original stays";
    EXPECT_TRUE(shell.window.isModified());

    const QString copy = dir.filePath("copy.pdf");
    shell.dialogs->saveNames = {copy};
    shell.trigger(shell.window.form()->actionSave_As);
    EXPECT_EQ(shell.dialogs->questions.size(), 1) << "Save As to another name does not ask";
    EXPECT_EQ(readFile(path), damaged);
    EXPECT_EQ(shell.window.fileName(), copy);
    EXPECT_FALSE(shell.window.isModified());
    shell.window.setModified(true);
    shell.trigger(shell.window.form()->actionSave);
    EXPECT_EQ(shell.dialogs->questions.size(), 1);
    EXPECT_FALSE(shell.window.isModified());
    {
        SaveShell again;
        again.window.openDocumentFile(copy);
        EXPECT_EQ(again.window.doc()->pageCount(), 3);
        EXPECT_TRUE(again.dialogs->messages.isEmpty()) << "the saved copy is whole";
    }

    // Opened again and Save confirmed: the file is replaced by the recovered pages.
    shell.window.openDocumentFile(path);
    EXPECT_EQ(shell.dialogs->messages, (QStringList {notice, notice}));
    shell.window.setModified(true);
    shell.dialogs->yesAnswer = true;
    shell.trigger(shell.window.form()->actionSave);
    EXPECT_EQ(shell.dialogs->questions.size(), 2);
    EXPECT_NE(readFile(path), damaged);
    EXPECT_FALSE(shell.window.isModified());
    shell.window.setModified(true);
    shell.trigger(shell.window.form()->actionSave);
    EXPECT_EQ(shell.dialogs->questions.size(), 2) << "asked once";
    EXPECT_EQ(pageTexts(path), (QStringList {"Page 1", "Page 2", "Page 3"}));
}

// A file cut short together with its page tree (written after the pages) opens with the
// pages left and says so, though no count tells how many were lost; a plain Save asks before
// it replaces the file. A whole file whose table points wrong is repaired without a word and
// saved without a question. A file cut inside an update is damaged too, though the whole
// revision before it ends with its marker.
TEST(GuiMainWindowSave, FileCutShortWithItsPageTreeIsDamaged)
{
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    setSettings({{"savepath", dir.path() + "/"}, {"create_backup_file", false}});
    const QByteArray whole = pagesPdf(5, 99);
    const qsizetype cut = whole.indexOf("\n9 0 obj");
    ASSERT_GT(cut, 0);
    QByteArray badTable = whole;
    const qsizetype start = badTable.lastIndexOf("startxref\n") + 10;
    badTable.replace(start, badTable.indexOf('\n', start) - start, "17");
    const struct
    {
        const char *name;
        QByteArray bytes;
        int pages;
        QString notice; // empty: nothing said, Save asks nothing
    } rows[] = {
        {"cut short with the tree", whole.left(cut + 6), 3,
         "The document \"file.pdf\" is damaged; 3 pages could be recovered."},
        {"whole, table offset wrong", badTable, 5, ""},
        // An update cut inside its first object: the last end-of-file marker, the whole
        // revision's, still stands within the file's last kilobyte.
        {"cut inside an update", whole + "40 0 obj\n<< /Type /Annot /Contents (an upd", 5,
         "The document \"file.pdf\" is damaged; 5 pages could be recovered."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writeFixture(dir.filePath("file.pdf"), row.bytes);
        SaveShell shell;
        shell.window.openDocumentFile(path);
        ASSERT_EQ(shell.window.doc()->pageCount(), row.pages);
        EXPECT_EQ(shell.dialogs->messages,
                  row.notice.isEmpty()
                      ? QStringList()
                      : QStringList {row.notice + "\n" + QDir::toNativeSeparators(path)});
        shell.window.setModified(true);
        shell.dialogs->yesAnswer = false;
        shell.trigger(shell.window.form()->actionSave);
        if (row.notice.isEmpty()) {
            EXPECT_TRUE(shell.dialogs->questions.isEmpty());
            EXPECT_FALSE(shell.window.isModified());
            EXPECT_EQ(pageTexts(path).size(), row.pages);
            continue;
        }
        ASSERT_EQ(shell.dialogs->questions.size(), 1);
        EXPECT_TRUE(shell.dialogs->questions[0].startsWith(row.notice));
        EXPECT_EQ(readFile(path), row.bytes) << "declined: the original stays";
        EXPECT_TRUE(shell.window.isModified());
    }
}
