#pragma once

#include "core/gfx_geometry.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_object.h"

// A raster buffer of 8-bit samples: rows top to bottom, pixels left to right, the n
// samples of a pixel together with alpha last. n is the colour space's component count
// plus one, or 1 for a pixmap without a colour space (alpha only: masks and shapes).
// Counted: gfx_object_keep adds a reference, gfx_pixmap_drop removes one.
struct gfx_pixmap_t
{
    int refs;
    int x, y; // device position of the top-left pixel
    int w, h;
    int n; // samples per pixel, alpha included
    gfx_pixmap_t *mask; // explicit mask travelling with the pixmap (counted), or none
    int interpolate; // 1 at creation
    int xres, yres; // 96 x 96 at creation
    gfx_colorspace_t *colorspace; // counted reference, or none
    unsigned char *samples;
    int free_samples; // 1 when the pixmap allocated the samples and frees them
    int src_bpc; // bits per component of the image the pixmap was read from, or 0
};

// A new pixmap with one reference. Without samples it allocates w * h * n bytes of its
// own (not cleared); otherwise it uses the caller's buffer without owning it. Returns none
// (and logs) when w or h is negative, w * h * n does not fit one block or the system
// refuses the samples, so that a hostile image size fails only the one operation.
gfx_pixmap_t *gfx_pixmap_create_with_data(gfx_colorspace_t *cs, int w, int h,
                                          unsigned char *samples);
gfx_pixmap_t *gfx_pixmap_create(gfx_colorspace_t *cs, int w, int h);
gfx_pixmap_t *gfx_pixmap_create_for_box(gfx_colorspace_t *cs, const gfx_irect_t &box);
void gfx_pixmap_drop(gfx_pixmap_t *pix);
using gfx_pixmap_handle = gfx_handle<gfx_pixmap_t, gfx_pixmap_drop>;

// Number of sample bytes, computed in 64 bits.
long long gfx_pixmap_size(const gfx_pixmap_t *pix);

void gfx_pixmap_clear(gfx_pixmap_t *pix);
// Makes the pixels of box (within the pixmap) transparent: every sample 0.
void gfx_pixmap_clear_rect(gfx_pixmap_t *pix, const gfx_irect_t &box);
// 255 sets every sample to 255; any other value sets the colour samples to it and alpha
// to 255.
void gfx_pixmap_clear_with_value(gfx_pixmap_t *pix, int value);
// The same inside box, which is first intersected with the pixmap's box; the intersection
// is written back.
void gfx_pixmap_clear_rect_with_value(gfx_pixmap_t *pix, int value, gfx_irect_t &box);
// Copies the source's rows inside box (intersected with both pixmaps, written back) into
// the destination at the same device positions. Both must have the same n.
void gfx_pixmap_copy_rect(gfx_pixmap_t *dst, const gfx_pixmap_t *src, gfx_irect_t &box);

gfx_irect_t gfx_pixmap_box(const gfx_pixmap_t *pix);
gfx_rect_t gfx_pixmap_bounds(const gfx_pixmap_t *pix);

// The byte product used for premultiplication and compositing: the rounded v * a / 255.
inline int gfx_mul255(int v, int a)
{
    const int t = v * a + 128;
    return ((t >> 8) + t) >> 8;
}

// Straight colour samples become premultiplied by alpha; alpha stays.
void gfx_pixmap_premultiply(gfx_pixmap_t *pix);

// Converts the colour of every pixel of src into dst, created by the caller with the same
// size and the target colour space; alpha is copied, and dst takes src's mask and
// interpolate flag.
void gfx_pixmap_convert(const gfx_pixmap_t *src, gfx_pixmap_t *dst);
