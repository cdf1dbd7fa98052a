#include "graphics/gfx_edge.h"

#include "core/gfx_memory.h"
#include "graphics/gfx_internal.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr double kFixOne = 4294967296.0; // 2^32
constexpr int64_t kFixMask = (int64_t(1) << 32) - 1;

// Floor division for a positive divisor.
inline int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// First sub-sample column at or right of a 32.32 position.
inline int ceilFix(int64_t x)
{
    return int((x + kFixMask) >> 32);
}

inline int clampLimit(long long v)
{
    return int(std::clamp<long long>(v, -gfx_aa_coord_limit, gfx_aa_coord_limit));
}

// Stores one piece that lies inside the clip box, in sub-sample coordinates already
// shifted by one half (a sample column c is covered from x <= c).
void storePiece(gfx_edge_list_t *list, double xa, double ya, double xb, double yb)
{
    int winding = 1;
    if (yb < ya) {
        std::swap(xa, xb);
        std::swap(ya, yb);
        winding = -1;
    }
    const int r0 = int(std::ceil(ya));
    const int r1 = int(std::ceil(yb));
    if (r0 >= r1)
        return;
    const double slope = (xb - xa) / (yb - ya);
    const double xs = xa + (r0 - ya) * slope;

    if (list->edge_count + 1 >= list->edge_capacity) {
        // Doubling keeps the copies linear in the number of edges.
        list->edge_capacity = list->edge_capacity > INT_MAX / 2 ? INT_MAX : list->edge_capacity * 2;
        list->edges = static_cast<gfx_edge_t *>(
            gfx_realloc_array(list->edges, list->edge_capacity, sizeof(gfx_edge_t)));
    }
    gfx_edge_t &e = list->edges[list->edge_count++];
    e.x = int64_t(std::llround(xs * kFixOne));
    // A piece of one sub-row never steps; a longer one has |slope| <= its width.
    e.slope = r1 - r0 > 1 ? int64_t(std::llround(slope * kFixOne)) : 0;
    e.y = r0;
    e.height = r1 - r0;
    e.winding = winding;

    const int cmin = int(std::ceil(std::min(xa, xb)));
    const int cmax = int(std::ceil(std::max(xa, xb)));
    gfx_irect_t &b = list->bbox;
    b.x0 = std::min(b.x0, cmin);
    b.x1 = std::max(b.x1, cmax);
    b.y0 = std::min(b.y0, r0);
    b.y1 = std::max(b.y1, r1);
}

// Point on the segment at a given x (or y), interpolated in double precision.
inline double lerpAt(double a0, double b0, double a1, double b1, double a)
{
    return b0 + (a - a0) * (b1 - b0) / (a1 - a0);
}

void insertScaled(gfx_edge_list_t *list, double x0, double y0, double x1, double y1)
{
    if (list->budget >= 0) {
        if (list->budget == 0) {
            list->over_budget = 1;
            return;
        }
        --list->budget;
    }
    const gfx_irect_t &c = list->clip;
    // Top and bottom: a sub-row r lies inside the clip when c.y0 <= r < c.y1.
    if (y0 == y1)
        return;
    if (std::max(y0, y1) <= c.y0 || std::min(y0, y1) >= c.y1)
        return;
    if (y0 < c.y0) {
        x0 = lerpAt(y0, x0, y1, x1, c.y0);
        y0 = c.y0;
    } else if (y1 < c.y0) {
        x1 = lerpAt(y1, x1, y0, x0, c.y0);
        y1 = c.y0;
    }
    if (y0 > c.y1) {
        x0 = lerpAt(y0, x0, y1, x1, c.y1);
        y0 = c.y1;
    } else if (y1 > c.y1) {
        x1 = lerpAt(y1, x1, y0, x0, c.y1);
        y1 = c.y1;
    }

    // Left and right: the parts beyond a side become vertical pieces on that side, which
    // keep the winding of what they replace.
    const double lx = c.x0;
    const double rx = c.x1;
    double xs[4] = {x0, 0, 0, x1};
    double ys[4] = {y0, 0, 0, y1};
    int n = 1;
    // Cut points ordered along the segment.
    double cuts[2];
    int ncut = 0;
    if ((x0 < lx) != (x1 < lx) && x0 != x1)
        cuts[ncut++] = (lx - x0) / (x1 - x0);
    if ((x0 > rx) != (x1 > rx) && x0 != x1)
        cuts[ncut++] = (rx - x0) / (x1 - x0);
    if (ncut == 2 && cuts[0] > cuts[1])
        std::swap(cuts[0], cuts[1]);
    for (int i = 0; i < ncut; ++i) {
        const double t = cuts[i];
        xs[n] = x0 + t * (x1 - x0);
        ys[n] = y0 + t * (y1 - y0);
        ++n;
    }
    xs[n] = x1;
    ys[n] = y1;
    for (int i = 0; i < n; ++i) {
        double xa = xs[i];
        double xb = xs[i + 1];
        const double mid = (xa + xb) * 0.5;
        if (mid < lx) {
            xa = xb = lx;
        } else if (mid > rx) {
            xa = xb = rx;
        } else {
            xa = std::clamp(xa, lx, rx);
            xb = std::clamp(xb, lx, rx);
        }
        storePiece(list, xa, ys[i], xb, ys[i + 1]);
    }
}

// Gapped insertion sort of the edges by start row (stable for equal keys, nearly sorted
// input costs one pass).
void sortEdges(gfx_edge_t *edges, int count)
{
    int gap = 1;
    if (count >= 14) {
        while (gap < count)
            gap = 3 * gap + 1;
        gap /= 9;
    }
    for (; gap > 0; gap /= 3) {
        for (int i = gap; i < count; ++i) {
            const gfx_edge_t e = edges[i];
            int j = i;
            while (j >= gap && edges[j - gap].y > e.y) {
                edges[j] = edges[j - gap];
                j -= gap;
            }
            edges[j] = e;
        }
    }
}

// Insertion sort by x: the active edges keep their order from one sub-row to the next
// except where they cross, so this is one pass in the common case.
inline void sortActive(gfx_edge_t *a, int count)
{
    for (int i = 1; i < count; ++i) {
        if (a[i - 1].x <= a[i].x)
            continue;
        const gfx_edge_t e = a[i];
        int j = i;
        while (j > 0 && a[j - 1].x > e.x) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = e;
    }
}

// Adds the span [xa, xb) of sub-sample columns, counted `rows` times (sub-rows with the
// same span), to the delta row.
// The span's columns relative to the row origin, split into delta cell and column in it.
inline void addSpanCells(int *deltas, int ia, int fa, int ib, int fb, int rows)
{
    if (ia == ib) {
        deltas[ia] += (fb - fa) * rows;
        deltas[ia + 1] -= (fb - fa) * rows;
    } else {
        deltas[ia] += (gfx_aa_hscale - fa) * rows;
        deltas[ia + 1] += fa * rows;
        deltas[ib] += (fb - gfx_aa_hscale) * rows;
        deltas[ib + 1] -= fb * rows;
    }
}

inline void addSpan(int *deltas, int origin, int xa, int xb, int rows)
{
    if (xa >= xb)
        return;
    const int a = xa - origin;
    const int b = xb - origin;
    addSpanCells(deltas, a / gfx_aa_hscale, a % gfx_aa_hscale, b / gfx_aa_hscale, b % gfx_aa_hscale,
                 rows);
}

// Area between a straight edge and the vertical line at u, right of the edge, within a band
// of h sub-rows in which the edge runs from xa at the top to xb at the bottom (sample
// columns and sub-rows, so that one pixel is 17 x 15).
inline double areaLeftOf(double u, double lo, double hi, double h)
{
    if (u <= lo)
        return 0.0;
    if (u >= hi)
        return h * (u - 0.5 * (lo + hi));
    return h * (u - lo) * (u - lo) / (2.0 * (hi - lo));
}

// The exact area of the strip between two edges that do not cross within a band of h
// sub-rows, cell by cell: left runs from la (top) to lb (bottom), right from ra to rb, in
// sample columns relative to the row origin, left <= right all along. Areas are in the
// units of the sample count (17 per sub-row of a whole cell). The running sum along the row
// is rounded, so that the cells add up to the strip's area; what that rounding leaves over
// is carried to the next band, since a thin line gives nearly the same area band after band
// and rounding it the same way each time would make the whole line lighter or darker.
// put(cell, value) is called for each cell from the one holding the strip's left end to the
// one holding its right end; the strip covers nothing past them.
// Leaves the two active edges of a stepped row as the general stepping would: at their new
// positions and remaining heights, ordered as before, the ended ones dropped. Returns how
// many are left.
inline int keepLivePair(gfx_edge_t *active, int64_t x0, int64_t x1, int h0, int h1)
{
    active[0].x = x0;
    active[1].x = x1;
    active[0].height = h0;
    active[1].height = h1;
    int kept = 0;
    for (int i = 0; i < 2; ++i) {
        if (active[i].height > 0) {
            if (kept != i)
                active[kept] = active[i];
            ++kept;
        }
    }
    return kept;
}

template<class Put>
inline void stripArea(double la, double lb, double ra, double rb, int h, double &carry, Put put)
{
    constexpr double W = gfx_aa_hscale;
    const double lLo = std::min(la, lb), lHi = std::max(la, lb);
    const double rLo = std::min(ra, rb), rHi = std::max(ra, rb);
    const int whole = gfx_aa_hscale * h;
    int c = int(lLo / W);
    const int last = int(rHi / W);
    double fl = areaLeftOf(c * W, lLo, lHi, h);
    double fr = areaLeftOf(c * W, rLo, rHi, h);
    double sum = carry;
    int given = 0; // the sum given to the cells so far
    for (; c <= last; ++c) {
        const double u = (c + 1) * W;
        const double nl = areaLeftOf(u, lLo, lHi, h);
        const double nr = areaLeftOf(u, rLo, rHi, h);
        sum += (nl - fl) - (nr - fr);
        // sum + 0.5 > -0.5: truncation rounds as floor would wherever the clamp lets it.
        const int v = std::clamp(int(sum + 0.5) - given, 0, whole);
        given += v;
        put(c, v);
        fl = nl;
        fr = nr;
    }
    carry = std::clamp(sum - given, -1.0, 1.0);
}

} // namespace

gfx_edge_list_t *gfx_edge_list_create()
{
    auto *list = static_cast<gfx_edge_list_t *>(gfx_malloc(sizeof(gfx_edge_list_t)));
    std::memset(list, 0, sizeof(*list));
    list->edge_capacity = 512;
    list->edges = static_cast<gfx_edge_t *>(gfx_malloc_array(512, sizeof(gfx_edge_t)));
    list->active_capacity = 64;
    list->active = static_cast<gfx_edge_t *>(gfx_malloc_array(64, sizeof(gfx_edge_t)));
    gfx_edge_list_reset(list, gfx_infinite_irect);
    return list;
}

gfx_edge_list_t *gfx_edge_list_clone(const gfx_edge_list_t *list)
{
    auto *copy = static_cast<gfx_edge_list_t *>(gfx_malloc(sizeof(gfx_edge_list_t)));
    std::memset(copy, 0, sizeof(*copy));
    copy->clip = list->clip;
    copy->bbox = list->bbox;
    copy->edge_capacity = list->edge_count + 1;
    copy->edge_count = list->edge_count;
    copy->edges
        = static_cast<gfx_edge_t *>(gfx_malloc_array(copy->edge_capacity, sizeof(gfx_edge_t)));
    if (list->edge_count > 0)
        std::memcpy(copy->edges, list->edges, sizeof(gfx_edge_t) * size_t(list->edge_count));
    copy->active_capacity = 64;
    copy->active = static_cast<gfx_edge_t *>(gfx_malloc_array(64, sizeof(gfx_edge_t)));
    copy->budget = -1;
    return copy;
}

void gfx_edge_list_free(gfx_edge_list_t *list)
{
    if (!list)
        return;
    std::free(list->active);
    std::free(list->edges);
    std::free(list->coverage);
    std::free(list->deltas);
    std::free(list->blocks);
    std::free(list);
}

void gfx_edge_list_reset(gfx_edge_list_t *list, const gfx_irect_t &clip)
{
    if (gfx_irect_is_infinite(clip)) {
        list->clip
            = {-gfx_aa_coord_limit, -gfx_aa_coord_limit, gfx_aa_coord_limit, gfx_aa_coord_limit};
    } else {
        list->clip.x0 = clampLimit(static_cast<long long>(clip.x0) * gfx_aa_hscale);
        list->clip.y0 = clampLimit(static_cast<long long>(clip.y0) * gfx_aa_vscale);
        list->clip.x1 = clampLimit(static_cast<long long>(clip.x1) * gfx_aa_hscale);
        list->clip.y1 = clampLimit(static_cast<long long>(clip.y1) * gfx_aa_vscale);
    }
    list->bbox = {gfx_aa_coord_limit, gfx_aa_coord_limit, -gfx_aa_coord_limit, -gfx_aa_coord_limit};
    list->edge_count = 0;
    list->active_count = 0;
    list->budget = -1;
    list->over_budget = 0;
}

void gfx_edge_list_limit(gfx_edge_list_t *list, float device_flatness)
{
    // Segments per pixel of the clip box at a flatness of one pixel, and the floor.
    constexpr double kPerPixel = 4;
    constexpr double kFloor = 65536;
    const gfx_irect_t &c = list->clip;
    const bool unclipped = c.x1 - c.x0 >= 2 * gfx_aa_coord_limit;
    // Without a clip box the limit is that of a 1024 x 1024 device.
    const double area = unclipped
        ? 1024.0 * 1024.0
        : double(c.x1 - c.x0) / gfx_aa_hscale * (double(c.y1 - c.y0) / gfx_aa_vscale);
    const double flatness
        = std::isfinite(device_flatness) ? std::clamp(double(device_flatness), 0.01, 1.0) : 1.0;
    list->budget = int64_t(kFloor + kPerPixel * std::max(area, 0.0) / flatness);
}

bool gfx_edge_list_check_limit(gfx_edge_list_t *list, const char *where)
{
    list->budget = -1;
    if (!list->over_budget)
        return true;
    gfx_internal::log(where, "the path needs more segments than its clip box can show; not drawn");
    list->edge_count = 0;
    list->active_count = 0;
    list->bbox = {gfx_aa_coord_limit, gfx_aa_coord_limit, -gfx_aa_coord_limit, -gfx_aa_coord_limit};
    return false;
}

void gfx_edge_list_insert(gfx_edge_list_t *list, float x0, float y0, float x1, float y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    insertScaled(list, double(x0) * gfx_aa_hscale - 0.5, double(y0) * gfx_aa_vscale - 0.5,
                 double(x1) * gfx_aa_hscale - 0.5, double(y1) * gfx_aa_vscale - 0.5);
}

void gfx_edge_list_add_edge(gfx_edge_list_t *list, int x0, int y0, int x1, int y1)
{
    insertScaled(list, x0 - 0.5, y0 - 0.5, x1 - 0.5, y1 - 0.5);
}

void gfx_edge_list_add_line(gfx_edge_list_t *list, const gfx_matrix_t &m, float x0, float y0,
                            float x1, float y1)
{
    const gfx_point_t a = gfx_point_transform(m, x0, y0);
    const gfx_point_t b = gfx_point_transform(m, x1, y1);
    gfx_edge_list_insert(list, a.x, a.y, b.x, b.y);
}

void gfx_edge_list_add_curve(gfx_edge_list_t *list, const gfx_matrix_t &m, float flatness,
                             gfx_point_t p0, gfx_point_t p1, gfx_point_t p2, gfx_point_t p3,
                             int depth)
{
    if (list->over_budget)
        return;
    if (depth >= 8 || gfx_curve_is_flat(p0, p1, p2, p3, flatness)) {
        gfx_edge_list_add_line(list, m, p0.x, p0.y, p3.x, p3.y);
        return;
    }
    const gfx_point_t p[4] = {p0, p1, p2, p3};
    gfx_point_t l[4], r[4];
    gfx_curve_split(p, l, r);
    gfx_edge_list_add_curve(list, m, flatness, l[0], l[1], l[2], l[3], depth + 1);
    gfx_edge_list_add_curve(list, m, flatness, r[0], r[1], r[2], r[3], depth + 1);
}

namespace {

// The segments of a path's cells; a path cut short ends where its last whole cell does.
void flattenCells(gfx_edge_list_t *list, const gfx_path_t *path, const gfx_matrix_t &m,
                  float flatness)
{
    gfx_point_t cur = {0, 0};
    gfx_point_t start = {0, 0};
    const auto closeSubpath = [&] {
        if (cur.x != start.x || cur.y != start.y)
            gfx_edge_list_add_line(list, m, cur.x, cur.y, start.x, start.y);
        cur = start;
    };
    const gfx_path_cell_t *c = path->cells;
    int i = 0;
    while (i < path->count && !list->over_budget) {
        switch (c[i].k) {
        case gfx_path_cmd_move_to:
            if (i + 3 > path->count)
                return;
            closeSubpath();
            start = cur = {c[i + 1].v, c[i + 2].v};
            i += 3;
            break;
        case gfx_path_cmd_line_to:
            if (i + 3 > path->count)
                return;
            gfx_edge_list_add_line(list, m, cur.x, cur.y, c[i + 1].v, c[i + 2].v);
            cur = {c[i + 1].v, c[i + 2].v};
            i += 3;
            break;
        case gfx_path_cmd_curve_to: {
            if (i + 7 > path->count)
                return;
            const gfx_point_t p3 = {c[i + 5].v, c[i + 6].v};
            gfx_edge_list_add_curve(list, m, flatness, cur, {c[i + 1].v, c[i + 2].v},
                                    {c[i + 3].v, c[i + 4].v}, p3, 0);
            cur = p3;
            i += 7;
            break;
        }
        case gfx_path_cmd_close:
            closeSubpath();
            i += 1;
            break;
        default:
            i = path->count;
            break;
        }
    }
    if (path->count > 0)
        closeSubpath();
}

} // namespace

void gfx_path_flatten(gfx_edge_list_t *list, const gfx_path_t *path, const gfx_matrix_t &m,
                      float flatness)
{
    if (!path || !gfx_matrix_is_finite(m) || m.a * m.d - m.b * m.c == 0.0f)
        return;
    gfx_edge_list_limit(list, flatness * gfx_matrix_expansion(m));
    flattenCells(list, path, m, flatness);
    gfx_edge_list_check_limit(list, "gfx_path_flatten");
}

void gfx_edge_list_sort(gfx_edge_list_t *list)
{
    // Many edges over few sub-rows (a dashed or many-piece stroke) are sorted by counting
    // them into their start rows, in one pass each way: the gapped insertion sort took
    // hundreds of steps per edge there. The order of edges starting on one row does not
    // change the coverage.
    const int count = list->edge_count;
    const long long range = (long long)list->bbox.y1 - list->bbox.y0;
    if (count >= 1024 && range > 0 && range <= 4LL * count) {
        const int first = list->bbox.y0;
        auto *starts = static_cast<int *>(std::calloc(size_t(range) + 1, sizeof(int)));
        auto *sorted = static_cast<gfx_edge_t *>(std::malloc(sizeof(gfx_edge_t) * size_t(count)));
        bool inside = starts && sorted;
        for (int i = 0; inside && i < count; ++i) {
            const long long r = (long long)list->edges[i].y - first;
            inside = r >= 0 && r < range;
            if (inside)
                ++starts[r + 1];
        }
        if (inside) {
            for (long long r = 1; r <= range; ++r)
                starts[r] += starts[r - 1];
            for (int i = 0; i < count; ++i)
                sorted[starts[list->edges[i].y - first]++] = list->edges[i];
            std::memcpy(list->edges, sorted, sizeof(gfx_edge_t) * size_t(count));
            std::free(starts);
            std::free(sorted);
            return;
        }
        std::free(starts);
        std::free(sorted);
    }
    sortEdges(list->edges, count);
}

gfx_irect_t gfx_edge_list_bounds(const gfx_edge_list_t *list)
{
    if (list->edge_count == 0)
        return gfx_empty_irect;
    const gfx_irect_t &b = list->bbox;
    // Columns [b.x0, b.x1) and sub-rows [b.y0, b.y1) may be covered.
    return {floorDiv(b.x0, gfx_aa_hscale), floorDiv(b.y0, gfx_aa_vscale),
            floorDiv(b.x1 - 1, gfx_aa_hscale) + 1, floorDiv(b.y1 - 1, gfx_aa_vscale) + 1};
}

bool gfx_edge_list_is_rect(const gfx_edge_list_t *list)
{
    if (list->edge_count != 2)
        return false;
    const gfx_edge_t &a = list->edges[0];
    const gfx_edge_t &b = list->edges[1];
    return a.y == b.y && a.height == b.height && a.slope == 0 && b.slope == 0;
}

void gfx_edge_list_fill_view(gfx_edge_list_t *list, int even_odd, const gfx_irect_t &boxIn,
                             const gfx_raster_view_t &view, const unsigned char *colour)
{
    if (list->edge_count == 0)
        return;
    // Keep to the view and to the pixels the edges can reach.
    gfx_irect_t box = gfx_irect_intersect(boxIn, gfx_edge_list_bounds(list));
    box = gfx_irect_intersect(box, {view.x, view.y, view.x + view.w, view.y + view.h});
    if (gfx_irect_is_infinite(box) || box.x0 >= box.x1 || box.y0 >= box.y1)
        return;

    const int xmin = floorDiv(list->bbox.x0, gfx_aa_hscale);
    const int xmax = floorDiv(list->bbox.x1, gfx_aa_hscale);
    const int cells = xmax - xmin + 2;
    constexpr int kBlockShift = 6;
    const int blockCount = (cells >> kBlockShift) + 1;
    if (cells > list->row_capacity) {
        std::free(list->coverage);
        std::free(list->deltas);
        std::free(list->blocks);
        list->coverage = static_cast<unsigned char *>(gfx_malloc_array(cells, 1));
        list->deltas = static_cast<int *>(gfx_malloc_array(cells, sizeof(int)));
        list->blocks = static_cast<unsigned char *>(gfx_malloc_array(blockCount, 1));
        list->row_capacity = cells;
    }
    int *deltas = list->deltas;
    unsigned char *coverage = list->coverage;
    unsigned char *blocks = list->blocks;
    std::memset(deltas, 0, sizeof(int) * size_t(cells));
    std::memset(blocks, 0, size_t(blockCount));
    const int origin = xmin * gfx_aa_hscale;
    const int runEnd = box.x1 - xmin; // deltas in use per row

    const int rowTop = box.y0 * gfx_aa_vscale;
    const int rowBottom = box.y1 * gfx_aa_vscale;
    const gfx_edge_t *edges = list->edges;
    const int count = list->edge_count;
    int next = 0;
    list->active_count = 0;
    // Edges that end above the box never matter.
    int y = std::max(edges[0].y, rowTop);

    // Sub-sample columns touched by the spans of the current pixel row, so that a row is
    // summed, painted and cleared only where something was added.
    int spanLo = INT_MAX;
    int spanHi = INT_MIN;
    // The delta cells a row's spans wrote, while they are few: between two of them the
    // coverage is constant, so a row of a few long spans (rectangles, large shapes) is
    // summed run by run instead of cell by cell. Past the limit the row is summed whole.
    constexpr int kMaxTouched = 64;
    // Sample columns of a row too narrow for painting it run by run to pay.
    constexpr int kNarrow = 16 * gfx_aa_hscale;
    // Sample columns across a strip thin enough to be added by its exact area.
    constexpr double kThin = 2 * gfx_aa_hscale;
    int touched[kMaxTouched];
    // What rounding left over from the last thin strip's band (see addStripArea).
    double stripCarry = 0;
    int touchedCount = 0;
    // Past the touched-cell limit, the cells written are noted by block of 64 instead: a
    // wide row of many spans (a dashed circle, a row of glyph outlines) is then summed only
    // in the blocks written, and between them painted run by run like a row of few spans.
    const auto overflowTouched = [&] {
        if (touchedCount > kMaxTouched)
            return;
        for (int k = 0; k < touchedCount; ++k)
            blocks[touched[k] >> kBlockShift] = 1;
        touchedCount = kMaxTouched + 1;
    };
    const auto span = [&](int xa, int xb, int rows) {
        if (xa >= xb)
            return;
        spanLo = std::min(spanLo, xa);
        spanHi = std::max(spanHi, xb);
        const int a = (xa - origin) / gfx_aa_hscale;
        const int b = (xb - origin) / gfx_aa_hscale;
        addSpanCells(deltas, a, xa - origin - a * gfx_aa_hscale, b, xb - origin - b * gfx_aa_hscale,
                     rows);
        if (touchedCount <= kMaxTouched - 4) {
            touched[touchedCount++] = a;
            touched[touchedCount++] = a + 1;
            touched[touchedCount++] = b;
            touched[touchedCount++] = b + 1;
        } else {
            overflowTouched();
            blocks[a >> kBlockShift] = 1;
            blocks[(a + 1) >> kBlockShift] = 1;
            blocks[b >> kBlockShift] = 1;
            blocks[(b + 1) >> kBlockShift] = 1;
        }
    };
    const auto finishRow = [&](int row) {
        if (spanLo > spanHi)
            return;
        const int lo = (spanLo - origin) / gfx_aa_hscale;
        const int hi = (spanHi - origin) / gfx_aa_hscale + 1; // last delta written
        spanLo = INT_MAX;
        spanHi = INT_MIN;
        const int from = std::max(lo, box.x0 - xmin);
        const int to = std::min(hi, runEnd);
        // Sample of delta cell i of this row (i >= box.x0 - xmin, so never left of the view).
        const auto pixelAt = [&](int i) {
            return view.samples
                + (size_t(row - view.y) * size_t(view.w) + size_t(i + xmin - view.x))
                * size_t(view.n);
        };
        if (touchedCount <= kMaxTouched && hi - lo > 4 * touchedCount) {
            // Between two touched cells the coverage is constant: each such run is painted
            // whole with its one value (skipped where it is zero), without a coverage row.
            std::sort(touched, touched + touchedCount);
            int sum = 0;
            int at = lo;
            const auto paintRun = [&](int a, int b) {
                a = std::max(a, from);
                b = std::min(b, to);
                if (a >= b || sum == 0)
                    return;
                unsigned char *dst = pixelAt(a);
                const int v = static_cast<unsigned char>(sum);
                if (colour)
                    gfx_paint_span_color_const(dst, v, view.n, b - a, colour);
                else
                    gfx_paint_span_coverage_const(dst, v, b - a);
            };
            for (int k = 0; k < touchedCount; ++k) {
                const int t = touched[k];
                if (k > 0 && t == touched[k - 1])
                    continue;
                paintRun(at, t);
                sum += deltas[t];
                deltas[t] = 0;
                at = t;
            }
            paintRun(at, to);
            touchedCount = 0;
            return;
        }
        if (touchedCount > kMaxTouched) {
            // Run by run of blocks: where no span wrote, the coverage is the running sum;
            // consecutive written blocks are summed and painted as one.
            touchedCount = 0;
            int sum = 0;
            const int lastBlock = hi >> kBlockShift;
            int blk = lo >> kBlockShift;
            while (blk <= lastBlock) {
                const bool written = blocks[blk] != 0;
                int end = blk + 1;
                while (end <= lastBlock && (blocks[end] != 0) == written)
                    ++end;
                const int s = std::max(lo, blk << kBlockShift);
                const int e = std::min(hi + 1, end << kBlockShift);
                const int ps = std::max(s, from);
                const int pe = std::min(e, to);
                if (!written) {
                    if (ps < pe && sum != 0) {
                        const int v = static_cast<unsigned char>(sum);
                        if (colour)
                            gfx_paint_span_color_const(pixelAt(ps), v, view.n, pe - ps, colour);
                        else
                            gfx_paint_span_coverage_const(pixelAt(ps), v, pe - ps);
                    }
                    blk = end;
                    continue;
                }
                for (int k = blk; k < end; ++k)
                    blocks[k] = 0;
                for (int i = s; i < e; ++i) {
                    sum += deltas[i];
                    coverage[i] = static_cast<unsigned char>(sum);
                    deltas[i] = 0;
                }
                if (ps < pe) {
                    if (colour)
                        gfx_paint_span_color_mask(pixelAt(ps), coverage + ps, view.n, pe - ps,
                                                  colour);
                    else
                        gfx_paint_span_alpha(pixelAt(ps), coverage + ps, 1, pe - ps, 255);
                }
                blk = end;
            }
            return;
        }
        int sum = 0;
        for (int i = lo; i < to; ++i) {
            sum += deltas[i];
            coverage[i] = static_cast<unsigned char>(sum);
        }
        std::memset(deltas + lo, 0, sizeof(int) * size_t(hi - lo + 1));
        touchedCount = 0;
        if (from >= to)
            return;
        unsigned char *dst = pixelAt(from);
        const unsigned char *cov = coverage + from;
        if (colour)
            gfx_paint_span_color_mask(dst, cov, view.n, to - from, colour);
        else
            gfx_paint_span_alpha(dst, cov, 1, to - from, 255);
    };

    int currentRow = floorDiv(y, gfx_aa_vscale);
    bool rowDirty = false;
    while (y < rowBottom && (list->active_count > 0 || next < count)) {
        const int row = floorDiv(y, gfx_aa_vscale);
        if (row != currentRow) {
            if (rowDirty)
                finishRow(currentRow);
            rowDirty = false;
            currentRow = row;
        }
        // Activate the edges that start on this sub-row (or earlier, above the box).
        while (next < count && edges[next].y <= y) {
            gfx_edge_t e = edges[next++];
            if (e.y < y) {
                const int skip = y - e.y;
                if (skip >= e.height)
                    continue;
                e.x += e.slope * skip;
                e.height -= skip;
                e.y = y;
            }
            if (list->active_count + 1 >= list->active_capacity) {
                list->active_capacity += 64;
                list->active = static_cast<gfx_edge_t *>(
                    gfx_realloc_array(list->active, list->active_capacity, sizeof(gfx_edge_t)));
            }
            // Placed where it belongs among the active edges (as they were last ordered) by
            // one search and one block move: appending it for the insertion sort to carry
            // down cost a compare and a record copy per edge passed, in rows of hundreds of
            // edges (a dashed stroke across the page).
            gfx_edge_t *act = list->active;
            const int held = list->active_count;
            const int pos
                = int(std::upper_bound(act, act + held, e.x,
                                       [](int64_t v, const gfx_edge_t &a) { return v < a.x; })
                      - act);
            if (pos < held)
                std::memmove(act + pos + 1, act + pos, sizeof(gfx_edge_t) * size_t(held - pos));
            act[pos] = e;
            ++list->active_count;
        }
        gfx_edge_t *active = list->active;
        const int n = list->active_count;
        sortActive(active, n);

        // Sub-rows up to the end of this pixel row in which no edge starts or ends and no
        // edge moves to another sample column give the same spans: they are added once,
        // weighted by their number (vertical and steep edges, rectangles).
        int rows = gfx_aa_vscale - (y - row * gfx_aa_vscale);
        if (next < count)
            rows = std::min(rows, edges[next].y - y);
        for (int i = 0; i < n && rows > 1; ++i) {
            const gfx_edge_t &e = active[i];
            rows = std::min(rows, e.height);
            if (rows > 1 && e.slope != 0 && ceilFix(e.x) != ceilFix(e.x + e.slope * (rows - 1))) {
                rows = 1;
            }
        }
        rows = std::max(rows, 1);

        if (n == 2) {
            // Two active edges. The sub-rows left in this pixel row in which neither ends
            // and no edge starts are done here without the general per-sub-row work; the two
            // edges give one span between them, whichever is left, unless the non-zero rule
            // sees them wind the same way.
            // - A thin slanted strip (a line under two pixels across, at most one edge
            //   vertical) whose edges do not cross within these sub-rows is added as its
            //   exact area, cell by cell, from the edges' positions at the top and bottom of
            //   the band. Every such band of a thin line is, whether or not its edges change
            //   sample column in it: choosing by that would pick rows by where the edges lie
            //   among the sample columns, and the rows left to sampling would then count
            //   too much or too little ink on average. Vertical strips and wider shapes
            //   keep their sample count.
            // - Otherwise, edges that change sample column from sub-row to sub-row (a
            //   slanted strip) are stepped sub-row by sub-row in a tight loop.
            int steps = gfx_aa_vscale - (y - row * gfx_aa_vscale);
            if (next < count)
                steps = std::min(steps, edges[next].y - y);
            steps = std::min({steps, active[0].height, active[1].height});
            const bool filled = even_odd || active[0].winding + active[1].winding == 0;
            int64_t x0 = active[0].x;
            int64_t x1 = active[1].x;
            const int64_t s0 = active[0].slope;
            const int64_t s1 = active[1].slope;
            bool stepped = false;
            // The edges' positions at the top and bottom of a band of `h` sub-rows (they are
            // kept at sub-row centres), in sample columns relative to the row origin, left
            // edge first: false unless the strip between them is thin, narrow, slanted and
            // its edges do not cross in the band.
            const double base = 0.5 - origin;
            const double limit = double(gfx_aa_hscale) * (cells - 1) - 1;
            const auto thinStrip = [&](int64_t e0, int64_t e1, int h, double *p) {
                const auto at = [&](int64_t x, int64_t s, double t) {
                    return std::clamp((double(x) + double(s) * t) / kFixOne + base, 0.0, limit);
                };
                const double a0 = at(e0, s0, -0.5), b0 = at(e0, s0, h - 0.5);
                const double a1 = at(e1, s1, -0.5), b1 = at(e1, s1, h - 0.5);
                const bool zeroLeft = a0 <= a1 && b0 <= b1;
                if (!zeroLeft && !(a1 <= a0 && b1 <= b0))
                    return false;
                if (std::abs(a1 - a0) > kThin || std::abs(b1 - b0) > kThin)
                    return false;
                if (std::max({a0, b0, a1, b1}) - std::min({a0, b0, a1, b1}) >= kNarrow)
                    return false;
                p[0] = zeroLeft ? a0 : a1;
                p[1] = zeroLeft ? b0 : b1;
                p[2] = zeroLeft ? a1 : a0;
                p[3] = zeroLeft ? b1 : b0;
                return true;
            };
            double p[4];
            // The edges' distance at the band's centre rows, widened by how far they can draw
            // apart over the band, rules most wide strips out before any exact position.
            const int64_t gap = x1 > x0 ? x1 - x0 : x0 - x1;
            const int64_t drift = (s1 > s0 ? s1 - s0 : s0 - s1) * int64_t(steps);
            const bool maybeThin = gap <= (int64_t(kThin) + 1) * (int64_t(1) << 32) + drift;
            if (filled && (s0 != 0 || s1 != 0) && maybeThin && thinStrip(x0, x1, steps, p)) {
                if (steps == gfx_aa_vscale && !rowDirty) {
                    // Whole pixel rows of a thin line that nothing else reaches: each row's
                    // area is written as its coverage and painted at once, row after row,
                    // while the two edges go on alone.
                    const int stop = std::min(rowBottom, next < count ? edges[next].y : INT_MAX);
                    int h0 = active[0].height, h1 = active[1].height;
                    int yy = y;
                    do {
                        int lo = INT_MAX, hi = -1;
                        stripArea(p[0], p[1], p[2], p[3], gfx_aa_vscale, stripCarry,
                                  [&](int c, int v) {
                                      coverage[c] = static_cast<unsigned char>(v);
                                      lo = std::min(lo, c);
                                      hi = c;
                                  });
                        const int pa = std::max(lo, box.x0 - xmin);
                        const int pb = std::min(hi + 1, runEnd);
                        if (pa < pb) {
                            const int prow = yy / gfx_aa_vscale;
                            unsigned char *dst = view.samples
                                + (size_t(prow - view.y) * size_t(view.w)
                                   + size_t(pa + xmin - view.x))
                                    * size_t(view.n);
                            if (colour)
                                gfx_paint_span_color_mask(dst, coverage + pa, view.n, pb - pa,
                                                          colour);
                            else
                                gfx_paint_span_alpha(dst, coverage + pa, 1, pb - pa, 255);
                        }
                        x0 += s0 * gfx_aa_vscale;
                        x1 += s1 * gfx_aa_vscale;
                        h0 -= gfx_aa_vscale;
                        h1 -= gfx_aa_vscale;
                        yy += gfx_aa_vscale;
                    } while (yy + gfx_aa_vscale <= stop && h0 >= gfx_aa_vscale
                             && h1 >= gfx_aa_vscale && thinStrip(x0, x1, gfx_aa_vscale, p));
                    const int kept = keepLivePair(active, x0, x1, h0, h1);
                    list->active_count = kept;
                    if (kept > 0)
                        y = yy;
                    else if (next < count)
                        y = std::max(yy, list->edges[next].y);
                    else
                        break;
                    continue;
                }
                const int first = int(std::min(p[0], p[1]));
                const int end = int(std::ceil(std::max(p[2], p[3])));
                overflowTouched();
                int prev = 0;
                int lastCell = 0;
                stripArea(p[0], p[1], p[2], p[3], steps, stripCarry, [&](int c, int v) {
                    deltas[c] += v - prev;
                    prev = v;
                    lastCell = c;
                });
                deltas[lastCell + 1] -= prev;
                for (int c = first / gfx_aa_hscale >> kBlockShift;
                     c <= (lastCell + 1) >> kBlockShift; ++c)
                    blocks[c] = 1;
                spanLo = std::min(spanLo, origin + first);
                spanHi = std::max(spanHi, origin + end);
                x0 += s0 * steps;
                x1 += s1 * steps;
                stepped = true;
            }
            if (!stepped && rows == 1 && steps > 1) {
                // The columns the spans reach lie between the edges' first and last ones.
                const int64_t last0 = x0 + s0 * (steps - 1);
                const int64_t last1 = x1 + s1 * (steps - 1);
                const int lo = ceilFix(std::min({x0, x1, last0, last1}));
                const int hi = ceilFix(std::max({x0, x1, last0, last1}));
                if (!filled) {
                    x0 += s0 * steps;
                    x1 += s1 * steps;
                } else if (hi - lo < kNarrow) {
                    // Crossing edges of a narrow row, added without noting the cells.
                    spanLo = std::min(spanLo, lo);
                    spanHi = std::max(spanHi, hi);
                    overflowTouched();
                    for (int c = (lo - origin) / gfx_aa_hscale >> kBlockShift;
                         c <= ((hi - origin) / gfx_aa_hscale + 1) >> kBlockShift; ++c)
                        blocks[c] = 1;
                    for (int k = 0; k < steps; ++k) {
                        const int a = ceilFix(x0);
                        const int b = ceilFix(x1);
                        addSpan(deltas, origin, std::min(a, b), std::max(a, b), 1);
                        x0 += s0;
                        x1 += s1;
                    }
                } else {
                    for (int k = 0; k < steps; ++k) {
                        const int a = ceilFix(x0);
                        const int b = ceilFix(x1);
                        span(std::min(a, b), std::max(a, b), 1);
                        x0 += s0;
                        x1 += s1;
                    }
                }
                stepped = true;
            }
            if (stepped) {
                rowDirty = true;
                // Leave the edges as the general stepping would: by x, the ended ones gone.
                const int kept = keepLivePair(active, x0, x1, active[0].height - steps,
                                              active[1].height - steps);
                list->active_count = kept;
                if (kept > 0)
                    y += steps;
                else if (next < count)
                    y = std::max(y + steps, list->edges[next].y);
                else
                    break;
                continue;
            }
        }

        if (even_odd) {
            for (int i = 0; i + 1 < n; i += 2)
                span(ceilFix(active[i].x), ceilFix(active[i + 1].x), rows);
        } else {
            int wind = 0;
            int start = 0;
            for (int i = 0; i < n; ++i) {
                const int before = wind;
                wind += active[i].winding;
                if (before == 0 && wind != 0)
                    start = ceilFix(active[i].x);
                else if (before != 0 && wind == 0)
                    span(start, ceilFix(active[i].x), rows);
            }
        }
        rowDirty = rowDirty || n > 0;

        // Step the active edges, keeping their order for the next sort. Each edge is read
        // whole before anything of it is written: reading a record back right after
        // writing part of it stalls the processor's store forwarding.
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            gfx_edge_t e = active[i];
            e.height -= rows;
            if (e.height > 0) {
                e.x += e.slope * rows;
                active[kept++] = e;
            }
        }
        list->active_count = kept;
        if (kept > 0)
            y += rows;
        else if (next < count)
            y = std::max(y + rows, list->edges[next].y);
        else
            break;
    }
    if (rowDirty && currentRow >= box.y0 && currentRow < box.y1)
        finishRow(currentRow);
    list->active_count = 0;
}

void gfx_edge_list_fill(gfx_edge_list_t *list, int even_odd, const gfx_irect_t &box,
                        gfx_pixmap_t *pixmap, const unsigned char *colour)
{
    if (!pixmap || (!colour && pixmap->n != 1))
        return;
    gfx_edge_list_fill_view(
        list, even_odd, box,
        {pixmap->samples, pixmap->x, pixmap->y, pixmap->w, pixmap->h, pixmap->n}, colour);
}
