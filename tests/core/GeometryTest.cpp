/*
 * Checks the matrix, rectangle and number conversion functions against values worked out by hand.
 * Matrices are six floats a to f, applied to a point as x' = a*x + c*y + e and y' = b*x + d*y + f.
 * The tests are independent of each other and share only two comparison helpers. Much of the
 * weight lies on the limits: singular matrices, infinite rectangles, and coordinates too large for
 * an int.
 */
#include "core/gfx_geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// Compares with gtest's float tolerance of 4 units in the last place, so tests that need exact
// values use EXPECT_EQ on the members instead.
void expectMatrix(const gfx_matrix_t &m, const gfx_matrix_t &want)
{
    EXPECT_FLOAT_EQ(m.a, want.a);
    EXPECT_FLOAT_EQ(m.b, want.b);
    EXPECT_FLOAT_EQ(m.c, want.c);
    EXPECT_FLOAT_EQ(m.d, want.d);
    EXPECT_FLOAT_EQ(m.e, want.e);
    EXPECT_FLOAT_EQ(m.f, want.f);
}

bool sameIrect(const gfx_irect_t &a, const gfx_irect_t &b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

} // namespace

TEST(Geometry, ConcatOrder)
{
    const gfx_matrix_t m = {2, 3, 4, 5, 6, 7};
    expectMatrix(gfx_matrix_concat(gfx_identity, m), m);
    expectMatrix(gfx_matrix_concat(m, gfx_identity), m);
    // The left operand is applied first. Moving the origin by 1 and then doubling gives 2, while
    // doubling first leaves it at 0 and the move gives 1.
    gfx_point_t p = gfx_point_transform(
        gfx_matrix_concat(gfx_matrix_translate(1, 0), gfx_matrix_scale(2, 2)), 0, 0);
    EXPECT_FLOAT_EQ(p.x, 2);
    p = gfx_point_transform(gfx_matrix_concat(gfx_matrix_scale(2, 2), gfx_matrix_translate(1, 0)),
                            0, 0);
    EXPECT_FLOAT_EQ(p.x, 1);
}

TEST(Geometry, RotationQuarterTurnsAreExact)
{
    const gfx_matrix_t r90 = gfx_matrix_rotate(90);
    EXPECT_EQ(r90.a, 0.0f);
    EXPECT_EQ(r90.b, 1.0f);
    EXPECT_EQ(r90.c, -1.0f);
    EXPECT_EQ(r90.d, 0.0f);
    // 630 is two full turns less 90 degrees, so both angles must give the same exact matrix. Plain
    // sine and cosine in floating point would leave tiny values in place of the zeros.
    for (float deg : {-90.0f, 630.0f}) {
        const gfx_matrix_t r = gfx_matrix_rotate(deg);
        EXPECT_EQ(r.a, 0.0f);
        EXPECT_EQ(r.b, -1.0f);
        EXPECT_EQ(r.c, 1.0f);
        EXPECT_EQ(r.d, 0.0f);
    }
    const gfx_matrix_t r45 = gfx_matrix_rotate(45);
    EXPECT_NEAR(r45.a, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(r45.b, std::sqrt(0.5f), 1e-6);
}

TEST(Geometry, Inversion)
{
    bool ok = false;
    expectMatrix(gfx_matrix_invert(gfx_matrix_scale(2, 4), &ok), {0.5f, 0, 0, 0.25f, 0, 0});
    EXPECT_TRUE(ok);
    const gfx_matrix_t t = gfx_matrix_invert(gfx_matrix_translate(3, 5), &ok);
    EXPECT_FLOAT_EQ(t.e, -3);
    EXPECT_FLOAT_EQ(t.f, -5);
    // Singular and non-finite matrices report failure and leak no NaN or infinity.
    const gfx_matrix_t bad[] = {{0, 0, 0, 0, 1, 1}, {1, 2, 2, 4, 0, 0}, {NAN, 0, 0, 1, 0, 0}};
    // The second matrix is singular because 1*4 - 2*2 is 0.
    for (const gfx_matrix_t &m : bad) {
        const gfx_matrix_t inv = gfx_matrix_invert(m, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(gfx_matrix_is_finite(inv));
    }
}

TEST(Geometry, RoundOutAndInfinity)
{
    // Rounding outwards forgives an overshoot of about a thousandth: 10.0008 gives 10 rather than
    // 11, while 9.5 still grows to 10. Likewise 0.9995 below starts at 1, not 0.
    EXPECT_TRUE(sameIrect(gfx_rect_round_out({0.0005f, 0.2f, 10.0008f, 9.5f}), {0, 0, 10, 10}));
    EXPECT_EQ(gfx_rect_round_out({0.9995f, 0, 2, 2}).x0, 1);
    EXPECT_TRUE(sameIrect(gfx_rect_round_out(gfx_infinite_rect), gfx_infinite_irect));
    const gfx_rect_t t = gfx_rect_transform({2, 1, 1, 3, 5, 5}, gfx_infinite_rect);
    EXPECT_TRUE(gfx_rect_is_infinite(t));
    // Huge coordinates saturate instead of overflowing.
    const gfx_irect_t big = gfx_rect_round_out({-1e20f, -1e20f, 1e20f, 1e20f});
    EXPECT_EQ(big.x0, INT_MIN);
    EXPECT_EQ(big.x1, INT_MAX);
}

TEST(Geometry, RectTransformBoundsCorners)
{
    // The quarter turn takes (10, 0) to (0, 10) and (0, 20) to (-20, 0), so the bounds reach from
    // -20 to 0 across and from 0 to 10 up.
    const gfx_rect_t r = gfx_rect_transform(gfx_matrix_rotate(90), {0, 0, 10, 20});
    EXPECT_FLOAT_EQ(r.x0, -20);
    EXPECT_FLOAT_EQ(r.y0, 0);
    EXPECT_FLOAT_EQ(r.x1, 0);
    EXPECT_FLOAT_EQ(r.y1, 10);
}

TEST(Geometry, IntersectTable)
{
    struct Case
    {
        gfx_irect_t a, b, want;
    };
    // Rectangles that only touch keep their shared edge as a zero-width result, {10, 0, 10, 10},
    // whereas disjoint ones and an empty operand give all zeros.
    const Case cases[] = {
        {gfx_infinite_irect, {0, 0, 10, 10}, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, gfx_infinite_irect, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}},
        {{0, 0, 10, 10}, {5, 0, 5, 10}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(sameIrect(gfx_irect_intersect(c.a, c.b), c.want));
}

TEST(Geometry, Rectilinear)
{
    EXPECT_EQ(gfx_matrix_is_rectilinear(gfx_matrix_rotate(90)), 1);
    EXPECT_EQ(gfx_matrix_is_rectilinear(gfx_matrix_scale(-1, 2)), 1);
    EXPECT_EQ(gfx_matrix_is_rectilinear(gfx_matrix_rotate(30)), 0);
    // The expansion is the square root of the area factor: 2 * 8 = 16 gives 4.
    EXPECT_FLOAT_EQ(gfx_matrix_expansion(gfx_matrix_scale(2, 8)), 4);
}

TEST(Geometry, SaturatingConversions)
{
    struct Case
    {
        double in;
        int want32;
        long long want64;
    };
    // Fractions are cut towards zero and NaN becomes 0. The 64-bit conversion saturates at 2^62 in
    // either direction, not at the limits of its type; 2^32 still fits there but saturates in 32
    // bits.
    const Case cases[] = {
        {-2.7, -2, -2},
        {NAN, 0, 0},
        {1e300, INT_MAX, 1LL << 62},
        {-1e300, INT_MIN, -(1LL << 62)},
        {4294967296.0, INT_MAX, 4294967296LL},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gfx_float_to_int_saturated(c.in), c.want32) << c.in;
        EXPECT_EQ(gfx_float_to_int64_saturated(c.in), c.want64) << c.in;
    }
}
