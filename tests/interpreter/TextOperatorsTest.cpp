#include "FontTestUtil.h"
#include "PageRunUtil.h"

#include "graphics/gfx_font.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/pdf_content.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <gtest/gtest.h>

namespace {

struct SpanCopy
{
    QByteArray font;
    int objectNumber;
    int mode;
    int wmode;
    int fontSize; // the size recorded with the font when the span was drawn
    gfx_matrix_t matrix;
    QList<gfx_glyph_item_t> glyphs;
    QString text() const
    {
        QString t;
        for (const auto &g : glyphs)
            t += QChar(g.unicode);
        return t;
    }
};

// Runs page 1 of the file through the interpreter and returns the spans it drew.
QList<SpanCopy> runPage(const QString &path, QPDFParser *keep = nullptr)
{
    QPDFParser own;
    QPDFParser &loader = keep ? *keep : own;
    QList<SpanCopy> spans;
    loader.onTextSpan = [&](const gfx_text_span_t *span, const gfx_matrix_t &, int mode) {
        SpanCopy c {span->font->second_name,
                    span->font->object_number,
                    mode,
                    span->wmode,
                    span->font->size,
                    span->matrix,
                    {}};
        for (int i = 0; i < span->count; ++i)
            c.glyphs << span->items[i];
        spans << c;
    };
    EXPECT_TRUE(pagerun::runFirstPage(loader, path));
    if (!keep)
        loader.releasePageFonts();
    return spans;
}

const QByteArray helvetica
    = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
      "/Widths [278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 "
      "556 556 556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 "
      "722 278] /Encoding /WinAnsiEncoding >>";

} // namespace

TEST(TextOperators, GlyphAdvanceSpansAndFlushes)
{
    struct Case
    {
        const char *content;
        QList<QString> spans; // text of each drawn span
        float bOffset; // x of the glyph B minus x of A; < 0 when not checked
    } cases[] = {
        // width(A) = 667: 667 * 0.001 * 12 + Tc 2, scaled by Tz 50.
        {"BT /F1 12 Tf 2 Tc 50 Tz 100 700 Td (AB) Tj ET", {"AB"}, (8.004f + 2) * 0.5f},
        {"BT /F1 10 Tf 100 700 Td (A) Tj 50 0 Td (B) Tj ET", {"AB"}, 50},
        {"BT /F1 10 Tf 100 700 Td (A) Tj 0 -14 Td (B) Tj ET", {"A", "B"}, 6.67f - 6.67f},
        // Every way to the next line ends the line's span, whatever way the text runs.
        {"BT /F1 10 Tf 14 TL 100 700 Td (A) Tj (B) ' ET", {"A", "B"}, 0},
        {"BT /F1 10 Tf 14 TL 100 700 Td (A) Tj 1 2 (B) \" ET", {"A", "B"}, 0},
        {"BT /F1 10 Tf 14 TL 100 700 Td (A) Tj T* (B) Tj ET", {"A", "B"}, 0},
        {"BT /F1 10 Tf 0 1 -1 0 100 700 Tm (A) Tj 0 -14 Td (B) Tj ET", {"A", "B"}, -1},
        {"BT /F1 10 Tf 0 1 -1 0 100 700 Tm (A) Tj 20 0 Td (B) Tj ET", {"AB"}, -1},
        {"BT /F1 10 Tf 100 700 Td [(A) -500 (B)] TJ ET", {"AB"}, 6.67f + 5},
        {"BT /F1 10 Tf 5 Tw 100 700 Td (A B) Tj ET", {"A B"}, -1},
        {"BT /F1 10 Tf 100 700 Td (A) Tj 2 0 0 2 0 0 Tm (B) Tj ET", {"A", "B"}, -1},
        // Selecting the font in use again at the same size keeps the span; another size ends it.
        {"BT /F1 10 Tf 100 700 Td (A) Tj /F1 10 Tf (B) Tj ET", {"AB"}, 6.67f},
        {"BT /F1 10 Tf 100 700 Td (A) Tj /F1 12 Tf (B) Tj ET", {"A", "B"}, 6.67f},
    };
    for (const Case &c : cases) {
        const QString path
            = fonttest::writePdf("ops.pdf", {{5, helvetica}}, "<< /F1 5 0 R >>", c.content);
        const QList<SpanCopy> spans = runPage(path);
        QList<QString> texts;
        for (const SpanCopy &s : spans)
            texts << s.text();
        EXPECT_EQ(texts, c.spans) << c.content;
        if (c.bOffset >= 0 && !spans.isEmpty()) {
            QList<gfx_glyph_item_t> all;
            for (const SpanCopy &s : spans)
                all += s.glyphs;
            ASSERT_EQ(all.size(), 2) << c.content;
            EXPECT_NEAR(all[1].x - all[0].x, c.bOffset, 0.01) << c.content;
        }
    }
}

TEST(TextOperators, WordSpacingRenderModesAndSize)
{
    const QString path = fonttest::writePdf(
        "modes.pdf", {{5, helvetica}}, "<< /F1 5 0 R >>",
        "BT /F1 10 Tf 5 Tw 0 0 Td (A B) Tj 3 Tr (C) Tj 7 Tr (D) Tj 9 Tr (E) Tj ET "
        "BT /F1 0.4 Tf 0 Tr (F) Tj ET");
    QPDFParser loader;
    const QList<SpanCopy> spans = runPage(path, &loader);
    ASSERT_EQ(spans.size(), 4) << "mode 9 draws nothing";
    EXPECT_EQ(spans[0].mode, 0);
    // Space is 278 wide: B starts at 6.67 + 2.78 + Tw 5.
    EXPECT_NEAR(spans[0].glyphs[2].x, 6.67 + 2.78 + 5, 0.01);
    EXPECT_EQ(spans[1].mode, 3);
    EXPECT_EQ(spans[2].mode, 7);
    EXPECT_EQ(spans[3].text(), "F");
    EXPECT_EQ(spans[3].fontSize, 1) << "a size below 1 is recorded as 1, never 0";
    EXPECT_EQ(spans[0].fontSize, 10);
    EXPECT_EQ(loader.pageFontCount(), 1);
    loader.releasePageFonts();
    EXPECT_EQ(loader.pageFontCount(), 0);
}

TEST(TextOperators, DirectFontDictionariesKeepTheirOwnFonts)
{
    const QByteArray courier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    const QByteArray times = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
    const QString path
        = fonttest::writePdf("direct.pdf", {}, "<< /F1 " + courier + " /F2 " + times + " >>",
                             "BT /F1 10 Tf (A) Tj /F2 10 Tf (B) Tj /F1 10 Tf (C) Tj ET");
    QPDFParser loader;
    const QList<SpanCopy> spans = runPage(path, &loader);
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(spans[0].font, "Courier");
    EXPECT_EQ(spans[1].font, "Times-Roman");
    EXPECT_EQ(spans[2].font, "Courier");
    EXPECT_EQ(spans[0].objectNumber, -1);
    EXPECT_EQ(loader.pageFontCount(), 2) << "F1 is reused, not loaded twice";
    loader.releasePageFonts();
}

TEST(TextOperators, TwoByteCodesVerticalTextAndWordSpacing)
{
    const QString path = fonttest::writePdf(
        "cid.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
          "/DescendantFonts [6 0 R] >>"},
         {6,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (Identity) >> /DW 500 >>"},
         {7,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-V "
          "/DescendantFonts [6 0 R] >>"}},
        "<< /F1 5 0 R /F2 7 0 R >>",
        "BT /F1 10 Tf 4 Tw <00410020004200> Tj ET BT /F2 10 Tf <00410042> Tj ET");
    const QList<SpanCopy> spans = runPage(path);
    ASSERT_EQ(spans.size(), 3);
    const SpanCopy &h = spans[0];
    ASSERT_EQ(h.glyphs.size(), 3);
    // Each code advances 500 * 0.001 * 10; code 32 of the two-byte encoding also takes Tw.
    EXPECT_NEAR(h.glyphs[1].x - h.glyphs[0].x, 5, 0.01);
    EXPECT_NEAR(h.glyphs[2].x - h.glyphs[1].x, 5 + 4, 0.01);
    // The cut-off last byte decodes as code 0, CID 0: the substitute's .notdef, which draws
    // nothing, so it is invisible text of its own after the others.
    const SpanCopy &cut = spans[1];
    ASSERT_EQ(cut.glyphs.size(), 1);
    EXPECT_EQ(cut.mode, 3);
    EXPECT_NEAR(cut.glyphs[0].x - h.glyphs[2].x, 5, 0.01);
    const SpanCopy &v = spans[2];
    EXPECT_EQ(v.wmode, 1);
    ASSERT_EQ(v.glyphs.size(), 2);
    // Vertical: origin moved by (-w/2, -880) thousandths; advance -1000 thousandths.
    EXPECT_NEAR(v.glyphs[0].x, -2.5, 0.01);
    EXPECT_NEAR(v.glyphs[0].y, -8.8, 0.01);
    EXPECT_NEAR(v.glyphs[1].y - v.glyphs[0].y, -10, 0.01);
}

TEST(TextOperators, Type3FontsAndTheirGlyphLists)
{
    auto type3 = [](const char *name, const char *glyph) {
        return QByteArray("<< /Type /Font /Subtype /Type3 /BaseFont /") + name
            + " /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] /FirstChar 65 "
              "/LastChar 66 /Widths [500 600] /Encoding << /Differences [65 /"
            + glyph + " /b 255 /c /d] >> /CharProcs << /" + glyph + " 9 0 R /d 10 0 R >> >>";
    };
    const QString path = fonttest::writePdf(
        "type3.pdf",
        {{5, type3("One", "a")},
         {6, type3("Two", "z")},
         {9,
          fonttest::stream("1000 0 0 0 1000 1000 d1 0 0 m 100 0 l 100 100 l h f "
                           "0 0 1000 1000 re f 2 0 0 2 0 0 cm 1 0 0 1 10 0 cm")},
         {10, fonttest::stream("0 0 d0")}},
        "<< /T1 5 0 R /T2 6 0 R >>", "BT /T1 10 Tf (AB) Tj /T2 10 Tf (A) Tj /T1 10 Tf ET");
    QPDFParser loader;
    const QList<SpanCopy> spans = runPage(path, &loader);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_NEAR(spans[0].glyphs[1].x - spans[0].glyphs[0].x, 5, 0.001);
    EXPECT_EQ(spans[0].text(), "ab");
    // After selecting the first font again its glyph list is current again.
    const QList<type3_glyph_t> &glyphs = loader.currentType3Glyphs();
    ASSERT_EQ(glyphs.size(), 2);
    EXPECT_EQ(glyphs[0].code, 65);
    EXPECT_EQ(glyphs[0].name, "a");
    EXPECT_EQ(glyphs[1].code, 255) << "names after code 255 all land on 255";
    EXPECT_EQ(glyphs[1].name, "d");
    const type3_glyph_t &a = glyphs[0];
    EXPECT_EQ(a.d1[0], 1000);
    EXPECT_EQ(a.d1[5], 1000);
    // A closed triangle and the rectangle re adds, which covers it: the outline is that of
    // both, the triangle still filled (not cut out of the rectangle), and the glyph keeps
    // the two fills as areas of its own. The cm operators after them move neither.
    EXPECT_EQ(a.path.boundingRect(), QRectF(0, 0, 1000, 1000));
    EXPECT_TRUE(a.path.contains(QPointF(60, 20)));
    EXPECT_TRUE(a.path.contains(QPointF(500, 500)));
    EXPECT_EQ(a.layers.size(), 2);
    // translate(10, 0) applied first, then scale 2.
    EXPECT_FLOAT_EQ(a.matrix.a, 2);
    EXPECT_FLOAT_EQ(a.matrix.e, 20);
    loader.releasePageFonts();
}

// Names that the glyph list does not know, and codes without a name, stand for their own
// code when it is printable; known names keep their character.
TEST(TextOperators, Type3CodesWithoutKnownNamesStandForThemselves)
{
    const QString path
        = fonttest::writePdf("type3names.pdf",
                             {{5,
                               "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                               "/FontBBox [0 0 1000 1000] /FirstChar 32 /LastChar 66 /Widths [500] "
                               "/Encoding << /Differences [65 /square /eacute 7 /bell] >> "
                               "/CharProcs << /square 9 0 R >> >>"},
                              {9, fonttest::stream("1000 0 0 0 1000 1000 d1 0 0 100 100 re f")}},
                             "<< /T1 5 0 R >>", "BT /T1 10 Tf (AB \007) Tj ET");
    const QList<SpanCopy> spans = runPage(path);
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].text(), QString::fromUtf8("A\u00e9 ?"));
}

TEST(Type3Load, WidthsNamesAndFailures)
{
    const QString path = fonttest::writePdf(
        "t3load.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 "
          "/LastChar 66 /Widths [500 600] /CharProcs << >> >>"},
         {6,
          "<< /Type /Font /Subtype /Type3 /FirstChar 300 /LastChar 400 /Widths [7 8] "
          "/CharProcs << >> >>"}});
    PdfParser parser(path, QString());
    PdfFontLoader loader(&parser, testsupport::binDir() + "/", nullptr, 3);
    PdfObjectHolder dict(parser.GetObject(5));
    pdf_font_info_t *info = nullptr;
    ASSERT_EQ(loader.load_font(&info, dict.get()), 0);
    EXPECT_STREQ(info->font->name, "nonameT3-N8") << "object number plus the page index";
    EXPECT_EQ(info->hmtxCount, 2);
    EXPECT_EQ(pdf_font_info_width_of(info, 65).width, 500);
    EXPECT_EQ(pdf_font_info_width_of(info, 66).width, 600);
    EXPECT_FLOAT_EQ(info->font->t3widths[65], 0.5f);
    EXPECT_FLOAT_EQ(info->font->t3widths[66], 0.6f);
    pdf_font_info_release(info);
    PdfObjectHolder other(parser.GetObject(6));
    ASSERT_EQ(loader.load_font(&info, other.get()), 0);
    EXPECT_EQ(info->hmtxCount, 1) << "FirstChar 300: only code 0";
    EXPECT_EQ(pdf_font_info_width_of(info, 0).width, 7000);
    pdf_font_info_release(info);
}
