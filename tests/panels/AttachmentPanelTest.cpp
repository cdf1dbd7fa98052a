// The attachments tab as a user meets it: the context menu, the description editor typed
// into, the file dialogs answered by a script, and files written to disk.
#include "panels/PanelsTestSupport.h"
#include "panels/QAttachment.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiAttachments", "gui", 60);

namespace {

using panelstest::ScriptedDialogs;

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

void showMenu(QAttachment &panel)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            panel.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&panel, &event);
}

// Types into row's description cell and finishes with Enter.
void typeDescription(QAttachment &panel, int row, const QString &text)
{
    QTableWidget *table = panel.table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, 1)).center());
    QTest::keyClick(table, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(row, 1)));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

TEST(GuiAttachments, SizeTextsAndInsert)
{
    const QString dir = testsupport::tempDir() + "/sizes";
    QDir().mkpath(dir);
    QAttachment panel;
    ScriptedDialogs dialogs;
    const std::pair<int, const char *> sizes[] = {{0, "0 KB"},    {1, "1 KB"},    {1023, "1 KB"},
                                                  {1024, "1 KB"}, {2047, "1 KB"}, {2048, "2 KB"}};
    for (const auto &[bytes, text] : sizes) {
        dialogs.openNames << writeFile(QString("%1/f%2.bin").arg(dir).arg(bytes),
                                       QByteArray(bytes, 'x'));
        panel.add_file();
        const int row = panel.count() - 1;
        EXPECT_EQ(panel.table()->item(row, 2)->text(), text) << bytes;
        EXPECT_EQ(panel.table()->item(row, 0)->text(), QString("f%1.bin").arg(bytes));
        EXPECT_EQ(panel.getAttachments().at(row).fileData.size(), bytes);
        EXPECT_TRUE(panel.getAttachments().at(row).documentLevel);
        EXPECT_EQ(panel.getAttachments().at(row).key, -1);
    }
    // An unreadable file adds nothing and the user is told.
    dialogs.openNames << dir + "/missing.bin";
    panel.add_file();
    EXPECT_EQ(panel.count(), 6);
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("missing.bin"));
    // A cancelled dialog changes nothing.
    panel.add_file();
    EXPECT_EQ(panel.count(), 6);
    // The dialog picks a file to attach: it is not titled as a save dialog.
    EXPECT_EQ(dialogs.openTitles.size(), 8);
    EXPECT_EQ(dialogs.openTitles.filter("Attach File").size(), dialogs.openTitles.size());
}

TEST(GuiAttachments, MenuDeleteAndDescriptions)
{
    QAttachment panel;
    panel.resize(500, 300);
    panel.show();
    ScriptedDialogs dialogs;
    panel.addAttachment("annot.txt", "old", "", "1 KB", "abc", false, 7);
    EXPECT_FALSE(panel.hasEmbeddedFiles());
    panel.addAttachment("doc.txt", "", "", "1 KB", "def", true, -1);
    EXPECT_TRUE(panel.hasEmbeddedFiles());
    // The same annotation's file reported again (its page read again) is listed once.
    panel.addAttachment("annot.txt", "old", "", "1 KB", "abc", false, 7);
    EXPECT_EQ(panel.count(), 2);

    showMenu(panel);
    EXPECT_EQ(dialogs.menuTexts, QStringList({"Insert", "-", "Delete", "Save As..."}));
    EXPECT_EQ(dialogs.menuEnabled, QList<bool>({true, true, false, false}));

    // Name and Size cannot be edited.
    QTableWidget *table = panel.table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(0, 0)).center());
    QTest::keyClick(table, Qt::Key_F2);
    EXPECT_EQ(table->viewport()->findChild<QLineEdit *>(), nullptr);

    QSignalSpy described(&panel, &QAttachment::editingFinishedAttach);
    QSignalSpy deleted(&panel, &QAttachment::deleteAttach);
    typeDescription(panel, 0, "first row");
    EXPECT_EQ(panel.getAttachments().at(0).description, "first row");
    ASSERT_EQ(described.count(), 1);
    EXPECT_EQ(described.last().at(0).toString(), "first row");
    EXPECT_EQ(described.last().at(1).toInt(), 7);
    described.clear();
    typeDescription(panel, 1, "document file");
    EXPECT_EQ(described.count(), 0);
    EXPECT_EQ(panel.getAttachments().at(1).description, "document file");

    // Deleting the document's own file emits nothing; an annotation's file is reported (with
    // its key) before its row goes.
    table->selectRow(1);
    showMenu(panel);
    EXPECT_EQ(dialogs.menuEnabled, QList<bool>({true, true, true, true}));
    dialogs.menuChoice = "Delete";
    showMenu(panel);
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_EQ(panel.count(), 1);
    int rowsWhenReported = -1;
    QObject::connect(&panel, &QAttachment::deleteAttach, &panel,
                     [&](int) { rowsWhenReported = panel.count(); });
    table->selectRow(0);
    showMenu(panel);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.takeFirst().at(0).toInt(), 7);
    EXPECT_EQ(rowsWhenReported, 1);
    EXPECT_EQ(panel.count(), 0);
}

TEST(GuiAttachments, SaveUnderSafeNames)
{
    // Names from documents: the proposal is the name's last part only, so the file lands
    // directly in the chosen folder.
    const QString dir = QFileInfo(testsupport::tempDir() + "/saved").absoluteFilePath();
    QDir().mkpath(dir);
    QAttachment panel;
    panel.show();
    ScriptedDialogs dialogs;
    dialogs.saveFolder = dir;
    const QString longName = QString(300, QChar(u'é')) + ".txt";
    const std::pair<QString, QString> names[] = {
        {"../../x", "x"},
        {"/abs/name", "name"},
        {"a\\..\\b", "b"},
        {"", "attachment"},
        {".", "attachment"},
        {"..", "attachment"},
        {"ctl\x01name", "ctl_name"},
        {longName, QString(118, QChar(u'é')) + ".txt"},
    };
    for (const auto &[name, proposal] : names) {
        panel.clear();
        panel.addAttachment(name, "", "", "1 KB", name.toUtf8() + "!", true, -1);
        panel.table()->selectRow(0);
        dialogs.saveNames << "=";
        panel.save_file();
        ASSERT_EQ(dialogs.proposals.last(), proposal) << name.toStdString();
        const QString written = dir + "/" + proposal;
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << written.toStdString();
        EXPECT_EQ(f.readAll(), name.toUtf8() + "!");
        EXPECT_EQ(QFileInfo(written).canonicalPath(), QFileInfo(dir).canonicalFilePath());
    }
    EXPECT_TRUE(dialogs.errors.isEmpty());
    // A folder that cannot be written: the user is told, nothing is left behind.
    dialogs.saveNames << dir + "/no/such/folder/file.bin";
    panel.save_file();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir + "/no"));
}

// A file that waits for the document's password asks for it when it is saved: a cancel or
// a wrong password writes nothing (the second is reported); the right one writes the file,
// and the row keeps the bytes, so the next save asks nothing.
TEST(GuiAttachments, LockedFileAsksForThePasswordWhenSaved)
{
    const QString dir = QFileInfo(testsupport::tempDir() + "/locked").absoluteFilePath();
    QDir().mkpath(dir);
    QAttachment panel;
    panel.show();
    ScriptedDialogs dialogs;
    dialogs.saveFolder = dir;
    int reads = 0;
    panel.addLockedAttachment("secret.txt", "", "", "1 KB",
                              [&reads](const QString &password, QByteArray *bytes) {
                                  ++reads;
                                  if (password != "user")
                                      return false;
                                  *bytes = "opened";
                                  return true;
                              });
    panel.table()->selectRow(0);
    panel.save_file(); // the prompt cancelled
    dialogs.passwords << "wrong";
    panel.save_file();
    EXPECT_EQ(dialogs.passwordPrompts, 2);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.proposals.isEmpty()); // no save dialog yet
    EXPECT_FALSE(QFileInfo::exists(dir + "/secret.txt"));

    dialogs.passwords << "user";
    dialogs.saveNames << "=";
    panel.save_file();
    EXPECT_EQ(testsupport::readFile(dir + "/secret.txt"), "opened");
    EXPECT_EQ(panel.getAttachments().value(0).fileData, "opened");
    dialogs.saveNames << dir + "/again.txt";
    panel.save_file();
    EXPECT_EQ(dialogs.passwordPrompts, 3);
    EXPECT_EQ(testsupport::readFile(dir + "/again.txt"), "opened");
}

TEST(GuiAttachments, RowsFromAnotherThreadAreQueued)
{
    QAttachment panel;
    QThread worker;
    QObject::connect(&worker, &QThread::started, [&] {
        for (int key = 1; key <= 20; ++key)
            panel.addAttachment(QString("f%1").arg(key), "", "", "1 KB", "x", false, key % 10 + 1);
        QThread::currentThread()->quit();
    });
    worker.start();
    worker.wait();
    EXPECT_EQ(panel.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.count(), 10);
}

} // namespace
