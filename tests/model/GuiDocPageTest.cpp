// DocPage: painting (paint handler and rendering), form-field painters, content lifecycle
// and renderings, shape lookup and moving, the context menu. Offscreen.

#include "GuiTestApp.h"

#include "model/Document.h"
#include "model/TextSearch.h"
#include "pdf/PdfFontNames.h"

#include <QContextMenuEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Gives a box with its corner at the origin, so box(200, 100) used as a crop box covers a 200 x
// 100 page exactly. The sizes are narrowed to float, the type of the rectangle's members.
gfx_rect_t box(double w, double h)
{
    return {0, 0, float(w), float(h)};
}

// A filled rectangle path shape in page units.
PdfShape rectShape(const QRectF &r, const QColor &fill)
{
    // The path carries the outline and setRect() the box around it, both from the same rectangle
    // so that they agree. With no pen, nothing but the fill colour reaches the page, which lets
    // the tests compare exact pixel colours.
    PdfShape s(PdfShape::Path);
    QPainterPath path;
    path.addRect(r);
    s.setPath(path);
    s.setRect(r);
    s.m_brush = QBrush(fill);
    s.m_pen = QPen(Qt::NoPen);
    return s;
}

// Builds a form field with a pure blue background and a thin black border. A pixel well inside the
// field therefore reads (0, 0, 255) when it is painted in full. Both printable and visible start
// as true, and tests clear the one they are about.
PdfShape fieldShape(PdfShape::Type type, const QRectF &r)
{
    PdfShape s(type);
    s.setRect(r);
    s.m_isAnnotation = true;
    s.m_annot.edit().backgroundColor = QColor(0, 0, 255);
    s.m_annot.edit().borderColor = QColor(0, 0, 0);
    s.m_annot.edit().borderStyle = "S";
    s.m_annot.edit().borderWidth = 1;
    s.m_annot.edit().printable = true;
    s.m_annot.edit().visible = true;
    return s;
}

// A page of its own document (owned by the fixture), laid out and loaded.
struct PageFixture
{
    // A crop whose x1 is not above zero, as in the default argument, stands for the whole page.
    // The constructor leaves the page unloaded, so a test can add shapes or change settings first
    // and then call load().
    explicit PageFixture(double w = 200, double h = 100, gfx_rect_t crop = {0, 0, 0, 0})
    {
        ensureGuiApp();
        doc.setShowMediaBox(true);
        doc.addPage(w, h, crop.x1 > 0 ? crop : box(w, h));
        doc.layoutPages(false);
        page = doc.page(0);
    }
    // Tells the document that the content of page 0 has arrived. Shapes are added before this call
    // where the test wants loading to apply the zoom, the pending rotation and the crop shift to
    // them.
    void load() { doc.pageLoaded(0); }

    // Members are initialised in the order of their declaration, before the constructor's body
    // runs. This line must stay above doc, because a widget may not be built without an
    // application object, and the call in the body would come too late. The comma expression only
    // turns the call into an initial value.
    bool appReady = (ensureGuiApp(), true); // before the widgets below
    Document doc {nullptr, 600, 800, QString()};
    DocPage *page = nullptr;
};

// The 1 x 1 image is just a start: renderAtZoom() gives it the size of the page at the zoom, so a
// 100 x 100 page at zoom 2 comes back as 200 x 200.
QImage render(DocPage *page, double zoom = 1.0, bool transparent = false)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    page->renderAtZoom(image, zoom, transparent, false);
    return image;
}

} // namespace

SCRIVET_TEST_KIND("GuiDocPagePaint", "gui", 120);

// grab() runs the paint handler, which emits ShowPage as long as the page has no content. Two
// grabs give two signals, since a request is not remembered between paints.
TEST(GuiDocPagePaint, UnloadedPageAsksForContentOnEveryPaint)
{
    PageFixture f;
    // The source page differs from the page's own position, 0, so that the two arguments of the
    // signal cannot be mixed up unnoticed.
    f.page->sourcePage = 7;
    QSignalSpy spy(f.page, &DocPage::ShowPage);
    f.page->grab();
    f.page->grab();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 7);
    // A suspended page stays silent although it is still unloaded. The flag is cleared again
    // before load(), so the silence of the last grab can come only from the loaded content.
    f.page->suspended = true;
    f.page->grab();
    EXPECT_EQ(spy.count(), 2);
    f.page->suspended = false;
    f.load();
    f.page->grab();
    EXPECT_EQ(spy.count(), 2);
}

TEST(GuiDocPagePaint, FieldsHideInFillModeAndUnprintableOnesInRenderings)
{
    PageFixture f;
    PdfShape hidden = fieldShape(PdfShape::TextField, QRectF(10, 10, 40, 40));
    // Clearing both flags lets one field serve both halves of the test: visible decides in fill
    // mode, printable in the rendering.
    hidden.m_annot.edit().visible = false;
    hidden.m_annot.edit().printable = false;
    f.page->addShape(hidden, false);
    PdfShape sig = fieldShape(PdfShape::Sig, QRectF(100, 10, 40, 40));
    sig.m_annot.edit().printable = false;
    f.page->addShape(sig, false);
    f.load();
    const QPoint inField(30, 30);
    // Without locked fields the page is being edited, and there even an invisible field is painted
    // so that it can be found and selected. Locking the fields switches to fill mode, where it
    // disappears.
    EXPECT_EQ(f.page->grab().toImage().pixelColor(inField), QColor(0, 0, 255));
    f.page->setLockFields(true);
    EXPECT_EQ(f.page->grab().toImage().pixelColor(inField), QColor(Qt::white));
    f.page->setLockFields(false);
    // Renderings leave out unprintable fields but always paint signature fields.
    const QImage r = render(f.page);
    // The lock was taken off before this rendering, so fill mode is not what hides the field here.
    // The signature field is only compared with white because an unsigned one is painted faintly,
    // not in its full background colour.
    EXPECT_EQ(r.pixelColor(inField), QColor(Qt::white));
    EXPECT_NE(r.pixelColor(120, 30), QColor(Qt::white));
}

TEST(GuiDocPagePaint, CropFrameAndStripsOnlyOutsideTheCropBox)
{
    struct Case
    {
        gfx_rect_t crop;
        QPoint strip; // inside a shaded strip, or (-1,-1) for none
        QPoint frame; // on the crop frame's line
        bool framed;
    };
    // The first crop equals the page, so neither frame nor strip may appear. The second ends at x
    // 150, which puts x 180 in the strip to its right. The third begins at x 20, which leaves x 5
    // in the strip to its left.
    for (const Case &c :
         {Case {box(200, 100), QPoint(-1, -1), QPoint(100, 0), false},
          Case {gfx_rect_t {0, 0, 150, 80}, QPoint(180, 50), QPoint(150, 40), true},
          Case {gfx_rect_t {20, 20, 200, 100}, QPoint(5, 50), QPoint(20, 50), true}}) {
        PageFixture f(200, 100, c.crop);
        // Without antialiasing the frame line keeps its pure red. Blended edge pixels would fail
        // the exact comparison below.
        f.page->setAntialiasing(false);
        f.load();
        const QImage img = f.page->grab().toImage();
        // Comparing two truth values covers both directions: red must be there with a smaller crop
        // box and must be absent when the crop box is the page.
        EXPECT_EQ(img.pixelColor(c.frame) == QColor(Qt::red), c.framed);
        if (c.strip.x() >= 0) {
            // Dense7Pattern: some black dots among white pixels in a 4x4 block.
            int dark = 0;
            // One pixel could fall on a dot or between dots, so a block of 16 is counted. The
            // limits rule out both an unshaded area, with 0 dark pixels, and a solid one, with 16.
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    dark += img.pixelColor(c.strip + QPoint(dx, dy)) == QColor(Qt::black);
            EXPECT_GT(dark, 0);
            EXPECT_LT(dark, 16);
        }
    }
}

TEST(GuiDocPagePaint, SelectionFrameHasHandlesExceptForTextAndMarkup)
{
    PageFixture f(200, 200);
    // The fill is white on a white page, so that each pure blue pixel counted below belongs to the
    // selection frame or its handles.
    PdfShape path = rectShape(QRectF(40, 40, 100, 100), Qt::white);
    f.page->addShape(path, false);
    f.load();
    f.page->shapes.first().m_selected = true;
    // Grabs the page afresh on each call, so the count follows whatever the test has changed on
    // the shape since the last one.
    const auto bluePixels = [&f] {
        const QImage img = f.page->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == QColor(Qt::blue);
        return n;
    };
    const int withHandles = bluePixels();
    // Only the annotation number changes between the two counts, while the shape stays selected at
    // the same place. The difference is therefore the handles alone.
    f.page->shapes.first().m_annotNumber = 3; // part of a markup annotation
    const int frameOnly = bluePixels();
    EXPECT_GT(frameOnly, 100); // the dotted frame
    // The limit asks for at least ten more blue pixels for each of the eight handles, which leaves
    // room for handles that overlap the dotted frame.
    EXPECT_GT(withHandles, frameOnly + 8 * 10); // eight handle squares
}

SCRIVET_TEST_KIND("GuiDocPageFields", "gui", 120);

TEST(GuiDocPageFields, FieldFrameRectanglePerBorderStyle)
{
    ensureGuiApp();
    PageFixture f;
    // The image is just a surface for the painter. Its pixels are never looked at, only the
    // rectangle that the call hands back.
    QImage img(100, 100, QImage::Format_ARGB32);
    QPainter painter(&img);
    struct Case
    {
        const char *style;
        QRectF expected;
    };
    const QRectF r(10, 10, 40, 20);
    // The frame changes the rectangle it is given. From (10, 10, 40, 20), style "B" grows it by 2
    // on each side to (8, 8, 44, 24), and "I" by 1 to (9, 9, 42, 22). "X" is no known style here
    // and ends up like "B".
    for (const Case &c :
         {Case {"S", r}, Case {"D", r}, Case {"U", r}, Case {"B", r.adjusted(-2, -2, 2, 2)},
          Case {"I", r.adjusted(-1, -1, 1, 1)}, Case {"X", r.adjusted(-2, -2, 2, 2)}}) {
        PdfShape s = fieldShape(PdfShape::CheckBox, r);
        s.m_annot.edit().borderStyle = c.style;
        // A fresh copy for each style, because paintFieldFrame() writes to it and the changes
        // would otherwise add up from case to case.
        QRectF rect = r;
        f.page->paintFieldFrame(s, painter, rect, false);
        EXPECT_EQ(rect, c.expected) << c.style;
    }
}

TEST(GuiDocPageFields, CheckSymbolOutlinesPerStyleCharacter)
{
    ensureGuiApp();
    const QRectF r(0, 0, 40, 40);
    struct Case
    {
        const char *style;
        QRectF inner; // the rectangle after the call
        QRectF bounds; // the outline's bounds
    };
    // Four symbols use the middle half of the field: a 40 x 40 rectangle becomes (10, 10, 20, 20).
    // The star and the check mark leave the rectangle alone and place their points as fractions of
    // it. The check mark's points span x 10 to 36 and y 12 to 34, which gives a width of 26 and a
    // height of 22.
    const QList<Case> cases = {
        {"l", QRectF(10, 10, 20, 20), QRectF(10, 10, 20, 20)},
        {"8", QRectF(10, 10, 20, 20), QRectF(10, 10, 20, 20)},
        {"u", QRectF(10, 10, 20, 20), QRectF(10, 10, 20, 20)},
        {"n", QRectF(10, 10, 20, 20), QRectF(10, 10, 20, 20)},
        {"H", r,
         QRectF(0.156522 * 40, 0.1188 * 40, (0.843478 - 0.156522) * 40, (0.7722 - 0.1188) * 40)},
        // Check mark: P1 (10, 20), P2 (17, 34), P3 (36, 12), P4 (17, 28).
        {"4", r, QRectF(10, 12, 26, 22)},
    };
    for (const Case &c : cases) {
        QRectF rect = r;
        QImage img(50, 50, QImage::Format_ARGB32);
        QPainter painter(&img);
        drawCheckSymbol(c.style, painter, rect);
        EXPECT_EQ(rect, c.inner) << c.style;
        // The outline functions start from the whole field and find the middle part themselves.
        // Handing them the rectangle that drawCheckSymbol() has already reduced would give too
        // small a symbol, so they get a new copy.
        QRectF again = r;
        QPainterPath path;
        const QString s = c.style;
        path = s == "l" ? checkSymbolCircle(again)
            : s == "8"  ? checkSymbolCross(again)
            : s == "u"  ? checkSymbolDiamond(again)
            : s == "n"  ? checkSymbolSquare(again)
            : s == "H"  ? checkSymbolStar(again)
                        : checkSymbolCheck(again);
        // boundingRect() follows the curve itself and not its control points, so the circle can be
        // held to the same bounds as the square. The small tolerance takes up the rounding of
        // curves and of the star's fractions.
        const QRectF b = path.boundingRect();
        EXPECT_NEAR(b.left(), c.bounds.left(), 1e-3) << c.style;
        EXPECT_NEAR(b.top(), c.bounds.top(), 1e-3) << c.style;
        EXPECT_NEAR(b.width(), c.bounds.width(), 1e-3) << c.style;
        EXPECT_NEAR(b.height(), c.bounds.height(), 1e-3) << c.style;
    }
}

TEST(GuiDocPageFields, PaintersEndAndShowTheirStates)
{
    PageFixture f(300, 200);
    // A comb field narrower than its margin: no spacing search, and painting ends.
    PdfShape comb = fieldShape(PdfShape::TextField, QRectF(0, 0, 8, 20));
    comb.m_annot.edit().fieldFlags = 0x1C00000;
    comb.m_annot.edit().maxLength = 6;
    // Three characters for six places leave part of the comb empty. This field is checked only by
    // the rendering coming to an end.
    comb.m_annot.edit().value = "123";
    f.page->addShape(comb, false);
    // A signed signature field shows nothing; an unsigned one its background at alpha 50.
    PdfShape signedSig = fieldShape(PdfShape::Sig, QRectF(20, 20, 40, 40));
    // Signature contents that are not empty are enough to make the field count as signed; nothing
    // here checks whether they are a real signature.
    signedSig.m_annot.edit().signature.contents = "x";
    f.page->addShape(signedSig, false);
    PdfShape unsignedSig = fieldShape(PdfShape::Sig, QRectF(80, 20, 40, 40));
    f.page->addShape(unsignedSig, false);
    // A link without border flag: background, no border.
    PdfShape link = fieldShape(PdfShape::Link, QRectF(140, 20, 40, 40));
    // The link's own border width of 0 decides. The general border is set to a thick red one on
    // purpose, so that painting it by mistake would show at the field's edge.
    link.m_annot.edit().linkBorderWidth = 0;
    link.m_annot.edit().borderColor = Qt::red;
    link.m_annot.edit().borderWidth = 3;
    f.page->addShape(link, false);
    // Highlighted fields: required ones in the required colour.
    PdfShape required = fieldShape(PdfShape::TextField, QRectF(200, 20, 40, 40));
    required.m_annot.edit().fieldFlags = 0x2;
    f.page->addShape(required, false);
    f.load();
    QImage img = render(f.page);
    EXPECT_EQ(img.pixelColor(40, 40), QColor(Qt::white));
    const QColor faint = img.pixelColor(100, 40);
    // Blue at alpha 50 over white gives a red part of about 255 x (1 - 50 / 255) = 205, while the
    // blue part stays at 255. The limits leave a little room for rounding on either side.
    EXPECT_GT(faint.blue(), 240);
    EXPECT_GT(faint.red(), 200);
    EXPECT_LT(faint.red(), 255);
    EXPECT_EQ(img.pixelColor(140, 40), QColor(0, 0, 255)); // edge: no red border
    f.page->setHighlightFields(true);
    img = f.page->grab().toImage();
    // No colour is set in this test, so red is what a page uses for required fields from the
    // start. The field's own blue background gives way to it.
    EXPECT_EQ(img.pixelColor(220, 40), QColor(Qt::red));
    const QColor faintYellow = img.pixelColor(100, 40); // the highlight at alpha 50
    // Yellow takes nothing from red and, at alpha 50, brings blue down from 255 to about 205. Full
    // red also shows that the highlight replaces the blue background and is not laid over it.
    EXPECT_EQ(faintYellow.red(), 255);
    EXPECT_LT(faintYellow.blue(), 240);
    EXPECT_GT(faintYellow.blue(), 150);
}

TEST(GuiDocPageFields, ListBoxClickSelectsOnlyRowsInsideTheField)
{
    PageFixture f(200, 200);
    PdfShape list = fieldShape(PdfShape::ListBox, QRectF(10, 10, 100, 50));
    list.m_annot.edit().optionTexts = {"a", "b", "c", "d", "e", "f", "g", "h"};
    list.m_annot.edit().selectedIndex = -1;
    // With a font size of 0 the list is expected to choose its own size, and the row height below
    // is measured for a font of 12 pixels to match.
    list.m_annot.edit().fontSize = 0;
    f.page->addShape(list, false);
    f.load();
    PdfShape &s = f.page->shapes[0];
    // The row height depends on the fonts of the machine, so it is measured and every click
    // position is derived from it.
    const int row = QFontMetrics([] {
                        QFont font = fontFromFamilyName(QString());
                        font.setPixelSize(12);
                        return font;
                    }())
                        .height();
    QSignalSpy undo(f.page, &DocPage::addUndo);
    struct Case
    {
        int y;
        int selected;
    };
    // With rows 14 high, for example, 49 / 14 = 3: row 3 starts 42 below the field's top and is
    // partly visible, while row 4 would start at 56, outside the 50 high field.
    const int lastInside = (50 - 1) / row; // last row whose top lies inside the field
    // A click exactly on the line between two rows, at 10 + row, chooses neither. The last two
    // cases lie below the field, where the list still has options that must not be reachable.
    for (const Case c : {Case {10 + row / 2, 0}, Case {10 + row, -1}, Case {10 + row + row / 2, 1},
                         Case {10 + lastInside * row + 1, lastInside},
                         Case {10 + (lastInside + 1) * row + 1, -1}, Case {1000, -1}}) {
        // Starting from no choice each time makes an expected -1 mean that the click changed
        // nothing, whatever the case before it chose.
        s.m_annot.edit().selectedIndex = -1;
        // The handler is called directly and not through a mouse event, so that a position far
        // outside the page, such as y 1000, reaches it too.
        f.page->listBoxFieldMouseDown(s, QPoint(20, c.y), 0);
        EXPECT_EQ(s.m_annot->selectedIndex, c.selected) << "y " << c.y;
    }
    // Three of the six clicks choose a row, and each of them records one step. The misses must
    // leave nothing on the undo stack, or Undo would seem to do nothing.
    EXPECT_EQ(undo.count(), 3);
    EXPECT_EQ(f.page->undoStack.size(), 3);
}

SCRIVET_TEST_KIND("GuiDocPageContent", "gui", 120);

TEST(GuiDocPageContent, RenderingsSizeAndRequestContent)
{
    struct Case
    {
        bool mediaBox;
        gfx_rect_t crop;
        int maxEdge;
        QSize expected;
    };
    // A limit of 350 shrinks the longer edge: 792 becomes 350 and 612 becomes 612 x 350 / 792 =
    // 270. A limit of 0 keeps the full size. The crop box counts only when the media box is not
    // shown: 576 - 36 = 540 by 756 - 36 = 720.
    for (const Case &c : {Case {true, gfx_rect_t {0, 0, 612, 792}, 350, QSize(270, 350)},
                          Case {true, gfx_rect_t {36, 36, 576, 756}, 0, QSize(612, 792)},
                          Case {false, gfx_rect_t {36, 36, 576, 756}, 0, QSize(540, 720)}}) {
        PageFixture f(612, 792, c.crop);
        f.page->setShowCropped(c.mediaBox, false);
        QSignalSpy spy(f.page, &DocPage::ShowPage);
        QImage img(1, 1, QImage::Format_ARGB32);
        // The result is false because the page has no content yet. The caller still gets a white
        // image of the right size to show meanwhile, and the content is requested once.
        EXPECT_FALSE(f.page->renderToImage(img, c.maxEdge, false, false));
        EXPECT_EQ(img.size(), c.expected);
        EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::white));
        EXPECT_EQ(spy.count(), 1);
    }
    PageFixture f(100, 100);
    QImage img(1, 1, QImage::Format_ARGB32);
    // The same unloaded page with the transparent flag: its background stays clear instead of
    // being filled with white.
    f.page->renderToImage(img, 0, true, false);
    EXPECT_EQ(img.pixelColor(50, 50).alpha(), 0);
    // A page too large to render is refused, not allocated.
    PageFixture huge(1e7, 1e7);
    EXPECT_FALSE(huge.page->renderToImage(img, 0, false, false));
    // The image held a good 100 x 100 rendering before the call, so a null image shows that the
    // refusal also drops the old content.
    EXPECT_TRUE(img.isNull());
}

TEST(GuiDocPageContent, LoadingAppliesZoomRotationAndCropOnce)
{
    PageFixture f(200, 100, gfx_rect_t {20, 10, 200, 100});
    f.doc.setShowMediaBox(false);
    f.doc.setZoomStep(8);
    // The zoom is read back and not written as a number, so the expectations hold whatever factor
    // this step gives.
    const double z = f.doc.zoom();
    // Three turns gathered before the page was loaded: 90 + 270 + 180 = 540, which leaves 180 to
    // apply.
    f.page->pendingRotation = (90 + 270 + 180) % 360;
    PdfShape shape = rectShape(QRectF(50, 20, 10, 10), Qt::red);
    f.page->addShape(shape, false);
    EXPECT_DOUBLE_EQ(f.page->shapes.first().m_rect.x(), 50); // untouched while unloaded
    f.load();
    // The pending rotation must be back at zero after loading, or the next pass over the page
    // would turn the shapes again.
    EXPECT_EQ(f.page->pendingRotation, 0);
    // Rotated by 180 on a 200 x 100 page: (140, 70); then shifted by the crop origin.
    const PdfShape &s = f.page->shapes.first();
    // The half turn puts the 10 x 10 shape at x 200 - 50 - 10 = 140 and y 100 - 20 - 10 = 70. The
    // crop origin (20, 10) is then taken off, leaving (120, 60) in page units. m_rect is the same
    // place multiplied by the zoom.
    EXPECT_DOUBLE_EQ(s.m_pageRect.x(), 140 - 20);
    EXPECT_DOUBLE_EQ(s.m_pageRect.y(), 70 - 10);
    EXPECT_DOUBLE_EQ(s.m_rect.x(), (140 - 20) * z);
    f.doc.layoutPages(true); // flagging a loaded page again moves nothing
    EXPECT_DOUBLE_EQ(f.page->shapes.first().m_pageRect.x(), 120);
    f.doc.setShowMediaBox(true);
    // Showing the media box takes the crop shift back, so x goes from 120 to 140. The rotation
    // stays as it was applied.
    EXPECT_DOUBLE_EQ(f.page->shapes.first().m_pageRect.x(), 140);
    f.page->unloadPage();
    EXPECT_TRUE(f.page->shapes.isEmpty());
    EXPECT_EQ(f.page->shapes.capacity(), 0); // the shapes' storage is released, not kept
    // Unloading leaves the page suspended, and a suspended page does not ask for content when
    // painted. Without this, the next paint would request what has just been released.
    EXPECT_TRUE(f.page->suspended);
}

SCRIVET_TEST_KIND("GuiDocPageLookup", "gui", 120);

TEST(GuiDocPageLookup, ShapeQueries)
{
    PageFixture f(300, 300);
    PdfShape text(PdfShape::Text, Qt::black, "Hello World", QRectF(10, 10, 50, 20));
    text.setRect(QRectF(10, 10, 50, 20));
    f.page->addShape(text, false);
    PdfShape image(PdfShape::Image);
    image.setRect(QRectF(20, 15, 50, 50));
    f.page->addShape(image, false);
    PdfShape note = rectShape(QRectF(200, 200, 10, 10), Qt::red);
    note.m_annotNumber = 4;
    f.page->addShape(note, false);
    f.load();
    struct Hit
    {
        QPoint p;
        bool editText;
        int index;
    };
    // The hit rectangle reaches 5 beyond the shape on each side, so the image's runs from (15, 10)
    // to (74, 69), both included. Where text and image overlap the later shape wins, except in
    // text editing mode, which finds the text below it.
    for (const Hit h : {Hit {QPoint(30, 20), false, 1}, Hit {QPoint(30, 20), true, 0},
                        Hit {QPoint(74, 69), false, 1}, // bottom-right edge of the hit rectangle
                        Hit {QPoint(75, 69), false, -1}, Hit {QPoint(5, 5), false, 0}}) {
        f.page->editTextMode = h.editText;
        EXPECT_EQ(f.page->shapeAt(h.p), h.index) << h.p.x() << "," << h.p.y();
    }
    f.page->editTextMode = false;
    // The next number is one above the highest in use, here the note's annotation number 4, and
    // not simply one above the number of shapes.
    EXPECT_EQ(f.page->nextShapeNumber(), 5);
    // Shapes added without a name are known by their number counted from 1, so the name "2"
    // belongs to index 1.
    EXPECT_EQ(f.page->indexOfShape("2"), 1);
    EXPECT_EQ(f.page->uniqueShapeName("CheckBox"), "CheckBox");
    f.page->shapes[0].m_name = "CheckBox";
    f.page->shapes[1].m_name = "CheckBox1";
    // A free base name is given back as it is. Once it is taken, numbers are tried from 1 upwards,
    // and as "CheckBox1" is in use too, the answer is "CheckBox2".
    EXPECT_EQ(f.page->uniqueShapeName("CheckBox"), "CheckBox2");
    // An unknown name gives a shape of type None and no failure, so callers can tell by the type
    // that nothing was found.
    EXPECT_EQ(f.page->shapeByName("zzz").m_type, PdfShape::None);

    const QList<search_st_t> hits = f.page->findAll("world", false);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().text, "Hello World");
    // The search leaves its resume position behind the shape it has found, index 0. A later search
    // that must start from the top has to set it back to 0 first.
    EXPECT_EQ(f.page->searchResume, 1);
    EXPECT_TRUE(f.page->findAll("world", true).isEmpty());

    // The kind is 0 with nothing selected, 1 with the image alone and 2 once the text has joined
    // it.
    EXPECT_EQ(f.page->selectionKind(), 0);
    f.page->shapes[1].m_selected = true;
    EXPECT_EQ(f.page->selectionKind(), 1);
    f.page->shapes[0].m_selected = true;
    EXPECT_EQ(f.page->selectionKind(), 2);
    EXPECT_TRUE(f.page->hasMultipleSelection());
    EXPECT_FALSE(f.page->hasFormFields());
}

// A character above U+FFFF is two units of the text but one glyph: the glyph-character pairs
// stay aligned past it (it has no single QChar and is left out), and search finds it.
TEST(GuiDocPageLookup, WideCharactersKeepGlyphPairsAligned)
{
    PageFixture f(300, 300);
    const QString text = QString("a") + QString::fromUcs4(U"\U0001F600") + "b";
    PdfShape run(PdfShape::Text, Qt::black, text, QRectF(10, 10, 50, 20));
    run.setRect(QRectF(10, 10, 50, 20));
    run.m_fontIndex = 4;
    // Three glyphs stand for four units of text, because the character in the middle takes two.
    // Glyph 13 must pair with the "b" at unit 3; counting glyphs as units would pair it with the
    // second half of the wide character.
    run.m_glyphIds = {11, 12, 13};
    run.m_glyphs = QList<glyph_pos_t>(3);
    f.page->addShape(run, false);
    f.load();
    QList<QPair<int, QChar>> pairs;
    f.page->collectFontGlyphs(pairs, 4);
    EXPECT_EQ(pairs, (QList<QPair<int, QChar>> {{11, QChar('a')}, {13, QChar('b')}}));
    EXPECT_EQ(f.page->findAll(QString::fromUcs4(U"\U0001F600"), true).size(), 1);
}

// Every search compares under compatibility folding: ligatures, full-width and styled
// letters, and precomposed accents match their plain spellings; the match is given in the
// units of the searched text.
TEST(GuiDocPageLookup, SearchMatchesCompatibilityForms)
{
    struct Case
    {
        const char *name;
        QString text;
        QString word;
        bool caseSensitive;
        qsizetype start;
        qsizetype length;
    };
    const QString fi = QString(QChar(0xFB01));
    const QString boldA = QString::fromUcs4(U"\U0001D400"); // MATHEMATICAL BOLD CAPITAL A
    // Start and length count units of the searched text, not letters of the word. "first" matches
    // the ligature and three letters, so its length is 4. "ix" begins within a ligature, and the
    // match widens to the whole of it: start 0, length 2. The bold A takes two units, so "abc"
    // gives 4.
    const Case cases[] = {
        {"ligature", "the " + fi + "rst", "first", false, 4, 4},
        {"ligature in the word", "the first", fi + "rst", false, 4, 5},
        {"inside a ligature", fi + "x", "ix", false, 0, 2},
        {"full width", QString::fromUtf8("\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3"), "abc", false, 0,
         3},
        {"after a wide letter", boldA + "bc d", "abc", false, 0, 4},
        {"wide letter, case kept", boldA + "bc", "abc", true, -1, 0},
        {"decomposed accent", QString::fromUtf8("cafe\xcc\x81!"), QString::fromUtf8("caf\xc3\xa9"),
         false, 0, 5},
        {"case kept", "First", "first", true, -1, 0},
        {"no match", "second", "first", false, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextMatch m = findTextMatch(c.text, c.word, c.caseSensitive);
        EXPECT_EQ(m.start, c.start);
        // The length means something only for a match; a start of -1 says there is none.
        if (c.start >= 0) {
            EXPECT_EQ(m.length, c.length);
        }
    }
    // The search begins at unit 4. The first ligature is at 3 and is passed over, the second is
    // found at 5.
    EXPECT_EQ(findTextMatch("ab " + fi + " " + fi, "fi", false, 4).start, 5);

    // The page's search (the panel's), its highlight and Find Next (the find box's) all
    // find the ligature, and the highlight covers its glyph.
    PageFixture f(300, 300);
    PdfShape run(PdfShape::Text, Qt::black, fi + "rst", QRectF(10, 10, 80, 20));
    run.setRect(QRectF(10, 10, 80, 20));
    // One glyph for each unit of the text, with the ligature as a single glyph at x 10 and the
    // other letters at 30, 50 and 70.
    run.m_glyphs = QList<glyph_pos_t>(4);
    for (int k = 0; k < 4; ++k) {
        run.m_glyphs[k].x = 10 + 20 * k;
        run.m_glyphs[k].y = 25;
    }
    f.page->addShape(run, false);
    f.load();
    ASSERT_EQ(f.page->findAll("First", false).size(), 1);
    EXPECT_GE(f.page->highlightSearchResult(0, "first", false), 0);
    ASSERT_EQ(f.page->selectionRects.size(), 1);
    // The ligature's glyph starts at 10. A highlight that began at the next letter would have its
    // left edge near 30.
    EXPECT_LE(f.page->selectionRects.first().left(), 11);
    // The searches above may have moved the resume position past this run, the only one on the
    // page, so it is set back before asking for the next hit.
    f.page->searchResume = 0;
    EXPECT_GE(f.page->findNext("first"), 0);

    // A hit carries its place in the run and a line of context whose words stand apart by
    // position alone: "words" and "apart" are a word gap apart, with no space between them.
    PdfShape spaced(PdfShape::Text, Qt::black, "wordsapart", QRectF(10, 60, 200, 20));
    spaced.setRect(QRectF(10, 60, 200, 20));
    spaced.m_fontSize = 10;
    spaced.m_glyphs = QList<glyph_pos_t>(10);
    for (int k = 0; k < 10; ++k) {
        // Each glyph is 5 wide: 500 thousandths of the font size 10. The last letter of "words"
        // starts at 30 and ends at 35, and the extra 4 puts the next glyph at 39. That gap is all
        // that separates the two words.
        spaced.m_glyphs[k].x = 10 + 5 * k + (k >= 5 ? 4 : 0);
        spaced.m_glyphs[k].y = 75;
        spaced.m_glyphs[k].width = 500;
    }
    f.page->addShape(spaced, false);
    const QList<search_st_t> hits = f.page->findAll("apart", false);
    ASSERT_EQ(hits.size(), 1);
    // The place counts in the run's own text, where "apart" follows directly at unit 5. The space
    // that appears in the context line is not part of it.
    EXPECT_EQ(hits.first().start, 5);
    EXPECT_EQ(hits.first().length, 5);
    EXPECT_TRUE(hits.first().text.endsWith("words apart")) << hits.first().text.toStdString();
}

// Text markup tells spaces by character, not by unit of the text: after a character above
// U+FFFF the trailing space still ends the mark at the last letter.
TEST(GuiDocPageLookup, TextMarkupSkipsSpacesAfterWideCharacters)
{
    PageFixture f(300, 300);
    const QString text = QString("a") + QString::fromUcs4(U"\U0001F600") + "bc ";
    PdfShape run(PdfShape::Text, Qt::black, text, QRectF(10, 10, 60, 20));
    run.setRect(QRectF(10, 10, 60, 20));
    // Five glyphs for six units of text, at x 10, 20, 30, 40 and 50, the last one being the space.
    // Looking up glyph 4 as unit 4 would find the "c", so the space would not be recognised and
    // the mark would run on past it.
    run.m_glyphs = QList<glyph_pos_t>(5);
    for (int k = 0; k < 5; ++k) {
        glyph_pos_t &g = run.m_glyphs[k];
        g.x = 10 + 10 * k;
        g.y = 25;
        g.bitmapTop = 10;
        g.bitmapRows = 10;
        g.bitmapWidth = 8;
    }
    f.page->addShape(run, false);
    f.load();
    // Both rectangles cover the whole page, so the entire run is marked and only the handling of
    // spaces decides where the mark ends.
    f.page->addTextMarkup(QRectF(0, 0, 300, 300), QRectF(0, 0, 300, 300), 0);
    ASSERT_EQ(f.page->shapes.size(), 3);
    const QRectF mark = f.page->shapes.at(2).path().controlPointRect();
    // The mark starts 1 to the left of the first glyph at x 10.
    EXPECT_DOUBLE_EQ(mark.left(), 9);
    EXPECT_DOUBLE_EQ(mark.right(), 50); // the "c" at 40, 8 wide, and its margin
}

TEST(GuiDocPageLookup, MovingShapesCarriesClipAndResizesBoxes)
{
    PageFixture f(300, 300);
    PdfShape path = rectShape(QRectF(10, 10, 20, 20), Qt::red);
    QPainterPath clip;
    clip.addRect(10, 10, 20, 20);
    path.setClipPath(clip);
    f.page->addShape(path, false);
    PdfShape image(PdfShape::Image);
    image.setRect(QRectF(10, 10, 20, 20));
    f.page->addShape(image, false);
    f.load();
    // The target is a hit rectangle, which is 5 larger than the shape on each side. From (95, 95,
    // 30, 30) the shape's own box becomes (100, 100, 20, 20): the path keeps its size and only
    // moves. Its clip has to move by the same distance, or the path would be cut off at its new
    // place.
    f.page->moveShapeTo(f.page->shapes[0], QRect(95, 95, 30, 30), false);
    const PdfShape &p = f.page->shapes[0];
    EXPECT_EQ(p.m_path.boundingRect(), QRectF(100, 100, 20, 20));
    EXPECT_EQ(p.m_clipPath.boundingRect(), QRectF(100, 100, 20, 20));
    EXPECT_EQ(p.m_hitRect.topLeft(), QPoint(95, 95));
    // The image takes its size from the target too: 60 - 10 = 50 by 40 - 10 = 30.
    f.page->moveShapeTo(f.page->shapes[1], QRect(95, 95, 60, 40), false);
    EXPECT_EQ(f.page->shapes[1].m_rect, QRectF(100, 100, 50, 30));
}

SCRIVET_TEST_KIND("GuiDocPageMenu", "gui", 120);

TEST(GuiDocPageMenu, ContextMenuEntriesFollowTheState)
{
    PageFixture f(200, 200);
    // Running the menu would block the test until somebody closed it. With this property the
    // handler leaves the actions in lastMenuActions and does not open the menu.
    f.page->setProperty("scrivetNoMenuExec", true);
    // Turns the menu into one string for comparison: entries are joined by "|", disabled ones
    // stand in brackets, and a null action, written as "-", is a separator.
    const auto menu = [&f] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        // Cleared before each event, so that a request that shows no menu reads as an empty string
        // and not as the menu before it.
        f.page->lastMenuActions.clear();
        QCoreApplication::sendEvent(f.page, &event);
        QStringList texts;
        for (QAction *a : std::as_const(f.page->lastMenuActions))
            texts << (a ? (a->isEnabled() ? a->text() : "(" + a->text() + ")") : QString("-"));
        return texts.join('|');
    };
    f.load();
    EXPECT_EQ(menu(), "Paste|-|Select All|-|(Undo)|-");
    f.page->setToolMode(DocPage::Line);
    QSignalSpy cancel(f.page, &DocPage::canselSesionAddNewshape);
    EXPECT_EQ(menu(), ""); // ends the tool, shows nothing
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_EQ(f.page->toolMode, DocPage::None);
    PdfShape path = rectShape(QRectF(10, 10, 20, 20), Qt::red);
    f.page->addShape(path, true);
    // On a read-only page each entry that would change its shapes is listed but disabled, and so
    // is Select All. Copy stays available.
    f.page->readOnly = true;
    EXPECT_EQ(menu(),
              "(Cut)|Copy|(Paste)|(Delete)|-|Set Fit to Page|(Send To Back)|"
              "(Bring To Front)|-|(Select All)|-|(Undo)|-");
    f.page->selectionRects = {QRect(1, 1, 5, 5)};
    // Selected text takes precedence: although the shape is still there, the menu shrinks to the
    // single entry that makes sense for text.
    EXPECT_EQ(menu(), "Copy");
}

SCRIVET_TEST_KIND("GuiDocPage", "gui", 120);

TEST(GuiDocPage, AttachmentWriteFailureIsReported)
{
    ensureGuiApp();
    QTemporaryDir dir;
    const QString good = dir.filePath("a.bin");
    EXPECT_TRUE(DocPage::writeAttachmentFile(good, "abc"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc"));
    // The directory "missing" does not exist and is not created on the way. The function must
    // report this by its result, since a caller would otherwise take the attachment as saved.
    EXPECT_FALSE(DocPage::writeAttachmentFile(dir.filePath("missing/a.bin"), "abc"));
}

TEST(GuiDocPagePaint, RenderAtZoomPaintsShapesAndRestoresTheZoom)
{
    PageFixture f(100, 100);
    PdfShape s = rectShape(QRectF(10, 10, 30, 30), Qt::red);
    f.page->addShape(s, false);
    f.load();
    const QImage img = render(f.page, 2.0);
    EXPECT_EQ(img.size(), QSize(200, 200));
    // At zoom 2 the shape covers 20 to 80 in both directions, so (50, 50) lies inside it and (90,
    // 90) on the bare page.
    EXPECT_EQ(img.pixelColor(50, 50), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(90, 90), QColor(Qt::white));
    // Rendering at another zoom must not show afterwards: the page and its shapes are back at zoom
    // 1, or the view would paint them at the wrong size.
    EXPECT_DOUBLE_EQ(f.page->zoom, 1.0);
    EXPECT_DOUBLE_EQ(f.page->shapes.first().m_rect.width(), 30);
    EXPECT_TRUE(f.page->visibleInView);
}

SCRIVET_TEST_KIND("GuiDocPageFill", "gui", 120);

// Clicks with locked fields: buttons of one name switch each other off in one undo step; a
// hidden field is empty page and a read-only one runs its actions without changing.
TEST(GuiDocPageFill, ButtonsOfOneNameAndFieldsTheUserMayNotChange)
{
    PageFixture f(400, 200);
    const QRectF rects[] = {{10, 10, 20, 20},  {40, 10, 20, 20},  {70, 10, 20, 20},
                            {100, 10, 20, 20}, {130, 10, 20, 20}, {160, 10, 20, 20}};
    struct Button
    {
        PdfShape::Type type;
        const char *name;
        bool checked;
        bool visible;
        int flags;
    };
    // The order matters, as the steps below use these positions: 0 and 1 share one name, 2 and 3
    // another, 4 is hidden and 5 is read-only.
    const Button buttons[] = {
        {PdfShape::RadioBox, "r", true, true, 0xC000},
        {PdfShape::RadioBox, "r", false, true, 0xC000},
        {PdfShape::CheckBox, "c", false, true, 0},
        {PdfShape::CheckBox, "c", false, true, 0},
        {PdfShape::CheckBox, "hidden", false, false, 0},
        {PdfShape::CheckBox, "ro", false, true, 1},
    };
    for (int i = 0; i < 6; ++i) {
        PdfShape s = fieldShape(buttons[i].type, rects[i]);
        s.m_annot.edit().fieldName = buttons[i].name;
        s.m_annot.edit().checked = buttons[i].checked;
        s.m_annot.edit().visible = buttons[i].visible;
        s.m_annot.edit().fieldFlags = buttons[i].flags;
        f.page->addShape(s, false);
    }
    f.load();
    f.doc.setLockFields(true);
    QSignalSpy undo(f.page, &DocPage::addUndo);
    QSignalSpy actions(f.page, &DocPage::runAction);
    // One digit for each field in page order, so a single comparison also catches a button that
    // changed without being clicked.
    const auto checked = [&f] {
        QString out;
        for (const PdfShape &s : std::as_const(f.page->shapes))
            out += s.m_annot->checked ? '1' : '0';
        return out;
    };
    const auto click = [&f](int i) {
        QTest::mouseClick(f.page, Qt::LeftButton, Qt::NoModifier,
                          f.page->shapes.at(i).m_hitRect.center());
    };
    struct Step
    {
        int click;
        const char *after;
        int undoSteps;
    };
    // The steps build on each other. The last number is the total of undo steps so far: a switch
    // that changes two buttons adds one, a click that changes nothing adds none.
    const Step steps[] = {
        {1, "010000", 1}, // the second radio goes on, the first off
        {1, "000000", 2}, // a radio that is on goes off
        {2, "001000", 3}, {3, "000100", 4}, // check boxes of one name act as radios
        {4, "000100", 4}, // hidden: nothing happens
        {5, "000100", 4}, // read-only: nothing changes
    };
    for (const Step &s : steps) {
        click(s.click);
        EXPECT_EQ(checked(), s.after) << "click " << s.click;
        EXPECT_EQ(undo.count(), s.undoSteps) << "click " << s.click;
    }
    // Six clicks were made, and only the one on the hidden field ran no actions.
    EXPECT_EQ(actions.count(), 5) << "the read-only box still runs its actions";
    // One Undo gives back both boxes of the last switch.
    f.doc.undo();
    EXPECT_EQ(checked(), "001000");
    f.doc.undo();
    f.doc.undo();
    // Two more steps back: first the check box of the third click goes off, giving "000000", then
    // the second radio button comes on again.
    EXPECT_EQ(checked(), "010000");
    f.doc.undo();
    EXPECT_EQ(checked(), "100000");
}

TEST(GuiDocPageFill, DragOnEmptyPageMovesTheView)
{
    PageFixture f(400, 200);
    f.load();
    f.doc.setLockFields(true);
    QSignalSpy moves(f.page, &DocPage::moveDoc);
    QTest::mousePress(f.page, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // The event is built by hand to give exactly the state of a drag: no button causes the move,
    // but the left one is held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), QPointF(130, 90), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.page, &move);
    QTest::mouseRelease(f.page, Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
    ASSERT_EQ(moves.count(), 1);
    // The signal carries the distance from the press, 130 - 100 = 30 across and 90 - 100 = -10
    // down, not a position.
    EXPECT_EQ(moves.at(0).at(0).toInt(), 30);
    EXPECT_EQ(moves.at(0).at(1).toInt(), -10);
    EXPECT_EQ(f.page->cursor().shape(), Qt::ClosedHandCursor);
}

// A list box that allows several choices shows every chosen row; Ctrl+click adds a row to
// the choice or takes it out, a plain click chooses one row; each click is one undo step.
TEST(GuiDocPageFill, ListOfSeveralChoicesShowsAndEditsEachChoice)
{
    PageFixture f(300, 200);
    PdfShape list = fieldShape(PdfShape::ListBox, QRectF(10, 10, 150, 120));
    // A white background keeps the rows that are not chosen clearly apart from the colour of the
    // chosen ones.
    list.m_annot.edit().backgroundColor = QColor(Qt::white);
    list.m_annot.edit().fieldFlags = 0x200000;
    list.m_annot.edit().optionTexts = {"oracle", "db2", "mysql", "sqlServer"};
    list.m_annot.edit().optionValues = list.m_annot->optionTexts;
    // The list of indices holds every choice, while selectedIndex and value describe only the
    // first one, row 0. The three have to be kept in step.
    list.m_annot.edit().selectedIndices = {0, 1, 3};
    list.m_annot.edit().selectedIndex = 0;
    list.m_annot.edit().value = "oracle";
    list.m_annot.edit().fontSize = 10;
    f.page->addShape(list, false);
    f.load();
    f.doc.setLockFields(true);
    const int row = fieldListRowHeight(f.page->shapes.at(0).m_annot, f.page->zoom);
    const QRect hit = f.page->shapes.at(0).m_hitRect;
    // Reads one pixel in the middle of each row, near the right edge where the short option texts
    // do not reach, and writes 1 where it has the colour of a chosen row.
    const auto shownRows = [&] {
        const QImage image = render(f.page);
        QString out;
        for (int i = 0; i < 4; ++i) {
            const QPoint p(hit.right() - 10, hit.top() + i * row + row / 2);
            out += image.pixelColor(p) == QColor(153, 193, 218) ? '1' : '0';
        }
        return out;
    };
    EXPECT_EQ(shownRows(), "1101");
    const auto click = [&](int i, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(f.page, Qt::LeftButton, modifiers,
                          QPoint(hit.left() + 40, hit.top() + i * row + row / 2));
    };
    // Read afresh after each click: a change gives the shape a record of its own.
    const auto a = [&]() -> const pdf_annot_props_t & { return f.page->shapes.at(0).m_annot; };
    click(2, Qt::ControlModifier);
    // Row 2 was added last but stands in its place by number: the choices are kept in ascending
    // order, not in the order of the clicks.
    EXPECT_EQ(a().selectedIndices, QVector<qint32>({0, 1, 2, 3}));
    click(0, Qt::ControlModifier);
    EXPECT_EQ(a().selectedIndices, QVector<qint32>({1, 2, 3}));
    // Row 0 was the first choice. With it gone, selectedIndex and value must move on to the first
    // one left, row 1.
    EXPECT_EQ(a().selectedIndex, 1);
    EXPECT_EQ(a().value, "db2");
    EXPECT_EQ(shownRows(), "0111");
    // Row 3 is chosen already. A plain click does not switch it off but drops the others.
    click(3, Qt::NoModifier);
    EXPECT_EQ(a().selectedIndices, QVector<qint32>({3}));
    EXPECT_EQ(shownRows(), "0001");
    f.doc.undo();
    EXPECT_EQ(a().selectedIndices, QVector<qint32>({1, 2, 3}));
}

// ResetForm puts the named fields (or every field) back to their default values, Hide hides
// or shows the named ones; each is one step that Undo takes back.
TEST(GuiDocPageFill, ResetFormAndHideActionsChangeTheFields)
{
    PageFixture f(400, 200);
    PdfShape text = fieldShape(PdfShape::TextField, QRectF(10, 10, 100, 20));
    // The dot makes "name" a child of "person", which lets the first reset address it through its
    // parent.
    text.m_annot.edit().fieldName = "person.name";
    text.m_annot.edit().value = "Ann";
    text.m_annot.edit().defaultValue = "Bob";
    // The check box gets no default value, so a reset turns it off.
    PdfShape box = fieldShape(PdfShape::CheckBox, QRectF(10, 40, 20, 20));
    box.m_annot.edit().fieldName = "agree";
    box.m_annot.edit().checked = true;
    PdfShape combo = fieldShape(PdfShape::ComboBox, QRectF(10, 70, 100, 20));
    combo.m_annot.edit().fieldName = "colour";
    combo.m_annot.edit().optionTexts = {"Red", "Green", "Blue"};
    combo.m_annot.edit().optionValues = combo.m_annot->optionTexts;
    // Filling the field in sets the chosen option's export value; the default stays.
    combo.m_annot.edit().exportValue = "Blue";
    combo.m_annot.edit().defaultValue = "Green";
    combo.m_annot.edit().selectedIndex = 2;
    combo.m_annot.edit().value = "Blue";
    for (PdfShape *s : {&text, &box, &combo})
        f.page->addShape(*s, false);
    f.load();
    // Reads as text value, box checked, combo index and value, then whether the text field is
    // visible, so each check also proves that the other fields were left alone.
    const auto state = [&f] {
        const auto &s = f.page->shapes;
        return QString("%1|%2|%3:%4|%5")
            .arg(s.at(0).m_annot->value)
            .arg(s.at(1).m_annot->checked)
            .arg(s.at(2).m_annot->selectedIndex)
            .arg(s.at(2).m_annot->value)
            .arg(s.at(0).m_annot->visible);
    };
    pdf_action_t reset = newPdfAction();
    reset.kind = "ResetForm";
    reset.fields = {"person"};
    EXPECT_TRUE(f.doc.runFormAction(reset));
    EXPECT_EQ(state(), "Bob|1|2:Blue|1") << "a parent's name resets the fields below it";
    // The flag turns the list around: "person" is now what stays. The box goes off, and the combo
    // returns to "Green", whose index 1 has to be found from the default value.
    reset.resetFlags = 1; // every field but the named ones
    EXPECT_TRUE(f.doc.runFormAction(reset));
    EXPECT_EQ(state(), "Bob|0|1:Green|1");
    // A reset that changes nothing returns false and records no step: the first Undo after it
    // takes back the reset before.
    EXPECT_FALSE(f.doc.runFormAction(reset)) << "nothing left to reset";
    f.doc.undo();
    EXPECT_EQ(state(), "Bob|1|2:Blue|1");
    f.doc.undo();
    EXPECT_EQ(state(), "Ann|1|2:Blue|1");

    pdf_action_t hide = newPdfAction();
    hide.kind = "Hide";
    hide.hide = 1;
    hide.fields = {"person.name"};
    // Hiding changes only the visible flag; the value "Ann" stays and is there when the field is
    // shown again.
    EXPECT_TRUE(f.doc.runFormAction(hide));
    EXPECT_EQ(state(), "Ann|1|2:Blue|0");
    hide.hide = 0;
    EXPECT_TRUE(f.doc.runFormAction(hide));
    EXPECT_EQ(state(), "Ann|1|2:Blue|1");
}
