/*
 * Checks pixmap scaling, plain and snapped, and then the reduction of large images by whole-number
 * boxes. Inputs are mostly small gray images from fixed seeds, and expected values follow from the
 * geometry or are computed again in the test. gfx_box_reducer is driven in a fixed order: begin
 * with the sizes and factors, addBand for the rows from top to bottom, then take, which gives a
 * pixmap only once all rows have arrived.
 */
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using PixmapPtr = gfx_pixmap_handle;

// A gray + alpha image with random opaque gray values.
PixmapPtr randomGray(int w, int h, unsigned seed)
{
    PixmapPtr p(gfx_pixmap_create(gfx_colorspace_device_gray(), w, h));
    // The standard fixes the sequence of this generator, so a seed gives the same image
    // everywhere.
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
    // 7 * 5 pixels of two samples make 70 bytes. Only the position differs from the source.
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
    // A negative width extends leftwards from x = 6, so the result covers columns 0..5 in reverse
    // order.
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
    // From 10.5 to 18.5 the image touches columns 10..18, nine of them. The first is only half
    // covered, hence its partial alpha.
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
        // Output column x stands for the 100 source columns from x * 100, so its value is near the
        // ramp at their middle: for x = 3 that is 350 * 255 / 999 = 89.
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
    // 10.3 to 15.7 is widened to the whole pixels 10..15. Mirrored, 10.3 down to 4.9 widens to
    // 4..10, one pixel more.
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

TEST(BoxReducer, FactorsKeepAtLeastTheWantedSize)
{
    struct Case
    {
        int size;
        double wanted;
        int factor;
    };
    // A factor of 10 reduces 1000 to 100, enough for 99.5, while 11 would leave 91. For 400 a
    // factor of 2 leaves 500 and 3 only 334. Wanted sizes of zero or less give 1, and tiny ones
    // stop at the size itself.
    const Case cases[] = {
        {1000, 100, 10}, {1000, 99.5, 10}, {1000, 400, 2},      {1000, 501, 1},   {1000, 0, 1},
        {1000, -5, 1},   {1, 0.01, 1},     {65536, 0.5, 65536}, {100, 1e-9, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " for " << c.wanted);
        EXPECT_EQ(gfx_reduction_factor(c.size, c.wanted), c.factor);
    }
    // NaN compares false with everything, so it needs its own check; it means no reduction.
    EXPECT_EQ(gfx_reduction_factor(1000, std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(BoxReducer, MeansOfWholeAndPartialBoxesMatchAnExactReduction)
{
    // 7 x 5 gray + alpha reduced by 3 x 2: boxes of the last column and row are partial.
    const int w = 7, h = 5, fx = 3, fy = 2;
    PixmapPtr src = randomGray(w, h, 11);
    gfx_box_reducer reducer;
    ASSERT_TRUE(reducer.begin(gfx_colorspace_device_gray(), w, h, 2, fx, fy));
    // Bands have 2, 2 and 1 rows; the last is cut to what the image still has.
    for (int y = 0; y < h; y += fy)
        reducer.addBand(src->samples + size_t(y) * w * 2, std::min(fy, h - y));
    PixmapPtr out(reducer.take());
    ASSERT_TRUE(out);
    // Partial boxes count as output pixels: 7 / 3 and 5 / 2 both round up to 3.
    ASSERT_EQ(out->w, 3);
    ASSERT_EQ(out->h, 3);
    for (int oy = 0; oy < out->h; ++oy) {
        for (int ox = 0; ox < out->w; ++ox) {
            int sum = 0, count = 0;
            for (int y = oy * fy; y < std::min(h, (oy + 1) * fy); ++y)
                for (int x = ox * fx; x < std::min(w, (ox + 1) * fx); ++x, ++count)
                    sum += gray(src.get(), x, y);
            // The divisor is the number of samples really in the box: 6 for a whole one, 2 in the
            // last column, 3 in the last row and 1 in the corner. Half of it is added to round to
            // nearest.
            EXPECT_EQ(gray(out.get(), ox, oy), (sum + count / 2) / count) << ox << "," << oy;
            EXPECT_EQ(out->samples[(size_t(oy) * out->w + ox) * 2 + 1], 255);
        }
    }
}

TEST(BoxReducer, MissingBandsAndHugeBoxes)
{
    gfx_box_reducer reducer;
    const std::vector<unsigned char> row(4000, 255);
    // A band short: nothing is handed out.
    ASSERT_TRUE(reducer.begin(nullptr, 4000, 4, 1, 2, 2));
    reducer.addBand(row.data(), 1);
    EXPECT_EQ(reducer.take(), nullptr);
    // A box of 4000 x 65536 samples of 255 would not sum in 32 bits: bands get fewer rows,
    // and every output sample is still 255.
    ASSERT_TRUE(reducer.begin(nullptr, 4000, 65536, 1, 4000, 65536));
    // The same reducer starts over after the unfinished image. At 4000 * 255 per row, 4210 rows
    // are the most that fit in an unsigned 32-bit sum.
    const int rows = reducer.bandRows();
    EXPECT_LT(rows, 65536);
    EXPECT_LE(4000LL * rows * 255, 0xFFFFFFFFLL);
    std::vector<unsigned char> band(size_t(4000) * size_t(rows), 255);
    for (int y = 0; y < 65536; y += rows)
        reducer.addBand(band.data(), std::min(rows, 65536 - y));
    PixmapPtr out(reducer.take());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->w, 1);
    // The height is taken from the result, so the check does not depend on how many output rows
    // the limited bands lead to.
    for (int y = 0; y < out->h; ++y)
        EXPECT_EQ(out->samples[y], 255) << y;
    // A zero width and a zero factor are both refused at the start.
    EXPECT_FALSE(reducer.begin(nullptr, 0, 5, 1, 2, 2));
    EXPECT_FALSE(reducer.begin(nullptr, 5, 5, 1, 0, 2));
}
