#pragma once

#include "graphics/core/gfx_geometry.h"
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
// Paints count premultiplied source pixels over the destination with a constant alpha.
void gfx_paint_span_alpha(unsigned char *dst, const unsigned char *src, int n, int count,
                          int alpha);
// Paints count premultiplied source pixels through count mask bytes.
void gfx_paint_span_mask(unsigned char *dst, const unsigned char *src, const unsigned char *mask,
                         int n, int count);
