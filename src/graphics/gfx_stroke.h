#pragma once

#include "core/gfx_geometry.h"

struct gfx_edge_list_t;
struct gfx_path_t;

// Cap styles (start, dash and end caps).
enum gfx_line_cap { gfx_cap_butt = 0, gfx_cap_round = 1, gfx_cap_square = 2, gfx_cap_triangle = 3 };
enum gfx_line_join { gfx_join_miter = 0, gfx_join_round = 1, gfx_join_bevel = 2 };

inline constexpr int gfx_max_dash_count = 32;

// Stroke parameters kept in the graphics state and passed with every stroke.
struct gfx_stroke_state_t
{
    int start_cap;
    int dash_cap;
    int end_cap;
    int line_join;
    float line_width;
    float miter_limit;
    float dash_phase;
    int dash_count;
    float dash_list[gfx_max_dash_count];
};

// A stroke state with butt caps, miter joins, width 1, miter limit 10 and no dashes.
gfx_stroke_state_t gfx_stroke_state_default();

// Adds the outline of the stroked path to the edge list (unsorted); the caller sorts and
// fills it with the non-zero rule. Geometry is computed in user space and mapped by the
// matrix; flatness is in user space; line_width (not the state's width) sets the width.
void gfx_path_stroke(gfx_edge_list_t *list, const gfx_path_t *path,
                     const gfx_stroke_state_t *stroke, const gfx_matrix_t &matrix, float flatness,
                     float line_width);
// The same with the state's dash pattern. A pattern that is too short, holds a negative or
// non-finite length, or would cut the path into too many pieces is stroked solid.
void gfx_path_stroke_dashed(gfx_edge_list_t *list, const gfx_path_t *path,
                            const gfx_stroke_state_t *stroke, const gfx_matrix_t &matrix,
                            float flatness, float line_width);

// Upper limit of dash pieces a dashed stroke may produce before it is stroked solid.
inline constexpr double gfx_max_dash_pieces = 1000000.0;

// The flatness and line width the raster side uses for a stroke under the matrix: flatness
// 0.3 / e and a width raised to 1 / e when it is thinner than 0.1 device pixel, e being the
// matrix expansion. False when the matrix is singular or not finite: nothing is drawn then.
bool gfx_stroke_device_params(const gfx_matrix_t &matrix, float line_width, float *flatness,
                              float *width);
