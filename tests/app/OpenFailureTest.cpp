// Files that do not open, as a user meets them: each gives the one open-error line with its
// cause below it, the window falls back to an untitled page and stays usable (a good file
// opens right after). A file cut short is repaired and opens, as poppler opens it; a wrong
// password says so on the next prompt; a missing file named at start is reported.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ShellDialogs.h"
#include "dialogs/PasswordOpenDialog.h"
#include "model/Document.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiOpenFailure", "gui", 120);
SCRIVET_TEST_KIND("OracleOpenFailure", "gui oracle", 120);

using namespace windowtest;

namespace {

const QString kFirstLine = "There was an error opening the document !";

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A good file opens after a failure: the window is still usable.
void expectUsable(Shell &shell, const QString &good)
{
    shell.window.openDocumentFile(good);
    EXPECT_NE(shell.window.pdf(), nullptr);
    EXPECT_EQ(shell.window.doc()->pageCount(), 2);
    EXPECT_TRUE(shell.window.form()->actionClose->isEnabled());
}

} // namespace

TEST(GuiOpenFailure, EachBadFileSaysWhy)
{
    clearSettings();
    QTemporaryDir dir;
    const QString good = writeTemp(dir, "good.pdf", twoPagePdf());
    QDir(dir.path()).mkdir("folder.pdf");
    struct Row
    {
        const char *name;
        QString path;
        QString cause;
    };
    const Row rows[] = {
        {"missing", dir.filePath("gone.pdf"), "The file was not found."},
        {"empty", writeTemp(dir, "empty.pdf", QByteArray()), "The file is empty."},
        {"text", writeTemp(dir, "text.pdf", "just some words\n"), "It is not a PDF or XPS file."},
        {"png", writeTemp(dir, "image.pdf", pngBytes()), "It is not a PDF or XPS file."},
        {"folder", dir.filePath("folder.pdf"), "It is a folder, not a file."},
        {"no objects", writeTemp(dir, "husk.pdf", "%PDF-1.4\n%%EOF\n"),
         "The file is damaged beyond repair."},
        {"xps text", writeTemp(dir, "text.xps", "plain text"), "It is not a PDF or XPS file."},
    };
    Shell shell;
    shell.window.show();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        shell.dialogs->messages.clear();
        shell.window.openDocumentFile(row.path);
        ASSERT_EQ(shell.dialogs->messages.size(), 1);
        EXPECT_EQ(shell.dialogs->messages.first(),
                  kFirstLine + "\n" + row.cause + "\n" + QDir::toNativeSeparators(row.path));
        EXPECT_EQ(shell.window.pdf(), nullptr);
        EXPECT_EQ(shell.window.doc()->pageCount(), 1); // the untitled page
        expectUsable(shell, good);
    }
}

TEST(GuiOpenFailure, MissingFileNamedAtStartIsReported)
{
    clearSettings();
    const QString missing = QDir::temp().filePath("scrivet-not-there-at-all.pdf");
    Shell shell(missing);
    EXPECT_EQ(shell.window.doc()->pageCount(), 1);
    ASSERT_TRUE(waitFor([&] { return !shell.dialogs->messages.isEmpty(); }, 5000));
    EXPECT_EQ(shell.dialogs->messages.first(),
              kFirstLine + "\nThe file was not found.\n" + missing);
}

// A file cut short loses its table and trailer: the objects that are left are read again
// and the file opens with its pages, as poppler opens it.
TEST(OracleOpenFailure, TruncatedFileIsRepaired)
{
    REQUIRE_TOOL("pdfinfo");
    clearSettings();
    QTemporaryDir dir;
    const QByteArray whole = twoPagePdf();
    const qsizetype xref = whole.lastIndexOf("xref");
    ASSERT_GT(xref, 0);
    const QString cut = writeTemp(dir, "cut.pdf", whole.left(xref + 10));
    const testsupport::ToolResult info = testsupport::runTool("pdfinfo", {cut});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    ASSERT_TRUE(info.out.contains("Pages:           2"));
    Shell shell;
    shell.window.openDocumentFile(cut);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('|').toStdString();
    ASSERT_NE(shell.window.pdf(), nullptr);
    EXPECT_EQ(shell.window.doc()->pageCount(), 2);
}

// The real prompt: the second showing says that the first password was wrong.
TEST(GuiOpenFailure, WrongPasswordIsSaidBeforeAskingAgain)
{
    REQUIRE_CORPUS();
    clearSettings();
    const QString path = testsupport::corpusDir() + "/pdf/qpdf/enc-R3,V2,U=view,O=master.pdf";
    Shell shell;
    shell.window.setDialogs(new ShellDialogs);
    QStringList answers = {"wrong", "view"};
    QList<bool> toldWrong;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *prompt = qobject_cast<PasswordOpenDialog *>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible())
            return;
        toldWrong << prompt->showsWrongPassword();
        if (answers.isEmpty()) {
            prompt->buttons()->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        prompt->entry()->setText(answers.takeFirst());
        prompt->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    timer.start();
    shell.window.openDocumentFile(path);
    timer.stop();
    EXPECT_NE(shell.window.pdf(), nullptr);
    EXPECT_EQ(toldWrong, (QList<bool> {false, true}));
}
