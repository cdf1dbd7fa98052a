// Type 3 glyphs drawn by inline images: the glyph record carries the picture.

#include "../pdf/LogCapture.h"
#include "FontTestUtil.h"
#include "PageRunUtil.h"

#include "interpreter/QPDFParser.h"

#include <gtest/gtest.h>

namespace {

// A literal that may hold NUL bytes.
template<size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

} // namespace

TEST(Type3ImageGlyphs, InlineImagesBecomeGlyphPictures)
{
    // a: a 1-bit stencil whose rows are opposite; numbers and operators after EI are not read.
    // b: an RGB picture; c: a colour space named in the font's own resources.
    // d: BI without ID: no picture, no outline, the matrix read before it stays.
    const QByteArray stencil = "1000 0 d0 q 800 0 0 600 0 0 cm BI /IM true /W 8 /H 2 /BPC 1 ID "
                               "\xF0\x0F EI Q 0 0 m 100 0 l 100 100 l h f";
    const QByteArray rgb
        = bytes("1000 0 d0 BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xFF\x00\x00\x00\x00\xFF"
                " EI");
    const QByteArray named = bytes("1000 0 d0 BI /W 1 /H 1 /CS /Mine /BPC 8 ID \x00\xFF\x00 EI");
    const QByteArray broken = "1000 0 d0 2 0 0 2 0 0 cm BI /W 1 /H 1 /BPC 8";
    const QString path = fonttest::writePdf(
        "t3image.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
          "/FontBBox [0 0 1000 1000] /FirstChar 97 /LastChar 100 /Widths [1000 500 750.5 0] "
          "/Encoding << /Differences [97 /a /b /c /d] >> "
          "/CharProcs << /a 6 0 R /b 7 0 R /c 8 0 R /d 9 0 R >> "
          "/Resources << /ColorSpace << /Mine /DeviceRGB >> >> >>"},
         {6, fonttest::stream(stencil)},
         {7, fonttest::stream(rgb)},
         {8, fonttest::stream(named)},
         {9, fonttest::stream(broken)}},
        "<< /T1 5 0 R >>", "BT /T1 10 Tf (abcd) Tj ET");

    LogCapture log;
    QPDFParser loader;
    ASSERT_TRUE(pagerun::runFirstPage(loader, path));
    const QList<type3_glyph_t> &glyphs = loader.currentType3Glyphs();
    ASSERT_EQ(glyphs.size(), 4);

    const type3_glyph_t *a = fonttest::glyphNamed(glyphs, "a");
    ASSERT_TRUE(a);
    // Each glyph keeps the advance the font declares for its code (a saved copy writes it).
    EXPECT_FLOAT_EQ(a->advance, 1000);
    EXPECT_FLOAT_EQ(fonttest::glyphNamed(glyphs, "b")->advance, 500);
    EXPECT_FLOAT_EQ(fonttest::glyphNamed(glyphs, "c")->advance, 750.5f);
    ASSERT_FALSE(a->image.isNull());
    EXPECT_EQ(a->image.size(), QSize(8, 2));
    EXPECT_TRUE(a->path.isEmpty()) << "the outline after EI is not read";
    EXPECT_FLOAT_EQ(a->matrix.a, 800);
    EXPECT_FLOAT_EQ(a->matrix.d, 600);
    // Row 0 is 11110000, row 1 00001111: each row's halves differ and the rows mirror.
    const QImage &s = a->image;
    EXPECT_NE(s.pixel(0, 0), s.pixel(7, 0));
    EXPECT_EQ(s.pixel(0, 0), s.pixel(7, 1));
    EXPECT_EQ(s.pixel(7, 0), s.pixel(0, 1));

    const type3_glyph_t *b = fonttest::glyphNamed(glyphs, "b");
    ASSERT_TRUE(b);
    ASSERT_EQ(b->image.size(), QSize(2, 1));
    EXPECT_EQ(b->image.pixelColor(0, 0).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(b->image.pixelColor(1, 0).rgb(), qRgb(0, 0, 255));

    const type3_glyph_t *c = fonttest::glyphNamed(glyphs, "c");
    ASSERT_TRUE(c);
    ASSERT_EQ(c->image.size(), QSize(1, 1));
    EXPECT_EQ(c->image.pixelColor(0, 0).rgb(), qRgb(0, 255, 0));

    const type3_glyph_t *d = fonttest::glyphNamed(glyphs, "d");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->image.isNull());
    EXPECT_TRUE(d->path.isEmpty());
    EXPECT_FLOAT_EQ(d->matrix.a, 2);
    EXPECT_TRUE(LogCapture::contains("ERROR QPDFParser::buf_to_char"));
    loader.releasePageFonts();
}
