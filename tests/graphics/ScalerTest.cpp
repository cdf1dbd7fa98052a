#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using PixmapPtr = gfx_pixmap_handle;

// A gray + alpha image with random opaque gray values.
PixmapPtr randomGray(int w, int h, unsigned seed)
{
    PixmapPtr p(gfx_pixmap_create(gfx_colorspace_device_gray(), w, h));
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h; ++i) {
        p->samples[2 * i] = static_cast<unsigned char>(rng() & 255);
        p->samples[2 * i + 1] = 255;
    }
    return p;
}

int gray(const gfx_pixmap_t *p, int x, int y)
{
    return p->samples[(size_t(y) * p->w + x) * 2];
}

int alpha(const gfx_pixmap_t *p, int x, int y)
{
    return p->samples[(size_t(y) * p->w + x) * 2 + 1];
}

} // namespace

TEST(Scaler, SameSizeIsExactAndOnePixelFills)
{
    PixmapPtr src = randomGray(7, 5, 1);
    PixmapPtr out(gfx_pixmap_scale(src.get(), 3, 4, 7, 5));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->x, 3);
    EXPECT_EQ(out->y, 4);
    ASSERT_EQ(out->w, 7);
    ASSERT_EQ(out->h, 5);
    EXPECT_EQ(std::vector<unsigned char>(out->samples, out->samples + 70),
              std::vector<unsigned char>(src->samples, src->samples + 70));

    PixmapPtr one = randomGray(1, 1, 2);
    PixmapPtr big(gfx_pixmap_scale(one.get(), 0, 0, 13, 9));
    ASSERT_TRUE(big);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) {
            EXPECT_EQ(gray(big.get(), x, y), one->samples[0]);
            EXPECT_EQ(alpha(big.get(), x, y), 255);
        }
}

TEST(Scaler, NegativeSizesMirror)
{
    PixmapPtr src = randomGray(6, 4, 3);
    PixmapPtr h(gfx_pixmap_scale(src.get(), 6, 0, -6, 4));
    PixmapPtr v(gfx_pixmap_scale(src.get(), 0, 4, 6, -4));
    ASSERT_TRUE(h && v);
    EXPECT_EQ(h->x, 0);
    EXPECT_EQ(v->y, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(gray(h.get(), x, y), gray(src.get(), 5 - x, y));
            EXPECT_EQ(gray(v.get(), x, y), gray(src.get(), x, 3 - y));
        }
}

TEST(Scaler, FractionalStartAndReduction)
{
    PixmapPtr src = randomGray(8, 8, 4);
    PixmapPtr half(gfx_pixmap_scale(src.get(), 10.5f, 0, 8, 8));
    PixmapPtr whole(gfx_pixmap_scale(src.get(), 10.0f, 0, 8, 8));
    ASSERT_TRUE(half && whole);
    EXPECT_EQ(half->x, 10);
    EXPECT_EQ(half->w, 9);
    EXPECT_LT(alpha(half.get(), 0, 3), 255);
    EXPECT_GT(alpha(half.get(), 0, 3), 0);
    EXPECT_EQ(alpha(whole.get(), 0, 3), 255);

    // Reducing a flat image keeps its value; reducing a ramp keeps it monotonic.
    PixmapPtr ramp(gfx_pixmap_create(gfx_colorspace_device_gray(), 1000, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 1000; ++x) {
            ramp->samples[(y * 1000 + x) * 2] = static_cast<unsigned char>(x * 255 / 999);
            ramp->samples[(y * 1000 + x) * 2 + 1] = 255;
        }
    PixmapPtr small(gfx_pixmap_scale(ramp.get(), 0, 0, 10, 3));
    ASSERT_TRUE(small);
    ASSERT_EQ(small->w, 10);
    for (int x = 0; x < 10; ++x) {
        EXPECT_NEAR(gray(small.get(), x, 1), (x * 100 + 50) * 255 / 999, 3) << x;
        EXPECT_EQ(alpha(small.get(), x, 1), 255);
    }
}

TEST(Scaler, SnappingAndOversizedCaches)
{
    PixmapPtr src = randomGray(4, 4, 5);
    PixmapPtr a(gfx_pixmap_scale_snapped(src.get(), 10.3f, 0, 5.4f, 4, 1));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 10);
    EXPECT_EQ(a->w, 6);
    PixmapPtr b(gfx_pixmap_scale_snapped(src.get(), 10.3f, 0, -5.4f, 4, 1));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->x, 4); // 11 - 7
    EXPECT_EQ(b->w, 7);

    // A row cache beyond 2^31 values gives null rather than a pixmap of garbage.
    PixmapPtr tall(gfx_pixmap_create(gfx_colorspace_device_rgb(), 2, 100000));
    gfx_pixmap_clear(tall.get());
    EXPECT_EQ(gfx_pixmap_scale(tall.get(), 0, 0, 40000, 10), nullptr);
    // Non-finite placement gives null too.
    EXPECT_EQ(gfx_pixmap_scale(src.get(), 0, 0, std::numeric_limits<float>::infinity(), 4),
              nullptr);
}
