// Page-object geometry: zoom, handles, rotation, bold and italic, bounds of paths, font-size
// scaling and glyph moves.
#include "model/PdfShape.h"

#include <gtest/gtest.h>

namespace {

// Inclusive pixel edges, as QRect reports them: right() is left() + width() - 1, so edges 0 and 4
// describe a width of 5.
struct Edges
{
    int left, top, right, bottom;
};

// Comparing edge by edge makes a failure name the edge that is off, with the label of the case.
void expectEdges(const QRect &r, const Edges &e, const char *what)
{
    EXPECT_EQ(r.left(), e.left) << what;
    EXPECT_EQ(r.top(), e.top) << what;
    EXPECT_EQ(r.right(), e.right) << what;
    EXPECT_EQ(r.bottom(), e.bottom) << what;
}

} // namespace

TEST(PdfShapeGeometry, SetZoom)
{
    struct Case
    {
        const char *what;
        double start;
        double value;
        bool relative, rescale;
        double zoom;
        QRectF rect, pageRect;
    };
    // With the position kept, the top left corner stays at (10, 20) on screen while the size
    // doubles, so the page position becomes (5, 10). The relative case adds 0.5 to 1.5 and scales
    // the page rectangle by the resulting 2, although its rescale flag is off. A zoom of 0 leaves
    // everything as it was.
    const QRectF base(10, 20, 30, 40);
    const Case cases[] = {
        {"absolute, rescaled", 1, 2, false, true, 2, QRectF(20, 40, 60, 80), base},
        {"absolute, position kept", 1, 2, false, false, 2, QRectF(10, 20, 60, 80),
         QRectF(5, 10, 30, 40)},
        {"relative", 1.5, 0.5, true, false, 2.0, QRectF(20, 40, 60, 80), base},
        {"zero refused", 1, 0, false, true, 1, base, base},
        {"same zoom", 1, 1, false, true, 1, base, base},
    };
    for (const Case &c : cases) {
        PdfShape s(PdfShape::Path, QColor(), QString(), base);
        // Writing the field directly sets the starting zoom without scaling any rectangle.
        s.m_zoom = c.start;
        s.setZoom(c.value, c.relative, c.rescale);
        EXPECT_EQ(s.m_zoom, c.zoom) << c.what;
        EXPECT_EQ(s.m_rect, c.rect) << c.what;
        EXPECT_EQ(s.m_pageRect, c.pageRect) << c.what;
    }

    PdfShape s(PdfShape::Path, QColor(), QString(), base);
    s.setZoom(2, false, true);
    // The rectangle (20, 40, 60, 80) grown by 5 on each side: the right edge is 20 + 60 + 5 - 1 =
    // 84 and the bottom edge 40 + 80 + 5 - 1 = 124.
    expectEdges(s.m_hitRect, {15, 35, 84, 124}, "hit rectangle");
    // Cleared so that the next check cannot pass on the value left by the first call.
    s.m_hitRect = QRect();
    s.setZoom(2, false, true); // same zoom: rectangles untouched, hit rectangle recomputed
    EXPECT_EQ(s.m_rect, QRectF(20, 40, 60, 80));
    expectEdges(s.m_hitRect, {15, 35, 84, 124}, "recomputed");
}

TEST(PdfShapeGeometry, ZoomCopiesFollowPageUnits)
{
    PdfShape s(PdfShape::Path);
    QPainterPath p;
    // Winding is not QPainterPath's default, so a zoom copy that lost the fill rule would be
    // noticed.
    p.setFillRule(Qt::WindingFill);
    p.moveTo(1, 2);
    p.lineTo(3, 4);
    p.cubicTo(5, 6, 7, 8, 9, 10);
    s.setPath(p);
    s.setClipPath(p);
    s.applyZoom(3);
    ASSERT_EQ(s.m_path.elementCount(), p.elementCount());
    EXPECT_EQ(s.m_path.fillRule(), Qt::WindingFill);
    // A cubic is stored as three elements, which makes five here, so the loop covers the control
    // points as well as the end points.
    for (int i = 0; i < p.elementCount(); ++i) {
        EXPECT_EQ(s.m_path.elementAt(i).type, p.elementAt(i).type);
        EXPECT_DOUBLE_EQ(s.m_path.elementAt(i).x, 3 * p.elementAt(i).x);
        EXPECT_DOUBLE_EQ(s.m_clipPath.elementAt(i).y, 3 * p.elementAt(i).y);
    }
    EXPECT_EQ(s.m_pagePath, p);

    // An empty zoom copy stays empty.
    PdfShape t(PdfShape::Path);
    // Setting the field directly bypasses setPath and leaves m_path empty; applyZoom does not fill
    // it from the page path.
    t.m_pagePath = p;
    t.applyZoom(2);
    EXPECT_TRUE(t.m_path.isEmpty());

    // applyZoom(0) is not refused: everything collapses to the origin.
    s.applyZoom(0);
    EXPECT_EQ(s.m_rect.width(), 0);
}

TEST(PdfShapeGeometry, Handles)
{
    PdfShape s(PdfShape::Path, QColor(), QString(), QRectF(5, 5, 0, 0));
    // rounded m_rect (5,5,0,0) grown by 5: left 0, top 0, right 9, bottom 9.
    s.m_hitRect = QRect(QPoint(0, 0), QPoint(9, 9));
    // This differs from the rectangle the hit rectangle was derived from, so the expected edges
    // reveal which of the two a handle follows.
    s.m_rect = QRectF(2, 2, 6, 6);
    expectEdges(s.handleTopLeft(), {0, 0, 4, 4}, "top left");
    // From the unrounded rectangle: m = int(6 * 0.5 + 2 + 2) = 7.
    expectEdges(s.handleTopMiddle(), {3, 0, 7, 4}, "top middle");
    expectEdges(s.handleTopRight(), {5, 0, 9, 4}, "top right");
    // The remaining middle handles are centred on the hit rectangle: edges 0 and 9 have the
    // integer centre 4, which gives 2 to 6. The bottom middle handle therefore sits one pixel to
    // the left of the top one.
    expectEdges(s.handleRightMiddle(), {5, 2, 9, 6}, "right middle");
    expectEdges(s.handleBottomRight(), {5, 5, 9, 9}, "bottom right");
    expectEdges(s.handleBottomMiddle(), {2, 5, 6, 9}, "bottom middle");
    expectEdges(s.handleBottomLeft(), {0, 5, 4, 9}, "bottom left");
    expectEdges(s.handleLeftMiddle(), {0, 2, 4, 6}, "left middle");
    EXPECT_EQ(s.handleTopLeft().width(), 5);
}

TEST(PdfShapeGeometry, RotateWithinPage)
{
    struct Case
    {
        int angle;
        QRectF expected;
    };
    // At 90 degrees the y range 20 to 60 becomes the x range 600 - 60 = 540 to 580, and the old x
    // range becomes y. At 180 degrees the corner is (600 - 40, 800 - 60). At 270 degrees the new y
    // starts at 800 - 40 = 760. An angle of 45 leaves the page rectangle unchanged.
    const Case cases[] = {{90, QRectF(540, 10, 40, 30)},
                          {180, QRectF(560, 740, 30, 40)},
                          {270, QRectF(20, 760, 40, 30)},
                          {45, QRectF(10, 20, 30, 40)}};
    for (const Case &c : cases) {
        PdfShape s(PdfShape::Path, QColor(), QString(), QRectF(10, 20, 30, 40));
        s.m_zoom = 2;
        s.rotate(c.angle, 600, 800);
        EXPECT_EQ(s.m_pageRect, c.expected) << c.angle;
        // The zoom was set behind the shape's back, so this also shows that rotate rebuilds m_rect
        // from the page rectangle, even for the refused angle.
        EXPECT_EQ(s.m_rect, QRectF(c.expected.topLeft() * 2, c.expected.size() * 2)) << c.angle;
    }
}

TEST(PdfShapeGeometry, RotateMovesPathsGlyphsImageAndMatrix)
{
    PdfShape s(PdfShape::Text, QColor(), QString(), QRectF(10, 20, 30, 40));
    QPainterPath p;
    p.moveTo(10, 20);
    p.lineTo(40, 20);
    s.setPath(p);
    s.m_zoom = 1.5;
    // Needed because m_zoom was written directly: it brings m_path to zoom 1.5 before the turn.
    s.rebuildScaledPaths();
    s.m_glyphs = {{10, 20, 0, 0, 0, 0, 0}};
    // The sides differ, so the turn shows up as a source rectangle of 2 by 4.
    s.setImage(QImage(4, 2, QImage::Format_ARGB32));
    s.rotate(90, 600, 800);
    // 90 degrees maps (x, y) to (width - y, x).
    EXPECT_EQ(s.m_pagePath.elementAt(0).x, 580);
    EXPECT_EQ(s.m_pagePath.elementAt(0).y, 10);
    // Page position (580, 10) at zoom 1.5 is (870, 15).
    EXPECT_DOUBLE_EQ(s.m_path.elementAt(0).x, 900 - 30);
    EXPECT_DOUBLE_EQ(s.m_path.elementAt(0).y, 15);
    EXPECT_EQ(s.m_glyphs[0].x, 580);
    EXPECT_EQ(s.m_glyphs[0].y, 10);
    EXPECT_EQ(s.m_imageSourceRect, QRect(0, 0, 2, 4));
    // The identity text matrix followed by a turn of -90 degrees.
    const float expected[6] = {0, -1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.m_textMatrix[i], expected[i]) << i;
}

TEST(PdfShapeGeometry, SyntheticBold)
{
    struct Case
    {
        double fontSize;
        double width;
    };
    // The stroke is 3 percent of the font size, held between 0.02 and 3: 12 gives 0.36, 0.5 would
    // give 0.015 and is raised, 200 would give 6 and is cut.
    const Case cases[] = {{12, 0.36}, {0.5, 0.02}, {200, 3.0}};
    for (const Case &c : cases) {
        PdfShape s(PdfShape::Text, Qt::green);
        s.m_fontSize = c.fontSize;
        s.setBold(true, true);
        EXPECT_NEAR(s.m_strokeWidth, c.width, 1e-12) << c.fontSize;
        EXPECT_EQ(s.m_textRenderMode, 2);
        // The stroke takes the text's own colour, so the thickened outline does not show as a
        // border.
        EXPECT_EQ(s.m_strokeColor, QColor(Qt::green));
        EXPECT_TRUE(s.m_bold);
        s.setBold(false, true);
        EXPECT_EQ(s.m_textRenderMode, 0);
    }
    PdfShape s(PdfShape::Text);
    // With the second argument false the flag changes but the render mode does not.
    s.setBold(true, false);
    EXPECT_TRUE(s.m_bold);
    EXPECT_EQ(s.m_textRenderMode, 0);
}

TEST(PdfShapeGeometry, SyntheticItalic)
{
    PdfShape s(PdfShape::Text);
    s.setItalic(true, true);
    EXPECT_EQ(s.m_textMatrix[2], 0.26794919f);
    // A shear added a second time would make the element about 0.536.
    s.setItalic(true, true); // no change of state
    EXPECT_EQ(s.m_textMatrix[2], 0.26794919f);
    s.setItalic(false, true);
    EXPECT_EQ(s.m_textMatrix[2], 0.0f);
    EXPECT_FALSE(s.m_italic);
    // Here too a false second argument sets the flag and leaves the matrix alone.
    s.setItalic(true, false);
    EXPECT_TRUE(s.m_italic);
    EXPECT_EQ(s.m_textMatrix[2], 0.0f);
}

TEST(PdfShapeGeometry, BoundsFromPathAndPen)
{
    PdfShape s(PdfShape::Path);
    QPainterPath p;
    p.moveTo(10, 10);
    p.cubicTo(20, 10, 10, 30, 20, 30);
    s.setPath(p);
    s.m_pen = QPen(Qt::black, 3);
    s.m_zoom = 2;
    s.updateBoundsFromPath();
    // The path spans (10, 10) to (20, 30) and is grown by 2 on each side for the pen of width 3,
    // giving 14 by 24. The growth happens in page units, so zoom 2 doubles it along with the rest.
    EXPECT_EQ(s.m_pageRect, QRectF(8, 8, 14, 24));
    EXPECT_EQ(s.m_rect, QRectF(16, 16, 28, 48));

    PdfShape empty(PdfShape::Path, QColor(), QString(), QRectF(1, 1, 1, 1));
    // An empty path has no extent to take over, so the existing rectangle stays.
    empty.updateBoundsFromPath();
    EXPECT_EQ(empty.m_pageRect, QRectF(1, 1, 1, 1));
}

TEST(PdfShapeGeometry, FontSizeScaledAndGlyphMoves)
{
    PdfShape s(PdfShape::Text, QColor(), QString(), QRectF(100, 100, 50, 20));
    s.m_fontSize = 10;
    s.m_glyphs = {{110, 115, 0, 0, 0, 0, 0}};
    // The factor 20 / 10 = 2 is applied about the top left corner (100, 100). The glyph's offset
    // (10, 15) becomes (20, 30), which puts it at (120, 130).
    s.setFontSizeScaled(20);
    EXPECT_EQ(s.m_pageRect, QRectF(100, 100, 100, 40));
    EXPECT_EQ(s.m_rect, QRectF(100, 100, 100, 40));
    EXPECT_EQ(s.m_glyphs[0].x, 120);
    EXPECT_EQ(s.m_glyphs[0].y, 130);
    EXPECT_EQ(s.m_fontSize, 20);
    s.translateGlyphs(-5, 2.5);
    EXPECT_EQ(s.m_glyphs[0].x, 115);
    EXPECT_EQ(s.m_glyphs[0].y, 132.5);

    // From size 0 there is nothing to scale by: only the size changes.
    PdfShape zero(PdfShape::Text, QColor(), QString(), QRectF(1, 1, 2, 2));
    zero.m_fontSize = 0;
    zero.setFontSizeScaled(12);
    EXPECT_EQ(zero.m_fontSize, 12);
    EXPECT_EQ(zero.m_pageRect, QRectF(1, 1, 2, 2));
}

TEST(PdfShapeGeometry, TextWithoutFontIsLeftAlone)
{
    PdfShape s(PdfShape::Text, QColor(), "ab", QRectF(1, 2, 3, 4));
    s.layoutGlyphs(4); // no glyphs: only the index changes
    EXPECT_EQ(s.m_fontIndex, 4);
    EXPECT_TRUE(s.m_boundsPending);

    // Glyphs but no face (negative index): nothing is rendered, the bounds are settled.
    s.m_glyphs = {{1, 2, 0, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 0, 0}};
    s.m_glyphIds = {3, 4, 5}; // longer than the positions
    // The surplus id has no position to be drawn at and must not lead to a read past the end of
    // the glyph list.
    s.layoutGlyphs(-1);
    s.updateTextBounds();
    // The flag is cleared although nothing was measured, and the rectangle keeps its old value.
    EXPECT_FALSE(s.m_boundsPending);
    EXPECT_EQ(s.m_rect, QRectF(1, 2, 3, 4));
}
