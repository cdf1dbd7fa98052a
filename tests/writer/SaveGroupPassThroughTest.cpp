// Content the reader draws into one picture because a soft mask, a blend mode or a
// transparency group applies goes out of a plain save as the file painted it: the form or
// image is copied and painted by Do under the same state (a shading by sh), pdfimages lists
// no new pictures, poppler draws each page as it drew the original, and a second save draws
// as the first. A moved group stays a group, drawn moved.
// The saves write every page anew from its shapes (--rewrite-pages): a plain save copies a
// page the user did not change as read, and these check what the writer keeps when it does not.
#include "pdf/PdfFixtures.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"
#include "writer/PassThroughFixtures.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveGroupPassThrough", "oracle", 300);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

using GroupCase = passthrough::PageCase;

// Objects every case may use: 5 a transparency group of two squares, 6 a luminosity mask's
// group (darker on the left, so the mask fades the left half), 7 a 2 x 2 RGB image and 8 its
// own soft mask, 9 a plain form of one square.
QMap<int, QByteArray> sharedObjects()
{
    const QByteArray rgb("\xff\x20\x20\x20\xc0\x20\x20\x20\xff\xf0\xf0\x20", 12);
    return {
        {5,
         passthrough::streamObject(
             "/Type /XObject /Subtype /Form /BBox [20 20 180 110] "
             "/Group << /S /Transparency >> /Resources << >>",
             "0.9 0.1 0.1 rg 20 20 110 90 re f 0.1 0.6 0.1 rg 70 40 110 50 re f")},
        {6,
         passthrough::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 130] "
                                   "/Group << /S /Transparency /CS /DeviceGray >> /Resources << >>",
                                   "0.35 g 0 0 100 130 re f 1 g 100 0 100 130 re f")},
        {7,
         passthrough::streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                   "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                   rgb)},
        {8,
         passthrough::streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                   QByteArray("\xff\x80\x80\xff", 4))},
        {9,
         passthrough::streamObject(
             "/Type /XObject /Subtype /Form /BBox [0 0 200 130] /Resources << >>",
             "0.2 0.3 0.9 rg 30 30 140 70 re f")},
    };
}

// On whole pixels at 100 dpi (18 pt are 25 pixels; pages are 11 by 7 such steps), so that
// its edges are not anti-aliased:
// how a rewritten path's edge pixels come out is no matter of these tests.
const QByteArray groupBackdrop = "0.95 0.85 0.3 rg 18 18 162 90 re f\n";
const QByteArray groupLumMask = "<< /Type /Mask /S /Luminosity /G 6 0 R >>";

QList<GroupCase> groupCases()
{
    const QByteArray axialShading
        = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [36 0 162 0] /Extend [true true] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.1 0.2 0.9] /C1 [0.9 0.2 0.1] "
          "/N 1 >> >>";
    return {
        {"group under a luminosity soft mask",
         "/ExtGState << /M << /SMask " + groupLumMask + " >> >> /XObject << /G 5 0 R >>",
         groupBackdrop + "q /M gs /G Do Q",
         {},
         "/Luminosity"},
        {"image under Multiply",
         "/ExtGState << /B << /BM /Multiply >> >> /XObject << /I 7 0 R >>",
         groupBackdrop + "q /B gs 126 0 0 54 36 36 cm /I Do Q",
         {},
         "/Multiply"},
        {"image with its own soft mask under Multiply, half opaque",
         "/ExtGState << /B << /BM /Multiply /ca 0.5 >> >> /XObject << /I 20 0 R >>",
         groupBackdrop + "q /B gs 126 0 0 54 36 36 cm /I Do Q",
         {{20,
           passthrough::streamObject(
               "/Type /XObject /Subtype /Image /Width 2 /Height 2 /SMask 8 0 R "
               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
               QByteArray("\xff\x20\x20\x20\xc0\x20\x20\x20\xff\xf0\xf0\x20", 12))}},
         "/Multiply"},
        // Faded by the fill opacity alone, the file's image (with its own soft mask or
        // without) is painted again under that opacity, not written as a faded copy.
        {"image with its own soft mask, turned, faded by the fill opacity",
         "/ExtGState << /H << /ca 0.4 >> >> /XObject << /I 20 0 R >>",
         groupBackdrop + "q /H gs 110.85 64 -48 83.14 80 10 cm /I Do Q",
         {{20,
           passthrough::streamObject(
               "/Type /XObject /Subtype /Image /Width 2 /Height 2 /SMask 8 0 R "
               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
               QByteArray("\xff\x20\x20\x20\xc0\x20\x20\x20\xff\xf0\xf0\x20", 12))}},
         "/ca 0.4"},
        {"image faded by the fill opacity",
         "/ExtGState << /H << /ca 0.6 >> >> /XObject << /I 7 0 R >>",
         groupBackdrop + "q /H gs 126 0 0 54 36 36 cm /I Do Q",
         {},
         "/ca 0.6"},
        {"non-isolated group holding a masked form, under Screen",
         "/ExtGState << /S << /BM /Screen >> >> /XObject << /N 30 0 R >>",
         groupBackdrop + "q /S gs /N Do Q",
         {{30,
           passthrough::streamObject(
               "/Type /XObject /Subtype /Form /BBox [10 10 190 110] "
               "/Group << /S /Transparency /I false >> /Resources << /ExtGState << "
               "/M << /SMask "
                   + groupLumMask + " >> >> /XObject << /P 9 0 R >> >>",
               "q /M gs /P Do Q")}},
         "/Screen"},
        {"axial shading painted by sh under a luminosity soft mask, clipped",
         "/ExtGState << /M << /SMask " + groupLumMask + " >> >> /Shading << /S 40 0 R >>",
         groupBackdrop + "q 36 36 126 54 re W n /M gs /S sh Q",
         {{40, axialShading}},
         "/ShadingType 2"},
        {"axial shading painted by sh under Multiply",
         "/ExtGState << /B << /BM /Multiply >> >> /Shading << /S 40 0 R >>",
         groupBackdrop + "q 36 36 126 54 re W n /B gs /S sh Q",
         {{40, axialShading}},
         "/Multiply"},
        {"fill, stroke and text under an alpha soft mask with a backdrop",
         "/ExtGState << /A << /SMask << /Type /Mask /S /Alpha /G 5 0 R /BC [0] >> >> >> "
         "/Font << /F 50 0 R >>",
         groupBackdrop
             + "q /A gs 0.2 0.4 0.8 rg 36 36 126 54 re f 0.8 0.1 0.1 RG 4 w 30 30 m 170 100 l S "
               "0 0.3 0 rg BT /F 20 Tf 40 58 Td (Masked words) Tj ET Q",
         {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
         "/Alpha"},
        {"text and a curve under a luminosity soft mask, in CMYK",
         "/ExtGState << /M << /SMask " + groupLumMask + " >> >> /Font << /F 50 0 R >>",
         groupBackdrop
             + "q /M gs 0 0.8 0.6 0.1 k 30 40 m 60 110 140 110 170 40 c h f "
               "0 0 0 1 k BT /F 16 Tf 2 Tr 0.5 w 36 60 Td (Luminous) Tj ET Q",
         {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
         "/Luminosity"},
        {"text under Multiply, half opaque",
         "/ExtGState << /B << /BM /Multiply /ca 0.5 >> >> /Font << /F 50 0 R >>",
         groupBackdrop + "q /B gs 0.1 0.2 0.9 rg BT /F 28 Tf 30 50 Td (Blended) Tj ET Q",
         {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
         "/Multiply"},
        {"fill too faint to show under an alpha soft mask",
         "/ExtGState << /F << /ca 0.001 /SMask << /Type /Mask /S /Alpha /G 5 0 R >> >> >>",
         groupBackdrop + "q /F gs 0.2 0.4 0.8 rg 36 36 126 54 re f Q",
         {},
         "/ca 0.001"},
        // A pattern's space is the page's, not the user space of the painting that uses it:
        // the scaled stroke and the run in a moved text space must keep the file's pattern
        // where it lay.
        {"dashed stroke with a shading pattern under a luminosity soft mask, scaled",
         "/ExtGState << /M << /SMask " + groupLumMask + " >> >> /Pattern << /P 41 0 R >>",
         groupBackdrop
             + "q /M gs 2 0 0 1.5 0 0 cm /Pattern CS /P SCN 5 w [6 3] 0 d 15 20 m 85 65 l S Q",
         {{40, axialShading}, {41, "<< /PatternType 2 /Shading 40 0 R >>"}},
         "/PatternType 2"},
        {"text filled with a shading pattern under Multiply",
         "/ExtGState << /B << /BM /Multiply >> >> /Pattern << /P 41 0 R >> "
         "/Font << /F 50 0 R >>",
         groupBackdrop + "q /B gs /Pattern cs /P scn BT /F 30 Tf 1 0 0 1 24 48 Tm (Shaded) Tj ET Q",
         {{40, axialShading},
          {41, "<< /PatternType 2 /Shading 40 0 R /Matrix [1 0 0 1 10 0] >>"},
          {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}},
         "/PatternType 2"},
        // Painted through its glyphs as a clip, a run with a pattern fill is one picture even
        // without a mask: it stays text with the pattern as its colour.
        {"text filled with a shading pattern",
         "/Pattern << /P 41 0 R >> /Font << /F 50 0 R >>",
         groupBackdrop + "q /Pattern cs /P scn BT /F 30 Tf 1 0 0 1 24 48 Tm (Patterned) Tj ET Q",
         {{40, axialShading},
          {41, "<< /PatternType 2 /Shading 40 0 R /Matrix [1 0 0 1 10 0] >>"},
          {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}},
         "/PatternType 2"},
        // Glyphs of one rectangle each ("I", "l"): readers clip the pattern to each string's
        // glyphs at once, and a string cut into one per glyph draws their stems wider.
        {"text filled with a shading pattern, glyphs that are rectangles",
         "/Pattern << /P 41 0 R >> /Font << /F 50 0 R >>",
         groupBackdrop
             + "q /Pattern cs /P scn BT /F 31 Tf 1 0 0 1 21.3 47.6 Tm (Ill lll Hill) Tj ET Q",
         {{40, axialShading},
          {41, "<< /PatternType 2 /Shading 40 0 R >>"},
          {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
         "/PatternType 2"},
        // Filled in a colour and stroked with the pattern: the fill is the file's run in a
        // colour, painted before the stroke.
        {"text filled in a colour and stroked with a shading pattern",
         "/Pattern << /P 41 0 R >> /Font << /F 50 0 R >>",
         groupBackdrop
             + "q /Pattern CS /P SCN 0.9 0.9 1 rg 2.5 w BT 2 Tr /F 34 Tf 24 44 Td (Edged) Tj ET Q",
         {{40, axialShading},
          {41, "<< /PatternType 2 /Shading 40 0 R >>"},
          {50, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}},
         "/PatternType 2"},
        {"fill with an uncoloured tiling pattern under an alpha soft mask",
         "/ExtGState << /A << /SMask << /Type /Mask /S /Alpha /G 5 0 R >> >> >> "
         "/ColorSpace << /PC [/Pattern /DeviceRGB] >> /Pattern << /T 42 0 R >>",
         groupBackdrop + "q /A gs /PC cs 0.1 0.3 0.8 /T scn 36 36 126 54 re f Q",
         {{42,
           passthrough::streamObject("/PatternType 1 /PaintType 2 /TilingType 1 "
                                     "/BBox [0 0 12 12] /XStep 12 /YStep 12 /Resources << >>",
                                     "0 0 6 6 re f 6 6 6 6 re f")}},
         "/PaintType 2"},
        // Nothing shows, but the mask's image is the file's and stays listed.
        {"empty group under a soft mask whose group paints an image",
         "/ExtGState << /E << /SMask << /Type /Mask /S /Luminosity /G 43 0 R >> >> >> "
         "/XObject << /N 44 0 R >>",
         groupBackdrop + "q /E gs /N Do Q",
         {{43,
           passthrough::streamObject(
               "/Type /XObject /Subtype /Form /BBox [0 0 200 130] "
               "/Group << /S /Transparency /CS /DeviceRGB >> /Resources << /XObject << "
               "/I 7 0 R >> >>",
               "160 0 0 100 20 15 cm /I Do")},
          {44,
           passthrough::streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 130] "
                                     "/Group << /S /Transparency >> /Resources << >>",
                                     "q Q")}},
         "/Luminosity"},
        // Inside a clip that is no rectangle, each masked fill stays content under the clip.
        {"two fills under a soft mask whose group paints an image, inside a frame clip",
         "/ExtGState << /E << /SMask << /Type /Mask /S /Luminosity /G 43 0 R >> >> >>",
         groupBackdrop
             + "q 10 10 178 106 re 40 40 118 46 re W* n /E gs 0.2 0.4 0.8 rg 18 18 162 90 re f "
               "/E gs 0.8 0.2 0.2 rg 30 60 140 40 re f Q",
         {{43,
           passthrough::streamObject(
               "/Type /XObject /Subtype /Form /BBox [0 0 200 130] "
               "/Group << /S /Transparency /CS /DeviceRGB >> /Resources << /XObject << "
               "/I 7 0 R >> >>",
               "160 0 0 100 20 15 cm /I Do")}},
         "/Luminosity"},
        {"image under an alpha soft mask inside a triangle clip",
         "/ExtGState << /A << /SMask << /Type /Mask /S /Alpha /G 5 0 R >> >> >> "
         "/XObject << /I 7 0 R >>",
         groupBackdrop + "q 10 10 m 190 10 l 100 125 l h W n /A gs 160 0 0 100 20 15 cm /I Do Q",
         {},
         "/Alpha"},
    };
}

// One page per case, 198 x 126, after the objects every case may use.
QByteArray groupCasesFile(const QList<GroupCase> &cases, const QByteArray &rotate = QByteArray())
{
    return passthrough::casesFile(cases, "[0 0 198 126]", rotate, sharedObjects());
}
} // namespace

TEST(SaveGroupPassThrough, MaskedAndBlendedContentIsPaintedAsRead)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdffonts");
    REQUIRE_TOOL("qpdf");
    const QList<GroupCase> cases = groupCases();
    // Upright pages, and pages turned a quarter (the shapes are read turned with the page).
    for (const QByteArray &rotate : {QByteArray(), QByteArray("/Rotate 90 ")}) {
        SCOPED_TRACE(rotate.isEmpty() ? "upright" : "turned");
        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                      again = dir.filePath("again.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, groupCasesFile(cases, rotate)));
        ASSERT_NO_FATAL_FAILURE(passthrough::saveTwiceQpdfClean(in, out, again));
        const QByteArray syntax = passthrough::plainSyntax(out, dir.filePath("plain.pdf"));
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(passthrough::listedImages(out, i + 1), passthrough::listedImages(in, i + 1));
            EXPECT_TRUE(syntax.contains(cases[i].kept)) << cases[i].kept.constData();
            const QImage a = passthrough::pageImage(in, i + 1, 100, dir.filePath("a"));
            const QImage b = passthrough::pageImage(out, i + 1, 100, dir.filePath("b"));
            const QImage c = passthrough::pageImage(again, i + 1, 100, dir.filePath("c"));
            ASSERT_FALSE(a.isNull());
            EXPECT_GE(testsupport::imagePsnr(a, b), 45.0);
            EXPECT_EQ(b, c);
            // Text painted under the state stays text in its font.
            const QString page = QString::number(i + 1);
            const auto words = [&page](const QString &file) {
                return runTool("pdftotext", {"-f", page, "-l", page, file, "-"}).out.simplified();
            };
            EXPECT_EQ(words(out), words(in));
            const auto fonts = [&page](const QString &file) {
                const QList<QByteArray> lines
                    = runTool("pdffonts", {"-f", page, "-l", page, file}).out.split('\n');
                QByteArrayList names;
                for (qsizetype l = 2; l < lines.size(); ++l)
                    names << lines[l].split(' ').value(0);
                return names;
            };
            EXPECT_EQ(fonts(out), fonts(in));
        }
        EXPECT_TRUE(syntax.contains("/Transparency"));
    }
}

TEST(SaveGroupPassThrough, MovedGroupStaysAGroupDrawnMoved)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    // The masked group over a plain backdrop: shape 0 is the backdrop, 1 the group's picture.
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    const QByteArray syntax
        = passthrough::editedSyntax(dir, groupCasesFile({groupCases().at(0)}), "move 1 1 12 6\n");
    EXPECT_TRUE(syntax.contains("/Luminosity"));
    EXPECT_TRUE(QRegularExpression("/Im\\d+\\s+Do").match(QString::fromLatin1(syntax)).hasMatch());
    // At 72 dpi a point is a pixel: the group's area of the original, 12 right and 6 down
    // (page units run downwards), is the saved page's; the mask moves with the group.
    const QImage a = passthrough::pageImage(in, 1, 72, dir.filePath("a"));
    const QImage b = passthrough::pageImage(out, 1, 72, dir.filePath("b"));
    ASSERT_FALSE(a.isNull());
    ASSERT_EQ(a.size(), b.size());
    // Inside the group's box (20..180 x 16..106 from the top) and the backdrop (18..180 x
    // 18..108), moved or not.
    const QRect area(22, 20, 143, 80);
    EXPECT_GE(testsupport::imagePsnr(a.copy(area), b.copy(area.translated(12, 6))), 40.0);
}

TEST(SaveGroupPassThrough, PictureOfContentIsWrittenLosslessly)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    // A soft mask with a transfer function is nothing the writer sets again: the masked fill
    // stays the picture the reader made of it, which a plain save must not make lossy.
    const QList<GroupCase> cases = {
        {"fill under a soft mask with a transfer function",
         "/ExtGState << /T << /SMask << /Type /Mask /S /Luminosity /G 6 0 R /TR << /FunctionType "
         "2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> >>",
         groupBackdrop + "q /T gs 0.2 0.4 0.8 rg 36 36 126 54 re f Q",
         {},
         {}},
    };
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, groupCasesFile(cases)));
    const auto saved = runProbe({"save", in, out, "--rewrite-pages"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    passthrough::expectQpdfClean(out);
    const QByteArray listed = runTool("pdfimages", {"-list", out}).out;
    EXPECT_GE(passthrough::listedImages(out), 1) << listed.constData();
    EXPECT_FALSE(listed.contains("jpeg")) << listed.constData();
    EXPECT_FALSE(listed.contains("jpx")) << listed.constData();
}
