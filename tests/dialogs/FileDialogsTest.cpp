// The program's file choosers: where they start (never in a kernel folder), and that listing
// a folder takes types and icons from the names, never from the files' content.
#include "model/edit/FileDialogs.h"
#include "DialogsTestSupport.h"
#include "support/TestSupport.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiFileDialogs", "gui", 60);

TEST(GuiFileDialogs, StartsOutsideKernelFolders)
{
    const QString home = QDir::homePath();
    const QString dir = testsupport::tempDir() + "/starts";
    QDir().mkpath(dir);
    QFile::link("/proc/self", dir + "/self");
    const struct
    {
        QString start;
        QString expected;
    } rows[] = {
        {"/proc/a.pdf", home + "/a.pdf"},
        {"/proc", home},
        {"/proc/", home},
        {"/sys/kernel/new.pdf", home + "/new.pdf"},
        {"/dev/null", home + "/null"},
        // Links that lead into them.
        {"/dev/fd/x.pdf", home + "/x.pdf"},
        {dir + "/self/x.pdf", home + "/x.pdf"},
        // Names that only look alike, and ordinary folders, stay.
        {"/procedures/a.pdf", "/procedures/a.pdf"},
        {"/device/", "/device/"},
        {dir + "/a.pdf", dir + "/a.pdf"},
        {dir + "/missing/deeper/a.pdf", dir + "/missing/deeper/a.pdf"},
        {"a.pdf", "a.pdf"},
        {QString(), QString()},
    };
    for (const auto &row : rows)
        EXPECT_EQ(filedialogs::safeStart(row.start), row.expected) << row.start.toStdString();
}

// The types the choosers list come from the names: a file without a suffix that holds a
// PDF is not opened to learn it (a kernel log or a pipe would block the listing for good).
TEST(GuiFileDialogs, TypesFromNamesOnly)
{
    const QString dir = testsupport::tempDir() + "/types";
    QDir().mkpath(dir);
    const QByteArray pdf = "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n";
    testsupport::writeFile(dir + "/noext", pdf);
    testsupport::writeFile(dir + "/a.pdf", pdf);
    // What a reading of the content would say, so that the check below means something.
    ASSERT_EQ(QMimeDatabase().mimeTypeForFile(dir + "/noext").name(), "application/pdf");

    QAbstractFileIconProvider *provider = filedialogs::nameOnlyIconProvider();
    const QString pdfComment = QMimeDatabase().mimeTypeForName("application/pdf").comment();
    EXPECT_EQ(provider->type(QFileInfo(dir + "/noext")), "File");
    EXPECT_EQ(provider->type(QFileInfo(dir + "/a.pdf")), pdfComment);
    EXPECT_EQ(provider->type(QFileInfo(dir)), "Folder");
    // As root the kernel log can be opened, and a read of it waits for the next message.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(provider->type(QFileInfo("/proc/kmsg")), "File");
    provider->icon(QFileInfo("/proc/kmsg"));
    EXPECT_LT(clock.elapsed(), 20000);
}

// The chooser a hand meets: Qt's own widget dialog with the name-only provider, started in
// the home folder when asked to start in /proc, and closed at once by Escape.
TEST(GuiFileDialogs, ChooserAskedForProcStartsAtHome)
{
    QString shownFolder;
    bool nameOnly = false;
    bool ownWidgets = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser || !chooser->isVisible())
            return;
        poll.stop();
        shownFolder = chooser->directory().absolutePath();
        nameOnly = chooser->iconProvider() == filedialogs::nameOnlyIconProvider();
        ownWidgets = chooser->testOption(QFileDialog::DontUseNativeDialog);
        QTest::keyClick(chooser, Qt::Key_Escape);
    });
    poll.start(20);
    QString filter = "PDF Files (*.pdf)";
    const QString answer
        = filedialogs::saveFileName(nullptr, "Save As...", "/proc/a.pdf", filter, &filter);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(shownFolder, QDir::homePath());
    EXPECT_TRUE(nameOnly);
    EXPECT_TRUE(ownWidgets);
}
