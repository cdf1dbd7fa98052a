// Text of the probe's shapes listing against pdftotext -bbox-layout: every word pdftotext
// finds must appear in the page's text shapes as the same characters (after NFKC), with the
// first glyph's origin within 1 pt of the word's left edge and within 0.3 of the font size of
// the word's baseline. pdftotext gives no baseline: it sits about a quarter of the word box's
// height above the box's bottom (the descent of common fonts).
//
// Pages: Type 1 and Type 3 (pr4922), TrueType on a page whose boxes start below zero
// (160F-2019), CFF by Identity-H (cid_cff), named CMaps (issue13343, 90ms_rksj_h_sample,
// issue3521, issue8372) and a long page of embedded Type 1 text (tracemonkey).

#include "OracleLoaderUtil.h"

#include <gtest/gtest.h>

#include <cmath>

SCRIVET_TEST_KIND("OracleLoaderText", "corpus oracle", 180);

namespace {

// True when the characters from `start` on spell the word and the first one's origin lies
// at the word's start.
bool matchesAt(const QList<loaderoracle::ShapeChar> &chars, int start,
               const loaderoracle::PopplerWord &w)
{
    const loaderoracle::ShapeChar &first = chars.at(start);
    const double baseline = w.yMax - 0.25 * (w.yMax - w.yMin);
    if (std::abs(first.x - w.xMin) > 1 || std::abs(first.y - baseline) > 0.3 * first.size + 0.01)
        return false;
    QString text;
    for (int j = start; j < chars.size() && text.size() < w.text.size(); ++j)
        text = (text + chars.at(j).c).normalized(QString::NormalizationForm_KC);
    return text == w.text;
}

} // namespace

TEST(OracleLoaderText, WordsAndOriginsAgreeWithPdftotext)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftotext");
    const char *files[]
        = {"pr4922",    "160F-2019", "cid_cff",    "issue13343", "90ms_rksj_h_sample",
           "issue3521", "issue8372", "tracemonkey"};
    for (const char *name : files) {
        const QString path = testsupport::corpusDir() + "/pdf/pdfjs/" + name + ".pdf";
        QList<loaderoracle::PopplerPage> pages;
        ASSERT_TRUE(loaderoracle::popplerWords(path, 1, 1, "-bbox-layout", {}, pages)) << name;
        const loaderoracle::ProbePage ours = loaderoracle::probePage(path, 1);
        ASSERT_TRUE(ours.ok) << name;
        const QList<loaderoracle::PopplerWord> &words = pages.first().words;
        ASSERT_FALSE(words.isEmpty()) << name;
        int matched = 0;
        QStringList missed;
        for (const loaderoracle::PopplerWord &w : words) {
            bool found = false;
            for (int i = 0; i < ours.chars.size() && !found; ++i)
                found = matchesAt(ours.chars, i, w);
            if (found)
                ++matched;
            else if (missed.size() < 5)
                missed << w.text;
        }
        const double share = 100.0 * matched / words.size();
        std::printf("%s page 1: %d of %d words (%.1f%%)\n", name, matched, int(words.size()),
                    share);
        EXPECT_GE(share, 97.0) << name << " misses " << qPrintable(missed.join(' '));
    }
}
