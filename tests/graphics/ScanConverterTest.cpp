#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace rastertest;

namespace {

PathPtr rectPath(float x0, float y0, float x1, float y1)
{
    return pathOf({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

int at(const std::vector<unsigned char> &c, int w, int x, int y)
{
    return c[size_t(y) * w + x];
}

} // namespace

TEST(ScanConverter, WholeAndPartialPixels)
{
    PathPtr p = rectPath(2, 3, 6, 7);
    auto c = fillPath(p.get(), 10, 10, false);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(at(c, 10, x, y), (x >= 2 && x < 6 && y >= 3 && y < 7) ? 255 : 0)
                << x << "," << y;

    // Half a pixel wide: 8 of 17 sample columns over all 15 sample rows.
    p = rectPath(2, 0, 4.5f, 1);
    c = fillPath(p.get(), 10, 1, false);
    EXPECT_EQ(at(c, 10, 3, 0), 255);
    EXPECT_EQ(at(c, 10, 4, 0), 120);
    EXPECT_EQ(at(c, 10, 5, 0), 0);
}

TEST(ScanConverter, RulesAndSubpaths)
{
    const Polygon outer = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
    const Polygon inner = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    const Polygon innerReversed = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
    struct Case
    {
        Polygon hole;
        bool evenOdd;
        int centre;
    } cases[] = {
        {inner, false, 255},
        {inner, true, 0},
        {innerReversed, false, 0},
        {innerReversed, true, 0},
    };
    for (const Case &k : cases) {
        PathPtr p = pathOf({outer, k.hole});
        auto c = fillPath(p.get(), 10, 10, k.evenOdd);
        EXPECT_EQ(at(c, 10, 5, 5), k.centre) << k.evenOdd;
        EXPECT_EQ(at(c, 10, 2, 2), 255);
    }

    // Figure eight: both loops fill under non-zero.
    PathPtr eight = pathOf({{{0, 0}, {10, 10}, {10, 0}, {0, 10}}});
    auto c = fillPath(eight.get(), 10, 10, false);
    EXPECT_EQ(at(c, 10, 1, 5), 255);
    EXPECT_EQ(at(c, 10, 8, 5), 255);
    EXPECT_EQ(at(c, 10, 5, 1), 0);

    // An open subpath is filled as closed, and a move to closes the one before.
    PathPtr open(gfx_path_create());
    gfx_path_move_to(open.get(), 0, 0);
    gfx_path_line_to(open.get(), 4, 0);
    gfx_path_line_to(open.get(), 4, 4);
    gfx_path_line_to(open.get(), 0, 4);
    gfx_path_move_to(open.get(), 6, 6);
    gfx_path_line_to(open.get(), 10, 6);
    gfx_path_line_to(open.get(), 10, 10);
    gfx_path_line_to(open.get(), 6, 10);
    c = fillPath(open.get(), 10, 10, false);
    EXPECT_EQ(at(c, 10, 1, 1), 255);
    EXPECT_EQ(at(c, 10, 8, 8), 255);
    EXPECT_EQ(at(c, 10, 5, 5), 0);

    // Only horizontal segments: no edges, nothing filled.
    PathPtr flat = pathOf({{{1, 5}, {9, 5}}});
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), {0, 0, 10, 10});
    gfx_path_flatten(list.get(), flat.get(), gfx_identity, 0.3f);
    EXPECT_EQ(list->edge_count, 0);
    const gfx_irect_t b = gfx_edge_list_bounds(list.get());
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 0);
}

TEST(ScanConverter, ClipBox)
{
    // A shape wider and taller than the clip fills the clip exactly.
    PathPtr p = rectPath(-100, -100, 100, 100);
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), {2, 3, 8, 7});
    gfx_path_flatten(list.get(), p.get(), gfx_identity, 0.3f);
    EXPECT_TRUE(gfx_edge_list_is_rect(list.get()));
    auto c = fillList(list.get(), 10, 10, false);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(at(c, 10, x, y), (x >= 2 && x < 8 && y >= 3 && y < 7) ? 255 : 0);

    // An infinite clip box clips nothing.
    gfx_edge_list_reset(list.get(), gfx_infinite_irect);
    p = rectPath(1, 1, 3, 3);
    gfx_path_flatten(list.get(), p.get(), gfx_identity, 0.3f);
    c = fillList(list.get(), 4, 4, false);
    EXPECT_EQ(at(c, 4, 2, 2), 255);
    EXPECT_EQ(at(c, 4, 0, 0), 0);
}

TEST(ScanConverter, FarSegmentsKeepTheirSlope)
{
    // The half plane y < x, given by a triangle whose corners lie far off the page.
    const double far = 1e9;
    for (const gfx_irect_t clip : {gfx_irect_t {0, 0, 40, 40}, gfx_infinite_irect}) {
        PathPtr p = pathOf({{{-far, -far}, {far, far}, {far, -far}}});
        EdgeListPtr list(gfx_edge_list_create());
        gfx_edge_list_reset(list.get(), clip);
        gfx_path_flatten(list.get(), p.get(), gfx_identity, 0.3f);
        auto c = fillList(list.get(), 40, 40, false);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const int want = x > y ? 255 : x < y ? 0 : -1;
                if (want >= 0)
                    EXPECT_EQ(at(c, 40, x, y), want) << x << "," << y;
                else
                    EXPECT_NEAR(at(c, 40, x, y), 128, 12);
            }
    }
}

TEST(ScanConverter, SingularOrNonFiniteMatrixDrawsNothing)
{
    PathPtr p = rectPath(1, 1, 5, 5);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const gfx_matrix_t &m :
         {gfx_matrix_t {1, 0, 0, 0, 0, 0}, gfx_matrix_t {0, 0, 0, 0, 3, 3},
          gfx_matrix_t {inf, 0, 0, 1, 0, 0}, gfx_matrix_t {1, 0, 0, 1, nan, 0}}) {
        EdgeListPtr list(gfx_edge_list_create());
        gfx_edge_list_reset(list.get(), {0, 0, 10, 10});
        gfx_path_flatten(list.get(), p.get(), m, 0.3f);
        EXPECT_EQ(list->edge_count, 0);
    }
    // A segment with a non-finite end is dropped.
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), {0, 0, 10, 10});
    gfx_edge_list_insert(list.get(), 0, 0, nan, 5);
    gfx_edge_list_insert(list.get(), 0, 0, 5, inf);
    EXPECT_EQ(list->edge_count, 0);
}

TEST(ScanConverter, CurvesFlattenWithinBounds)
{
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), gfx_infinite_irect);
    // Control points within the flatness of the ends: one line.
    gfx_edge_list_add_curve(list.get(), gfx_identity, 0.3f, {0, 0}, {0.1f, 0.1f}, {9.9f, 9.9f},
                            {10, 10}, 0);
    EXPECT_EQ(list->edge_count, 1);
    // A wild curve stops at 256 pieces.
    gfx_edge_list_reset(list.get(), gfx_infinite_irect);
    gfx_edge_list_add_curve(list.get(), gfx_identity, 1e-9f, {0, 0}, {0, 100000}, {100000, -100000},
                            {100, 100}, 0);
    EXPECT_LE(list->edge_count, 256);
}

TEST(ScanConverter, ColourFillAndBufferReuse)
{
    PathPtr p = rectPath(1, 0, 2.5f, 1);
    std::vector<unsigned char> px(4 * 4, 0);
    for (int i = 0; i < 4; ++i)
        px[size_t(i) * 4 + 3] = 255; // opaque black
    const unsigned char red[4] = {255, 0, 0, 255};
    EdgeListPtr list(gfx_edge_list_create());
    gfx_edge_list_reset(list.get(), {0, 0, 4, 1});
    gfx_path_flatten(list.get(), p.get(), gfx_identity, 0.3f);
    gfx_edge_list_sort(list.get());
    gfx_edge_list_fill_view(list.get(), 0, gfx_edge_list_bounds(list.get()),
                            {px.data(), 0, 0, 4, 1, 4}, red);
    EXPECT_EQ(px[4], 255);
    EXPECT_EQ(px[5], 0);
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[8], 119); // 8 of 17 columns: lerp(0, 255, 120)
    EXPECT_EQ(px[0], 0);

    // The row buffers belong to the list and are kept from one fill to the next.
    const unsigned char *buffer = list->coverage;
    gfx_edge_list_reset(list.get(), {0, 0, 4, 1});
    gfx_path_flatten(list.get(), p.get(), gfx_identity, 0.3f);
    gfx_edge_list_sort(list.get());
    gfx_edge_list_fill_view(list.get(), 0, gfx_edge_list_bounds(list.get()),
                            {px.data(), 0, 0, 4, 1, 4}, red);
    EXPECT_EQ(list->coverage, buffer);
}

namespace {

// Area of a simple polygon inside the pixel square at (x, y): the polygon clipped to each
// side of the square in turn, then the shoelace sum.
double areaInPixel(const Polygon &poly, int x, int y)
{
    Polygon out = poly;
    const auto clipSide = [&](int axis, double bound, bool keepAbove) {
        const Polygon in = out;
        out.clear();
        const auto coord = [axis](Pt p) { return axis == 0 ? p.x : p.y; };
        const auto inside = [&](Pt p) { return keepAbove ? coord(p) >= bound : coord(p) <= bound; };
        const auto cut = [&](Pt a, Pt b) {
            const double t = (bound - coord(a)) / (coord(b) - coord(a));
            return Pt {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        };
        for (size_t i = 0; i < in.size(); ++i) {
            const Pt a = in[(i + in.size() - 1) % in.size()], b = in[i];
            if (inside(b)) {
                if (!inside(a))
                    out.push_back(cut(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(cut(a, b));
            }
        }
    };
    clipSide(0, x, true);
    clipSide(0, x + 1, false);
    clipSide(1, y, true);
    clipSide(1, y + 1, false);
    double twice = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const Pt a = out[i], b = out[(i + 1) % out.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2;
}

} // namespace

// Rows where only two edges are active are done apart from the general loop. A thin slanted
// strip (a line under two pixels across) is filled by its exact area: in the pixel rows
// between its ends every pixel holds 255 times the area of the strip inside it, give or
// take the rounding carried from row to row, and the whole strip holds its area. Vertical
// strips, thin strips too shallow to be under two pixels across and wide shapes keep the
// sample count: filled alone and beside a vertical strip on the right, which keeps four
// edges active on the same rows (the general loop), they give the same pixels.
TEST(ScanConverter, TwoEdgeRowsOfThinStripsHoldTheirArea)
{
    const int W = 96, H = 48;
    struct Thin
    {
        Polygon shape;
        int firstRow, lastRow; // pixel rows wholly between the strip's ends
    };
    const std::vector<Thin> thin = {
        {{{2, 1}, {80, 46}, {80.3f, 45.6f}, {2.3f, 0.6f}}, 2, 44}, // 0.4 px across, 30 degrees
        {{{10, 0.2f}, {14.6f, 47.3f}, {14.75f, 47.3f}, {10.15f, 0.2f}}, 1, 46}, // steep
        {{{20.3f, 2.7f}, {60.9f, 43.4f}, {62.1f, 43.4f}, {21.5f, 2.7f}}, 3, 42}, // 45 deg, 1.2 px
        {{{88, 1.5f}, {50, 45.5f}, {50.5f, 45.5f}, {88.5f, 1.5f}}, 2, 44}, // leaning left
        {{{30.4f, 3.3f}, {31.9f, 3.9f}, {30.6f, 4.6f}}, 0, -1}, // within two pixel rows
    };
    for (size_t i = 0; i < thin.size(); ++i) {
        for (const bool evenOdd : {false, true}) {
            PathPtr p = pathOf({thin[i].shape});
            const auto c = fillPath(p.get(), W, H, evenOdd);
            double covered = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int v = at(c, W, x, y);
                    covered += v;
                    if (y >= thin[i].firstRow && y <= thin[i].lastRow) {
                        ASSERT_NEAR(v, 255 * areaInPixel(thin[i].shape, x, y), 2.0)
                            << i << " " << x << "," << y;
                    }
                }
            // The ends are sampled by sub-row: at most half a sub-row off at each.
            const double area = 255 * exactArea({thin[i].shape}, evenOdd);
            EXPECT_NEAR(covered, area, 255 * 2.0 / gfx_aa_vscale) << i;
        }
    }

    // A long thin line gives nearly the same area row after row: rounding it the same way
    // in each would drift by hundreds over its length.
    {
        const int LW = 24, LH = 1500;
        const Polygon line = {{3, 0.5f}, {20, 1499.5f}, {20.3f, 1499.5f}, {3.3f, 0.5f}};
        PathPtr p = pathOf({line});
        const auto c = fillPath(p.get(), LW, LH, false);
        double covered = 0;
        for (const unsigned char v : c)
            covered += v;
        EXPECT_NEAR(covered, 255 * exactArea({line}, false), 255 * 2.0 / gfx_aa_vscale);
    }

    const Polygon strip = {{93, -1}, {95, -1}, {95, 49}, {93, 49}};
    const std::vector<Polygon> sampled = {
        {{3, 2.5f}, {90, 7.2f}, {90, 7.9f}, {3, 3.1f}}, // thin but shallow: 12 px across
        {{40.3f, 0.4f}, {40.3f, 47.6f}, {40.71f, 47.6f}, {40.71f, 0.4f}}, // thin vertical
        {{5, 1}, {88, 30}, {20, 46}}, // wide rows
    };
    for (size_t i = 0; i < sampled.size(); ++i) {
        for (const bool evenOdd : {false, true}) {
            PathPtr alone = pathOf({sampled[i]});
            PathPtr beside = pathOf({sampled[i], strip});
            const auto a = fillPath(alone.get(), W, H, evenOdd);
            const auto b = fillPath(beside.get(), W, H, evenOdd);
            int covered = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < 92; ++x) {
                    ASSERT_EQ(at(a, W, x, y), at(b, W, x, y)) << i << " " << x << "," << y;
                    covered += at(a, W, x, y) > 0;
                }
            EXPECT_GT(covered, 0) << i;
        }
    }

    // Edges that cross (an hourglass): the rows near the crossing are thin; the crossing
    // band itself is sampled. Every row holds its area within what sampling gives.
    const Polygon hourglass = {{4, 2}, {60, 44}, {4, 44}, {60, 2}};
    const Polygon upper = {{4, 2}, {60, 2}, {32, 23}}, lower = {{4, 44}, {60, 44}, {32, 23}};
    PathPtr p = pathOf({hourglass});
    const auto c = fillPath(p.get(), W, H, false);
    for (int y = 2; y < 44; ++y) {
        double row = 0, area = 0;
        for (int x = 0; x < W; ++x) {
            row += at(c, W, x, y);
            area += 255 * (areaInPixel(upper, x, y) + areaInPixel(lower, x, y));
        }
        EXPECT_NEAR(row, area, 2 * 255.0 / gfx_aa_vscale) << y;
    }
}

// A row of many spans over a wide fill (a band with two dozen holes, far apart) is summed
// only where spans wrote and painted run by run between: every pixel must hold exactly the
// number of its 17 x 15 sample centres inside the band and outside the holes.
TEST(ScanConverter, WideRowsOfManySpansCountEverySample)
{
    const int W = 2000, H = 12;
    const float bx0 = 0.61f, by0 = 1.27f, bx1 = 1999.33f, by1 = 10.58f;
    struct Box
    {
        float x0, y0, x1, y1;
    };
    std::vector<Box> holes;
    for (int i = 0; i < 24; ++i) {
        const float x = 20.0f + float(i) * 82.0f + float((i * 7) % 17) / 17.0f + 0.013f;
        holes.push_back({x, 3.31f + float(i % 4) * 0.21f, x + 3.43f + float(i % 3) * 0.37f, 8.71f});
    }
    for (const bool evenOdd : {false, true}) {
        // Under non-zero the holes wind the other way; under even-odd the same way.
        std::vector<Polygon> polys = {{{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}}};
        for (const Box &h : holes) {
            if (evenOdd)
                polys.push_back({{h.x0, h.y0}, {h.x1, h.y0}, {h.x1, h.y1}, {h.x0, h.y1}});
            else
                polys.push_back({{h.x0, h.y0}, {h.x0, h.y1}, {h.x1, h.y1}, {h.x1, h.y0}});
        }
        PathPtr p = pathOf(polys);
        const auto c = fillPath(p.get(), W, H, evenOdd);
        // Sample centres of pixel (x, y) inside a box: columns inside times rows inside.
        const auto samples = [](const Box &b, int x, int y) {
            int cols = 0, rows = 0;
            for (int k = 0; k < gfx_aa_hscale; ++k) {
                const double sx = x + (k + 0.5) / gfx_aa_hscale;
                cols += sx >= b.x0 && sx < b.x1;
            }
            for (int r = 0; r < gfx_aa_vscale; ++r) {
                const double sy = y + (r + 0.5) / gfx_aa_vscale;
                rows += sy >= b.y0 && sy < b.y1;
            }
            return cols * rows;
        };
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The holes lie inside the band and apart from each other.
                int count = samples({bx0, by0, bx1, by1}, x, y);
                for (const Box &h : holes)
                    if (x + 1 >= h.x0 && x <= h.x1)
                        count -= samples(h, x, y);
                ASSERT_EQ(at(c, W, x, y), count) << evenOdd << " " << x << "," << y;
            }
    }
}

// Many edges over few rows (past a thousand edges, as a dashed stroke gives) are sorted by
// counting them into their start rows: 600 small boxes given in shuffled order, starting
// on many different sub-rows, must each hold exactly the samples they cover.
TEST(ScanConverter, ManyEdgesOverFewRowsKeepEverySample)
{
    const int W = 1210, H = 12;
    struct Box
    {
        float x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 600; ++i) {
        const float x = 1.3f + float(i) * 2.0f + float(i % 7) * 0.07f;
        const float y = 0.4f + float((i * 37) % 50) * 0.1f;
        boxes.push_back({x, y, x + 1.1f + float(i % 5) * 0.1f, y + 1.7f + float(i % 11) * 0.4f});
    }
    std::mt19937 rng(7);
    std::shuffle(boxes.begin(), boxes.end(), rng);
    std::vector<Polygon> polys;
    for (const Box &b : boxes)
        polys.push_back({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
    PathPtr p = pathOf(polys);
    const auto c = fillPath(p.get(), W, H, false);
    std::vector<int> expected(size_t(W) * H, 0);
    for (const Box &b : boxes)
        for (int y = 0; y < H; ++y)
            for (int x = std::max(0, int(b.x0)); x <= std::min(W - 1, int(b.x1)); ++x) {
                int cols = 0, rows = 0;
                for (int k = 0; k < gfx_aa_hscale; ++k) {
                    const double sx = x + (k + 0.5) / gfx_aa_hscale;
                    cols += sx >= b.x0 && sx < b.x1;
                }
                for (int r = 0; r < gfx_aa_vscale; ++r) {
                    const double sy = y + (r + 0.5) / gfx_aa_vscale;
                    rows += sy >= b.y0 && sy < b.y1;
                }
                expected[size_t(y) * W + x] += cols * rows;
            }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(at(c, W, x, y), expected[size_t(y) * W + x]) << x << "," << y;
}

TEST(ScanConverter, RandomPolygonsAreExact)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> coord(-4.0, 68.0);
    std::uniform_int_distribution<int> sides(3, 16);
    const int W = 64, H = 64;
    for (int round = 0; round < 60; ++round) {
        std::vector<Polygon> polys(1 + round % 2);
        for (Polygon &poly : polys) {
            const int n = sides(rng);
            for (int i = 0; i < n; ++i)
                poly.push_back({coord(rng), coord(rng)});
        }
        // Exact area of the polygon inside the page: clip by intersecting with the page.
        for (const bool evenOdd : {false, true}) {
            PathPtr p = pathOf(polys);
            auto c = fillPath(p.get(), W, H, evenOdd);
            double covered = 0;
            int interior = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const int v = at(c, W, x, y);
                    covered += v / 255.0;
                    if (!squareTouchesEdge(polys, x, y, 1e-4)) {
                        const bool in = insidePoint(polys, x + 0.5, y + 0.5, evenOdd);
                        ASSERT_EQ(v, in ? 255 : 0) << round << " " << x << "," << y;
                        ++interior;
                    }
                }
            // Exact area inside the page: each polygon clipped to the page square.
            double exact = 0;
            {
                std::vector<Polygon> clipped;
                for (const Polygon &poly : polys) {
                    Polygon out = poly;
                    const auto clipBy = [&](auto insideFn, auto cut) {
                        Polygon in = out;
                        out.clear();
                        for (size_t i = 0; i < in.size(); ++i) {
                            const Pt a = in[(i + in.size() - 1) % in.size()], b = in[i];
                            const bool ia = insideFn(a), ib = insideFn(b);
                            if (ia && ib)
                                out.push_back(b);
                            else if (ia && !ib)
                                out.push_back(cut(a, b));
                            else if (!ia && ib) {
                                out.push_back(cut(a, b));
                                out.push_back(b);
                            }
                        }
                    };
                    const auto atX = [](double X) {
                        return [X](Pt a, Pt b) {
                            return Pt {X, a.y + (X - a.x) * (b.y - a.y) / (b.x - a.x)};
                        };
                    };
                    const auto atY = [](double Y) {
                        return [Y](Pt a, Pt b) {
                            return Pt {a.x + (Y - a.y) * (b.x - a.x) / (b.y - a.y), Y};
                        };
                    };
                    clipBy([](Pt p) { return p.x >= 0; }, atX(0));
                    clipBy([&](Pt p) { return p.x <= W; }, atX(W));
                    clipBy([](Pt p) { return p.y >= 0; }, atY(0));
                    clipBy([&](Pt p) { return p.y <= H; }, atY(H));
                    clipped.push_back(out);
                }
                // Clipping each polygon on its own keeps windings (the cut sides run along
                // the page border), so the rules still apply to the clipped set.
                exact = exactArea(clipped, evenOdd);
            }
            EXPECT_GT(interior, 0);
            if (exact > 50) {
                EXPECT_NEAR(covered, exact, exact * 0.005) << round << " " << evenOdd;
            }
        }
    }
}
