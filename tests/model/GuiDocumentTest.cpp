// Document: page layout, navigation, zoom steps, the current page while scrolling, page
// creation and emptying. Offscreen (the offscreen platform reports 100 dpi).

#include "GuiTestApp.h"

#include "model/Document.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Checks a Document built in memory from blank pages: where its page widgets are laid out, which
// page is current after navigating or scrolling, and how zoom reaches pages and shapes. Each test
// builds its own Document, adds pages, usually calls layoutPages and then compares geometry,
// return values and signal counts. Adding a page makes it current, so a test that needs another
// starting page has to navigate there first. Signal spies are created after the setup, so their
// counts cover only the calls under test.
const gfx_rect_t kLetterBox = {0, 0, 612, 792};

// The fields are corner coordinates, not a size. With the origin at 0,0 the far corner x1, y1
// equals the width and height, which lets the layout test pass crop.x1 and crop.y1 as the page
// size.
gfx_rect_t box(double w, double h)
{
    return {0, 0, float(w), float(h)};
}

} // namespace

TEST(GuiDocument, LayoutStacksPagesOnePixelApart)
{
    ensureGuiApp();
    struct Case
    {
        bool mediaBox;
        QList<gfx_rect_t> crops; // page size = crop size unless mediaBox differs
        QList<QRect> expected;
        QSize docSize;
    };
    // At zoom 1 a page widget is one pixel larger than its box in each direction, and each page
    // starts where the one above ends. Heights 100, 200 and 300 become 101, 201 and 301, so the
    // tops are 0, 101 and 302 and the document is 603 high.
    const QList<Case> cases = {
        {true,
         {box(100, 100), box(100, 200), box(100, 300)},
         {QRect(1, 0, 101, 101), QRect(1, 101, 101, 201), QRect(1, 302, 101, 301)},
         QSize(101, 603)},
        // Crop box only: the widget has the crop box's size; the next page starts below it.
        {false,
         {gfx_rect_t {36, 36, 576, 756}, gfx_rect_t {36, 36, 576, 756}},
         {QRect(1, 0, 541, 721), QRect(1, 721, 541, 721)},
         QSize(541, 1442)},
        {true, {}, {}, QSize(31, 0)},
    };
    for (const Case &c : cases) {
        Document doc(nullptr, 600, 800, QString());
        doc.setShowMediaBox(c.mediaBox);
        for (const gfx_rect_t &crop : c.crops) {
            // Only the cropped case has a non-zero origin, so x0 tells whether the page is larger
            // than its crop: 612 x 792 around a crop of 540 x 720.
            const bool letter = crop.x0 != 0;
            doc.addPage(letter ? 612 : crop.x1, letter ? 792 : crop.y1, crop);
        }
        doc.layoutPages(false);
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(doc.page(i)->geometry(), c.expected.at(i)) << "page " << i;
            EXPECT_EQ(doc.page(i)->position, i);
            EXPECT_TRUE(doc.page(i)->visibleInView);
        }
        EXPECT_EQ(doc.size(), c.docSize);
    }
}

TEST(GuiDocument, NavigationMovesAndReportsCurrentPage)
{
    ensureGuiApp();
    Document empty(nullptr, 600, 800, QString());
    QSignalSpy emptySpy(&empty, &Document::pageChange);
    EXPECT_EQ(empty.firstPage(), -1); // no page 0 to make current
    EXPECT_EQ(empty.currentPage(), -1);
    EXPECT_EQ(empty.lastPage(), -1);
    EXPECT_EQ(empty.nextPage(), -1);
    EXPECT_EQ(empty.previousPage(), -1);
    empty.repaintVisiblePages();
    // One signal for each of the four navigation calls, even though none of them found a page;
    // currentPage and repaintVisiblePages add none.
    EXPECT_EQ(emptySpy.count(), 4);

    Document doc(nullptr, 600, 800, QString());
    for (int i = 0; i < 3; ++i)
        doc.addPage(100, 100, box(100, 100));
    doc.layoutPages(false);
    QSignalSpy spy(&doc, &Document::pageChange);
    EXPECT_EQ(doc.currentPage(), 2); // the last page added
    EXPECT_EQ(doc.firstPage(), 0);
    EXPECT_EQ(doc.y(), 0);
    EXPECT_EQ(doc.previousPage(), 0);
    EXPECT_EQ(doc.nextPage(), 1);
    // Moving to a page scrolls by shifting the document widget up: page 1 starts at 101, below the
    // 101 pixels of page 0.
    EXPECT_EQ(doc.y(), -101);
    EXPECT_EQ(doc.lastPage(), 2);
    EXPECT_EQ(doc.nextPage(), 2);
    // Five calls, five signals: previousPage on the first page and nextPage on the last report the
    // page although it stays the same.
    EXPECT_EQ(spy.count(), 5);
    doc.gotoPage(7); // out of range: only the signal
    EXPECT_EQ(spy.count(), 6);
    EXPECT_EQ(doc.currentPage(), 2);
    doc.gotoPage(2); // already current: nothing
    EXPECT_EQ(spy.count(), 6);
    doc.gotoPage(1);
    EXPECT_EQ(doc.currentPage(), 1);
    EXPECT_EQ(doc.y(), -101);
    EXPECT_EQ(doc.pageIndexById(doc.page(2)->pageId), 2);
    EXPECT_EQ(doc.pageIndexById(99), -1);
}

TEST(GuiDocument, ZoomStepsFollowTheScreenResolution)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(612, 792, kLetterBox);
    doc.layoutPages(false);
    // Read from the widget rather than fixed at 100, so the expected zooms hold at another
    // resolution.
    const double dpi = doc.physicalDpiX();
    struct Step
    {
        int step;
        double expectedZoom; // <= 0: refused, zoom unchanged
    };
    // A step is a quarter of the 100% zoom, dpi / 72. The order of the rows matters, because each
    // starts from the zoom the previous one left: 25 passes only because 17 left 5.9, and 24 is
    // accepted above 6 because it zooms out.
    const QList<Step> steps = {
        {4, dpi / 72.0},
        {0, -1}, // would give zoom 0
        {-3, -1},
        {1, dpi / 72.0 * 0.25},
        {17, dpi / 72.0 * 4.25}, // 5.9 at 100 dpi
        {25, dpi / 72.0 * 6.25}, // accepted from a zoom below 6
        {26, -1}, // now above 6: refused
        {24, dpi / 72.0 * 6},
    };
    for (const Step &s : steps) {
        const double before = doc.zoom();
        doc.setZoomStep(s.step);
        if (s.expectedZoom <= 0)
            EXPECT_DOUBLE_EQ(doc.zoom(), before) << "step " << s.step;
        else
            EXPECT_DOUBLE_EQ(doc.zoom(), s.expectedZoom) << "step " << s.step;
        EXPECT_GT(doc.zoom(), 0);
    }
    // The page widget follows the last accepted step, 24: at 100 dpi the zoom is 8.33, so 612
    // gives 5100 + 1 pixels.
    EXPECT_EQ(doc.page(0)->width(), qRound(612 * doc.zoom()) + 1);

    // Scroll position scales with the zoom.
    doc.setZoomStep(4);
    doc.move(0, -300);
    // From step 4 to 8 the zoom doubles, so the offset of 300 becomes 600. It is only returned;
    // the widget itself stays at -300.
    const int scroll = doc.setZoomStep(8);
    EXPECT_EQ(scroll, 600); // the caller moves the scroll bar there
    EXPECT_EQ(doc.actualSize(), 150); // from the unmoved 300 at twice the size
    // actualSize has also undone step 8, back to the zoom of step 4.
    EXPECT_DOUBLE_EQ(doc.zoom(), dpi / 72.0);
}

TEST(GuiDocument, ScrollingChangesThePageAQuarterPageLate)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    for (int i = 0; i < 4; ++i)
        doc.addPage(100, 400, box(100, 400));
    // The page added last, 3, is current at this point, while the first case expects page 0 at
    // scroll 0.
    doc.firstPage();
    doc.layoutPages(false);
    doc.show(); // hidden widgets get no move events
    // Pages of 401 px, document height 1604: the probe lies 100 px below the viewport's top.
    QSignalSpy spy(&doc, &Document::needReloadPage);
    struct Case
    {
        int scroll;
        int current;
    };
    // Pairs on either side of a boundary: scroll 300 probes y 400, the last row of page 0, and 301
    // probes 401, the first of page 1; 701 and 702 do the same for page 2. Scroll 1600 probes
    // 1700, below the document's end, and page 3 stays current.
    for (const Case c : {Case {0, 0}, Case {300, 0}, Case {301, 1}, Case {701, 1}, Case {702, 2},
                         Case {1503, 3}, Case {1600, 3}}) {
        doc.move(0, -c.scroll);
        EXPECT_EQ(doc.currentPage(), c.current) << "scroll " << c.scroll;
    }
    // One reload request per change of page, 0 to 1, 1 to 2 and 2 to 3; moves within a page
    // request none.
    EXPECT_EQ(spy.count(), 3);
}

TEST(GuiDocument, PagesTakeTheZoomWhenLoaded)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    // Set before the page exists, so the page can only get this zoom from pageLoaded.
    doc.setZoomStep(8);
    const double z = doc.zoom();
    doc.addPage(200, 100, box(200, 100));
    DocPage *p = doc.page(0);
    PdfShape s(PdfShape::Path);
    QPainterPath path;
    path.addRect(10, 10, 20, 20);
    s.setPath(path);
    s.setRect(QRectF(10, 10, 20, 20));
    p->addShape(s, false);
    EXPECT_DOUBLE_EQ(p->zoom, 1.0); // added pages keep zoom 1 until loaded
    doc.pageLoaded(0);
    EXPECT_DOUBLE_EQ(p->zoom, z);
    EXPECT_TRUE(p->loaded);
    // The shape was added 20 wide at zoom 1; loading rescales the shapes along with the page.
    EXPECT_DOUBLE_EQ(p->shapes.first().m_rect.width(), 20 * z);
    doc.pageLoaded(5); // ignored

    // An inserted page takes the document zoom at once and does not become current.
    doc.insertPage(100, 100, box(100, 100), 0);
    EXPECT_DOUBLE_EQ(doc.page(0)->zoom, z);
    EXPECT_EQ(doc.currentPage(), 0);
    // Ids are distinct even though the new page took over index 0, so an id is not the page's
    // position.
    EXPECT_NE(doc.page(0)->pageId, doc.page(1)->pageId);
}

TEST(GuiDocument, ClearKeepsFontsWhileTheClipboardHoldsShapes)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(100, 100, box(100, 100));
    doc.appendType3Font(std::make_unique<type3_font_t>());
    doc.addUndo(0);
    // Shapes refer to their fonts by index, so a shape left in the clipboard keeps the font table
    // alive through clear, whatever its type: this one is a path.
    doc.clipboard().append(PdfShape(PdfShape::Path));
    doc.clear();
    EXPECT_EQ(doc.pageCount(), 0);
    EXPECT_EQ(doc.currentPage(), -1);
    EXPECT_TRUE(doc.undoPages().isEmpty());
    EXPECT_EQ(doc.type3FontCount(), 1);
    EXPECT_EQ(doc.clipboard().size(), 1);
    doc.clipboard().clear();
    doc.addPage(100, 100, box(100, 100));
    // The same call with an empty clipboard now drops the fonts too.
    doc.clear();
    EXPECT_EQ(doc.type3FontCount(), 0);
    EXPECT_DOUBLE_EQ(doc.zoom(), 1.0);
}

TEST(GuiDocument, PageSignalsReachTheDocument)
{
    ensureGuiApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(100, 100, box(100, 100));
    doc.addPage(100, 100, box(100, 100));
    DocPage *p = doc.page(0);
    QSignalSpy show(&doc, &Document::ShowPage);
    QSignalSpy undo(&doc, &Document::AddUndo);
    QSignalSpy message(&doc, &Document::ShowMessage);
    emit p->ShowPage(0, 4);
    // Undo has to come before redo here: a new undo entry empties the redo order, so the reverse
    // order would leave redoPages empty.
    emit p->addUndo(p->pageId);
    emit p->addRedo(p->pageId);
    p->showMessage("hello");
    emit p->activatePage(0);
    ASSERT_EQ(show.count(), 1);
    EXPECT_EQ(show.at(0).at(1).toInt(), 4);
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(doc.undoPages(), QVector<int> {p->pageId});
    EXPECT_EQ(doc.redoPages(), QVector<int> {p->pageId});
    EXPECT_EQ(message.count(), 1);
    // Page 1, added last, was current until activatePage.
    EXPECT_EQ(doc.currentPage(), 0);
    doc.setToolMode(DocPage::Line);
    emit p->canselSesionAddNewshape();
    // Page 0 sent the signal, yet the tool is reset on page 1 as well, so the document passes it
    // on to other pages.
    EXPECT_EQ(doc.page(1)->toolMode, DocPage::None);
}
