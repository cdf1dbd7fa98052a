// Unpacking packed image samples into pixmap bytes, Decode arrays, and soft-mask values.
#include "graphics/gfx_unpack.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> unpack(gfx_colorspace_t *cs, int w, int h, const std::vector<uint8_t> &data,
                            int comps, int bpc, int stride, int scale, long long length = -1)
{
    gfx_pixmap_t *pix = gfx_pixmap_create(cs, w, h);
    std::memset(pix->samples, 0xEE, size_t(gfx_pixmap_size(pix)));
    gfx_pixmap_unpack_samples(pix, data.data(), length < 0 ? (long long)data.size() : length, comps,
                              bpc, stride, scale);
    std::vector<uint8_t> out(pix->samples, pix->samples + gfx_pixmap_size(pix));
    gfx_pixmap_drop(pix);
    return out;
}

using Bytes = std::vector<uint8_t>;

} // namespace

TEST(Unpack, SamplesByDepth)
{
    gfx_colorspace_t *gray = gfx_colorspace_device_gray();
    gfx_colorspace_t *rgb = gfx_colorspace_device_rgb();
    struct Case
    {
        const char *what;
        gfx_colorspace_t *cs; // none: pixmap without alpha of `comps` samples
        int w, h;
        Bytes data;
        int comps, bpc, stride, scale;
        Bytes expected;
    } cases[] = {
        // 10 pixels of 1 bit: the last two come from the high bits of the second byte.
        {"1 bit",
         nullptr,
         10,
         1,
         {0xA5, 0x80},
         1,
         1,
         2,
         0,
         {255, 0, 255, 0, 0, 255, 0, 255, 255, 0}},
        {"1 bit indices", nullptr, 10, 1, {0xA5, 0x40}, 1, 1, 2, 1, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
        {"1 bit with alpha", gray, 3, 1, {0xA0}, 1, 1, 1, 0, {255, 255, 0, 255, 255, 255}},
        {"1 bit indices, alpha", gray, 2, 1, {0x40}, 1, 1, 1, 1, {0, 255, 1, 255}},
        {"1 bit, other scale", nullptr, 3, 1, {0xA0}, 1, 1, 1, 7, {7, 0, 7}},
        {"2 bit", nullptr, 4, 1, {0x9C}, 1, 2, 1, 0, {170, 85, 255, 0}},
        {"4 bit", nullptr, 2, 1, {0xA3}, 1, 4, 1, 0, {170, 51}},
        {"4 bit indices", nullptr, 2, 1, {0xA3}, 1, 4, 1, 1, {10, 3}},
        {"16 bit keeps the high byte",
         nullptr,
         2,
         1,
         {0x12, 0x34, 0xFE, 0x01},
         1,
         16,
         4,
         0,
         {0x12, 0xFE}},
        {"8 bit rgb plus alpha",
         rgb,
         2,
         1,
         {1, 2, 3, 4, 5, 6},
         3,
         8,
         6,
         0,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"8 bit rows with padding", nullptr, 2, 2, {1, 2, 9, 3, 4, 9}, 1, 8, 3, 0, {1, 2, 3, 4}},
        {"4 bit rgb, alpha", rgb, 1, 1, {0x12, 0x30}, 3, 4, 2, 0, {17, 34, 51, 255}},
        {"unsupported depth", gray, 2, 1, {0xFF, 0xFF}, 1, 3, 1, 0, {0, 255, 0, 255}},
    };
    for (const Case &c : cases) {
        const Bytes got = c.cs
            ? unpack(c.cs, c.w, c.h, c.data, c.comps, c.bpc, c.stride, c.scale)
            : unpack(nullptr, c.w, c.h, c.data, c.comps, c.bpc, c.stride, c.scale);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Short data is padded with zeros, in every path, instead of being read past its end; a pixel
// with an alpha byte that the data do not cover is transparent.
TEST(Unpack, ShortDataPadsWithZeros)
{
    gfx_colorspace_t *gray = gfx_colorspace_device_gray();
    const Bytes data = {0xFF, 0xFF, 0xFF, 0xFF};
    // 1 bit, 16 pixels per row, 3 rows: only the first row and half the second exist.
    Bytes got = unpack(nullptr, 16, 3, data, 1, 1, 2, 0, 3);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(got[size_t(i)], i < 24 ? 255 : 0) << i;
    // 8 bit with alpha: the second row is missing.
    got = unpack(gray, 2, 2, data, 1, 8, 2, 0, 2);
    EXPECT_EQ(got, (Bytes {255, 255, 255, 255, 0, 0, 0, 0}));
    // RGB with alpha, one sample short of the second pixel; 4-bit gray, half a pixel short.
    got = unpack(gfx_colorspace_device_rgb(), 2, 1, {1, 2, 3, 4, 5}, 3, 8, 6, 0);
    EXPECT_EQ(got, (Bytes {1, 2, 3, 255, 0, 0, 0, 0}));
    got = unpack(gray, 3, 1, {0x12}, 1, 4, 2, 0);
    EXPECT_EQ(got, (Bytes {17, 255, 34, 255, 0, 0}));
    // A hostile stride reads nothing beyond the first row.
    gfx_pixmap_t *tall = gfx_pixmap_create(nullptr, 2, 3);
    gfx_pixmap_unpack_samples(tall, data.data(), 4, 1, 8, 0x4000000000000000LL, 0);
    EXPECT_EQ(Bytes(tall->samples, tall->samples + 6), (Bytes {255, 255, 0, 0, 0, 0}));
    gfx_pixmap_drop(tall);
    // No data at all.
    gfx_pixmap_t *pix = gfx_pixmap_create(nullptr, 4, 4);
    gfx_pixmap_unpack_samples(pix, nullptr, 100, 1, 8, 4, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pix->samples[i], 0);
    // A component count that does not fit the pixmap leaves it alone.
    std::memset(pix->samples, 7, 16);
    gfx_pixmap_unpack_samples(pix, data.data(), 4, 3, 8, 4, 0);
    EXPECT_EQ(pix->samples[0], 7);
    gfx_pixmap_drop(pix);
}

SCRIVET_TEST_KIND("Unpack.ConcurrentOneBitUnpacking", "unit threads", 60);

// The expansion tables are ready for any thread from the start.
TEST(Unpack, ConcurrentOneBitUnpacking)
{
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            const Bytes data(64, 0x5A);
            const Bytes got = unpack(gfx_colorspace_device_gray(), 64, 8, data, 1, 1, 8, 0);
            bool good = true;
            for (int i = 0; i < 64 * 8; ++i)
                good &= got[size_t(2 * i)] == (((0x5A >> (7 - i % 8)) & 1) ? 255 : 0);
            ok[size_t(t)] = good;
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST(Decode, EightBitAndIndexed)
{
    gfx_pixmap_t *pix = gfx_pixmap_create(gfx_colorspace_device_gray(), 256, 1);
    for (int i = 0; i < 256; ++i) {
        pix->samples[2 * i] = uint8_t(i);
        pix->samples[2 * i + 1] = 100;
    }
    const float identity[] = {0, 1};
    gfx_pixmap_decode(pix, identity);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(pix->samples[2 * i], i);
    const float invert[] = {1, 0};
    gfx_pixmap_decode(pix, invert);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pix->samples[2 * i], 255 - i);
        ASSERT_EQ(pix->samples[2 * i + 1], 100);
    }
    // Ranges beyond the byte range are limited, huge values do not overflow.
    const float wild[] = {-1e30f, 1e30f};
    gfx_pixmap_decode(pix, wild);
    EXPECT_EQ(pix->samples[0], 255);
    EXPECT_EQ(pix->samples[2 * 255], 0);
    gfx_pixmap_drop(pix);

    // An image mask (no colour space) decodes its one component.
    gfx_pixmap_t *mask = gfx_pixmap_create(nullptr, 2, 1);
    mask->samples[0] = 0;
    mask->samples[1] = 255;
    gfx_pixmap_decode(mask, invert);
    EXPECT_EQ(mask->samples[0], 255);
    EXPECT_EQ(mask->samples[1], 0);
    gfx_pixmap_drop(mask);

    gfx_colorspace_t *indexed = gfx_colorspace_create("Indexed", 1);
    gfx_pixmap_t *idx = gfx_pixmap_create(indexed, 16, 1);
    for (int i = 0; i < 16; ++i) {
        idx->samples[2 * i] = uint8_t(i);
        idx->samples[2 * i + 1] = 255;
    }
    const float same[] = {0, 255};
    gfx_pixmap_decode_indexed(idx, same, 255);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(idx->samples[2 * i], i);
    const float reverse[] = {15, 0};
    gfx_pixmap_decode_indexed(idx, reverse, 15);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(idx->samples[2 * i], 15 - i);
    const float below[] = {-2, 13};
    gfx_pixmap_decode_indexed(idx, below, 15);
    EXPECT_EQ(idx->samples[2 * 15], 0); // index 0 decodes to -2: limited to 0
    gfx_pixmap_decode_indexed(idx, reverse, 0); // no maximum: nothing to do
    gfx_pixmap_drop(idx);
    gfx_colorspace_drop(indexed);
}

TEST(Decode, ExtractMask)
{
    gfx_pixmap_t *ga = gfx_pixmap_create_for_box(gfx_colorspace_device_gray(), {3, 4, 5, 5});
    const uint8_t px[] = {10, 20, 30, 40};
    std::memcpy(ga->samples, px, 4);
    gfx_pixmap_t *alpha = gfx_pixmap_extract_mask(ga, 0);
    gfx_pixmap_t *lum = gfx_pixmap_extract_mask(ga, 1);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->n, 1);
    EXPECT_EQ(alpha->colorspace, nullptr);
    EXPECT_EQ(alpha->x, 3);
    EXPECT_EQ(alpha->y, 4);
    EXPECT_EQ(alpha->samples[0], 20);
    EXPECT_EQ(alpha->samples[1], 40);
    EXPECT_EQ(lum->samples[0], 10);
    EXPECT_EQ(lum->samples[1], 30);
    gfx_pixmap_drop(alpha);
    gfx_pixmap_drop(lum);
    gfx_pixmap_drop(ga);
    gfx_pixmap_t *rgb = gfx_pixmap_create(gfx_colorspace_device_rgb(), 1, 1);
    EXPECT_EQ(gfx_pixmap_extract_mask(rgb, 1), nullptr);
    gfx_pixmap_drop(rgb);
}
