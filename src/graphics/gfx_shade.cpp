/*
 * Turns a shading into pixels of a destination pixmap. A mesh that carries colours is rasterised
 * straight into the destination, its vertex colours converted first. The other shadings go through
 * a 256-entry colour table and a temporary pixmap: a mesh with a function is first drawn as
 * parameters into a gray pixmap, then mapped through the table, while axial and radial shadings
 * solve for the parameter at each pixel centre. The triangle filler clips to the box, snaps
 * vertices to whole pixels and walks two edge chains downwards in fixed point, writing one span
 * per row.
 */
#include "graphics/gfx_shade.h"

#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_shading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int kVF = gfx_shade_vertex_floats;

using PixmapPtr = gfx_pixmap_handle;

// One colour-table entry converted into the destination space: bytes for the meshes, and
// the exact values (0..255) from which the per-pixel shadings interpolate.
struct TableEntry
{
    // Room for 32 components, the limit gfx_shading_paint sets on the destination's colour space.
    unsigned char colour[32];
    float exact[32];
    int opacity;
};

// Converting the 256 samples once up front spares a colour conversion per pixel. Without a source
// colour space the colours stay 0 and the opacity is read from index 0.
void buildTable(const gfx_shading_t *sh, const gfx_colorspace_t *dcs, TableEntry *table)
{
    const int sn = sh->colorspace ? sh->colorspace->n : 0;
    const int dn = dcs->n;
    for (int i = 0; i < 256; ++i) {
        float out[32] = {};
        if (sh->colorspace)
            gfx_color_convert(sh->colorspace, sh->function[i], dcs, out);
        for (int k = 0; k < dn && k < 32; ++k) {
            table[i].colour[k] = gfx_color_byte(out[k]);
            table[i].exact[k] = std::clamp(out[k], 0.0f, 1.0f) * 255.0f;
        }
        // The opacity sits right after the source components, where the sampling functions store
        // it as entry[n].
        const float op = sh->function[i][sn];
        table[i].opacity = gfx_color_byte(op);
    }
}

// Writes the table colour of entry t with coverage alpha a into a pixel, premultiplied.
inline void putColour(unsigned char *px, const TableEntry &e, int a, int dn)
{
    // Divides by 255 with rounding, using shifts: opacity 128 at full coverage gives 32768, then
    // (128 + 32768) >> 8 = 128. A colour of 200 then becomes (100 + 25728) >> 8 = 100.
    int ea = e.opacity * a + 128;
    ea = (ea / 256 + ea) >> 8;
    for (int k = 0; k < dn; ++k) {
        const int f = e.colour[k] * ea + 128;
        px[k] = static_cast<unsigned char>((f / 256 + f) >> 8);
    }
    px[dn] = static_cast<unsigned char>(ea);
}

// The colour at a parameter s in 0..1, interpolated between the two nearest of the 256
// table samples, written opaque (when the samples are) and premultiplied.
inline void putInterpolated(unsigned char *px, const TableEntry *table, double s, int dn)
{
    const double pos = std::clamp(s, 0.0, 1.0) * 255.0;
    // Capped at 254 so that table[i + 1] exists. At s = 1 the position is 255, giving i = 254 and
    // f = 1, which is the last entry.
    const int i = std::min(int(pos), 254);
    const float f = float(pos - i);
    const TableEntry &a = table[i];
    const TableEntry &b = table[i + 1];
    // The exact values are not premultiplied, so they can be blended directly only when both
    // neighbours are opaque; otherwise the nearer entry is taken whole through putColour.
    if (a.opacity != 255 || b.opacity != 255) {
        putColour(px, f < 0.5f ? a : b, 255, dn);
        return;
    }
    for (int k = 0; k < dn; ++k)
        px[k] = static_cast<unsigned char>(a.exact[k] + f * (b.exact[k] - a.exact[k]));
    px[dn] = 255;
}

// Evaluates an axial or radial shading at every pixel centre of box into the colour
// pixmap (premultiplied, cleared where the shading does not reach).
void paintAxialRadial(const gfx_shading_t *sh, const gfx_matrix_t &m, const TableEntry *table,
                      gfx_pixmap_t *out, const gfx_irect_t &box)
{
    bool ok = false;
    const gfx_matrix_t inv = gfx_matrix_invert(m, &ok);
    if (!ok || sh->mesh_len < 5)
        return;
    const float *g = sh->mesh;
    const bool radial = sh->type == gfx_shading_radial;
    if (radial && sh->mesh_len < 6)
        return;
    // The mesh array holds two circles here, as x0, y0, r0, x1, y1, r1. An axial shading uses the
    // same layout but ignores the radii, so five floats are enough for it.
    const double x0 = g[0], y0 = g[1];
    const double x1 = g[3], y1 = g[4];
    const double r0 = radial ? g[2] : 0, r1 = radial ? g[5] : 0;
    const bool ext0 = sh->extend[0] != 0;
    const bool ext1 = sh->extend[1] != 0;
    const int dn = out->n - 1;

    const double ax = x1 - x0, ay = y1 - y0;
    const double len2 = ax * ax + ay * ay;
    const double dr = r1 - r0;
    // With p relative to the first centre, |p - s * a| = r0 + s * dr squares to qa * s^2 - 2 * b *
    // s + c = 0. The factor 2 is kept out of b, which is why the root below uses b * b - qa * c.
    const double qa = len2 - dr * dr;
    if (!radial && len2 == 0)
        return;

    for (int y = box.y0; y < box.y1; ++y) {
        unsigned char *px = out->samples
            + (size_t(y - out->y) * size_t(out->w) + size_t(box.x0 - out->x)) * size_t(out->n);
        for (int x = box.x0; x < box.x1; ++x, px += out->n) {
            // The pixel centre in shading space.
            const double dx = x + 0.5, dy = y + 0.5;
            const double px0 = inv.a * dx + inv.c * dy + inv.e - x0;
            const double py0 = inv.b * dx + inv.d * dy + inv.f - y0;
            double s;
            if (!radial) {
                s = (px0 * ax + py0 * ay) / len2;
            } else {
                // Largest s with |p - c(s)| = r(s) and r(s) >= 0.
                const double b = px0 * ax + py0 * ay + r0 * dr;
                const double c = px0 * px0 + py0 * py0 - r0 * r0;
                double cand[2];
                int nc = 0;
                // When the radius grows as fast as the centre moves, the quadratic term vanishes
                // and one root remains. For centres (0, 0) and (10, 0) with radii 0 and 10, the
                // point (5, 0) has b = 50 and c = 25, so s = 0.25: centre 2.5, radius 2.5.
                if (std::fabs(qa) < 1e-12 * std::max(1.0, len2)) {
                    if (b != 0)
                        cand[nc++] = c / (2 * b);
                } else {
                    const double disc = b * b - qa * c;
                    if (disc >= 0) {
                        const double sq = std::sqrt(disc);
                        const double s1 = (b + sq) / qa;
                        const double s2 = (b - sq) / qa;
                        // A negative qa reverses which root is larger, so they are sorted
                        // explicitly. For concentric circles of radius 0 and 10 and a point 5
                        // away, the roots are -0.5 and 0.5, and 0.5 must be tried first.
                        cand[nc++] = std::max(s1, s2);
                        cand[nc++] = std::min(s1, s2);
                    }
                }
                bool found = false;
                s = 0;
                for (int i = 0; i < nc && !found; ++i) {
                    const double si = cand[i];
                    // Squaring also admits circles of negative radius, so these are dropped. A
                    // rejected larger root still lets the smaller one be tried.
                    if (r0 + si * dr < 0)
                        continue;
                    if ((si < 0 && !ext0) || (si > 1 && !ext1))
                        continue;
                    s = si;
                    found = true;
                }
                if (!found)
                    continue;
            }
            // Beyond an end that is extended, the end colour continues; otherwise the pixel keeps
            // its cleared value. The loop header advances px, so skipping with continue keeps it
            // in step with x.
            if (s < 0) {
                if (!ext0)
                    continue;
                s = 0;
            } else if (s > 1) {
                if (!ext1)
                    continue;
                s = 1;
            }
            putInterpolated(px, table, s, dn);
        }
    }
}

// Gouraud triangles of a mesh into the target (t values with a function, else colours).
void paintMesh(const gfx_shading_t *sh, const gfx_matrix_t &m, gfx_pixmap_t *target,
               const gfx_irect_t &box)
{
    const int sn = sh->colorspace ? sh->colorspace->n : 0;
    const bool fn = sh->use_function != 0;
    // Must match gfx_shading_vertex_stride, which laid the vertices out: x, y and a parameter, or
    // x, y and the colour components.
    const int stride = fn ? 3 : sn + 2;
    const int tn = target->n - 1; // values per vertex
    if (stride <= 2 || tn <= 0 || tn > 32 || !sh->mesh)
        return;
    // Vertices come in independent groups of three; a trailing incomplete triangle is dropped by
    // the division.
    const int triangles = sh->mesh_len / (3 * stride);
    const gfx_colorspace_t *tcs = target->colorspace;
    float v[3][kVF];
    for (int t = 0; t < triangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const float *src = sh->mesh + (size_t(t) * 3 + k) * stride;
            const gfx_point_t p = gfx_point_transform(m, src[0], src[1]);
            v[k][0] = p.x;
            v[k][1] = p.y;
            if (fn) {
                // Clamped, not wrapped: a parameter outside 0..1 takes the nearest end.
                v[k][2] = std::clamp(src[2] * 255.0f, 0.0f, 255.0f);
            } else {
                float out[32] = {};
                if (sh->colorspace && tcs)
                    gfx_color_convert(sh->colorspace, src + 2, tcs, out);
                for (int j = 0; j < tn; ++j)
                    v[k][2 + j] = std::clamp(out[j] * 255.0f, 0.0f, 255.0f);
            }
            // A non-finite position ends the whole mesh; triangles painted before it stay.
            if (!std::isfinite(v[k][0]) || !std::isfinite(v[k][1]))
                return;
        }
        gfx_pixmap_fill_triangle(target, v[0], v[1], v[2], tn + 2, box);
    }
}

// Span of one row: values step linearly from left to right, alpha 255.
void fillSpan(gfx_pixmap_t *t, int y, int64_t xa, int64_t xb, const int64_t *left,
              const int64_t *right, int nv, const gfx_irect_t &box)
{
    if (xa >= xb)
        return;
    int64_t val[32];
    int64_t step[32];
    for (int k = 0; k < nv; ++k) {
        val[k] = left[k];
        // The step comes from the full span, before clipping, so the gradient does not depend on
        // the box. From 0 to 10 over 4 pixels the step is 2.5 and the bytes are 0, 2, 5, 7; the
        // right-hand value belongs to xb, which is not painted.
        step[k] = (right[k] - left[k]) / (xb - xa);
    }
    int64_t x = xa;
    if (x < box.x0) {
        // Values must advance over the pixels cut off on the left, or the gradient would restart
        // at the box edge.
        for (int k = 0; k < nv; ++k)
            val[k] += step[k] * (box.x0 - x);
        x = box.x0;
    }
    const int64_t end = std::min<int64_t>(xb, box.x1);
    unsigned char *px
        = t->samples + (size_t(y - t->y) * size_t(t->w) + size_t(x - t->x)) * size_t(t->n);
    for (; x < end; ++x, px += t->n) {
        for (int k = 0; k < nv; ++k) {
            px[k] = static_cast<unsigned char>(std::clamp<int64_t>(val[k] >> 16, 0, 255));
            val[k] += step[k];
        }
        px[nv] = 255;
    }
}

// A vertex snapped to a whole pixel; v holds the interpolated values in 16.16.
struct FixVertex
{
    int64_t x; // 48.16
    int y;
    int64_t v[32];
};

// One side of the triangle walk: the edge it is on and its position on the current row.
struct Chain
{
    int index; // vertex at the top of the current edge
    int next; // vertex at the bottom
    int dir; // +1 forward, -1 backward
    int64_t x, dx;
    int64_t v[32], dv[32];
    int endY;
};

// Puts the chain on the next edge that leads down from vertex `from`, in the chain's direction.
// Returns false when the following edge goes up, meaning the bottom has been reached, or when the
// vertices all share one row.
bool chainStart(Chain &c, const FixVertex *vs, int nverts, int from, int nv)
{
    // Skip vertices on the same row as the current one.
    int cur = from;
    for (int guard = 0; guard < nverts; ++guard) {
        const int nx = (cur + c.dir + nverts) % nverts;
        if (vs[nx].y == vs[cur].y) {
            cur = nx;
            continue;
        }
        if (vs[nx].y < vs[cur].y)
            return false;
        const FixVertex &a = vs[cur];
        const FixVertex &b = vs[nx];
        const int dy = b.y - a.y;
        c.index = cur;
        c.next = nx;
        c.x = a.x;
        // dy is at least 1 here, since equal and rising rows were handled above. Starting again
        // from the vertex itself stops the truncation of these divisions from carrying over from
        // one edge to the next.
        c.dx = (b.x - a.x) / dy;
        for (int k = 0; k < nv; ++k) {
            c.v[k] = a.v[k];
            c.dv[k] = (b.v[k] - a.v[k]) / dy;
        }
        c.endY = b.y;
        return true;
    }
    return false;
}

} // namespace

int gfx_polygon_clip(const float *src, float *dst, int nverts, int count, float value,
                     bool vertical, bool keepBelow)
{
    const int axis = vertical ? 0 : 1;
    // Points exactly on the line count as inside, so an edge lying along the box border is kept.
    const auto inside
        = [&](const float *p) { return keepBelow ? !(p[axis] > value) : !(p[axis] < value); };
    int out = 0;
    for (int i = 0; i < nverts; ++i) {
        const float *prev = src + size_t((i + nverts - 1) % nverts) * kVF;
        const float *cur = src + size_t(i) * kVF;
        const bool pin = inside(prev);
        const bool cin = inside(cur);
        if (pin != cin) {
            // The ends lie on different sides, so the divisor is not zero. Clipping at 5 an edge
            // from 2 to 6 gives f = 0.75, and a value running from 0 to 100 becomes 75.
            const float f = (value - prev[axis]) / (cur[axis] - prev[axis]);
            float *o = dst + size_t(out++) * kVF;
            for (int k = 0; k < count; ++k)
                o[k] = prev[k] + f * (cur[k] - prev[k]);
            // Set exactly, so that rounding in the interpolation cannot leave the new vertex
            // slightly off the line.
            o[axis] = value;
        }
        if (cin) {
            std::memcpy(dst + size_t(out++) * kVF, cur, sizeof(float) * size_t(count));
        }
    }
    return out;
}

void gfx_pixmap_fill_triangle(gfx_pixmap_t *target, const float *v0, const float *v1,
                              const float *v2, int count, const gfx_irect_t &boxIn)
{
    const gfx_irect_t box = gfx_irect_intersect(boxIn, gfx_pixmap_box(target));
    if (gfx_irect_is_infinite(box) || box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    const int nv = count - 2;
    if (nv < 1 || nv > 32 || target->n != nv + 1)
        return;
    // Each of the four clips adds at most one vertex to a convex polygon, so a triangle ends with
    // no more than 7 and 9 places suffice.
    float a[9 * kVF];
    float b[9 * kVF];
    std::memcpy(a, v0, sizeof(float) * size_t(count));
    std::memcpy(a + kVF, v1, sizeof(float) * size_t(count));
    std::memcpy(a + 2 * kVF, v2, sizeof(float) * size_t(count));
    int n = 3;
    // Source and destination must differ, so the buffers alternate; the fourth clip leaves the
    // result in a.
    n = gfx_polygon_clip(a, b, n, count, float(box.x0), true, false);
    n = gfx_polygon_clip(b, a, n, count, float(box.x1), true, true);
    n = gfx_polygon_clip(a, b, n, count, float(box.y0), false, false);
    n = gfx_polygon_clip(b, a, n, count, float(box.y1), false, true);
    if (n < 3)
        return;

    FixVertex vs[9];
    int top = 0, bottom = 0;
    for (int i = 0; i < n; ++i) {
        const float *p = a + size_t(i) * kVF;
        // Snapping gives triangles with a common vertex the same fixed position for it: 10.5
        // becomes 11, 10.4 becomes 10.
        vs[i].x = int64_t(std::floor(p[0] + 0.5f)) * 65536;
        vs[i].y = int(std::floor(p[1] + 0.5f));
        for (int k = 0; k < nv; ++k)
            vs[i].v[k] = int64_t(double(p[2 + k]) * 65536.0);
        if (vs[i].y < vs[top].y)
            top = i;
        if (vs[i].y > vs[bottom].y)
            bottom = i;
    }
    // Covers no row after snapping, for example heights 10.6 to 11.4, which both become 11.
    if (vs[top].y == vs[bottom].y)
        return;

    Chain l {}, r {};
    // Both chains leave the top vertex in opposite directions round the polygon. Which one lies on
    // the left depends on the winding, so the loop compares x on each row.
    l.dir = 1;
    r.dir = -1;
    if (!chainStart(l, vs, n, top, nv) || !chainStart(r, vs, n, top, nv))
        return;
    for (int y = vs[top].y;;) {
        if (y >= box.y0 && y < box.y1) {
            const bool lLeft = l.x <= r.x;
            const Chain &lc = lLeft ? l : r;
            const Chain &rc = lLeft ? r : l;
            fillSpan(target, y, lc.x >> 16, rc.x >> 16, lc.v, rc.v, nv, box);
        }
        ++y;
        l.x += l.dx;
        r.x += r.dx;
        for (int k = 0; k < nv; ++k) {
            l.v[k] += l.dv[k];
            r.v[k] += r.dv[k];
        }
        // Checked after stepping to the new row, so the row of a vertex is painted with the edge
        // below it, and the bottom row is left out.
        if (y >= l.endY && !chainStart(l, vs, n, l.next, nv))
            break;
        if (y >= r.endY && !chainStart(r, vs, n, r.next, nv))
            break;
    }
}

void gfx_pixmap_fill_quad(gfx_pixmap_t *target, const float *a, const float *b, const float *c,
                          const float *d, int count, const gfx_irect_t &box)
{
    // A and D are opposite corners: the outline runs A, B, D, C, and both triangles share the
    // diagonal from A to D.
    gfx_pixmap_fill_triangle(target, a, c, d, count, box);
    gfx_pixmap_fill_triangle(target, a, d, b, count, box);
}

void gfx_shading_paint(const gfx_shading_t *sh, gfx_matrix_t &matrix, gfx_pixmap_t *dst,
                       const gfx_irect_t &boxIn)
{
    if (!sh || !dst)
        return;
    // Written back before the tests below, so the caller receives the combined matrix even when
    // nothing is painted.
    matrix = gfx_matrix_concat(sh->matrix, matrix);
    if (!gfx_matrix_is_finite(matrix) || matrix.a * matrix.d - matrix.b * matrix.c == 0.0f)
        return;
    const gfx_irect_t box = gfx_irect_intersect(boxIn, gfx_pixmap_box(dst));
    if (gfx_irect_is_infinite(box) || box.x0 >= box.x1 || box.y0 >= box.y1)
        return;
    gfx_colorspace_t *dcs = dst->colorspace;
    // The destination must carry alpha after its colour components, as the pixel writers put it at
    // index dn.
    if (!dcs || dcs->n + 1 != dst->n || dcs->n > 32)
        return;
    const int kind = sh->type;
    if (kind != gfx_shading_axial && kind != gfx_shading_radial && kind != gfx_shading_mesh)
        return;

    // fillSpan overwrites covered pixels with alpha 255, so later triangles replace earlier ones
    // and no temporary is needed.
    if (kind == gfx_shading_mesh && !sh->use_function) {
        // Colours go straight into the destination.
        paintMesh(sh, matrix, dst, box);
        return;
    }

    TableEntry table[256];
    buildTable(sh, dcs, table);
    PixmapPtr colour(gfx_pixmap_create_for_box(dcs, box));
    if (!colour)
        return;
    gfx_pixmap_clear(colour.get());
    const int dn = dcs->n;

    if (kind == gfx_shading_mesh) {
        // Gray plus alpha gives two bytes per pixel: the parameter scaled to 0..255 and the
        // coverage. The colours are looked up after interpolation, so a triangle follows the
        // function's curve rather than a straight blend of its corner colours.
        PixmapPtr gray(gfx_pixmap_create_for_box(gfx_colorspace_device_gray(), box));
        if (!gray)
            return;
        gfx_pixmap_clear(gray.get());
        paintMesh(sh, matrix, gray.get(), box);
        const long long pixels = (long long)gray->w * gray->h;
        for (long long i = 0; i < pixels; ++i) {
            // Both pixmaps were made for the same box, so index i is the same pixel in each. A
            // parameter byte of 128 selects table[128]; zero coverage leaves the colour pixmap
            // cleared.
            const int a = gray->samples[2 * i + 1];
            if (a)
                putColour(colour->samples + i * colour->n, table[gray->samples[2 * i]], a, dn);
        }
    } else {
        paintAxialRadial(sh, matrix, table, colour.get(), box);
    }
    gfx_pixmap_paint_alpha(dst, colour.get(), 255);
}
