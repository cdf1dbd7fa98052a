// CalGray colours are luminances shown as sRGB greys, CalRGB colours go through CIE XYZ to
// sRGB: fills, images and shadings in these spaces are drawn as pdftoppm draws them, both
// through the editable shapes and straight to pixels.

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

SCRIVET_TEST_KIND("OracleCalRgb", "oracle", 120);

// CalRGB colours go through the space's gammas and matrix into CIE XYZ and are shown as
// sRGB: a DeviceN shading over a linear CalRGB (taken as device RGB it came out far darker)
// and fills in a gamma 2.2 space with a D50 white point.
TEST(OracleCalRgb, ShadingAndFillsMatchPdftoppm)
{
    REQUIRE_TOOL("pdftoppm");
    const QByteArray content = "q 0 150 260 130 re W n /Sh0 sh Q "
                               "/C22 cs 0.2 0.5 0.8 sc 10 10 70 120 re f 0.9 0.3 0.1 sc "
                               "95 10 70 120 re f 1 1 1 sc 180 10 70 120 re f";
    const QByteArray linear
        = "[/CalRGB << /WhitePoint [0.9505 1 1.0888] /Gamma [1 1 1] /Matrix [0.4124 0.2126 "
          "0.0193 0.3576 0.715 0.1192 0.1805 0.0722 0.9505] >>]";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 260 290] /Contents 4 0 R "
                 "/Resources << /ColorSpace << /C22 [/CalRGB << /WhitePoint [0.9642 1 0.8249] "
                 "/Gamma [2.2 2.2 2.2] /Matrix [0.4360 0.2225 0.0139 0.3851 0.7169 0.0971 "
                 "0.1431 0.0606 0.7141] >>] >> /Shading << /Sh0 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    // Two inks mixed into the linear space: the first is red, the second green and blue.
    objects[5] = "<< /ShadingType 2 /ColorSpace [/DeviceN [/Ink1 /Ink2] " + linear
        + " 6 0 R] /Coords [0 0 260 0] /Function << /FunctionType 2 /Domain [0 1] "
          "/C0 [0.1 0.9] /C1 [0.9 0.2] /N 1 >> >>";
    const QByteArray tint = "{ dup }";
    objects[6] = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length "
        + QByteArray::number(tint.size()) + " >>\nstream\n" + tint + "\nendstream";
    const QString dir = testsupport::tempDir() + "/calrgb";
    // Taken as device RGB the shading is about 17 dB from the reference; without the
    // Bradford step from the D50 white the first fill loses its red (about 29 dB).
    testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(objects, "/Root 1 0 R"), 40.0);
}
