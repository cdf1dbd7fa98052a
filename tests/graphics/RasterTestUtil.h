/*
 * Turns polygons into paths and renders them through an edge list to coverage bytes, and works out
 * area and insideness of the same polygons in double arithmetic without the rasteriser, so that
 * tests can compare the two. fillPath flattens a path into a fresh list and leaves sorting and
 * filling to fillList, which also accepts a list filled by other means. The exact functions take
 * polygons as closed, with an implied edge from the last vertex to the first.
 */
#pragma once

#include "graphics/gfx_edge.h"
#include "graphics/gfx_path.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Helpers of the rasteriser tests: coverage rendering and exact polygon geometry.
namespace rastertest {

struct PathDeleter
{
    void operator()(gfx_path_t *p) const { gfx_path_free(p); }
};
using PathPtr = std::unique_ptr<gfx_path_t, PathDeleter>;

struct EdgeListDeleter
{
    void operator()(gfx_edge_list_t *l) const { gfx_edge_list_free(l); }
};
using EdgeListPtr = std::unique_ptr<gfx_edge_list_t, EdgeListDeleter>;

struct Pt
{
    double x, y;
};
using Polygon = std::vector<Pt>;

inline PathPtr pathOf(const std::vector<Polygon> &polys)
{
    PathPtr p(gfx_path_create());
    for (const Polygon &poly : polys) {
        for (size_t i = 0; i < poly.size(); ++i) {
            // Coordinates are narrowed to float here, while the exact functions use the doubles;
            // values a float cannot hold make the two differ slightly.
            if (i == 0)
                gfx_path_move_to(p.get(), float(poly[i].x), float(poly[i].y));
            else
                gfx_path_line_to(p.get(), float(poly[i].x), float(poly[i].y));
        }
        gfx_path_close(p.get());
    }
    return p;
}

// Coverage bytes (w x h, origin 0,0) of the edges already in the list, after sorting.
inline std::vector<unsigned char> fillList(gfx_edge_list_t *list, int w, int h, bool evenOdd)
{
    // Starts at zero because pixels outside the filled box are never written.
    std::vector<unsigned char> cov(size_t(w) * h, 0);
    gfx_edge_list_sort(list);
    const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(list), {0, 0, w, h});
    // An empty list, or one wholly outside the buffer, leaves nothing to fill.
    if (box.x0 < box.x1 && box.y0 < box.y1)
        gfx_edge_list_fill_view(list, evenOdd, box, {cov.data(), 0, 0, w, h, 1}, nullptr);
    return cov;
}

inline std::vector<unsigned char> fillPath(const gfx_path_t *path, int w, int h, bool evenOdd,
                                           const gfx_matrix_t &m = gfx_identity)
{
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), {0, 0, w, h});
    gfx_path_flatten(list.get(), path, m, 0.3f);
    return fillList(list.get(), w, h, evenOdd);
}

// Exact area covered by closed polygons under a fill rule: the plane is cut into slabs at
// every vertex and crossing; inside a slab the edges keep their order.
inline double exactArea(const std::vector<Polygon> &polys, bool evenOdd)
{
    struct Seg
    {
        Pt a, b;
    };
    std::vector<Seg> segs;
    for (const Polygon &p : polys)
        for (size_t i = 0; i < p.size(); ++i)
            segs.push_back({p[i], p[(i + 1) % p.size()]});
    std::vector<double> ys;
    for (const Seg &s : segs)
        ys.push_back(s.a.y);
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = i + 1; j < segs.size(); ++j) {
            const Pt p = segs[i].a, r = {segs[i].b.x - p.x, segs[i].b.y - p.y};
            const Pt q = segs[j].a, s = {segs[j].b.x - q.x, segs[j].b.y - q.y};
            // Cross product of the two directions. It is zero for parallel or zero-length
            // segments, which have no single crossing, and would divide by zero below.
            const double den = r.x * s.y - r.y * s.x;
            if (den == 0)
                continue;
            const double t = ((q.x - p.x) * s.y - (q.y - p.y) * s.x) / den;
            const double u = ((q.x - p.x) * r.y - (q.y - p.y) * r.x) / den;
            // Crossings at a segment end add nothing, as the heights of all vertices are in the
            // list already.
            if (t > 0 && t < 1 && u > 0 && u < 1)
                ys.push_back(p.y + t * r.y);
        }
    std::sort(ys.begin(), ys.end());
    double area = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const double y0 = ys[k], y1 = ys[k + 1];
        if (y1 - y0 <= 0)
            continue;
        // No edges cross inside a slab, so widths change linearly with y, and the width at
        // mid-height times the slab's height is the exact area.
        const double ym = (y0 + y1) / 2;
        std::vector<std::pair<double, int>> xs;
        for (const Seg &s : segs) {
            // Skips edges with both ends on the same side of ym. Horizontal ones are always among
            // them, which keeps the division below from dividing by zero.
            if ((s.a.y <= ym) == (s.b.y <= ym))
                continue;
            const double x = s.a.x + (ym - s.a.y) * (s.b.x - s.a.x) / (s.b.y - s.a.y);
            xs.push_back({x, s.b.y > s.a.y ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += evenOdd ? 1 : xs[i].second;
            // For two nested squares drawn in the same direction the winding runs 1, 2, 1, 0:
            // nonzero fills the inner one, even-odd leaves it out.
            const bool inside = evenOdd ? (wind & 1) : wind != 0;
            if (inside)
                area += (xs[i + 1].first - xs[i].first) * (y1 - y0);
        }
    }
    return area;
}

// Whether the closed square [x, x+1] x [y, y+1] meets any polygon edge.
inline bool squareTouchesEdge(const std::vector<Polygon> &polys, int x, int y, double margin)
{
    const double x0 = x - margin, y0 = y - margin, x1 = x + 1 + margin, y1 = y + 1 + margin;
    for (const Polygon &p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            Pt a = p[i], b = p[(i + 1) % p.size()];
            // Liang-Barsky clip of the segment against the square.
            double t0 = 0, t1 = 1;
            const double dx = b.x - a.x, dy = b.y - a.y;
            // For each side pp is the movement towards it and qq the distance left, so a point at
            // t is within that side while t * pp <= qq.
            const double pp[4] = {-dx, dx, -dy, dy};
            const double qq[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
            bool hit = true;
            for (int k = 0; k < 4 && hit; ++k) {
                if (pp[k] == 0) {
                    // Parallel to this side: the segment is either wholly beyond it or not limited
                    // by it.
                    if (qq[k] < 0)
                        hit = false;
                } else {
                    const double t = qq[k] / pp[k];
                    // A negative pp means entering, a positive one leaving. From (-1, 0.5) to (3,
                    // 0.5) against the unit square t0 becomes 0.25 and t1 0.5.
                    if (pp[k] < 0)
                        t0 = std::max(t0, t);
                    else
                        t1 = std::min(t1, t);
                }
            }
            // Equality counts, so a segment that only touches a corner is a hit.
            if (hit && t0 <= t1)
                return true;
        }
    return false;
}

// Winding rule test of one point.
inline bool insidePoint(const std::vector<Polygon> &polys, double px, double py, bool evenOdd)
{
    int wind = 0;
    for (const Polygon &p : polys)
        for (size_t i = 0; i < p.size(); ++i) {
            const Pt a = p[i], b = p[(i + 1) % p.size()];
            // An end exactly at py counts as below, so an outline passing through a vertex at that
            // height is crossed once, not twice.
            if ((a.y <= py) == (b.y <= py))
                continue;
            const double x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
            // Only crossings strictly to the right of the point count, as along a ray.
            if (x > px)
                wind += evenOdd ? 1 : (b.y > a.y ? 1 : -1);
        }
    return evenOdd ? (wind & 1) : wind != 0;
}

} // namespace rastertest
