// Text whose codes are one to four bytes long (a UTF-8-like embedded encoding CMap over an
// embedded CID font): every character is drawn, read as text and written by a plain save,
// checked against pdftoppm and pdftotext of the original.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveLongCodesOracle", "oracle", 180);

namespace savelongcodes {

using testsupport::pdftoppmPagePsnr;
using testsupport::runProbe;
using testsupport::runTool;
using testsupport::ToolResult;

QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// What the page shows: 一 (a one-byte code), 中 (two), 文 and 字 (three, one cidrange) and
// 体 (four), each code read by the codespace ranges of its length.
const char *const shownText = "\u4e00\u4e2d\u6587\u5b57\u4f53";

// The codespace ranges of a UTF-8-like encoding, 1 to 4 bytes.
const char *const utf8Codespaces
    = "4 begincodespacerange <00> <7F> <C080> <DFBF> <E08080> <EFBFBF>\n"
      "<F0808080> <F7BFBFBF> endcodespacerange\n";

QByteArray cmapText(const QByteArray &name, const QByteArray &body)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /" + name
        + " def\n" + body + "endcmap CMapName currentdict /CMap defineresource pop end end";
}

// One shape of encoding: the CMap streams (the font's /Encoding first, each naming the next
// by /UseCMap when `chained`) or the name of one predefined CMap, the font's character collection
// and CID-to-glyph map (empty: /Identity; else the glyph of each CID, glyphs 1 to 5 in the order of
// the text shown), the ToUnicode map and the codes of the line shown.
struct LongCodeCase
{
    const char *name;
    QList<QByteArray> encodings;
    QByteArray ordering;
    QList<int> cids;
    QByteArray toUnicode;
    QByteArray codes;
};

// A ToUnicode map over the given codespaces that reads the five codes as the text shown.
QByteArray predefinedToUnicode(const QByteArray &codespaces, const QByteArray &first,
                               const QByteArray &second, const QByteArray &third,
                               const QByteArray &fourth, const QByteArray &fifth)
{
    return cmapText("Predefined-UCS",
                    "/CMapType 2 def\n" + codespaces + "5 beginbfchar <" + first + "> <4E00> <"
                        + second + "> <4E2D> <" + third + "> <6587> <" + fourth + "> <5B57> <"
                        + fifth + "> <4F53> endbfchar\n");
}

QList<LongCodeCase> longCodeCases()
{
    const QByteArray utf8ToUnicode
        = cmapText("UTF8-Like-UCS",
                   QByteArray("/CMapType 2 def\n") + utf8Codespaces
                       + "3 beginbfchar <41> <4E00> <c3a9> <4E2D> <f0a8a780> <4F53> endbfchar\n"
                         "1 beginbfrange <e69687> <e69688> [<6587> <5B57>] endbfrange\n");
    return {
        {"codespaces of 1 to 4 bytes",
         {cmapText("UTF8-Like",
                   QByteArray(utf8Codespaces)
                       + "3 begincidchar <41> 1 <c3a9> 2 <f0a8a780> 5 endcidchar\n"
                         "1 begincidrange <e69687> <e69688> 3 endcidrange\n")},
         "Identity",
         {},
         utf8ToUnicode,
         "41c3a9e69687e69688f0a8a780"},
        // The ranges out of order, the 4-byte one first; a bfrange with an array for a code of
        // four bytes.
        {"codespaces out of order",
         {cmapText("UTF8-Unordered",
                   "4 begincodespacerange <F0808080> <F7BFBFBF> <E08080> <EFBFBF> <00> <7F>\n"
                   "<C080> <DFBF> endcodespacerange\n"
                   "1 begincidrange <e69687> <e69688> 3 endcidrange\n"
                   "3 begincidchar <f0a8a780> 5 <c3a9> 2 <41> 1 endcidchar\n")},
         "Identity",
         {},
         cmapText("UTF8-Unordered-UCS",
                  QByteArray("/CMapType 2 def\n") + utf8Codespaces
                      + "2 beginbfchar <41> <4E00> <c3a9> <4E2D> endbfchar\n"
                        "2 beginbfrange <f0a8a780> <f0a8a780> [<4F53>]\n"
                        "<e69687> <e69688> [<6587> <5B57>] endbfrange\n"),
         "41c3a9e69687e69688f0a8a780"},
        // The font's map has only the short codespaces; the codes of three and four bytes,
        // with their codespaces, come from the map it uses.
        {"a parent map by /UseCMap",
         {cmapText("UTF8-Short",
                   "2 begincodespacerange <00> <7F> <C080> <DFBF> "
                   "endcodespacerange\n"
                   "2 begincidchar <41> 1 <c3a9> 2 endcidchar\n"),
          cmapText("UTF8-Long",
                   QByteArray(utf8Codespaces)
                       + "1 begincidchar <f0a8a780> 5 endcidchar\n"
                         "1 begincidrange <e69687> <e69688> 3 endcidrange\n")},
         "Identity",
         {},
         utf8ToUnicode,
         "41c3a9e69687e69688f0a8a780"},
        // An embedded map over a predefined UTF-8 CMap named by the usecmap operator, to the
        // CIDs of the Chinese collection; one code of its own.
        {"a predefined map by usecmap",
         {cmapText("UTF8-Over-GB", "/UniGB-UTF8-H usecmap\n1 begincidchar <41> 4162 endcidchar\n")},
         "GB1",
         {4162, 4559, 3795, 4659, 3640},
         cmapText("GB-UCS",
                  QByteArray("/CMapType 2 def\n") + utf8Codespaces
                      + "5 beginbfchar <41> <4E00> <e4b8ad> <4E2D> <e69687> <6587>\n"
                        "<e5ad97> <5B57> <e4bd93> <4F53> endbfchar\n"),
         "41e4b8ade69687e5ad97e4bd93"},
        // Codes of two and three bytes only: the short ones are not UTF-8 at all.
        {"codes of 3 bytes beside 2-byte ones",
         {cmapText("Two-And-Three",
                   "2 begincodespacerange <0000> <7FFF> <800000> <FFFFFF> endcodespacerange\n"
                   "3 begincidchar <0041> 1 <4e2d> 2 <800001> 5 endcidchar\n"
                   "1 begincidrange <e69687> <e69688> 3 endcidrange\n")},
         "Identity",
         {},
         cmapText("Two-And-Three-UCS",
                  "2 begincodespacerange <0000> <7FFF> <800000> <FFFFFF> endcodespacerange\n"
                  "5 beginbfchar <0041> <4E00> <4e2d> <4E2D> <800001> <4F53> <e69687> <6587>\n"
                  "<e69688> <5B57> endbfchar\n"),
         "00414e2de69687e69688800001"},
        // The predefined Unicode maps named as the font's encoding: UTF-8 (codes of 3 and 4
        // bytes), UTF-16 (2 bytes, and 4 for a surrogate pair) and UTF-32 (4 bytes), to the
        // CIDs of the Chinese collection; the last character is one beyond the BMP (CID
        // 22048, U+20087), drawn with the glyph of the fifth character. Identity-H, 2 bytes,
        // for comparison.
        {"predefined UniGB-UTF8-H",
         {"/UniGB-UTF8-H"},
         "GB1",
         {4162, 4559, 3795, 4659, 22048},
         predefinedToUnicode(utf8Codespaces, "e4b880", "e4b8ad", "e69687", "e5ad97", "f0a08287"),
         "e4b880e4b8ade69687e5ad97f0a08287"},
        {"predefined UniGB-UTF16-H",
         {"/UniGB-UTF16-H"},
         "GB1",
         {4162, 4559, 3795, 4659, 22048},
         predefinedToUnicode("3 begincodespacerange <0000> <D7FF> <D800DC00> <DBFFDFFF> "
                             "<E000> <FFFF> endcodespacerange\n",
                             "4e00", "4e2d", "6587", "5b57", "d840dc87"),
         "4e004e2d65875b57d840dc87"},
        {"predefined UniGB-UTF32-H",
         {"/UniGB-UTF32-H"},
         "GB1",
         {4162, 4559, 3795, 4659, 22048},
         predefinedToUnicode("1 begincodespacerange <00000000> <0010FFFF> endcodespacerange\n",
                             "00004e00", "00004e2d", "00006587", "00005b57", "00020087"),
         "00004e0000004e2d0000658700005b5700020087"},
        {"predefined Identity-H",
         {"/Identity-H"},
         "Identity",
         {},
         predefinedToUnicode("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "0001",
                             "0002", "0003", "0004", "0005"),
         "00010002000300040005"},
    };
}

// A Type 0 font over the probe's subset of the characters (glyphs 1 to 5 in their order),
// encoded as the case says. Empty when the CJK face is missing outside CI.
QByteArray longCodeFixture(const QString &dir, const LongCodeCase &c)
{
    const QString face = testsupport::binDir() + "/fonts/droid/DroidSansFallback.ttf";
    if (!QFile::exists(face)) {
        if (testsupport::underCi())
            ADD_FAILURE() << "DroidSansFallback missing beside the probe";
        return QByteArray();
    }
    QDir().mkpath(dir);
    const ToolResult subset
        = runProbe({"subset", face, QString::fromUtf8(shownText), "--out", dir + "/cjk.ttf"});
    if (subset.exitCode != 0) {
        ADD_FAILURE() << subset.err.constData();
        return QByteArray();
    }
    const QByteArray program = testsupport::readFile(dir + "/cjk.ttf");
    const QByteArray system
        = "<< /Registry (Adobe) /Ordering (" + c.ordering + ") /Supplement 0 >>";
    QByteArray cidToGid = "/Identity";
    QMap<int, QByteArray> objects;
    if (!c.cids.isEmpty()) {
        const int last = *std::max_element(c.cids.cbegin(), c.cids.cend());
        QByteArray map(2 * (last + 1), '\0');
        for (int g = 0; g < c.cids.size(); ++g)
            map[2 * c.cids[g] + 1] = char(g + 1);
        objects[11] = streamObject("", map);
        cidToGid = "11 0 R";
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 60] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>";
    objects[4] = streamObject("", "BT /F1 36 Tf 10 15 Td <" + c.codes + "> Tj ET");
    // An encoding given as a name is a predefined CMap; else the CMap streams follow.
    const bool named = c.encodings.size() == 1 && !c.encodings[0].contains("begincmap");
    objects[5] = "<< /Type /Font /Subtype /Type0 /BaseFont /LongCodes /Encoding "
        + (named ? c.encodings[0] : QByteArray("12 0 R"))
        + " /DescendantFonts [6 0 R] /ToUnicode 10 0 R >>";
    objects[6] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LongCodes /CIDSystemInfo "
        + system + " /FontDescriptor 7 0 R /CIDToGIDMap " + cidToGid + " /DW 1000 >>";
    objects[7] = "<< /Type /FontDescriptor /FontName /LongCodes /Flags 4 /FontBBox [0 -120 1000 "
                 "880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 "
                 "/FontFile2 8 0 R >>";
    objects[8] = streamObject("/Length1 " + QByteArray::number(program.size()), program);
    for (int k = 0; !named && k < c.encodings.size(); ++k) {
        const QByteArray use = k + 1 < c.encodings.size()
            ? " /UseCMap " + QByteArray::number(13 + k) + " 0 R"
            : QByteArray();
        objects[12 + k]
            = streamObject("/Type /CMap /CIDSystemInfo " + system + use, c.encodings[k]);
    }
    objects[10] = streamObject("", c.toUnicode);
    return pdffixture::build(objects, "/Root 1 0 R");
}

QString pdftotext(const QString &file)
{
    return QString::fromUtf8(runTool("pdftotext", {"-enc", "UTF-8", file, "-"}).out).trimmed();
}

} // namespace savelongcodes

TEST(SaveLongCodesOracle, CodesOfThreeAndFourBytesAreDrawnReadAndSaved)
{
    for (const char *tool : {"pdftoppm", "pdftotext", "pdffonts"})
        REQUIRE_TOOL(tool);
    int row = 0;
    for (const savelongcodes::LongCodeCase &c : savelongcodes::longCodeCases()) {
        SCOPED_TRACE(c.name);
        const QString dir = testsupport::tempDir() + "/long-codes-" + QString::number(row++);
        const QByteArray pdf = savelongcodes::longCodeFixture(dir, c);
        if (pdf.isEmpty()) {
            if (testsupport::underCi())
                FAIL() << "DroidSansFallback missing (fonts-droid-fallback)";
            GTEST_SKIP() << "DroidSansFallback missing";
        }
        const QString in = dir + "/in.pdf";
        ASSERT_TRUE(testsupport::writeFile(in, pdf));

        // Drawn: both of the loader's modes against pdftoppm of the original.
        testsupport::expectBothModesMatchPdftoppm(dir + "/drawn", pdf, 30.0);

        // Read: one text object with every character, one glyph each.
        const testsupport::ToolResult shapes = testsupport::runProbe({"shapes", in, "1"});
        ASSERT_EQ(shapes.exitCode, 0) << shapes.err.constData();
        QString text;
        int glyphs = 0;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(shapes.out).object().value("shapes").toArray()) {
            if (v.toObject().value("type").toString() != "Text")
                continue;
            text += v.toObject().value("text").toString();
            glyphs += int(v.toObject().value("glyphs").toArray().size());
        }
        EXPECT_EQ(text, QString::fromUtf8(savelongcodes::shownText));
        EXPECT_EQ(glyphs, 5);

        // Saved: the line keeps every character, drawn as the original and read alike.
        const QString out = dir + "/out.pdf";
        const testsupport::ToolResult save = testsupport::runProbe({"save", in, out});
        ASSERT_EQ(save.exitCode, 0) << save.err.constData();
        // poppler reads no ToUnicode entry of more than two bytes: the saved file reads as the
        // original does.
        EXPECT_EQ(savelongcodes::pdftotext(out), savelongcodes::pdftotext(in));
        EXPECT_GE(pdftoppmPagePsnr(in, out), 45.0);
        EXPECT_TRUE(testsupport::runTool("pdffonts", {out}).out.contains("LongCodes"));
    }
}
