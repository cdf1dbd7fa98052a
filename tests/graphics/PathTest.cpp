/*
 * Builds small paths through the gfx_path calls and checks the flat cell array they leave behind,
 * then its growth, its bounds and its transformation in place. cellsOf decodes the array into
 * floats, so a whole path can be compared with one literal vector in which a command code precedes
 * its coordinates. Paths are held by PathPtr, which frees them even when an ASSERT leaves a test
 * early.
 */
#include "graphics/gfx_path.h"
#include "graphics/gfx_stroke.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> cellsOf(const gfx_path_t *p)
{
    // Commands as their code value, coordinates as they are.
    std::vector<float> out;
    int i = 0;
    while (i < p->count) {
        const int k = p->cells[i].k;
        out.push_back(float(k));
        // A curve (2) carries three points, a close (3) none, a move (0) or line (1) one point, so
        // commands take 7, 1 or 3 cells.
        const int n = k == 2 ? 6 : k == 3 ? 0 : 2;
        for (int j = 1; j <= n; ++j)
            out.push_back(p->cells[i + j].v);
        i += 1 + n;
    }
    return out;
}

struct PathDeleter
{
    void operator()(gfx_path_t *p) const { gfx_path_free(p); }
};
using PathPtr = std::unique_ptr<gfx_path_t, PathDeleter>;

} // namespace

TEST(Path, CommandsOnEmptyPathAreIgnored)
{
    PathPtr p(gfx_path_create());
    gfx_path_line_to(p.get(), 1, 2);
    gfx_path_curve_to(p.get(), 1, 2, 3, 4, 5, 6);
    gfx_path_curve_to_v(p.get(), 1, 2, 3, 4);
    gfx_path_curve_to_y(p.get(), 1, 2, 3, 4);
    gfx_path_close(p.get());
    EXPECT_EQ(p->count, 0);
    gfx_path_move_to(p.get(), 7, 8);
    EXPECT_EQ(cellsOf(p.get()), (std::vector<float> {0, 7, 8}));
}

TEST(Path, EncodingOfCommands)
{
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 0, 0);
    gfx_path_move_to(p.get(), 5, 5);
    gfx_path_line_to(p.get(), 6, 6);
    // Two moves in a row are both kept; the second does not replace the first.
    EXPECT_EQ(cellsOf(p.get()), (std::vector<float> {0, 0, 0, 0, 5, 5, 1, 6, 6}));

    PathPtr q(gfx_path_create());
    gfx_path_move_to(q.get(), 1, 2);
    gfx_path_curve_to_v(q.get(), 3, 4, 5, 6);
    gfx_path_curve_to_y(q.get(), 7, 8, 9, 10);
    // The v form stores the current point (1, 2) as first control point, the y form its end point
    // (9, 10) as the second.
    EXPECT_EQ(cellsOf(q.get()),
              (std::vector<float> {0, 1, 2, 2, 1, 2, 3, 4, 5, 6, 2, 7, 8, 9, 10, 9, 10}));
}

TEST(Path, CurveAfterCloseStartsAtSubpathStart)
{
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 1, 1);
    gfx_path_line_to(p.get(), 9, 1);
    gfx_path_line_to(p.get(), 9, 9);
    gfx_path_close(p.get());
    gfx_path_curve_to_v(p.get(), 3, 4, 5, 6);
    const std::vector<float> c = cellsOf(p.get());
    ASSERT_EQ(c.size(), 17u);
    EXPECT_EQ(c[11], 1);
    EXPECT_EQ(c[12], 1);
}

TEST(Path, GrowthInStepsOf36Cells)
{
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 0, 0);
    EXPECT_EQ(p->capacity, 36);
    for (int i = 0; i < 11; ++i)
        gfx_path_line_to(p.get(), float(i), 0);
    // One move and 11 lines of 3 cells fill the 36 exactly.
    EXPECT_EQ(p->count, 36);
    EXPECT_EQ(p->capacity, 72); // room for the 37th cell
}

TEST(Path, BoundsCountControlPointsAndStrokeMargin)
{
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 10, 10);
    gfx_path_curve_to(p.get(), 0, 100, 50, -20, 20, 20);
    gfx_rect_t r = gfx_path_bounds(p.get(), nullptr, gfx_identity);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, -20);
    EXPECT_EQ(r.x1, 50);
    EXPECT_EQ(r.y1, 100);

    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 4;
    s.miter_limit = 10;
    r = gfx_path_bounds(p.get(), &s, gfx_identity);
    // The margin is 5 on each side, more than half the line width of 4.
    EXPECT_EQ(r.x0, -5);
    EXPECT_EQ(r.y1, 105);

    PathPtr empty(gfx_path_create());
    r = gfx_path_bounds(empty.get(), &s, gfx_identity);
    EXPECT_EQ(r.x0, -5);
    EXPECT_EQ(r.x1, 5);
    r = gfx_path_bounds(empty.get(), nullptr, gfx_matrix_scale(2, 2));
    EXPECT_EQ(r.x1, 0);
}

TEST(Path, TransformInPlace)
{
    PathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), 1, 2);
    gfx_path_close(p.get());
    gfx_path_line_to(p.get(), 3, 4);
    gfx_path_transform(p.get(), gfx_matrix_translate(10, 20));
    // The close has no coordinates to transform, so (3, 4) after it must still become (13, 24).
    EXPECT_EQ(cellsOf(p.get()), (std::vector<float> {0, 11, 22, 3, 1, 13, 24}));
}
