// Areas painted with a pattern, drawn by the loader both ways (shapes and raster) against
// pdftoppm: a pattern cell that draws under a soft mask, an image mask filled with a pattern
// whose cell draws a shading and text, and patterns whose cell repeats across the area
// (paths, text and image masks).

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OraclePatternFill", "oracle", 120);

namespace {

// One page of 200 x 200 points with the given content and resources.
QByteArray onePagePdf(const QByteArray &content, const QByteArray &resources,
                      const QMap<int, QByteArray> &extra)
{
    QMap<int, QByteArray> objects = extra;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                 "/Resources << "
        + resources + " >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// The mean squared error of each drawing mode, and of Ghostscript, against pdftoppm's
// rendering of the file at the resolution, and the share of samples far off it (more than 32
// apart).
struct Errors
{
    double shapes = -1;
    double raster = -1;
    double gs = -1;
    double shapesFar = -1;
    double rasterFar = -1;
};

Errors renderAgainstPdftoppm(const QString &name, const QByteArray &pdfBytes, int dpi = 72)
{
    const QString r = QString::number(dpi);
    Errors out;
    const QString base = testsupport::tempDir() + "/" + name;
    const QString pdf = base + ".pdf";
    if (!testsupport::writeFile(pdf, pdfBytes)) {
        ADD_FAILURE() << "cannot write " << pdf.toStdString();
        return out;
    }
    const auto ref = testsupport::runTool(
        "pdftoppm", {"-r", r, "-f", "1", "-l", "1", "-singlefile", pdf, base + "-ref"});
    if (ref.exitCode != 0) {
        ADD_FAILURE() << testsupport::runFailure(ref).constData();
        return out;
    }
    const auto gs
        = testsupport::runTool("gs",
                               {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw",
                                "-r" + r, "-sOutputFile=" + base + "-gs.ppm", pdf});
    if (gs.exitCode != 0) {
        ADD_FAILURE() << testsupport::runFailure(gs).constData();
        return out;
    }
    const QRegularExpression mse("mse=([0-9.]+)");
    const QRegularExpression far("far=([0-9.]+)");
    for (const char *mode : {"shapes", "raster", "gs"}) {
        const QString ppm = base + "-" + mode + ".ppm";
        const auto run = std::strcmp(mode, "gs") == 0
            ? gs
            : testsupport::runProbe({"render", pdf, "1", "--dpi", r, "--out", ppm, "--mode", mode});
        if (run.exitCode != 0) {
            ADD_FAILURE() << mode << ": " << testsupport::runFailure(run).constData();
            continue;
        }
        const auto diff = testsupport::rasterDiff(ppm, base + "-ref.ppm");
        const auto m = mse.match(QString::fromLatin1(diff.out));
        if (!m.hasMatch()) {
            ADD_FAILURE() << diff.out.constData() << diff.err.constData();
            continue;
        }
        std::printf("%s %s: %s\n", name.toLatin1().constData(), mode,
                    diff.out.trimmed().constData());
        const double value = m.captured(1).toDouble();
        const double farShare = far.match(QString::fromLatin1(diff.out)).captured(1).toDouble();
        if (std::strcmp(mode, "shapes") == 0) {
            out.shapes = value;
            out.shapesFar = farShare;
        } else if (std::strcmp(mode, "raster") == 0) {
            out.raster = value;
            out.rasterFar = farShare;
        } else {
            out.gs = value;
        }
    }
    return out;
}

// A luminosity soft mask: a black-to-white axial shading, left to right, drawn in a
// transparency group.
const QByteArray softMaskForm = streamObject(
    "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
    "/DeviceGray >> /Resources << /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceGray "
    "/Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
    ">> >> >>",
    "/Sh0 sh");

// An 8 x 8 checkerboard of 2 x 2 squares as an image mask (set bits paint).
const QByteArray checkerMask
    = streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true "
                   "/BitsPerComponent 1 /Decode [1 0] /Filter /ASCIIHexDecode",
                   "CCCC3333CCCC3333>");

} // namespace

TEST(OraclePatternFill, CellUnderSoftMaskAndImageMaskFilledWithPattern)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    struct Case
    {
        const char *name;
        QByteArray content;
        QByteArray resources;
        QMap<int, QByteArray> objects;
        // Shapes that ignore the soft mask or the image mask paint the whole area: an error
        // of several thousand. Glyph edges and the mask samples' edges round to pixels
        // differently from pdftoppm's (Ghostscript leaves 200 on the image mask).
        double limit;
    };
    QMap<int, QByteArray> softMask;
    // The cell sets a soft mask and paints an orange shading through it: orange fades in
    // from the left.
    softMask[5] = streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] "
                               "/XStep 200 /YStep 200 /Resources << /ExtGState << /G0 6 0 R >> "
                               "/Shading << /Sh1 8 0 R >> >>",
                               "/G0 gs /Sh1 sh");
    softMask[6] = "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 7 0 R >> >>";
    softMask[7] = softMaskForm;
    softMask[8] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 200] /Function << "
                  "/FunctionType 2 /Domain [0 1] /C0 [1 0.6 0] /C1 [1 0.4 0] /N 1 >> >>";
    QMap<int, QByteArray> imageMask;
    // The cell paints a shading and blue text over it; the image mask, over the whole page,
    // keeps a checkerboard of them.
    imageMask[5] = streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] "
                                "/XStep 200 /YStep 200 /Resources << /Shading << /Sh1 7 0 R >> "
                                "/Font << /F1 8 0 R >> >>",
                                "/Sh1 sh BT /F1 90 Tf 0 0 1 rg 20 70 Td (Ab) Tj ET");
    imageMask[6] = checkerMask;
    imageMask[7] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << "
                   "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 1 0] /N 1 >> >>";
    imageMask[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
    const Case cases[] = {
        {"smask-cell", "0 0 200 200 re /Pattern cs /P0 scn f", "/Pattern << /P0 5 0 R >>", softMask,
         40},
        {"imagemask-cell", "q 200 0 0 200 0 0 cm /Pattern cs /P0 scn /Im0 Do Q",
         "/Pattern << /P0 5 0 R >> /XObject << /Im0 6 0 R >>", imageMask, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Errors e
            = renderAgainstPdftoppm(c.name, onePagePdf(c.content, c.resources, c.objects));
        EXPECT_GE(e.raster, 0);
        EXPECT_LE(e.raster, c.limit);
        EXPECT_GE(e.shapes, 0);
        EXPECT_LE(e.shapes, c.limit);
    }
}

namespace {

// A checkerboard cell of 20 points: grey with two dark squares of 10.
QByteArray checkerPattern(const QByteArray &extra)
{
    return streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /Resources << >> " + extra,
                        "0.65 g 0 0 20 20 re f 0.15 g 0 0 10 10 re f 10 10 10 10 re f");
}

const QByteArray squareCell = "/BBox [0 0 20 20] /XStep 20 /YStep 20";

struct TileCase
{
    const char *name;
    QByteArray content;
    QByteArray pattern;
};

// Each case's page is drawn both ways and held to the project's bar: at most twice
// Ghostscript's distance from pdftoppm (which places cells a pixel apart from both on some of
// these). A cell drawn once, not repeated, leaves most of the area white: 3 to 20 times
// Ghostscript's error.
void checkTileCases(const std::vector<TileCase> &cases)
{
    for (const TileCase &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> objects;
        objects[5] = c.pattern;
        objects[6] = checkerMask;
        objects[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
        const Errors e = renderAgainstPdftoppm(
            QString("tile-") + c.name,
            onePagePdf(c.content,
                       "/Pattern << /P0 5 0 R >> /XObject << /Im0 6 0 R >> /Font << /F1 7 0 R >>",
                       objects));
        ASSERT_GT(e.gs, 0);
        EXPECT_GE(e.raster, 0);
        EXPECT_LE(e.raster, 2 * e.gs);
        EXPECT_GE(e.shapes, 0);
        EXPECT_LE(e.shapes, 2 * e.gs);
    }
}

} // namespace

TEST(OraclePatternFill, CellRepeatsUnderPathAndImageMask)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkTileCases({
        // Under a path's coverage, the pattern moved by its matrix.
        {"triangle", "/Pattern cs /P0 scn 10 10 m 190 30 l 90 190 l f",
         checkerPattern(squareCell + " /Matrix [1 0 0 1 5 7]")},
        // An image mask, with steps wider than the cell's box (gaps between cells).
        {"imagemask", "/Pattern cs /P0 scn q 180 0 0 180 10 10 cm /Im0 Do Q",
         checkerPattern("/BBox [0 0 20 20] /XStep 30 /YStep 25 /Matrix [1 0 0 1 3 0]")},
    });
}

TEST(OraclePatternFill, CellRepeatsInTextAndTurned)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkTileCases({
        // Text filled with the pattern: in edit mode an image shown through the glyphs.
        {"text", "/Pattern cs /P0 scn BT /F1 80 Tf 10 60 Td (Ab) Tj ET",
         checkerPattern(squareCell)},
        // Text filled with the pattern and stroked in blue, the cell showing text of its own:
        // the cell's text starts in the initial text state (filled in red, not stroked like
        // the text using the pattern), and only the stroke is painted in a colour.
        {"text-cell-text", "/Pattern cs /P0 scn 0 0 1 RG 2 w BT 2 Tr /F1 80 Tf 10 60 Td (Ab) Tj ET",
         streamObject("/PatternType 1 /PaintType 1 /TilingType 1 " + squareCell
                          + " /Resources << /Font << /F1 7 0 R >> >>",
                      "BT /F1 12 Tf 1 0 0 rg 1 5 Td (ab) Tj ET")},
        // A turned pattern at page level.
        {"turned", "/Pattern cs /P0 scn 10 10 180 180 re f",
         checkerPattern(squareCell + " /Matrix [0.8 0.6 -0.6 0.8 0 0]")},
    });
}

namespace {

// Blue hatching of uncoloured cells a little under 3 points apart, as plotting packages make
// it: lines 0.4 points wide through the cell's middle, with the pattern's origin inside a
// pixel, over two rectangles.
QByteArray hatchPdf(const QByteArray &lines)
{
    QMap<int, QByteArray> objects;
    objects[5] = streamObject("/PatternType 1 /PaintType 2 /TilingType 1 /Resources << >> "
                              "/BBox [-1.49442 -1.49442 1.49442 1.49442] /XStep 2.98883 "
                              "/YStep 2.98883 /Matrix [1 0 0 1 0.31 0.29]",
                              "q 0.3985 w " + lines + " S Q");
    return onePagePdf("/CS0 cs 0 0 1 /P0 scn 10.2 10.2 60.1 60.1 re f "
                      "90.2 20.2 100.1 150.1 re f",
                      "/Pattern << /P0 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >>",
                      objects);
}

} // namespace

TEST(OraclePatternFill, HairlineCellsDrawWholePixelRows)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    // Blue hatching of uncoloured cells a little under 3 points apart, as plotting packages
    // make it: lines 0.4 points wide through the cell's middle, with the pattern's origin
    // inside a pixel. pdftoppm draws each line as one whole row (or column) of full colour.
    // Lines drawn where they fall are two rows of faint colour, or rows of pale colour
    // between the peers' rows: 13 to 24 % of the samples far off pdftoppm.
    struct Case
    {
        const char *name;
        QByteArray lines;
        double far; // the largest share of samples far off pdftoppm allowed
    };
    const Case cases[] = {
        {"across", "-1.49442 0 m 1.49442 0 l", 0.09},
        {"down", "0 -1.49442 m 0 1.49442 l", 0.10},
        {"grid", "-1.49442 0 m 1.49442 0 l 0 -1.49442 m 0 1.49442 l", 0.13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Errors e = renderAgainstPdftoppm(QString("hairline-") + c.name, hatchPdf(c.lines));
        EXPECT_GE(e.rasterFar, 0);
        EXPECT_LE(e.rasterFar, c.far);
        EXPECT_GE(e.shapesFar, 0);
        EXPECT_LE(e.shapesFar, c.far);
    }
}

TEST(OraclePatternFill, ZoomedShapesDrawHatchingAtTheirOwnScale)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    // The window paints a page from its shapes at its zoom; the tiles of a pattern are drawn
    // again at that scale rather than scaling their one-pixel-per-point image, which smears
    // each one-row line over two rows of pale colour. The scaled image puts 19 to 24 % of the
    // samples far off pdftoppm; drawn again, 3 to 13 %, as close as raster mode's.
    struct Case
    {
        const char *name;
        QByteArray lines;
        int dpi;
        double far; // the largest share of samples far off pdftoppm allowed
    };
    const Case cases[] = {
        {"across-100", "-1.49442 0 m 1.49442 0 l", 100, 0.05},
        {"grid-100", "-1.49442 0 m 1.49442 0 l 0 -1.49442 m 0 1.49442 l", 100, 0.08},
        {"grid-200", "-1.49442 0 m 1.49442 0 l 0 -1.49442 m 0 1.49442 l", 200, 0.17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Errors e
            = renderAgainstPdftoppm(QString("zoomed-") + c.name, hatchPdf(c.lines), c.dpi);
        EXPECT_GE(e.shapesFar, 0);
        EXPECT_LE(e.shapesFar, c.far);
        EXPECT_LE(e.shapesFar, e.rasterFar + 0.02);
    }
}
