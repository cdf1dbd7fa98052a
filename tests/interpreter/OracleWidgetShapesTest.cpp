// A page drawn as objects (`scrivet-probe render --mode shapes`) shows what the raster mode
// and pdftoppm show: unedited check boxes, radio buttons, push buttons, text fields, combo
// and list boxes by their own appearances, a stamp's appearance with its opacity applied
// once, a group's picture below what is drawn over it (also through a path clip's buffer),
// a form drawn inside another form,
// and small images enlarged many times with their samples as blocks.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleWidgetShapes", "oracle", 120);

namespace {

// A form XObject; with `group`, a transparency group of that colour space (or none: "").
QByteArray formStream(const QByteArray &box, const QByteArray &content,
                      const QByteArray &resources = "<< /Font << /Helv 20 0 R >> >>",
                      const QByteArray *group = nullptr)
{
    const QByteArray groupEntry = !group ? QByteArray()
        : group->isEmpty()               ? QByteArray(" /Group << /S /Transparency >>")
                                         : " /Group << /S /Transparency /CS " + *group + " >>";
    return "<< /Type /XObject /Subtype /Form /BBox " + box + groupEntry + " /Resources " + resources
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

// A catalog whose form lists the fields, with Helvetica as /Helv in its resources.
QByteArray fieldCatalog(const QByteArray &fields)
{
    return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields
        + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 20 0 R >> >> >> >>";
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

TEST(OracleWidgetShapes, LockedTextAndChoiceFieldsDrawTheirOwnAppearances)
{
    REQUIRE_TOOL("pdftoppm");
    // A text field, a combo box and a list box whose appearances look nothing like the
    // program's own painting of their values (a tinted face with a heavy frame, and no text),
    // read-only or locked as annotations: the user cannot change them, so the page shows
    // them as the file draws them.
    const auto face = [](const QByteArray &tint) {
        return formStream("[0 0 100 20]",
                          tint
                              + " rg 0 0 100 20 re f 0 0 0.6 RG 3 w "
                                "1.5 1.5 97 17 re S");
    };
    QMap<int, QByteArray> objects = onePage("5 0 R 6 0 R 7 0 R");
    objects[1] = fieldCatalog("5 0 R 6 0 R 7 0 R");
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (text) /V (Hello) /F 68 "
                 "/DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> /Rect [10 90 110 110] /P 3 0 R "
                 "/AP << /N 11 0 R >> >>";
    objects[6] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /Opt [(One) "
                 "(Two)] /V (Two) /F 132 /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> "
                 "/Rect [10 50 110 70] /P 3 0 R /AP << /N 12 0 R >> >>";
    objects[7] = "<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /Opt [(One) (Two)] /V (One) "
                 "/F 68 /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> /Rect [10 10 110 30] "
                 "/P 3 0 R /AP << /N 13 0 R >> >>";
    objects[11] = face("1 0.9 0.5");
    objects[12] = face("0.6 0.9 0.6");
    objects[13] = face("0.9 0.6 0.6");
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/fields",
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

TEST(OracleWidgetShapes, GroupPictureStaysBelowWhatIsDrawnOverIt)
{
    REQUIRE_TOOL("pdftoppm");
    // A transparency group whose shaded face, filled at 85 % opacity, becomes a picture,
    // and a dark bar drawn over it, which becomes a shape of its own: the picture belongs
    // below the bar, in a stamp's appearance as in the page's own content.
    const QByteArray face = "q /Pattern cs /P0 scn /G0 gs 0 0 160 40 re f Q "
                            "0 0 0.4 rg 20 10 120 20 re f";
    const QByteArray resources = "<< /ExtGState << /G0 << /ca 0.85 >> >> "
                                 "/Pattern << /P0 12 0 R >> >>";
    QMap<int, QByteArray> objects
        = onePage("5 0 R", "q 1 0 0 1 20 0 cm /Fx Do Q", "<< /XObject << /Fx 11 0 R >> >>");
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R "
                 "/Resources << /XObject << /Fx 11 0 R >> >> /Annots [5 0 R] >>";
    objects[5] = "<< /Type /Annot /Subtype /Stamp /Name /Draft /F 4 /Rect [20 60 180 100] "
                 "/P 3 0 R /AP << /N 11 0 R >> >>";
    const QByteArray rgb = "/DeviceRGB";
    objects[11] = formStream("[0 0 160 40]", face, resources, &rgb);
    objects[12] = "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
                  "/Coords [0 0 160 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
                  "/C1 [0.6 0.7 1] /N 1 >> >> >>";
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/grouppicture",
                                              pdffixture::build(objects, "/Root 1 0 R"), 30.0);
}

TEST(OracleWidgetShapes, PictureOfAPathClipStaysBelowTheStrokeDrawnAfterIt)
{
    REQUIRE_TOOL("pdftoppm");
    // Inside a clip that is no rectangle, a transparency group first fills a rectangle under
    // a luminosity soft mask, which becomes pixels of the clip's buffer and then its picture,
    // and then strokes a thin line, which becomes a shape of its own: the picture belongs
    // below the line, where the fill was drawn. Drawn above it, it hides the line (about
    // 34 dB here; 40 dB when kept below).
    const QByteArray group = "q /M gs 0.2 0.4 0.8 rg 36 36 126 54 re f Q "
                             "0.1 0.1 0.1 RG 0.7 w 30 40 m 170 95 l S";
    const QByteArray mask = "<< /Type /Mask /S /Luminosity /G 12 0 R >>";
    QMap<int, QByteArray> objects = onePage(
        "",
        "0.95 0.85 0.3 rg 18 18 162 90 re f q 10 10 m 190 14 l 180 116 l 14 110 l h W n /G Do Q",
        "<< /XObject << /G 11 0 R >> >>");
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R "
                 "/Resources << /XObject << /G 11 0 R >> >> >>";
    const QByteArray noSpace, gray = "/DeviceGray";
    objects[11] = formStream("[0 0 200 120]", group,
                             "<< /ExtGState << /M << /SMask " + mask + " >> >> >>", &noSpace);
    objects[12] = formStream("[0 0 200 120]", "0.35 g 0 0 100 120 re f 1 g 100 0 100 120 re f",
                             "<< >>", &gray);
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/clippicture",
                                              pdffixture::build(objects, "/Root 1 0 R"), 37.0);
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

TEST(OracleWidgetShapes, EnlargedImagesShowTheirSamples)
{
    REQUIRE_TOOL("pdftoppm");
    // Four by four samples drawn 40 points wide: an inline image, an image XObject and a
    // stencil mask. Readers draw such an image as blocks unless it asks to be interpolated;
    // smoothed, every block runs into its neighbours.
    QByteArray samples;
    for (int i = 0; i < 16; ++i)
        samples += QByteArray(1, char((i * 77) & 0xff)) + char((i * 151) & 0xff)
            + char(i % 2 ? 0xff : 0x10);
    const QByteArray mask("\xa0\x50\xa0\x50", 4);
    const QByteArray content = "q 40 0 0 40 10 40 cm BI /W 4 /H 4 /CS /RGB /BPC 8 ID\n" + samples
        + "\nEI Q q 40 0 0 40 80 40 cm /Im Do Q 0 0 0.8 rg q 40 0 0 40 150 40 cm /Mk Do Q";
    QMap<int, QByteArray> objects
        = onePage("", content, "<< /XObject << /Im 11 0 R /Mk 12 0 R >> >>");
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R "
                 "/Resources << /XObject << /Im 11 0 R /Mk 12 0 R >> >> >>";
    objects[11] = "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8 /Length 48 >>\nstream\n"
        + samples + "\nendstream";
    objects[12] = "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true "
                  "/BitsPerComponent 1 /Length 4 >>\nstream\n"
        + mask + "\nendstream";
    // pdftoppm puts some block edges a pixel from where Ghostscript and the raster mode put
    // them (about 25 dB); smoothed, the blocks stay below 19 dB.
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/enlarged",
                                              pdffixture::build(objects, "/Root 1 0 R"), 22.0);
}

TEST(OracleWidgetShapes, EditableFieldFramesKeepTheirWidthWhenEnlarged)
{
    REQUIRE_TOOL("pdftoppm");
    // Text fields the user may fill are painted from their properties; their appearances
    // draw the border as readers build it, inside the rectangle and as wide as /BS /W in
    // points, and the value two points from the left edge. Drawn three times enlarged, a
    // frame one pixel wide or centred on the edge, or text two pixels from it, stands apart
    // from pdftoppm's drawing of the appearance (the text's own font keeps it below 30 dB).
    QMap<int, QByteArray> objects = onePage("5 0 R 6 0 R");
    objects[1] = fieldCatalog("5 0 R 6 0 R");
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (thin) /V (Hello World) /F 4 "
                 "/DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> /Rect [10 80 110 100] /P 3 0 R "
                 "/AP << /N 11 0 R >> >>";
    objects[6] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (wide) /F 4 /BS << /W 3 /S /S >> "
                 "/DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 1] >> /Rect [10 30 110 50] /P 3 0 R "
                 "/AP << /N 12 0 R >> >>";
    objects[11] = formStream("[0 0 100 20]",
                             "0 0 0 RG 1 w 0.5 0.5 99 19 re S BT /Helv 12 Tf 0 g "
                             "2 5.8 Td (Hello World) Tj ET");
    objects[12] = formStream("[0 0 100 20]", "0 0 1 RG 3 w 1.5 1.5 97 17 re S");
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/frames",
                                              pdffixture::build(objects, "/Root 1 0 R"), 23.0, 216);
}
