/*
 * Supplies the built-in colour spaces, manages the lifetime of created ones and converts float
 * colours between them. gfx_color_convert uses direct formulas between different device spaces and
 * copies values within one space; other pairs go through RGB, using the function pointers stored
 * in the two spaces. Built-in spaces are static objects recognised by their address, so a created
 * space that merely has the same name takes the RGB route.
 */
#include "graphics/gfx_colorspace.h"

#include "graphics/gfx_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

float clamp01(float v)
{
    // NaN becomes 0 as well.
    if (v > 1.0f)
        return 1.0f;
    if (v >= 0.0f)
        return v;
    return 0.0f;
}

void grayToRgb(const gfx_colorspace_t *, const float *in, float *rgb)
{
    rgb[0] = rgb[1] = rgb[2] = in[0];
}

void grayFromRgb(const gfx_colorspace_t *, const float *rgb, float *out)
{
    out[0] = 0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2];
}

void copyThree(const gfx_colorspace_t *, const float *in, float *out)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

void cmykToRgb(const gfx_colorspace_t *, const float *in, float *rgb)
{
    gfx_cmyk_to_rgb(in, rgb);
}

void cmykFromRgb(const gfx_colorspace_t *, const float *rgb, float *out)
{
    gfx_rgb_to_cmyk(rgb, out);
}

void labToRgb(const gfx_colorspace_t *, const float *in, float *rgb)
{
    gfx_lab_to_rgb(in, rgb);
}

constexpr gfx_colorspace_t makeStatic(const char *name, int n, gfx_colorspace_to_rgb_fn to,
                                      gfx_colorspace_from_rgb_fn from)
{
    // The count of -1 marks a built-in space: keep and drop ignore negative counts, so the static
    // object is never passed to free.
    gfx_colorspace_t cs {-1, {}, n, to, from, nullptr, nullptr};
    for (int i = 0; i < 15 && name[i]; ++i)
        cs.name[i] = name[i];
    return cs;
}

// Corner colours of the CMYK unit cube, indexed by the bits C=8, M=4, Y=2, K=1.
constexpr double cmykCorners[16][3] = {
    {1, 1, 1}, // 0 0 0 0
    {0.1373, 0.1216, 0.1255}, // 0 0 0 1
    {1, 0.949, 0}, // 0 0 1 0
    {0.1098, 0.102, 0}, // 0 0 1 1
    {0.9255, 0, 0.549}, // 0 1 0 0
    {0.1412, 0, 0}, // 0 1 0 1
    {0.9294, 0.1098, 0.1412}, // 0 1 1 0
    {0.1333, 0, 0}, // 0 1 1 1
    {0, 0.6784, 0.9373}, // 1 0 0 0
    {0, 0.0588, 0.1412}, // 1 0 0 1
    {0, 0.651, 0.3137}, // 1 0 1 0
    {0, 0.0745, 0}, // 1 0 1 1
    {0.1804, 0.1922, 0.5725}, // 1 1 0 0
    {0, 0, 0.0078}, // 1 1 0 1
    {0.2118, 0.2119, 0.2235}, // 1 1 1 0
    {0, 0, 0}, // 1 1 1 1
};

// A cube with a straight line near black; both give about 0.008856 at the switch. The line reaches
// 0 at 0.13793103, which is 16 / 116, the value gfx_lab_to_rgb computes for L 0.
float labCurve(float f)
{
    if (f >= 0.20689656f)
        return f * f * f;
    return (f - 0.13793103f) * 0.12841855f;
}

} // namespace

gfx_colorspace_t *gfx_colorspace_device_gray()
{
    static gfx_colorspace_t cs = makeStatic("DeviceGray", 1, grayToRgb, grayFromRgb);
    return &cs;
}

gfx_colorspace_t *gfx_colorspace_device_rgb()
{
    static gfx_colorspace_t cs = makeStatic("DeviceRGB", 3, copyThree, copyThree);
    return &cs;
}

gfx_colorspace_t *gfx_colorspace_device_cmyk()
{
    static gfx_colorspace_t cs = makeStatic("DeviceCMYK", 4, cmykToRgb, cmykFromRgb);
    return &cs;
}

gfx_colorspace_t *gfx_colorspace_lab()
{
    static gfx_colorspace_t cs = makeStatic("Lab", 3, labToRgb, copyThree);
    return &cs;
}

// The caller owns the one reference and has to fill in the conversion functions, which start out
// null. Without to_rgb the space converts to the device spaces as black.
gfx_colorspace_t *gfx_colorspace_create(const char *name, int n)
{
    auto *cs
        = static_cast<gfx_colorspace_t *>(gfx_internal::allocZeroed(1, sizeof(gfx_colorspace_t)));
    cs->refs = 1;
    if (name) {
        std::strncpy(cs->name, name, sizeof(cs->name) - 1);
        cs->name[sizeof(cs->name) - 1] = 0;
    }
    cs->n = n;
    return cs;
}

gfx_colorspace_t *gfx_colorspace_keep(gfx_colorspace_t *cs)
{
    if (cs && cs->refs >= 0)
        ++cs->refs;
    return cs;
}

void gfx_colorspace_drop(gfx_colorspace_t *cs)
{
    if (!cs || cs->refs < 0)
        return;
    if (--cs->refs > 0)
        return;
    // Runs before the space itself is freed, because free_data receives the space and reaches its
    // data through it.
    if (cs->free_data && cs->data)
        cs->free_data(cs);
    std::free(cs);
}

// Matches the whole name with case, and covers the three device spaces but not Lab. The result is
// a shared static object, so dropping it does nothing.
gfx_colorspace_t *gfx_colorspace_find_device(const char *name)
{
    if (!name)
        return nullptr;
    gfx_colorspace_t *spaces[]
        = {gfx_colorspace_device_gray(), gfx_colorspace_device_rgb(), gfx_colorspace_device_cmyk()};
    for (gfx_colorspace_t *cs : spaces) {
        if (std::strcmp(cs->name, name) == 0)
            return cs;
    }
    return nullptr;
}

void gfx_cmyk_to_rgb(const float *cmyk, float *rgb)
{
    const float c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    // Each pair holds the weight of an ink being absent or present, picked by that ink's bit in
    // the corner number. The 16 products add up to 1, so the result is a weighted mean of the
    // corners. Example: C 0.5 alone takes half of white and half of the cyan corner, about (0.5,
    // 0.839, 0.969).
    const float cw[2] = {1.0f - c, c};
    const float mw[2] = {1.0f - m, m};
    const float yw[2] = {1.0f - y, y};
    const float kw[2] = {1.0f - k, k};
    float r = 0.0f, g = 0.0f, b = 0.0f;
    for (int corner = 0; corner < 16; ++corner) {
        // Weights in single precision, products with the corner values in double, sums
        // kept in single precision.
        const float w = cw[(corner >> 3) & 1] * mw[(corner >> 2) & 1] * yw[(corner >> 1) & 1]
            * kw[corner & 1];
        r = float(r + w * cmykCorners[corner][0]);
        g = float(g + w * cmykCorners[corner][1]);
        b = float(b + w * cmykCorners[corner][2]);
    }
    rgb[0] = clamp01(r);
    rgb[1] = clamp01(g);
    rgb[2] = clamp01(b);
}

void gfx_rgb_to_cmyk(const float *rgb, float *cmyk)
{
    const float c = 1.0f - rgb[0];
    const float m = 1.0f - rgb[1];
    const float y = 1.0f - rgb[2];
    // The part common to all three inks moves to black, leaving at least one of them at 0.
    // Example: RGB (0.2, 0.5, 0.6) gives CMYK (0.4, 0.1, 0, 0.4).
    const float k = std::min(c, std::min(m, y));
    cmyk[0] = c - k;
    cmyk[1] = m - k;
    cmyk[2] = y - k;
    cmyk[3] = k;
}

void gfx_lab_to_rgb(const float *lab, float *rgb)
{
    const float fy = (lab[0] + 16.0f) / 116.0f;
    const float fx = lab[1] / 500.0f + fy;
    const float fz = fy - lab[2] / 200.0f;
    const float x = labCurve(fx), y = labCurve(fy), z = labCurve(fz);
    // The last factor of each row scales white to 1. For L 100 with a and b 0, x, y and z are all
    // 1; the red row adds up to 1.204782, and times 0.830026 that is 1.
    const float r = (3.240449f * x - 1.537136f * y - 0.498531f * z) * 0.830026f;
    const float g = (-0.969265f * x + 1.876011f * y + 0.041556f * z) * 1.05452f;
    const float b = (0.055643f * x - 0.204026f * y + 1.057229f * z) * 1.1003f;
    // Linear light to sRGB's encoding, as colour-managed readers give Lab colours (a plain
    // square root drew mid-greys about a tenth too dark).
    // In double, so that white (a product a hair below 1) comes back as exactly 1.
    const auto encode = [](float c) {
        const double v = clamp01(c);
        return float(v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
    };
    rgb[0] = encode(r);
    rgb[1] = encode(g);
    rgb[2] = encode(b);
}

void gfx_color_convert(const gfx_colorspace_t *src, const float *values,
                       const gfx_colorspace_t *dst, float *out)
{
    const gfx_colorspace_t *gray = gfx_colorspace_device_gray();
    const gfx_colorspace_t *rgb = gfx_colorspace_device_rgb();
    const gfx_colorspace_t *cmyk = gfx_colorspace_device_cmyk();
    if (!src || !dst)
        return;

    if (src == gray && dst == rgb) {
        out[0] = out[1] = out[2] = values[0];
    } else if (src == gray && dst == cmyk) {
        // The input is read after the first outputs are written, so out must not overlap values.
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f - values[0];
    } else if (src == rgb && dst == gray) {
        out[0] = 0.3f * values[0] + 0.59f * values[1] + 0.11f * values[2];
    } else if (src == rgb && dst == cmyk) {
        gfx_rgb_to_cmyk(values, out);
    } else if (src == cmyk && dst == gray) {
        // Black counts in full and the other inks by their luminosity weights: (0.2, 0.1, 0, 0.3)
        // adds up to 0.419 and gives grey 0.581. The limit of 1 keeps heavy ink from going below
        // 0.
        const float sum = 0.3f * values[0] + 0.59f * values[1] + 0.11f * values[2] + values[3];
        out[0] = 1.0f - std::min(1.0f, sum);
    } else if (src == cmyk && dst == rgb) {
        gfx_cmyk_to_rgb(values, out);
    } else if (src == dst) {
        // Copies the values as they are, without limiting them to 0..1.
        for (int i = 0; i < src->n; ++i)
            out[i] = values[i];
    } else {
        // Starts as black, which is what a source without to_rgb converts from.
        float tmp[3] = {0.0f, 0.0f, 0.0f};
        if (src->to_rgb)
            src->to_rgb(src, values, tmp);
        // Zeros are written so that the caller does not read unset values.
        if (!dst->from_rgb) {
            for (int i = 0; i < dst->n; ++i)
                out[i] = 0.0f;
            return;
        }
        dst->from_rgb(dst, tmp, out);
        // The stored functions need not stay within 0..1, so the result is limited here for every
        // component.
        for (int i = 0; i < dst->n; ++i)
            out[i] = clamp01(out[i]);
    }
}
