#pragma once

#include "core/gfx_geometry.h"
#include "interpreter/pdf_content.h"

#include <cstdint>

struct gfx_colorspace_t;
struct gfx_pixmap_t;
struct pdf_function_t;

// Records of the interpreter's colour code: the private data of the Indexed, Separation
// and DeviceN spaces, mesh parameters and patches of shadings, and tiling patterns.

// Colour spaces, functions and image masks nested deeper than this fail to load.
inline constexpr int pdf_max_resource_depth = 32;

// Private data of an Indexed space.
struct pdf_indexed_t
{
    gfx_colorspace_t *base; // one reference
    int32_t high; // 0..255
    unsigned char *lookup; // (high + 1) * base->n bytes, entry i at i * base->n
};

// Private data of a Separation or DeviceN space.
struct pdf_separation_t
{
    gfx_colorspace_t *alternate; // one reference
    pdf_function_t *tint; // one reference
};

// The Indexed space's data, or none when cs is not an Indexed space of ours.
const pdf_indexed_t *pdf_colorspace_indexed(const gfx_colorspace_t *cs);

// A pixmap of the base space made from an Indexed pixmap (index and alpha per pixel): each
// index, limited to the high value, becomes its palette entry premultiplied by the alpha.
// The mask and interpolate flag are carried over; the source is left to the caller. None
// when the source is not an Indexed pixmap.
gfx_pixmap_t *gfx_pixmap_expand_indexed(const gfx_pixmap_t *src);

// Parameters of a mesh shading (types 4 to 7).
struct pdf_mesh_params_t
{
    int32_t verticesPerRow;
    int32_t bitsPerFlag;
    int32_t bitsPerCoordinate;
    int32_t bitsPerComponent;
    float xMin, xMax;
    float yMin, yMax;
    float cMin[32];
    float cMax[32];
};

// One patch of a patch mesh: 16 control points, point (i, j) at 4i + j, and the colours of
// the corners (0, 0), (0, 3), (3, 3) and (3, 0). With a function only c[0] (t) is used.
struct gfx_patch_t
{
    gfx_point_t p[16];
    float color[4][32];
};

// The next k bits (1 to 32) of the reader, most significant first. false at the end of
// the data: the value is then incomplete and must be dropped.
bool pdf_content_reader_read_bits(pdf_content_reader_t *reader, int k, uint32_t *value);

// A tiling pattern.
struct pdf_pattern_t
{
    int32_t refs;
    int32_t uncolored; // /PaintType 2
    float xStep, yStep;
    gfx_matrix_t matrix;
    gfx_rect_t bbox;
    int32_t objectNumber; // of the pattern stream, -1 until set
    pdf_content_reader_t contents; // owned copy of the decoded data
};

// What the interpreter reports for each image it draws (and each mask that comes with
// one), in the terms image listing tools use.
struct pdf_image_info_t
{
    const char *type; // "image", "stencil", "smask" or "mask"
    int32_t width, height;
    const char *color; // "gray", "rgb", "cmyk", "lab", "index", "sep", "devn" or "-"
    int32_t components;
    int32_t bpc;
    int32_t interpolate;
    int32_t objectNumber; // -1 for an inline image
};
