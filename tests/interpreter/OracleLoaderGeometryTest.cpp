// Page slots of turned and cropped pages against poppler: with -cropbox, pdftotext lays each
// page out as its crop box turned by the page's rotation, so the probe's box must have the
// same size and every word pdftotext finds must hold a glyph origin of ours measured from the
// box's corner. A box mirrored against the content, or content not moved with its box, puts
// the origins outside the words.

#include "OracleLoaderUtil.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleLoaderGeometry", "corpus oracle", 120);

TEST(OracleLoaderGeometry, TurnedAndCroppedPagesAgreeWithPdftotext)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftotext");
    // boxes.pdf: an off-centre crop box at 0, 90, 180 and 270 degrees, on media boxes
    // starting at zero and below it; rotated.pdf: turned pages without a crop box;
    // 160F-2019.pdf: media and crop boxes starting below zero.
    const struct
    {
        const char *file;
        int pages;
    } files[] = {{"qpdf/boxes.pdf", 8}, {"qpdf/rotated.pdf", 4}, {"pdfjs/160F-2019.pdf", 1}};
    for (const auto &f : files) {
        const QString path = testsupport::corpusDir() + "/pdf/" + f.file;
        QList<loaderoracle::PopplerPage> pages;
        ASSERT_TRUE(loaderoracle::popplerWords(path, 1, f.pages, "-bbox", {"-cropbox"}, pages))
            << f.file;
        ASSERT_EQ(pages.size(), f.pages) << f.file;
        for (int p = 0; p < f.pages; ++p) {
            const loaderoracle::ProbePage ours = loaderoracle::probePage(path, p + 1);
            ASSERT_TRUE(ours.ok) << f.file << " page " << p + 1;
            const bool turned = ours.rotate == 90 || ours.rotate == 270;
            const loaderoracle::PopplerPage &theirs = pages.at(p);
            EXPECT_NEAR(ours.box[2] - ours.box[0], turned ? theirs.height : theirs.width, 0.5)
                << f.file << " page " << p + 1;
            EXPECT_NEAR(ours.box[3] - ours.box[1], turned ? theirs.width : theirs.height, 0.5)
                << f.file << " page " << p + 1;
            int held = 0;
            for (const loaderoracle::PopplerWord &w : theirs.words) {
                for (const loaderoracle::ShapeChar &c : ours.chars) {
                    if (c.x >= w.xMin - 1 && c.x <= w.xMax + 1 && c.y >= w.yMin - 1
                        && c.y <= w.yMax + 1) {
                        ++held;
                        break;
                    }
                }
            }
            EXPECT_FALSE(theirs.words.isEmpty()) << f.file << " page " << p + 1;
            // A word drawn by a glyph with a different origin (one in 431 on 160F-2019) may
            // miss; a misplaced box misses nearly all of them.
            EXPECT_GE(held, 0.98 * theirs.words.size())
                << f.file << " page " << p + 1 << " rotate " << ours.rotate;
        }
    }
}
