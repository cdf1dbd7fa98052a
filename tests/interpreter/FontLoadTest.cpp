/*
 * Checks how fonts are turned into loaded records: glyph names and base encodings, the choice of a
 * substitute file, metric lookups, and whole font dictionaries read from small PDF files. The load
 * tests write a file, open it with loadFixture and query the resulting record for widths, glyphs
 * and Unicode values. The substitution and metrics tests need no file and make their records by
 * hand, so they must release them too. The last test loads each font twice, to show that indirect
 * numbers read the same as inline ones.
 */
#include "FontTestUtil.h"

#include "interpreter/CMap.h"
#include "interpreter/GlyphNames.h"
#include "interpreter/QPDFParserFonts.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QString resourceDir()
{
    return testsupport::binDir() + "/";
}

// Opens a fixture and loads the font object `number`.
struct Loaded
{
    // The loader keeps working with this parser, so the parser is declared first: members are
    // destroyed in reverse order and the loader goes before it. The destructor body runs earlier
    // still, releasing the record while both exist.
    std::unique_ptr<PdfParser> parser;
    std::unique_ptr<PdfFontLoader> loader;
    pdf_font_info_t *info = nullptr;
    // Starts as a failure, so a load that was not reached cannot pass for a success.
    int result = -1;
    ~Loaded() { pdf_font_info_release(info); }
};

// The dictionary holder lives only until the return, while the parser, loader and record travel
// together in the result. A failed load is returned as well; callers must check `result` before
// they use `info`, which may then be null.
std::unique_ptr<Loaded> loadFixture(const QString &path, int number)
{
    auto l = std::make_unique<Loaded>();
    l->parser = std::make_unique<PdfParser>(path, QString());
    EXPECT_TRUE(l->parser->IsLoaded());
    l->loader = std::make_unique<PdfFontLoader>(l->parser.get(), resourceDir(), nullptr, 2);
    PdfObjectHolder dict(l->parser->GetObject(number));
    l->result = l->loader->load_font(&l->info, dict.get());
    return l;
}

} // namespace

TEST(GlyphNames, ListAndAlternatives)
{
    EXPECT_EQ(glyphListSize(), 4281);
    EXPECT_EQ(glyphAlternativeValueCount(), 378);
    // A code can have several names, and the order of the list is part of the check. A letter such
    // as 0x41 has no alternatives, which gives an empty list and not its own name.
    const QList<QByteArray> space = glyphNameAlternatives(0x20);
    EXPECT_EQ(space, (QList<QByteArray> {"space", "spacehackarabic"}));
    EXPECT_TRUE(glyphNameAlternatives(0x41).isEmpty());
    // Besides listed names, the rows cover derived ones: a.sc drops its suffix and gives a, f_i
    // gives only its first part, 0x66, and uni20AC is read as hex while a65 is read as decimal.
    // Names that yield no character, the empty one included, give 0.
    struct Case
    {
        const char *name;
        int unicode;
    } cases[] = {
        {"A", 0x41},    {"Euro", 0x20ac}, {"dalethatafpatah", 0x05d3},
        {"a.sc", 0x61}, {"f_i", 0x66},    {"uni20AC", 0x20ac},
        {"u1F600", 0},  {"u00E9", 0xe9},  {"a65", 65},
        {"a9", 0},      {"g123", 0},      {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(glyphNameToUnicode(c.name), c.unicode) << c.name;
}

TEST(GlyphNames, BaseEncodingsHaveTheirNamedCodes)
{
    struct Case
    {
        const char *name;
        int named;
    } cases[] = {{"StandardEncoding", 149},
                 {"MacRomanEncoding", 208},
                 {"MacExpertEncoding", 165},
                 {"WinAnsiEncoding", 224}};
    for (const Case &c : cases) {
        const char *const *t = baseEncodingTable(c.name);
        // The assertion must come before the loop, because an unknown encoding name gives a null
        // table, as the last check of this test shows.
        ASSERT_TRUE(t) << c.name;
        int n = 0;
        // A code without a name holds an empty string, not null, since its first character is read
        // here. The sum is thus the number of named codes out of 256.
        for (int i = 0; i < 256; ++i)
            n += t[i][0] != 0;
        EXPECT_EQ(n, c.named) << c.name;
    }
    EXPECT_STREQ(winAnsiEncoding[128], "Euro");
    // Codes 160 and 173 repeat names that also belong to other codes, the space and the hyphen, so
    // a search from name to code can meet more than one match.
    EXPECT_STREQ(winAnsiEncoding[160], "space");
    EXPECT_STREQ(winAnsiEncoding[173], "hyphen");
    EXPECT_STREQ(macRomanEncoding[202], "space");
    EXPECT_STREQ(macRomanEncoding[219], "currency");
    EXPECT_STREQ(standardEncoding[39], "quoteright");
    EXPECT_EQ(baseEncodingTable("Identity"), nullptr);
}

TEST(FontSubstitution, EveryAliasRowLoadsItsFile)
{
    // Substitution looks at names and the resource folder, so no parser is needed here.
    PdfFontLoader loader(nullptr, resourceDir(), nullptr);
    for (const font_alias_t &row : font_alias_table) {
        pdf_font_info_t *info = pdf_font_info_create();
        // Each alias serves as both font name and base font name, so the row is found whichever of
        // the two is looked up.
        EXPECT_EQ(loader.substituteFont(info, row.fontName, row.fontName, ""), 0) << row.fontName;
        EXPECT_EQ(loader.lastSubstitute(), QString::fromLatin1(row.file)) << row.fontName;
        EXPECT_TRUE(info->fileSubstitute);
        // Only these two files may set the Symbolic flag. The check compares both ways, so a text
        // font that gains the flag fails as well.
        const bool symbolic
            = QByteArray(row.file) == "StandardSymL" || QByteArray(row.file) == "Dingbats";
        EXPECT_EQ(bool(info->flags & pdf_font_info_t::Symbolic), symbolic) << row.fontName;
        pdf_font_info_release(info);
    }
}

TEST(FontSubstitution, NamesFlagsAndCollections)
{
    // An empty list of system fonts keeps the result from depending on what is installed on the
    // machine.
    const SysFontList emptyCatalogue;
    PdfFontLoader loader(nullptr, resourceDir(), &emptyCatalogue);
    // In the first row the subset prefix ABCDEF+ does not hinder the match. The last two rows have
    // a base font name that says nothing, so the font name picks the family and the flags pick the
    // style: 0x40 turns Times into the ReguItal file, 0x40000 turns LucidaConsole into the Bold
    // one. `droid` is true exactly where the expected file lies in the droid folder.
    struct Case
    {
        const char *fontName;
        const char *baseFont;
        const char *collection;
        int flags;
        const char *file;
        bool droid;
    } cases[] = {
        {"ABCDEF+Arial-BoldMT", "ABCDEF+Arial-BoldMT", "", 0, "NimbusSanL-Bold", false},
        {"Helvetica-Oblique", "Helvetica-Oblique", "", 0, "NimbusSanL-ReguItal", false},
        {"ArialNarrow-Bold", "ArialNarrow-Bold", "", 0, "droid/DroidSans-Bold.ttf", true},
        {"Georgia", "Georgia", "", 0x2, "NimbusSanL-Regu", false},
        {"Verdana", "Verdana", "", 0, "droid/DroidSansFallback.ttf", true},
        {"KozMin", "KozMin", "Adobe-Japan1", 0, "droid/DroidSansFallback.ttf", true},
        {"X-Bold", "X-Bold", "Adobe-Identity", 0, "droid/DroidSans-Bold.ttf", true},
        {"Times", "Foo", "", 0x40, "NimbusRomNo9L-ReguItal", false},
        {"LucidaConsole", "Foo", "", 0x40000, "NimbusMonL-Bold", false},
    };
    for (const Case &c : cases) {
        pdf_font_info_t *info = pdf_font_info_create();
        // The flags must be set before the call, because the choice of the file reads them.
        info->flags = c.flags;
        ASSERT_EQ(loader.substituteFont(info, c.fontName, c.baseFont, c.collection), 0)
            << c.fontName;
        EXPECT_EQ(loader.lastSubstitute(), QString::fromLatin1(c.file)) << c.fontName;
        EXPECT_EQ(bool(info->font->substitute), c.droid) << c.fontName;
        pdf_font_info_release(info);
    }
    // Without the fonts folder and with an empty catalogue the font fails.
    PdfFontLoader nowhere(nullptr, testsupport::tempDir() + "/nofonts/", &emptyCatalogue);
    // A failed substitution does not take the record away: the caller still owns it and releases
    // it below. This differs from load_font, which hands back no record on failure.
    pdf_font_info_t *info = pdf_font_info_create();
    EXPECT_EQ(nowhere.substituteFont(info, "Arial", "Arial", ""), -1);
    pdf_font_info_release(info);
}

TEST(FontRecords, MetricsLookups)
{
    pdf_font_info_t *info = pdf_font_info_create();
    // The ranges are added out of order on purpose, 10 to 20 first and 1 last. Lookups come after
    // the sort, so anyone who adds ranges later has to sort again.
    pdf_font_info_add_width_range(info, 10, 20, 250);
    pdf_font_info_add_width_range(info, 2, 2, 600);
    pdf_font_info_add_width_range(info, 1, 1, 500);
    pdf_font_info_sort_metrics(info, false);
    // Both ends of a range belong to it: 10 and 20 give 250, while 21 falls outside. CIDs in no
    // range, such as 3, get the default of 1000.
    const int widths[][2] = {{1, 500}, {2, 600}, {3, 1000}, {10, 250}, {20, 250}, {21, 1000}};
    for (const auto &w : widths)
        EXPECT_EQ(pdf_font_info_width_of(info, w[0]).width, w[1]) << w[0];
    // CID 2 has no vertical entry of its own, so its origin is derived: x is half its width, 600 /
    // 2 = 300, and y and w are the defaults 880 and -1000.
    const pdf_vertical_entry_t v = pdf_font_info_vertical_of(info, 2);
    EXPECT_EQ(v.x, 300);
    EXPECT_EQ(v.y, 880);
    EXPECT_EQ(v.w, -1000);
    EXPECT_EQ(pdf_font_info_glyph_of(info, 77), 77) << "no face: the CID itself";
    pdf_font_info_release(info);
}

TEST(FontLoad, SimpleStandardFontWithDifferencesAndWidths)
{
    // Object 5 has a LastChar above 255 and object 6 has fewer widths than codes, so each
    // exercises a different mismatch between the range and /Widths.
    const QString path = fonttest::writePdf(
        "simple.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 300 "
          "/Widths [111.5 222] /Encoding << /Differences [32 /space /a 300 /b] >> >>"},
         {6,
          "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 32 /LastChar 126 "
          "/Widths [1 2 3 4 5 6 7 8 9 10] >>"}});
    auto l = loadFixture(path, 5);
    ASSERT_EQ(l->result, 0);
    pdf_font_info_t *info = l->info;
    EXPECT_TRUE(info->fileSubstitute);
    EXPECT_EQ(l->loader->lastSubstitute(), "NimbusSanL-Regu");
    // FirstChar/LastChar out of range: only code 0 gets Widths[0], with its fraction.
    EXPECT_EQ(pdf_font_info_width_of(info, 0).width, 111.5);
    EXPECT_EQ(pdf_font_info_width_of(info, 32).width, 0) << "default is the missing width";
    // StandardEncoding under the differences; 300 clamps to 255.
    ASSERT_EQ(info->codeToUnicodeLength, 256);
    EXPECT_EQ(info->codeToUnicode[32], 0x20);
    // Differences count upwards from the last number: 32 is space, so the next name, a, lands on
    // 33.
    EXPECT_EQ(info->codeToUnicode[33], 'a');
    EXPECT_EQ(info->codeToUnicode[255], 'b');
    EXPECT_EQ(info->codeToUnicode[0x41], 'A');
    EXPECT_NE(pdf_font_info_glyph_of(info, 33), 0);
    // Code 33 is called a by the differences and code 97 by the base encoding, so both must lead
    // to the same glyph of the substitute.
    EXPECT_EQ(pdf_font_info_glyph_of(info, 33), pdf_font_info_glyph_of(info, 'a'));

    auto t = loadFixture(path, 6);
    ASSERT_EQ(t->result, 0);
    // Ten widths starting at code 32 cover 32 to 41, so 41 takes the tenth value, 10. Codes from
    // 42 up to LastChar have no entry and get 0, without a read past the array.
    EXPECT_EQ(pdf_font_info_width_of(t->info, 41).width, 10);
    EXPECT_EQ(pdf_font_info_width_of(t->info, 42).width, 0);
    EXPECT_EQ(pdf_font_info_width_of(t->info, 126).width, 0);
    // A standard font without /Encoding takes its names from the face.
    EXPECT_EQ(t->info->codeToUnicode['A'], 'A');
}

// A font of an unknown name, neither embedded nor given an encoding, gets the CJK
// substitute, which has no Latin letters: its codes keep their standard characters (not "?"),
// so that the text stays searchable and a saved copy's text says the same words.
TEST(FontLoad, UnknownSimpleFontKeepsStandardCharacters)
{
    const QString path = fonttest::writePdf(
        "unknown.pdf", {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Monaco >>"}});
    auto l = loadFixture(path, 5);
    ASSERT_EQ(l->result, 0);
    pdf_font_info_t *info = l->info;
    EXPECT_EQ(l->loader->lastSubstitute(), "droid/DroidSansFallback.ttf");
    ASSERT_EQ(info->codeToUnicodeLength, 256);
    // The two checks belong together: glyph 0 shows that the face cannot supply the character, so
    // the Unicode value has to come from the encoding.
    for (const char c : {'t', 'A', '-'}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pdf_font_info_glyph_of(info, c), 0) << "the substitute lacks it";
        EXPECT_EQ(info->codeToUnicode[int(c)], c);
    }
    // StandardEncoding's own names: code 0x27 is quoteright, 0x60 quoteleft.
    EXPECT_EQ(info->codeToUnicode[0x27], 0x2019);
    EXPECT_EQ(info->codeToUnicode[0x60], 0x2018);
}

TEST(FontLoad, Type0WithCidWidthsToUnicodeAndGlyphMap)
{
    // Code 1 maps to a single character and code 5 to two, f and i, so that both lengths of result
    // are covered.
    const QByteArray toUnicode = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                 "2 beginbfchar <0001> <0041> <0005> <00660069> endbfchar";
    // In /W, the form 1 [500 600.5] gives CIDs 1 and 2 a width each, and 10 20 250.25 gives one
    // width to the whole range. The glyph map starts with a zero byte, so its length of 5 is
    // passed explicitly; without it the array would end up empty.
    const QString path = fonttest::writePdf(
        "type0.pdf",
        {{5,
          "<< /Type /Font /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [6 0 R] "
          "/ToUnicode 8 0 R >>"},
         {6,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
          "/W [1 [500 600.5] 10 20 250.25] /CIDToGIDMap 9 0 R >>"},
         {7, "<< /Type /FontDescriptor /FontName /Foo /Flags 32 >>"},
         {8, fonttest::stream(toUnicode)},
         {9, fonttest::stream(QByteArray("\x00\x03\x00\x04\x07", 5))}});
    auto l = loadFixture(path, 5);
    ASSERT_EQ(l->result, 0) << "a dictionary without /Subtype but with DescendantFonts is Type 0";
    pdf_font_info_t *info = l->info;
    EXPECT_EQ(pdf_font_info_width_of(info, 1).width, 500);
    // Widths keep their fractions, as other readers place glyphs by them.
    EXPECT_EQ(pdf_font_info_width_of(info, 2).width, 600.5);
    EXPECT_EQ(pdf_font_info_width_of(info, 15).width, 250.25);
    // CID 3 comes right after the listed widths and has none, and the font has no /DW, so the
    // default of 1000 applies.
    EXPECT_EQ(pdf_font_info_width_of(info, 3).width, 1000);
    ASSERT_EQ(info->cidToGlyphLength, 2) << "the odd fifth byte is ignored";
    // The map holds two bytes for each CID, high byte first: 00 03 makes CID 0 glyph 3, and 00 04
    // makes CID 1 glyph 4.
    EXPECT_EQ(pdf_font_info_glyph_of(info, 0), 3);
    EXPECT_EQ(pdf_font_info_glyph_of(info, 1), 4);
    EXPECT_EQ(pdf_font_info_glyph_of(info, 2), 0) << "CIDs past the map show glyph 0";
    ASSERT_TRUE(info->toUnicode);
    int out[8];
    // lookupFull returns how many characters it wrote, and 0 when the key is not mapped. The
    // buffer may be read only up to that count.
    ASSERT_EQ(info->toUnicode->lookupFull(1, out), 1);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(info->toUnicode->lookupFull(5, out), 2);
}

// Under an encoding that is not the identity, the ToUnicode map (keyed by code) is carried
// over to CIDs through the encoding, code by code, for the codes it maps.
TEST(FontLoad, Type0ToUnicodeFollowsItsEncodingToCids)
{
    // Codes 0x41 to 0x43 become CIDs 100 to 102, and code 0x9000 becomes CID 7. Code 0x42, which
    // the ToUnicode map turns into f and i, must therefore be found under CID 101.
    const QByteArray encoding = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                "2 begincidrange <0041> <0043> 100 <9000> <9000> 7 endcidrange";
    const QByteArray toUnicode = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                 "3 beginbfchar <0041> <0041> <0042> <00660069> <0050> <0058> "
                                 "endbfchar\n1 beginbfrange <9000> <9001> <0030> endbfrange";
    const QString path = fonttest::writePdf(
        "type0-encoded.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding 9 0 R "
          "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>"},
         {6,
          "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry "
          "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>"},
         {7, "<< /Type /FontDescriptor /FontName /Foo /Flags 32 >>"},
         {8, fonttest::stream(toUnicode)},
         {9, fonttest::stream(encoding)}});
    auto l = loadFixture(path, 5);
    ASSERT_EQ(l->result, 0);
    ASSERT_TRUE(l->info->toUnicode);
    const cmap_table_t *map = l->info->toUnicode;
    int out[8];
    ASSERT_EQ(map->lookupFull(100, out), 1);
    EXPECT_EQ(out[0], 'A');
    ASSERT_EQ(map->lookupFull(101, out), 2);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[1], 'i');
    EXPECT_EQ(map->lookupFull(102, out), 0) << "code 0x43 has no ToUnicode entry";
    // This entry comes from a bfrange and not a bfchar: 0x9000 starts the range at 0x30, the digit
    // 0, and its CID is 7. Both kinds must be carried over.
    ASSERT_EQ(map->lookupFull(7, out), 1);
    EXPECT_EQ(out[0], '0');
    EXPECT_EQ(map->lookupFull(0x50, out), 0) << "code 0x50 has no CID under the encoding";
    EXPECT_EQ(map->lookupFull(0x41, out), 0) << "keys are CIDs, not codes";
}

TEST(FontLoad, VerticalCidFontMetrics)
{
    // CID 5 has only a horizontal width and CID 7 only a /W2 entry, whose numbers are w, x and y
    // in that order: -1000, 250, 772.
    const QString path = fonttest::writePdf(
        "vertical.pdf",
        {{5,
          "<< /Type /Font /Subtype /Type0 /BaseFont /KozMin /Encoding /Identity-V "
          "/DescendantFonts [6 0 R] >>"},
         {6,
          "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMin /CIDSystemInfo << "
          "/Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R "
          "/W [5 [600]] /W2 [7 [-1000 250 772]] >>"},
         {7, "<< /Type /FontDescriptor /FontName /KozMin >>"}});
    auto l = loadFixture(path, 5);
    ASSERT_EQ(l->result, 0);
    pdf_font_info_t *info = l->info;
    EXPECT_EQ(info->wmode, 1);
    EXPECT_EQ(l->loader->lastSubstitute(), "droid/DroidSansFallback.ttf");
    EXPECT_TRUE(info->unicodeGlyphMap) << "Droid substitute of Japan1 maps CIDs through Unicode";
    ASSERT_TRUE(info->toUnicode);
    // Without a /W2 entry the origin follows from the width, 600 / 2 = 300, with the default y of
    // 880.
    const pdf_vertical_entry_t v5 = pdf_font_info_vertical_of(info, 5);
    EXPECT_EQ(v5.x, 300);
    EXPECT_EQ(v5.y, 880);
    const pdf_vertical_entry_t v7 = pdf_font_info_vertical_of(info, 7);
    EXPECT_EQ(v7.x, 250);
    EXPECT_EQ(v7.y, 772);
    EXPECT_EQ(v7.w, -1000);
    // Brackets and punctuation take the substitute's vertical forms; other characters, and
    // the same CIDs in horizontal text, keep their own glyphs.
    FT_Face face = info->font->face;
    const int cornerBracket = 0x1ee7; // U+300C in the collection's Unicode map
    EXPECT_EQ(pdf_font_info_glyph_of(info, cornerBracket), fontCharIndexOf(face, 0xfe41));
    // Without this check the comparison above would also hold if the face lacked the vertical form
    // and both sides were 0.
    EXPECT_NE(fontCharIndexOf(face, 0xfe41), 0);
    const int tate = 0x094e; // U+7E26, no vertical form
    EXPECT_EQ(pdf_font_info_glyph_of(info, tate), fontCharIndexOf(face, 0x7e26));
    // The writing mode is read at each glyph lookup, so changing it on the loaded record is enough
    // and the font need not be loaded again.
    info->wmode = 0;
    EXPECT_EQ(pdf_font_info_glyph_of(info, cornerBracket), fontCharIndexOf(face, 0x300c));
}

TEST(FontLoad, FailuresLeaveNoRecord)
{
    // Object 5 lacks its descendant, 6 names an unknown CMap, and 8 is a Type 3 font with no glyph
    // procedures, matrix or widths. Object 9 uses a CMap stream that names itself in /UseCMap, so
    // loading has to end in failure instead of following the reference forever. Object 7 is the
    // descendant shared by 6 and 9.
    const QString path = fonttest::writePdf(
        "bad.pdf",
        {{5, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>"},
         {6, "<< /Type /Font /Subtype /Type0 /Encoding /No-Such-CMap /DescendantFonts [7 0 R] >>"},
         {7, "<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (A) /Ordering (B) >> >>"},
         {8, "<< /Type /Font /Subtype /Type3 /CharProcs << >> >>"},
         {9, "<< /Type /Font /Subtype /Type0 /Encoding 10 0 R /DescendantFonts [7 0 R] >>"},
         {10, fonttest::stream("/CMapName /X def", "/UseCMap 10 0 R")}});
    for (int n : {5, 6, 8, 9}) {
        auto l = loadFixture(path, n);
        EXPECT_EQ(l->result, -1) << n;
        // The record must be null and not half filled, because the destructor of Loaded releases
        // whatever pointer is left here.
        EXPECT_EQ(l->info, nullptr) << n;
    }
}

// Every number array a font reads gives the same values when its numbers, or a nested array,
// are kept in objects of their own. Each row loads a font written with the numbers inline and
// the same font written with references, and compares one value read from each.
TEST(FontLoad, NumberArraysResolveTheirReferences)
{
    using Probe = int (*)(const pdf_font_info_t *);
    // The probes capture nothing, so they convert to plain function pointers and the rows can stay
    // in a simple array.
    struct Case
    {
        const char *array;
        const char *font; // object 5 (with %1 for the entries under test)
        const char *inlineEntries;
        const char *referenceEntries;
        Probe probe;
    };
    // The CID rows put their entries into the descendant, object 6.
    const char *cid = "cid";
    // `cid` and `vertical` are markers, not font text. The loop below compares their pointers, so
    // a row must use these variables and not a string literal of the same wording.
    const char *vertical = "vertical";
    const char *simple = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica %1 >>";
    // Both codes, 97 and 98, use the one glyph procedure in object 8, which is enough since the
    // probes read metrics and not shapes.
    const char *type3 = "<< /Type /Font /Subtype /Type3 /FirstChar 97 /LastChar 98 "
                        "/CharProcs << /a 8 0 R >> /Encoding << /Differences [97 /a /a] >> %1 >>";
    const char *t3Rest = " /FontBBox [0 0 1000 1000] /Widths [500 500]";
    const Case cases[] = {
        {"W item", cid, "/W [0 [506 250 306]]", "/W [0 [506 14 0 R 306]]",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 1).width); }},
        {"W nested array", cid, "/W [0 [506 250 306]]", "/W [0 15 0 R]",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 1).width); }},
        {"W range", cid, "/W [10 20 250]", "/W [10 20 14 0 R]",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 15).width); }},
        {"W whole array", cid, "/W [10 20 250]", "/W 18 0 R",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 15).width); }},
        {"DW", cid, "/DW 250", "/DW 14 0 R",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 99).width); }},
        {"W2 item", vertical, "/W2 [7 [-1000 250 772]]", "/W2 [7 [16 0 R 14 0 R 772]]",
         [](const pdf_font_info_t *i) {
             // Packs two numbers into the one value compared: -1000 * 1000 + 250 = -999750. An
             // error in either the advance or the origin changes it.
             return pdf_font_info_vertical_of(i, 7).w * 1000 + pdf_font_info_vertical_of(i, 7).x;
         }},
        {"W2 range", vertical, "/W2 [7 9 -1000 250 772]", "/W2 [7 9 16 0 R 14 0 R 772]",
         [](const pdf_font_info_t *i) {
             // CID 8 lies inside the range 7 to 9 and is not one of its ends, so the range itself
             // must have been read.
             return pdf_font_info_vertical_of(i, 8).w * 1000 + pdf_font_info_vertical_of(i, 8).x;
         }},
        {"DW2", vertical, "/DW2 [250 -1000]", "/DW2 [14 0 R 16 0 R]",
         [](const pdf_font_info_t *i) { return i->vmtxDefault.y * 10000 + i->vmtxDefault.w; }},
        {"Widths", simple, "/FirstChar 32 /LastChar 33 /Widths [300 250]",
         "/FirstChar 32 /LastChar 33 /Widths [300 14 0 R]",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 33).width); }},
        {"Differences code", simple, "/Encoding << /Differences [250 /a] >>",
         "/Encoding << /Differences [14 0 R /a] >>",
         [](const pdf_font_info_t *i) { return int(i->codeToUnicode[250]); }},
        {"Type 3 Widths", type3, "/FontMatrix [0.001 0 0 0.001 0 0] /Widths [250 500]",
         "/FontMatrix [0.001 0 0 0.001 0 0] /Widths [14 0 R 500]",
         [](const pdf_font_info_t *i) { return int(pdf_font_info_width_of(i, 97).width); }},
        {"Type 3 FontMatrix", type3, "/FontMatrix [0.001 0 0 0.001 0 0]",
         "/FontMatrix [17 0 R 0 0 0.001 0 0]",
         [](const pdf_font_info_t *i) { return int(i->font->t3matrix.a * 1e6); }},
        {"Type 3 FontBBox", type3, "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 250 1000]",
         "/FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 14 0 R 1000]",
         [](const pdf_font_info_t *i) { return int(i->font->bbox[2]); }},
    };
    for (const Case &c : cases) {
        const bool isCid = c.font == cid || c.font == vertical;
        int values[2] = {0, 0};
        // Form 0 writes the numbers inline and form 1 writes references; everything else in the
        // two files is the same.
        for (int form = 0; form < 2; ++form) {
            QByteArray entries = form == 0 ? c.inlineEntries : c.referenceEntries;
            // A Type 3 font needs its box and widths: the row's own entries come last and win.
            if (c.font == type3)
                entries = QByteArray(t3Rest) + " " + entries;
            // For the CID rows object 5 is a fixed Type 0 font, and the entries under test go into
            // object 6. For the others they replace %1 in object 5, and object 6 is an empty
            // dictionary.
            const QByteArray font = isCid
                ? QByteArray("<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding ")
                    + (c.font == vertical ? "/Identity-V" : "/Identity-H")
                    + " /DescendantFonts [6 0 R] >>"
                : QByteArray(c.font).replace("%1", entries);
            const QByteArray descendant
                = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << "
                  "/Registry (Adobe) /Ordering ("
                + QByteArray(c.font == vertical ? "Japan1" : "Identity")
                + ") /Supplement 0 >> /FontDescriptor 7 0 R " + entries + " >>";
            // Objects 14 to 18 hold the values that the references point to. Object 18 is an array
            // that itself contains a reference, so that row needs two steps to reach 250. The file
            // name depends only on the form, so each row overwrites the files of the row before.
            const QString path
                = fonttest::writePdf(QStringLiteral("numbers%1.pdf").arg(form),
                                     {{5, font},
                                      {6, isCid ? descendant : QByteArray("<< >>")},
                                      {7, "<< /Type /FontDescriptor /FontName /Foo /Flags 32 >>"},
                                      {8, fonttest::stream("1000 0 d0 0 0 m 100 0 l 100 100 l f")},
                                      {14, "250"},
                                      {15, "[506 250 306]"},
                                      {16, "-1000"},
                                      {17, "0.001"},
                                      {18, "[10 20 14 0 R]"}});
            // Declared inside the loop, so that the parser is gone before the next row writes to
            // the same path.
            auto l = loadFixture(path, 5);
            ASSERT_EQ(l->result, 0) << c.array;
            values[form] = c.probe(l->info);
        }
        EXPECT_EQ(values[1], values[0]) << c.array;
        // Two zeros would also be equal, for instance if neither form had been read, so the inline
        // value must be a real one.
        EXPECT_NE(values[0], 0) << c.array;
    }
}
