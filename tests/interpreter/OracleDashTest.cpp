// Dashed strokes drawn by the loader both ways against pdftoppm: each cap style, a phase, an
// odd dash array (which repeats) and zero-length dashes (dots under round caps); subpaths that
// stay on one point, dots under round caps too.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleDashes", "oracle", 120);

namespace {

// A one-page file of the given side whose content is `content`.
QByteArray squarePage(int side, const QByteArray &content)
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(side) + " "
        + QByteArray::number(side) + "] /Contents 4 0 R >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

} // namespace

TEST(OracleDashes, StrokesDrawTheirOwnDashPattern)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/dashes";
    const QByteArray content
        = "10 w [20 20] 0 d 0 J 20 20 m 20 120 l 280 120 l 280 20 l S\n"
          "1 J [12 6 2 6] 3 d 40 40 m 40 100 l 260 100 l 260 40 l S\n"
          "2 J [8] 0 d 20 150 m 280 150 l S\n"
          "1 J 8 w [0 16] 0 d 20 175 m 280 175 l S\n"
          "2 w 0 0 1 RG [6 3] 1.5 d 0 J 110 230 m 110 252 128 270 150 270 c 172 270 190 252 "
          "190 230 c S\n";
    testsupport::expectBothModesMatchPdftoppm(dir, squarePage(300, content), 28.0);
}

TEST(OracleDashes, PointSubpathsAreDotsUnderRoundCaps)
{
    REQUIRE_TOOL("pdftoppm");
    // A close right after the move, segments of length 0 (one, two, a curve), a point moved by
    // the matrix and, under square caps, the same points that readers leave blank.
    const QByteArray content = "0 0 0 RG 8 w 1 J 20 80 m h S 40 80 m 40 80 l S "
                               "60 80 m 60 80 l 60 80 l S 80 80 m 80 80 80 80 80 80 c S "
                               "q 1 0 0 1 20 50 cm 0 0 m h 20 0 m 20 0 l S Q "
                               "[] 0 d 2 J 20 20 m h S 40 20 m 40 20 l S";
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/point-subpaths",
                                              squarePage(100, content), 28.0);
}
