// Pixmap records, their clearing and copying, and whole-pixmap colour conversion.
#include "graphics/gfx_pixmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// The general single-colour conversion of one byte pixel, times 255 truncated.
std::vector<uint8_t> perPixel(gfx_colorspace_t *src, const uint8_t *s, gfx_colorspace_t *dst)
{
    // Limits both spaces to 32 components; a larger n would write past the arrays.
    float in[32], out[32];
    for (int k = 0; k < src->n; ++k)
        in[k] = s[k] / 255.0f;
    gfx_color_convert(src, in, dst, out);
    std::vector<uint8_t> r;
    // The clamp comes before the cast because converting a float outside the byte range is
    // undefined. The cast truncates: 0.999 becomes 254.
    for (int k = 0; k < dst->n; ++k)
        r.push_back(uint8_t(std::clamp(out[k], 0.0f, 1.0f) * 255.0f));
    return r;
}

} // namespace

TEST(Pixmap, CreationDefaultsAndSizes)
{
    gfx_pixmap_t *mask = gfx_pixmap_create(nullptr, 3, 2);
    ASSERT_NE(mask, nullptr);
    // Without a colour space a pixel is one sample; with one, n is the number of colour components
    // plus one for alpha, so 4 for RGB below.
    EXPECT_EQ(mask->n, 1);
    EXPECT_EQ(mask->refs, 1);
    EXPECT_EQ(mask->interpolate, 1);
    EXPECT_EQ(mask->xres, 96);
    EXPECT_EQ(mask->yres, 96);
    EXPECT_EQ(mask->src_bpc, 0);
    EXPECT_EQ(mask->free_samples, 1);

    gfx_pixmap_t *rgb = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), {-2, 5, 8, 9});
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->n, 4);
    // The upper edges of the box are exclusive: 8 - (-2) = 10 columns and 9 - 5 = 4 rows.
    EXPECT_EQ(rgb->w, 10);
    EXPECT_EQ(rgb->h, 4);
    EXPECT_EQ(rgb->x, -2);
    EXPECT_EQ(rgb->y, 5);
    const gfx_irect_t box = gfx_pixmap_box(rgb);
    EXPECT_EQ(box.x1, 8);
    EXPECT_EQ(box.y1, 9);

    // The mask travels with a reference of its own.
    rgb->mask = gfx_object_keep(mask);
    // Creation gave one reference and the keep added another; giving up the local one leaves 1,
    // held through rgb->mask.
    gfx_pixmap_drop(mask);
    EXPECT_EQ(rgb->mask->refs, 1);
    gfx_pixmap_drop(rgb);
    gfx_pixmap_drop(nullptr);

    // Gray plus alpha at 2 x 2 takes 2 * 2 * 2 = 8 bytes. The buffer is on the stack, so the
    // pixmap must not free it and must be dropped before the buffer goes out of scope.
    uint8_t buffer[8] = {};
    gfx_pixmap_t *borrowed
        = gfx_pixmap_create_with_data(gfx_colorspace_device_gray(), 2, 2, buffer);
    EXPECT_EQ(borrowed->samples, buffer);
    EXPECT_EQ(borrowed->free_samples, 0);
    gfx_pixmap_drop(borrowed);
}

TEST(Pixmap, DocumentSizesFailTheOperation)
{
    struct
    {
        // The large sizes overflow 32-bit arithmetic in different ways: 65536 * 65536 wraps to 0,
        // which would look like an empty pixmap, and 46341 * 46341 = 2147488281 is just above
        // INT_MAX before the samples per pixel are even counted.
        int w, h;
    } bad[] = {{-1, 10}, {10, -1}, {65536, 65536}, {INT_MAX, 2}, {46341, 46341}};
    for (const auto &c : bad)
        EXPECT_EQ(gfx_pixmap_create(gfx_colorspace_device_rgb(), c.w, c.h), nullptr)
            << c.w << " x " << c.h;
    // 1 x 0 is a valid empty pixmap.
    gfx_pixmap_t *empty = gfx_pixmap_create(gfx_colorspace_device_rgb(), 1, 0);
    ASSERT_NE(empty, nullptr);
    gfx_pixmap_clear_with_value(empty, 7);
    gfx_pixmap_drop(empty);
    // The width INT_MAX - INT_MIN does not fit in an int. The next box is inverted, with a width
    // of -1, and is refused as well rather than treated as empty.
    EXPECT_EQ(gfx_pixmap_create_for_box(nullptr, {INT_MIN, 0, INT_MAX, 1}), nullptr);
    EXPECT_EQ(gfx_pixmap_create_for_box(nullptr, {5, 0, 4, 1}), nullptr);
}

TEST(Pixmap, ClearAndPremultiply)
{
    gfx_pixmap_t *p = gfx_pixmap_create(gfx_colorspace_device_rgb(), 3, 2);
    gfx_pixmap_clear_with_value(p, 128);
    for (int i = 0; i < 6; ++i) {
        // The value goes into the colour samples only, while alpha becomes opaque.
        EXPECT_EQ(p->samples[i * 4 + 0], 128);
        EXPECT_EQ(p->samples[i * 4 + 3], 255);
    }
    gfx_pixmap_clear_with_value(p, 255);
    EXPECT_TRUE(std::all_of(p->samples, p->samples + 24, [](uint8_t v) { return v == 255; }));
    // Clearing without a value zeroes alpha too, so the pixels end up transparent rather than
    // black.
    gfx_pixmap_clear(p);
    EXPECT_TRUE(std::all_of(p->samples, p->samples + 24, [](uint8_t v) { return v == 0; }));

    gfx_irect_t box = {2, 1, 10, 10};
    // The box is passed by reference and comes back clipped to the 3 x 2 pixmap: {2, 1, 10, 10}
    // shrinks to the single pixel at (2, 1).
    gfx_pixmap_clear_rect_with_value(p, 9, box);
    EXPECT_EQ(box.x0, 2);
    EXPECT_EQ(box.x1, 3);
    EXPECT_EQ(box.y1, 2);
    const uint8_t expectRow1[] = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 255};
    // Row 1 starts at byte 3 * 4 = 12, and only its third pixel may have changed.
    EXPECT_EQ(0, std::memcmp(p->samples + 12, expectRow1, 12));

    const uint8_t px[] = {200, 100, 50, 128, 200, 100, 50, 255, 200, 100, 50, 0};
    std::memcpy(p->samples, px, 12);
    gfx_pixmap_premultiply(p);
    // With alpha 128, 200 * 128 / 255 = 100.4 gives 100. Alpha 255 leaves the colour as it was and
    // alpha 0 wipes it out.
    const uint8_t expected[] = {100, 50, 25, 128, 200, 100, 50, 255, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(p->samples, expected, 12));
    gfx_pixmap_drop(p);

    // The byte product is the rounded v * a / 255 for every pair.
    for (int v = 0; v < 256; ++v)
        for (int a = 0; a < 256; ++a)
            ASSERT_EQ(gfx_mul255(v, a), (v * a + 127) / 255) << v << " " << a;
}

TEST(Pixmap, CopyRectClipsToBoth)
{
    // One sample per pixel. The source covers 10..13 on both axes and the destination 0..11, so
    // they share only the 2 x 2 pixels from (10, 10).
    gfx_pixmap_t *src = gfx_pixmap_create_for_box(nullptr, {10, 10, 14, 14});
    gfx_pixmap_t *dst = gfx_pixmap_create_for_box(nullptr, {0, 0, 12, 12});
    for (int i = 0; i < 16; ++i)
        src->samples[i] = uint8_t(i + 1);
    gfx_pixmap_clear(dst);

    gfx_irect_t outside = {0, 0, 5, 5};
    gfx_pixmap_copy_rect(dst, src, outside);
    // Without overlap the box comes back empty, which shows as x0 not below x1.
    EXPECT_GE(outside.x0, outside.x1);
    EXPECT_TRUE(std::all_of(dst->samples, dst->samples + 144, [](uint8_t v) { return !v; }));

    gfx_irect_t box = {0, 0, 100, 100};
    gfx_pixmap_copy_rect(dst, src, box);
    EXPECT_EQ(box.x0, 10);
    EXPECT_EQ(box.y0, 10);
    // 100 is cut to 14 by the source and then to 12 by the destination.
    EXPECT_EQ(box.x1, 12);
    EXPECT_EQ(box.y1, 12);
    EXPECT_EQ(dst->samples[10 * 12 + 10], 1);
    EXPECT_EQ(dst->samples[10 * 12 + 11], 2);
    // Rows are 12 samples long in the destination but 4 in the source, so the pixel (10, 11) comes
    // from source index 4, which holds 5.
    EXPECT_EQ(dst->samples[11 * 12 + 10], 5);
    EXPECT_EQ(dst->samples[9 * 12 + 10], 0);
    gfx_pixmap_drop(src);
    gfx_pixmap_drop(dst);
}

// Every fast path between the device spaces against its byte formula, over all 256 values
// of each channel with the other channels at several levels, and close to the general
// float conversion.
TEST(PixmapConvert, FastPathsMatchFormulas)
{
    gfx_colorspace_t *gray = gfx_colorspace_device_gray();
    gfx_colorspace_t *rgb = gfx_colorspace_device_rgb();
    gfx_colorspace_t *cmyk = gfx_colorspace_device_cmyk();
    const uint8_t levels[] = {0, 1, 77, 128, 254, 255};

    struct Path
    {
        gfx_colorspace_t *src, *dst;
        // Gives the exact bytes expected without alpha; null means that the result of perPixel is
        // itself the expectation.
        std::vector<uint8_t> (*formula)(const uint8_t *);
        // Largest difference allowed between a converted byte and perPixel, as the integer
        // formulas round differently from the truncated float result.
        int floatTolerance;
    };
    const Path paths[] = {
        {gray, rgb,
         [](const uint8_t *s) {
             return std::vector<uint8_t> {s[0], s[0], s[0]};
         },
         0},
        {gray, cmyk,
         [](const uint8_t *s) {
             return std::vector<uint8_t> {0, 0, 0, uint8_t(255 - s[0])};
         },
         1},
        {rgb, gray,
         [](const uint8_t *s) {
             // The weights add up to 255. Adding 255 before the shift keeps white white: (255 *
             // 255 + 255) >> 8 = 255, where the plain sum would give 254.
             return std::vector<uint8_t> {uint8_t((77 * s[0] + 150 * s[1] + 28 * s[2] + 255) >> 8)};
         },
         2},
        {rgb, cmyk,
         [](const uint8_t *s) {
             const int c = 255 - s[0], m = 255 - s[1], y = 255 - s[2];
             // The ink common to all three moves into black. For 200, 100, 50 the inks are 55,
             // 155, 205, so k is 55 and the result 0, 100, 150, 55.
             const int k = std::min({c, m, y});
             return std::vector<uint8_t> {uint8_t(c - k), uint8_t(m - k), uint8_t(y - k),
                                          uint8_t(k)};
         },
         1},
        {cmyk, gray,
         [](const uint8_t *s) {
             // Each product is rounded by itself before the sum. Full ink in all four channels
             // adds up to 510, hence the cap at 255 before the inversion.
             const int sum = (s[0] * 77 + 127) / 255 + (s[1] * 150 + 127) / 255
                 + (s[2] * 28 + 127) / 255 + s[3];
             return std::vector<uint8_t> {uint8_t(255 - std::min(255, sum))};
         },
         3},
        {cmyk, rgb, nullptr, 0}, // the polynomial itself: the general conversion
    };
    for (const Path &path : paths) {
        const int sn = path.src->n, dn = path.dst->n;
        std::vector<uint8_t> pixels;
        // Each channel is swept once per level, which makes sn * 6 * 256 pixels, 4608 for RGB.
        // Gray has no other channel, so its sweep just repeats.
        for (int ch = 0; ch < sn; ++ch)
            for (uint8_t other : levels)
                for (int v = 0; v < 256; ++v) {
                    for (int k = 0; k < sn; ++k)
                        pixels.push_back(k == ch ? uint8_t(v) : other);
                    // Alpha changes from pixel to pixel, so a path that writes a constant or takes
                    // a neighbour's alpha is noticed.
                    pixels.push_back(uint8_t(v ^ 0x5a)); // alpha
                }
        const int count = int(pixels.size()) / (sn + 1);
        gfx_pixmap_t *src = gfx_pixmap_create(path.src, count, 1);
        std::memcpy(src->samples, pixels.data(), pixels.size());
        gfx_pixmap_t *dst = gfx_pixmap_create(path.dst, count, 1);
        gfx_pixmap_convert(src, dst);
        for (int i = 0; i < count; ++i) {
            // The n of a colour space leaves alpha out, so the step from pixel to pixel is one
            // more than it.
            const uint8_t *s = src->samples + i * (sn + 1);
            const uint8_t *d = dst->samples + i * (dn + 1);
            const std::vector<uint8_t> general = perPixel(path.src, s, path.dst);
            const std::vector<uint8_t> want = path.formula ? path.formula(s) : general;
            for (int k = 0; k < dn; ++k) {
                ASSERT_EQ(d[k], want[size_t(k)]) << path.src->name << " to " << path.dst->name
                                                 << " pixel " << i << " component " << k;
                ASSERT_LE(std::abs(d[k] - general[size_t(k)]), path.floatTolerance)
                    << path.src->name << " to " << path.dst->name << " pixel " << i;
            }
            ASSERT_EQ(d[dn], s[sn]);
        }
        gfx_pixmap_drop(src);
        gfx_pixmap_drop(dst);
    }

    uint8_t white[] = {255, 255, 255, 255, 0, 0, 0, 255};
    gfx_pixmap_t *src = gfx_pixmap_create_with_data(rgb, 2, 1, white);
    gfx_pixmap_t *dst = gfx_pixmap_create(gray, 2, 1);
    gfx_pixmap_convert(src, dst);
    EXPECT_EQ(dst->samples[0], 255);
    // Gray pixels take two bytes, so index 2 is the gray of the second pixel, the black one.
    EXPECT_EQ(dst->samples[2], 0);
    gfx_pixmap_drop(src);
    gfx_pixmap_drop(dst);
}

namespace {
// A three-component source space that the pixmap conversion cannot take a fast path for.
void swizzleToRgb(const gfx_colorspace_t *, const float *in, float *rgb)
{
    // The inputs are permuted and one is scaled and shifted, so components taken in the wrong
    // order change the result.
    rgb[0] = in[2];
    rgb[1] = in[0] * 0.5f + 0.25f;
    rgb[2] = in[1];
}
void oneToRgb(const gfx_colorspace_t *, const float *in, float *rgb)
{
    // Three different curves of one input: rising, falling and squared. A table with its outputs
    // exchanged would not match.
    rgb[0] = in[0];
    rgb[1] = 1.0f - in[0];
    rgb[2] = in[0] * in[0];
}
} // namespace

// The colour cache and the 256-entry table give exactly what per-pixel conversion gives.
TEST(PixmapConvert, CachedConversionEqualsPerPixel)
{
    gfx_colorspace_t *swz = gfx_colorspace_create("Swizzle", 3);
    // Both spaces serve only as the source of a conversion here, so to_rgb is the one function
    // they are given.
    swz->to_rgb = swizzleToRgb;
    gfx_colorspace_t *one = gfx_colorspace_create("One", 1);
    one->to_rgb = oneToRgb;

    struct
    {
        gfx_colorspace_t *src, *dst;
        int w, h;
    } cases[] = {
        {swz, gfx_colorspace_device_cmyk(), 640, 480}, // colour cache
        {swz, gfx_colorspace_device_rgb(), 10, 10}, // small: pixel by pixel
        {one, gfx_colorspace_device_rgb(), 300, 200}, // one component: table
        {gfx_colorspace_device_rgb(), gfx_colorspace_lab(), 400, 300},
    };
    uint32_t seed = 12345;
    for (const auto &c : cases) {
        const int sn = c.src->n + 1, dn = c.dst->n + 1;
        gfx_pixmap_t *src = gfx_pixmap_create(c.src, c.w, c.h);
        for (long long i = 0; i < gfx_pixmap_size(src); ++i) {
            // Unsigned arithmetic wraps by definition, and the fixed start value makes the images
            // the same in every run. The sequence carries on from one case to the next.
            seed = seed * 1103515245u + 12345u;
            // Few distinct colours in most of the image, all kinds in a band.
            const bool band = (i / sn) % c.w < 40;
            // The mask leaves the values 0, 64, 128 and 192, so three components give at most 64
            // colours outside the band, while the band keeps bringing new ones.
            src->samples[i] = uint8_t(band ? (seed >> 16) : ((seed >> 16) & 0xC0));
        }
        gfx_pixmap_t *dst = gfx_pixmap_create(c.dst, c.w, c.h);
        gfx_pixmap_convert(src, dst);
        for (long long i = 0; i < (long long)c.w * c.h; ++i) {
            const uint8_t *s = src->samples + i * sn;
            const uint8_t *d = dst->samples + i * dn;
            const std::vector<uint8_t> want = perPixel(c.src, s, c.dst);
            for (int k = 0; k < dn - 1; ++k)
                ASSERT_EQ(d[k], want[size_t(k)]) << c.src->name << " pixel " << i;
            ASSERT_EQ(d[dn - 1], s[sn - 1]);
        }
        gfx_pixmap_drop(src);
        gfx_pixmap_drop(dst);
    }
    gfx_colorspace_drop(swz);
    gfx_colorspace_drop(one);
}

TEST(PixmapConvert, LabBytesAndMaskCarried)
{
    // Lab samples are L * 255 / 100 and a, b offset by 128.
    gfx_pixmap_t *lab = gfx_pixmap_create(gfx_colorspace_lab(), 300, 1);
    for (int i = 0; i < 300; ++i) {
        // Lightness runs through all 256 byte values within the first 256 pixels, then starts
        // again.
        lab->samples[i * 4 + 0] = uint8_t(i % 256);
        // 128 is the zero point of a and b, so the pixels are neutral grays and only lightness
        // matters.
        lab->samples[i * 4 + 1] = 128;
        lab->samples[i * 4 + 2] = 128;
        lab->samples[i * 4 + 3] = 200;
    }
    lab->interpolate = 0;
    lab->mask = gfx_pixmap_create(nullptr, 300, 1);
    gfx_pixmap_t *rgb = gfx_pixmap_create(gfx_colorspace_device_rgb(), 300, 1);
    gfx_pixmap_convert(lab, rgb);
    EXPECT_EQ(rgb->mask, lab->mask);
    // The mask is shared, not copied: one reference belongs to lab since its creation, the second
    // to rgb.
    EXPECT_EQ(lab->mask->refs, 2);
    EXPECT_EQ(rgb->interpolate, 0);
    EXPECT_EQ(rgb->samples[0], 0);
    EXPECT_EQ(rgb->samples[255 * 4], 255);
    // Byte 128 stands for a lightness of about 50.2; the expected byte below is truncated, not
    // rounded.
    const float mid[3] = {128 / 255.0f * 100.0f, 0, 0};
    float out[3];
    gfx_lab_to_rgb(mid, out);
    EXPECT_EQ(rgb->samples[128 * 4 + 1], uint8_t(out[1] * 255.0f));
    EXPECT_EQ(rgb->samples[128 * 4 + 3], 200);
    gfx_pixmap_drop(lab);
    gfx_pixmap_drop(rgb);
}
