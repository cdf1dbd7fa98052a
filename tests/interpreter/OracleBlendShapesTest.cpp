// Paths drawn in a group with a blend mode, loaded as editable shapes, are composited with the
// page below them by that mode, as pdftoppm draws them (Ghostscript for knockout groups): a
// darkening group over a green fill, a multiplying form over grey and a multiplying highlight
// annotation over a black bar. The raster drawing is held to the same reference, and so are fills
// inside a group that is not isolated and inside knockout groups.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleBlendShapes", "oracle", 120);

TEST(OracleBlendShapes, BlendedPathsMeetTheBackdrop)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    struct Case
    {
        const char *name;
        QByteArray content; // page content; /G is the blended ExtGState, /F the form
        QByteArray blend; // the ExtGState's blend mode
        QByteArray form; // the form's content
        QByteArray formExtra; // more entries of the form dictionary
        QByteArray annots; // the page's /Annots entry
    };
    const QByteArray highlightAp = "/G gs /F Do";
    const QByteArray formResources
        = " /Resources << /ExtGState << /G 7 0 R /A 9 0 R /M 10 0 R >> >>";
    const QByteArray maskForm = "0.5 g 0 0 200 200 re f";
    const Case cases[] = {
        {"darken-group", "0 1 0 rg 0 0 110 200 re f q /G gs /F Do Q", "/Darken",
         "1 0.6 0 rg 90 0 110 100 re f 1 0 0 rg 90 100 110 100 re f",
         "/Group << /S /Transparency >>", ""},
        {"multiply-form", "0.8 g 0 0 200 200 re f q /G gs /F Do Q", "/Multiply",
         "0 0 1 rg 50 50 100 100 re f", "", ""},
        {"highlight", "0 g 20 90 160 20 re f", "/Multiply", "1 1 0 rg 10 80 180 40 re f", "",
         "/Annots [6 0 R]"},
        // A group that is not isolated: the multiplying fill inside it meets the page's yellow.
        {"multiply-in-group", "1 1 0 rg 0 0 200 200 re f /F Do", "/Multiply",
         "/G gs 0 1 1 rg 40 30 120 100 re f", "/Group << /S /Transparency >>" + formResources, ""},
        // Knockout groups: each fill meets the group's initial backdrop, not the fill before it
        // (half-opaque fills, a multiplying pair over yellow, a fill under a soft mask).
        {"knockout-isolated", "/F Do", "/Multiply",
         "/A gs 1 0 0 rg 20 30 100 80 re f 0 0 1 rg 70 50 100 80 re f",
         "/Group << /S /Transparency /I true /K true >>" + formResources, ""},
        {"knockout-multiply", "1 1 0 rg 0 0 200 200 re f /F Do", "/Multiply",
         "/G gs 0 1 1 rg 40 30 120 100 re f 1 0 1 rg 100 80 80 80 re f",
         "/Group << /S /Transparency /K true >>" + formResources, ""},
        {"knockout-soft-mask", "/F Do", "/Multiply",
         "1 0 0 rg 20 30 100 80 re f /M gs 0 0 1 rg 70 30 100 80 re f",
         "/Group << /S /Transparency /I true /K true >>" + formResources, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testsupport::tempDir() + "/" + c.name;
        const QString pdf = dir + ".pdf";
        const QByteArray &page = c.content;
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                     "/Resources << /ExtGState << /G 7 0 R >> /XObject << /F 5 0 R >> >> "
            + c.annots + " >>";
        objects[4] = "<< /Length " + QByteArray::number(page.size()) + " >>\nstream\n" + page
            + "\nendstream";
        objects[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] " + c.formExtra
            + " /Length " + QByteArray::number(c.form.size()) + " >>\nstream\n" + c.form
            + "\nendstream";
        // The highlight's appearance sets the blend mode and draws the form.
        objects[6] = "<< /Type /Annot /Subtype /Highlight /Rect [10 80 190 120] /C [1 1 0] "
                     "/QuadPoints [10 120 190 120 10 80 190 80] /AP << /N 8 0 R >> >>";
        objects[7] = "<< /Type /ExtGState /BM " + c.blend + " >>";
        objects[8] = "<< /Type /XObject /Subtype /Form /BBox [10 80 190 120] /Resources << "
                     "/ExtGState << /G 7 0 R >> /XObject << /F 5 0 R >> >> /Length "
            + QByteArray::number(highlightAp.size()) + " >>\nstream\n" + highlightAp
            + "\nendstream";
        objects[9] = "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>";
        objects[10] = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 11 0 R >> >>";
        objects[11] = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S "
                      "/Transparency /CS /DeviceGray >> /Length "
            + QByteArray::number(maskForm.size()) + " >>\nstream\n" + maskForm + "\nendstream";
        ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
        // pdftoppm composites the elements of a knockout group with each other; Ghostscript
        // knocks them out (drawing without anti-aliasing: with it, it composites those of a
        // group that is not isolated too).
        const bool knockout = QByteArray(c.name).startsWith("knockout");
        if (knockout)
            ASSERT_EQ(
                testsupport::runTool("gs",
                                     {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                      "-r72", "-sOutputFile=" + dir + ".ppm", pdf})
                    .exitCode,
                0);
        else
            ASSERT_EQ(
                testsupport::runTool("pdftoppm", {"-r", "72", "-singlefile", pdf, dir}).exitCode,
                0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // Painted normally, the overlap (a tenth of the page or more) costs about 20 dB.
            EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                      35.0);
        }
    }
}
