/*
 * Runs short page contents that apply named graphics states, then reads the effect from the traced
 * paint calls and the captured log. Every run builds its own file and interpreter, so no state
 * carries over between runs. One test follows each state with a single stroke, the other chains
 * three states in one content, where a later one changes what an earlier one set.
 */
#include "ContentFixture.h"

#include <gtest/gtest.h>

using contentfixture::runFile;

namespace {

const QByteArray kStates
    = "<< /ExtGState << /A << /LW 3 /CA 0.5 >> /B << /D [[3 2] 1] >> /C << /D [3 2] >> "
      "/E << /CA 0.5 /D 5 /LW 3 >> /F << /BM [/Screen /Normal] /LC 2 /LJ 1 /ML 2 >> "
      "/G << /BM /Foo >> /H << /CA 7 /ca -1 >> /I << /SMask 5 >> /J << /BM /Multiply >> "
      "/K << /Font [9 0 R 12] >> >> >>";

// Gives an empty line when there is no such stroke, so the check on it fails with a message
// instead of reading past the list.
QByteArray strokeOf(const contentfixture::Run &r, int i = 0)
{
    const auto strokes = r.with("stroke-path");
    return i < strokes.size() ? strokes[i] : QByteArray();
}

TEST(ContentExtGState, EntriesApplyInKeyOrder)
{
    // The expected text also shows what a refused entry leaves alone: /C gives a dash array
    // without a phase, so the stroke keeps width 1 and alpha 1.
    const struct
    {
        const char *name;
        const char *expect;
        const char *log; // null: no failure
    } cases[] = {
        {"A", "alpha=0.5 width=3 ", nullptr},
        {"B", "dash=[3 2] phase=1", nullptr},
        {"C", "alpha=1 width=1 ", "QPDFParser::applyExtGState: cannot load extgstate /D"},
        // CA is applied, D fails, LW (after D) is not.
        {"E", "alpha=0.5 width=1 ", "QPDFParser::applyExtGState: cannot load extgstate /D"},
        {"F", "width=1 cap=2 join=1 miter=2", nullptr},
        {"H", "alpha=1 width=1", nullptr},
        {"I", "alpha=1 width=1", "QPDFParser::applyExtGState: extgstate error load SMask"},
        {"Missing", "alpha=1 width=1",
         "QPDFParser::run_cmd_gs: cannot load extgstate: Object is missing"},
        // A font that cannot be loaded fails the entry (the page font cache loads it).
        {"K", "alpha=1 width=1", "QPDFParser::applyExtGState: cannot load extgstate /Font0"},
    };
    for (const auto &c : cases) {
        const auto r = runFile(QByteArray("/") + c.name + " gs 0 0 m 1 0 l S", kStates);
        EXPECT_TRUE(strokeOf(r).contains(c.expect)) << c.name << ": " << strokeOf(r).constData();
        if (c.log) {
            EXPECT_TRUE(r.log.contains(c.log)) << c.name;
            if (QByteArray(c.name) != "I") {
                EXPECT_TRUE(r.log.contains("QPDFParser::runOperator: cannot run_cmd_gs "));
            }
        } else {
            EXPECT_TRUE(r.log.filter("extgstate").isEmpty()) << c.name;
        }
    }
    const auto missing = runFile("/A gs", "<< >>");
    EXPECT_TRUE(missing.log.contains(
        "QPDFParser::run_cmd_gs: cannot load extgstate: ExtGState is missing"));
}

TEST(ContentExtGState, BlendModesAndAlphaClamp)
{
    // Screen (from an array) opens an isolated group around the paint; an unknown name
    // is Normal. Alpha is kept within 0..1.
    const auto r = runFile("/F gs 0 0 1 1 re f /G gs 0 0 1 1 re f /H gs 0 0 1 1 re B", kStates);
    EXPECT_EQ(r.calls(),
              (QList<QByteArray> {"begin-group", "fill-path", "end-group", "fill-path", "fill-path",
                                  "stroke-path"}));
    EXPECT_TRUE(r.lines[0].contains("isolated=1 knockout=0 blend=2 alpha=1"));
    EXPECT_TRUE(r.lines[4].contains("alpha=0 ")) << r.lines[4].constData();
    EXPECT_TRUE(r.lines[5].contains("alpha=1 ")) << r.lines[5].constData();
}

} // namespace
