// A stencil image mask filled with a tiling pattern, drawn by the loader both ways, against
// pdftoppm: the pattern's cell (a path and an image) shows through the mask's painted
// samples only. Scanned text is often stored this way, each line a stencil over a pattern
// that holds the line's picture.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleImageMaskPattern", "oracle", 120);

TEST(OracleImageMaskPattern, PatternShowsThroughTheMaskOnly)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/maskpattern";
    // Green page; an 8 x 3 mask whose rows alternate between its left and right halves,
    // 20 points a sample, filled with a pattern whose cell is red on the left (a path) and
    // blue on the right (an image).
    const QByteArray content = "0 1 0 rg 0 0 200 100 re f\n"
                               "/Pattern cs /P0 scn\n"
                               "q 160 0 0 60 20 20 cm\n"
                               "BI /IM true /W 8 /H 3 /BPC 1 /F /AHx ID 0FF00F> EI Q\n";
    const QByteArray cell = "1 0 0 rg 0 0 100 100 re f q 100 0 0 100 100 0 cm /Im Do Q";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                 "/Resources << /Pattern << /P0 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 100] /XStep 200 "
                 "/YStep 100 /Resources << /XObject << /Im 6 0 R >> >> /Length "
        + QByteArray::number(cell.size()) + " >>\nstream\n" + cell + "\nendstream";
    objects[6] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                 "/ColorSpace /DeviceRGB /Filter /ASCIIHexDecode /Length 7 >>\nstream\n0000FF>"
                 "\nendstream";
    // The pattern's path and image painted over the mask's whole box, not through its
    // samples, leave about 3 dB; edge samples that differ leave about 25.
    testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(objects, "/Root 1 0 R"), 20.0);
}
