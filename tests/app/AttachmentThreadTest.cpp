// Files of file-attachment annotations reach the attachments panel from the page-reading
// thread while the user edits the panel on the window's thread; a save walk reads the pages
// again. Each file is listed once: the annotations qpdf finds plus the document's own files.
// Run under ThreadSanitizer with the threading tests.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/ScrollArea.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QAttachment.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiAttachmentThread", "gui corpus oracle threads", 300);

namespace {

using windowtest::Shell;
using windowtest::waitFor;

// Files a reader lists for the document: its file-attachment annotation objects and the
// files of its embedded-file tree, as qpdf reads them; -1 when qpdf fails.
int filesByQpdf(const QString &pdf)
{
    const auto all = testsupport::runTool("qpdf", {"--json=2", pdf});
    const auto tree = testsupport::runTool("qpdf", {"--json=2", "--json-key=attachments", pdf});
    if (all.out.isEmpty() || tree.out.isEmpty())
        return -1;
    int count = 0;
    const QJsonObject objects
        = QJsonDocument::fromJson(all.out).object()["qpdf"].toArray().at(1).toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject()["value"].toObject();
        count += value["/Subtype"].toString() == "/FileAttachment";
    }
    return count + int(QJsonDocument::fromJson(tree.out).object()["attachments"].toObject().size());
}

// Types a description into a row's editor as the user does.
void typeDescription(QTableWidget *table, int row, const QString &text)
{
    QTableWidgetItem *item = table->item(row, 1);
    if (!item)
        return;
    table->setCurrentItem(item);
    table->editItem(item);
    auto *editor = table->findChild<QLineEdit *>();
    if (!editor)
        return;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
}

} // namespace

TEST(GuiAttachmentThread, PagesReadWhileThePanelIsEditedListEachFileOnce)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    for (const char *name : {"overlay-copy-annotations.pdf", "rotated-shared-annotations-2.pdf"}) {
        const QString file = testsupport::corpusDir() + "/pdf/qpdf/" + name;
        ASSERT_TRUE(QFileInfo::exists(file)) << name;
        const int expected = filesByQpdf(file);
        ASSERT_GT(expected, 0) << name;
        QTemporaryDir dir;
        QSettings().setValue("create_backup_file", false);
        Shell shell;
        shell.window.resize(900, 700);
        shell.window.show();
        shell.window.openDocumentFile(file);
        Document *doc = shell.window.doc();
        QAttachment *panel = shell.window.attachments();
        ASSERT_NE(panel, nullptr);
        // Scroll through the pages without waiting for them, editing what the panel already
        // lists in between.
        QScrollBar *bar = shell.window.documentArea()->verticalScrollBar();
        for (int i = 0; i < 40; ++i) {
            bar->setValue(bar->minimum() + (bar->maximum() - bar->minimum()) * (i % 20) / 19);
            QTest::qWait(5);
            const int rows = panel->table()->rowCount();
            if (rows > 0)
                typeDescription(panel->table(), i % rows, QString("edited %1").arg(i));
        }
        ASSERT_TRUE(waitFor([&] {
            for (int p = 0; p < doc->pageCount(); ++p) {
                if (!doc->page(p)->loaded)
                    return false;
            }
            return true;
        })) << name;
        shell.window.waitPageThreads();
        EXPECT_EQ(panel->count(), expected) << name;

        // A save walk reads every page again and lists nothing more.
        shell.dialogs->saveNames = {dir.filePath("saved.pdf")};
        QMetaObject::invokeMethod(shell.window.form()->actionSave_As, "trigger");
        ASSERT_TRUE(QFileInfo::exists(dir.filePath("saved.pdf"))) << name;
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->count(), expected) << name;
        EXPECT_EQ(panel->table()->rowCount(), expected) << name;
        QSet<int> keys;
        for (const pdf_attachment_t &a : panel->getAttachments()) {
            if (a.key > 0) {
                EXPECT_FALSE(keys.contains(a.key)) << name << ": key " << a.key << " twice";
                keys.insert(a.key);
            }
        }
        EXPECT_TRUE(shell.dialogs->messages.isEmpty()) << name;
    }
}
