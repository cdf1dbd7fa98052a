// Text in Type 3 fonts goes out of a plain save drawn as the file drew it: glyph procedures
// that paint with the font's own resources (text in nested fonts, patterns) are kept with a
// copy of those resources, a glyph of a coloured procedure (d0) stays one, and a glyph that
// fills a shape and strokes its outline draws the same after a second save. Poppler draws
// each page as it drew the original, qpdf finds nothing wrong and a second save draws as the
// first.
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "writer/PassThroughFixtures.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveType3PassThrough", "oracle", 300);

namespace {

using testsupport::runProbe;

using Type3Case = passthrough::PageCase;

// A Type 3 font of one glyph per code (`differences` as /Differences), glyph space a
// thousandth of text space.
QByteArray type3Font(const QByteArray &charProcs, const QByteArray &differences, int first,
                     const QByteArray &widths, const QByteArray &resources)
{
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
           "0.001 0 0] /CharProcs << "
        + charProcs + " >> /Encoding << /Type /Encoding /Differences [" + differences
        + "] >> /FirstChar " + QByteArray::number(first) + " /LastChar "
        + QByteArray::number(first + int(widths.split(' ').size()) - 1) + " /Widths [" + widths
        + "] /Resources << " + resources + " >> >>";
}

QList<Type3Case> type3Cases()
{
    using passthrough::streamObject;
    return {
        // The glyph strokes a square and shows text in Helvetica and in a second Type 3 font,
        // whose glyph fills with a tiling pattern; the page shows it in render mode 2, which
        // strokes the nested Helvetica glyph too.
        {"procedure showing nested fonts and a pattern",
         "/Font << /A 10 0 R >>",
         "0 0 1 RG BT 2 Tr /A 60 Tf 20 20 Td (a) Tj ET",
         {{10, type3Font("/a 11 0 R", "97 /a", 97, "1000", "/Font << /B 12 0 R /H 15 0 R >>")},
          {11,
           streamObject("",
                        "1000 0 d0\n0 0 0 RG 40 w 50 50 900 900 re S\n"
                        "BT /B 400 Tf 100 120 Td (c) Tj ET\n"
                        "BT /H 500 Tf 520 500 Td (H) Tj ET\n")},
          {12, type3Font("/c 13 0 R", "99 /c", 99, "1000", "/Pattern << /P 14 0 R >>")},
          {13, streamObject("", "1000 0 d0\n/Pattern cs /P scn 0 0 900 900 re f\n")},
          {14,
           streamObject("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                        "/BBox [0 0 100 100] /XStep 100 /YStep 100 /Resources << >>",
                        "1 0 0 rg 0 0 50 50 re f 0 0.6 0 rg 50 50 50 50 re f")},
          {15, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
         "/PatternType 1"},
        // A coloured procedure (d0) that sets no colour: readers draw such glyphs without
        // caching them in their box, the copy is drawn the same way. Word spacing moves the
        // glyph of code 32 as well.
        {"coloured procedure without colours",
         "/Font << /A 20 0 R >>",
         "BT /A 20 Tf 50 Tw 100 40 Td (! !) Tj ET",
         {{20, type3Font("/A 21 0 R", "32 /A 33 /A", 32, "500 500", "")},
          {21,
           streamObject("",
                        "500 0 d0\n50 50 50 400 re 400 50 50 400 re 50 400 400 50 re "
                        "50 200 400 50 re f\n")}},
         {}},
        // A dashed triangle filled and stroked (b*): the copy fills the shape and the stroke's
        // outline one after the other, which a second save keeps apart.
        {"procedure filling and stroking a shape",
         "/Font << /A 30 0 R >>",
         "0 0 1 rg 1 0 0 RG BT /A 40 Tf 20 20 Td (aa) Tj ET",
         {{30, type3Font("/t 31 0 R", "97 /t", 97, "1000", "")},
          {31,
           streamObject("",
                        "1000 0 0 0 750 750 d1\n20 w [100 100] 0 d\n"
                        "20 20 m 350 730 l 730 20 l b*\n")}},
         {}},
        // Invisible text (3 Tr) in a Type 3 font: readers draw nothing, and neither does the
        // copy, whose glyphs are written from what the procedure drew.
        {"invisible text",
         "/Font << /A 40 0 R >>",
         "BT 3 Tr /A 40 Tf 20 20 Td (aa) Tj ET",
         {{40, type3Font("/s 41 0 R", "97 /s", 97, "1000", "")},
          {41, streamObject("", "1000 0 0 0 750 750 d1\n0 0 750 750 re f\n")}},
         {}},
    };
}

} // namespace

TEST(SaveType3PassThrough, GlyphsAreDrawnAsRead)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QList<Type3Case> cases = type3Cases();
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  again = dir.filePath("again.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, passthrough::casesFile(cases, "[0 0 200 100]", "")));
    ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
    const QByteArray syntax = passthrough::plainSyntax(out, dir.filePath("plain.pdf"));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(syntax.contains(cases[i].kept)) << cases[i].kept.constData();
        const QImage a = passthrough::pageImage(in, i + 1, 100, dir.filePath("a"));
        const QImage b = passthrough::pageImage(out, i + 1, 100, dir.filePath("b"));
        const QImage c = passthrough::pageImage(again, i + 1, 100, dir.filePath("c"));
        ASSERT_FALSE(a.isNull());
        EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
        EXPECT_EQ(b, c);
    }
}
