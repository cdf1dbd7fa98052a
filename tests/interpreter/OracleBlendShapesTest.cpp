// Paths drawn in a group with a blend mode, loaded as editable shapes, are composited with the
// page below them by that mode, as pdftoppm draws them: a darkening group over a green fill, a
// multiplying form over grey and a multiplying highlight annotation over a black bar. The
// raster drawing is held to the same reference.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleBlendShapes", "oracle", 120);

TEST(OracleBlendShapes, BlendedPathsMeetTheBackdrop)
{
    REQUIRE_TOOL("pdftoppm");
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
    const Case cases[] = {
        {"darken-group", "0 1 0 rg 0 0 110 200 re f q /G gs /F Do Q", "/Darken",
         "1 0.6 0 rg 90 0 110 100 re f 1 0 0 rg 90 100 110 100 re f",
         "/Group << /S /Transparency >>", ""},
        {"multiply-form", "0.8 g 0 0 200 200 re f q /G gs /F Do Q", "/Multiply",
         "0 0 1 rg 50 50 100 100 re f", "", ""},
        {"highlight", "0 g 20 90 160 20 re f", "/Multiply", "1 1 0 rg 10 80 180 40 re f", "",
         "/Annots [6 0 R]"},
        // Inside an isolated group the fills blend with the group's own content, which is
        // empty below the first: they keep their colours, not washed out by the white page.
        {"isolated-group", "q /F Do Q", "/SoftLight",
         "/G gs 1 0.3 0.3 rg 20 40 100 100 re f 0.3 1 0.3 rg 80 20 100 100 re f",
         "/Group << /S /Transparency /I true >>", ""},
        // An image drawn under a blend mode is composited with it.
        {"image", "0.8 g 0 0 200 200 re f q /G gs 100 0 0 100 50 50 cm /Im Do Q", "/Multiply", "",
         "", ""},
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
                     "/Resources << /ExtGState << /G 7 0 R >> /XObject << /F 5 0 R /Im 9 0 R >> >> "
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
        objects[9] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                     "/DeviceRGB /BitsPerComponent 8 /Length 3 >>\nstream\n"
            + QByteArray("\x20\x40\xff", 3) + "\nendstream";
        ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
        ASSERT_EQ(testsupport::runTool("pdftoppm", {"-r", "72", "-singlefile", pdf, dir}).exitCode,
                  0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // Painted normally, the overlap (a tenth of the page or more) costs about 20 dB.
            EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                      35.0);
        }
    }
}
