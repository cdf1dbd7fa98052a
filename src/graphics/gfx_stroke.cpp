/*
 * Builds the outline of a stroked path, solid or dashed, as directed edges in an edge list. Both
 * stroke functions walk the path cells and feed points to one gfx_stroker_t, which holds the first
 * two and last two points of the current piece. A segment adds its two long sides at once, a join
 * follows when the next segment arrives, and caps wait until the piece is finished, so points must
 * come in path order. Dashing sits in front of this and cuts lines at the pattern lengths. The
 * walks stop once the edge list reports over_budget.
 */
#include "graphics/gfx_stroke.h"

#include "graphics/gfx_edge.h"
#include "graphics/gfx_path.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Arcs never use more steps than this, whatever the flatness.
constexpr int kMaxArcSteps = 1024;

// The working record of one stroke call.
struct gfx_stroker_t
{
    gfx_edge_list_t *list;
    const gfx_matrix_t *matrix;
    float flatness;
    int line_join;
    float half_width;
    float miter_limit;
    // First two points of the piece: they give the start cap, or the last join of a closed
    // subpath, its direction.
    gfx_point_t beg[2];
    // Last two points kept; the next segment needs both for its join.
    gfx_point_t seg[2];
    // 0 before the first piece, 1 when only the start point is known, 2 once a segment has been
    // added.
    int seg_count;
    int beg_count;
    int dot;
    const float *dash_list;
    double dash_phase;
    int dash_count;
    // Toggled apart from dash_index, so a pattern of odd length swaps its dashes and gaps on each
    // round: {3} gives 3 on, 3 off.
    int dash_on;
    // Start cap of the current piece; the end cap is passed in when the piece is finished.
    int cap;
    int dash_index;
    // Length already used up of entry dash_index; it carries over from one line to the next, so
    // the pattern runs on around corners.
    double dash_consumed;
    // End of the last line given to the dasher. It is kept apart from seg because gaps move it
    // without adding points.
    gfx_point_t dash_pos;
    double pieces; // dash pieces started so far
};

// Number of chords for an angle, from the chord error of the flatness.
int arcSteps(double angle, double stepFactor, double flatness, double radius)
{
    // Arcs are round caps, joins and dots: they are held to a quarter of the flatness, as
    // their chords are what the eye compares with a true circle.
    const double step = std::sqrt(0.25 * flatness / radius) * stepFactor;
    // A chord over an angle s misses the circle by about r * s * s / 8, hence the factor 2.828427
    // (root of 8) in most calls. For a half circle with flatness 0.3 and radius 0.5 the step is
    // about 1.095, and 3.1416 / 1.095 rounds up to 3 chords.
    const double n = std::ceil(angle / step);
    if (!(n >= 1))
        return 1;
    return n > kMaxArcSteps ? kMaxArcSteps : int(n);
}

// The end points are in user space and pass through the matrix only here, so a matrix that scales
// x and y differently also gives the line an uneven width.
void strokerLine(gfx_stroker_t *s, gfx_point_t a, gfx_point_t b)
{
    gfx_edge_list_add_line(s->list, *s->matrix, a.x, a.y, b.x, b.y);
}

// Vector of length half_width at right angles to a -> b. For a = (0, 0), b = (10, 0) and half
// width 1 it is (0, -1). Swapping a and b negates it, which the start cap relies on.
gfx_point_t offsetOf(const gfx_stroker_t *s, gfx_point_t a, gfx_point_t b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0)
        return {0, 0};
    const float scale = s->half_width / len;
    return {dy * scale, -dx * scale};
}

inline gfx_point_t add(gfx_point_t a, gfx_point_t b)
{
    return {a.x + b.x, a.y + b.y};
}
inline gfx_point_t sub(gfx_point_t a, gfx_point_t b)
{
    return {a.x - b.x, a.y - b.y};
}

// Arc around centre between two offsets. For a positive radius the angle always falls from a0 to
// a1: from -90 to 90 degrees, a0 is first raised to 270 and the sweep passes through 180.
// strokerJoin picks the order of its arguments to suit this direction.
void strokerArc(gfx_stroker_t *s, gfx_point_t centre, gfx_point_t from, gfx_point_t to)
{
    const float r = std::fabs(s->half_width);
    float a0 = std::atan2(from.y, from.x);
    float a1 = std::atan2(to.y, to.x);
    int n;
    if (r > 0) {
        if (a1 > a0)
            a0 += kTwoPi;
        n = arcSteps(a0 - a1, 2.828427, s->flatness, r);
    } else {
        if (a0 > a1)
            a1 += kTwoPi;
        n = arcSteps(a1 - a0, 2.828427, s->flatness, r);
    }
    gfx_point_t o = add(centre, from);
    for (int i = 1; i < n; ++i) {
        const float t = a0 + i * (a1 - a0) / n;
        const gfx_point_t p = {centre.x + r * std::cos(t), centre.y + r * std::sin(t)};
        strokerLine(s, o, p);
        o = p;
    }
    // The last chord ends on the exact offset rather than on a computed cosine and sine, so it
    // meets the neighbouring edge without a gap.
    strokerLine(s, o, add(centre, to));
}

// The two sides run in opposite directions, b - dl being reached first and b + dl left second.
// Caps and joins link these ends in the same sense, which keeps the contour closed for the
// non-zero rule.
void strokerSegment(gfx_stroker_t *s, gfx_point_t a, gfx_point_t b)
{
    const gfx_point_t dl = offsetOf(s, a, b);
    strokerLine(s, sub(a, dl), sub(b, dl));
    strokerLine(s, add(b, dl), add(a, dl));
}

// Closes the piece at b, seen from a, going from b - dl to b + dl. For the start of a piece the
// caller passes the points reversed, so the same code faces backwards there.
void strokerCap(gfx_stroker_t *s, gfx_point_t a, gfx_point_t b, int style)
{
    const gfx_point_t dl = offsetOf(s, a, b);
    switch (style) {
    case gfx_cap_butt:
        strokerLine(s, sub(b, dl), add(b, dl));
        break;
    case gfx_cap_round: {
        const int n = arcSteps(kPi, 2.828427, s->flatness, s->half_width);
        gfx_point_t o = sub(b, dl);
        for (int i = 1; i < n; ++i) {
            // At t = 0 the point is b - dl, at half way it is b pushed forward by half the width,
            // and at kPi it is b + dl.
            const float t = i * kPi / n;
            const float c = std::cos(t);
            const float sn = std::sin(t);
            const gfx_point_t p = {b.x - dl.x * c - dl.y * sn, b.y - dl.y * c + dl.x * sn};
            strokerLine(s, o, p);
            o = p;
        }
        strokerLine(s, o, add(b, dl));
        break;
    }
    case gfx_cap_square: {
        // dl turned by a quarter: it points from a towards b and is half the line width long, so
        // the square reaches that far past the end.
        const gfx_point_t v = {-dl.y, dl.x};
        strokerLine(s, sub(b, dl), add(sub(b, dl), v));
        strokerLine(s, add(sub(b, dl), v), add(add(b, dl), v));
        strokerLine(s, add(add(b, dl), v), add(b, dl));
        break;
    }
    case gfx_cap_triangle: {
        const gfx_point_t v = {-dl.y, dl.x};
        strokerLine(s, sub(b, dl), add(b, v));
        strokerLine(s, add(b, v), add(b, dl));
        break;
    }
    default:
        break;
    }
}

// Links the sides of a -> b to those of b -> c at b. The inner side gets a straight edge and the
// outer side gets the join's shape; the sign of cross tells which is which. The side at b + dl is
// walked backwards, so its edges go from dl1 to dl0.
void strokerJoin(gfx_stroker_t *s, gfx_point_t a, gfx_point_t b, gfx_point_t c)
{
    const float w = s->half_width;
    const float dx0 = b.x - a.x, dy0 = b.y - a.y;
    const float dx1 = c.x - b.x, dy1 = c.y - b.y;
    int join = s->line_join;
    // Pieces this short give no reliable direction for a miter or an arc.
    if (dx0 * dx0 + dy0 * dy0 < FLT_EPSILON || dx1 * dx1 + dy1 * dy1 < FLT_EPSILON)
        join = gfx_join_bevel;
    const gfx_point_t dl0 = offsetOf(s, a, b);
    const gfx_point_t dl1 = offsetOf(s, b, c);
    const float cross = dx1 * dy0 - dy1 * dx0;
    gfx_point_t dm = {(dl0.x + dl1.x) * 0.5f, (dl0.y + dl1.y) * 0.5f};
    const float dmr2 = dm.x * dm.x + dm.y * dm.y;
    // A path that goes straight on needs no corner. A path that turns back on itself has a
    // negative dot product and keeps its join style here.
    if (cross * cross < FLT_EPSILON && dx0 * dx1 + dy0 * dy1 >= 0)
        join = gfx_join_bevel;

    if (join == gfx_join_miter) {
        // w / |dm| is the miter length over the line width. A right angle with w = 1 has dmr2 =
        // 0.5, a ratio of about 1.41, so a limit of 10 keeps the miter and a limit of 1 gives a
        // bevel. A full reversal has dm = 0 and is caught by the second test before the division
        // below.
        if (w * w > dmr2 * s->miter_limit * s->miter_limit || !(dmr2 > 0)) {
            join = gfx_join_bevel;
        } else {
            const float k = w * w / dmr2;
            // Stretches the mean offset to the corner where the two outer sides meet. For (0, 0),
            // (10, 0), (10, 10) and w = 1, dm = (0.5, -0.5) and k = 2, so the tip is (11, -1).
            dm = {dm.x * k, dm.y * k};
            if (cross < 0) {
                strokerLine(s, sub(b, dl0), sub(b, dl1));
                strokerLine(s, add(b, dl1), add(b, dm));
                strokerLine(s, add(b, dm), add(b, dl0));
            } else {
                strokerLine(s, add(b, dl1), add(b, dl0));
                strokerLine(s, sub(b, dl0), sub(b, dm));
                strokerLine(s, sub(b, dm), sub(b, dl1));
            }
            return;
        }
    }
    if (join == gfx_join_round) {
        if (cross < 0) {
            strokerLine(s, sub(b, dl0), sub(b, dl1));
            strokerArc(s, b, dl1, dl0);
        } else {
            strokerLine(s, add(b, dl1), add(b, dl0));
            strokerArc(s, b, {-dl0.x, -dl0.y}, {-dl1.x, -dl1.y});
        }
        return;
    }
    if (join == gfx_join_bevel) {
        strokerLine(s, sub(b, dl0), sub(b, dl1));
        strokerLine(s, add(b, dl1), add(b, dl0));
    }
}

void strokerDot(gfx_stroker_t *s, gfx_point_t p)
{
    const float w = s->half_width;
    // The angle and the factor are both half of what a full circle would use with 2.828427, so n
    // counts chords for the whole circle, as the loop below expects.
    const int n = arcSteps(kPi, 1.4142135, s->flatness, w);
    gfx_point_t o = {p.x - w, p.y};
    for (int i = 1; i < n; ++i) {
        const float t = i * kTwoPi / n;
        const gfx_point_t q = {p.x - w * std::cos(t), p.y + w * std::sin(t)};
        strokerLine(s, o, q);
        o = q;
    }
    strokerLine(s, o, {p.x - w, p.y});
}

// Adds the segment from the last kept point to b, plus the join at that point if a segment came
// before.
void strokerLineTo(gfx_stroker_t *s, gfx_point_t b)
{
    const gfx_point_t a = s->seg_count == 2 ? s->seg[1] : s->seg[0];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    // The skipped point is not stored, so the next call still measures from a: a run of tiny steps
    // adds up until it is long enough to draw instead of being lost.
    if (dx * dx + dy * dy < FLT_EPSILON) {
        // A zero-length piece shows only with round caps: a dot of the line width.
        if (s->cap == gfx_cap_round)
            s->dot = 1;
        return;
    }
    strokerSegment(s, a, b);
    if (s->seg_count == 2) {
        // Must come before seg is shifted: the join needs the point before a, which the next line
        // overwrites.
        strokerJoin(s, s->seg[0], s->seg[1], b);
        s->seg[0] = s->seg[1];
        s->seg[1] = b;
    } else if (s->seg_count == 1) {
        s->seg[1] = b;
        s->seg_count = 2;
    }
    if (s->beg_count == 1) {
        s->beg[1] = b;
        s->beg_count = 2;
    }
}

// Caps (or a dot) of the piece that ends here.
void strokerFinishPiece(gfx_stroker_t *s, int endCap)
{
    // The state is left as it is, so the caller must start a new piece or be done with the path; a
    // second call would add the same caps again. After a close seg_count is 1 and dot is 0, so
    // nothing is added.
    if (s->seg_count == 2) {
        strokerCap(s, s->beg[1], s->beg[0], s->cap);
        strokerCap(s, s->seg[0], s->seg[1], endCap);
    } else if (s->dot) {
        strokerDot(s, s->beg[0]);
    }
}

void strokerStartPiece(gfx_stroker_t *s, gfx_point_t p)
{
    s->beg[0] = p;
    s->seg[0] = p;
    s->beg_count = 1;
    s->seg_count = 1;
    s->dot = 0;
}

void strokerDashLineTo(gfx_stroker_t *s, gfx_point_t b, int dashCap);

// Subdivides a cubic like the fill's flattening; each finished piece is one step.
void strokerCurveTo(gfx_stroker_t *s, gfx_point_t p0, gfx_point_t p1, gfx_point_t p2,
                    gfx_point_t p3, int depth, bool dashed, int dashCap)
{
    if (s->list->over_budget)
        return;
    // The depth limit holds a curve to 256 chords. Only the end point is passed on, as the stroker
    // or the dasher already knows where the previous chord ended; this is why the left half must
    // be handled before the right.
    if (depth >= 8 || gfx_curve_is_flat(p0, p1, p2, p3, s->flatness)) {
        if (dashed)
            strokerDashLineTo(s, p3, dashCap);
        else
            strokerLineTo(s, p3);
        return;
    }
    const gfx_point_t p[4] = {p0, p1, p2, p3};
    gfx_point_t l[4], r[4];
    gfx_curve_split(p, l, r);
    strokerCurveTo(s, l[0], l[1], l[2], l[3], depth + 1, dashed, dashCap);
    strokerCurveTo(s, r[0], r[1], r[2], r[3], depth + 1, dashed, dashCap);
}

// Starts the pattern afresh for a subpath at the phase. With {3, 2} and a phase of 4, the dash of
// 3 is passed, 1 is left over, and the subpath begins in the gap with 1 of its 2 used.
void strokerDashMoveTo(gfx_stroker_t *s, gfx_point_t p, int startCap, int endCap)
{
    s->dash_on = 1;
    s->dash_consumed = s->dash_phase;
    s->dash_index = 0;
    // The phase is below the pattern length, so one round through it is enough. A dash
    // of length 0 at the very start is kept: with round caps it is a dot.
    const auto passed = [s] {
        const double len = s->dash_list[s->dash_index];
        return s->dash_consumed > len || (len > 0 && s->dash_consumed >= len);
    };
    for (int guard = 0; guard < 2 * s->dash_count && passed(); ++guard) {
        s->dash_on = !s->dash_on;
        s->dash_consumed -= s->dash_list[s->dash_index];
        s->dash_index = (s->dash_index + 1) % s->dash_count;
    }
    s->dash_pos = p;
    if (s->dash_on) {
        strokerFinishPiece(s, endCap);
        s->cap = startCap;
        strokerStartPiece(s, p);
    }
}

// Lays the pattern along the line to b. With {3, 2} from 0 to 10 it draws 0 to 3 and 5 to 8, and
// ends with the second gap used up. An entry that ends exactly at b is not switched here but on
// the next line.
void strokerDashLineTo(gfx_stroker_t *s, gfx_point_t b, int dashCap)
{
    const gfx_point_t a = s->dash_pos;
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double total = std::sqrt(dx * dx + dy * dy);
    double used = 0;
    while (total - used > s->dash_list[s->dash_index] - s->dash_consumed) {
        if (s->pieces > gfx_max_dash_pieces || s->list->over_budget)
            break;
        used += s->dash_list[s->dash_index] - s->dash_consumed;
        // Measured from a each time rather than from the previous cut, so rounding to float does
        // not build up along the line.
        const gfx_point_t m = {float(a.x + used / total * dx), float(a.y + used / total * dy)};
        if (s->dash_on) {
            strokerLineTo(s, m);
        } else {
            // A dash is capped only when the next one starts or the walk ends. The finish must
            // precede the change of cap, because it draws the old dash's start with the old value.
            strokerFinishPiece(s, dashCap);
            s->cap = dashCap;
            strokerStartPiece(s, m);
            s->pieces += 1;
        }
        s->dash_on = !s->dash_on;
        s->dash_consumed = 0;
        s->dash_index = (s->dash_index + 1) % s->dash_count;
    }
    s->dash_pos = b;
    s->dash_consumed += total - used;
    if (s->dash_on)
        strokerLineTo(s, b);
}

void setup(gfx_stroker_t *s, gfx_edge_list_t *list, const gfx_stroke_state_t *stroke,
           const gfx_matrix_t &matrix, float flatness, float lineWidth)
{
    *s = {};
    // The record was zeroed above, so the first finish, before any piece has started, adds
    // nothing. The list and the matrix are borrowed and must outlive the record.
    s->list = list;
    s->matrix = &matrix;
    s->flatness = flatness;
    s->line_join = stroke->line_join;
    s->half_width = lineWidth * 0.5f;
    s->miter_limit = stroke->miter_limit;
    s->cap = stroke->start_cap;
}

// False when nothing may be drawn: the matrix cannot map the stroke to device space, or the
// path does not begin with a move to.
bool strokable(const gfx_path_t *path, const gfx_matrix_t &matrix, float lineWidth)
{
    // A command cell is followed by its coordinates: 2 for a move or line, 6 for a curve, none for
    // a close. The walks end at an unknown or cut-off command.
    if (!path || path->count == 0 || path->cells[0].k != gfx_path_cmd_move_to)
        return false;
    return gfx_matrix_is_finite(matrix) && matrix.a * matrix.d - matrix.b * matrix.c != 0.0f
        && std::isfinite(lineWidth);
}

// Upper bound of the length of the path in user space (control polygons of curves).
double pathLength(const gfx_path_t *path, int *subpaths)
{
    double length = 0;
    gfx_point_t cur = {0, 0};
    gfx_point_t start = {0, 0};
    const gfx_path_cell_t *c = path->cells;
    *subpaths = 0;
    const auto dist = [](gfx_point_t a, gfx_point_t b) {
        return std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    };
    int i = 0;
    while (i < path->count) {
        const int32_t k = c[i].k;
        if (k == gfx_path_cmd_move_to && i + 3 <= path->count) {
            cur = start = {c[i + 1].v, c[i + 2].v};
            ++*subpaths;
            i += 3;
        } else if (k == gfx_path_cmd_line_to && i + 3 <= path->count) {
            const gfx_point_t p = {c[i + 1].v, c[i + 2].v};
            length += dist(cur, p);
            cur = p;
            i += 3;
        } else if (k == gfx_path_cmd_curve_to && i + 7 <= path->count) {
            const gfx_point_t p1 = {c[i + 1].v, c[i + 2].v};
            const gfx_point_t p2 = {c[i + 3].v, c[i + 4].v};
            const gfx_point_t p3 = {c[i + 5].v, c[i + 6].v};
            // The control polygon is at least as long as its curve, so the estimate of dash pieces
            // does not fall short here.
            length += dist(cur, p1) + dist(p1, p2) + dist(p2, p3);
            cur = p3;
            i += 7;
        } else if (k == gfx_path_cmd_close) {
            length += dist(cur, start);
            cur = start;
            i += 1;
        } else {
            break;
        }
    }
    return length;
}

} // namespace

gfx_stroke_state_t gfx_stroke_state_default()
{
    // Zero already means butt caps and miter joins in the enums, and no dashes.
    gfx_stroke_state_t s = {};
    s.line_width = 1;
    s.miter_limit = 10;
    return s;
}

void gfx_path_stroke(gfx_edge_list_t *list, const gfx_path_t *path,
                     const gfx_stroke_state_t *stroke, const gfx_matrix_t &matrix, float flatness,
                     float lineWidth)
{
    if (!strokable(path, matrix, lineWidth))
        return;
    gfx_stroker_t s;
    setup(&s, list, stroke, matrix, flatness, lineWidth);
    gfx_edge_list_limit(list, flatness * gfx_matrix_expansion(matrix));
    const gfx_path_cell_t *c = path->cells;
    gfx_point_t cur = {0, 0};
    // A close right after the move (no segment, no earlier close) is a point that round
    // caps show as a dot, as a segment of length 0 is.
    bool closedHere = false;
    int i = 0;
    while (i < path->count && !list->over_budget) {
        const int32_t k = c[i].k;
        if (k == gfx_path_cmd_move_to && i + 3 <= path->count) {
            strokerFinishPiece(&s, stroke->end_cap);
            cur = {c[i + 1].v, c[i + 2].v};
            strokerStartPiece(&s, cur);
            closedHere = false;
            i += 3;
        } else if (k == gfx_path_cmd_line_to && i + 3 <= path->count) {
            cur = {c[i + 1].v, c[i + 2].v};
            strokerLineTo(&s, cur);
            i += 3;
        } else if (k == gfx_path_cmd_curve_to && i + 7 <= path->count) {
            const gfx_point_t p3 = {c[i + 5].v, c[i + 6].v};
            strokerCurveTo(&s, cur, {c[i + 1].v, c[i + 2].v}, {c[i + 3].v, c[i + 4].v}, p3, 0,
                           false, 0);
            cur = p3;
            i += 7;
        } else if (k == gfx_path_cmd_close) {
            if (s.seg_count == 2) {
                // Adds the closing line and the join at the last corner, or nothing if the path is
                // already back at its start.
                strokerLineTo(&s, s.beg[0]);
                // If the closing line was too short to add, seg[1] may differ slightly from the
                // start point and is then itself the point before the corner.
                const bool onStart = s.seg[1].x == s.beg[0].x && s.seg[1].y == s.beg[0].y;
                strokerJoin(&s, onStart ? s.seg[0] : s.seg[1], s.beg[0], s.beg[1]);
            } else if (s.dot || (s.cap == gfx_cap_round && !closedHere)) {
                strokerDot(&s, s.beg[0]);
            }
            // A closed subpath gets no caps: with seg_count back at 1 the next finish finds
            // nothing to do. Commands that follow without a move continue from the start point.
            s.seg[0] = s.beg[0];
            s.seg_count = 1;
            s.beg_count = 1;
            s.dot = 0;
            closedHere = true;
            cur = s.beg[0];
            i += 1;
        } else {
            break;
        }
    }
    strokerFinishPiece(&s, stroke->end_cap);
    gfx_edge_list_check_limit(list, "gfx_path_stroke");
}

void gfx_path_stroke_dashed(gfx_edge_list_t *list, const gfx_path_t *path,
                            const gfx_stroke_state_t *stroke, const gfx_matrix_t &matrix,
                            float flatness, float lineWidth)
{
    if (!strokable(path, matrix, lineWidth))
        return;
    const int count = std::clamp(stroke->dash_count, 0, gfx_max_dash_count);
    const float *lengths = stroke->dash_list;
    // Sum in groups of four, then the rest one by one.
    float sum = 0;
    bool valid = count > 0;
    int i = 0;
    for (; i + 4 <= count; i += 4)
        sum += lengths[i] + lengths[i + 1] + lengths[i + 2] + lengths[i + 3];
    for (; i < count; ++i)
        sum += lengths[i];
    for (i = 0; i < count; ++i)
        valid = valid && std::isfinite(lengths[i]) && lengths[i] >= 0;
    valid = valid && std::isfinite(sum) && std::isfinite(stroke->dash_phase);
    // Besides a fixed minimum, the pattern must be at least half the state's line_width long; the
    // lineWidth argument plays no part in this test.
    if (valid && (sum < 0.01f || sum < stroke->line_width * 0.5f))
        valid = false;
    if (valid) {
        // A pattern that would cut the path into too many pieces is drawn solid.
        int subpaths = 0;
        const double length = pathLength(path, &subpaths);
        // A length of 1000 with {3, 2} in one subpath gives 1000 / 5 * 2 + 2 = 402. A length that
        // is infinite or not a number fails the comparison below and leads to a solid stroke.
        const double pieces = length / sum * count + double(subpaths) * count;
        valid = pieces <= gfx_max_dash_pieces;
    }
    if (!valid) {
        gfx_path_stroke(list, path, stroke, matrix, flatness, lineWidth);
        return;
    }

    gfx_stroker_t s;
    setup(&s, list, stroke, matrix, flatness, lineWidth);
    s.dash_list = lengths;
    s.dash_count = count;
    // The phase repeats with the pattern: reduce it into [0, sum).
    double phase = std::fmod(double(stroke->dash_phase), double(sum));
    // fmod keeps the sign of its first argument: with a sum of 5, a phase of -1 stays -1 and
    // becomes 4 here.
    if (phase < 0)
        phase += sum;
    s.dash_phase = phase;
    gfx_edge_list_limit(list, flatness * gfx_matrix_expansion(matrix));

    const gfx_path_cell_t *c = path->cells;
    gfx_point_t cur = {0, 0};
    gfx_point_t start = {0, 0};
    i = 0;
    while (i < path->count && !list->over_budget) {
        const int32_t k = c[i].k;
        if (k == gfx_path_cmd_move_to && i + 3 <= path->count) {
            cur = start = {c[i + 1].v, c[i + 2].v};
            strokerDashMoveTo(&s, cur, stroke->start_cap, stroke->end_cap);
            i += 3;
        } else if (k == gfx_path_cmd_line_to && i + 3 <= path->count) {
            cur = {c[i + 1].v, c[i + 2].v};
            strokerDashLineTo(&s, cur, stroke->dash_cap);
            i += 3;
        } else if (k == gfx_path_cmd_curve_to && i + 7 <= path->count) {
            const gfx_point_t p3 = {c[i + 5].v, c[i + 6].v};
            strokerCurveTo(&s, cur, {c[i + 1].v, c[i + 2].v}, {c[i + 3].v, c[i + 4].v}, p3, 0, true,
                           stroke->dash_cap);
            cur = p3;
            i += 7;
        } else if (k == gfx_path_cmd_close) {
            // For dashes a close is just a line back to the start. No join is made there; the
            // pieces that meet keep their caps.
            strokerDashLineTo(&s, start, stroke->dash_cap);
            cur = start;
            i += 1;
        } else {
            break;
        }
    }
    strokerFinishPiece(&s, stroke->end_cap);
    gfx_edge_list_check_limit(list, "gfx_path_stroke_dashed");
}

// With e = 2 the flatness is 0.15; a width of 0.01 covers 0.02 pixel and becomes 0.5, one device
// pixel, while 0.1 is kept.
bool gfx_stroke_device_params(const gfx_matrix_t &matrix, float lineWidth, float *flatness,
                              float *width)
{
    if (!gfx_matrix_is_finite(matrix) || !std::isfinite(lineWidth))
        return false;
    const float e = gfx_matrix_expansion(matrix);
    if (!(e > 0) || !std::isfinite(e))
        return false;
    *flatness = 0.3f / e;
    *width = lineWidth * e < 0.1f ? 1.0f / e : lineWidth;
    // A tiny e can make the divisions overflow. The outputs have been written by then, so callers
    // must go by the result.
    return std::isfinite(*flatness) && std::isfinite(*width);
}
