#pragma once

#include "core/gfx_geometry.h"

#include <cstdint>

struct gfx_stroke_state_t;

// Path command codes, stored in the cell stream before their coordinates.
enum gfx_path_command : int32_t {
    gfx_path_cmd_move_to = 0,
    gfx_path_cmd_line_to = 1,
    gfx_path_cmd_curve_to = 2,
    gfx_path_cmd_close = 3,
};

// One 4-byte cell of a path: a command code or a coordinate.
union gfx_path_cell_t {
    int32_t k;
    float v;
};

// A growable outline: command codes followed by their coordinates in one stream.
// Every non-empty path starts with a move to; line to, curve to and close are ignored
// while the path is empty.
struct gfx_path_t
{
    int count;
    int capacity;
    gfx_path_cell_t *cells;
};

gfx_path_t *gfx_path_create();
void gfx_path_free(gfx_path_t *path);
void gfx_path_move_to(gfx_path_t *path, float x, float y);
void gfx_path_line_to(gfx_path_t *path, float x, float y);
void gfx_path_curve_to(gfx_path_t *path, float x1, float y1, float x2, float y2, float x3,
                       float y3);
// Curve whose first control point is the current point (the v operator).
void gfx_path_curve_to_v(gfx_path_t *path, float x2, float y2, float x3, float y3);
// Curve whose second control point is its end point (the y operator).
void gfx_path_curve_to_y(gfx_path_t *path, float x1, float y1, float x3, float y3);
void gfx_path_close(gfx_path_t *path);
// Bounding box of all points (control points included) under the matrix; with a stroke
// state each side moves outwards by half the larger of line width and miter limit.
gfx_rect_t gfx_path_bounds(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                           const gfx_matrix_t &matrix);
void gfx_path_transform(gfx_path_t *path, const gfx_matrix_t &matrix);
// The current point: after a close it is the start of the closed subpath. False for an
// empty path.
bool gfx_path_current_point(const gfx_path_t *path, float *x, float *y);

// Whether the cubic p0..p3 lies within the flatness of its chord: both control points are
// within that distance of the chord's line and do not reach beyond its ends by more than
// that. Not-a-number coordinates count as not flat (subdivision stops at its depth limit).
bool gfx_curve_is_flat(gfx_point_t p0, gfx_point_t p1, gfx_point_t p2, gfx_point_t p3,
                       float flatness);
// Splits the cubic p[0..3] at its middle: left[0..3] runs from p[0] to the middle point,
// right[0..3] from there to p[3].
void gfx_curve_split(const gfx_point_t p[4], gfx_point_t left[4], gfx_point_t right[4]);
