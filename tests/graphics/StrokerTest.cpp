#include "RasterTestUtil.h"

#include "graphics/gfx_stroke.h"
#include "pdf/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace rastertest;

namespace {

constexpr int W = 24;
constexpr int H = 12;

std::vector<unsigned char> stroke(const gfx_path_t *path, const gfx_stroke_state_t &s,
                                  const gfx_matrix_t &m = gfx_identity)
{
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), {0, 0, W, H});
    if (s.dash_count > 0)
        gfx_path_stroke_dashed(list.get(), path, &s, m, 0.3f, s.line_width);
    else
        gfx_path_stroke(list.get(), path, &s, m, 0.3f, s.line_width);
    return fillList(list.get(), W, H, false);
}

PathPtr line(float x0, float y0, float x1, float y1)
{
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), x0, y0);
    gfx_path_line_to(p.get(), x1, y1);
    return p;
}

int at(const std::vector<unsigned char> &c, int x, int y)
{
    return c[size_t(y) * W + x];
}

double sum(const std::vector<unsigned char> &c)
{
    double s = 0;
    for (unsigned char v : c)
        s += v / 255.0;
    return s;
}

// The row y as a string of '#' (full), '.' (empty) and '+' (partial).
std::string rowOf(const std::vector<unsigned char> &c, int y)
{
    std::string s;
    for (int x = 0; x < W; ++x)
        s += at(c, x, y) == 255 ? '#' : at(c, x, y) == 0 ? '.' : '+';
    return s;
}

} // namespace

TEST(Stroker, CapsOfAStraightLine)
{
    PathPtr p = line(4, 6, 16, 6);
    struct Case
    {
        int cap;
        const char *row;
        double area;
    } cases[] = {
        {gfx_cap_butt, "....############........", 24},
        {gfx_cap_square, "...##############.......", 28},
        {gfx_cap_triangle, "...+############+.......", 26},
        {gfx_cap_round, "...+############+.......", 24 + 3.14159},
    };
    for (const Case &k : cases) {
        gfx_stroke_state_t s = gfx_stroke_state_default();
        s.line_width = 2;
        s.start_cap = s.end_cap = s.dash_cap = k.cap;
        auto c = stroke(p.get(), s);
        EXPECT_EQ(rowOf(c, 5), std::string(k.row).substr(0, W)) << k.cap;
        EXPECT_EQ(rowOf(c, 4), std::string(W, '.')) << k.cap;
        EXPECT_NEAR(sum(c), k.area, 0.05 * k.area) << k.cap;
    }
}

TEST(Stroker, ZeroLengthLineMakesADotOnlyWithRoundCaps)
{
    PathPtr p = line(10, 6, 10, 6);
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 6;
    EXPECT_EQ(sum(stroke(p.get(), s)), 0);
    s.start_cap = gfx_cap_round;
    // A polygon within the flatness of the circle of radius 3.
    EXPECT_NEAR(sum(stroke(p.get(), s)), 3.14159 * 9, 0.12 * 3.14159 * 9);

    // A lone move to draws nothing at all.
    PathPtr m(gfx_path_create());
    gfx_path_move_to(m.get(), 5, 5);
    EXPECT_EQ(sum(stroke(m.get(), s)), 0);
}

TEST(Stroker, MiterLimitEitherSideOfThreshold)
{
    // A right angle: the miter is sqrt 2 times the half width long.
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 2, 6);
    gfx_path_line_to(p.get(), 12, 6);
    gfx_path_line_to(p.get(), 12, 11);
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 4;
    s.line_join = gfx_join_miter;
    s.miter_limit = 1.4f;
    auto bevel = stroke(p.get(), s);
    s.miter_limit = 1.5f;
    auto miter = stroke(p.get(), s);
    // The outer corner square (12..14, 4..6) is full with the miter, half with the bevel.
    EXPECT_EQ(at(miter, 13, 4), 255);
    EXPECT_EQ(at(bevel, 13, 4), 0);
    EXPECT_NEAR(sum(miter) - sum(bevel), 2.0, 0.1);
    s.line_join = gfx_join_round;
    auto round = stroke(p.get(), s);
    EXPECT_GT(sum(round), sum(bevel) + 0.5);
    EXPECT_LT(sum(round), sum(miter) - 0.5);
}

TEST(Stroker, ClosedRectangleHasJoinsAndNoCaps)
{
    PathPtr p = pathOf({{{4, 3}, {16, 3}, {16, 9}, {4, 9}}});
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 2;
    s.start_cap = s.end_cap = gfx_cap_square;
    auto c = stroke(p.get(), s);
    EXPECT_EQ(rowOf(c, 2), "...##############.......");
    EXPECT_EQ(rowOf(c, 5), "...##..........##.......");
    EXPECT_NEAR(sum(c), 14 * 8 - 10 * 4, 0.01);
}

TEST(Stroker, DashPatternsAndPhases)
{
    PathPtr p = line(2, 6, 22, 6); // 20 units: a [6 6] pattern scaled by two
    struct Case
    {
        float phase;
        const char *row;
    } cases[] = {
        {0, "..######......######...."},
        {8, "......######......####.."},
        {8 + 12 * 1000, "......######......####.."}, // phase far beyond the pattern
        {-4, "......######......####.."}, // negative phase shifts the other way
    };
    for (const Case &k : cases) {
        gfx_stroke_state_t s = gfx_stroke_state_default();
        s.line_width = 2;
        s.dash_count = 2;
        s.dash_list[0] = 6;
        s.dash_list[1] = 6;
        s.dash_phase = k.phase;
        EXPECT_EQ(rowOf(stroke(p.get(), s), 5), k.row) << k.phase;
    }
}

TEST(Stroker, DashPatternsThatStrokeSolid)
{
    PathPtr p = line(2, 6, 22, 6);
    gfx_stroke_state_t solid = gfx_stroke_state_default();
    solid.line_width = 2;
    const auto want = stroke(p.get(), solid);
    struct Case
    {
        int count;
        float a, b;
    } cases[] = {
        {2, 0.002f, 0.002f}, // sum below 0.01
        {2, 0.3f, 0.3f}, // sum below half the line width
        {2, -3, 5}, // negative length
        {2, 5, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case &k : cases) {
        gfx_stroke_state_t s = solid;
        s.dash_count = k.count;
        s.dash_list[0] = k.a;
        s.dash_list[1] = k.b;
        EXPECT_EQ(stroke(p.get(), s), want) << k.a;
    }

    // A pattern that would give billions of pieces strokes solid instead of hanging.
    PathPtr longLine = line(0, 6, 1e9f, 6);
    gfx_stroke_state_t s = solid;
    s.dash_count = 2;
    s.dash_list[0] = 1.1f;
    s.dash_list[1] = 1.1f;
    s.dash_phase = 3e30f;
    const auto c = stroke(longLine.get(), s);
    EXPECT_EQ(rowOf(c, 5), std::string(W, '#'));
}

// A path that needs far more segments than its clip box can show is not drawn, and says so;
// the same pattern over a short line is drawn.
TEST(Stroker, PathBeyondWhatTheClipBoxCanShowIsNotDrawn)
{
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 1;
    s.dash_count = 2;
    s.dash_list[0] = 0.5f;
    s.dash_list[1] = 0.5f;
    PathPtr shortLine = line(2, 6, 22, 6);
    EXPECT_GT(sum(stroke(shortLine.get(), s)), 0.5);
    // 200,000 dashes of four segments each, against some 70,000 for a 24 x 12 box.
    PathPtr longLine = line(2, 6, 200002, 6);
    LogCapture log;
    EXPECT_EQ(sum(stroke(longLine.get(), s)), 0.0);
    EXPECT_TRUE(log.contains("gfx_path_stroke_dashed: the path needs more segments than its "
                             "clip box can show; not drawn"))
        << qPrintable(log.lines().join('\n'));
}

TEST(Stroker, DashEndingAtCornerGetsCapNotJoin)
{
    // Dash of 10 ends exactly at the corner (12, 6); the turn gets no join.
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 2, 6);
    gfx_path_line_to(p.get(), 12, 6);
    gfx_path_line_to(p.get(), 12, 11);
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 4;
    s.miter_limit = 10;
    s.dash_count = 2;
    s.dash_list[0] = 10;
    s.dash_list[1] = 10;
    auto c = stroke(p.get(), s);
    EXPECT_EQ(at(c, 13, 5), 0); // no miter corner
    EXPECT_EQ(at(c, 11, 5), 255);
    EXPECT_NEAR(sum(c), 40, 0.1);
}

TEST(Stroker, DeviceParameters)
{
    float flat = 0, width = 0;
    ASSERT_TRUE(gfx_stroke_device_params(gfx_identity, 0.05f, &flat, &width));
    EXPECT_FLOAT_EQ(width, 1);
    EXPECT_FLOAT_EQ(flat, 0.3f);
    ASSERT_TRUE(gfx_stroke_device_params(gfx_matrix_scale(4, 4), 2, &flat, &width));
    EXPECT_FLOAT_EQ(width, 2);
    EXPECT_FLOAT_EQ(flat, 0.075f);
    EXPECT_FALSE(gfx_stroke_device_params(gfx_matrix_t {1, 2, 2, 4, 0, 0}, 1, &flat, &width));
    EXPECT_FALSE(gfx_stroke_device_params(
        gfx_matrix_t {std::numeric_limits<float>::infinity(), 0, 0, 1, 0, 0}, 1, &flat, &width));
}

TEST(Stroker, ZeroLengthDashesAreDotsWithRoundCapsOnly)
{
    // [0 8]: a dot every 8 units, the first at the very start of the line; the pattern
    // ends in its gap at the line's end (a boundary on the end point stays where it is).
    PathPtr p = line(4, 6, 20, 6);
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 4;
    s.dash_count = 2;
    s.dash_list[0] = 0;
    s.dash_list[1] = 8;
    s.start_cap = s.dash_cap = s.end_cap = gfx_cap_round;
    auto c = stroke(p.get(), s);
    for (const int x : {4, 12})
        EXPECT_GT(at(c, x, 6), 128) << x;
    EXPECT_EQ(at(c, 8, 6), 0);
    EXPECT_EQ(at(c, 20, 6), 0);
    EXPECT_NEAR(sum(c), 2 * 3.14159 * 4, 2 * 3.14159 * 4 * 0.2); // two polygonal dots
    s.start_cap = s.dash_cap = s.end_cap = gfx_cap_butt;
    EXPECT_EQ(sum(stroke(p.get(), s)), 0);
}
