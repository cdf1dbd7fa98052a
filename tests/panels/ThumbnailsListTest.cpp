// The thumbnail strip as a user meets it: real widgets in a scroll area, QTest clicks and
// drags, over a document of blank pages.
#include "model/Document.h"
#include "panels/QThumbnailsList.h"
#include "support/TestSupport.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

SCRIVET_TEST_KIND("GuiThumbnails", "gui", 120);

namespace {

struct Strip
{
    explicit Strip(int pages, int width = 230)
    {
        for (int i = 0; i < pages; ++i)
            doc.addPage(300 + 10 * i, 400, {0, 0, float(300 + 10 * i), 400});
        for (int i = 0; i < pages; ++i)
            doc.pageLoaded(i);
        area.setWidget(&strip);
        area.resize(width, 500);
        strip.setDocument(&doc);
        for (int i = 0; i < pages; ++i)
            strip.appendThumbnail(false);
        strip.refreshAll();
        strip.setCurrentPage(0);
        area.show();
        strip.parentResized();
    }
    ~Strip() { area.takeWidget(); }
    QPoint imageCentre(int i) const { return strip.imageRect(i).center(); }

    Document doc {nullptr, 600, 800, QString()};
    QScrollArea area;
    QThumbnailsList strip;
};

} // namespace

TEST(GuiThumbnails, SizesAndGeometry)
{
    Strip s(3);
    QList<int> down, up;
    bool more = true;
    while (more) {
        more = s.strip.reduceSize();
        down << s.strip.cellSize();
    }
    EXPECT_EQ(down, QList<int>({134, 90, 60}));
    more = true;
    while (more) {
        more = s.strip.enlargeSize();
        up << s.strip.cellSize();
    }
    EXPECT_EQ(up, QList<int>({80, 106, 141, 188, 250, 333, 350}));
    EXPECT_EQ(QThumbnailsList::imageRect(350, 247, 2, 2, 200),
              QRect(QPoint(12, 41), QPoint(193, 164)));

    // Two cells fit a 420-pixel strip at 200: a grid of two columns.
    Strip wide(5, 420);
    EXPECT_TRUE(wide.strip.multiColumn());
    EXPECT_EQ(wide.strip.cellRect(1).topLeft(), QPoint(202, 2));
    EXPECT_EQ(wide.strip.cellRect(2).topLeft(), QPoint(2, 202));
    EXPECT_GE(wide.strip.height(), 3 * 200 + 1);
}

TEST(GuiThumbnails, CellsAddedOneByOneSitWhereAWholeArrangementPutsThem)
{
    // A loader adds cells one at a time; each is placed alone while the strip keeps its
    // width, and the strip is arranged anew when the width changed between two additions.
    Document doc {nullptr, 600, 800, QString()};
    QScrollArea area;
    QThumbnailsList strip;
    area.setWidget(&strip);
    strip.setDocument(&doc);
    area.resize(420, 500);
    area.show();
    for (int i = 0; i < 5; ++i)
        strip.appendThumbnail(false);
    EXPECT_TRUE(strip.multiColumn());
    EXPECT_EQ(strip.cellRect(3).topLeft(), QPoint(202, 202));
    EXPECT_EQ(strip.height(), std::max(area.viewport()->height(), 3 * 200 + 1));
    area.resize(230, 500);
    for (int i = 0; i < 3; ++i)
        strip.appendThumbnail(false);
    EXPECT_FALSE(strip.multiColumn());
    EXPECT_EQ(strip.cellRect(7).topLeft(), QPoint(2, 7 * 200 + 2));
    QList<QRect> added;
    for (int i = 0; i < strip.count(); ++i)
        added << strip.cellRect(i);
    const QSize addedSize = strip.size();
    strip.parentResized();
    for (int i = 0; i < strip.count(); ++i)
        EXPECT_EQ(strip.cellRect(i), added.at(i)) << i;
    EXPECT_EQ(strip.size(), addedSize);
    area.takeWidget();
}

TEST(GuiThumbnails, HeldStripTakesItsSizeOnceWhenReleased)
{
    // While a loader appends a document's pages the strip keeps its size (nested holds
    // included) and takes the size of all of them when the last hold ends.
    Document doc {nullptr, 600, 800, QString()};
    QScrollArea area;
    QThumbnailsList strip;
    area.setWidget(&strip);
    strip.setDocument(&doc);
    area.resize(230, 500);
    area.show();
    strip.appendThumbnail(false);
    const QSize before = strip.size();
    int resizes = 0;
    QObject::connect(area.verticalScrollBar(), &QScrollBar::rangeChanged, [&] { ++resizes; });
    strip.holdSize();
    strip.holdSize();
    for (int i = 0; i < 40; ++i)
        strip.appendThumbnail(false);
    strip.releaseSize();
    EXPECT_EQ(strip.size(), before);
    EXPECT_EQ(resizes, 0);
    EXPECT_EQ(strip.cellRect(40).topLeft(), QPoint(2, 40 * 200 + 2));
    strip.releaseSize();
    EXPECT_EQ(strip.height(), 41 * 200 + 1);
    EXPECT_GE(resizes, 1);
    strip.releaseSize(); // an unmatched release changes nothing
    EXPECT_EQ(strip.height(), 41 * 200 + 1);
    area.takeWidget();
}

TEST(GuiThumbnails, ImagesAreMadeWhenPaintedAndBounded)
{
    Strip s(240);
    // Nothing rendered before a paint; a paint renders the cells shown only.
    EXPECT_EQ(s.strip.imageCount(), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.area));
    QTest::qWait(50);
    const int shown = s.strip.imageCount();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 10);
    // Painting every cell keeps no more than the bound.
    s.strip.grab();
    EXPECT_LE(s.strip.imageCount(), QThumbnailsList::kMaxImages);
    EXPECT_TRUE(s.strip.thumbnail(239)->rendered);
}

// A page whose cell was marked loaded (a search walk read it and let it go) but painted
// while the page was away gets its picture when the page is read again, without a scroll.
TEST(GuiThumbnails, PageReadAgainPaintsItsBlankCell)
{
    Document doc {nullptr, 600, 800, QString()};
    for (int i = 0; i < 3; ++i)
        doc.addPage(300, 400, {0, 0, 300, 400});
    doc.pageLoaded(0);
    QScrollArea area;
    QThumbnailsList strip;
    area.setWidget(&strip);
    area.resize(230, 900);
    strip.setDocument(&doc);
    for (int i = 0; i < 3; ++i)
        strip.appendThumbnail(true);
    strip.refreshAll();
    strip.setCurrentPage(0);
    area.show();
    strip.parentResized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QTest::qWait(50);
    ASSERT_TRUE(strip.thumbnail(0)->rendered);
    ASSERT_FALSE(strip.thumbnail(1)->rendered);
    doc.pageLoaded(1);
    strip.updatePage(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip.thumbnail(1)->rendered; }, 2000));
    area.takeWidget();
}

TEST(GuiThumbnails, ClicksSelectAndNavigate)
{
    Strip s(6);
    QThumbnailsList &t = s.strip;
    QTest::mouseClick(&t, Qt::LeftButton, {}, s.imageCentre(2));
    EXPECT_EQ(t.currentPage(), 2);
    EXPECT_EQ(s.doc.currentPage(), 2);

    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    t.setModifierKey(&ctrl);
    QTest::mousePress(&t, Qt::LeftButton, Qt::ControlModifier, s.imageCentre(4));
    QTest::mouseRelease(&t, Qt::LeftButton, Qt::ControlModifier, s.imageCentre(4));
    QList<int> selected;
    t.getSelectedPages(selected);
    EXPECT_EQ(selected, QList<int>({2, 4}));
    EXPECT_EQ(t.currentPage(), 4);
    // Ctrl-click on a selected page takes it out again.
    QTest::mousePress(&t, Qt::LeftButton, Qt::ControlModifier, s.imageCentre(2));
    selected.clear();
    t.getSelectedPages(selected);
    EXPECT_EQ(selected, QList<int>({4}));

    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    t.setModifierKey(&shift);
    QTest::mousePress(&t, Qt::LeftButton, Qt::ShiftModifier, s.imageCentre(1));
    selected.clear();
    t.getSelectedPages(selected);
    EXPECT_EQ(selected, QList<int>({1, 2, 3, 4}));
    EXPECT_EQ(t.currentPage(), 4);
    t.clearModifierKeys();
    QTest::mouseRelease(&t, Qt::LeftButton, {}, s.imageCentre(1));
    selected.clear();
    t.getSelectedPages(selected);
    EXPECT_EQ(selected, QList<int>({4}));

    // A rubber band from the margin of the first cell over the second selects both.
    QTest::mousePress(&t, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&t, s.imageCentre(1));
    QTest::mouseRelease(&t, Qt::LeftButton, {}, s.imageCentre(1));
    EXPECT_TRUE(t.thumbnail(0)->selected);
    EXPECT_TRUE(t.thumbnail(1)->selected);
    EXPECT_FALSE(t.thumbnail(3)->selected);
    EXPECT_EQ(t.currentPage(), 1);

    // Ctrl-click without a current page acts as a plain click.
    Strip fresh(3);
    fresh.strip.clear();
    for (int i = 0; i < 3; ++i)
        fresh.strip.appendThumbnail(false);
    fresh.strip.setModifierKey(&ctrl);
    QTest::mousePress(&fresh.strip, Qt::LeftButton, Qt::ControlModifier, fresh.imageCentre(1));
    EXPECT_EQ(fresh.strip.currentPage(), 1);
}

TEST(GuiThumbnails, DragDropsPagesAndRemovalClamps)
{
    Strip s(5);
    QThumbnailsList &t = s.strip;
    QSignalSpy drops(&t, &QThumbnailsList::dropPages);
    // Page 1 dragged onto the lower half of page 3 (single column): it lands after it.
    const QPoint from = s.imageCentre(0);
    const QRect target = t.cellRect(2);
    const QPoint onto(target.center().x(), target.bottom() - 20);
    QTest::mousePress(&t, Qt::LeftButton, {}, from);
    QTest::mouseMove(&t, onto);
    EXPECT_EQ(t.dropTarget(), 2);
    EXPECT_TRUE(t.dropAfter());
    QTest::mouseRelease(&t, Qt::LeftButton, {}, onto);
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops.at(0).at(0).value<QList<int>>(), QList<int>({0}));
    EXPECT_EQ(drops.at(0).at(1).toInt(), 2);

    // A drop beside the current page on its own side shows no marker.
    t.setCurrentPage(2);
    QTest::mousePress(&t, Qt::LeftButton, {}, s.imageCentre(2));
    const QRect next = t.cellRect(3);
    QTest::mouseMove(&t, QPoint(next.center().x(), next.top() + 20));
    EXPECT_EQ(t.dropTarget(), -100);
    QTest::mouseRelease(&t, Qt::LeftButton, {}, QPoint(next.center().x(), next.top() + 20));
    EXPECT_EQ(drops.size(), 1);

    // A press released with Ctrl held leaves no drag behind: moving the pointer afterwards
    // shows no drop marker, and the next plain click moves no page.
    t.setCurrentPage(0);
    QTest::mousePress(&t, Qt::LeftButton, {}, s.imageCentre(0));
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    t.setModifierKey(&ctrl);
    QTest::mouseRelease(&t, Qt::LeftButton, Qt::ControlModifier, s.imageCentre(0));
    t.clearModifierKeys();
    QTest::mouseMove(&t, onto);
    EXPECT_EQ(t.dropTarget(), -100);
    QTest::mouseRelease(&t, Qt::LeftButton, {}, onto);
    EXPECT_EQ(drops.size(), 1);

    // Ctrl pressed for a shortcut whose release went to the dialog it opened: the strip was
    // told of the press only. A plain drag still moves the page.
    t.setCurrentPage(0);
    t.setModifierKey(&ctrl);
    QTest::mousePress(&t, Qt::LeftButton, {}, from);
    QTest::mouseMove(&t, onto);
    EXPECT_EQ(t.dropTarget(), 2);
    QTest::mouseRelease(&t, Qt::LeftButton, {}, onto);
    EXPECT_EQ(drops.size(), 2);

    t.setCurrentPage(4);
    t.removePages({1, 3});
    EXPECT_EQ(t.count(), 3);
    EXPECT_EQ(t.currentPage(), 2);
    t.removePageRange(1, 10);
    EXPECT_EQ(t.count(), 1);
    EXPECT_EQ(t.currentPage(), 0);
    t.updatePage(7);
    t.invalidatePage(-1);
    t.setCurrentPage(5);
    EXPECT_EQ(t.currentPage(), 0);
}
