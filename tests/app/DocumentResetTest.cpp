// One document's panels do not outlive it: New and Close empty the outline and attachment
// tabs (a save of the new document would otherwise write the old outline and files into it),
// and the search panel's hits go when the pages change or another file is opened.

#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/SearchFormTab.h"
#include "dialogs/PageRangeDialogs.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiDocumentReset", "gui", 120);
SCRIVET_TEST_KIND("OracleDocumentReset", "gui oracle", 120);

using namespace windowtest;

namespace {

// Three pages showing "needle 1" to "needle 3", an outline of one entry and one embedded
// file.
QByteArray outlinedPdf()
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /EmbeddedFiles "
           "<< /Names [(note.txt) 12 0 R] >> >> >>";
    o[2] = "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>";
    o[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int k = 0; k < 3; ++k) {
        const QByteArray c
            = "BT /F1 12 Tf 20 150 Td (needle " + QByteArray::number(k + 1) + ") Tj ET";
        o[4 + 2 * k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << "
                       "/Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(5 + 2 * k) + " 0 R >>";
        o[5 + 2 * k]
            = "<< /Length " + QByteArray::number(c.size()) + " >>\nstream\n" + c + "\nendstream";
    }
    o[10] = "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>";
    o[11] = "<< /Title (Chapter) /Parent 10 0 R /Dest [4 0 R /Fit] >>";
    o[12] = "<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 13 0 R >> >>";
    o[13] = "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Opens the file and waits for its first page and its outline.
void openOutlined(Shell &shell, const QString &path)
{
    shell.window.openDocumentFile(path);
    Document *doc = shell.window.doc();
    ASSERT_EQ(doc->pageCount(), 3);
    ASSERT_TRUE(waitFor([&] {
        return doc->page(0)->loaded && shell.window.bookmarks()->topLevelItemCount() == 1;
    }));
    ASSERT_EQ(shell.window.attachments()->count(), 1);
}

// Searches the whole document for "needle" through the panel; the number of hits listed.
int searchNeedles(MainWindow &window)
{
    auto *tab = window.findChild<SearchFormTab *>();
    tab->searchBox()->clear();
    QTest::keyClicks(tab->searchBox(), "needle");
    QTest::keyClick(tab->searchBox(), Qt::Key_Return);
    return tab->list()->count();
}

int listedHits(MainWindow &window)
{
    return window.findChild<SearchFormTab *>()->list()->count();
}

} // namespace

// Each page command and the opening of another file drop the hits of the search before.
TEST(GuiDocumentReset, SearchHitsGoWhenPagesChangeOrAnotherFileOpens)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "outlined.pdf", outlinedPdf());
    const QString other = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    openOutlined(shell, path);

    const struct
    {
        const char *what;
        int pagesAfter;
        std::function<void()> act;
    } cases[] = {
        {"insert a blank page", 4,
         [&] {
             shell.dialogs->onDialog = [](QDialog *) { return int(QDialog::Accepted); };
             window.form()->actionInsert_Page->trigger();
         }},
        {"move page 2 to the front", 4,
         [&] {
             shell.dialogs->onDialog = [](QDialog *d) {
                 auto *m = qobject_cast<MovePagesDlg *>(d);
                 if (!m)
                     return int(QDialog::Rejected);
                 m->rb_select->setChecked(true);
                 m->sp_from->setValue(2);
                 m->sp_to->setValue(2);
                 m->findChild<QRadioButton *>("rb_first")->setChecked(true);
                 return int(QDialog::Accepted);
             };
             window.form()->actionMove_Pages->trigger();
         }},
        {"delete the current page", 3,
         [&] {
             shell.dialogs->onDialog = [](QDialog *d) {
                 return qobject_cast<DialogDeletePages *>(d) ? int(QDialog::Accepted)
                                                             : int(QDialog::Rejected);
             };
             window.form()->actionDelete_Page->trigger();
         }},
        {"open another file", 2, [&] { window.openDocumentFile(other); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(searchNeedles(window), 0);
        c.act();
        // The command did its work (a refused one would say so).
        ASSERT_EQ(window.doc()->pageCount(), c.pagesAfter);
        ASSERT_TRUE(shell.dialogs->messages.isEmpty())
            << shell.dialogs->messages.join(' ').toStdString();
        EXPECT_EQ(listedHits(window), 0);
    }
}

// New and Close empty the outline, attachment and search tabs; the new document saved
// afterwards holds neither the old outline nor the old file (qpdf reads the saved file).
TEST(OracleDocumentReset, NewAndCloseEmptyTheDocumentPanels)
{
    REQUIRE_TOOL("qpdf");
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "outlined.pdf", outlinedPdf());
    for (const bool viaNew : {true, false}) {
        SCOPED_TRACE(viaNew ? "New" : "Close");
        Shell shell;
        MainWindow &window = shell.window;
        window.show();
        openOutlined(shell, path);
        ASSERT_EQ(searchNeedles(window), 3);
        if (viaNew) {
            shell.dialogs->onDialog = [](QDialog *) { return int(QDialog::Accepted); };
            window.form()->actionNew->trigger();
            ASSERT_EQ(window.doc()->pageCount(), 1);
        } else {
            window.form()->actionClose->trigger();
            ASSERT_EQ(window.doc()->pageCount(), 0);
        }
        EXPECT_EQ(window.bookmarks()->topLevelItemCount(), 0);
        EXPECT_EQ(window.attachments()->count(), 0);
        EXPECT_EQ(listedHits(window), 0);
        if (!viaNew)
            continue;
        const QString saved = dir.filePath("new.pdf");
        shell.dialogs->saveNames = {saved};
        QMetaObject::invokeMethod(window.form()->actionSave_As, "trigger");
        ASSERT_TRUE(QFile::exists(saved));
        const auto attachments = testsupport::runTool("qpdf", {"--list-attachments", saved});
        EXPECT_EQ(attachments.exitCode, 0);
        EXPECT_FALSE(attachments.out.contains("note.txt")) << attachments.out.toStdString();
        const auto outline = testsupport::runTool("qpdf", {"--json", "--json-key=outlines", saved});
        EXPECT_EQ(outline.exitCode, 0);
        EXPECT_FALSE(outline.out.contains("Chapter")) << outline.out.toStdString();
    }
}
