#include "graphics/gfx_paint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace {

using PixmapPtr = gfx_pixmap_handle;

PixmapPtr rgb(int w, int h, int x = 0, int y = 0)
{
    PixmapPtr p(gfx_pixmap_create(gfx_colorspace_device_rgb(), w, h));
    p->x = x;
    p->y = y;
    gfx_pixmap_clear_with_value(p.get(), 255);
    return p;
}

// A gray + alpha image with the given gray values, opaque.
PixmapPtr grayImage(int w, int h, const std::vector<int> &values)
{
    PixmapPtr p(gfx_pixmap_create(gfx_colorspace_device_gray(), w, h));
    for (int i = 0; i < w * h; ++i) {
        p->samples[2 * i] = static_cast<unsigned char>(values[size_t(i)]);
        p->samples[2 * i + 1] = 255;
    }
    return p;
}

int red(const gfx_pixmap_t *p, int x, int y)
{
    return p->samples[(size_t(y - p->y) * p->w + size_t(x - p->x)) * p->n];
}

} // namespace

TEST(Painter, SpanPainters)
{
    unsigned char dst[8] = {10, 20, 30, 40, 10, 20, 30, 40};
    const unsigned char colour[4] = {200, 100, 50, 255};
    const unsigned char cov[2] = {255, 0};
    gfx_paint_span_color_mask(dst, cov, 4, 2, colour);
    EXPECT_EQ(std::vector<int>(dst, dst + 8),
              (std::vector<int> {200, 100, 50, 255, 10, 20, 30, 40}));

    const unsigned char opaque[4] = {90, 80, 70, 255};
    const unsigned char clear[4] = {0, 0, 0, 0};
    unsigned char d1[4] = {10, 20, 30, 255};
    gfx_paint_span_alpha(d1, opaque, 4, 1, 255);
    EXPECT_EQ(std::vector<int>(d1, d1 + 4), (std::vector<int> {90, 80, 70, 255}));
    unsigned char d2[4] = {10, 20, 30, 255};
    gfx_paint_span_alpha(d2, clear, 4, 1, 255);
    EXPECT_EQ(std::vector<int>(d2, d2 + 4), (std::vector<int> {10, 20, 30, 255}));
    unsigned char d3[4] = {10, 20, 30, 255};
    gfx_paint_span_alpha(d3, opaque, 4, 1, 128);
    EXPECT_NEAR(d3[0], 50, 1);
    EXPECT_NEAR(d3[2], 50, 1);

    // Through a mask: full mask copies an opaque source, empty mask keeps the destination.
    unsigned char d4[8] = {10, 20, 30, 255, 10, 20, 30, 255};
    const unsigned char src[8] = {90, 80, 70, 255, 90, 80, 70, 255};
    const unsigned char mask[2] = {255, 0};
    gfx_paint_span_mask(d4, src, mask, 4, 2);
    EXPECT_EQ(std::vector<int>(d4, d4 + 8), (std::vector<int> {90, 80, 70, 255, 10, 20, 30, 255}));
}

TEST(Painter, ImageSamplingChoice)
{
    PixmapPtr img = grayImage(2, 2, {0, 255, 255, 0});
    // 2 x 2 device pixels: nearest, exact; y flips as under a page matrix, so the first
    // image row is at the top.
    PixmapPtr d = rgb(8, 8);
    gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {2, 0, 0, -2, 1, 3}, 255);
    EXPECT_EQ(red(d.get(), 1, 1), 0);
    EXPECT_EQ(red(d.get(), 2, 1), 255);
    EXPECT_EQ(red(d.get(), 1, 2), 255);
    EXPECT_EQ(red(d.get(), 2, 2), 0);
    EXPECT_EQ(red(d.get(), 0, 0), 255); // outside the image

    // 3 x 3: smoothed (a value between the two).
    d = rgb(8, 8);
    gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {3, 0, 0, 3, 0, 0}, 255);
    int between = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            between += red(d.get(), x, y) > 0 && red(d.get(), x, y) < 255;
    EXPECT_GT(between, 0);

    // 4 x 4, twice the size, without the interpolate flag: each sample covers a block of
    // whole pixels and is drawn directly, without blurring the block edges.
    img->interpolate = 0;
    d = rgb(8, 8);
    gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {4, 0, 0, 4, 0, 0}, 255);
    std::string blocks;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            blocks += red(d.get(), x, y) == 0 ? '#' : red(d.get(), x, y) == 255 ? '.' : '?';
    EXPECT_EQ(blocks, "..##..####..##..");

    // 5 x 5 without the interpolate flag: sampled directly; with it, smoothed.
    for (const int interpolate : {0, 1}) {
        img->interpolate = interpolate;
        d = rgb(8, 8);
        gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(),
                                     {5, 0, 0, 5, 0, 0}, 255);
        between = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                between += red(d.get(), x, y) > 0 && red(d.get(), x, y) < 255;
        EXPECT_EQ(between > 0, interpolate == 1);
    }
}

// Smoothing weighs the samples by the distance to their pixel centres: a black and a white
// sample drawn three pixels wide give black, the middle gray and white, not an image moved
// half a sample to the left.
TEST(Painter, SmoothedImagesStayCentred)
{
    PixmapPtr img = grayImage(2, 1, {0, 255});
    PixmapPtr d = rgb(3, 1);
    gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {3, 0, 0, 1, 0, 0}, 255);
    EXPECT_EQ(red(d.get(), 0, 0), 0);
    EXPECT_NEAR(red(d.get(), 1, 0), 128, 1);
    EXPECT_EQ(red(d.get(), 2, 0), 255);
}

TEST(Painter, AxisAlignedImagesCoverWholePixels)
{
    PixmapPtr img = grayImage(1, 1, {0});
    PixmapPtr d = rgb(20, 4);
    gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {3.2f, 0, 0, 2, 10.6f, 1}, 255);
    std::string row;
    for (int x = 0; x < 20; ++x)
        row += red(d.get(), x, 1) == 0 ? '#' : '.';
    EXPECT_EQ(row, "..........####......");
}

TEST(Painter, QuarterTurnWithFloatNoiseIsNotSheared)
{
    // A 4 x 4 checker turned by 90 degrees with float noise in b and c (and a, d).
    std::vector<int> values;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            values.push_back(((x + y) & 1) ? 255 : 0);
    PixmapPtr img = grayImage(4, 4, values);
    PixmapPtr clean = rgb(8, 8);
    PixmapPtr noisy = rgb(8, 8);
    gfx_pixmap_paint_image_alpha(clean.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {0, 4, -4, 0, 6, 1}, 255);
    gfx_pixmap_paint_image_alpha(noisy.get(), gfx_infinite_irect, nullptr, img.get(),
                                 {3e-7f, 4, -4, -2e-7f, 6, 1}, 255);
    EXPECT_EQ(std::vector<unsigned char>(clean->samples, clean->samples + 8 * 8 * 4),
              std::vector<unsigned char>(noisy->samples, noisy->samples + 8 * 8 * 4));
    int dark = 0;
    for (int y = 1; y < 5; ++y)
        for (int x = 2; x < 6; ++x)
            dark += red(clean.get(), x, y) == 0;
    EXPECT_EQ(dark, 8);
}

TEST(Painter, SingularMatrixAndHugeImages)
{
    PixmapPtr img = grayImage(1, 1, {0});
    PixmapPtr d = rgb(4, 4);
    for (const gfx_matrix_t &m :
         {gfx_matrix_t {0, 0, 0, 0, 1, 1}, gfx_matrix_t {1, 1, 1, 1, 0, 0},
          gfx_matrix_t {std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0}}) {
        gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, nullptr, img.get(), m, 255);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(d->samples[4 * i], 255);
    }

    // An image 40000 pixels wide drawn at its size, far right of the origin.
    std::vector<int> wide(40000, 255);
    wide[39999] = 0;
    wide[33000] = 0;
    PixmapPtr wideImg = grayImage(40000, 1, wide);
    PixmapPtr dst = rgb(8, 1, 39995, 0);
    gfx_pixmap_paint_image_alpha(dst.get(), gfx_infinite_irect, nullptr, wideImg.get(),
                                 {40000, 0, 0, 1, 0, 0}, 255);
    EXPECT_EQ(red(dst.get(), 39999, 0), 0);
    EXPECT_EQ(red(dst.get(), 39998, 0), 255);
    PixmapPtr mid = rgb(4, 1, 32999, 0);
    gfx_pixmap_paint_image_alpha(mid.get(), gfx_infinite_irect, nullptr, wideImg.get(),
                                 {40000, 0, 0, 1, 0, 0}, 255);
    EXPECT_EQ(red(mid.get(), 33000, 0), 0);
    EXPECT_EQ(red(mid.get(), 32999, 0), 255);
}

TEST(Painter, ShapeAndMaskColour)
{
    PixmapPtr img = grayImage(2, 1, {0, 0});
    img->samples[3] = 0; // second pixel transparent
    img->samples[2] = 0;
    PixmapPtr d = rgb(4, 1);
    PixmapPtr shape(gfx_pixmap_create(nullptr, 4, 1));
    gfx_pixmap_clear(shape.get());
    gfx_pixmap_paint_image_alpha(d.get(), gfx_infinite_irect, shape.get(), img.get(),
                                 {2, 0, 0, 1, 0, 0}, 255);
    EXPECT_EQ(shape->samples[0], 255);
    EXPECT_EQ(shape->samples[1], 0);

    // An image mask paints its colour where the mask is set.
    PixmapPtr mask(gfx_pixmap_create(nullptr, 2, 1));
    mask->samples[0] = 255;
    mask->samples[1] = 0;
    PixmapPtr m = rgb(2, 1);
    const unsigned char blue[4] = {0, 0, 255, 255};
    gfx_pixmap_paint_image_color(m.get(), gfx_infinite_irect, nullptr, mask.get(),
                                 {2, 0, 0, 1, 0, 0}, blue);
    EXPECT_EQ(std::vector<int>(m->samples, m->samples + 8),
              (std::vector<int> {0, 0, 255, 255, 255, 255, 255, 255}));
}
