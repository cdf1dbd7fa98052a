#include "ContentFixture.h"

#include <gtest/gtest.h>

using contentfixture::runFile;
using contentfixture::stream;

namespace {

const QByteArray kForms = "<< /XObject << /F1 5 0 R /F2 6 0 R /Fm 7 0 R >> "
                          "/ExtGState << /Mask 8 0 R /Mul << /BM /Multiply >> "
                          "/None << /SMask /None >> >> >>";

TEST(ContentForms, FormRunsInsideTheCurrentState)
{
    QMap<int, QByteArray> objects;
    objects[5]
        = stream("/Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0]", "0 0 1 1 re f q q");
    const auto r = runFile("q 1 0 0 1 100 100 cm /F1 Do 0 0 1 1 re f Q", kForms, objects);
    EXPECT_EQ(r.calls(), (QList<QByteArray> {"clip-path", "fill-path", "pop-clip", "fill-path"}));
    EXPECT_TRUE(r.lines[0].contains("ctm=[2 0 0 2 100 100] box=[100 100 120 120]"))
        << r.lines[0].constData();
    // The unbalanced q inside the form are popped at its end.
    EXPECT_TRUE(r.lines[3].contains("ctm=[1 0 0 1 100 100]")) << r.lines[3].constData();
    EXPECT_EQ(r.counts.forms, 1);
}

TEST(ContentForms, TransparencyGroupCarriesBlendAndAlpha)
{
    QMap<int, QByteArray> objects;
    objects[5]
        = stream("/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >>", "0 0 1 1 re f");
    objects[6] = stream("/Subtype /Form /BBox [0 0 10 10] "
                        "/Group << /S /Transparency /I true /K true >>",
                        "/Mul gs 0 0 1 1 re f");
    const auto r = runFile("/Mul gs /F1 Do /F2 Do", kForms, objects);
    EXPECT_EQ(r.calls(),
              (QList<QByteArray> {"begin-group", "clip-path", "fill-path", "pop-clip", "end-group",
                                  "begin-group", "clip-path", "begin-group", "fill-path",
                                  "end-group", "pop-clip", "end-group"}));
    EXPECT_TRUE(r.lines[0].contains("isolated=0 knockout=0 blend=1 alpha=1"));
    EXPECT_TRUE(r.lines[5].contains("isolated=1 knockout=1 blend=1"));
    // Inside a group the paint is plain; a blend mode set inside opens its own group.
    EXPECT_TRUE(r.lines[7].contains("isolated=1 knockout=0 blend=1"));
}

TEST(ContentForms, SelfReachingFormsStop)
{
    QMap<int, QByteArray> objects;
    // F1 draws itself; F2 draws Fm, which draws F2 (A-B-A).
    objects[5] = stream("/Subtype /Form /BBox [0 0 10 10]", "0 0 1 1 re f /F1 Do");
    objects[6] = stream("/Subtype /Form /BBox [0 0 10 10]", "/Fm Do");
    objects[7] = stream("/Subtype /Form /BBox [0 0 10 10]", "0 0 1 1 re f /F2 Do");
    const auto self = runFile("/F1 Do", kForms, objects);
    EXPECT_EQ(self.counts.paths, 1);
    EXPECT_TRUE(self.log.contains("QPDFParser::runXObject: nested run skipped, object 5 is "
                                  "already running"))
        << self.log.join('\n').toStdString();
    const auto aba = runFile("/F2 Do", kForms, objects);
    EXPECT_EQ(aba.counts.paths, 1);
}

TEST(ContentForms, DoublingChainIsBounded)
{
    // Thirty forms, each drawing the next twice: 2^30 runs without a budget.
    QMap<int, QByteArray> objects;
    QByteArray xobjects = "<< /XObject << ";
    for (int i = 0; i < 30; ++i)
        xobjects += "/X" + QByteArray::number(i) + ' ' + QByteArray::number(10 + i) + " 0 R ";
    xobjects += ">> >>";
    for (int i = 0; i < 30; ++i) {
        const QByteArray next = "/X" + QByteArray::number(i + 1);
        objects[10 + i] = stream("/Subtype /Form /BBox [0 0 1 1] /Resources 3 0 R",
                                 i < 29 ? next + " Do " + next + " Do" : "0 0 1 1 re f");
    }
    const auto r = runFile("/X0 Do", xobjects, objects);
    EXPECT_EQ(r.result, 0);
    EXPECT_LE(r.counts.forms, pdf_max_nested_budget + 1);
    EXPECT_TRUE(r.log.filter("the page has run").size() > 0);
}

TEST(ContentForms, DeepChainsRunUpToTheNestingLimit)
{
    // A chain of forms, each saving the state and drawing the next; the last fills a box.
    // Forty levels (more than the 28 saves PDF/A allows, each form adding its own) are drawn;
    // a chain past the nesting limit is cut there, with a log line.
    for (const int depth : {40, pdf_max_nested_runs + 8}) {
        SCOPED_TRACE(depth);
        QMap<int, QByteArray> objects;
        QByteArray xobjects = "<< /XObject << ";
        for (int i = 0; i < depth; ++i)
            xobjects += "/X" + QByteArray::number(i) + ' ' + QByteArray::number(10 + i) + " 0 R ";
        xobjects += ">> >>";
        for (int i = 0; i < depth; ++i) {
            objects[10 + i] = stream("/Subtype /Form /BBox [0 0 1 1] /Resources 3 0 R",
                                     i + 1 < depth ? "q /X" + QByteArray::number(i + 1) + " Do Q"
                                                   : QByteArray("0 0 1 1 re f"));
        }
        const auto r = runFile("q /X0 Do Q", xobjects, objects);
        EXPECT_EQ(r.result, 0);
        const bool withinLimit = depth <= pdf_max_nested_runs;
        EXPECT_EQ(r.counts.paths, withinLimit ? 1 : 0);
        EXPECT_EQ(r.log.filter("nested run skipped").isEmpty(), withinLimit)
            << r.log.join('\n').toStdString();
    }
}

TEST(ContentForms, SoftMaskRunsOnceUnderItsOwnMatrix)
{
    QMap<int, QByteArray> objects;
    objects[8] = "<< /SMask << /S /Luminosity /G 9 0 R /BC [0.5 0.25] >> >>";
    objects[9] = stream("/Subtype /Form /BBox [0 0 10 10] /Matrix [3 0 0 3 0 0] "
                        "/Group << /S /Transparency >>",
                        "0 0 2 2 re f /Mask gs 0 0 1 1 re f");
    const auto r = runFile("2 0 0 2 0 0 cm /Mask gs 1 0 0 1 50 0 cm 0 0 4 4 re f /None gs "
                           "0 0 4 4 re f",
                           kForms, objects);
    const QList<QByteArray> expected
        = {"begin-mask", "begin-group", "clip-path", "fill-path", "fill-path", "pop-clip",
           "end-group",  "end-mask",    "fill-path", "pop-clip",  "fill-path"};
    EXPECT_EQ(r.calls(), expected);
    // The mask's box: its /Matrix once, then the ctm at gs (not the ctm at the fill).
    EXPECT_TRUE(r.lines[0].contains("box=[0 0 60 60] luminosity=1 cs=none"))
        << r.lines[0].constData();
    EXPECT_TRUE(r.lines[3].contains("ctm=[6 0 0 6 0 0]")) << r.lines[3].constData();
    EXPECT_TRUE(r.lines[8].contains("ctm=[2 0 0 2 100 0]")) << r.lines[8].constData();
    EXPECT_EQ(r.counts.masks, 1);
}

} // namespace

// /BBox and /Matrix given as references to their arrays are read like direct ones.
TEST(ContentForms, BoxAndMatrixMayBeReferences)
{
    QMap<int, QByteArray> objects;
    objects[5] = stream("/Subtype /Form /BBox 9 0 R /Matrix 10 0 R", "0 0 1 1 re f");
    objects[9] = "[-10 -10 10 10]";
    objects[10] = "[2 0 0 2 0 0]";
    const auto r = runFile("1 0 0 1 100 100 cm /F1 Do", kForms, objects);
    ASSERT_EQ(r.calls(), (QList<QByteArray> {"clip-path", "fill-path", "pop-clip"}));
    EXPECT_TRUE(r.lines[0].contains("ctm=[2 0 0 2 100 100] box=[80 80 120 120]"))
        << r.lines[0].constData();
}

TEST(ContentForms, NamesMissingFromAFormsResourcesComeFromTheCaller)
{
    // F1 has resources of its own that lack F2: F2 is the page's (as other readers find it).
    // F2 has none and runs with F1's; Fm is found two levels up. A name nobody has draws
    // nothing.
    QMap<int, QByteArray> objects;
    objects[5] = stream("/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << >> >>",
                        "/F2 Do /Nobody Do");
    objects[6] = stream("/Subtype /Form /BBox [0 0 10 10]", "/Fm Do");
    objects[7] = stream("/Subtype /Form /BBox [0 0 10 10]", "0 0 1 1 re f");
    const auto r = runFile("/F1 Do", kForms, objects);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.counts.forms, 3);
    EXPECT_EQ(r.counts.paths, 1);
}
