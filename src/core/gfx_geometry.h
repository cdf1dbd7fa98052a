#pragma once

// Affine matrices, float rectangles and integer boxes of the graphics core.
// Points are row vectors: (x, y) maps to (a*x + c*y + e, b*x + d*y + f).

struct gfx_matrix_t
{
    float a, b, c, d, e, f;
};

// x0 > x1 marks the infinite rectangle; {0,0,0,0} is the empty one.
struct gfx_rect_t
{
    float x0, y0, x1, y1;
};

struct gfx_irect_t
{
    int x0, y0, x1, y1;
};

struct gfx_point_t
{
    float x, y;
};

inline constexpr gfx_matrix_t gfx_identity = {1, 0, 0, 1, 0, 0};
inline constexpr gfx_rect_t gfx_infinite_rect = {1, 1, -1, -1};
inline constexpr gfx_rect_t gfx_empty_rect = {0, 0, 0, 0};
inline constexpr gfx_rect_t gfx_unit_rect = {0, 0, 1, 1};
inline constexpr gfx_irect_t gfx_infinite_irect = {1, 1, -1, -1};
inline constexpr gfx_irect_t gfx_empty_irect = {0, 0, 0, 0};
inline constexpr gfx_irect_t gfx_unit_irect = {0, 0, 1, 1};

inline bool gfx_rect_is_infinite(const gfx_rect_t &r)
{
    return r.x0 > r.x1;
}
inline bool gfx_irect_is_infinite(const gfx_irect_t &r)
{
    return r.x0 > r.x1;
}
// No pixel inside. The infinite marker counts as empty too: callers test boxes that were
// already intersected with a finite one.
inline bool gfx_irect_is_empty(const gfx_irect_t &r)
{
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// The matrix that applies `one` first and then `two`.
gfx_matrix_t gfx_matrix_concat(const gfx_matrix_t &one, const gfx_matrix_t &two);
gfx_matrix_t gfx_matrix_scale(float sx, float sy);
gfx_matrix_t gfx_matrix_translate(float tx, float ty);
// Quarter turns give exact 0, 1 and -1 entries.
gfx_matrix_t gfx_matrix_rotate(float degrees);
// The inverse of m. A singular or non-finite matrix has no inverse: the result is then
// the identity and *ok (when given) is set to false.
gfx_matrix_t gfx_matrix_invert(const gfx_matrix_t &m, bool *ok = nullptr);
bool gfx_matrix_is_finite(const gfx_matrix_t &m);
int gfx_matrix_is_rectilinear(const gfx_matrix_t &m);
float gfx_matrix_expansion(const gfx_matrix_t &m);

gfx_point_t gfx_point_transform(const gfx_matrix_t &m, float x, float y);
gfx_point_t gfx_vector_transform(const gfx_matrix_t &m, float x, float y);
gfx_rect_t gfx_rect_transform(const gfx_matrix_t &m, const gfx_rect_t &rect);
// Smallest integer box covering the rectangle, with a tolerance of 0.001; coordinates
// outside the int range saturate.
gfx_irect_t gfx_rect_round_out(const gfx_rect_t &rect);
gfx_irect_t gfx_irect_intersect(const gfx_irect_t &a, const gfx_irect_t &b);

// Float to int conversion that saturates at the int range (NaN gives 0).
int gfx_float_to_int_saturated(double v);
// Truncation toward zero that saturates at +-2^62 (NaN gives 0), for file offsets and
// counts read as numbers: the sum of two results never overflows.
long long gfx_float_to_int64_saturated(double v);
