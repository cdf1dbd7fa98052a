#pragma once

#include "core/gfx_geometry.h"
#include "graphics/gfx_pixmap.h"

// Byte arithmetic of the painters on premultiplied 8-bit samples, alpha last (gfx_mul255,
// the rounded x * y / 255, comes with the pixmaps).
// Maps 0..255 onto 0..256.
inline int gfx_expand(int a)
{
    return a + (a >> 7);
}
// Moves d towards s by the weight c in 0..256.
inline int gfx_lerp(int d, int s, int c)
{
    return (d * 256 + (s - d) * c) >> 8;
}

// Paints a colour (n bytes: straight components, then alpha) through count coverage bytes.
void gfx_paint_span_color_mask(unsigned char *dst, const unsigned char *coverage, int n, int count,
                               const unsigned char *colour);
// The same for count pixels that share one coverage value (the inside of a fill, or a run
// between two of its edges): no coverage row is written or read, and an opaque colour over
// whole pixels becomes a plain store loop.
void gfx_paint_span_color_const(unsigned char *dst, int coverage, int n, int count,
                                const unsigned char *colour);
// Paints one coverage value into count bytes of a one-sample pixmap, as
// gfx_paint_span_alpha with n = 1 and a full alpha does for count equal source bytes.
void gfx_paint_span_coverage_const(unsigned char *dst, int coverage, int count);
// Paints count premultiplied source pixels over the destination with a constant alpha.
void gfx_paint_span_alpha(unsigned char *dst, const unsigned char *src, int n, int count,
                          int alpha);
// Paints count premultiplied source pixels through count mask bytes.
void gfx_paint_span_mask(unsigned char *dst, const unsigned char *src, const unsigned char *mask,
                         int n, int count);

// Paints src over dst with a constant alpha over their common box (same n).
void gfx_pixmap_paint_alpha(gfx_pixmap_t *dst, const gfx_pixmap_t *src, int alpha);
// Multiplies every sample of dst by the alpha-only mask over their common box (and within
// limit, when given): what painting dst through the mask onto a transparent pixmap would
// give, in place.
void gfx_pixmap_apply_mask(gfx_pixmap_t *dst, const gfx_pixmap_t *mask,
                           const gfx_irect_t *limit = nullptr);
// Paints src through an alpha-only mask over the common box of all three (same n), and
// within limit when given.
void gfx_pixmap_paint_mask(gfx_pixmap_t *dst, const gfx_pixmap_t *src, const gfx_pixmap_t *mask,
                           const gfx_irect_t *limit = nullptr);

// Paints an image pixmap, which the matrix maps from the unit square into device space
// (first row at unit y = 1), into dst within the scissor box. shape, when given, is a
// one-sample pixmap covering the scissor that records how much each pixel was painted.
// colour is null for colour images, or the colour of an image mask (a one-sample image).
// Axis-aligned images cover whole pixels; a singular or non-finite matrix paints nothing.
// The scissor and matrix are rewritten (the wrappers below pass copies).
void gfx_pixmap_paint_image(gfx_pixmap_t *dst, gfx_irect_t &scissor, gfx_pixmap_t *shape,
                            const gfx_pixmap_t *image, gfx_matrix_t &matrix,
                            const unsigned char *colour, int alpha);
void gfx_pixmap_paint_image_color(gfx_pixmap_t *dst, const gfx_irect_t &scissor,
                                  gfx_pixmap_t *shape, const gfx_pixmap_t *image,
                                  const gfx_matrix_t &matrix, const unsigned char *colour);
void gfx_pixmap_paint_image_alpha(gfx_pixmap_t *dst, const gfx_irect_t &scissor,
                                  gfx_pixmap_t *shape, const gfx_pixmap_t *image,
                                  const gfx_matrix_t &matrix, int alpha);

// Zeroes matrix entries that are float noise next to the others (below FLT_EPSILON, or a
// millionth of the largest of a, b, c and d), so that an image turned by a multiple of 90
// degrees tests as rectilinear and is not sheared by rounding.
gfx_matrix_t gfx_matrix_snap_noise(const gfx_matrix_t &m);

// A colour value 0..1 as a byte: the value is first taken to 16 fractional bits
// (truncated), then rounded to the nearest byte, the way PDF renderers commonly quantise
// colours, so that values such as 0.1 give 25. Values outside 0..1 are limited.
inline unsigned char gfx_color_byte(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    const int fixed = int(v * 65536.0f);
    return static_cast<unsigned char>((fixed * 255 + 0x8000) >> 16);
}
