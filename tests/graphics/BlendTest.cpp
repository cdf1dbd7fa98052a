/*
 * Checks the blend functions against a reference computed here in doubles. The reference works on
 * plain colours in 0..1, while gfx_blend_span works on bytes already multiplied by alpha. The
 * random test therefore divides alpha out of both pixels, runs the reference, and puts the alphas
 * back to get the expected byte. Smaller tests pin name lookup, simple identities, pixels that
 * must be replaced or kept, and a group pixmap blended at an offset.
 */
#include "graphics/gfx_blend.h"
#include "graphics/gfx_pixmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The blend functions of the PDF standard in double precision, on values 0..1.
double pdfSeparable(int mode, double cb, double cs)
{
    switch (mode) {
    case gfx_bm_multiply:
        return cb * cs;
    case gfx_bm_screen:
        return cb + cs - cb * cs;
    case gfx_bm_overlay:
        // Hard light with the operands swapped, so the backdrop picks the branch: cb 0.4 and cs
        // 0.8 give 0.8 * 2 * 0.4 = 0.64.
        return pdfSeparable(gfx_bm_hardlight, cs, cb);
    case gfx_bm_darken:
        return std::min(cb, cs);
    case gfx_bm_lighten:
        return std::max(cb, cs);
    case gfx_bm_colordodge:
        // Tested before the source, so a black backdrop stays black even under cs 1, where the
        // division would be 0 / 0.
        if (cb == 0)
            return 0;
        if (cs >= 1)
            return 1;
        return std::min(1.0, cb / (1 - cs));
    case gfx_bm_colorburn:
        if (cb >= 1)
            return 1;
        if (cs <= 0)
            return 0;
        return 1 - std::min(1.0, (1 - cb) / cs);
    case gfx_bm_hardlight:
        return cs <= 0.5 ? cb * 2 * cs : pdfSeparable(gfx_bm_screen, cb, 2 * cs - 1);
    case gfx_bm_softlight: {
        if (cs <= 0.5)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The two curves meet at cb 0.25, where the polynomial and the square root both give 0.5.
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case gfx_bm_difference:
        return std::fabs(cb - cs);
    case gfx_bm_exclusion:
        return cb + cs - 2 * cb * cs;
    default:
        return cs;
    }
}

struct Rgb
{
    double c[3];
};

double lum(const Rgb &c)
{
    return 0.3 * c.c[0] + 0.59 * c.c[1] + 0.11 * c.c[2];
}

// Pulls out-of-range components towards the luminosity l, which itself stays unchanged. n and x
// are measured before the loops because the loops overwrite c. For (1.2, 0.2, 0.2) l is 0.5 and x
// is 1.2, which gives about (1, 0.286, 0.286).
Rgb clipColor(Rgb c)
{
    const double l = lum(c);
    const double n = std::min({c.c[0], c.c[1], c.c[2]});
    const double x = std::max({c.c[0], c.c[1], c.c[2]});
    for (double &v : c.c) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
    }
    for (double &v : c.c) {
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

Rgb setLum(Rgb c, double l)
{
    const double d = l - lum(c);
    for (double &v : c.c)
        v += d;
    return clipColor(c);
}

double sat(const Rgb &c)
{
    return std::max({c.c[0], c.c[1], c.c[2]}) - std::min({c.c[0], c.c[1], c.c[2]});
}

// Stretches the components so that the smallest becomes 0 and the largest s: (0.2, 0.5, 0.8) with
// s 0.3 becomes (0, 0.15, 0.3). A gray has no spread to stretch and becomes black.
Rgb setSat(Rgb c, double s)
{
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return c.c[a] < c.c[b]; });
    double &mn = c.c[order[0]], &md = c.c[order[1]], &mx = c.c[order[2]];
    if (mx > mn) {
        // The middle value needs the old mn and mx, so it is set before they are overwritten.
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
        md = mx = 0;
    }
    mn = 0;
    return c;
}

// Saturation is set before luminosity because setSat changes the luminosity. The default case is
// luminosity, which is color with the operands swapped.
Rgb pdfNonSeparable(int mode, const Rgb &cb, const Rgb &cs)
{
    switch (mode) {
    case gfx_bm_hue:
        return setLum(setSat(cs, sat(cb)), lum(cb));
    case gfx_bm_saturation:
        return setLum(setSat(cb, sat(cs)), lum(cb));
    case gfx_bm_color:
        return setLum(cs, lum(cb));
    default:
        return setLum(cb, lum(cs));
    }
}

} // namespace

TEST(Blend, ModeLookup)
{
    EXPECT_EQ(gfx_blend_mode_lookup("Multiply"), 1);
    EXPECT_EQ(gfx_blend_mode_lookup("Luminosity"), 15);
    EXPECT_EQ(gfx_blend_mode_lookup("multiply"), 0);
    EXPECT_EQ(gfx_blend_mode_lookup("Compatible"), 0);
    EXPECT_EQ(gfx_blend_mode_lookup(nullptr), 0);
}

TEST(Blend, SeparableIdentities)
{
    for (int cb = 0; cb < 256; cb += 5) {
        EXPECT_EQ(gfx_blend_separable(gfx_bm_multiply, cb, 255), cb);
        EXPECT_EQ(gfx_blend_separable(gfx_bm_screen, cb, 0), cb);
        EXPECT_EQ(gfx_blend_separable(gfx_bm_difference, cb, cb), 0);
        EXPECT_LE(gfx_blend_separable(gfx_bm_softlight, cb, 60), cb);
        EXPECT_GE(gfx_blend_separable(gfx_bm_softlight, cb, 200), cb);
        EXPECT_NEAR(gfx_blend_separable(gfx_bm_softlight, cb, 128), cb, 1);
    }
    EXPECT_EQ(gfx_blend_separable(gfx_bm_exclusion, 255, 255), 0);
    EXPECT_EQ(gfx_blend_separable(gfx_bm_overlay, 100, 200),
              gfx_blend_separable(gfx_bm_hardlight, 200, 100));
    // Soft light is continuous where the backdrop passes 64.
    EXPECT_NEAR(gfx_blend_soft_light(63, 255), gfx_blend_soft_light(64, 255), 3);
}

TEST(Blend, NormalReplacesOrKeeps)
{
    unsigned char dst[8] = {10, 20, 30, 255, 10, 20, 30, 255};
    const unsigned char src[8] = {200, 100, 50, 255, 0, 0, 0, 0};
    gfx_blend_span(dst, src, 4, 2, gfx_bm_normal);
    EXPECT_EQ(std::vector<int>(dst, dst + 8),
              (std::vector<int> {200, 100, 50, 255, 10, 20, 30, 255}));
}

TEST(Blend, NonSeparableOnOtherComponentCountsActAsNormal)
{
    unsigned char dst[2] = {40, 255};
    const unsigned char src[2] = {200, 255};
    gfx_blend_span(dst, src, 2, 1, gfx_bm_luminosity);
    EXPECT_EQ(dst[0], 200);
    // Luminosity of a gray over red: a red of that gray's luminosity.
    unsigned char rgb[4] = {255, 0, 0, 255};
    // Gray 128 has luminosity 0.502; raising pure red to it overshoots 1 and clips to about (255,
    // 74, 74).
    const unsigned char gray[4] = {128, 128, 128, 255};
    gfx_blend_span(rgb, gray, 4, 1, gfx_bm_luminosity);
    EXPECT_GT(rgb[0], rgb[1]);
    EXPECT_EQ(rgb[1], rgb[2]);
    EXPECT_NEAR(0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2], 128, 2);
}

TEST(Blend, AgreesWithPdfFormulasInDoublePrecision)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int mode = 0; mode < gfx_blend_mode_count; ++mode) {
        // Relies on hue and the other non-separable modes coming last in the enumeration, as does
        // the choice of reference below.
        const int tolerance = mode >= gfx_bm_hue ? 4 : 2;
        int worst = 0;
        for (int round = 0; round < 20000; ++round) {
            unsigned char src[4], dst[4];
            // Each third source and each fifth backdrop is opaque, so both are opaque in one round
            // of fifteen.
            src[3] = static_cast<unsigned char>(round % 3 == 0 ? 255 : byte(rng));
            dst[3] = static_cast<unsigned char>(round % 5 == 0 ? 255 : byte(rng));
            for (int j = 0; j < 3; ++j) {
                // Scaling keeps a component from exceeding its alpha, as premultiplied pixels
                // require: 200 at alpha 128 becomes 100.
                src[j] = static_cast<unsigned char>(byte(rng) * src[3] / 255);
                dst[j] = static_cast<unsigned char>(byte(rng) * dst[3] / 255);
            }
            const double sa = src[3] / 255.0, da = dst[3] / 255.0;
            Rgb cs {}, cb {};
            for (int j = 0; j < 3; ++j) {
                // Divides alpha out again; a fully transparent pixel has no colour and counts as
                // black instead of 0 / 0.
                cs.c[j] = sa > 0 ? src[j] / 255.0 / sa : 0;
                cb.c[j] = da > 0 ? dst[j] / 255.0 / da : 0;
            }
            Rgb b {};
            if (mode >= gfx_bm_hue) {
                b = pdfNonSeparable(mode, cb, cs);
            } else {
                for (int j = 0; j < 3; ++j)
                    b.c[j] = pdfSeparable(mode, cb.c[j], cs.c[j]);
            }
            unsigned char out[4] = {dst[0], dst[1], dst[2], dst[3]};
            gfx_blend_span(out, src, 4, 1, mode);
            for (int j = 0; j < 3; ++j) {
                // Each pixel where it stands alone, plus the blended colour where both cover. src
                // and dst already contain their alpha but b does not, hence sa * da on b.
                const double want
                    = ((1 - sa) * dst[j] / 255.0 + (1 - da) * src[j] / 255.0 + sa * da * b.c[j])
                    * 255.0;
                // Rounds the error up to whole steps; the 1e-9 keeps floating-point noise from
                // turning an error of exactly 2 into 3.
                const int diff = int(std::ceil(std::fabs(out[j] - want) - 1e-9));
                worst = std::max(worst, diff);
                if (diff > tolerance) {
                    ADD_FAILURE() << "mode " << mode << " src " << int(src[0]) << "," << int(src[1])
                                  << "," << int(src[2]) << "," << int(src[3]) << " dst "
                                  << int(dst[0]) << "," << int(dst[1]) << "," << int(dst[2]) << ","
                                  << int(dst[3]) << " got " << int(out[j]) << " want " << want;
                    return;
                }
            }
            const double alpha = (sa + da - sa * da) * 255;
            ASSERT_NEAR(out[3], alpha, 1);
        }
        RecordProperty(("worst_" + std::to_string(mode)).c_str(), worst);
    }
}

TEST(Blend, GroupCompositing)
{
    gfx_pixmap_t *dst = gfx_pixmap_create(gfx_colorspace_device_rgb(), 2, 1);
    gfx_pixmap_clear_with_value(dst, 255);
    gfx_pixmap_t *group = gfx_pixmap_create(gfx_colorspace_device_rgb(), 1, 1);
    // The group covers only the second pixel, so samples 0 to 3 of dst must stay white.
    group->x = 1;
    const unsigned char black[4] = {0, 0, 0, 255};
    std::copy(black, black + 4, group->samples);
    // Alpha 128 first halves the group in place, then it is blended over the common box.
    gfx_pixmap_blend(dst, group, 128, gfx_bm_multiply, gfx_blend_isolated, nullptr);
    EXPECT_EQ(group->samples[3], 128);
    EXPECT_EQ(dst->samples[0], 255);
    EXPECT_NEAR(dst->samples[4], 127, 1);
    EXPECT_EQ(dst->samples[7], 255);
    gfx_pixmap_drop(group);
    gfx_pixmap_drop(dst);
}
