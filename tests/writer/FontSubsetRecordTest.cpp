// The font record's ToUnicode CMap, CID widths and font names.
#include "writer/QFontSubset.h"

#include <gtest/gtest.h>

namespace {

// A record without a face, holding the given characters for subset glyphs 1, 2, ...
QFontSubset *recordWithCharacters(const QList<int> &chars)
{
    // The record is allocated here and owned by the caller, so each test puts the result in a
    // unique_ptr.
    auto *f = new QFontSubset(nullptr, 0, 1);
    // Font glyph numbers are arbitrary but distinct and not 0, so every character in the list gets
    // a new subset glyph: 100 becomes 1, 101 becomes 2. A repeated number would return the earlier
    // subset glyph and drop its character.
    int glyph = 100;
    for (int c : chars)
        f->subsetGlyphIndex(glyph++, c);
    return f;
}

QByteArray ranges(const QByteArray &cmap)
{
    // 18 is the length of the marker with its line break, so the cut starts at the first block's
    // count.
    const qsizetype from = cmap.indexOf("endcodespacerange\n") + 18;
    const qsizetype to = cmap.indexOf("endcmap");
    return cmap.mid(from, to - from);
}

} // namespace

TEST(SubsetRecord, GlyphsKeepTheirFirstCharacter)
{
    std::unique_ptr<QFontSubset> f(recordWithCharacters({}));
    // Glyph 0 stays subset glyph 0 and its character is not recorded: the list below still begins
    // with 0, not 65.
    EXPECT_EQ(f->subsetGlyphIndex(0, 65), 0);
    EXPECT_EQ(f->subsetGlyphIndex(36, 'A'), 1);
    // Glyph 36 is already in the subset, so its index comes back again and 'B' is ignored.
    EXPECT_EQ(f->subsetGlyphIndex(36, 'B'), 1);
    EXPECT_EQ(f->characters, QList<int>({0, 'A'}));
    EXPECT_EQ(ranges(f->toUnicodeCMap()),
              "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0001> <0041>\nendbfrange\n");
}

// A glyph drawn for a tab or a line break is a space in the text map.
TEST(SubsetRecord, WhiteSpaceControlsMapToSpace)
{
    std::unique_ptr<QFontSubset> f(recordWithCharacters({'a', '\t', 'b', '\n', '\r'}));
    EXPECT_EQ(f->characters, QList<int>({0, 'a', ' ', 'b', ' ', ' '}));
}

TEST(SubsetRecord, ToUnicodeRanges)
{
    struct Row
    {
        const char *name;
        QList<int> chars;
        QByteArray expected;
    };
    QList<int> twelve, nine, crossing;
    for (int i = 0; i < 12; ++i)
        twelve << 0x41 + i;
    for (int i = 0; i < 9; ++i)
        nine << 0x41 + i;
    // Twelve characters, six up to 0xFF and six from 0x100. A range may only count up the last
    // byte of its target, so the run must break after subset glyph 6.
    for (int c = 0xFA; c <= 0x105; ++c)
        crossing << c;
    // The last row needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give
    // D83D and lower ten DE00.
    const Row rows[] = {
        {"glyph 0 only", {}, "1 beginbfrange\n<0000> <0000> <0000>\nendbfrange\n"},
        {"twelve linear", twelve,
         "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <000C> <0041>\nendbfrange\n"},
        {"nine as array", nine,
         "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0009> [<0041> <0042> <0043> <0044> "
         "<0045> <0046> <0047> <0048> <0049> ]\nendbfrange\n"},
        {"split at 0xFF", crossing,
         "3 beginbfrange\n<0000> <0000> <0000>\n<0001> <0006> <00FA>\n<0007> <000C> "
         "<0100>\nendbfrange\n"},
        {"beyond the basic plane",
         {0x1F600},
         "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0001> <D83DDE00>\nendbfrange\n"},
    };
    for (const Row &r : rows) {
        std::unique_ptr<QFontSubset> f(recordWithCharacters(r.chars));
        const QByteArray cmap = f->toUnicodeCMap();
        EXPECT_EQ(ranges(cmap), r.expected) << r.name;
        // ranges() cuts away the text around the blocks, so the opening and closing lines are
        // checked here.
        EXPECT_TRUE(cmap.startsWith("/CIDInit /ProcSet findresource begin\n")) << r.name;
        EXPECT_TRUE(
            cmap.endsWith("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"))
            << r.name;
    }
}

TEST(SubsetRecord, ToUnicodeBlocks)
{
    // 250 single ranges (each glyph followed by one without a character, which ends a
    // range): blocks of 101, 101 and 49 entries.
    QList<int> chars;
    for (int i = 0; i < 250; ++i)
        chars << 0x4E00 + i << 0;
    std::unique_ptr<QFontSubset> f(recordWithCharacters(chars));
    const QByteArray cmap = f->toUnicodeCMap();
    QList<int> counts;
    // A match starts at the blank after a block's count, so the digits lie between the previous
    // line break and the match.
    for (qsizetype at = cmap.indexOf(" beginbfrange"); at >= 0;
         at = cmap.indexOf(" beginbfrange", at + 1)) {
        const qsizetype line = cmap.lastIndexOf('\n', at) + 1;
        counts << cmap.mid(line, at - line).toInt();
    }
    // Glyph 0 has an entry too: 250 + 1 = 251 = 101 + 101 + 49.
    EXPECT_EQ(counts, QList<int>({101, 101, 49}));
    EXPECT_TRUE(ranges(cmap).startsWith("101 beginbfrange\n<0000> <0000> <0000>\n"));
}

TEST(SubsetRecord, CidWidths)
{
    QFontSubset f(nullptr, 0, 1);
    // Program advances (2048 per em) in thousandths, rounded once: the widths a reader
    // advances by are the program's own (500 -> 244.14, 600 -> 292.97, 250 -> 122.07).
    f.widths = {500, 600};
    for (int i = 0; i < 12; ++i)
        f.widths << 250;
    // Glyphs 0 and 1 are listed one by one; the twelve equal widths become one run, first glyph 2,
    // last glyph 13, width 122.
    EXPECT_EQ(f.cidWidths(), "/W [0 [244 293 ]2 13 122 \n]\n");
    f.widths = {1000, 1000, 1000};
    // When all widths are equal the default width alone is enough: 1000 * 1000 / 2048 = 488.28,
    // written as 488.
    EXPECT_EQ(f.cidWidths(), "/DW 488 ");
    f.widths = {0, 0};
    // Equal widths of zero are still listed and not turned into a default.
    EXPECT_EQ(f.cidWidths(), "/W [0 [0 0 ]]\n");
}

TEST(SubsetRecord, TaggedNames)
{
    // After the fixed Q come base-26 digits, lowest first: 27 = 1 + 1 * 26 gives B, B, then A for
    // zero.
    EXPECT_EQ(QFontSubset::subsetTag(27), "QBBAAA");
    EXPECT_EQ(QFontSubset::subsetTag(0), "QAAAAA");
    struct Row
    {
        QByteArray postscript;
        QString family;
        QByteArray expected;
    };
    // In turn: blanks become hyphens, a tag already present is replaced, an empty PostScript name
    // falls back to the family, and parentheses are escaped by their hex codes.
    const Row rows[] = {
        {"Nimbus Sans Bold", "Nimbus Sans", "/QBBAAA+Nimbus-Sans-Bold"},
        {"ABCDEF+DejaVuSans", "DejaVu Sans", "/QBBAAA+DejaVuSans"},
        {"", "DejaVu Sans", "/QBBAAA+DejaVu-Sans"},
        {"Odd(Name)", "", "/QBBAAA+Odd#28Name#29"},
    };
    for (const Row &r : rows) {
        QFontSubset f(nullptr, 0, 1);
        f.fontMetrics.postscriptName = r.postscript;
        f.familyName = r.family;
        EXPECT_EQ(f.taggedFontName(27), r.expected) << r.postscript.constData();
    }
}
