// Glyphs drawn as the peers draw them, in both drawing modes:
// - characters that no substitute of a font that is not embedded has are drawn by nothing,
//   as Ghostscript draws them, not by the substitute's .notdef box, and their text stays in
//   the page (an invisible run of its own);
// - a Type 3 font without /BaseFont whose glyph procedures paint stencil images is drawn in
//   raster mode too, the right way up, as pdftoppm draws it;
// - squares painted by a radial shading inside a compatibility section (BX ... EX), then
//   labelled in an embedded Type 1C font (WinAnsi, /FirstChar 32), keep their colours and
//   their labels in both modes, as pdftoppm draws them;
// - a line of text lands on the pixel row and quarter-pixel column pdftoppm puts it on, in
//   both modes, wherever its origin falls inside a pixel;
// - a CID font whose program is OpenType CFF draws the glyphs the peers draw: through the
//   CIDToGIDMap of a CIDFontType2 dictionary (as pdftoppm), and through the program's charset
//   when the CFF is CID-keyed and no map is given (as Ghostscript; pdftoppm draws nothing).

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleGlyphDrawing", "oracle", 180);

namespace {

// A small page with one font F1 and the given content and extra objects.
QByteArray onePage(const QByteArray &font, const QByteArray &content,
                   QMap<int, QByteArray> extra = {})
{
    QMap<int, QByteArray> objects = extra;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 60] "
                 "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = font;
    return pdffixture::build(objects, "/Root 1 0 R");
}

// The text runs of page 1 as the probe lists them: (text, render mode).
QList<QPair<QString, int>> textRuns(const QString &pdf)
{
    QList<QPair<QString, int>> runs;
    const testsupport::ToolResult r = testsupport::runProbe({"shapes", pdf, "1"});
    const QJsonArray shapes = QJsonDocument::fromJson(r.out).object().value("shapes").toArray();
    for (const QJsonValue &v : shapes) {
        const QJsonObject s = v.toObject();
        if (s.value("type").toString() == "Text")
            runs.append({s.value("text").toString(), s.value("mode").toInt()});
    }
    return runs;
}

// The 'CFF ' table of an OpenType font file (a bare Type 1C program), empty when none.
QByteArray cffTable(const QString &path)
{
    const QByteArray font = testsupport::readFile(path);
    auto be = [&](qsizetype at, int bytes) {
        quint32 v = 0;
        for (int i = 0; i < bytes && at + i < font.size(); ++i)
            v = v << 8 | uchar(font.at(at + i));
        return v;
    };
    const int tables = int(be(4, 2));
    for (int i = 0; i < tables; ++i) {
        const qsizetype entry = 12 + 16 * qsizetype(i);
        if (font.mid(entry, 4) == "CFF ")
            return font.mid(be(entry + 8, 4), be(entry + 12, 4));
    }
    return QByteArray();
}

} // namespace

TEST(OracleGlyphDrawing, GlyphsASubstituteLacksDrawNothing)
{
    REQUIRE_TOOL("gs");
    // Adobe-Japan1 CIDs 7565 and 7566 (circled 11 and 12, which neither the Droid fallback
    // face nor the Latin one has) and 846, 847 (two kana it has), in a font that is not
    // embedded.
    const QByteArray font = "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular "
                            "/Encoding /Identity-H /DescendantFonts [6 0 R] >>";
    const QMap<int, QByteArray> extra
        = {{6,
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular /CIDSystemInfo "
            "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 7 0 R >>"},
           {7, "<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 4 >>"}};
    const QString dir = testsupport::tempDir() + "/missing";
    const QString pdf = dir + ".pdf";
    ASSERT_TRUE(testsupport::writeFile(
        pdf, onePage(font, "BT /F1 24 Tf 10 20 Td <1D8D1D8E034E034F> Tj ET", extra)));
    ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
    for (const char *mode : {"shapes", "raster"}) {
        SCOPED_TRACE(mode);
        // The two .notdef boxes Ghostscript does not draw give about 20 dB on this page.
        EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                  30.0);
    }
    const QList<QPair<QString, int>> runs = textRuns(pdf);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs.at(0), qMakePair(QString::fromUtf8("\u246a\u246b"), 3))
        << "kept as invisible text";
    EXPECT_EQ(runs.at(1), qMakePair(QString::fromUtf8("\u3045\u3046"), 0));
}

TEST(OracleGlyphDrawing, Type3ImageGlyphsDrawInBothModes)
{
    REQUIRE_TOOL("pdftoppm");
    // A 16 x 16 stencil, 0 paints: a bar along the top and a stem down the left side, so that
    // a picture upside down or mirrored differs.
    QByteArray stencil;
    for (int y = 0; y < 16; ++y) {
        quint16 bits = 0xffff;
        for (int x = 0; x < 16; ++x) {
            if (y < 4 || x < 4)
                bits &= quint16(~(1u << (15 - x)));
        }
        stencil.append(char(bits >> 8)).append(char(bits & 0xff));
    }
    const QByteArray procedure = "1000 0 0 0 800 800 d1 q 800 0 0 800 0 0 cm "
                                 "BI /IM true /W 16 /H 16 /BPC 1 ID "
        + stencil + " EI Q";
    const QByteArray font = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                            "/FontBBox [0 0 800 800] /FirstChar 97 /LastChar 98 "
                            "/Widths [1000 1000] /Encoding << /Differences [97 /a /b] >> "
                            "/CharProcs << /a 6 0 R /b 6 0 R >> /Resources << >> >>";
    const QMap<int, QByteArray> extra = {{6,
                                          "<< /Length " + QByteArray::number(procedure.size())
                                              + " >>\nstream\n" + procedure + "\nendstream"}};
    // Blue glyphs; a page without them against the drawn one is about 12 dB.
    testsupport::expectBothModesMatchPdftoppm(
        testsupport::tempDir() + "/t3image",
        onePage(font, "0 0 1 rg BT /F1 30 Tf 10 15 Td (abab) Tj ET", extra), 28.0);
}

TEST(OracleGlyphDrawing, ShadedSquaresInCompatibilitySectionKeepType1CLabels)
{
    REQUIRE_TOOL("pdftoppm");
    const QString otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!QFile::exists(otf)) {
        if (testsupport::underCi())
            FAIL() << "NimbusSans-Regular.otf not installed";
        GTEST_SKIP() << "NimbusSans-Regular.otf not installed";
    }
    const QByteArray program = cffTable(otf);
    ASSERT_FALSE(program.isEmpty());
    QByteArray widths = "[";
    for (int c = 32; c <= 126; ++c)
        widths += "556 ";
    widths += "]";
    const QByteArray font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular "
                            "/FirstChar 32 /LastChar 126 /Widths "
        + widths + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
    struct Case
    {
        const char *name;
        const char *colourSpace;
        const char *function;
    };
    const Case cases[] = {
        {"rgb", "/DeviceRGB", "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"},
        {"cmyk", "/DeviceCMYK",
         "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 1 0] /C1 [0 0.5 1 0] /N 1 >> "
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.5 1 0] /C1 [1 0 0 0] /N 1 >>] >>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 160 60] /Resources << /Font "
                     "<< /T1_0 5 0 R >> /Shading << /Sh0 8 0 R >> >> /Contents 4 0 R >>";
        const QByteArray content
            = "q 10 10 m 50 10 l 50 50 l 10 50 l h W n q 0 g BX /Sh0 sh EX Q Q\n"
              "q 60 10 40 40 re W n BX /Sh0 sh EX Q\n"
              "BT 0 g /T1_0 1 Tf 12 0 0 12 105 25 Tm (Label)Tj ET";
        objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
            + "\nendstream";
        objects[5] = font;
        objects[6] = "<< /Type /FontDescriptor /FontName /ABCDEF+NimbusSans-Regular /Flags 32 "
                     "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
                     "/CapHeight 700 /StemV 80 /FontFile3 7 0 R >>";
        objects[7] = "<< /Subtype /Type1C /Length " + QByteArray::number(program.size())
            + " >>\nstream\n" + program + "\nendstream";
        objects[8] = QByteArray("<< /ShadingType 3 /ColorSpace ") + c.colourSpace
            + " /Coords [30 30 0 30 30 28] /Extend [true true] /Function " + c.function + " >>";
        const QString dir = testsupport::tempDir() + "/" + c.name;
        // The modes draw the squares' edges a little apart (shapes as Ghostscript, raster as
        // pdftoppm), 30 and 39 dB; without the labels the page is about 22 dB off.
        testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(objects, "/Root 1 0 R"),
                                                  28.0);
        const QList<QPair<QString, int>> runs = textRuns(dir + ".pdf");
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first().first, "Label");
    }
}

TEST(OracleGlyphDrawing, OneLineLandsOnPdftoppmsPixelsWhereverItsOriginFalls)
{
    REQUIRE_TOOL("pdftoppm");
    const QByteArray font
        = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    // At 72 dpi the origin's offsets inside its pixel are the fractions of the Td operands
    // (y counted from the top of the 60-point page). A line a pixel too low is about 19 dB,
    // a quarter pixel across 26 to 30 dB; in place both modes are 46 dB or more.
    const double fractions[] = {0.1, 0.35, 0.6, 0.85};
    for (const double f : fractions) {
        SCOPED_TRACE(f);
        const QByteArray content = "BT /F1 12 Tf " + QByteArray::number(10 + f, 'f', 2) + " "
            + QByteArray::number(20 + 1 - f, 'f', 2) + " Td (Hamburgefonstiv) Tj ET";
        testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/line"
                                                      + QByteArray::number(int(f * 100)),
                                                  onePage(font, content), 40.0);
    }
}

namespace {

// Makes two OpenType CFF subsets of NimbusSans with the glyphs .notdef A B E H R T (glyph
// indices 0..6): dir/plain.otf (a name-keyed CFF) and dir/cid.otf (the same glyphs as a
// CID-keyed CFF whose CIDs are 293, 286, 279, 272, 265, 258, so no CID is its glyph index).
const char *const makeCffSubsets = R"PY(
import sys
from fontTools.ttLib import TTFont
from fontTools.subset import Subsetter, Options
from fontTools.cffLib import FDArrayIndex, FontDict, FDSelect
src, out = sys.argv[1], sys.argv[2]
f = TTFont(src)
o = Options(); o.layout_features = []; o.notdef_outline = True; o.glyph_names = True
o.drop_tables += ['GSUB', 'GPOS', 'GDEF', 'FFTM']
s = Subsetter(o); s.populate(text='ABEHRT'); s.subset(f)
assert f.getGlyphOrder() == ['.notdef', 'A', 'B', 'E', 'H', 'R', 'T'], f.getGlyphOrder()
f.save(out + '/plain.otf')
cff = f['CFF '].cff; top = cff[cff.fontNames[0]]
old = f.getGlyphOrder()
new = ['.notdef'] + ['cid%05d' % (300 - 7 * k) for k in range(1, len(old))]
rename = dict(zip(old, new))
strings = top.CharStrings
strings.charStrings = {rename[k]: v for k, v in strings.charStrings.items()}
top.charset = new
f['hmtx'].metrics = {rename[k]: v for k, v in f['hmtx'].metrics.items()}
for t in f['cmap'].tables:
    t.cmap = {u: rename[g] for u, g in t.cmap.items()}
f.setGlyphOrder(new)
top.ROS = ('Adobe', 'Identity', 0)
top.CIDCount = 301
fd = FontDict(); fd.Private = top.Private; fd.FontMatrix = [0.001, 0, 0, 0.001, 0, 0]
del top.Private
fds = FDArrayIndex(); fds.append(fd); top.FDArray = fds
select = FDSelect(); select.format = 3; select.gidArray = [0] * len(new); top.FDSelect = select
for n in new:
    strings[n].private = fd.Private
f['post'].formatType = 3.0
f.save(out + '/cid.otf')
)PY";

} // namespace

TEST(OracleGlyphDrawing, OpenTypeCffProgramsInCidFontsDrawTheirGlyphs)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!QFile::exists(otf)) {
        if (testsupport::underCi())
            FAIL() << "NimbusSans-Regular.otf not installed";
        GTEST_SKIP() << "NimbusSans-Regular.otf not installed";
    }
    const QString dir = testsupport::tempDir();
    const testsupport::ToolResult made
        = testsupport::runTool("/usr/bin/python3", {"-c", makeCffSubsets, otf, dir});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    // CIDToGIDMap of the first case: the codes of A B E H R T (65 66 69 72 82 84) to glyphs
    // 1..6; every other CID to glyph 0.
    QByteArray map(2 * 85, '\0');
    const int letters[] = {65, 66, 69, 72, 82, 84};
    for (int i = 0; i < 6; ++i)
        map[2 * letters[i] + 1] = char(i + 1);
    struct Case
    {
        const char *name;
        const char *program; // file in dir
        QByteArray descendant;
        QByteArray fontFile;
        QByteArray text; // "THEBAR" in the case's CIDs
        bool ghostscript; // the peer that draws the case: Ghostscript, else pdftoppm
    };
    const Case cases[] = {
        {"type2-map", "plain.otf",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Subset /CIDToGIDMap 8 0 R "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
         "/FontDescriptor 7 0 R /DW 700 >>",
         "/FontFile2", "<005400480045004200410052>", false},
        {"type0-charset", "cid.otf",
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Subset "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
         "/FontDescriptor 7 0 R /DW 700 >>",
         "/FontFile3", "<010201100117011E01250109>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray program = testsupport::readFile(dir + "/" + c.program);
        ASSERT_FALSE(program.isEmpty());
        const QByteArray streamKind = c.fontFile == "/FontFile3" ? "/Subtype /OpenType " : "";
        const QMap<int, QByteArray> extra
            = {{6, c.descendant},
               {7,
                "<< /Type /FontDescriptor /FontName /Subset /Flags 32 /FontBBox [0 -200 1000 900] "
                "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 "
                    + c.fontFile + " 9 0 R >>"},
               {8,
                "<< /Length " + QByteArray::number(map.size()) + " >>\nstream\n" + map
                    + "\nendstream"},
               {9,
                "<< " + streamKind + "/Length " + QByteArray::number(program.size())
                    + " >>\nstream\n" + program + "\nendstream"}};
        const QByteArray font = "<< /Type /Font /Subtype /Type0 /BaseFont /Subset "
                                "/Encoding /Identity-H /DescendantFonts [6 0 R] >>";
        const QByteArray pdf = onePage(font, "BT /F1 24 Tf 10 20 Td " + c.text + " Tj ET", extra);
        const QString base = dir + "/" + c.name;
        if (!c.ghostscript) {
            // No glyphs are 13 dB off pdftoppm; the right ones 46 dB or more.
            testsupport::expectBothModesMatchPdftoppm(base, pdf, 30.0);
            continue;
        }
        ASSERT_TRUE(testsupport::writeFile(base + ".pdf", pdf));
        ASSERT_EQ(testsupport::ghostscriptPage(base + ".pdf", base + ".ppm").exitCode, 0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // Ghostscript smooths glyph edges its own way: the right glyphs are 28 dB off it
            // (as pdftoppm is on the first case), none 13 dB.
            EXPECT_GE(testsupport::renderPsnr(base + ".pdf", mode, base + "-" + mode + ".ppm",
                                              base + ".ppm"),
                      24.0);
        }
    }
}

namespace {

// Makes dir/mac.ttf: DejaVuSans cut down to .notdef and "check" (U+2714), whose only
// character map is a Macintosh Roman (1,0) table sending code 33 to the check, with glyph
// names kept (from which FreeType makes up a Unicode map of its own), as in the symbolic
// subsets form generators embed for their check boxes.
const char *const makeMacOnlySubset = R"PY(
import sys
from fontTools.ttLib import TTFont, newTable
from fontTools.subset import Subsetter, Options
from fontTools.ttLib.tables._c_m_a_p import cmap_format_6
src, out = sys.argv[1], sys.argv[2]
f = TTFont(src)
o = Options(); o.layout_features = []; o.notdef_outline = True; o.glyph_names = True
o.drop_tables += ['GSUB', 'GPOS', 'GDEF', 'FFTM', 'kern']
s = Subsetter(o); s.populate(unicodes=[0x2714]); s.subset(f)
check = f.getBestCmap()[0x2714]
table = cmap_format_6(6); table.platformID = 1; table.platEncID = 0; table.language = 0
table.cmap = {33: check}
f['cmap'] = newTable('cmap'); f['cmap'].tableVersion = 0; f['cmap'].tables = [table]
f['post'].formatType = 2.0
f.save(out + '/mac.ttf')
)PY";

} // namespace

// A symbolic TrueType subset without /Encoding whose only character map is (1,0): code 33
// goes through that map to the check, in both modes, as pdftoppm draws it (not through the
// Unicode map FreeType makes up from the glyph names, where 33 is no glyph).
TEST(OracleGlyphDrawing, SymbolicSubsetWithOnlyAMacintoshMapDrawsItsGlyph)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(ttf)) {
        if (testsupport::underCi())
            FAIL() << "DejaVuSans.ttf not installed";
        GTEST_SKIP() << "DejaVuSans.ttf not installed";
    }
    const QString dir = testsupport::tempDir();
    const testsupport::ToolResult made
        = testsupport::runTool("/usr/bin/python3", {"-c", makeMacOnlySubset, ttf, dir});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    const QByteArray program = testsupport::readFile(dir + "/mac.ttf");
    ASSERT_FALSE(program.isEmpty());
    const QMap<int, QByteArray> extra
        = {{6,
            "<< /Type /FontDescriptor /FontName /AAAAAC+Check /Flags 4 "
            "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 "
            "/CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"},
           {7,
            "<< /Length " + QByteArray::number(program.size()) + " >>\nstream\n" + program
                + "\nendstream"}};
    const QByteArray font = "<< /Type /Font /Subtype /TrueType /BaseFont /AAAAAC+Check "
                            "/FirstChar 33 /LastChar 33 /Widths [838] /FontDescriptor 6 0 R >>";
    // The .notdef box instead of the check is about 17 dB off pdftoppm.
    testsupport::expectBothModesMatchPdftoppm(
        dir + "/mac", onePage(font, "BT /F1 40 Tf 10 12 Td (!!!) Tj ET", extra), 30.0);
}
