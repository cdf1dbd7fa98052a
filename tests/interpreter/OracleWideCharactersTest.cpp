// Characters above U+FFFF (Bhaiksuki letters, emoji, mathematical alphanumerics) that a
// ToUnicode CMap gives as UTF-16 surrogate pairs: the text run keeps each as its surrogate
// pair, with one glyph per character, and pdftotext reads the same characters from the file.

#include "FontTestUtil.h"
#include "OracleLoaderUtil.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleWideCharacters", "oracle", 120);

namespace {

// A Type 0 font over a substitute CID font whose ToUnicode maps CIDs 1..5 to U+11C00, "A",
// U+1F600 (bfchar) and U+1D400, U+1D401 (one bfrange counting up in the low surrogate).
QString wideCharacterFixture()
{
    const QByteArray toUnicode
        = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
          "/CMapName /Wide def\n"
          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
          "3 beginbfchar <0001> <D807DC00> <0002> <0041> <0003> <D83DDE00> endbfchar\n"
          "1 beginbfrange <0004> <0005> <D835DC00> endbfrange\n"
          "endcmap CMapName currentdict /CMap defineresource pop end end";
    return fonttest::writePdf(
        "wide.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
          "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>"},
         {6,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 600 >>"},
         {7, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 >>"},
         {8, fonttest::stream(toUnicode)}},
        "<< /F1 5 0 R >>", "BT /F1 24 Tf 72 700 Td <00010002000300040005> Tj ET");
}

} // namespace

TEST(OracleWideCharacters, RunsKeepSurrogatePairsOneGlyphPerCharacter)
{
    REQUIRE_TOOL("pdftotext");
    const QString path = wideCharacterFixture();
    const char32_t expected[] = {0x11C00, 'A', 0x1F600, 0x1D400, 0x1D401};
    const QString expectedText = QString::fromUcs4(expected, 5);

    const testsupport::ToolResult r = testsupport::runProbe({"shapes", path, "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonArray shapes = QJsonDocument::fromJson(r.out).object().value("shapes").toArray();
    QString text;
    int glyphs = 0;
    for (const QJsonValue &v : shapes) {
        if (v.toObject().value("type").toString() != "Text")
            continue;
        text += v.toObject().value("text").toString();
        glyphs += int(v.toObject().value("glyphs").toArray().size());
    }
    EXPECT_EQ(text, expectedText);
    EXPECT_EQ(text.size(), 9) << "four characters as surrogate pairs, one unit for A";
    EXPECT_EQ(glyphs, 5) << "one glyph per character";

    const testsupport::ToolResult theirs = testsupport::runTool("pdftotext", {"-raw", path, "-"});
    ASSERT_EQ(theirs.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(theirs.out).trimmed(), expectedText);
}
