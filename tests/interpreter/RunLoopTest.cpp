#include "ContentFixture.h"

#include <gtest/gtest.h>

using contentfixture::run;

namespace {

TEST(ContentRun, OperandLimitAndStoppingTokens)
{
    QByteArray thirty, thirtyOne;
    for (int i = 0; i < 30; ++i)
        thirty += "1 ";
    thirtyOne = thirty + "1 ";
    EXPECT_EQ(run(thirty + "w 0 0 1 1 re f").result, 0);
    const auto stopped = run(thirtyOne + "w 0 0 1 1 re f");
    EXPECT_EQ(stopped.result, -1);
    EXPECT_EQ(stopped.counts.ops, 0);

    const struct
    {
        const char *content;
        int result;
        int paths;
    } cases[] = {
        {"0 0 1 1 re f true 0 0 1 1 re f", -1, 1},
        {"0 0 1 1 re f null", -1, 1},
        {"0 0 1 1 re f ) 0 0 1 1 re f", -1, 1},
        {"0 0 1 1 re f ] 0 0 1 1 re f", -1, 1},
        {"0 0 1 1 re f [1 2 0 0 1 1 re f", -1, 1},
        {"0 0 1 1 re f endstream 0 0 1 1 re f", 0, 1},
        {"0 0 1 1 re f longer 0 0 1 1 re f", 0, 2}, // four-letter keywords are ignored
        {"0 0 1 1 re f 1 2 d0 0 0 1 1 re f", 0, 2},
        {"BI /W 1 /H 1 /BPC 8 /CS /G ID x EI 0 0 1 1 re f", 0, 1},
        {"BI /W 1 0 0 1 1 re f", -1, 0}, // BI without ID stops the page
    };
    for (const auto &c : cases) {
        const auto r = run(c.content);
        EXPECT_EQ(r.result, c.result) << c.content;
        EXPECT_EQ(r.counts.paths, c.paths) << c.content;
    }
}

TEST(ContentRun, ArraysStayOperandsInsideText)
{
    // "[3] 0 d" inside a text object keeps its dash; a TJ array with a name in it does not
    // end the run.
    const auto r = run("BT [3 2] 1 d [(A) /N 120 (B)] TJ ET 0 0 m 10 0 l S");
    EXPECT_EQ(r.result, 0);
    const auto strokes = r.with("stroke-path");
    ASSERT_EQ(strokes.size(), 1);
    EXPECT_TRUE(strokes[0].contains("dash=[3 2] phase=1")) << strokes[0].constData();
    EXPECT_EQ(r.counts.text, 1);
}

TEST(ContentRun, ListOnlyReportsOperandsInOrder)
{
    const auto r = run("q 1 0 0 1 .5 -2 cm /P <</MCID 3>> BDC (a\\)) Tj <00ff> Tj "
                       "[(x) -20 (y)] TJ /A#20B gs EMC BI /W 2 /H 1 /F [/AHx] ID 0a0bEI Q "
                       "1 true",
                       true);
    EXPECT_EQ(r.result, -1);
    const QList<QByteArray> expected = {
        "q",
        "1 0 0 1 0.5 -2 cm",
        "/P << /MCID 3 >> BDC",
        "<6129> Tj",
        "<00ff> Tj",
        "[<78> -20 <79>] TJ",
        "/A#20B gs",
        "EMC",
        "BI << /F [/AHx] /H 1 /W 2 >> ID n=4 EI",
        "Q",
        "stop 124",
    };
    EXPECT_EQ(r.lines, expected);
}

TEST(ContentRun, SaveRestoreOverflowKeepsStatesPaired)
{
    // Seven q more than there is room for, then as many Q: the refused pushes are consumed
    // first, so the fill after the seven inner Qs still has the width set at the last level
    // saved and the last one has the outer width.
    const int saved = pdf_max_gstates - 1;
    QByteArray content = "7 w ";
    for (int i = 0; i < saved + 7; ++i) {
        content += "q ";
        if (i == saved - 1)
            content += "3 w ";
    }
    for (int i = 0; i < 7; ++i)
        content += "Q ";
    content += "0 0 m 1 0 l S ";
    for (int i = 0; i < saved; ++i)
        content += "Q ";
    content += "0 0 m 1 0 l S";
    const auto r = run(content);
    const auto strokes = r.with("stroke-path");
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_TRUE(strokes[0].contains(" width=3 ")) << strokes[0].constData();
    EXPECT_TRUE(strokes[1].contains(" width=7 ")) << strokes[1].constData();
    EXPECT_EQ(r.log.count("QPDFParser::run_cmd_q: g save overflow"), 7);
}

} // namespace
