// CalGray colours are luminances shown as sRGB greys: fills and images in a CalGray space are
// drawn as pdftoppm draws them, both through the editable shapes and straight to pixels.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleCalGray", "oracle", 120);

TEST(OracleCalGray, FillsAndImagesMatchPdftoppm)
{
    REQUIRE_TOOL("pdftoppm");
    // Gamma 1 and 2.2 rows of fills and a CalGray image below.
    const QByteArray content
        = "/G1 cs 0.05 sc 10 200 60 80 re f 0.2 sc 70 200 60 80 re f 0.5 sc 130 200 60 80 re f "
          "/G22 cs 0.05 sc 10 110 60 80 re f 0.2 sc 70 110 60 80 re f 0.5 sc 130 110 60 80 re f "
          "q 240 0 0 90 10 10 cm /Im0 Do Q";
    // Six grey steps, 40 samples each, drawn one sample to a pixel across so that no
    // smoothing between samples blurs the comparison.
    QByteArray image;
    for (const char *step : {"00", "20", "40", "80", "C0", "FF"})
        image += QByteArray(step).repeated(40);
    image += '>';
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 260 290] /Contents 4 0 R "
                 "/Resources << /ColorSpace << /G1 [/CalGray << /WhitePoint [1 1 1] >>] "
                 "/G22 [/CalGray << /WhitePoint [1 1 1] /Gamma 2.2 >>] >> "
                 "/XObject << /Im0 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /XObject /Subtype /Image /Width 240 /Height 1 /BitsPerComponent 8 "
                 "/ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] /Filter /ASCIIHexDecode "
                 "/Length "
        + QByteArray::number(image.size()) + " >>\nstream\n" + image + "\nendstream";
    const QString dir = testsupport::tempDir() + "/calgray";
    // Greys taken as device values are far darker (about 16 dB against the reference); the
    // image's top and bottom rows may fall one pixel apart (about 30 dB).
    testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(objects, "/Root 1 0 R"), 27.0);
}
