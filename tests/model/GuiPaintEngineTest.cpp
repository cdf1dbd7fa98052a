// The shape paint device: what each QPainter call becomes (type, box, path elements, pen and
// brush, glyphs and face), the device metrics, and text whose code units outnumber its
// glyphs.

#include "GuiTestApp.h"

#include "graphics/font_face.h"
#include "model/PDFPaintEngine.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The tests that need real glyphs load this file. Where it is absent they skip, except under CI,
// where they fail so that lost coverage is noticed.
const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// Paints through the device and returns what it made.
QList<PdfShape> paint(const std::function<void(QPainter &)> &draw, FontFaceList *faces = nullptr,
                      QRect pageRect = QRect(0, 0, 300, 300), double zoom = 1.0)
{
    // The device writes into this list through a pointer, so the list is declared first and
    // outlives it. "Arial" is the default family passed to the device, which matters for the
    // fallback checks further down.
    QList<PdfShape> shapes;
    PDFPaintDevice device(QSize(300, 300), pageRect, &shapes, faces, zoom, "Arial", nullptr);
    QPainter painter(&device);
    draw(painter);
    // Ends painting before the list is returned, instead of leaving it to the painter's
    // destructor, which runs after the return value has been formed.
    painter.end();
    return shapes;
}

// Comparing types alone checks the structure of a path apart from its coordinates. One cubic curve
// takes three elements, a CurveTo and two CurveToData.
QList<QPainterPath::ElementType> elementTypes(const QPainterPath &path)
{
    QList<QPainterPath::ElementType> types;
    for (int i = 0; i < path.elementCount(); ++i)
        types << path.elementAt(i).type;
    return types;
}

} // namespace

SCRIVET_TEST_KIND("GuiPaintEngine", "gui", 120);

TEST(GuiPaintEngine, PathCallsByTable)
{
    ensureGuiApp();
    using E = QPainterPath::ElementType;
    // One-letter names keep the expected element lists in the table short.
    const E M = QPainterPath::MoveToElement, L = QPainterPath::LineToElement,
            C = QPainterPath::CurveToElement, D = QPainterPath::CurveToDataElement;
    struct Case
    {
        const char *what;
        std::function<void(QPainter &)> draw;
        QRectF rect; // the object's box
        QRectF pathBox; // the path's control-point box
        QList<E> elements;
        // True when the recorded pen has a style other than NoPen; brush below does the same for
        // NoBrush.
        bool pen;
        bool brush;
    };
    // A pen of width 0 adds nothing to the object's box, so the rows using it show the box rule
    // with the least arithmetic.
    const QPen thin(Qt::black, 0);
    const QList<Case> cases = {
        {"QRect corner to corner",
         [&](QPainter &p) {
             // A QRect of width 10 has its last column at 9, so the path, drawn corner to corner,
             // is 9 wide. The object's box is the path's size plus the pen width plus 1: 9 + 0 + 1
             // = 10.
             p.setPen(thin);
             p.drawRect(QRect(0, 0, 10, 10));
         },
         QRectF(0, 0, 10, 10),
         QRectF(0, 0, 9, 9),
         {M, L, L, L, L},
         true,
         false},
        {"QRectF as given, pen 3",
         [&](QPainter &p) {
             // The path keeps its fractions while the box has whole numbers: 100 + 3 + 1 = 104
             // wide and 50 + 3 + 1 = 54 high, starting at (8, 18) to leave room for the pen on the
             // left and top.
             p.setPen(QPen(Qt::red, 3));
             p.setBrush(Qt::blue);
             p.drawRect(QRectF(10.5, 20.25, 100, 50));
         },
         QRectF(8, 18, 104, 54),
         QRectF(10.5, 20.25, 100, 50),
         {M, L, L, L, L},
         true,
         true},
        {"QRect ellipse keeps its full size",
         [&](QPainter &p) {
             // Unlike drawRect, the ellipse uses the full width of 10, which makes the box 11. The
             // outline is one move followed by four curves.
             p.setPen(thin);
             p.drawEllipse(QRect(0, 0, 10, 10));
         },
         QRectF(0, 0, 11, 11),
         QRectF(0, 0, 10, 10),
         {M, C, D, D, C, D, D, C, D, D, C, D, D},
         true,
         false},
        {"lines, one segment each",
         [&](QPainter &p) {
             p.setPen(thin);
             // Each line begins with its own move, so the two stay unconnected within one object.
             // The box covers both: 10 + 1 wide and 5 + 1 high.
             const QLine lines[2] = {QLine(0, 0, 10, 0), QLine(0, 5, 10, 5)};
             p.drawLines(lines, 2);
         },
         QRectF(0, 0, 11, 6),
         QRectF(0, 0, 10, 5),
         {M, L, M, L},
         true,
         false},
        {"path with a curve, transparent pen",
         [&](QPainter &p) {
             QPainterPath path(QPointF(0, 0));
             path.cubicTo(10, 0, 10, 10, 0, 10);
             path.lineTo(0, 0);
             // A fully transparent pen is recorded as no pen, yet its width still counts for the
             // box: it starts at -1 and measures 10 + 2 + 1 = 13.
             p.setPen(QPen(QColor(Qt::transparent), 2));
             // The brush style decides, not the colour: green with NoBrush is recorded as no
             // brush.
             p.setBrush(QBrush(Qt::green, Qt::NoBrush));
             p.drawPath(path);
         },
         QRectF(-1, -1, 13, 13),
         QRectF(0, 0, 10, 10),
         {M, C, D, D, L},
         false,
         false},
        {"painter transform is not recorded",
         [&](QPainter &p) {
             p.setPen(thin);
             // The shape keeps the coordinates given to drawRect, so the shift by 10 appears in
             // neither box.
             p.translate(10, 10);
             p.drawRect(QRectF(0, 0, 5, 5));
         },
         QRectF(0, 0, 6, 6),
         QRectF(0, 0, 5, 5),
         {M, L, L, L, L},
         true,
         false},
        {"no rectangles still makes an object",
         [&](QPainter &p) {
             p.setPen(thin);
             // Calls the engine directly, because QPainter drops an empty list before it gets
             // there. The cast picks the QRect overload, and with a count of 0 the null pointer is
             // not read. The box is still 1 by 1 from the added 1.
             p.paintEngine()->drawRects(static_cast<const QRect *>(nullptr), 0);
         },
         QRectF(0, 0, 1, 1),
         QRectF(),
         {},
         true,
         false},
    };
    for (const Case &c : cases) {
        const QList<PdfShape> shapes = paint(c.draw);
        // Has to be an ASSERT, since first() on an empty list is not allowed.
        ASSERT_EQ(shapes.size(), 1) << c.what;
        const PdfShape &s = shapes.first();
        EXPECT_EQ(s.m_type, PdfShape::Path) << c.what;
        EXPECT_EQ(s.m_rect, c.rect) << c.what;
        // Uses the box of the control points, not of the curve itself, which can be smaller: the
        // cubic above has control points at x = 10 but does not reach that far.
        EXPECT_EQ(s.m_path.controlPointRect(), c.pathBox) << c.what;
        EXPECT_EQ(elementTypes(s.m_path), c.elements) << c.what;
        EXPECT_EQ(s.m_pen.style() != Qt::NoPen, c.pen) << c.what;
        EXPECT_EQ(s.m_brush.style() != Qt::NoBrush, c.brush) << c.what;
        EXPECT_DOUBLE_EQ(s.m_zoom, 1.0) << c.what;
    }
    // Points, polygons and tiled pixmaps make nothing.
    const QList<PdfShape> none = paint([](QPainter &p) {
        p.drawPoint(3, 3);
        const QPointF tri[3] = {{0, 0}, {10, 0}, {0, 10}};
        p.drawPolygon(tri, 3);
        p.drawTiledPixmap(QRect(0, 0, 20, 20), QPixmap(4, 4));
    });
    EXPECT_TRUE(none.isEmpty());
}

TEST(GuiPaintEngine, ImagesFillTheTargetClippedToThePage)
{
    ensureGuiApp();
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QList<PdfShape> shapes = paint(
        [&](QPainter &p) {
            // The source rectangle covers just half of the 40 by 20 image, and the next call takes
            // a single pixel, so a cropped result would show in the size check below.
            p.drawPixmap(QRectF(5, 6, 80, 40), QPixmap::fromImage(img), QRectF(0, 0, 20, 20));
            p.drawImage(QRectF(1, 2, 3, 4), img, QRectF(0, 0, 1, 1));
        },
        nullptr, QRect(2, 3, 200, 100));
    ASSERT_EQ(shapes.size(), 2);
    for (const PdfShape &s : shapes) {
        EXPECT_EQ(s.m_type, PdfShape::Image);
        EXPECT_EQ(s.m_image.size(), QSize(40, 20)); // the whole image, not the source part
        // The clip comes from the page rectangle passed to paint(), not from the 300 by 300
        // device.
        EXPECT_EQ(s.m_clipPath.boundingRect(), QRectF(2, 3, 200, 100));
    }
    EXPECT_EQ(shapes.at(0).m_rect, QRectF(5, 6, 80, 40));
}

TEST(GuiPaintEngine, DeviceMetrics)
{
    ensureGuiApp();
    QList<PdfShape> shapes;
    // No text is drawn here, so the device gets neither faces nor a default family.
    PDFPaintDevice device(QSize(100, 50), QRect(), &shapes, nullptr, 1.0, QString(), nullptr);
    const int dpiX = device.logicalDpiX();
    // Stops the test before the value is used as a divisor below.
    ASSERT_GT(dpiX, 0);
    // The expected width is worked out from the device's own resolution, so the check does not
    // depend on 96 dpi. The cast cuts off the fraction: 26.46 becomes 26.
    EXPECT_EQ(device.widthMM(), int(100 * 25.4 / dpiX)); // 26 at 96 dpi
    EXPECT_EQ(device.colorCount(), 65536);
    EXPECT_EQ(device.depth(), 32);
    EXPECT_EQ(device.physicalDpiY(), device.logicalDpiY());
    EXPECT_EQ(device.devicePixelRatio(), 1);
    // 100 is QPaintEngine::User, the first type number Qt leaves for engines defined outside it.
    EXPECT_EQ(device.paintEngine()->type(), QPaintEngine::Type(100));
    EXPECT_EQ(device.width(), 100);
}

TEST(GuiPaintEngine, TextItemsBecomeTextBoundToAFace)
{
    ensureGuiApp();
    FontFaceList faces;
    // The returned index identifies the face in the list and is compared with m_fontIndex later; a
    // negative value means the file could not be added.
    const int dejaVu = addFontFaceFromFile(faces, "DejaVu Sans", kDejaVu, false);
    if (dejaVu < 0) {
        if (testsupport::underCi())
            FAIL() << "no DejaVu Sans";
        GTEST_SKIP() << "no DejaVu Sans";
    }
    QFont font("DejaVu Sans");
    font.setPointSizeF(12);

    // A lone blank makes nothing; two blanks make two glyphs.
    EXPECT_TRUE(paint(
                    [&](QPainter &p) {
                        p.setFont(font);
                        p.drawText(QPointF(10, 20), " ");
                    },
                    &faces)
                    .isEmpty());

    const QString text = "Hi there";
    QList<PdfShape> shapes = paint(
        [&](QPainter &p) {
            p.setPen(Qt::darkBlue);
            p.setFont(font);
            p.drawText(QPointF(10, 20), text);
            p.drawText(QPointF(0, 40), "  ");
        },
        &faces);
    ASSERT_EQ(shapes.size(), 2);
    const PdfShape &s = shapes.at(0);
    EXPECT_EQ(s.m_type, PdfShape::Text);
    EXPECT_EQ(s.m_text, text);
    EXPECT_EQ(s.m_fontIndex, dejaVu);
    // The shape refers to the very face held by the list, not to another one loaded for it.
    EXPECT_EQ(s.ftFace(), faces.faceAt(dejaVu));
    // Text takes its fill colour from the pen, not from the brush.
    EXPECT_EQ(s.m_fillColor, QColor(Qt::darkBlue));
    QList<PdfShape> probe;
    // Draws nothing; it exists to supply the resolution and the font metrics that apply to
    // painting on such a device.
    PDFPaintDevice device(QSize(300, 300), QRect(), &probe, &faces, 1.0, "", nullptr);
    // The size Qt lays the text out at on the device: 12 points are 16 pixels at 96 dpi.
    EXPECT_DOUBLE_EQ(s.m_fontSize, 12.0 * device.logicalDpiY() / 72);
    // The negative size puts the right and bottom edges at 0: 10 - 10 and 20 - 20. Until the
    // bounds are computed this is no usable rectangle.
    EXPECT_EQ(s.m_rect, QRectF(10, 20, -10, -20)); // until the bounds pass
    // Eight characters give eight glyphs, so the blank inside "Hi there" keeps its glyph, although
    // a blank drawn alone makes no shape.
    ASSERT_EQ(s.m_glyphs.size(), text.size());
    ASSERT_EQ(s.m_glyphIds.size(), text.size());
    const QFontMetricsF metrics(font, &device);
    for (int i = 0; i < text.size(); ++i) {
        const glyph_pos_t &g = s.m_glyphs.at(i);
        // Each glyph should start where the text before it ends, counted from the drawing position
        // 10. One unit of tolerance leaves room for rounding in the layout.
        EXPECT_NEAR(g.x, 10 + metrics.horizontalAdvance(text.left(i)), 1.0) << i;
        EXPECT_EQ(g.y, 20) << i;
        // The id has to be the glyph index in the registered face, since that face goes with the
        // shape.
        EXPECT_EQ(s.m_glyphIds.at(i),
                  int(FT_Get_Char_Index(faces.faceAt(dejaVu), text.at(i).unicode())));
    }
    EXPECT_GT(s.m_glyphs.at(0).bitmapTop, 5); // "H" stands above the baseline
    EXPECT_EQ(shapes.at(1).m_glyphs.size(), 2);
    // A font sized in pixels keeps that size.
    QFont pixels("DejaVu Sans");
    // The point size is unset for such a font, so the device cannot work the size out from points
    // and resolution.
    pixels.setPixelSize(15);
    shapes = paint(
        [&](QPainter &p) {
            p.setFont(pixels);
            p.drawText(QPointF(10, 20), text);
        },
        &faces);
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_DOUBLE_EQ(shapes.first().m_fontSize, 15.0);

    // Faces are found by family, then the default family, then "Helvetica"; none: no text.
    QFont unknown("No Such Family Anywhere");
    unknown.setPointSize(10);
    // Drawn twice, before and after a "Helvetica" face exists, so that the added face is the one
    // difference between the results.
    const auto drawUnknown = [&](QPainter &p) {
        p.setFont(unknown);
        p.drawText(QPointF(5, 5), "x");
    };
    // If the substitute family Qt names is already in the list, a face would be found at once and
    // the missing-face case could not be shown, so the block is passed over.
    if (fontFaceIndexOf(faces, unknown.defaultFamily()) < 0) {
        EXPECT_TRUE(paint(drawUnknown, &faces).isEmpty());
        // Registers the same font file under another name. The fallback goes by family name, so
        // the index alone tells which entry was chosen.
        const int helvetica = addFontFaceFromFile(faces, "Helvetica", kDejaVu, false);
        shapes = paint(drawUnknown, &faces);
        ASSERT_EQ(shapes.size(), 1);
        EXPECT_EQ(shapes.first().m_fontIndex, helvetica);
    }
}

TEST(GuiPaintEngine, ClustersGiveOneGlyphAndNeverReadPastTheEnd)
{
    ensureGuiApp();
    FontFaceList faces;
    if (addFontFaceFromFile(faces, "DejaVu Sans", kDejaVu, false) < 0) {
        if (testsupport::underCi())
            FAIL() << "no DejaVu Sans";
        GTEST_SKIP() << "no DejaVu Sans";
    }
    QFont font("DejaVu Sans");
    font.setPointSize(20);
    // A surrogate pair, a combining mark and a ligature candidate: fewer glyphs than code
    // units, or glyphs that share a cluster.
    const QString text = QString("a") + QString::fromUcs4(U"\U0001D400") + "e\u0301 ffi z";
    const QList<PdfShape> shapes = paint(
        [&](QPainter &p) {
            p.setFont(font);
            p.drawText(QPointF(0, 30), text);
        },
        &faces, QRect(0, 0, 300, 300), 2.0);
    // Only the resolution is asked of this temporary device, so it can do without a shape list and
    // faces.
    const double dpi
        = PDFPaintDevice(QSize(1, 1), QRect(), nullptr, nullptr, 1.0, "", nullptr).logicalDpiY();
    double total = 0;
    int glyphCount = 0;
    // Counts over all shapes, because Qt may split one string into several text items, for example
    // when a character needs another font.
    for (const PdfShape &s : shapes) {
        ASSERT_EQ(s.m_glyphs.size(), s.m_glyphIds.size());
        glyphCount += int(s.m_glyphs.size());
        for (const glyph_pos_t &g : s.m_glyphs) {
            EXPECT_TRUE(std::isfinite(g.x));
            EXPECT_GE(g.x, 0);
            // A position read from beyond the glyph data would most likely fall outside this
            // range.
            EXPECT_LE(g.x, 150); // page units at zoom 2 stay inside the 300-pixel device
            // Device y 30 divided by zoom 2.
            EXPECT_DOUBLE_EQ(g.y, 15); // the baseline in page units
            total += g.x;
        }
        // At 96 dpi, 20 points are 26.67 pixels, and halving for the zoom gives 13.33.
        EXPECT_DOUBLE_EQ(s.m_fontSize, 20.0 * dpi / 72 / 2); // 20 points in page units at zoom 2
    }
    // One glyph per code point: the surrogate pair counts once.
    EXPECT_EQ(glyphCount, text.size() - 1);
    // Rules out the case where each glyph sits at x = 0, which the range check above would let
    // through.
    EXPECT_GT(total, 0);
}

TEST(GuiPaintEngine, SyntheticBoldAndItalicGoIntoTheTextMatrix)
{
    ensureGuiApp();
    FontFaceList faces;
    if (addFontFaceFromFile(faces, "DejaVu Sans", kDejaVu, false) < 0) {
        if (testsupport::underCi())
            FAIL() << "no DejaVu Sans";
        GTEST_SKIP() << "no DejaVu Sans";
    }
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    // Both styles are requested although just the regular face is registered under this family,
    // which forces them to be imitated.
    font.setBold(true);
    font.setItalic(true);
    const QList<PdfShape> shapes = paint(
        [&](QPainter &p) {
            p.setFont(font);
            p.drawText(QPointF(0, 30), "Ab");
        },
        &faces);
    ASSERT_EQ(shapes.size(), 1);
    const PdfShape &s = shapes.first();
    // The regular face has neither style: both are made by the matrix, per unit size.
    EXPECT_FLOAT_EQ(s.m_textMatrix[0], 1.3f);
    EXPECT_NEAR(s.m_textMatrix[2], 0.2679492, 1e-6);
    // The matrix alone carries the bold look; the flag stays off even though the font asked for
    // bold.
    EXPECT_FALSE(s.m_bold);
    EXPECT_EQ(s.m_glyphs.size(), 2);
}
