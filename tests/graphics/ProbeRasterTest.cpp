#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Pixel (x, y) of a binary PPM with a "P6\nW H\n255\n" header.
QByteArray pixel(const QByteArray &ppm, int x, int y)
{
    const QList<QByteArray> head = ppm.left(32).split('\n');
    const int w = head.value(1).split(' ').value(0).toInt();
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
    for (const Case &k : cases) {
        const QString path = dir + "/" + k.name;
        ASSERT_TRUE(testsupport::writeFile(path, k.text));
        const auto r = testsupport::runProbe({"raster", path, "--out", dir + "/x.ppm"});
        EXPECT_EQ(r.exitCode, 1) << k.name;
        EXPECT_FALSE(r.err.isEmpty()) << k.name;
    }
}
