/*
 * Runs the probe program on scene files written to a temporary directory and checks its exit code,
 * its error text and its output, a binary PPM for raster and JSON for scene-shapes. The tests
 * write the scene text, pass its path to runProbe and look at the exitCode, out and err that come
 * back. Raster output is sampled through pixel, which finds the data behind the header.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Pixel (x, y) of a binary PPM with a "P6\nW H\n255\n" header.
QByteArray pixel(const QByteArray &ppm, int x, int y)
{
    // 32 bytes hold the whole header. Pieces after the third may be sample data and are not used.
    const QList<QByteArray> head = ppm.left(32).split('\n');
    const int w = head.value(1).split(' ').value(0).toInt();
    // The 3 counts the line feeds: for an 80 x 80 image 2 + 5 + 3 + 3 = 13.
    const qsizetype start = head.value(0).size() + head.value(1).size() + head.value(2).size() + 3;
    return ppm.mid(start + (qsizetype(y) * w + x) * 3, 3);
}

} // namespace

TEST(ProbeRaster, RendersSceneOntoWhitePage)
{
    const QString dir = testsupport::tempDir();
    const QString scene = dir + "/rect.scene";
    // A red rectangle in PDF coordinates (y up): points 10..30 x 10..20 of a 40 x 40 page.
    ASSERT_TRUE(testsupport::writeFile(scene, "40 40 page 1 0 0 rg 10 10 20 10 re f\n"));
    const auto r = testsupport::runProbe({"raster", scene, "--scale", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_TRUE(r.out.startsWith("P6\n80 80\n255\n"));
    // Image rows run downwards. The rectangle's y of 10..20 lies 20..30 points below the top of
    // the page, so at scale 2 it fills rows 40..59 and columns 20..59.
    EXPECT_EQ(pixel(r.out, 40, 50), QByteArray("\xff\x00\x00", 3)); // inside
    EXPECT_EQ(pixel(r.out, 40, 30), QByteArray("\xff\xff\xff", 3)); // above it: white
    EXPECT_EQ(pixel(r.out, 5, 70), QByteArray("\xff\xff\xff", 3));

    // The PDF form is a valid file.
    const QString pdf = dir + "/rect.pdf";
    ASSERT_EQ(
        testsupport::runProbe({"raster", scene, "--out", dir + "/r.ppm", "--pdf", pdf}).exitCode,
        0);
    EXPECT_TRUE(testsupport::readFile(pdf).startsWith("%PDF-1.4"));
}

TEST(ProbeRaster, RejectsBadScenes)
{
    const QString dir = testsupport::tempDir();
    struct Case
    {
        const char *name;
        const char *text;
    } cases[] = {
        {"unknown.scene", "10 10 m 20 20 l frobnicate\n"},
        {"operands.scene", "10 m\n"},
        {"page.scene", "0 -5 page\n"},
        {"image.scene", "(missing.ppm) image\n"},
    };
    // Each scene has one mistake: an unknown operator, an m with one operand, a page of unusable
    // size, or an image file that this test never wrote.
    for (const Case &k : cases) {
        const QString path = dir + "/" + k.name;
        ASSERT_TRUE(testsupport::writeFile(path, k.text));
        const auto r = testsupport::runProbe({"raster", path, "--out", dir + "/x.ppm"});
        EXPECT_EQ(r.exitCode, 1) << k.name;
        EXPECT_FALSE(r.err.isEmpty()) << k.name;
    }
}

// A NUL byte is no delimiter of the scene language: the probe reports it and stops.
TEST(ProbeRaster, NulByteEndsTheScene)
{
    const QString dir = testsupport::tempDir();
    const QString scene = dir + "/nul.scene";
    // The explicit length of 19 keeps the bytes from the NUL onwards; without it the array would
    // end before the NUL.
    ASSERT_TRUE(testsupport::writeFile(scene, QByteArray("10 10 m 20 20 l\0 S\n", 19)));
    const auto r = testsupport::runProbe({"raster", scene, "--out", dir + "/x.ppm"}, 20000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("NUL")) << r.err.constData();
}

// scene-shapes lists the shapes of edit mode in page units, turned with the page.
TEST(ProbeRaster, SceneShapesListsShapes)
{
    const QString dir = testsupport::tempDir();
    const QString scene = dir + "/shapes.scene";
    ASSERT_TRUE(testsupport::writeFile(
        scene,
        "100 200 page 0 0 1 rg 10 20 30 40 re f 0.5 ca q 60 10 20 20 re W n "
        "0 g 0 0 100 200 re f Q 1 ca 1 1 annot 1 0 0 rg 0 0 5 5 re f endannot\n"));
    auto r = testsupport::runProbe({"scene-shapes", scene});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Boxes have y downwards: on the page 200 high, y 20..60 becomes 140..180. Colours start with
    // alpha, so 0.5 ca shows as 80. The clip set between q and Q applies to the second shape only.
    const QByteArray expected
        = "{\"page\":[100,200],\"shapes\":["
          "{\"call\":\"addPathShape\",\"bbox\":[10,140,40,180],\"fill\":\"#FF0000FF\","
          "\"pen\":null,\"penWidth\":0,\"annot\":-1,\"clip\":null},"
          "{\"call\":\"addPathShape\",\"bbox\":[0,0,100,200],\"fill\":\"#80000000\","
          "\"pen\":null,\"penWidth\":0,\"annot\":-1,\"clip\":[60,170,80,190]},"
          "{\"call\":\"addPathShape\",\"bbox\":[0,195,5,200],\"fill\":\"#99FF0000\","
          "\"pen\":null,\"penWidth\":0,\"annot\":1,\"clip\":null}]}\n";
    EXPECT_EQ(r.out, expected);
    r = testsupport::runProbe({"scene-shapes", scene, "--rotate", "90"});
    ASSERT_EQ(r.exitCode, 0);
    // The quarter turn swaps the page sides, and the first rectangle's y range 20..60 becomes its
    // x range.
    EXPECT_TRUE(r.out.startsWith("{\"page\":[200,100],\"shapes\":[{\"call\":\"addPathShape\","
                                 "\"bbox\":[20,10,60,40]"))
        << r.out.constData();
    // A bad argument exits with 2, unlike a bad scene, which exits with 1.
    EXPECT_EQ(testsupport::runProbe({"scene-shapes", scene, "--rotate", "45"}).exitCode, 2);
}
