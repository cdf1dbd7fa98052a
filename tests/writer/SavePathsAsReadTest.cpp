// Paths go out of a plain save as the file drew them: a subpath drawn back to its start but
// left open stays open (poppler fits a closed four-sided fill to the pixel grid and an open
// one it does not; a stroke caps an open subpath's ends and joins a closed one's), one closed
// by h or re stays closed.
// A colour operator with more operands than the colour space has components is left out.
// Each page is drawn by poppler as the original, and a second save as the first.
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "writer/PassThroughFixtures.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SavePathsAsRead", "oracle", 300);

namespace {

using testsupport::runProbe;

using PathCase = passthrough::PageCase;

// Corners off the pixel grid at 100 dpi, so that a fill fitted to the grid shows.
const QByteArray openSquare = "10.3 10.3 m 60.7 10.3 l 60.7 50.6 l 10.3 50.6 l 10.3 10.3 l\n";

QList<PathCase> pathCases()
{
    return {
        {"four-sided fill drawn back to its start, open", "",
         "0.2 0.6 0.2 rg " + openSquare
             + "f 0.8 0.2 0.2 rg 70.4 20.2 m 120.6 20.2 l 120.6 "
               "70.7 l 70.4 70.7 l 70.4 20.2 l 95 45 m 130 45 l "
               "130 90 l 95 45 l f\n"},
        {"the same closed by h, and a rectangle by re", "",
         "0.2 0.6 0.2 rg 10.3 10.3 m 60.7 10.3 l 60.7 50.6 l 10.3 50.6 l 10.3 10.3 l h f "
         "0.8 0.2 0.2 rg 70.4 20.2 50.2 50.5 re f\n"},
        // Three operands in DeviceGray name no grey: poppler keeps the colour (black).
        {"fill colour with more operands than the colour space has", "",
         "0.3 0.6 0.9 scn 18 18 72 36 re f 0.5 g 0.9 0.1 0.1 sc 90 18 36 36 re f\n"},
        {"wide strokes of an open and a closed square", "",
         "0.1 0.1 0.7 RG 6 w 0 J 0 j " + openSquare
             + "S 70.4 20.2 m 120.6 20.2 l 120.6 70.7 l "
               "70.4 70.7 l 70.4 20.2 l h S\n"},
    };
}

} // namespace

TEST(SavePathsAsRead, OpenAndClosedSubpathsAreWrittenAsRead)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QList<PathCase> cases = pathCases();
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  again = dir.filePath("again.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, passthrough::casesFile(cases, "[0 0 144 100]", {})));
    ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QImage a = passthrough::pageImage(in, i + 1, 100, dir.filePath("a"));
        const QImage b = passthrough::pageImage(out, i + 1, 100, dir.filePath("b"));
        const QImage c = passthrough::pageImage(again, i + 1, 100, dir.filePath("c"));
        ASSERT_FALSE(a.isNull());
        EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
        EXPECT_EQ(b, c);
    }
}
