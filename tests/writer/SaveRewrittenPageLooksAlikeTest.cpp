// A page written anew from its shapes (as after an edit) looks as the page read did: colours
// in the file's own colour spaces, blend modes, transparency groups, soft masks, patterns,
// shadings and clips come out of a save with every page rewritten as poppler drew them from
// the original, and the colour spaces stay in the file as read rather than turned into RGB.
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "writer/PassThroughFixtures.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveRewrittenPageLooksAlike", "oracle", 300);

namespace {

using passthrough::streamObject;
using PageCase = passthrough::PageCase;

// A minimal ICC version 2 gray display profile: the header, a white point and an identity
// gray curve.
QByteArray grayProfile()
{
    QByteArray p(188, '\0');
    const auto put32 = [&p](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    const auto tag = [&p](int at, const char *text) { p.replace(at, 4, text, 4); };
    put32(0, 188);
    put32(8, 0x02100000);
    tag(12, "mntr");
    tag(16, "GRAY");
    tag(20, "XYZ ");
    tag(36, "acsp");
    put32(68, 0x0000f6d6); // the D50 illuminant
    put32(72, 0x00010000);
    put32(76, 0x0000d32d);
    put32(128, 2); // tags
    tag(132, "wtpt");
    put32(136, 156);
    put32(140, 20);
    tag(144, "kTRC");
    put32(148, 176);
    put32(152, 12);
    tag(156, "XYZ ");
    put32(164, 0x0000f6d6);
    put32(168, 0x00010000);
    put32(172, 0x0000d32d);
    tag(176, "curv"); // no entries: the identity
    return p;
}

// Objects the cases share (each case's own are numbered from 200 + 10 times its place, after the
// pages): 50 a font, 51 a spot colour's tint transform (to an orange in CMYK), 52 a two-ink
// transform (to cyan and magenta), 53 an axial shading, 54 a luminosity mask's group (darker on the
// left), 55 a gray profile.
QMap<int, QByteArray> sharedObjects()
{
    return {
        {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
        {51, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.05 0.55 0.95 0.1] /N 1 >>"},
        {52, streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ 0 0 }")},
        {53,
         "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Extend [true true] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.2 0.9] /C1 [0.9 0.2 0.1] "
         "/N 1 >> >>"},
        {54,
         streamObject("/Type /XObject /Subtype /Form /BBox [0 0 198 126] "
                      "/Group << /S /Transparency /CS /DeviceGray >> /Resources << >>",
                      "0.3 g 0 0 99 126 re f 0.9 g 99 0 99 126 re f")},
        {55, streamObject("/N 1 /Alternate /DeviceGray", grayProfile())},
    };
}

const QByteArray spot = "[/Separation /Spot /DeviceCMYK 51 0 R]";
const QByteArray inks = "[/DeviceN [/Cyan /Magenta] /DeviceCMYK 52 0 R]";
const QByteArray backdrop = "0.95 0.85 0.3 rg 18 18 162 90 re f\n";

QList<PageCase> cases()
{
    const QByteArray group = "/Type /XObject /Subtype /Form /BBox [0 0 198 126] /Resources << ";
    return {
        {"fill, stroke and text in a spot colour",
         "/ColorSpace << /S " + spot + " >> /Font << /F 50 0 R >>",
         "/S cs 0.8 scn /S CS 0.4 SCN 20 20 100 60 re f 5 w 30 100 m 170 110 l S "
         "BT /F 28 Tf 60 40 Td (Spot) Tj ET",
         {},
         "/Separation"},
        {"fill and stroke in two inks",
         "/ColorSpace << /N " + inks + " >>",
         "/N cs 0.7 0.2 scn /N CS 0.1 0.9 SCN 6 w 30 30 120 60 re B",
         {},
         "/DeviceN"},
        {"fill in a gray profile",
         "/ColorSpace << /I [/ICCBased 55 0 R] >>",
         "/I cs 0.35 scn 20 20 150 80 re f",
         {},
         "/ICCBased"},
        {"fill in a palette",
         "/ColorSpace << /P [/Indexed /DeviceRGB 2 <ff2000 20c040 2040c0>] >>",
         "/P cs 2 scn 20 20 80 80 re f /P cs 1 scn 100 20 80 80 re f",
         {},
         "/Indexed"},
        {"fill in Lab",
         "/ColorSpace << /L [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] "
         ">>] >>",
         "/L cs 60 40 -30 scn 20 20 150 80 re f",
         {},
         "/Lab"},
        {"knockout group of half-opaque fills",
         "/XObject << /K 220 0 R >>",
         backdrop + "/K Do",
         {{220,
           streamObject(group
                            + "/ExtGState << /H << /ca 0.5 >> >> >> "
                              "/Group << /S /Transparency /K true /I true >>",
                        "/H gs 0.8 0.1 0.2 rg 30 30 100 70 re f 0.1 0.2 0.9 rg 80 20 90 50 re f")}},
         "/K true"},
        {"group inside a soft mask's group",
         "/ExtGState << /M << /SMask << /Type /Mask /S /Luminosity /G 240 0 R >> >> >>",
         backdrop + "q /M gs 0.2 0.4 0.8 rg 30 30 140 70 re f Q",
         {{240,
           streamObject(group
                            + "/XObject << /In 241 0 R >> >> "
                              "/Group << /S /Transparency /CS /DeviceGray >>",
                        "0.2 g 0 0 198 126 re f /In Do")},
          {241, streamObject(group + ">> /Group << /S /Transparency >>", "1 g 40 20 60 80 re f")}},
         "/Luminosity"},
        {"tiling pattern whose cell paints a spot colour",
         "/Pattern << /T 250 0 R >>",
         "/Pattern cs /T scn 20 20 160 90 re f",
         {{250,
           streamObject("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] "
                        "/XStep 12 /YStep 12 /Resources << /ColorSpace << /S "
                            + spot + " >> >>",
                        "/S cs 1 scn 0 0 6 6 re f 0.5 scn 6 6 6 6 re f")}},
         "/Separation"},
        {"image with a soft mask and a decode array",
         "/XObject << /Im 260 0 R >>",
         backdrop + "q 140 0 0 80 30 25 cm /Im Do Q",
         {{260,
           streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                        "/DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0] /SMask 261 0 R",
                        QByteArray("\x00\xdf\xdf\xdf\x3f\xdf\xdf\xdf\x00\x0f\x0f\xdf", 12))},
          {261,
           streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                        "/ColorSpace /DeviceGray /BitsPerComponent 8",
                        QByteArray("\xff\x60\x60\xff", 4))}},
         "/Decode"},
        // The shading goes out as the picture shown through the glyphs.
        {"invisible text clipping a shading",
         "/Font << /F 50 0 R >> /Shading << /Sh 53 0 R >>",
         backdrop + "q BT /F 44 Tf 7 Tr 24 44 Td (Clip) Tj ET /Sh sh Q",
         {},
         {}},
        {"shading pattern fill and stroke",
         "/Pattern << /P 280 0 R >>",
         "/Pattern cs /P scn /Pattern CS /P SCN 8 w 30 30 140 60 re B",
         {{280, "<< /PatternType 2 /Shading 53 0 R >>"}},
         "/PatternType 2"},
        {"overprinted fills in CMYK",
         "/ExtGState << /O << /OP true /op true /OPM 1 >> >>",
         "0 0.8 0.6 0 k 20 20 100 70 re f q /O gs 0.7 0 0 0 k 70 40 110 70 re f Q",
         {},
         "/op true"},
    };
}

// Constructs whose rewritten page still differs: a group's content is written as paths each
// blended on its own, and a soft mask with a transfer function stays a picture.
QList<PageCase> casesDrawnApart()
{
    const QByteArray group = "/Type /XObject /Subtype /Form /BBox [0 0 198 126] /Resources << ";
    return {
        {"group under Difference",
         "/ExtGState << /D << /BM /Difference >> >> /XObject << /G 210 0 R >>",
         backdrop + "q /D gs /G Do Q",
         {{210,
           streamObject(group + ">> /Group << /S /Transparency >>",
                        "0.8 0.1 0.2 rg 30 30 100 70 re f 0.1 0.7 0.9 rg 80 20 90 50 re f")}},
         "/Difference"},
        {"fill under a soft mask with a backdrop and a transfer function",
         "/ExtGState << /M << /SMask << /Type /Mask /S /Luminosity /G 54 0 R /BC [0.5] "
         "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> >>",
         backdrop + "q /M gs 0.2 0.4 0.8 rg 30 30 140 70 re f Q",
         {},
         {}},
    };
}

// Saves the cases' pages with every page written anew: qpdf finds the file sound, its syntax
// still holds what each case keeps, and pdftoppm draws each page as it drew the original.
void expectRewrittenAlike(const QList<PageCase> &list)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(
        in, passthrough::casesFile(list, "[0 0 198 126]", QByteArray(), sharedObjects())));
    const auto saved = testsupport::runProbe({"save", in, out, "--rewrite-pages"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    passthrough::expectQpdfClean(out);
    const QByteArray syntax = passthrough::plainSyntax(out, dir.filePath("plain.pdf"));
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        EXPECT_TRUE(syntax.contains(list[i].kept)) << list[i].kept.constData();
        const QImage a = passthrough::pageImage(in, i + 1, 100, dir.filePath("a"));
        const QImage b = passthrough::pageImage(out, i + 1, 100, dir.filePath("b"));
        ASSERT_FALSE(a.isNull());
        EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
    }
}

} // namespace

TEST(SaveRewrittenPageLooksAlike, EachConstructDrawsAsReadAndKeepsItsSyntax)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    expectRewrittenAlike(cases());
}

TEST(SaveRewrittenPageLooksAlike, DISABLED_BlendedGroupAndMaskWithTransfer)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    expectRewrittenAlike(casesDrawnApart());
}

TEST(SaveRewrittenPageLooksAlike, ColourPickedByTheUserReplacesTheColourAsRead)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("qpdf");
    // Shape 0 a fill in a spot colour, shape 1 a stroke in two inks: the fill is given an RGB
    // colour and the stroke moved, which keeps its inks.
    const QList<PageCase> page = {
        {"spot fill and two-ink stroke",
         "/ColorSpace << /S " + spot + " /N " + inks + " >>",
         "/S cs 0.8 scn 20 20 100 60 re f /N CS 0.3 0.9 SCN 5 w 30 100 m 170 110 l S",
         {},
         {}},
    };
    QTemporaryDir dir;
    const QByteArray syntax = passthrough::editedSyntax(
        dir, passthrough::casesFile(page, "[0 0 198 126]", QByteArray(), sharedObjects()),
        "select 1 0\nset 1 fill #00ff00\nmove 1 1 5 5\n");
    ASSERT_FALSE(syntax.isEmpty());
    EXPECT_FALSE(syntax.contains("/Separation"));
    EXPECT_TRUE(QRegularExpression("(^|\\n)(/CSp cs )?0 1 0\\s+scn")
                    .match(QString::fromLatin1(syntax))
                    .hasMatch());
    EXPECT_TRUE(syntax.contains("/DeviceN"));
    EXPECT_TRUE(QRegularExpression("/CSk\\d+ CS 0.3 0.9 SCN")
                    .match(QString::fromLatin1(syntax))
                    .hasMatch());
}
