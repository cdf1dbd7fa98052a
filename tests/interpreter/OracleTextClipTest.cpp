// Text used as a clip (rendering modes 4 to 7), drawn by the loader both ways, against
// Ghostscript: what is painted after the text object is clipped to its glyphs, and the text that
// makes the clip (stroked here) is not clipped by it.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleTextClip", "oracle", 120);

namespace {

// One page of 300 x 260 points with the given content, Helvetica as /F1 and a red-to-blue
// axial shading as pattern /P0.
QByteArray onePagePdf(const QByteArray &content)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 260] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> /Pattern << /P0 6 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    objects[6] = "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
                 "/Coords [0 0 300 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
                 "/C1 [0 0 1] /N 1 >> >> >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

} // namespace

TEST(OracleTextClip, LaterPaintingIsClippedToTheGlyphs)
{
    REQUIRE_TOOL("gs");
    const QString dir = testsupport::tempDir() + "/textclip";
    const QString pdf = dir + ".pdf";
    // Clip only (7), then a framed box; stroke and clip (5) and fill and clip (4) in one text
    // object, then the whole page filled; fill, stroke and clip (6), then a box half way down;
    // the same with a pattern fill (painted inside the glyphs while the clip is being made),
    // then a band filled.
    ASSERT_TRUE(testsupport::writeFile(
        pdf,
        onePagePdf("q 1 0 0 RG 6 w BT /F1 44 Tf 10 150 Td 7 Tr (Clip) Tj ET "
                   "0 0 1 rg 5 140 200 50 re B Q\n"
                   "q 0 1 0 RG 6 w BT /F1 44 Tf 10 90 Td 5 Tr (Mix) Tj 4 Tr (ed) Tj ET "
                   "0 g 0 0 300 200 re f Q\n"
                   "q 1 0 0 rg 0 0 1 RG 4 w BT /F1 44 Tf 10 30 Td 6 Tr (Both) Tj ET "
                   "0 1 0 rg 0 0 300 50 re f Q\n"
                   "q 0 0 0 RG 2 w BT /F1 44 Tf 10 210 Td 6 Tr /Pattern cs /P0 scn (Pat) Tj ET "
                   "1 0.5 0 rg 0 200 300 60 re f Q\n")));
    // Ghostscript is the reference: pdftoppm leaves text that a pattern fills out of the clip.
    ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
    for (const char *mode : {"shapes", "raster"}) {
        SCOPED_TRACE(mode);
        // Unclipped fills cover the page (about 2 dB), a clip lost while a pattern is painted
        // in it leaves the band unclipped (about 10), glyphs clipped by their own text lose
        // the outer half of their strokes (about 15); glyph shapes and stroke joins that
        // differ from Ghostscript's leave 23 to 25.
        EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                  18.0);
    }
}

TEST(OracleTextClip, ShadingInsideGlyphsStaysInsideThemInAGroup)
{
    REQUIRE_TOOL("gs");
    const QString dir = testsupport::tempDir() + "/textclipgroup";
    const QString pdf = dir + ".pdf";
    // Text filled with a shading pattern (the run is drawn in a group of its own), and text
    // used as a clip for a shading inside a transparency group: in both the shading must
    // show only through the glyphs, never as its whole rectangle.
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 260] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> /Pattern << /P0 6 0 R >> "
                 "/XObject << /X0 7 0 R >> >> >>";
    const QByteArray content = "BT /F1 48 Tf 10 180 Td /Pattern cs /P0 scn (SHADE) Tj ET\n"
                               "q 1 0 0 1 10 40 cm /X0 Do Q\n";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
    const QByteArray shading
        = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 0] /Function << "
          "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>";
    objects[6] = "<< /PatternType 2 /Shading " + shading + " >>";
    const QByteArray form = "BT /F1 60 Tf 0 20 Td 7 Tr (CLIP) Tj ET /Sh0 sh";
    objects[7] = "<< /Type /XObject /Subtype /Form /BBox [0 0 280 100] /Group << /S "
                 "/Transparency /I true >> /Resources << /Font << /F1 5 0 R >> /Shading << "
                 "/Sh0 "
        + shading + " >> >> /Length " + QByteArray::number(form.size()) + " >>\nstream\n" + form
        + "\nendstream";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
    ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
    for (const char *mode : {"shapes", "raster"}) {
        SCOPED_TRACE(mode);
        // The shading's whole rectangles drawn in place of the glyphs give about 12 dB;
        // glyph edges that differ from Ghostscript's leave over 25.
        EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                  22.0);
    }
}
