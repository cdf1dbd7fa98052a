// The window's exports as a user runs them: Export to Image through the dialog, HTML and DOCX
// through the save dialog, Save As XPS; "Export completed" or "Export failed" after each.
#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "dialogs/SaveImageDialog.h"
#include "model/Document.h"
#include "support/TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

SCRIVET_TEST_KIND("GuiMainWindowExport", "gui", 240);

using namespace windowtest;

namespace {

// The window's shell, shown.
struct ExportShell : windowtest::Shell
{
    ExportShell() { window.show(); }
    void trigger(QAction *action) { QMetaObject::invokeMethod(action, "trigger"); }
};

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Answers the image dialog: the name typed, PNG clicked, Save clicked.
int answerImageDialog(QDialog *dialog, const QString &name)
{
    auto *d = qobject_cast<SaveImageDialog *>(dialog);
    if (!d)
        return QDialog::Rejected;
    d->show();
    d->le_filename->selectAll();
    QTest::keyClicks(d->le_filename, name);
    QTest::mouseClick(d->findChild<QRadioButton *>("rb_png"), Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, 4));
    for (QAbstractButton *b : d->buttonBox->buttons()) {
        if (b->text() == "Save")
            QTest::mouseClick(b, Qt::LeftButton);
    }
    return d->result();
}

} // namespace

TEST(GuiMainWindowExport, ImagesHtmlAndDocx)
{
    QTemporaryDir dir;
    clearSettings();
    const QString pdf = writeTemp(dir, "in.pdf", twoPagePdf());
    ExportShell shell;
    shell.window.openDocumentFile(pdf);
    ASSERT_EQ(shell.window.doc()->pageCount(), 2);
    auto &f = *shell.window.form();
    for (QAction *a : {f.actionSave_As_Image, f.actionHTML, f.actionSave_as_Docx})
        EXPECT_TRUE(a->isEnabled()) << qPrintable(a->objectName());

    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    // Names as typed, with the page index only when there are several pages; 300 dpi in
    // pixels: the 200-point page (2.78 inches) is 833 pixels wide on any screen.
    const struct
    {
        QString typed;
        bool onePage;
        QStringList files;
    } exports[] = {
        {"page", false, {"page_0.png", "page_1.png"}},
        {"sheet.png", false, {"sheet_0.png", "sheet_1.png"}},
        {"single.png", true, {"single.png"}},
        {"bare", true, {"bare.png"}},
    };
    for (const auto &e : exports) {
        SCOPED_TRACE(e.typed.toStdString());
        const QString folder = out + "/" + QString::number(&e - exports);
        QDir().mkpath(folder);
        shell.dialogs->onDialog = [&](QDialog *d) {
            if (auto *image = qobject_cast<SaveImageDialog *>(d); image && e.onePage) {
                image->show();
                QTest::mouseClick(image->findChild<QRadioButton *>("rb_select"), Qt::LeftButton,
                                  Qt::NoModifier, QPoint(4, 4));
                image->sp_from->setValue(1);
                image->sp_to->setValue(1);
            }
            return answerImageDialog(d, folder + "/" + e.typed);
        };
        shell.trigger(f.actionSave_As_Image);
        EXPECT_EQ(entries(folder), e.files);
        EXPECT_EQ(QImage(folder + "/" + e.files.first()).width(), qRound(200.0 * 300 / 72));
    }
    EXPECT_EQ(shell.dialogs->messages.value(0), "Export completed");
    EXPECT_EQ(QSettings().value("image_format").toString(), "png");
    // The choices outlive the window: writing the settings at close keeps them.
    shell.window.writeSettings();
    EXPECT_EQ(QSettings().value("image_format").toString(), "png");
    EXPECT_EQ(QSettings().value("export_image_path").toString(), out + "/3/bare");
    shell.dialogs->messages.clear();

    shell.dialogs->saveNames = {out + "/index"};
    shell.trigger(f.actionHTML);
    EXPECT_TRUE(QFileInfo::exists(out + "/index.html"));
    shell.dialogs->saveNames = {out + "/WORDS.DOCX"};
    shell.trigger(f.actionSave_as_Docx);
    EXPECT_TRUE(QFileInfo::exists(out + "/WORDS.DOCX"));
    EXPECT_EQ(shell.dialogs->messages, (QStringList {"Export completed", "Export completed"}));
    EXPECT_EQ(shell.dialogs->saveDialogs.value(0).value(1), "HTML Files (*.html)");
    EXPECT_EQ(shell.dialogs->saveDialogs.value(1).value(1), "Docx Files (*.docx)");
    // Each proposes the document's name with its extension, in the document's folder.
    const QString folder = QFileInfo(pdf).absolutePath();
    EXPECT_EQ(shell.dialogs->saveDialogs.value(0).value(0), folder + "/in.html");
    EXPECT_EQ(shell.dialogs->saveDialogs.value(1).value(0), folder + "/in.docx");

    // A folder that takes no new file: each command says "Export failed" and writes nothing.
    // The kernel's /proc refuses new files to every user, root included (a folder without
    // write permission would not stop root, which the tests run as in CI).
    const QString locked = "/proc";
    shell.dialogs->messages.clear();
    shell.dialogs->saveNames = {locked + "/a.html", locked + "/a.docx"};
    shell.trigger(f.actionHTML);
    shell.trigger(f.actionSave_as_Docx);
    EXPECT_EQ(shell.dialogs->messages, (QStringList {"Export failed", "Export failed"}));
    for (const char *name : {"a.html", "a.docx", "a"})
        EXPECT_FALSE(QFileInfo::exists(locked + "/" + name)) << name;
}

// Save As with the XPS filter writes a package our loader opens with the pages.
TEST(GuiMainWindowExport, SaveAsXps)
{
    QTemporaryDir dir;
    clearSettings();
    ExportShell shell;
    shell.window.newUntitledDocument();
    ASSERT_GT(shell.window.doc()->pageCount(), 0);
    shell.dialogs->saveNames = {dir.filePath("new.xps")};
    shell.trigger(shell.window.form()->actionSave_As);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << qPrintable(shell.dialogs->messages.value(0));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("new.xps")));
    const auto info = testsupport::runProbe({"info", dir.filePath("new.xps")});
    EXPECT_EQ(info.exitCode, 0) << info.err.constData();
    EXPECT_TRUE(info.out.contains("\"format\":\"xps\"")) << info.out.constData();
}
