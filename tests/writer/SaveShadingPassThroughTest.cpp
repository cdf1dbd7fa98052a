// Shadings a plain save did not touch go out as shadings: every shading type, painted by sh or
// as a shading pattern's fill, is copied with its functions (a function two shadings share
// once), pdfimages finds no pictures in the saved file, and poppler draws each page as it
// drew the original. A shading whose shape the user moved stays a shading, drawn moved.
// Tiling pattern fills (coloured, uncoloured, a cell that paints an image) go out as pattern
// fills in the same way.
// The saves write every page anew from its shapes (--rewrite-pages): a plain save copies a
// page the user did not change as read, and these check what the writer keeps when it does not.
#include "pdf/PdfFixtures.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"
#include "writer/PassThroughFixtures.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveShadingPassThrough", "oracle", 300);

namespace {

using passthrough::editedSyntax;
using passthrough::expectPagesDrawnAlike;
using passthrough::expectQpdfClean;
using passthrough::listedImages;
using passthrough::pageImage;
using passthrough::plainSyntax;
using passthrough::streamObject;
using testsupport::runProbe;
using testsupport::runTool;

// Mesh data: flags, coordinates and RGB components of 8 bits each.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out += char(v);
    return out;
}

const QByteArray meshDict = "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                            "/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]";

// One page per case: its shading resources, content, and objects of its own (numbered from
// the case's base up). Object 5 is a function the first two cases share.
struct ShadingCase
{
    const char *name;
    QByteArray resources;
    QByteArray content;
    QMap<int, QByteArray> objects;
    int shadingType;
};

QList<ShadingCase> shadingCases()
{
    const QByteArray boundary = bytesOf({0,   0,   0,   40, 0,   80, 0,   120, 40, 120, 80, 120,
                                         120, 120, 120, 80, 120, 40, 120, 0,   80, 0,   40, 0});
    const QByteArray corners = bytesOf({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});
    return {
        {"axial by sh, clipped",
         "/Shading << /S 10 0 R >>",
         "q 20 20 160 100 re W n /S sh Q",
         {{10,
           "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function 5 0 R "
           "/Extend [true true] >>"}},
         2},
        {"radial pattern fill with a background",
         "/Pattern << /P 20 0 R >>",
         "q 1 0 0 1 30 10 cm /Pattern cs /P scn 0 0 140 110 re f Q",
         {{20, "<< /PatternType 2 /Shading 21 0 R /Matrix [1 0 0 1 30 10] >>"},
          {21,
           "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [70 55 5 70 55 50] "
           "/Function 5 0 R /Background [0.2 0.8 0.2] >>"}},
         3},
        {"function-based, calculator function",
         "/Shading << /S 30 0 R >>",
         "q 20 20 160 100 re W n /S sh Q",
         {{30,
           "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] "
           "/Matrix [160 0 0 100 20 20] /Function 31 0 R >>"},
          {31, streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0.5 }")}},
         1},
        {"free-form triangles, compressed",
         "/Shading << /S 40 0 R >>",
         "q 1 0 0 1 40 0 cm /S sh Q",
         {{40,
           streamObject(meshDict + " /ShadingType 4 /Filter /FlateDecode",
                        qCompress(bytesOf({0, 0,   0,   255, 0,   0,   0, 120, 0,   0, 255, 0,
                                           0, 0,   120, 0,   0,   255, 0, 120, 0,   0, 255, 0,
                                           0, 120, 120, 255, 255, 0,   0, 0,   120, 0, 0,   255}))
                            .mid(4))}},
         4},
        {"lattice",
         "/Shading << /S 50 0 R >>",
         "q 1 0 0 1 40 0 cm /S sh Q",
         {{50,
           streamObject("/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                        "/Decode [0 255 0 255 0 1 0 1 0 1] /ShadingType 5 /VerticesPerRow 2",
                        bytesOf({0, 0,   255, 0, 0,   120, 0,   0,   255, 0,
                                 0, 120, 0,   0, 255, 120, 120, 255, 255, 0}))}},
         5},
        {"Coons patch",
         "/Shading << /S 60 0 R >>",
         "q 1 0 0 1 40 0 cm /S sh Q",
         {{60, streamObject(meshDict + " /ShadingType 6", bytesOf({0}) + boundary + corners)}},
         6},
        {"tensor patch",
         "/Shading << /S 70 0 R >>",
         "q 1 0 0 1 40 0 cm /S sh Q",
         {{70,
           streamObject(meshDict + " /ShadingType 7",
                        bytesOf({0}) + boundary + bytesOf({30, 30, 30, 90, 90, 90, 90, 30})
                            + corners)}},
         7},
        {"axial written in place, scaled",
         "/Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 0] /N 2 >> >> >>",
         "q 30 10 140 100 re W n 140 0 0 1 30 0 cm /S sh Q",
         {},
         2},
    };
}

// Tiling pattern fills, one page each, in the same form.
QList<ShadingCase> tilingCases()
{
    QByteArray image;
    for (int i = 0; i < 8 * 8 * 3; ++i)
        image += char(i * 30 % 256);
    const QByteArray tiling = "/Type /Pattern /PatternType 1 /TilingType 1 ";
    return {
        {"coloured, vector cell",
         "/Pattern << /P 10 0 R >>",
         "/Pattern cs /P scn 20 20 160 90 re f",
         {{10,
           streamObject(tiling
                            + "/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                              "/Resources << >>",
                        "0.2 0.4 0.8 rg 2 2 12 12 re f 1 0 0 rg 14 14 4 4 re f")}},
         0},
        {"coloured, turned, the cell paints an image",
         "/Pattern << /P 20 0 R >>",
         "/Pattern cs /P scn 20 20 160 90 re f",
         {{20,
           streamObject(tiling
                            + "/PaintType 1 /BBox [0 0 30 30] /XStep 30 /YStep 30 "
                              "/Matrix [0.866 0.5 -0.5 0.866 5 7] "
                              "/Resources << /XObject << /I 21 0 R >> >>",
                        "q 24 0 0 24 3 3 cm /I Do Q")},
          {21,
           streamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                        "/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                        qCompress(image).mid(4))}},
         0},
        // Fills that one cell covers (the cell at the pattern's origin, and one two steps
        // over and one up) stay pattern fills: the image stays inside the cell.
        {"coloured, one cell covers each fill, the cell paints an image",
         "/Pattern << /P 25 0 R >>",
         "/Pattern cs /P scn 30 30 20 20 re f 88 58 20 20 re f",
         {{25,
           streamObject(tiling
                            + "/PaintType 1 /BBox [0 0 30 30] /XStep 30 /YStep 30 "
                              "/Matrix [1 0 0 1 25 25] "
                              "/Resources << /XObject << /I 21 0 R >> >>",
                        "q 24 0 0 24 3 3 cm /I Do Q")}},
         0},
        // Through an outline that is no rectangle, the pattern fills that outline.
        {"coloured, a triangle and a wide stroke",
         "/Pattern << /P 10 0 R >>",
         "/Pattern cs /P scn 20 20 m 90 20 l 55 110 l h f "
         "/Pattern CS /P SCN 9 w 1 J 1 j 110 20 m 180 110 l 120 100 l S",
         {{10,
           streamObject(tiling
                            + "/PaintType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                              "/Resources << >>",
                        "0.2 0.4 0.8 rg 2 2 12 12 re f 1 0 0 rg 14 14 4 4 re f")}},
         0},
        {"uncoloured, two colours",
         "/Pattern << /P 30 0 R >> /ColorSpace << /Cs [/Pattern /DeviceRGB] >>",
         "/Cs cs 0.8 0.2 0.2 /P scn 20 20 160 90 re f 0 0.6 0 /P scn 60 30 40 40 re f",
         {{30,
           streamObject(tiling
                            + "/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                              "/Resources << >>",
                        "0 0 5 10 re f")}},
         0},
    };
}

// One page per case, 200 x 130, with the function object 5 the shadings share.
QByteArray casesFile(const QList<ShadingCase> &cases, const QByteArray &rotate = QByteArray())
{
    return passthrough::casesFile(
        cases, "[0 0 200 130]", rotate,
        {{5, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.3 1] /N 1 >>"}});
}

} // namespace

TEST(SaveShadingPassThrough, EveryShadingTypeIsWrittenAsAShading)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QList<ShadingCase> cases = shadingCases();
    // Upright pages, and pages turned a quarter (the shapes are read turned with the page).
    for (const QByteArray &rotate : {QByteArray(), QByteArray("/Rotate 90 ")}) {
        SCOPED_TRACE(rotate.isEmpty() ? "upright" : "turned");
        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, casesFile(cases, rotate)));
        ASSERT_EQ(listedImages(in), 0);
        const auto saved = runProbe({"save", in, out, "--rewrite-pages"});
        ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
        EXPECT_EQ(listedImages(out), 0);
        expectQpdfClean(out);
        expectPagesDrawnAlike(in, out, cases, dir);
        const QByteArray syntax = plainSyntax(out, dir.filePath("plain.pdf"));
        for (int type = 1; type <= 7; ++type)
            EXPECT_TRUE(syntax.contains("/ShadingType " + QByteArray::number(type))) << type;
        // The background shows only through a pattern's fill.
        EXPECT_TRUE(syntax.contains("/PatternType 2"));
        // The function the axial and the radial shading share is one object.
        const QRegularExpression shared("/C0\\s*\\[\\s*1\\s+0\\.2\\s+0\\s*\\]");
        int copies = 0;
        for (auto it = shared.globalMatch(QString::fromLatin1(syntax)); it.hasNext(); it.next())
            ++copies;
        EXPECT_EQ(copies, 1);
    }
}

TEST(SaveShadingPassThrough, MovedShadingStaysAShadingDrawnMoved)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    const QByteArray syntax
        = editedSyntax(dir, casesFile({shadingCases().constFirst()}), "move 1 0 12 6\n");
    EXPECT_TRUE(syntax.contains("/ShadingType 2"));
    EXPECT_TRUE(QRegularExpression("/Sh\\d+\\s+sh").match(QString::fromLatin1(syntax)).hasMatch());
    // At 72 dpi a point is a pixel: the shading's area of the original, 12 right and 6 down
    // (page units run downwards), is the saved page's.
    const QImage a = pageImage(in, 1, 72, dir.filePath("a"));
    const QImage b = pageImage(out, 1, 72, dir.filePath("b"));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    const QRect area(22, 12, 150, 90); // inside the clip 20..180 x 10..110 (from the top)
    EXPECT_GE(testsupport::imagePsnr(a.copy(area), b.copy(area.translated(12, 6))), 40.0);
    // The place it left is blank.
    EXPECT_EQ(b.pixel(21, 12) & 0xffffff, 0xffffffu);
}

TEST(SaveShadingPassThrough, TilingPatternFillsAreWrittenAsPatterns)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QList<ShadingCase> cases = tilingCases();
    for (const QByteArray &rotate : {QByteArray(), QByteArray("/Rotate 90 ")}) {
        SCOPED_TRACE(rotate.isEmpty() ? "upright" : "turned");
        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                      again = dir.filePath("again.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, casesFile(cases, rotate)));
        ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
        expectPagesDrawnAlike(in, out, cases, dir);
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            // No picture of the fills: the image stays inside the cell, where it was.
            EXPECT_EQ(listedImages(out, i + 1), listedImages(in, i + 1));
            EXPECT_EQ(pageImage(out, i + 1, 100, dir.filePath("b")),
                      pageImage(again, i + 1, 100, dir.filePath("c")));
        }
        const QByteArray syntax = plainSyntax(out, dir.filePath("plain.pdf"));
        EXPECT_GE(syntax.count("/PatternType 1"), 3);
        EXPECT_EQ(syntax.count("/Subtype /Image"), 1);
        // The uncoloured pattern is set with each fill's colour.
        const QString text = QString::fromLatin1(syntax);
        EXPECT_TRUE(QRegularExpression("/PCSp cs 0\\.8\\d* 0\\.2\\d* 0\\.2\\d* /Pat\\d+ scn")
                        .match(text)
                        .hasMatch());
        EXPECT_TRUE(
            QRegularExpression("/PCSp cs 0 0\\.6\\d* 0 /Pat\\d+ scn").match(text).hasMatch());
    }
}

// Many pages, each filling with a pattern of its own under the same matrix, and two pages
// sharing one: a page's pattern is never taken for another page's once the page that read
// the first one is released, and the shared one is written once.
TEST(SaveShadingPassThrough, PatternsOfManyPagesKeepTheirOwnCells)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QByteArray tiling = "/Type /Pattern /PatternType 1 /TilingType 1 /PaintType 1 ";
    QList<ShadingCase> cases;
    const int patterns = 16;
    for (int i = 0; i <= patterns; ++i) {
        const int object = 200 + (i % patterns);
        const QByteArray width = QByteArray::number(2 + (i % patterns));
        cases.append({"page",
                      "/Pattern << /P " + QByteArray::number(object) + " 0 R >>",
                      "/Pattern cs /P scn 20 20 160 90 re f",
                      {{object,
                        streamObject(tiling
                                         + "/BBox [0 0 20 20] /XStep 20 /YStep 20 "
                                           "/Resources << >>",
                                     "0 0 1 rg 0 0 " + width + " 20 re f")}},
                      0});
    }
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  again = dir.filePath("again.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, casesFile(cases)));
    ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
    expectPagesDrawnAlike(in, out, cases, dir);
    EXPECT_EQ(plainSyntax(out, dir.filePath("plain.pdf")).count("/PatternType 1"), patterns);
}

TEST(SaveShadingPassThrough, MovedTilingPatternFillStaysAPattern)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    const QByteArray syntax
        = editedSyntax(dir, casesFile({tilingCases().constFirst()}), "move 1 0 12 6\n");
    EXPECT_TRUE(syntax.contains("/PatternType 1"));
    EXPECT_TRUE(QRegularExpression("/Pattern cs /Pat\\d+\\s*scn")
                    .match(QString::fromLatin1(syntax))
                    .hasMatch());
    // The cells move with the fill: the original's area, 12 right and 6 down, is the saved
    // page's, and the place the fill left is blank.
    const QImage a = pageImage(in, 1, 72, dir.filePath("a"));
    const QImage b = pageImage(out, 1, 72, dir.filePath("b"));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    const QRect area(22, 22, 150, 80); // inside the fill 20..180 x 20..110 (from the top)
    EXPECT_GE(testsupport::imagePsnr(a.copy(area), b.copy(area.translated(12, 6))), 40.0);
    EXPECT_NE(a.pixel(23, 25) & 0xffffff, 0xffffffu);
    EXPECT_EQ(b.pixel(23, 25) & 0xffffff, 0xffffffu);
}
