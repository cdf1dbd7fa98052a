// Pages drawn both ways (raster and shapes) against pdftoppm where the drawing went wrong on
// real files: a shading that painted past its own box (and sh painting the shading's
// background), an operator given more numbers than it takes, blend modes over the page's
// transparent backdrop, and neutral Lab colours.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleDrawingFaults", "oracle", 180);

namespace {

// A one-page file of 200 x 200 points with the given content and resources, and more objects
// from number 5.
QByteArray drawingFaultPage(const QByteArray &content, const QByteArray &resources,
                            const QMap<int, QByteArray> &more = {})
{
    QMap<int, QByteArray> objects = more;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources
        + " >> /Contents 4 0 R >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

// A red-to-blue axial shading across the middle of the page, extended both ways, with more
// entries.
QByteArray axialShading(const QByteArray &extra)
{
    return "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [50 0 150 0] " + extra
        + " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"
          " /Extend [true true] >>";
}

} // namespace

TEST(OracleDrawingFaults, ShadingPaintsOnlyInsideItsBox)
{
    REQUIRE_TOOL("pdftoppm");
    struct Case
    {
        const char *name;
        QByteArray content;
        QByteArray resources;
    };
    const Case cases[] = {
        // Painted by sh: the box clips it, as a clip path would.
        {"sh-box", "/Sh sh", "/Shading << /Sh " + axialShading("/BBox [60 60 140 140]") + " >>"},
        // Turned and sheared by the matrix with the shading.
        {"sh-box-turned", "q 1 0.3 -0.2 0.8 30 10 cm /Sh sh Q",
         "/Shading << /Sh " + axialShading("/BBox [60 60 140 140]") + " >>"},
        // A pattern fill of a larger square: the box limits the shading and its background.
        {"pattern-box", "/Pattern cs /P scn 20 20 160 160 re f",
         "/Pattern << /P << /PatternType 2 /Shading "
             + axialShading("/Background [0 1 0] /BBox [60 60 140 140]") + " >> >>"},
        // sh paints the shading alone, never its background.
        {"sh-background", "/Sh sh",
         "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceGray /Background [0.5]"
         " /Coords [50 0 150 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.2] /C1 [0.8]"
         " /N 1 >> >> >>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/" + c.name,
                                                  drawingFaultPage(c.content, c.resources), 26.0);
    }
}

TEST(OracleDrawingFaults, OperatorsTakeTheNumbersNextToThem)
{
    REQUIRE_TOOL("pdftoppm");
    // Numbers left over before an operator: each takes the last ones (l goes to 180 100, re
    // draws 60 60 80 80, rg paints blue).
    const QByteArray content = "1 0 0 rg 20 20 m 180 20 l 5 180 100 l 20 180 l h f "
                               "9 0 1 0 0 1 rg 1 2 60 60 80 80 re f";
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/extra-operands",
                                              drawingFaultPage(content, QByteArray()), 30.0);
}

TEST(OracleDrawingFaults, BlendModesMeetTheTransparentPage)
{
    REQUIRE_TOOL("pdftoppm");
    // The page is a group over the paper with a transparent backdrop: where nothing was painted,
    // a Difference or Screen fill shows its own colour (crimson, not the cyan of a Difference
    // with white); over the blue fill it blends with the blue.
    const QByteArray resources = "/ExtGState << /D << /BM /Difference >> /S << /BM /Screen >> >>"
                                 " /XObject << /F 5 0 R >>";
    const QByteArray crimson = "0.86 0.08 0.24 rg ";
    struct Case
    {
        const char *name;
        QByteArray content;
        QByteArray form;
        QByteArray group;
    };
    const Case cases[] = {
        {"difference-bare-page", "/D gs " + crimson + "20 20 160 160 re f", "", ""},
        {"screen-over-blue", "0 0 1 rg 0 0 100 200 re f /S gs " + crimson + "20 20 160 160 re f",
         "", ""},
        {"difference-in-group", "0 0 1 rg 0 0 100 200 re f /F Do",
         "/D gs " + crimson + "20 20 160 160 re f", "/Group << /S /Transparency >>"},
        {"difference-isolated-group", "0 0 1 rg 0 0 100 200 re f /D gs /F Do",
         crimson + "20 20 160 160 re f", "/Group << /S /Transparency /I true >>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> more;
        more[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] " + c.group
            + " /Resources << " + resources + " >> /Length " + QByteArray::number(c.form.size())
            + " >>\nstream\n" + c.form + "\nendstream";
        testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/" + c.name,
                                                  drawingFaultPage(c.content, resources, more),
                                                  35.0);
    }
}

TEST(OracleDrawingFaults, LabGreysAreSrgbGreys)
{
    REQUIRE_TOOL("pdftoppm");
    // Neutral Lab colours from dark to light: each is the grey of its lightness in sRGB (L 53
    // is mid-grey, which a plain square root drew a tenth too dark).
    const QByteArray resources = "/ColorSpace << /L [/Lab << /WhitePoint [0.9505 1 1.089]"
                                 " /Range [-100 100 -100 100] >>] >>";
    const QByteArray content = "/L cs 20 0 0 scn 0 0 50 200 re f 53 0 0 scn 50 0 50 200 re f "
                               "75 0 0 scn 100 0 50 200 re f 95 0 0 scn 150 0 50 200 re f";
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/lab-greys",
                                              drawingFaultPage(content, resources), 40.0);
}
