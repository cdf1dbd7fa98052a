#pragma once

#include "core/gfx_geometry.h"

#include <cstdint>

struct gfx_path_t;
struct gfx_pixmap_t;

// Sub-samples per pixel of the antialiased fill: 17 columns by 15 rows, at most 255
// covered sub-samples per pixel.
inline constexpr int gfx_aa_hscale = 17;
inline constexpr int gfx_aa_vscale = 15;
// Sub-sample coordinates are limited to this magnitude; an infinite clip box stands for
// the box of this size.
inline constexpr int gfx_aa_coord_limit = 1 << 20;

// One edge: a straight piece of outline covering the sub-rows [y, y + height). x is the
// position at the current sub-row measured in sub-sample columns minus one half, in 32.32
// fixed point, so that the first sub-sample column right of the edge is ceil(x); slope is
// the change of x per sub-row. Sub-samples are taken at their centres.
struct gfx_edge_t
{
    int64_t x;
    int64_t slope;
    int y;
    int height;
    int winding;
};

// Rows of pixels to paint into: n samples per pixel, alpha last, stride w * n, the first
// pixel at device position (x, y).
struct gfx_raster_view_t
{
    unsigned char *samples;
    int x, y, w, h, n;
};

struct gfx_edge_list_t
{
    // Clip box and bounding box in sub-sample columns and sub-rows, end exclusive.
    gfx_irect_t clip;
    gfx_irect_t bbox;
    int edge_capacity;
    int edge_count;
    gfx_edge_t *edges;
    int active_capacity;
    int active_count;
    gfx_edge_t *active; // copies of the edges crossing the current sub-row, by x
    // Row buffers of the fill, kept with the list so that fills do not allocate.
    int row_capacity;
    unsigned char *coverage;
    int *deltas;
    // One flag per 64 delta cells: set where a wide row of many spans wrote.
    unsigned char *blocks;
    // Segments the path being added may still add (negative: no limit), and whether one
    // went past that limit since the last reset.
    int64_t budget;
    int over_budget;
};

gfx_edge_list_t *gfx_edge_list_create();
// A list holding the same edges, clip and bounds (sorted if the list was), to be filled later;
// it takes only the room its edges need.
gfx_edge_list_t *gfx_edge_list_clone(const gfx_edge_list_t *list);
void gfx_edge_list_free(gfx_edge_list_t *list);
// Empties the list and sets its clip box in pixels; an infinite box means no clip.
void gfx_edge_list_reset(gfx_edge_list_t *list, const gfx_irect_t &clip);
// Limits the segments the next path may add, from what the device can show: the clip box's
// area in pixels over the device flatness, and a floor. The path flattening and the
// strokers set it; past it a path stops adding (a fuzzed path of a few hundred bytes can
// otherwise ask for a billion segments).
void gfx_edge_list_limit(gfx_edge_list_t *list, float device_flatness);
// After a path: when it went past its limit, logs one line naming `where`, drops every edge
// (the fill then paints nothing) and returns false.
bool gfx_edge_list_check_limit(gfx_edge_list_t *list, const char *where);
void gfx_edge_list_add_line(gfx_edge_list_t *list, const gfx_matrix_t &matrix, float x0, float y0,
                            float x1, float y1);
// Adds a device-space segment, clipped against the clip box. Segments are clipped in
// double precision before any conversion to integers, so far-off segments keep their
// slope; segments with non-finite coordinates are dropped.
void gfx_edge_list_insert(gfx_edge_list_t *list, float x0, float y0, float x1, float y1);
// Adds a segment given in sub-sample units (device coordinates times 17 and 15).
void gfx_edge_list_add_edge(gfx_edge_list_t *list, int x0, int y0, int x1, int y1);
// Adds a whole path for filling; every subpath is filled as closed. A singular or
// non-finite matrix adds nothing.
void gfx_path_flatten(gfx_edge_list_t *list, const gfx_path_t *path, const gfx_matrix_t &matrix,
                      float flatness);
// Flattens one cubic given in user space; callers start at depth 0.
void gfx_edge_list_add_curve(gfx_edge_list_t *list, const gfx_matrix_t &matrix, float flatness,
                             gfx_point_t p0, gfx_point_t p1, gfx_point_t p2, gfx_point_t p3,
                             int depth);
void gfx_edge_list_sort(gfx_edge_list_t *list);
// Pixel box that holds every pixel the edges can cover; {0,0,0,0} without edges.
gfx_irect_t gfx_edge_list_bounds(const gfx_edge_list_t *list);
// True for two vertical edges over the same sub-rows (a rectangular clip).
bool gfx_edge_list_is_rect(const gfx_edge_list_t *list);
// Fills the sorted edges within box (pixels; it must lie inside the view) under the
// even-odd or non-zero rule. With a colour (n bytes: components, then alpha) the coverage
// paints the colour; without one it is composited as alpha into a one-sample view.
void gfx_edge_list_fill_view(gfx_edge_list_t *list, int even_odd, const gfx_irect_t &box,
                             const gfx_raster_view_t &view, const unsigned char *colour);
// The same into a pixmap: with a colour of the pixmap's n bytes, or without one into an
// alpha-only pixmap.
void gfx_edge_list_fill(gfx_edge_list_t *list, int even_odd, const gfx_irect_t &box,
                        gfx_pixmap_t *pixmap, const unsigned char *colour);
