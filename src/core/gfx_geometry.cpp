/*
 * Does the arithmetic of matrices, rectangles and boxes without keeping any state. Bounds go from
 * gfx_rect_transform through gfx_rect_round_out, which relies on the saturating conversion, to
 * gfx_irect_intersect. The infinite marker has to survive that path as a marker, and a computed
 * box must not turn into it by accident.
 */
#include "core/gfx_geometry.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

gfx_matrix_t gfx_matrix_concat(const gfx_matrix_t &one, const gfx_matrix_t &two)
{
    gfx_matrix_t r;
    r.a = one.a * two.a + one.b * two.c;
    r.b = one.a * two.b + one.b * two.d;
    r.c = one.c * two.a + one.d * two.c;
    r.d = one.c * two.b + one.d * two.d;
    r.e = one.e * two.a + one.f * two.c + two.e;
    r.f = one.e * two.b + one.f * two.d + two.f;
    return r;
}

gfx_matrix_t gfx_matrix_scale(float sx, float sy)
{
    return {sx, 0, 0, sy, 0, 0};
}

gfx_matrix_t gfx_matrix_translate(float tx, float ty)
{
    return {1, 0, 0, 1, tx, ty};
}

gfx_matrix_t gfx_matrix_rotate(float degrees)
{
    if (!std::isfinite(degrees))
        return gfx_identity;
    // fmod keeps the sign, so -450 becomes -90 here and the loop below makes it 270.
    degrees = std::fmod(degrees, 360.0f);
    while (degrees < 0)
        degrees += 360;
    // A tiny negative angle plus 360 rounds to 360 in float; this brings it back to 0.
    while (degrees >= 360)
        degrees -= 360;

    float s;
    float c;
    // The sine of a rounded pi is not quite 0, so quarter turns are set by hand. Near 90, 180 and
    // 270 floats lie further apart than FLT_EPSILON, so those tests match the exact angle only.
    if (std::fabs(0 - degrees) < FLT_EPSILON) {
        s = 0;
        c = 1;
    } else if (std::fabs(90.0f - degrees) < FLT_EPSILON) {
        s = 1;
        c = 0;
    } else if (std::fabs(180.0f - degrees) < FLT_EPSILON) {
        s = 0;
        c = -1;
    } else if (std::fabs(270.0f - degrees) < FLT_EPSILON) {
        s = -1;
        c = 0;
    } else {
        const float rad = degrees * 3.1415927f / 180.0f;
        s = std::sin(rad);
        c = std::cos(rad);
    }
    return {c, s, -s, c, 0, 0};
}

bool gfx_matrix_is_finite(const gfx_matrix_t &m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d)
        && std::isfinite(m.e) && std::isfinite(m.f);
}

gfx_matrix_t gfx_matrix_invert(const gfx_matrix_t &m, bool *ok)
{
    const float det = m.a * m.d - m.b * m.c;
    const float r = 1.0f / det;
    gfx_matrix_t inv;
    inv.a = m.d * r;
    inv.b = -m.b * r;
    inv.c = -m.c * r;
    inv.d = m.a * r;
    // The translation goes back through the inverted linear part, so inv.a to inv.d must be set
    // first. Scaling by 2 and moving by 10 gives inv.a = 0.5 and inv.e = -5.
    inv.e = -m.e * inv.a - m.f * inv.c;
    inv.f = -m.e * inv.b - m.f * inv.d;
    // A nonzero determinant is not enough: scaling both axes by 1e-20 gives about 1e-40, whose
    // reciprocal overflows a float, and only the check of inv catches that.
    const bool good = det != 0 && std::isfinite(det) && gfx_matrix_is_finite(inv);
    if (ok)
        *ok = good;
    return good ? inv : gfx_identity;
}

int gfx_matrix_is_rectilinear(const gfx_matrix_t &m)
{
    return (std::fabs(m.b) < FLT_EPSILON && std::fabs(m.c) < FLT_EPSILON)
        || (std::fabs(m.a) < FLT_EPSILON && std::fabs(m.d) < FLT_EPSILON);
}

float gfx_matrix_expansion(const gfx_matrix_t &m)
{
    // The square root of the area factor is a mean scale: 2 by 8 gives 4.
    return std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
}

gfx_point_t gfx_point_transform(const gfx_matrix_t &m, float x, float y)
{
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// Leaves out e and f, so a direction or distance is not moved by the translation.
gfx_point_t gfx_vector_transform(const gfx_matrix_t &m, float x, float y)
{
    return {m.a * x + m.c * y, m.b * x + m.d * y};
}

gfx_rect_t gfx_rect_transform(const gfx_matrix_t &m, const gfx_rect_t &rect)
{
    if (gfx_rect_is_infinite(rect))
        return rect;
    // All four corners are needed, since a turn can make any of them the outermost. A quarter turn
    // takes {0,0,2,1} to {-1,0,0,2}.
    const gfx_point_t p[4] = {
        gfx_point_transform(m, rect.x0, rect.y0),
        gfx_point_transform(m, rect.x1, rect.y0),
        gfx_point_transform(m, rect.x0, rect.y1),
        gfx_point_transform(m, rect.x1, rect.y1),
    };
    gfx_rect_t r = {p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < 4; ++i) {
        r.x0 = std::min(r.x0, p[i].x);
        r.y0 = std::min(r.y0, p[i].y);
        r.x1 = std::max(r.x1, p[i].x);
        r.y1 = std::max(r.y1, p[i].y);
    }
    return r;
}

int gfx_float_to_int_saturated(double v)
{
    if (std::isnan(v))
        return 0;
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

long long gfx_float_to_int64_saturated(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double limit = 4611686018427387904.0; // 2^62
    if (v >= limit)
        return 1LL << 62;
    if (v <= -limit)
        return -(1LL << 62);
    return static_cast<long long>(v);
}

gfx_irect_t gfx_rect_round_out(const gfx_rect_t &rect)
{
    gfx_irect_t r;
    // The tolerance absorbs rounding noise: edges at 9.9995 and 10.0005 both land on 10. The
    // infinite marker {1,1,-1,-1} comes out unchanged.
    r.x0 = gfx_float_to_int_saturated(std::floor(rect.x0 + 0.001f));
    r.y0 = gfx_float_to_int_saturated(std::floor(rect.y0 + 0.001f));
    r.x1 = gfx_float_to_int_saturated(std::ceil(rect.x1 - 0.001f));
    r.y1 = gfx_float_to_int_saturated(std::ceil(rect.y1 - 0.001f));
    return r;
}

gfx_irect_t gfx_irect_intersect(const gfx_irect_t &a, const gfx_irect_t &b)
{
    if (gfx_irect_is_infinite(a))
        return b;
    if (gfx_irect_is_infinite(b))
        return a;
    if (a.x0 == a.x1 || b.x0 == b.x1)
        return gfx_empty_irect;
    gfx_irect_t r;
    r.x0 = std::max(a.x0, b.x0);
    r.y0 = std::max(a.y0, b.y0);
    r.x1 = std::min(a.x1, b.x1);
    r.y1 = std::min(a.y1, b.y1);
    // Boxes with a gap between them give x1 < x0, which would read as the infinite marker. Boxes
    // that only touch keep a zero width: {0,0,5,5} and {5,0,9,5} give {5,0,5,5}.
    if (r.x1 < r.x0 || r.y1 < r.y0)
        return gfx_empty_irect;
    return r;
}
