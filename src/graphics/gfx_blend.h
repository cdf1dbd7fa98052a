#pragma once

struct gfx_pixmap_t;

// Blend modes in the order of the PDF blend-mode names; 12 to 15 are non-separable.
enum gfx_blend_mode : int {
    gfx_bm_normal = 0,
    gfx_bm_multiply,
    gfx_bm_screen,
    gfx_bm_overlay,
    gfx_bm_darken,
    gfx_bm_lighten,
    gfx_bm_colordodge,
    gfx_bm_colorburn,
    gfx_bm_hardlight,
    gfx_bm_softlight,
    gfx_bm_difference,
    gfx_bm_exclusion,
    gfx_bm_hue,
    gfx_bm_saturation,
    gfx_bm_color,
    gfx_bm_luminosity,
};

inline constexpr int gfx_blend_mode_count = 16;
// Flag of group compositing: the group is isolated (the mode sits in the low four bits).
inline constexpr int gfx_blend_isolated = 0x10;

// The blend-mode names, indexed by mode.
extern const char *const gfx_blend_mode_names[gfx_blend_mode_count];

// Index of the name (exact, case-sensitive); any other name gives Normal.
int gfx_blend_mode_lookup(const char *name);

// Blends count premultiplied source pixels (n samples, alpha last) onto the destination
// with a separable mode; other modes blend as Normal.
void gfx_blend_span(unsigned char *dst, const unsigned char *src, int n, int count, int mode);
// The non-separable modes 12 to 15 on RGB + alpha pixels.
void gfx_blend_span_nonseparable(unsigned char *dst, const unsigned char *src, int count, int mode);

// One separable component: backdrop cb and source cs, both straight 0..255.
int gfx_blend_separable(int mode, int cb, int cs);
int gfx_blend_soft_light(int cb, int cs);
// RGB triples, straight 0..255; the result is written to out.
void gfx_blend_saturation(const int *colour, const int *saturationSource, int *out);
void gfx_blend_hue(const int *backdrop, const int *source, int *out);

// Composites the group onto the destination over their common box; both have the same n.
// With the isolated flag and alpha below 255 the group is first scaled by alpha in place.
// Compositing a non-isolated group is not supported: the shape is not read.
void gfx_pixmap_blend(gfx_pixmap_t *dst, gfx_pixmap_t *group, int alpha, int mode, int isolated,
                      const gfx_pixmap_t *shape);
