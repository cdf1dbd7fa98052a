/*
 * Paints small axial, radial and mesh shadings into cleared pixmaps and checks single pixels
 * against values worked out by hand. A shading is built from vertices and, except for the mesh, a
 * 256-entry colour table; it is then painted through a matrix over the whole pixmap box and read
 * back as raw samples. The last sample of a pixel is its alpha, so zero there means that nothing
 * was painted, while a colour of zero with alpha 255 is painted black.
 */
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_shade.h"
#include "graphics/gfx_shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using PixmapPtr = gfx_pixmap_handle;
using ShadingPtr = gfx_shading_handle;

// A gray shading whose colour at parameter t is t itself.
ShadingPtr grayShading(int type, std::initializer_list<float> geometry, bool ext0, bool ext1)
{
    ShadingPtr s(gfx_shading_create());
    s->colorspace = gfx_colorspace_device_gray();
    s->type = type;
    s->use_function = 1;
    s->extend[0] = ext0;
    s->extend[1] = ext1;
    // Entry i holds the gray i / 255 and a second component of 1, so an expected sample is simply
    // t * 255.
    for (int i = 0; i < 256; ++i) {
        s->function[i][0] = i / 255.0f;
        s->function[i][1] = 1;
    }
    const float *g = geometry.begin();
    // Geometry comes in triples of x, y and c[0], which is the radius for a radial shading; an
    // incomplete last triple is ignored.
    for (size_t i = 0; i + 3 <= geometry.size(); i += 3) {
        gfx_vertex_t v = {};
        v.x = g[i];
        v.y = g[i + 1];
        v.c[0] = g[i + 2];
        gfx_shading_add_vertex(s.get(), v);
    }
    return s;
}

PixmapPtr clearRgb(int w, int h)
{
    PixmapPtr p(gfx_pixmap_create(gfx_colorspace_device_rgb(), w, h));
    gfx_pixmap_clear(p.get());
    return p;
}

const unsigned char *px(const gfx_pixmap_t *p, int x, int y)
{
    // Assumes rows packed without padding and does no bounds check; the pointer is valid only
    // while the pixmap lives.
    return p->samples + (size_t(y) * p->w + x) * p->n;
}

void paint(const gfx_shading_t *s, gfx_pixmap_t *dst, gfx_matrix_t m = gfx_identity)
{
    gfx_shading_paint(s, m, dst, gfx_pixmap_box(dst));
}

} // namespace

TEST(ShadingPaint, AxialBandAndExtends)
{
    ShadingPtr s = grayShading(gfx_shading_axial, {0, 0, 0, 100, 0, 0}, false, false);
    PixmapPtr d = clearRgb(120, 2);
    paint(s.get(), d.get());
    EXPECT_EQ(px(d.get(), 0, 0)[3], 255);
    // Colour is taken at pixel centres: 0.5 / 100 * 255 is about 1.3, and pixel 50 gives 50.5 /
    // 100 * 255, about 128.8. Pixel 100 has its centre at 100.5, past the end of the axis.
    EXPECT_NEAR(px(d.get(), 0, 0)[0], 1, 1);
    EXPECT_NEAR(px(d.get(), 50, 1)[0], 128, 2);
    EXPECT_NEAR(px(d.get(), 99, 0)[0], 253, 2);
    EXPECT_EQ(px(d.get(), 100, 0)[3], 0);
    EXPECT_EQ(px(d.get(), 119, 1)[3], 0);

    s->extend[0] = s->extend[1] = 1;
    d = clearRgb(120, 2);
    // The axis now runs from 10 to 110, so both edge pixels lie in the extensions.
    gfx_matrix_t m = gfx_matrix_translate(10, 0);
    paint(s.get(), d.get(), m);
    EXPECT_EQ(px(d.get(), 0, 0)[0], 0);
    EXPECT_EQ(px(d.get(), 0, 0)[3], 255);
    EXPECT_EQ(px(d.get(), 119, 1)[0], 255);
}

TEST(ShadingPaint, AxialUnderSkewFollowsShadingSpace)
{
    // x' = x + y: the lines of equal colour are the images of vertical lines.
    ShadingPtr s = grayShading(gfx_shading_axial, {0, 0, 0, 100, 0, 0}, true, true);
    PixmapPtr d = clearRgb(100, 60);
    paint(s.get(), d.get(), {1, 0, 1, 1, 0, 0});
    for (const auto &[x, y] : {std::pair {50, 20}, {80, 50}, {30, 0}}) {
        const double t = std::clamp((x + 0.5 - (y + 0.5)) / 100.0, 0.0, 1.0);
        EXPECT_NEAR(px(d.get(), x, y)[0], t * 255, 2) << x << "," << y;
    }
}

TEST(ShadingPaint, RadialRingsAndExtends)
{
    ShadingPtr s = grayShading(gfx_shading_radial, {60, 60, 0, 60, 60, 50}, false, false);
    PixmapPtr d = clearRgb(120, 120);
    paint(s.get(), d.get());
    EXPECT_NEAR(px(d.get(), 60, 60)[0], 2, 2);
    // The centre of this pixel is about 25.5 from the middle, so t = 25.5 / 50 = 0.51, or 130.
    EXPECT_NEAR(px(d.get(), 85, 60)[0], 130, 3);
    EXPECT_EQ(px(d.get(), 115, 60)[3], 0);
    s->extend[1] = 1;
    d = clearRgb(120, 120);
    paint(s.get(), d.get());
    EXPECT_EQ(px(d.get(), 115, 60)[0], 255);
    EXPECT_EQ(px(d.get(), 0, 0)[3], 255);

    // A cone widening from a small circle: the first extension stops at the apex.
    ShadingPtr cone = grayShading(gfx_shading_radial, {40, 60, 10, 80, 60, 30}, true, false);
    // The radius grows by 20 over 40 units, so going back from radius 10 at x = 40 it reaches zero
    // at x = 20.
    d = clearRgb(120, 120);
    paint(cone.get(), d.get());
    EXPECT_EQ(px(d.get(), 25, 60)[3], 255); // between the apex (x = 20) and the start circle
    EXPECT_EQ(px(d.get(), 25, 60)[0], 0);
    EXPECT_EQ(px(d.get(), 15, 60)[3], 0); // beyond the apex
}

TEST(ShadingPaint, MeshTrianglesAndClamping)
{
    // Without a function: RGB colours at the vertices, one out of range.
    ShadingPtr s(gfx_shading_create());
    s->colorspace = gfx_colorspace_device_rgb();
    s->type = gfx_shading_mesh;
    const float verts[3][5] = {{0, 0, 1.5f, 0, 0}, {40, 0, 1.5f, 0, 0}, {0, 40, 1.5f, 0, 0}};
    for (const auto &v : verts) {
        gfx_vertex_t x = {};
        x.x = v[0];
        x.y = v[1];
        for (int k = 0; k < 3; ++k)
            x.c[k] = v[2 + k];
        gfx_shading_add_vertex(s.get(), x);
    }
    PixmapPtr d = clearRgb(50, 50);
    paint(s.get(), d.get(), gfx_matrix_translate(20, 20)); // partly outside the box
    // 1.5 * 255 is 382, whose low byte is 126.
    EXPECT_EQ(px(d.get(), 25, 25)[0], 255); // clamped, not wrapped to 126
    EXPECT_EQ(px(d.get(), 25, 25)[3], 255);
    EXPECT_EQ(px(d.get(), 49, 21)[3], 255);
    EXPECT_EQ(px(d.get(), 10, 10)[3], 0);
    // The bottom row of a triangle is not painted.
    d = clearRgb(50, 50);
    paint(s.get(), d.get());
    EXPECT_EQ(px(d.get(), 0, 39)[3], 255);
    EXPECT_EQ(px(d.get(), 0, 40)[3], 0);
}

TEST(ShadingPaint, TableConvertedIntoTheDestinationSpace)
{
    // The axis covers only x = 5 to 15, so the pixels tested at either end hold pure end colours.
    ShadingPtr s = grayShading(gfx_shading_axial, {5, 0, 0, 15, 0, 0}, true, true);
    PixmapPtr d(gfx_pixmap_create(gfx_colorspace_device_cmyk(), 20, 1));
    gfx_pixmap_clear(d.get());
    paint(s.get(), d.get());
    // Black (t = 0) on the left is K = 255; white on the right is no ink.
    EXPECT_EQ(px(d.get(), 0, 0)[3], 255);
    EXPECT_EQ(px(d.get(), 0, 0)[0], 0);
    EXPECT_EQ(px(d.get(), 19, 0)[3], 0);
    // Index 4 is the alpha, after the four inks.
    EXPECT_EQ(px(d.get(), 19, 0)[4], 255);
}

TEST(ShadingPaint, SingularMatrixPaintsNothing)
{
    ShadingPtr s = grayShading(gfx_shading_axial, {0, 0, 0, 10, 0, 0}, true, true);
    PixmapPtr d = clearRgb(8, 8);
    // The rows of this matrix are equal, so its determinant is zero. Both paints go to the same
    // pixmap, and the one check below covers them together.
    paint(s.get(), d.get(), {1, 1, 1, 1, 0, 0});
    paint(s.get(), d.get(), {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0});
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(d->samples[4 * i + 3], 0);
}
