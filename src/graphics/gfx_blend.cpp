/*
 * Blends premultiplied 8-bit pixels, from single components up to whole pixmaps. gfx_pixmap_blend
 * limits a group to the box it shares with the destination and hands each row to gfx_blend_span,
 * which passes non-separable modes on four-sample pixels to gfx_blend_span_nonseparable. For modes
 * other than Normal, a blend function first gives a colour B from the backdrop and the source, and
 * composite then weighs B against the two premultiplied inputs by their alphas. The destination is
 * both backdrop and result, so the order of calls is the painting order.
 */
#include "graphics/gfx_blend.h"

#include "graphics/gfx_paint.h"
#include "graphics/gfx_pixmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The order must match gfx_blend_mode, since gfx_blend_mode_lookup returns the position in this
// array as the mode.
const char *const gfx_blend_mode_names[gfx_blend_mode_count] = {
    "Normal",     "Multiply",   "Screen",    "Overlay",    "Darken",     "Lighten",
    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight",  "Difference", "Exclusion",
    "Hue",        "Saturation", "Color",     "Luminosity",
};

int gfx_blend_mode_lookup(const char *name)
{
    if (!name)
        return gfx_bm_normal;
    for (int i = 0; i < gfx_blend_mode_count; ++i) {
        if (std::strcmp(name, gfx_blend_mode_names[i]) == 0)
            return i;
    }
    return gfx_bm_normal;
}

namespace {

// Un-premultiplying: one reciprocal per pixel, 255 / a in 16.16 fixed point, so that a
// component becomes the rounded v * 255 / a; the 256 reciprocals are computed once.
struct UnpremulTable
{
    int factor[256];
    constexpr UnpremulTable()
        : factor()
    {
        // Entry 0 stays 0, so a pixel with alpha 0 un-premultiplies to 0 without a division.
        for (int a = 1; a < 256; ++a)
            factor[a] = ((255 << 16) + a / 2) / a;
    }
};
constexpr UnpremulTable kUnpremul;

inline int unpremulFactor(int a)
{
    return kUnpremul.factor[a];
}

inline int unpremul(int factor, int v)
{
    // Adding 0x8000 rounds to nearest: v 64 at alpha 128 has the factor 130560 and gives 128. With
    // v no larger than its alpha, as in premultiplied pixels, the product stays near 255 << 16,
    // well inside an int.
    return std::min(255, (v * factor + 0x8000) >> 16);
}

// One premultiplied result component: (1 - da) src + (1 - sa) dst + sa da B, rounded once.
inline unsigned char composite(int src, int dst, int sa, int da, int b)
{
    // Every term is scaled by 255 * 255 = 65025, so a single division rounds the whole sum.
    // Example: src 64 with sa 128 over an opaque white dst, with b 128, keeps 127 of the backdrop
    // and adds 64.25 of the blend, which is stored as 191.
    const int sum = ((255 - da) * src + (255 - sa) * dst) * 255 + sa * da * b;
    return static_cast<unsigned char>(std::min(255, (sum + 32512) / 65025));
}

// Colour dodge and colour burn divide by the source: a rounding of the un-premultiplied
// source near its limits moves the result a long way, so they are computed from the
// premultiplied bytes (b of alpha ba, s of alpha sa) without rounding in between.
int dodgePremultiplied(int b, int ba, int s, int sa)
{
    // Tested first, so black stays black even under a full source. In premultiplied pixels this
    // also catches ba 0, and the next test catches s equal to sa, so the divisor below is not 0.
    if (b == 0)
        return 0;
    if (s >= sa)
        return 255;
    // This is 255 * cb / (1 - cs) with both alphas multiplied out. For opaque pixels, b 64 and s
    // 128 give 4161600 / 32385, rounded to 129.
    const int num = 255 * b * sa;
    const int den = ba * (sa - s);
    return num >= 255 * den ? 255 : (num + den / 2) / den;
}

int burnPremultiplied(int b, int ba, int s, int sa)
{
    // A full backdrop stays full whatever the source. An empty one (0 of 0) also ends here, before
    // ba can become a zero divisor.
    if (b >= ba)
        return 255;
    if (s == 0)
        return 0;
    // This is 255 * (1 - (1 - cb) / cs) with the alphas multiplied out. For opaque pixels, b 192
    // and s 128 give 4096575 / 32640, rounded to 126, so the result is 129.
    const int num = 255 * (ba - b) * sa;
    const int den = ba * s;
    return num >= 255 * den ? 0 : 255 - (num + den / 2) / den;
}

// Soft light grows four times as fast as the backdrop near black, so it too is computed
// from the exact un-premultiplied values.
float softLightF(float cb, float cs)
{
    if (cs <= 0.5f)
        return cb - (1 - 2 * cs) * cb * (1 - cb);
    // The polynomial and the square root both give 0.5 at cb 0.25, so the curve has no jump where
    // they meet.
    const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}

int softLightPremultiplied(int b, int ba, int s, int sa)
{
    const float cb = ba ? std::min(1.0f, float(b) / float(ba)) : 0.0f;
    const float cs = sa ? std::min(1.0f, float(s) / float(sa)) : 0.0f;
    return std::clamp(int(softLightF(cb, cs) * 255.0f + 0.5f), 0, 255);
}

// The non-separable modes work on colours 0..1 in single precision: their results depend
// on ratios of component differences, which rounding to bytes first would distort.
inline float lumF(const float *c)
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

// Pulls a colour back into 0..1 by shrinking each component's distance from the luminosity, which
// keeps the luminosity unchanged. Example: (1.2, 0.6, 0.6) has luminosity 0.78 and becomes about
// (1, 0.686, 0.686). Cutting off 1.2 alone would darken the colour.
void clipColorF(float *c)
{
    const float l = lumF(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    if (n < 0 && l - n > 0) {
        for (int i = 0; i < 3; ++i)
            c[i] = l + (c[i] - l) * l / (l - n);
    }
    if (x > 1 && x - l > 0) {
        for (int i = 0; i < 3; ++i)
            c[i] = l + (c[i] - l) * (1 - l) / (x - l);
    }
}

void setLumF(const float *c, float l, float *out)
{
    // The weights in lumF add up to 1, so adding d to each component moves the luminosity by d.
    const float d = l - lumF(c);
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] + d;
    clipColorF(out);
}

inline float satF(const float *c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

void setSatF(const float *c, float s, float *out)
{
    // Three compare-and-swap steps sort the indices, not the values, so each result lands in its
    // own channel. Example: (0.2, 0.8, 0.4) with s 0.3 becomes (0, 0.3, 0.1). A grey has no spread
    // to stretch and becomes all 0.
    int lo = 0, mid = 1, hi = 2;
    if (c[lo] > c[mid])
        std::swap(lo, mid);
    if (c[mid] > c[hi])
        std::swap(mid, hi);
    if (c[lo] > c[mid])
        std::swap(lo, mid);
    if (c[hi] > c[lo]) {
        out[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo]);
        out[hi] = s;
    } else {
        out[mid] = out[hi] = 0;
    }
    out[lo] = 0;
}

// setLumF has to come last: setSatF moves the lowest component to 0 and so changes the luminosity
// that the mode must preserve.
void blendNonSeparableF(int mode, const float *cb, const float *cs, float *out)
{
    float t[3];
    switch (mode) {
    case gfx_bm_hue:
        setSatF(cs, satF(cb), t);
        setLumF(t, lumF(cb), out);
        break;
    case gfx_bm_saturation:
        setSatF(cb, satF(cs), t);
        setLumF(t, lumF(cb), out);
        break;
    case gfx_bm_color:
        setLumF(cs, lumF(cb), out);
        break;
    case gfx_bm_luminosity:
        setLumF(cb, lumF(cs), out);
        break;
    default:
        out[0] = cs[0];
        out[1] = cs[1];
        out[2] = cs[2];
        break;
    }
}

void toFloat(const int *c, float *f)
{
    for (int i = 0; i < 3; ++i)
        f[i] = c[i] / 255.0f;
}

void toBytes(const float *f, int *c)
{
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp(int(f[i] * 255.0f + 0.5f), 0, 255);
}

} // namespace

int gfx_blend_soft_light(int cb, int cs)
{
    return std::clamp(int(softLightF(cb / 255.0f, cs / 255.0f) * 255.0f + 0.5f), 0, 255);
}

int gfx_blend_separable(int mode, int cb, int cs)
{
    switch (mode) {
    case gfx_bm_multiply:
        return gfx_mul255(cs, cb);
    case gfx_bm_screen:
        return cs + cb - gfx_mul255(cs, cb);
    // Overlay is hard light with the backdrop and source exchanged. Splitting at 128 keeps the
    // doubled value within a byte: 127 gives 254 and 128 gives 1.
    case gfx_bm_overlay:
        return cb >= 128 ? (2 * cb - 255) + cs - gfx_mul255(cs, 2 * cb - 255)
                         : gfx_mul255(2 * cb, cs);
    case gfx_bm_hardlight:
        return cs >= 128 ? (2 * cs - 255) + cb - gfx_mul255(cb, 2 * cs - 255)
                         : gfx_mul255(2 * cs, cb);
    case gfx_bm_darken:
        return std::min(cs, cb);
    case gfx_bm_lighten:
        return std::max(cs, cb);
    case gfx_bm_colordodge:
        return dodgePremultiplied(cb, 255, cs, 255);
    case gfx_bm_colorburn:
        return burnPremultiplied(cb, 255, cs, 255);
    case gfx_bm_softlight:
        return gfx_blend_soft_light(cb, cs);
    case gfx_bm_difference:
        return std::abs(cb - cs);
    case gfx_bm_exclusion:
        return cs + cb - 2 * gfx_mul255(cs, cb);
    default:
        return cs;
    }
}

void gfx_blend_saturation(const int *c, const int *s, int *out)
{
    float fc[3], fs[3], r[3];
    toFloat(c, fc);
    toFloat(s, fs);
    blendNonSeparableF(gfx_bm_saturation, fc, fs, r);
    toBytes(r, out);
}

void gfx_blend_hue(const int *b, const int *s, int *out)
{
    float fb[3], fs[3], r[3];
    toFloat(b, fb);
    toFloat(s, fs);
    blendNonSeparableF(gfx_bm_hue, fb, fs, r);
    toBytes(r, out);
}

void gfx_blend_span(unsigned char *dst, const unsigned char *src, int n, int count, int mode)
{
    if (n <= 0)
        return;
    // These modes need exactly three colours and alpha. With another n they fall to the next test,
    // which turns them into Normal like any mode out of range.
    if (mode >= gfx_bm_hue && mode <= gfx_bm_luminosity && n == 4) {
        gfx_blend_span_nonseparable(dst, src, count, mode);
        return;
    }
    if (mode < 0 || mode >= gfx_bm_hue)
        mode = gfx_bm_normal;
    const int k = n - 1;
    if (mode == gfx_bm_normal) {
        // B = cs: the result reduces to source over destination.
        for (int i = 0; i < count; ++i, dst += n, src += n) {
            const int sa = src[k];
            if (sa == 0)
                continue;
            const int r = 255 - sa;
            // The loop includes k because alpha follows the same formula as the colours here.
            for (int j = 0; j <= k; ++j)
                dst[j] = static_cast<unsigned char>(std::min(255, src[j] + gfx_mul255(dst[j], r)));
        }
        return;
    }
    for (int i = 0; i < count; ++i, dst += n, src += n) {
        const int sa = src[k];
        if (sa == 0)
            continue;
        // Where da is 0, B has no weight in composite and an empty backdrop simply takes the
        // source bytes.
        const int da = dst[k];
        const int fs = unpremulFactor(sa);
        const int fb = unpremulFactor(da);
        for (int j = 0; j < k; ++j) {
            int b;
            if (mode == gfx_bm_colordodge)
                b = dodgePremultiplied(dst[j], da, src[j], sa);
            else if (mode == gfx_bm_colorburn)
                b = burnPremultiplied(dst[j], da, src[j], sa);
            else if (mode == gfx_bm_softlight)
                b = softLightPremultiplied(dst[j], da, src[j], sa);
            else
                b = gfx_blend_separable(mode, unpremul(fb, dst[j]), unpremul(fs, src[j]));
            dst[j] = composite(src[j], dst[j], sa, da, b);
        }
        // Written after the colours, which are weighed with the backdrop's old alpha.
        dst[k] = static_cast<unsigned char>(sa + da - gfx_mul255(sa, da));
    }
}

void gfx_blend_span_nonseparable(unsigned char *dst, const unsigned char *src, int count, int mode)
{
    for (int i = 0; i < count; ++i, dst += 4, src += 4) {
        const int sa = src[3];
        if (sa == 0)
            continue;
        const int da = dst[3];
        const float rs = 1.0f / float(sa);
        const float rb = da ? 1.0f / float(da) : 0.0f;
        float cs[3], cb[3], b[3];
        for (int j = 0; j < 3; ++j) {
            cs[j] = std::min(1.0f, src[j] * rs);
            cb[j] = std::min(1.0f, dst[j] * rb);
        }
        blendNonSeparableF(mode, cb, cs, b);
        for (int j = 0; j < 3; ++j)
            dst[j]
                = composite(src[j], dst[j], sa, da, std::clamp(int(b[j] * 255.0f + 0.5f), 0, 255));
        dst[3] = static_cast<unsigned char>(sa + da - gfx_mul255(sa, da));
    }
}

void gfx_pixmap_blend(gfx_pixmap_t *dst, gfx_pixmap_t *group, int alpha, int mode, int isolated,
                      const gfx_pixmap_t *shape)
{
    (void)shape; // only isolated groups are composited; the shape is not read
    (void)isolated;
    if (!dst || !group || dst->n != group->n || alpha <= 0)
        return;
    const int n = group->n;
    if (alpha < 255) {
        // Scaling alpha along with the colours keeps the pixels premultiplied. The group keeps the
        // scaled samples even if the boxes turn out not to meet, so blending it again would fade
        // it twice.
        const long long size = gfx_pixmap_size(group);
        for (long long i = 0; i < size; ++i)
            group->samples[i] = static_cast<unsigned char>(gfx_mul255(alpha, group->samples[i]));
    }
    const gfx_irect_t b = gfx_irect_intersect(gfx_pixmap_box(dst), gfx_pixmap_box(group));
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return;
    // The box is in shared coordinates, and each pixmap subtracts its own origin. Example: with w
    // 100 and n 4, a pixel 2 rows down and 5 columns in starts at byte (200 + 5) * 4 = 820.
    for (int y = b.y0; y < b.y1; ++y) {
        unsigned char *d
            = dst->samples + (size_t(y - dst->y) * size_t(dst->w) + size_t(b.x0 - dst->x)) * n;
        const unsigned char *s = group->samples
            + (size_t(y - group->y) * size_t(group->w) + size_t(b.x0 - group->x)) * n;
        gfx_blend_span(d, s, n, b.x1 - b.x0, mode);
    }
}
