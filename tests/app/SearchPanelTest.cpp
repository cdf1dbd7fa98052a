// The search panel and the find box as a user meets them: the panel's count label over
// batches of hits, its clear button, a clicked hit shown on its page; the find box's Return
// going from hit to hit across pages and round again, an empty box, a word that is nowhere.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/PageThread.h"
#include "app/ScrollArea.h"
#include "app/SearchFormTab.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiSearchPanel", "gui", 120);

namespace {

using windowtest::Shell;
using windowtest::waitFor;

search_st_t hit(int page, int index)
{
    return {page, QString("text %1/%2").arg(page).arg(index), index};
}

// Three pages: "needle" twice on the first (two text objects), nowhere on the second, once
// on the third. Contents are direct streams of their own objects.
QByteArray needlePdf()
{
    const QList<QByteArray> contents {
        "BT /F1 12 Tf 20 150 Td (one needle here) Tj ET BT /F1 12 Tf 20 100 Td (Needle two) "
        "Tj ET",
        "BT /F1 12 Tf 20 150 Td (nothing to find) Tj ET",
        "BT /F1 12 Tf 20 60 Td (last needle) Tj ET"};
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    for (int i = 0; i < 3; ++i) {
        const QByteArray &c = contents.at(i);
        o[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font "
                   "<< /F1 9 0 R >> >> /Contents "
            + QByteArray::number(6 + i) + " 0 R >>";
        o[6 + i]
            = "<< /Length " + QByteArray::number(c.size()) + " >>\nstream\n" + c + "\nendstream";
    }
    o[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

} // namespace

// The panel alone: labels over three batches, the clear button, an empty box, and a hit
// clicked after the box changed reporting the text that was searched.
TEST(GuiSearchPanel, LabelsClearButtonAndClickedHit)
{
    SearchFormTab tab;
    tab.show();
    QSignalSpy searches(&tab, &SearchFormTab::searchAll);
    QSignalSpy gotos(&tab, &SearchFormTab::GotoSearchResult);
    SearchLineEdit *box = tab.searchBox();

    QTest::keyClick(box, Qt::Key_Return);
    QTest::mouseClick(box->searchButton(), Qt::LeftButton);
    EXPECT_EQ(searches.count(), 0) << "an empty box searches nothing";
    EXPECT_FALSE(box->clearButton()->isVisible());

    QTest::keyClicks(box, "w");
    EXPECT_TRUE(box->clearButton()->isVisible());
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_FALSE(box->clearButton()->isVisible());

    QTest::keyClicks(box, "word");
    tab.caseBox()->setChecked(true);
    QTest::mouseClick(box->searchButton(), Qt::LeftButton);
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(0).toString(), "word");
    EXPECT_TRUE(searches.at(0).at(1).toBool());

    const struct
    {
        QList<search_st_t> batch;
        QString label;
    } batches[] = {{{hit(0, 1)}, "1 result"},
                   {{hit(0, 4), hit(2, 0)}, "3 result(s)"},
                   {{hit(3, 2), hit(4, 7), hit(5, 1)}, "6 results"}};
    for (const auto &b : batches) {
        tab.addResults(b.batch);
        EXPECT_EQ(tab.countLabel()->text(), b.label);
    }
    ASSERT_EQ(tab.list()->count(), 6);
    // Every entry names its page (counted from 1).
    EXPECT_EQ(tab.list()->item(3)->text(), "p. 4: text 3/2");

    // The box changes after the search: the click still reports the searched text.
    QTest::keyClicks(box, "s");
    QListWidget *list = tab.list();
    const QRect row = list->visualItemRect(list->item(4));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(gotos.count(), 1);
    EXPECT_EQ(gotos.at(0).at(0).toInt(), 4);
    EXPECT_EQ(gotos.at(0).at(1).toInt(), 7);
    EXPECT_EQ(gotos.at(0).at(2).toString(), "word");
    EXPECT_TRUE(gotos.at(0).at(3).toBool());

    QTest::mouseClick(box->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_FALSE(box->clearButton()->isVisible());
    EXPECT_EQ(tab.list()->count(), 0);
    // The count goes with the list: no count stands over an empty list.
    EXPECT_EQ(tab.countLabel()->text(), "0 result");
}

// In the window: the panel lists every hit of the document (pages never shown included) and
// a clicked hit becomes the current page's selection; the find box goes from hit to hit.
TEST(GuiSearchPanel, WindowSearchAndFindBox)
{
    windowtest::clearSettings();
    QTemporaryDir dir;
    const QString path = windowtest::writeTemp(dir, "needle.pdf", needlePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 3 && doc->page(0)->loaded; }));

    auto *tab = window.findChild<SearchFormTab *>();
    ASSERT_NE(tab, nullptr);
    QTest::keyClicks(tab->searchBox(), "needle");
    QTest::keyClick(tab->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return tab->list()->count() == 3; }, 30000)) << tab->list()->count();
    EXPECT_EQ(tab->countLabel()->text(), "3 result(s)");
    EXPECT_EQ(tab->list()->item(2)->text(), "p. 3: last needle");

    QListWidget *list = tab->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(doc->currentPage(), 2);
    DocPage *third = doc->page(2);
    ASSERT_EQ(third->selectionRects.size(), 1);
    // The highlight covers "needle" of "last needle": it starts at the sixth glyph.
    int textIndex = -1;
    for (int i = 0; i < third->shapes.size() && textIndex < 0; ++i) {
        if (third->shapes.at(i).m_type == PdfShape::Text)
            textIndex = i;
    }
    ASSERT_GE(textIndex, 0);
    const PdfShape &s = third->shapes.at(textIndex);
    EXPECT_EQ(third->selectionRects.first().left(), int(s.m_glyphs.at(5).x * third->zoom));

    // The find box: Return in the empty box focuses it and says nothing.
    auto *findBox = window.findChild<SearchLineEdit *>("findBox");
    ASSERT_NE(findBox, nullptr);
    QTest::keyClick(findBox, Qt::Key_Return);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty());

    // From the first page: both objects of page 1, then page 3, then round to page 1.
    doc->firstPage();
    QTest::keyClicks(findBox, "NEEDLE");
    const int expected[] = {0, 0, 2, 0};
    for (int page : expected) {
        QTest::keyClick(findBox, Qt::Key_Return);
        EXPECT_EQ(doc->currentPage(), page);
        EXPECT_EQ(doc->page(page)->selectionRects.size(), 1);
    }
    // The menu's Find Next and Find go on from there: the second object, then page 3.
    window.form()->actionFind_Next->trigger();
    EXPECT_EQ(doc->currentPage(), 0);
    window.form()->actionFind->trigger();
    EXPECT_EQ(doc->currentPage(), 2);
    EXPECT_TRUE(shell.dialogs->messages.isEmpty());

    findBox->clear();
    QTest::keyClicks(findBox, "haystack");
    QTest::keyClick(findBox, Qt::Key_Return);
    ASSERT_EQ(shell.dialogs->messages.size(), 1);
    EXPECT_EQ(shell.dialogs->messages.first(), "Can't find : haystack");
}

// The search reads the pages never shown through the loader the page reader uses. Pages that
// come into view meanwhile (the view scrolled while the progress bar repaints the window) are
// not given to the reader until the search is over: the reader stays idle through the walk,
// every hit is found once, and the pages shown are read afterwards.
TEST(GuiSearchPanel, PagesShownDuringASearchWaitForIt)
{
    windowtest::clearSettings();
    QTemporaryDir dir;
    const int count = 10;
    const QString path = windowtest::writeTemp(dir, "needles.pdf", pdffixture::needlePages(count));
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(800, 600);
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == count && doc->page(0)->loaded; }));
    window.waitPageThreads();
    ASSERT_FALSE(doc->page(count - 1)->loaded);

    auto *bar = window.findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    bool readerRan = false;
    int steps = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        ++steps;
        PageThread *reader = window.pdfPageThread();
        readerRan = readerRan || reader->isRunning() || reader->isWorking();
        if (value == 1) {
            QScrollBar *scroll = window.documentArea()->verticalScrollBar();
            scroll->setValue(scroll->maximum());
        }
    });
    auto *tab = window.findChild<SearchFormTab *>();
    ASSERT_NE(tab, nullptr);
    QTest::keyClicks(tab->searchBox(), "needle");
    QTest::keyClick(tab->searchBox(), Qt::Key_Return);
    EXPECT_GE(steps, count - 1);
    EXPECT_FALSE(readerRan);
    ASSERT_EQ(tab->list()->count(), count);
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(tab->list()->item(k)->text(), QString("p. %1: needle %1").arg(k + 1));
    // Pages built for the search are released again; the last one, on screen now, is read
    // and painted whole.
    ASSERT_TRUE(waitFor([&] { return doc->page(count - 1)->loaded; }));
    window.waitPageThreads();
    int texts = 0;
    for (const PdfShape &shape : doc->page(count - 1)->shapes)
        texts += shape.m_type == PdfShape::Text ? 1 : 0;
    EXPECT_EQ(texts, 1);
}

// While a search runs the panel shows Stop; Escape anywhere, or the Stop button, ends it,
// and other keys and clicks wait. Afterwards input reaches the window again.
TEST(GuiSearchPanel, StopAndEscapeEndASearch)
{
    SearchFormTab tab;
    tab.show();
    QLineEdit other;
    other.show();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Stop");
        tab.beginSearch();
        EXPECT_TRUE(tab.stopButton()->isVisible());
        EXPECT_TRUE(tab.keepSearching());
        QTest::keyClicks(&other, "x");
        EXPECT_TRUE(other.text().isEmpty()) << "typing waits for the search";
        if (escape)
            QTest::keyClick(&other, Qt::Key_Escape);
        else
            QTest::mouseClick(tab.stopButton(), Qt::LeftButton);
        EXPECT_FALSE(tab.keepSearching());
        tab.endSearch();
        EXPECT_FALSE(tab.stopButton()->isVisible());
    }
    QTest::keyClicks(&other, "y");
    EXPECT_EQ(other.text(), "y");
}
