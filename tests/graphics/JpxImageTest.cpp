// JPEG 2000 images become pixmaps: fixtures are encoded losslessly by opj_compress at test
// time, so the decoded samples must equal the source pixels.
#include "graphics/gfx_jpx.h"

#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Both file names choose a format by their extension: QImage::save for the input, opj_compress for
// the output. An empty array means that saving or encoding failed.
QByteArray encodeWithOpj(const QImage &image, const QString &inName, const QString &outName)
{
    const QString dir = testsupport::tempDir();
    const QString in = dir + "/" + inName;
    const QString out = dir + "/" + outName;
    if (!image.save(in))
        return {};
    // Two resolution levels are requested because the tool's default of six is too many for an
    // image of 5 x 3 pixels.
    const auto r = testsupport::runTool("opj_compress", {"-i", in, "-o", out, "-n", "2"});
    return r.exitCode == 0 ? testsupport::readFile(out) : QByteArray();
}

QImage testImage(QImage::Format format)
{
    // The size keeps the colour formulas within 0 to 255: red ends at 200, blue falls to 95 and
    // alpha runs from 60 to 220. At x = 6 red would already be 300.
    QImage img(5, 3, format);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, QColor(x * 50, y * 100, 255 - x * 40, 60 + x * 40));
    return img;
}

// The result may be nullptr, so callers assert on it before use, and they must drop the pixmap.
gfx_pixmap_t *load(const QByteArray &bytes, gfx_colorspace_t *hint = nullptr)
{
    gfx_pixmap_t *pix = nullptr;
    const int rc = loadJpxImage(&pix, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                int(bytes.size()), hint);
    EXPECT_EQ(rc == 0, pix != nullptr);
    return pix;
}

} // namespace

SCRIVET_TEST_KIND("OracleJpxImage", "oracle", 120);

TEST(OracleJpxImage, RgbCodestreamAndFileKeepEverySample)
{
    REQUIRE_TOOL("opj_compress");
    const QImage src = testImage(QImage::Format_RGB888);
    // The .jp2 file wraps the codestream in a container, while .j2k is the bare codestream; both
    // must decode alike.
    for (const char *name : {"out.jp2", "out.j2k"}) {
        const QByteArray bytes = encodeWithOpj(src, "in.ppm", name);
        ASSERT_FALSE(bytes.isEmpty()) << name;
        gfx_pixmap_t *pix = load(bytes);
        ASSERT_NE(pix, nullptr) << name;
        EXPECT_EQ(pix->colorspace, gfx_colorspace_device_rgb());
        // n counts the alpha channel too: three colours plus one.
        ASSERT_EQ(pix->n, 4);
        ASSERT_EQ(pix->w, 5);
        ASSERT_EQ(pix->h, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // Rows are packed without padding, so pixel (2, 1) starts at byte (5 + 2) * 4 =
                // 28.
                const unsigned char *p = pix->samples + (y * 5 + x) * 4;
                const QColor c = src.pixelColor(x, y);
                EXPECT_EQ(p[0], c.red());
                EXPECT_EQ(p[1], c.green());
                EXPECT_EQ(p[2], c.blue());
                EXPECT_EQ(p[3], 255);
            }
        gfx_pixmap_drop(pix);
    }
}

TEST(OracleJpxImage, AlphaIsPremultipliedAndHintMustFit)
{
    REQUIRE_TOOL("opj_compress");
    // This image goes through PNG because PPM cannot carry alpha.
    const QImage src = testImage(QImage::Format_RGBA8888);
    const QByteArray bytes = encodeWithOpj(src, "in.png", "alpha.jp2");
    ASSERT_FALSE(bytes.isEmpty());
    // A gray hint does not fit three colour components: DeviceRGB is used.
    gfx_pixmap_t *pix = load(bytes, gfx_colorspace_device_gray());
    ASSERT_NE(pix, nullptr);
    EXPECT_EQ(pix->colorspace, gfx_colorspace_device_rgb());
    for (int x = 0; x < 5; ++x) {
        const unsigned char *p = pix->samples + x * 4;
        const QColor c = src.pixelColor(x, 0);
        EXPECT_EQ(p[3], c.alpha());
        // Colours are stored multiplied by alpha: at x = 1, red 50 with alpha 100 becomes about
        // 20. Green is 0 throughout row 0, so comparing it would show nothing.
        EXPECT_EQ(p[0], gfx_mul255(c.red(), c.alpha()));
        EXPECT_EQ(p[2], gfx_mul255(c.blue(), c.alpha()));
    }
    gfx_pixmap_drop(pix);
}

TEST(JpxImage, ShortOrDamagedDataFails)
{
    // The pointer must still be null after both failed loads, which leaves nothing to drop.
    gfx_pixmap_t *pix = nullptr;
    const unsigned char one[] = {0xFF};
    EXPECT_EQ(loadJpxImage(&pix, one, 1, nullptr), -1);
    EXPECT_EQ(pix, nullptr);
    const unsigned char junk[] = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x01, 0x02};
    EXPECT_EQ(loadJpxImage(&pix, junk, int(sizeof junk), nullptr), -1);
    EXPECT_EQ(pix, nullptr);
}
