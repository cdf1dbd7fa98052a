#include "graphics/gfx_path.h"

#include "core/gfx_memory.h"
#include "graphics/gfx_stroke.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Makes room for k more cells. The capacity is a multiple of 36 cells and grows by half of
// itself at least, so a path of n cells is copied O(log n) times, not n / 36 times (glyph
// outlines of a whole text run and long plotted curves reach many thousand cells).
void reserveCells(gfx_path_t *path, int k)
{
    if (path->count + k < path->capacity)
        return;
    const int64_t need = int64_t(path->count) + k + 1;
    int64_t capacity = std::max<int64_t>(need, int64_t(path->capacity) + path->capacity / 2);
    capacity = (capacity + 35) / 36 * 36;
    if (capacity > INT_MAX / 2)
        capacity = need;
    path->cells = static_cast<gfx_path_cell_t *>(
        gfx_realloc_array(path->cells, int(capacity), int(sizeof(gfx_path_cell_t))));
    path->capacity = int(capacity);
}

void pushCommand(gfx_path_t *path, int32_t k)
{
    path->cells[path->count++].k = k;
}

void pushValue(gfx_path_t *path, float v)
{
    path->cells[path->count++].v = v;
}

// Size of a command with its coordinates, 0 for an unknown code.
int commandSize(int32_t k)
{
    switch (k) {
    case gfx_path_cmd_move_to:
    case gfx_path_cmd_line_to:
        return 3;
    case gfx_path_cmd_curve_to:
        return 7;
    case gfx_path_cmd_close:
        return 1;
    default:
        return 0;
    }
}

// Calls visit(x, y) with references to every coordinate pair of the path, command by
// command; stops at an unknown or truncated command.
template<typename Visit> void forEachPathPoint(gfx_path_cell_t *cells, int count, Visit visit)
{
    int i = 0;
    while (i < count) {
        const int size = commandSize(cells[i].k);
        if (size == 0 || i + size > count)
            break;
        for (int j = i + 1; j + 1 < i + size; j += 2)
            visit(cells[j].v, cells[j + 1].v);
        i += size;
    }
}

} // namespace

gfx_path_t *gfx_path_create()
{
    auto *path = static_cast<gfx_path_t *>(gfx_malloc(sizeof(gfx_path_t)));
    path->count = 0;
    path->capacity = 0;
    path->cells = nullptr;
    return path;
}

void gfx_path_free(gfx_path_t *path)
{
    if (!path)
        return;
    std::free(path->cells);
    std::free(path);
}

void gfx_path_move_to(gfx_path_t *path, float x, float y)
{
    reserveCells(path, 3);
    pushCommand(path, gfx_path_cmd_move_to);
    pushValue(path, x);
    pushValue(path, y);
}

void gfx_path_line_to(gfx_path_t *path, float x, float y)
{
    if (path->count == 0)
        return;
    reserveCells(path, 3);
    pushCommand(path, gfx_path_cmd_line_to);
    pushValue(path, x);
    pushValue(path, y);
}

void gfx_path_curve_to(gfx_path_t *path, float x1, float y1, float x2, float y2, float x3, float y3)
{
    if (path->count == 0)
        return;
    reserveCells(path, 7);
    pushCommand(path, gfx_path_cmd_curve_to);
    pushValue(path, x1);
    pushValue(path, y1);
    pushValue(path, x2);
    pushValue(path, y2);
    pushValue(path, x3);
    pushValue(path, y3);
}

void gfx_path_curve_to_v(gfx_path_t *path, float x2, float y2, float x3, float y3)
{
    float x1;
    float y1;
    if (!gfx_path_current_point(path, &x1, &y1))
        return;
    gfx_path_curve_to(path, x1, y1, x2, y2, x3, y3);
}

void gfx_path_curve_to_y(gfx_path_t *path, float x1, float y1, float x3, float y3)
{
    gfx_path_curve_to(path, x1, y1, x3, y3, x3, y3);
}

void gfx_path_close(gfx_path_t *path)
{
    if (path->count == 0)
        return;
    reserveCells(path, 1);
    pushCommand(path, gfx_path_cmd_close);
}

bool gfx_path_current_point(const gfx_path_t *path, float *x, float *y)
{
    if (!path || path->count == 0)
        return false;
    // Walk the commands, remembering the subpath start for a close.
    float cx = 0, cy = 0, sx = 0, sy = 0;
    int i = 0;
    while (i < path->count) {
        const int32_t k = path->cells[i].k;
        const int size = commandSize(k);
        if (size == 0 || i + size > path->count)
            break;
        if (k == gfx_path_cmd_close) {
            cx = sx;
            cy = sy;
        } else {
            cx = path->cells[i + size - 2].v;
            cy = path->cells[i + size - 1].v;
            if (k == gfx_path_cmd_move_to) {
                sx = cx;
                sy = cy;
            }
        }
        i += size;
    }
    *x = cx;
    *y = cy;
    return true;
}

gfx_rect_t gfx_path_bounds(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                           const gfx_matrix_t &matrix)
{
    gfx_rect_t r = gfx_empty_rect;
    if (path && path->count >= 3) {
        const gfx_point_t p = gfx_point_transform(matrix, path->cells[1].v, path->cells[2].v);
        r = {p.x, p.y, p.x, p.y};
        forEachPathPoint(path->cells, path->count, [&](float x, float y) {
            const gfx_point_t q = gfx_point_transform(matrix, x, y);
            r.x0 = std::min(r.x0, q.x);
            r.y0 = std::min(r.y0, q.y);
            r.x1 = std::max(r.x1, q.x);
            r.y1 = std::max(r.y1, q.y);
        });
    }
    if (stroke) {
        const float h = std::max(stroke->line_width, stroke->miter_limit) * 0.5f;
        r.x0 -= h;
        r.y0 -= h;
        r.x1 += h;
        r.y1 += h;
    }
    return r;
}

void gfx_path_transform(gfx_path_t *path, const gfx_matrix_t &matrix)
{
    forEachPathPoint(path->cells, path->count, [&](float &x, float &y) {
        const gfx_point_t q = gfx_point_transform(matrix, x, y);
        x = q.x;
        y = q.y;
    });
}

void gfx_curve_split(const gfx_point_t p[4], gfx_point_t left[4], gfx_point_t right[4])
{
    const float x01 = p[0].x + p[1].x, y01 = p[0].y + p[1].y;
    const float x12 = p[1].x + p[2].x, y12 = p[1].y + p[2].y;
    const float x23 = p[2].x + p[3].x, y23 = p[2].y + p[3].y;
    const gfx_point_t mid
        = {((x23 + x12) + (x12 + x01)) * 0.125f, ((y23 + y12) + (y12 + y01)) * 0.125f};
    left[0] = p[0];
    left[1] = {x01 * 0.5f, y01 * 0.5f};
    left[2] = {(x01 + x12) * 0.25f, (y01 + y12) * 0.25f};
    left[3] = mid;
    right[0] = mid;
    right[1] = {(x23 + x12) * 0.25f, (y23 + y12) * 0.25f};
    right[2] = {x23 * 0.5f, y23 * 0.5f};
    right[3] = p[3];
}

bool gfx_curve_is_flat(gfx_point_t p0, gfx_point_t p1, gfx_point_t p2, gfx_point_t p3,
                       float flatness)
{
    const double fx = double(p3.x) - p0.x;
    const double fy = double(p3.y) - p0.y;
    const double len2 = fx * fx + fy * fy;
    // Held to half the flatness: curved outlines then stay within about a tenth
    // of a pixel of the true curve at the device flatness of 0.3 pixel.
    const double tol = 0.5 * double(flatness);
    if (!(tol > 0))
        return false;
    const auto close = [&](gfx_point_t p) {
        const double dx = double(p.x) - p0.x;
        const double dy = double(p.y) - p0.y;
        if (!(len2 > 0))
            return dx * dx + dy * dy <= tol * tol;
        const double len = std::sqrt(len2);
        const double cross = (dx * fy - dy * fx) / len; // distance from the chord's line
        const double along = (dx * fx + dy * fy) / len; // position along the chord
        return std::fabs(cross) <= tol && along >= -tol && along <= len + tol;
    };
    return close(p1) && close(p2);
}
