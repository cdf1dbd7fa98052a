// A page drawn as pixels alone (`scrivet-probe render --mode raster`) shows its form fields
// by their own appearances, as pdftoppm draws them: a text field, a check box whose
// appearance has an on and an off state (the one /AS names is drawn), and a hidden field,
// which stays undrawn.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleFieldAppearance", "oracle", 120);

namespace {

QByteArray formStream(const QByteArray &box, const QByteArray &content)
{
    return "<< /Type /XObject /Subtype /Form /BBox " + box
        + " /Resources << /Font << /Helv 20 0 R >> >> /Length " + QByteArray::number(content.size())
        + " >>\nstream\n" + content + "\nendstream";
}

} // namespace

TEST(OracleFieldAppearance, RasterPagesDrawFieldAppearances)
{
    REQUIRE_TOOL("pdftoppm");
    const QByteArray field = "0.9 0.9 1 rg 0 0 120 24 re f 0 0 0.6 RG 1 w 0.5 0.5 119 23 re S "
                             "BT /Helv 14 Tf 0 g 4 7 Td (Field text) Tj ET";
    const QByteArray on = "0 0.5 0 rg 0 0 20 20 re f 1 g 5 5 10 10 re f";
    const QByteArray off = "1 0 0 RG 2 w 1 1 18 18 re S";
    const QByteArray hidden = "0 g 0 0 120 24 re f";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R] >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R "
                 "/Annots [5 0 R 6 0 R 7 0 R] >>";
    objects[4] = "<< /Length 0 >>\nstream\n\nendstream";
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Field text) /F 4 "
                 "/Rect [20 80 140 104] /P 3 0 R /AP << /N 10 0 R >> >>";
    objects[6] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (tick) /V /Yes /AS /Yes /F 4 "
                 "/Rect [20 40 40 60] /P 3 0 R /AP << /N << /Yes 11 0 R /Off 12 0 R >> >> >>";
    objects[7] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (hidden) /F 6 "
                 "/Rect [60 10 180 34] /P 3 0 R /AP << /N 13 0 R >> >>";
    objects[10] = formStream("[0 0 120 24]", field);
    objects[11] = formStream("[0 0 20 20]", on);
    objects[12] = formStream("[0 0 20 20]", off);
    objects[13] = formStream("[0 0 120 24]", hidden);
    objects[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const QString base = testsupport::tempDir() + "/fields";
    const QString pdf = base + ".pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
    ASSERT_EQ(testsupport::runTool("pdftoppm", {"-r", "72", "-singlefile", pdf, base}).exitCode, 0);
    // Without the fields the page is 16 dB off pdftoppm's; the off state drawn instead of
    // the on state 21 dB, the hidden field drawn 9 dB; as it should be, over 50 dB.
    EXPECT_GE(testsupport::renderPsnr(pdf, "raster", base + "-raster.ppm", base + ".ppm"), 30.0);
}
