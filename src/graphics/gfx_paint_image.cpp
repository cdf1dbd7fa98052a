#include "graphics/gfx_paint.h"

#include "core/DebugLog.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Source positions are 48.16 fixed point in 64 bits, so that images and boxes of any size
// (32768 pixels and beyond) step without overflow.
struct RowSampler
{
    const unsigned char *samples;
    int w, h, n;
    int64_t u, v, du, dv;
};

inline bool outside(const RowSampler &s)
{
    return s.u < 0 || s.v < 0 || (s.u >> 16) >= s.w || (s.v >> 16) >= s.h;
}

// Reads one pixel of the image into out: nearest or bilinear.
template<bool Bilinear> inline void sample(const RowSampler &s, int *out)
{
    const size_t stride = size_t(s.w) * size_t(s.n);
    if (!Bilinear) {
        const unsigned char *p
            = s.samples + size_t(s.v >> 16) * stride + size_t(s.u >> 16) * size_t(s.n);
        for (int k = 0; k < s.n; ++k)
            out[k] = p[k];
        return;
    }
    // A sample's value sits at the centre of its pixel: the position is taken half a pixel
    // back before weighing the two neighbours, so that an enlarged image is not shifted up
    // and left by half a source pixel. The first half of the first pixel keeps its value.
    const int64_t u = std::max<int64_t>(0, s.u - 0x8000);
    const int64_t v = std::max<int64_t>(0, s.v - 0x8000);
    const int i0 = int(u >> 16);
    const int j0 = int(v >> 16);
    const unsigned char *p00 = s.samples + size_t(j0) * stride + size_t(i0) * size_t(s.n);
    const int i1 = std::min(i0 + 1, s.w - 1);
    const int j1 = std::min(j0 + 1, s.h - 1);
    const int fu = int(u & 0xFFFF);
    const int fv = int(v & 0xFFFF);
    const unsigned char *p10 = s.samples + size_t(j0) * stride + size_t(i1) * size_t(s.n);
    const unsigned char *p01 = s.samples + size_t(j1) * stride + size_t(i0) * size_t(s.n);
    const unsigned char *p11 = s.samples + size_t(j1) * stride + size_t(i1) * size_t(s.n);
    for (int k = 0; k < s.n; ++k) {
        const int top = p00[k] + ((fu * (p10[k] - p00[k])) >> 16);
        const int bottom = p01[k] + ((fu * (p11[k] - p01[k])) >> 16);
        out[k] = top + (((bottom - top) * fv) >> 16);
    }
}

// General painter: an image of n samples (premultiplied) into a destination of n samples.
// Gray-to-RGB: a gray + alpha image into an RGB + alpha destination.
template<bool Bilinear, bool GrayToRgb>
void paintRowImage(unsigned char *dst, unsigned char *shape, RowSampler s, int dn, int count,
                   int alpha)
{
    int px[64];
    const int sn = s.n;
    for (int i = 0; i < count; ++i, dst += dn, s.u += s.du, s.v += s.dv) {
        if (shape)
            ++shape;
        if (outside(s))
            continue;
        sample<Bilinear>(s, px);
        int sa = px[sn - 1];
        if (alpha < 255) {
            sa = gfx_mul255(alpha, sa);
            for (int k = 0; k < sn - 1; ++k)
                px[k] = gfx_mul255(alpha, px[k]);
        }
        const int r = 255 - sa;
        if (GrayToRgb) {
            for (int k = 0; k < 3; ++k)
                dst[k] = static_cast<unsigned char>(px[0] + gfx_mul255(dst[k], r));
            dst[3] = static_cast<unsigned char>(sa + gfx_mul255(dst[3], r));
        } else {
            for (int k = 0; k < dn - 1; ++k)
                dst[k] = static_cast<unsigned char>(px[k] + gfx_mul255(dst[k], r));
            dst[dn - 1] = static_cast<unsigned char>(sa + gfx_mul255(dst[dn - 1], r));
        }
        if (shape)
            shape[-1] = static_cast<unsigned char>(sa + gfx_mul255(shape[-1], r));
    }
}

// Colour painter: a one-sample mask image paints the colour.
template<bool Bilinear>
void paintRowColor(unsigned char *dst, unsigned char *shape, RowSampler s, int dn, int count,
                   const unsigned char *colour)
{
    const int ca = gfx_expand(colour[dn - 1]);
    int v;
    for (int i = 0; i < count; ++i, dst += dn, s.u += s.du, s.v += s.dv) {
        if (shape)
            ++shape;
        if (outside(s))
            continue;
        sample<Bilinear>(s, &v);
        const int c = (ca * gfx_expand(v)) >> 8;
        if (c == 0)
            continue;
        for (int k = 0; k < dn - 1; ++k)
            dst[k] = static_cast<unsigned char>(gfx_lerp(dst[k], colour[k], c));
        dst[dn - 1] = static_cast<unsigned char>(gfx_lerp(dst[dn - 1], 255, c));
        if (shape)
            shape[-1] = static_cast<unsigned char>(gfx_lerp(shape[-1], 255, c));
    }
}

// Away from zero to a whole number.
inline float roundAway(float v)
{
    return v < 0 ? std::floor(v) : std::ceil(v);
}

} // namespace

gfx_matrix_t gfx_matrix_snap_noise(const gfx_matrix_t &m)
{
    gfx_matrix_t r = m;
    const float big = std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), std::fabs(m.d)});
    const float tiny = std::max(FLT_EPSILON, big * 1e-6f);
    for (float *v : {&r.a, &r.b, &r.c, &r.d}) {
        if (std::fabs(*v) < tiny)
            *v = 0;
    }
    return r;
}

void gfx_pixmap_paint_image(gfx_pixmap_t *dst, gfx_irect_t &scissor, gfx_pixmap_t *shape,
                            const gfx_pixmap_t *image, gfx_matrix_t &matrix,
                            const unsigned char *colour, int alpha)
{
    if (!dst || !image || image->w <= 0 || image->h <= 0 || alpha <= 0)
        return;
    if (!gfx_matrix_is_finite(matrix))
        return;
    const bool grayToRgb = dst->n == 4 && image->n == 2 && !colour;
    if (colour ? image->n != 1 : (!grayToRgb && image->n != dst->n)) {
        debugLog(QString("gfx_pixmap_paint_image: image of %1 samples into %2")
                     .arg(image->n)
                     .arg(dst->n));
        return;
    }
    const int w = image->w;
    const int h = image->h;

    matrix = gfx_matrix_snap_noise(matrix);
    const bool rectilinear = gfx_matrix_is_rectilinear(matrix);
    if (rectilinear) {
        matrix.a = roundAway(matrix.a);
        matrix.b = roundAway(matrix.b);
        matrix.c = roundAway(matrix.c);
        matrix.d = roundAway(matrix.d);
        matrix.e = std::floor(matrix.e);
        matrix.f = std::floor(matrix.f);
    }
    const float dw = std::sqrt(matrix.a * matrix.a + matrix.b * matrix.b);
    const float dh = std::sqrt(matrix.c * matrix.c + matrix.d * matrix.d);
    bool bilinear = !rectilinear || dw > w || dh > h;
    if (!image->interpolate && (dw > 2.0f * w || dh > 2.0f * h))
        bilinear = false;
    // An axis-aligned image enlarged by whole factors gives every sample a block of whole
    // pixels: drawn directly it is exact, smoothing would only blur its edges.
    if (rectilinear && !image->interpolate && std::fmod(dw, float(w)) == 0
        && std::fmod(dh, float(h)) == 0)
        bilinear = false;

    gfx_irect_t box = gfx_rect_round_out(gfx_rect_transform(matrix, gfx_unit_rect));
    box = gfx_irect_intersect(box, scissor);
    box = gfx_irect_intersect(box, gfx_pixmap_box(dst));
    if (gfx_irect_is_infinite(box) || box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    scissor = box;

    // Device point to image pixel: the image's first row at the top of the unit square.
    gfx_matrix_t toDevice
        = gfx_matrix_concat(gfx_matrix_scale(1.0f / w, -1.0f / h), gfx_matrix_translate(0, 1));
    toDevice = gfx_matrix_concat(toDevice, matrix);
    bool ok = false;
    const gfx_matrix_t inv = gfx_matrix_invert(toDevice, &ok);
    if (!ok)
        return;

    const int64_t du = int64_t(double(inv.a) * 65536.0);
    const int64_t dv = int64_t(double(inv.b) * 65536.0);
    const int dn = dst->n;
    const size_t dstStride = size_t(dst->w) * size_t(dn);
    for (int y = box.y0; y < box.y1; ++y) {
        // Each row starts from the exact pixel centre, so that rounding of the steps never
        // accumulates from row to row.
        const double cx = box.x0 + 0.5;
        const double cy = y + 0.5;
        const double u = (double(inv.a) * cx + double(inv.c) * cy + double(inv.e)) * 65536.0;
        const double v = (double(inv.b) * cx + double(inv.d) * cy + double(inv.f)) * 65536.0;
        if (!(std::fabs(u) < 9e15) || !(std::fabs(v) < 9e15))
            continue;
        const RowSampler s = {image->samples,         w,  h, image->n, int64_t(std::floor(u)),
                              int64_t(std::floor(v)), du, dv};
        unsigned char *d
            = dst->samples + size_t(y - dst->y) * dstStride + size_t(box.x0 - dst->x) * size_t(dn);
        unsigned char *sh = nullptr;
        if (shape && shape->n == 1 && y >= shape->y && y < shape->y + shape->h && box.x0 >= shape->x
            && box.x1 <= shape->x + shape->w)
            sh = shape->samples + size_t(y - shape->y) * size_t(shape->w)
                + size_t(box.x0 - shape->x);
        const int count = box.x1 - box.x0;
        if (colour) {
            if (bilinear)
                paintRowColor<true>(d, sh, s, dn, count, colour);
            else
                paintRowColor<false>(d, sh, s, dn, count, colour);
        } else if (grayToRgb) {
            if (bilinear)
                paintRowImage<true, true>(d, sh, s, dn, count, alpha);
            else
                paintRowImage<false, true>(d, sh, s, dn, count, alpha);
        } else if (bilinear) {
            paintRowImage<true, false>(d, sh, s, dn, count, alpha);
        } else {
            paintRowImage<false, false>(d, sh, s, dn, count, alpha);
        }
    }
}

void gfx_pixmap_paint_image_color(gfx_pixmap_t *dst, const gfx_irect_t &scissor,
                                  gfx_pixmap_t *shape, const gfx_pixmap_t *image,
                                  const gfx_matrix_t &matrix, const unsigned char *colour)
{
    gfx_irect_t s = scissor;
    gfx_matrix_t m = matrix;
    gfx_pixmap_paint_image(dst, s, shape, image, m, colour, 255);
}

void gfx_pixmap_paint_image_alpha(gfx_pixmap_t *dst, const gfx_irect_t &scissor,
                                  gfx_pixmap_t *shape, const gfx_pixmap_t *image,
                                  const gfx_matrix_t &matrix, int alpha)
{
    gfx_irect_t s = scissor;
    gfx_matrix_t m = matrix;
    gfx_pixmap_paint_image(dst, s, shape, image, m, nullptr, alpha);
}
