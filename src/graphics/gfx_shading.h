#pragma once

#include "core/gfx_geometry.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_object.h"

// Kinds of shading geometry.
enum gfx_shading_kind : int {
    gfx_shading_axial = 0,
    gfx_shading_radial = 1,
    gfx_shading_mesh = 2,
};

struct pdf_function_t;

inline constexpr int gfx_shading_max_colors = 33; // up to 32 components and an opacity

// A shading ready to paint: axial and radial shadings carry two geometry points and a
// 256-entry colour table; meshes carry triangles whose vertices hold a function parameter
// t (use_function) or the colour space's n components.
// Counted: gfx_object_keep adds a reference, gfx_shading_drop removes one.
struct gfx_shading_t
{
    int refs;
    gfx_colorspace_t *colorspace; // counted reference
    gfx_matrix_t matrix; // shading space to the space it is painted in
    int use_background;
    float background[32];
    // The shading's own clip (its /BBox), in shading space: nothing is painted outside it.
    int use_bbox;
    gfx_rect_t bbox;
    int use_function;
    // Entry i: the n colour components at t = t0 + i / 255 * (t1 - t0), then the opacity.
    float function[256][gfx_shading_max_colors];
    int type; // gfx_shading_kind
    int extend[2]; // before the start, after the end
    // Axial: (x0, y0, 0), (x1, y1, 0); radial: (x0, y0, r0), (x1, y1, r1); mesh: three
    // vertices per triangle, each (x, y, t) or (x, y, c1 .. cn).
    int mesh_len; // floats in use
    int mesh_cap;
    float *mesh; // owned (malloc)
};

// One mesh vertex as a loader reads it: position and the parameter t or the components.
struct gfx_vertex_t
{
    float x, y;
    float c[32];
};

// A new record with one reference, the identity matrix, the mesh kind, no colour space,
// no background, no function, no extension and an empty mesh.
gfx_shading_t *gfx_shading_create();
void gfx_shading_drop(gfx_shading_t *shading);
using gfx_shading_handle = gfx_handle<gfx_shading_t, gfx_shading_drop>;
// Appends x, y and then t (with a function) or the n components. The mesh starts at 1024
// floats and grows by half; false (nothing added, logged) when it would exceed one block.
bool gfx_shading_add_vertex(gfx_shading_t *shading, const gfx_vertex_t &vertex);
// Floats per mesh vertex: 3 with a function, n + 2 without.
int gfx_shading_vertex_stride(const gfx_shading_t *shading);
// Box of the shading under ctm: infinite for axial and radial shadings, {0, 0, 0, 0} for a
// mesh without a whole vertex, else the box of the transformed vertex positions; limited
// to the shading's own box when it has one.
gfx_rect_t gfx_shading_bounds(const gfx_shading_t *shading, const gfx_matrix_t &ctm);

// Fills the colour table from one function of one input: entry i holds its outputs at
// t = t0 + i / 255 * (t1 - t0), as many as the colour space has components (a function with
// other counts leaves zeros), and opacity 1. use_function becomes 1.
void gfx_shading_sample_function(gfx_shading_t *shading, const pdf_function_t *fn, float t0,
                                 float t1);
// The same from one function per colour component: function j gives component j.
void gfx_shading_sample_functions(gfx_shading_t *shading, int count,
                                  const pdf_function_t *const *fns, float t0, float t1);
