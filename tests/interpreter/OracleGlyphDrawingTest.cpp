// Glyphs drawn as the peers draw them, in both drawing modes:
// - characters that the substitute of a font that is not embedded lacks are drawn by nothing,
//   as Ghostscript draws them, not by the substitute's .notdef box, and their text stays in
//   the page (an invisible run of its own);
// - a Type 3 font without /BaseFont whose glyph procedures paint stencil images is drawn in
//   raster mode too, the right way up, as pdftoppm draws it.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleGlyphDrawing", "oracle", 180);

namespace {

// A small page with one font F1 and the given content and extra objects.
QByteArray onePage(const QByteArray &font, const QByteArray &content,
                   QMap<int, QByteArray> extra = {})
{
    QMap<int, QByteArray> objects = extra;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 60] "
                 "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = font;
    return pdffixture::build(objects, "/Root 1 0 R");
}

// The text runs of page 1 as the probe lists them: (text, render mode).
QList<QPair<QString, int>> textRuns(const QString &pdf)
{
    QList<QPair<QString, int>> runs;
    const testsupport::ToolResult r = testsupport::runProbe({"shapes", pdf, "1"});
    const QJsonArray shapes = QJsonDocument::fromJson(r.out).object().value("shapes").toArray();
    for (const QJsonValue &v : shapes) {
        const QJsonObject s = v.toObject();
        if (s.value("type").toString() == "Text")
            runs.append({s.value("text").toString(), s.value("mode").toInt()});
    }
    return runs;
}

} // namespace

TEST(OracleGlyphDrawing, GlyphsASubstituteLacksDrawNothing)
{
    REQUIRE_TOOL("gs");
    // Adobe-Japan1 CIDs 34 and 35 ("AB", which the Droid fallback face lacks) and 846, 847
    // (two kana it has), in a font that is not embedded.
    const QByteArray font = "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular "
                            "/Encoding /Identity-H /DescendantFonts [6 0 R] >>";
    const QMap<int, QByteArray> extra
        = {{6,
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular /CIDSystemInfo "
            "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 7 0 R >>"},
           {7, "<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 4 >>"}};
    const QString dir = testsupport::tempDir() + "/missing";
    const QString pdf = dir + ".pdf";
    ASSERT_TRUE(testsupport::writeFile(
        pdf, onePage(font, "BT /F1 24 Tf 10 20 Td <00220023034E034F> Tj ET", extra)));
    ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
    for (const char *mode : {"shapes", "raster"}) {
        SCOPED_TRACE(mode);
        // The two .notdef boxes Ghostscript does not draw give about 20 dB on this page.
        EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                  30.0);
    }
    const QList<QPair<QString, int>> runs = textRuns(pdf);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.at(0), qMakePair(QString("AB"), 3)) << "kept as invisible text";
    EXPECT_EQ(runs.at(1), qMakePair(QString::fromUtf8("\u3045\u3046"), 0));
}

TEST(OracleGlyphDrawing, Type3ImageGlyphsDrawInBothModes)
{
    REQUIRE_TOOL("pdftoppm");
    // A 16 x 16 stencil, 0 paints: a bar along the top and a stem down the left side, so that
    // a picture upside down or mirrored differs.
    QByteArray stencil;
    for (int y = 0; y < 16; ++y) {
        quint16 bits = 0xffff;
        for (int x = 0; x < 16; ++x) {
            if (y < 4 || x < 4)
                bits &= quint16(~(1u << (15 - x)));
        }
        stencil.append(char(bits >> 8)).append(char(bits & 0xff));
    }
    const QByteArray procedure = "1000 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm "
                                 "BI /IM true /W 16 /H 16 /BPC 1 ID "
        + stencil + " EI Q";
    const QByteArray font = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                            "/FontBBox [0 0 800 800] /FirstChar 97 /LastChar 98 "
                            "/Widths [1000 1000] /Encoding << /Differences [97 /a /b] >> "
                            "/CharProcs << /a 6 0 R /b 6 0 R >> /Resources << >> >>";
    const QMap<int, QByteArray> extra = {{6,
                                          "<< /Length " + QByteArray::number(procedure.size())
                                              + " >>\nstream\n" + procedure + "\nendstream"}};
    // Blue glyphs; a page without them against the drawn one is about 12 dB.
    testsupport::expectBothModesMatchPdftoppm(
        testsupport::tempDir() + "/t3image",
        onePage(font, "0 0 1 rg BT /F1 30 Tf 10 15 Td (abab) Tj ET", extra), 28.0);
}
