#pragma once

#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_pixmap.h"

// Turns JPXDecode data, which the filter chain leaves encoded, into a pixmap: the colour
// space's components plus one alpha component per pixel, rows top to bottom, colours
// premultiplied when the image carries alpha. The hint is used when it has as many
// components as the image's colours; otherwise DeviceGray, DeviceRGB or DeviceCMYK.
// Returns 0 and a new pixmap (owned by the caller) in *out, or -1 on failure.
int loadJpxImage(gfx_pixmap_t **out, const unsigned char *data, int length, gfx_colorspace_t *hint);
