/*
 * Builds and owns the shading data that the painter reads: a packed float array of vertices, a
 * table of 256 colour samples and a reference count. Sampling a function fills the table and
 * switches vertices from colour components to a single parameter. That changes the stride, so the
 * colour space and the choice of function must be settled before vertices are added. The bounds
 * are worked out from the same array and stride.
 */
#include "graphics/gfx_shading.h"

#include "graphics/gfx_function.h"
#include "graphics/gfx_internal.h"

#include <algorithm>
#include <cstdlib>

// The caller gets the one reference. Fields not set here start as zero, so the first vertex added
// allocates the mesh.
gfx_shading_t *gfx_shading_create()
{
    auto *shading
        = static_cast<gfx_shading_t *>(gfx_internal::allocZeroed(1, sizeof(gfx_shading_t)));
    shading->refs = 1;
    shading->matrix = gfx_identity;
    shading->type = gfx_shading_mesh;
    return shading;
}

// Accepts null. The last reference also releases the colour space reference and the mesh.
void gfx_shading_drop(gfx_shading_t *shading)
{
    if (!shading || --shading->refs > 0)
        return;
    gfx_colorspace_drop(shading->colorspace);
    std::free(shading->mesh);
    std::free(shading);
}

bool gfx_shading_add_vertex(gfx_shading_t *shading, const gfx_vertex_t &vertex)
{
    if (!shading)
        return false;
    // At most 32 values may follow x and y; vertex.c must supply stride - 2 of them.
    const int stride = gfx_shading_vertex_stride(shading);
    if (stride < 2 || stride > 34)
        return false;
    // Summed in 64 bits, so a mesh length near the int limit cannot overflow before the size
    // check.
    const long long needed = (long long)shading->mesh_len + stride;
    if (needed > shading->mesh_cap) {
        long long cap = shading->mesh_cap > 0 ? shading->mesh_cap : 1024;
        // Grows by half, from 1024 to 1536 to 2304 floats, so adding vertices one by one seldom
        // reallocates. If the size is refused, the existing mesh stays as it was.
        while (cap < needed)
            cap = cap * 3 / 2;
        if (!gfx_internal::sizeOk(cap, sizeof(float))) {
            gfx_internal::log("gfx_shading_add_vertex", "mesh too large");
            return false;
        }
        shading->mesh
            = static_cast<float *>(gfx_internal::reallocArray(shading->mesh, cap, sizeof(float)));
        shading->mesh_cap = int(cap);
    }
    float *p = shading->mesh + shading->mesh_len;
    p[0] = vertex.x;
    p[1] = vertex.y;
    for (int i = 0; i < stride - 2; ++i)
        p[2 + i] = vertex.c[i];
    shading->mesh_len = int(needed);
    return true;
}

// Floats per vertex, also used to step through the array when reading; a change must be repeated
// in paintMesh, which computes it separately.
int gfx_shading_vertex_stride(const gfx_shading_t *shading)
{
    if (shading->use_function)
        return 3;
    return (shading->colorspace ? shading->colorspace->n : 0) + 2;
}

namespace {

// Bounds without the shading's bbox. Axial and radial shadings are reported as infinite; a mesh
// gives the smallest rectangle round its transformed vertices, or the empty one when it holds no
// complete vertex.
gfx_rect_t unboxedBounds(const gfx_shading_t *shading, const gfx_matrix_t &ctm)
{
    const gfx_matrix_t m = gfx_matrix_concat(shading->matrix, ctm);
    if (shading->type == gfx_shading_axial || shading->type == gfx_shading_radial)
        return gfx_infinite_rect;
    const int stride = gfx_shading_vertex_stride(shading);
    const int len = std::min(shading->mesh_len, shading->mesh_cap);
    if (!shading->mesh || stride <= 0 || len < stride)
        return gfx_empty_rect;
    const int vertices = len / stride;
    gfx_point_t p = gfx_point_transform(m, shading->mesh[0], shading->mesh[1]);
    gfx_rect_t r = {p.x, p.y, p.x, p.y};
    for (int i = 1; i < vertices; ++i) {
        p = gfx_point_transform(m, shading->mesh[i * stride], shading->mesh[i * stride + 1]);
        r.x0 = std::min(r.x0, p.x);
        r.y0 = std::min(r.y0, p.y);
        r.x1 = std::max(r.x1, p.x);
        r.y1 = std::max(r.y1, p.y);
    }
    return r;
}

} // namespace

gfx_rect_t gfx_shading_bounds(const gfx_shading_t *shading, const gfx_matrix_t &ctm)
{
    if (!shading)
        return gfx_empty_rect;
    gfx_rect_t r = unboxedBounds(shading, ctm);
    if (shading->use_bbox) {
        const gfx_rect_t box
            = gfx_rect_transform(gfx_matrix_concat(shading->matrix, ctm), shading->bbox);
        // An infinite rectangle is replaced by the box rather than intersected with it. Otherwise
        // a mesh spanning 0..100 and a box spanning 50..200 leave 50..100.
        if (gfx_rect_is_infinite(r))
            return box;
        r = {std::max(r.x0, box.x0), std::max(r.y0, box.y0), std::min(r.x1, box.x1),
             std::min(r.y1, box.y1)};
        if (!(r.x1 > r.x0) || !(r.y1 > r.y0))
            return gfx_empty_rect;
    }
    return r;
}

namespace {

// Components the colour table holds for the shading's colour space.
int tableComponents(const gfx_shading_t *shading)
{
    const int n = shading->colorspace ? shading->colorspace->n : 0;
    // Holds back one slot for the opacity written at entry[n].
    return std::clamp(n, 0, gfx_shading_max_colors - 1);
}

float tableParameter(int i, float t0, float t1)
{
    // Entry 0 samples t0 and entry 255 samples t1. For 2..4, entry 51 gives 2 + 0.2 * 2 = 2.4.
    return t0 + float(i) / 255.0f * (t1 - t0);
}

} // namespace

// One function yields the n components together; a null one gives zeros. Mesh vertices must then
// carry a parameter already scaled to 0..1, not t0..t1, because paintMesh multiplies it by 255 to
// index this table.
void gfx_shading_sample_function(gfx_shading_t *shading, const pdf_function_t *fn, float t0,
                                 float t1)
{
    if (!shading)
        return;
    const int n = tableComponents(shading);
    shading->use_function = 1;
    for (int i = 0; i < 256; ++i) {
        float *entry = shading->function[i];
        const float t = tableParameter(i, t0, t1);
        if (fn)
            pdf_function_evaluate(fn, &t, 1, entry, n);
        else
            std::fill(entry, entry + n, 0.0f);
        entry[n] = 1.0f;
    }
}

// Here each component has its own function. Components beyond count, or with a null function, stay
// 0: two functions for three components leave the third at 0.
void gfx_shading_sample_functions(gfx_shading_t *shading, int count,
                                  const pdf_function_t *const *fns, float t0, float t1)
{
    if (!shading)
        return;
    const int n = tableComponents(shading);
    shading->use_function = 1;
    for (int i = 0; i < 256; ++i) {
        float *entry = shading->function[i];
        const float t = tableParameter(i, t0, t1);
        for (int j = 0; j < n; ++j) {
            entry[j] = 0.0f;
            if (fns && j < count && fns[j])
                pdf_function_evaluate(fns[j], &t, 1, &entry[j], 1);
        }
        entry[n] = 1.0f;
    }
}
