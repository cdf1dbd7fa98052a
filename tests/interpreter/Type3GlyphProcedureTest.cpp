// Glyph procedures of Type 3 fonts read into outlines: what is filled, what is stroked (with
// its width, caps and dashes), the graphics state saved by q and Q, and text the procedure
// shows in other fonts.

#include "FontTestUtil.h"
#include "PageRunUtil.h"

#include "interpreter/QPDFParser.h"
#include "interpreter/QPDFParserFonts.h"
#include "pdf/PdfParser.h"

#include <gtest/gtest.h>

TEST(Type3GlyphProcedure, FillsStrokesAndState)
{
    struct Case
    {
        const char *procedure;
        QRectF fill; // bounds of the outline; empty for none
        QRectF stroke; // bounds of the stroke outline; empty for none
    };
    const Case cases[] = {
        {"0 0 m 100 0 l 100 100 l h f", {0, 0, 100, 100}, {}},
        {"20 30 40 50 re f*", {20, 30, 40, 50}, {}},
        // Flat caps end at the points; square caps reach half the width beyond them.
        {"10 w 0 0 m 100 0 l S", {}, {0, -5, 100, 10}},
        {"10 w 2 J 0 0 m 100 0 l S", {}, {-5, -5, 110, 10}},
        // Fill and stroke: the default width of 1 reaches half a unit past the fill.
        {"20 20 60 60 re b*", {20, 20, 60, 60}, {19.5, 19.5, 61, 61}},
        // A clip path ended by n paints nothing.
        {"0 0 500 500 re W n 0 0 m 10 0 l 10 10 l f", {0, 0, 10, 10}, {}},
        // cm scales what follows until Q brings the state back.
        {"q 2 0 0 2 0 0 cm 4 w 0 0 10 10 re B Q 0 0 5 5 re f", {0, 0, 20, 20}, {-4, -4, 28, 28}},
        // A path left unpainted at the end still counts as filled.
        {"0 0 m 100 0 l 100 100 l", {0, 0, 100, 100}, {}},
    };
    PdfFontLoader loader(nullptr, QString(), nullptr);
    for (const Case &c : cases) {
        type3_glyph_t glyph;
        loader.buf_to_char(nullptr, QByteArray(c.procedure), glyph);
        EXPECT_EQ(glyph.path.boundingRect(), c.fill) << c.procedure;
        const QRectF stroke = glyph.strokePath.boundingRect();
        EXPECT_NEAR(stroke.left(), c.stroke.left(), 0.01) << c.procedure;
        EXPECT_NEAR(stroke.top(), c.stroke.top(), 0.01) << c.procedure;
        EXPECT_NEAR(stroke.width(), c.stroke.width(), 0.01) << c.procedure;
        EXPECT_NEAR(stroke.height(), c.stroke.height(), 0.01) << c.procedure;
    }

    // Dashes: 20 on, 20 off along a line of 100 units, the phase shifting the pattern.
    type3_glyph_t dashed;
    loader.buf_to_char(nullptr, "10 w [20 20] 0 d 0 0 m 100 0 l S", dashed);
    dashed.strokePath.setFillRule(Qt::WindingFill);
    EXPECT_TRUE(dashed.strokePath.contains(QPointF(10, 0)));
    EXPECT_FALSE(dashed.strokePath.contains(QPointF(30, 0)));
    EXPECT_TRUE(dashed.strokePath.contains(QPointF(50, 0)));
    type3_glyph_t shifted;
    loader.buf_to_char(nullptr, "10 w [20 20] 20 d 0 0 m 100 0 l S", shifted);
    shifted.strokePath.setFillRule(Qt::WindingFill);
    EXPECT_FALSE(shifted.strokePath.contains(QPointF(10, 0)));
    EXPECT_TRUE(shifted.strokePath.contains(QPointF(30, 0)));
    // A pattern too fine for the path's length is stroked solid.
    type3_glyph_t fine;
    loader.buf_to_char(nullptr, "10 w [0.00001 0.00001] 0 d 0 0 m 100000 0 l S", fine);
    fine.strokePath.setFillRule(Qt::WindingFill);
    EXPECT_TRUE(fine.strokePath.contains(QPointF(50000.000005, 0)));
    EXPECT_LT(fine.strokePath.elementCount(), 100);
}

// Glyphs that show text in another font take that font's glyph outlines: from the font's own
// resources, else from the fonts of the resources the Type 3 font was found in; a font that
// shows text in itself stops after a few levels.
TEST(Type3GlyphProcedure, TextInOtherFonts)
{
    const QByteArray type3 = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                             "/FontBBox [0 0 1000 1000] /FirstChar 97 /LastChar 99 "
                             "/Widths [1000 1000 1000] /Encoding << /Differences [97 /a /b /c] >> "
                             "/CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R >> %1 >>";
    const QString path = fonttest::writePdf(
        "t3text.pdf",
        {{5, QString::fromLatin1(type3).arg("").toLatin1()},
         // a: Helvetica from the page's fonts; b: a name no resources hold; c: itself.
         {6, fonttest::stream("1000 0 0 0 1000 1000 d1 BT /H 1000 Tf 100 0 Td (I) Tj ET")},
         {7, fonttest::stream("1000 0 0 0 1000 1000 d1 BT /Nowhere 1000 Tf (I) Tj ET")},
         {8, fonttest::stream("1000 0 0 0 1000 1000 d1 BT /T 500 Tf (c) Tj ET 0 0 10 10 re f")},
         {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
        "<< /T 5 0 R /H 9 0 R >>", "BT /T 10 Tf (abc) Tj ET");
    QPDFParser loader;
    ASSERT_TRUE(pagerun::runFirstPage(loader, path));
    const QList<type3_glyph_t> &glyphs = loader.currentType3Glyphs();
    const type3_glyph_t *a = fonttest::glyphNamed(glyphs, "a");
    ASSERT_TRUE(a);
    // Helvetica's I: a bar about 0.09 em wide and 0.72 em high, 100 units right of the origin.
    const QRectF bar = a->path.boundingRect();
    EXPECT_GT(bar.left(), 100);
    EXPECT_LT(bar.right(), 300);
    EXPECT_NEAR(bar.top(), 0, 5);
    EXPECT_NEAR(bar.height(), 720, 30);
    const type3_glyph_t *b = fonttest::glyphNamed(glyphs, "b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->path.isEmpty());
    // c holds its own square and, half size, the c of the levels below it.
    const type3_glyph_t *c = fonttest::glyphNamed(glyphs, "c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path.boundingRect(), QRectF(0, 0, 10, 10));
    EXPECT_GT(c->path.elementCount(), 5);
    loader.releasePageFonts();
}

// A procedure that begins with d0 chooses its own colours: each area it paints is kept with
// the colour it was painted in, for gray, RGB and CMYK operands, through q and Q. Areas
// painted with a pattern have no single colour and are left out; areas painted before any
// colour is set take the text's colour (an invalid colour). With d1 the colours are the
// text's, and no areas are kept.
TEST(Type3GlyphProcedure, ColouredGlyphsKeepTheirColours)
{
    PdfFontLoader loader(nullptr, QString(), nullptr);
    type3_glyph_t glyph;
    loader.buf_to_char(nullptr,
                       "1000 0 d0 0 0 10 10 re f "
                       "q 1 0 0 rg 10 0 10 10 re f 0 0 1 RG 4 w 0 0 m 20 0 l S Q "
                       "0.5 g 20 0 10 10 re f* 0 1 1 0 k 30 0 10 10 re f "
                       "/Pattern cs /P0 scn 40 0 10 10 re f 0 1 0 rg 50 0 10 10 re f",
                       glyph);
    ASSERT_EQ(glyph.layers.size(), 6);
    EXPECT_FALSE(glyph.layers[0].colour.isValid());
    EXPECT_EQ(glyph.layers[1].colour, QColor(255, 0, 0));
    EXPECT_TRUE(glyph.layers[2].stroke);
    EXPECT_EQ(glyph.layers[2].colour, QColor(0, 0, 255));
    EXPECT_EQ(glyph.layers[2].area.boundingRect(), QRectF(0, -2, 20, 4));
    // Q brought the fill colour back to the text's; then gray, then CMYK.
    EXPECT_EQ(glyph.layers[3].colour.rgb(), QColor::fromRgbF(0.5, 0.5, 0.5).rgb());
    EXPECT_EQ(glyph.layers[3].area.fillRule(), Qt::OddEvenFill);
    EXPECT_EQ(glyph.layers[4].colour, QColor(255, 0, 0));
    EXPECT_EQ(glyph.layers[5].colour, QColor(0, 255, 0));
    EXPECT_EQ(glyph.layers[5].area.boundingRect(), QRectF(50, 0, 10, 10));
    // The outline keeps every filled area, the pattern's included.
    EXPECT_EQ(glyph.path.boundingRect(), QRectF(0, 0, 60, 10));

    type3_glyph_t plain;
    loader.buf_to_char(nullptr, "1000 0 0 0 10 10 d1 1 0 0 rg 0 0 10 10 re f", plain);
    EXPECT_TRUE(plain.layers.isEmpty());
    EXPECT_EQ(plain.path.boundingRect(), QRectF(0, 0, 10, 10));
    type3_glyph_t uncoloured;
    loader.buf_to_char(nullptr, "1000 0 d0 0 0 10 10 re f", uncoloured);
    EXPECT_TRUE(uncoloured.layers.isEmpty());
}
