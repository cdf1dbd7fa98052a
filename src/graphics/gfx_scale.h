#pragma once

#include <vector>

struct gfx_colorspace_t;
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

// Whole factors by which an image of `size` pixels along one side may be reduced before it
// is drawn `wanted` device pixels long: the largest that keeps the reduced side at least
// `wanted`, or 1 when no reduction of at least 2 fits (or wanted is not positive).
int gfx_reduction_factor(int size, double wanted);

// Reduces an image by whole factors while its rows arrive, so that the full-size samples are
// never held at once: every output pixel is the mean of an fx x fy box of source pixels (the
// boxes of the last column and row hold what remains of the image). Feed the source rows top
// to bottom in bands of fy rows (the last band may be shorter); take the result once every
// band has been given.
class gfx_box_reducer
{
public:
    gfx_box_reducer() = default;
    ~gfx_box_reducer();
    gfx_box_reducer(const gfx_box_reducer &) = delete;
    gfx_box_reducer &operator=(const gfx_box_reducer &) = delete;

    // Creates the reduced pixmap (n samples a pixel, in cs, which may be null for n = 1);
    // false when the sizes are out of range or the pixmap cannot be allocated.
    bool begin(gfx_colorspace_t *cs, int w, int h, int n, int fx, int fy);
    // Rows a band holds (fy, or less where a box of fx x fy samples would not sum in 32 bits).
    int bandRows() const { return m_fy; }
    // One band of `rows` rows of w * n samples each.
    void addBand(const unsigned char *samples, int rows);
    // The reduced pixmap with one reference for the caller (null before begin or when a band
    // is missing); the reducer lets go of it.
    gfx_pixmap_t *take();

private:
    gfx_pixmap_t *m_out = nullptr;
    int m_w = 0, m_h = 0, m_n = 0, m_fx = 1, m_fy = 1, m_row = 0;
    std::vector<unsigned> m_sums;
};
