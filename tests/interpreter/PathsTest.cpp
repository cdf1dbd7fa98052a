/*
 * Runs short content streams through the interpreter and checks the text line that each painting
 * or clipping call leaves behind, so path building, the matrix, the stroke parameters and the clip
 * stack are tested without pixels. Each test hands a string to run, then reads the outcome as bare
 * operation names, as whole lines or as the lines of one operation. Many expectations compare
 * pieces of those lines, so a change to the line format breaks them just as a change of behaviour
 * does.
 */
#include "ContentFixture.h"

#include <gtest/gtest.h>

using contentfixture::run;

namespace {

TEST(ContentPaths, PaintingOperatorsAndRules)
{
    const struct
    {
        const char *op;
        QList<QByteArray> calls;
        // Expected end of the first line, which is the fill's for the operators that fill and
        // stroke; null where nothing is filled, and then the ending is not checked.
        const char *rule;
    } cases[] = {
        {"S", {"stroke-path"}, nullptr},
        {"s", {"stroke-path"}, nullptr},
        {"f", {"fill-path"}, "rule=nz"},
        {"F", {"fill-path"}, "rule=nz"},
        {"f*", {"fill-path"}, "rule=eo"},
        {"B", {"fill-path", "stroke-path"}, "rule=nz"},
        {"B*", {"fill-path", "stroke-path"}, "rule=eo"},
        {"b", {"fill-path", "stroke-path"}, "rule=nz"},
        {"b*", {"fill-path", "stroke-path"}, "rule=eo"},
        {"n", {}, nullptr},
    };
    for (const auto &c : cases) {
        const auto r = run(QByteArray("10 20 m 30 20 l 30 40 l ") + c.op);
        EXPECT_EQ(r.calls(), c.calls) << c.op;
        if (c.rule) {
            EXPECT_TRUE(r.lines[0].endsWith(c.rule)) << c.op;
        }
    }
    // The path is gone after painting: a second fill has nothing to fill.
    const auto twice = run("0 0 10 10 re f f");
    // The second fill is still reported, only with an empty box, so two lines are expected and not
    // one.
    ASSERT_EQ(twice.lines.size(), 2);
    EXPECT_TRUE(twice.lines[1].contains("box=[0 0 0 0]")) << twice.lines[1].constData();
}

TEST(ContentPaths, GeometryUnderTheMatrix)
{
    const auto r = run("q 2 0 0 2 10 20 cm 0 0 5 5 re f Q 1 2 m 3 4 5 6 7 8 c 9 10 11 12 v "
                       "13 14 15 16 y h f 0 0 re f");
    const auto fills = r.with("fill-path");
    ASSERT_EQ(fills.size(), 3);
    // The matrix is already applied to the box: x runs from 0 * 2 + 10 = 10 to 5 * 2 + 10 = 20, y
    // from 0 * 2 + 20 = 20 to 5 * 2 + 20 = 30.
    EXPECT_TRUE(fills[0].startsWith("fill-path ctm=[2 0 0 2 10 20] box=[10 20 20 30] "
                                    "cs=DeviceGray c=[0] alpha=1"))
        << fills[0].constData();
    EXPECT_TRUE(fills[1].contains("box=[1 2 15 16]")) << fills[1].constData();
    // "re" without operands: a closed empty rectangle at the origin.
    EXPECT_TRUE(fills[2].contains("box=[0 0 0 0]")) << fills[2].constData();
}

TEST(ContentPaths, StrokeParameters)
{
    const auto r = run("2 J 1 j 4 M [3 2] 1 d 10 w 0 0 m 10 0 l S "
                       "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 "
                       "27 28 29 30 31 32 33 34 35 36 37 38 39 40] 0 d 99999999999 J 0 0 m 1 0 l S "
                       "w 0 0 m 1 0 l S");
    const auto strokes = r.with("stroke-path");
    ASSERT_EQ(strokes.size(), 3);
    EXPECT_TRUE(strokes[0].contains("width=10 cap=2 join=1 miter=4 dash=[3 2] phase=1"))
        << strokes[0].constData();
    // Forty dash lengths go in and the first 32 are kept.
    EXPECT_TRUE(strokes[1].contains("dash=[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 "
                                    "20 21 22 23 24 25 26 27 28 29 30 31 32] phase=0"));
    // The operand 99999999999 does not fit an int and is held at the largest one.
    EXPECT_TRUE(strokes[1].contains("cap=2147483647")) << strokes[1].constData();
    EXPECT_TRUE(strokes[2].contains("width=0 ")) << strokes[2].constData();
}

TEST(ContentPaths, ClipsPairWithTheirRestore)
{
    const auto r = run("q 0 0 10 10 re W n Q 0 0 10 10 re W 0 0 5 5 re f");
    // The second clip has no Q of its own, so its pop comes from the end of the run.
    EXPECT_EQ(r.calls(),
              (QList<QByteArray> {"clip-path", "pop-clip", "fill-path", "clip-path", "pop-clip"}));
    // W keeps its path: the fill covers both rectangles, and the clip set after the fill
    // takes the whole path as the fill found it.
    EXPECT_TRUE(r.lines[2].contains("box=[0 0 10 10]")) << r.lines[2].constData();
    EXPECT_TRUE(r.lines[3].contains("box=[0 0 10 10]")) << r.lines[3].constData();
    // Nested clips in nested states pop one level at a time.
    const auto nested = run("q 0 0 9 9 re W n q 1 1 5 5 re W* n 1 1 2 2 re W n Q Q");
    // The inner state adds two clips to the outer one, so two Qs must give three pops.
    EXPECT_EQ(nested.calls(),
              (QList<QByteArray> {"clip-path", "clip-path", "clip-path", "pop-clip", "pop-clip",
                                  "pop-clip"}));
    EXPECT_TRUE(nested.lines[1].endsWith("rule=eo"));
}

} // namespace
