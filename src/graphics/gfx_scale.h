#pragma once

struct gfx_pixmap_t;

// A resampling kernel: its support half-width and its value at distance t >= 0.
struct gfx_scale_filter_t
{
    int width;
    float (*fn)(float t);
};

enum gfx_scale_filter_index {
    gfx_scale_box = 0,
    gfx_scale_triangle,
    gfx_scale_cubic,
    gfx_scale_lanczos2,
    gfx_scale_lanczos3,
    gfx_scale_mitchell,
};

// The kernels, indexed by gfx_scale_filter_index. The scaler uses the cubic.
extern const gfx_scale_filter_t gfx_scale_filters[6];

// Resamples the source into a new pixmap in its colour space that covers the rectangle
// (x, y, width, height) in whole pixels: dw x dh at (dx, dy). A negative width mirrors the
// image horizontally, a negative height vertically. Pixmap row 0 lies at the end of the
// rectangle (y + height), matching image painting, which puts an image's first row at the
// top of the unit square. Returns null when the weights or the row cache cannot be made,
// never a pixmap with samples left uncomputed.
gfx_pixmap_t *gfx_pixmap_scale(const gfx_pixmap_t *src, float x, float y, float width,
                               float height);
// The same after snapping the rectangle outwards to whole pixels when snap is set.
gfx_pixmap_t *gfx_pixmap_scale_snapped(const gfx_pixmap_t *src, float x, float y, float width,
                                       float height, int snap);
