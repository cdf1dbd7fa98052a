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

// A Type 0 font over the probe's subset of the characters (glyphs 1 to 5 in their order),
// with an encoding CMap of 1- to 4-byte codespaces as UTF-8 lays them out, and a ToUnicode
// map keyed by the same codes. Empty when the CJK face is missing outside CI.
QByteArray longCodeFixture(const QString &dir)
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
    const QByteArray encoding = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                "/CMapName /UTF8-Like def /CMapType 1 def\n"
                                "4 begincodespacerange <00> <7F> <C080> <DFBF> <E08080> <EFBFBF>\n"
                                "<F0808080> <F7BFBFBF> endcodespacerange\n"
                                "3 begincidchar <41> 1 <c3a9> 2 <f0a8a780> 5 endcidchar\n"
                                "1 begincidrange <e69687> <e69688> 3 endcidrange\n"
                                "endcmap CMapName currentdict /CMap defineresource pop end end";
    const QByteArray toUnicode
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
          "/CMapName /UTF8-Like-UCS def /CMapType 2 def\n"
          "4 begincodespacerange <00> <7F> <C080> <DFBF> <E08080> <EFBFBF>\n"
          "<F0808080> <F7BFBFBF> endcodespacerange\n"
          "3 beginbfchar <41> <4E00> <c3a9> <4E2D> <f0a8a780> <4F53> endbfchar\n"
          "1 beginbfrange <e69687> <e69688> [<6587> <5B57>] endbfrange\n"
          "endcmap CMapName currentdict /CMap defineresource pop end end";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 60] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>";
    objects[4] = streamObject("", "BT /F1 36 Tf 10 15 Td <41c3a9e69687e69688f0a8a780> Tj ET");
    objects[5] = "<< /Type /Font /Subtype /Type0 /BaseFont /LongCodes /Encoding 9 0 R "
                 "/DescendantFonts [6 0 R] /ToUnicode 10 0 R >>";
    objects[6] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LongCodes /CIDSystemInfo << "
                 "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
                 "/CIDToGIDMap /Identity /DW 1000 >>";
    objects[7] = "<< /Type /FontDescriptor /FontName /LongCodes /Flags 4 /FontBBox [0 -120 1000 "
                 "880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 "
                 "/FontFile2 8 0 R >>";
    objects[8] = streamObject("/Length1 " + QByteArray::number(program.size()), program);
    objects[9] = streamObject("/Type /CMap /CMapName /UTF8-Like /CIDSystemInfo << /Registry "
                              "(Adobe) /Ordering (Identity) /Supplement 0 >>",
                              encoding);
    objects[10] = streamObject("", toUnicode);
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
    const QString dir = testsupport::tempDir() + "/long-codes";
    const QByteArray pdf = savelongcodes::longCodeFixture(dir);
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
