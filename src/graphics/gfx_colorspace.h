#pragma once

#include "graphics/gfx_object.h"

struct gfx_colorspace_t;

using gfx_colorspace_to_rgb_fn = void (*)(const gfx_colorspace_t *cs, const float *in, float *rgb);
using gfx_colorspace_from_rgb_fn
    = void (*)(const gfx_colorspace_t *cs, const float *rgb, float *out);
using gfx_colorspace_free_fn = void (*)(gfx_colorspace_t *cs);

// A colour space: how n colour components turn into RGB and back. The four built-in
// spaces (DeviceGray, DeviceRGB, DeviceCMYK, Lab) are static, with a negative count that
// keep and drop leave alone.
struct gfx_colorspace_t
{
    int refs;
    char name[16];
    int n;
    gfx_colorspace_to_rgb_fn to_rgb;
    gfx_colorspace_from_rgb_fn from_rgb; // none for spaces that are only sources
    gfx_colorspace_free_fn free_data; // called with the last reference when data is set
    void *data;
};

// A new space with one reference, the name cut to 15 characters, no callbacks, no data.
gfx_colorspace_t *gfx_colorspace_create(const char *name, int n);
gfx_colorspace_t *gfx_colorspace_keep(gfx_colorspace_t *cs);
void gfx_colorspace_drop(gfx_colorspace_t *cs);
using gfx_colorspace_handle
    = gfx_handle<gfx_colorspace_t, gfx_colorspace_drop, gfx_colorspace_keep>;

// The static spaces.
gfx_colorspace_t *gfx_colorspace_device_gray();
gfx_colorspace_t *gfx_colorspace_device_rgb();
gfx_colorspace_t *gfx_colorspace_device_cmyk();
gfx_colorspace_t *gfx_colorspace_lab();

// "DeviceGray", "DeviceRGB" or "DeviceCMYK" (exact) give the static space, else none.
gfx_colorspace_t *gfx_colorspace_find_device(const char *name);

// Converts one colour of src (src->n values) into dst (dst->n values).
void gfx_color_convert(const gfx_colorspace_t *src, const float *values,
                       const gfx_colorspace_t *dst, float *out);

// The conversions of the built-in spaces, for single colours.
void gfx_cmyk_to_rgb(const float *cmyk, float *rgb);
void gfx_rgb_to_cmyk(const float *rgb, float *cmyk);
void gfx_lab_to_rgb(const float *lab, float *rgb);
