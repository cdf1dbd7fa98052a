#pragma once

#include "graphics/gfx_pixmap.h"

// Turning the packed samples of an image into pixmap bytes, and applying Decode arrays.

// Fills every row of pix from packed rows of `stride` bytes, each holding w * components
// samples of bpc bits (1, 2, 4, 8 or 16; most significant bits first, 16-bit samples big
// endian, of which the high byte is kept). pix has `components` samples per pixel, or one
// more, which then receives 255. scale multiplies 1-, 2- and 4-bit values; 0 spreads them
// over 0..255 (255, 85, 17), 1 keeps palette indices. Only the first `length` bytes of
// data are read: missing samples are 0, and a pixel with an alpha byte whose samples are not
// all in the data is 0 throughout (transparent). Other bit depths give zero samples.
void gfx_pixmap_unpack_samples(gfx_pixmap_t *pix, const unsigned char *data, long long length,
                               int components, int bpc, long long stride, int scale);

// Applies a Decode array (a lo, hi pair per colour component; one component for a pixmap
// without colour space) to 8-bit samples in place; transparent pixels stay zeros. Identity
// arrays change nothing.
void gfx_pixmap_decode(gfx_pixmap_t *pix, const float *decode);
// Applies a Decode array to palette indices in place; maximum is 2^bpc - 1.
void gfx_pixmap_decode_indexed(gfx_pixmap_t *pix, const float *decode, int maximum);

// A new alpha-only pixmap over the box of a gray + alpha pixmap, holding its gray values
// (luminosity) or its alpha values. None when the source does not have two components.
gfx_pixmap_t *gfx_pixmap_extract_mask(const gfx_pixmap_t *pix, int luminosity);

// Colour-key masking: every pixel whose first n samples all lie within their
// [ranges[2k], ranges[2k + 1]] pairs becomes fully transparent (all its bytes 0). The ranges
// are on the scale of the unpacked samples.
void gfx_pixmap_mask_color_key(gfx_pixmap_t *pix, int n, const int *ranges);
