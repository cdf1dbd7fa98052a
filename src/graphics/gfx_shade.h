#pragma once

#include "core/gfx_geometry.h"

struct gfx_pixmap_t;
struct gfx_shading_t;

// Floats per polygon vertex of the triangle filler: x, y and up to 32 values.
inline constexpr int gfx_shade_vertex_floats = 34;

// Paints the shading into dst within box (inside dst). The matrix given is the one from
// the shading's painting space to device space; the combined matrix (shading matrix, then
// the given one) is written back. Axial and radial shadings are evaluated at every pixel
// centre; meshes are filled as Gouraud triangles. A singular or non-finite matrix paints
// nothing.
void gfx_shading_paint(const gfx_shading_t *shading, gfx_matrix_t &matrix, gfx_pixmap_t *dst,
                       const gfx_irect_t &box);

// Fills a triangle of three vertices (count = 2 + values per vertex floats used of each
// gfx_shade_vertex_floats) into target, whose n is the number of values plus one (alpha),
// clipped to box. Values are 0..255 and interpolated linearly; rows and spans are
// half-open, so triangles sharing an edge paint each pixel once.
void gfx_pixmap_fill_triangle(gfx_pixmap_t *target, const float *v0, const float *v1,
                              const float *v2, int count, const gfx_irect_t &box);
// Two triangles (A, C, D) and (A, D, B).
void gfx_pixmap_fill_quad(gfx_pixmap_t *target, const float *a, const float *b, const float *c,
                          const float *d, int count, const gfx_irect_t &box);
// Clips a polygon (vertices of gfx_shade_vertex_floats floats, count used) against the
// line x = value (vertical) or y = value, keeping the side below (keepBelow) or above it;
// returns the new vertex count.
int gfx_polygon_clip(const float *src, float *dst, int nverts, int count, float value,
                     bool vertical, bool keepBelow);
