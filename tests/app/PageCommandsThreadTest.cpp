// The page commands of the window on a long document while the page-reading thread is busy:
// before each command many pages are asked for, so that the reader is filling pages when
// the list changes under it. Afterwards sampled pages hold the text of the page of the file
// that should sit there (pdftotext's words of that page), and each page has its thumbnail.
// Run under ThreadSanitizer with the threading tests.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "dialogs/NewPageDialog.h"
#include "dialogs/PageLayoutDialog.h"
#include "dialogs/PageRangeDialogs.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QThumbnailsList.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiPageCommandsThread", "gui corpus oracle threads", 600);

namespace {

using windowtest::waitFor;

// Asks the reader for `count` pages from `first` on, as painting them would.
void keepReaderBusy(Document *doc, int first, int count)
{
    for (int i = first; i < doc->pageCount() && i < first + count; ++i) {
        const DocPage *p = doc->page(i);
        if (!p->loaded)
            emit doc->ShowPage(i, p->sourcePage);
    }
}

// The page's text with every blank taken out.
QString pageText(const DocPage *p)
{
    QString text;
    for (const PdfShape &s : p->shapes)
        text += s.m_text;
    return text.remove(QRegularExpression("\\s"));
}

// Words of five letters or more of a page of the file, as pdftotext reads them.
QStringList fileWords(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    const testsupport::ToolResult r
        = testsupport::runTool("pdftotext", {"-f", n, "-l", n, "-enc", "UTF-8", pdf, "-"});
    QStringList words;
    for (const QString &w : QString::fromUtf8(r.out).split(QRegularExpression("\\s+"))) {
        if (w.size() >= 5 && w.contains(QRegularExpression("^[A-Za-z]+$")))
            words << w;
    }
    return words;
}

} // namespace

TEST(GuiPageCommandsThread, CommandsWhileThePagesAreRead)
{
    const QString file = testsupport::corpusDir() + "/large/source3.pdf";
    if (!QFileInfo::exists(file)) {
        if (testsupport::underCi())
            FAIL() << "corpus missing";
        GTEST_SKIP() << "corpus missing";
    }
    REQUIRE_TOOL("pdftotext");
    windowtest::clearSettings();
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    windowtest::ScriptedDialogs *dialogs = shell.dialogs;
    window.show();
    window.openDocumentFile(file);
    Document *doc = window.doc();
    QThumbnailsList *strip = window.thumbnailStrip();
    Ui_MainWindow *ui = window.form();
    ASSERT_GT(doc->pageCount(), 100);
    // The file's page (1-based) expected at each place; 0 for a blank page.
    QList<int> expected;
    for (int i = 0; i < doc->pageCount(); ++i)
        expected << i + 1;

    struct Command
    {
        const char *what;
        std::function<int(QDialog *)> answer;
        QAction *action;
        std::function<void()> expect;
    };
    const auto range = [](PageRangeDialog *r, int from, int to) {
        r->rb_select->setChecked(true);
        r->sp_to->setValue(to);
        r->sp_from->setValue(from);
    };
    const QList<Command> commands = {
        {"delete pages 2-3",
         [&](QDialog *d) {
             auto *r = qobject_cast<DialogDeletePages *>(d);
             if (!r)
                 return int(QDialog::Rejected);
             range(r, 2, 3);
             return int(QDialog::Accepted);
         },
         ui->actionDelete_Page, [&] { expected.remove(1, 2); }},
        {"move pages 5-6 to the first place",
         [&](QDialog *d) {
             auto *m = qobject_cast<MovePagesDlg *>(d);
             if (!m)
                 return int(QDialog::Rejected);
             range(m, 5, 6);
             m->findChild<QRadioButton *>("rb_first")->setChecked(true);
             return int(QDialog::Accepted);
         },
         ui->actionMove_Pages,
         [&] {
             const QList<int> moved = expected.mid(4, 2);
             expected.remove(4, 2);
             expected = moved + expected;
         }},
        {"rotate pages 1-20 by 180 degrees",
         [&](QDialog *d) {
             auto *r = qobject_cast<DialogRotatePage *>(d);
             if (!r)
                 return int(QDialog::Rejected);
             range(r, 1, 20);
             r->comboBox->setCurrentIndex(1);
             return int(QDialog::Accepted);
         },
         ui->actionRotate_Pages, [] {}},
        {"two blank pages before the first",
         [&](QDialog *d) {
             auto *n = qobject_cast<NewPageDialog *>(d);
             if (!n)
                 return int(QDialog::Rejected);
             n->positions[2]->setChecked(true);
             n->sp_num_pages->setValue(2);
             return int(QDialog::Accepted);
         },
         ui->actionInsert_Page,
         [&] {
             expected = QList<int>({0, 0}) + expected;
         }},
        {"page layout of pages 3-30",
         [&](QDialog *d) {
             auto *l = qobject_cast<PageLayoutDialog *>(d);
             if (!l)
                 return int(QDialog::Rejected);
             l->findChild<QRadioButton *>("rb_select")->setChecked(true);
             l->sp_to->setValue(30);
             l->sp_from->setValue(3);
             l->sp_width->setValue(620);
             return int(QDialog::Accepted);
         },
         ui->actionPage_layout, [] {}},
    };
    for (const Command &c : commands) {
        SCOPED_TRACE(c.what);
        doc->gotoPage(0);
        keepReaderBusy(doc, 0, 60);
        dialogs->onDialog = c.answer;
        c.action->trigger();
        c.expect();
        ASSERT_EQ(doc->pageCount(), expected.size());
        EXPECT_EQ(strip->count(), doc->pageCount());
    }
    // A thumbnail dragged below the third, with the reader busy.
    keepReaderBusy(doc, 0, 60);
    strip->setCurrentPage(5);
    const QRect third = strip->cellRect(2);
    const QPoint from = strip->imageRect(5).center();
    const QPoint onto(third.center().x(), third.bottom() - 20);
    QTest::mousePress(strip, Qt::LeftButton, {}, from);
    QTest::mouseMove(strip, onto);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, onto);
    expected.insert(3, expected.takeAt(5));
    ASSERT_EQ(doc->pageCount(), expected.size());
    EXPECT_TRUE(window.isModified());

    // Sampled pages read to the end hold their own text.
    const QList<int> samples = {0, 2, 3, 4, 5, 8, 25, 40, 70};
    for (int i : samples) {
        const DocPage *p = doc->page(i);
        if (!p->loaded)
            emit doc->ShowPage(i, p->sourcePage);
    }
    ASSERT_TRUE(waitFor(
        [&] {
            for (int i : samples) {
                if (!doc->page(i)->loaded)
                    return false;
            }
            return true;
        },
        120000));
    for (int i : samples) {
        SCOPED_TRACE(i);
        const QString text = pageText(doc->page(i));
        if (expected.at(i) == 0) {
            EXPECT_TRUE(text.isEmpty());
            continue;
        }
        const QStringList words = fileWords(file, expected.at(i));
        int found = 0;
        for (const QString &w : words)
            found += text.contains(w) ? 1 : 0;
        // Ligatures and hyphenation part some words; another page shares few of them.
        EXPECT_GE(found * 10, words.size() * 7)
            << "page " << i + 1 << " should be the file's page " << expected.at(i);
    }
}
