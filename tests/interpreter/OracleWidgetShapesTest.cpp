// A page drawn as objects (`scrivet-probe render --mode shapes`) shows what the raster mode
// and pdftoppm show: unedited check boxes, radio buttons and push buttons by their own
// appearances, a stamp's appearance with its opacity applied once, and a form drawn inside
// another form.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleWidgetShapes", "oracle", 120);

namespace {

QByteArray formStream(const QByteArray &box, const QByteArray &content,
                      const QByteArray &resources = "<< /Font << /Helv 20 0 R >> >>")
{
    return "<< /Type /XObject /Subtype /Form /BBox " + box + " /Resources " + resources
        + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
}

QMap<int, QByteArray> onePage(const QByteArray &annots, const QByteArray &content = QByteArray(),
                              const QByteArray &pageResources = "<< >>")
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + annots + "] >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R "
                 "/Resources "
        + pageResources + " /Annots [" + annots + "] >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return objects;
}

} // namespace

TEST(OracleWidgetShapes, ButtonsDrawTheirOwnAppearances)
{
    REQUIRE_TOOL("pdftoppm");
    // A heavy tick, a filled dot and a push button face, none of which the program's own
    // symbols look like.
    const QByteArray tick = "0 0.4 0 RG 4 w 3 10 m 8 4 l 17 17 l S";
    const QByteArray dot = "0.8 0 0 rg 10 10 m 15 10 l 15 15 l 10 15 l h f 0 0 0.7 rg "
                           "4 4 12 12 re f";
    const QByteArray face = "0.75 0.85 1 rg 0 0 80 24 re f 0 0.3 0 rg 10 6 60 12 re f";
    QMap<int, QByteArray> objects = onePage("5 0 R 6 0 R 7 0 R");
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (tick) /V /Yes /AS /Yes /F 4 "
                 "/Rect [20 80 40 100] /P 3 0 R /MK << /CA (4) >> "
                 "/AP << /N << /Yes 11 0 R /Off 12 0 R >> >> >>";
    objects[6] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (radio) /V /A /AS /A "
                 "/F 4 /Rect [60 80 80 100] /P 3 0 R /MK << /CA (l) >> "
                 "/AP << /N << /A 13 0 R /Off 12 0 R >> >> >>";
    objects[7] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (push) /F 4 "
                 "/Rect [20 20 100 44] /P 3 0 R /MK << /CA (Go) >> /AP << /N 14 0 R >> >>";
    objects[11] = formStream("[0 0 20 20]", tick);
    objects[12] = formStream("[0 0 20 20]", "");
    objects[13] = formStream("[0 0 20 20]", dot);
    objects[14] = formStream("[0 0 80 24]", face);
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/buttons",
                                              pdffixture::build(objects, "/Root 1 0 R"), 30.0);
}

TEST(OracleWidgetShapes, StampOpacityIsAppliedOnce)
{
    REQUIRE_TOOL("pdftoppm");
    const QByteArray stamp = "0.8 0 0 rg 0 0 160 40 re f 1 g 6 6 148 28 re f "
                             "0.8 0 0 rg BT /Helv 24 Tf 14 12 Td (APPROVED) Tj ET";
    QMap<int, QByteArray> objects = onePage("5 0 R");
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[5] = "<< /Type /Annot /Subtype /Stamp /Name /Approved /CA 0.5 /F 4 "
                 "/Rect [20 40 180 80] /P 3 0 R /AP << /N 11 0 R >> >>";
    objects[11] = formStream("[0 0 160 40]", stamp);
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/stamp",
                                              pdffixture::build(objects, "/Root 1 0 R"), 30.0);
}

TEST(OracleWidgetShapes, FormInsideAFormIsDrawn)
{
    REQUIRE_TOOL("pdftoppm");
    QMap<int, QByteArray> objects = onePage("", "q /Outer Do Q 0 0 1 rg 60 40 80 40 re f",
                                            "<< /XObject << /Outer 11 0 R >> >>");
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R "
                 "/Resources << /XObject << /Outer 11 0 R >> >> >>";
    objects[11]
        = formStream("[0 0 200 120]", "q /Inner Do Q", "<< /XObject << /Inner 12 0 R >> >>");
    objects[12] = formStream("[0 0 200 120]", "0.5 g 0 0 200 120 re f", "<< >>");
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/nested",
                                              pdffixture::build(objects, "/Root 1 0 R"), 30.0);
}
