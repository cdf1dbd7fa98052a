/*
 * Feeds small CMap texts to parseCMap and checks the resulting table through lookup, lookupFull
 * and decode, along with the ranges and counts it stores. Input bytes go first through decode,
 * which picks a code by the codespace ranges, and then through lookup, which gives one value, or
 * lookupFull, which gives several. Later tests build identity maps directly and load named files
 * through CMapFileLoader, where usecmap links a child to its parent. Maps are reference counted,
 * so a test either wraps one in CMapHolder or calls release() itself.
 */
#include "interpreter/CMap.h"

#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// A failed parse is recorded but does not stop the caller, which then gets whatever parseCMap left
// in the pointer. The caller owns the returned map and has to release it.
cmap_table_t *parse(const QByteArray &text)
{
    cmap_table_t *cmap = nullptr;
    EXPECT_EQ(parseCMap(text, &cmap), 0) << text.constData();
    return cmap;
}

// Takes over the caller's reference without adding one and gives it up at the end of the scope,
// also when an ASSERT leaves the test early. Don't copy a holder: each copy would release the same
// map.
struct CMapHolder
{
    explicit CMapHolder(cmap_table_t *c)
        : cmap(c)
    {
    }
    ~CMapHolder()
    {
        if (cmap)
            cmap->release();
    }
    cmap_table_t *operator->() const { return cmap; }
    cmap_table_t *cmap;
};

} // namespace

TEST(CMap, FullCidRangeSplitsIntoOverlappingPiecesThatMapEveryCode)
{
    CMapHolder c(parse("1 begincidrange <0000> <FFFF> 0 endcidrange"));
    // Must stop the test on a mismatch, because the loop below indexes five ranges.
    ASSERT_EQ(c->rangeCount, 5);
    // Each piece starts 0x3fff after the one before: 4 * 0x3fff = 0xfffc, so a fifth piece is
    // needed for the last codes up to 0xffff.
    const int lows[] = {0x0000, 0x3fff, 0x7ffe, 0xbffd, 0xfffc};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c->ranges[i].low, lows[i]);
    // The codes sit on the starts of the pieces and beside them, where an off-by-one in the split
    // would show.
    for (int code : {0, 1, 0x3fff, 0x4000, 0x7ffe, 0xbffd, 0xfffc, 0xffff})
        EXPECT_EQ(c->lookup(code), code);
}

TEST(CMap, BfRangesAndChars)
{
    CMapHolder c(parse("2 beginbfrange <41> <43> <00410042> <61> <63> <0061> endbfrange\n"
                       "2 beginbfchar <70> <D83DDE00> <71> <00660069> endbfchar"));
    int out[8];
    // A multi-unit destination counts up in its last unit.
    for (int i = 0; i < 3; ++i) {
        // Code 0x43 is the third of its range, so it gives 0x41 and 0x42 + 2 = 0x44; the first
        // unit stays as it is.
        ASSERT_EQ(c->lookupFull(0x41 + i, out), 2);
        EXPECT_EQ(out[0], 0x41);
        EXPECT_EQ(out[1], 0x42 + i);
        // lookup can return only one value, so a code with a longer destination counts as unmapped
        // there and has to be read with lookupFull.
        EXPECT_EQ(c->lookup(0x41 + i), -1);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c->lookup(0x61 + i), 0x61 + i);
    // A character above U+FFFF keeps both of its UTF-16 units.
    ASSERT_EQ(c->lookupFull(0x70, out), 2);
    // <D83DDE00> is the surrogate pair of U+1F600; the two halves come back separately and are not
    // joined into one code point.
    EXPECT_EQ(out[0], 0xd83d);
    EXPECT_EQ(out[1], 0xde00);
    ASSERT_EQ(c->lookupFull(0x71, out), 2);
    EXPECT_EQ(out[1], 0x69);
}

TEST(CMap, SinglesMergeIntoRangesAndTableRuns)
{
    QByteArray text = "6 begincidchar <01> 10 <02> 11 <03> 12 <10> 5 <11> 9 <12> 2 endcidchar";
    CMapHolder c(parse(text));
    // Codes 1 to 3 have consecutive outputs 10 to 12 and form one range. Codes 0x10 to 0x12 are
    // consecutive but their outputs 5, 9, 2 are not, so they form one table run. Six entries thus
    // end as two ranges.
    EXPECT_EQ(c->rangeCount, 2);
    // Code 4 lies just past the first merged range and must stay unmapped.
    const int expected[][2] = {{1, 10}, {2, 11}, {3, 12}, {0x10, 5}, {0x11, 9}, {0x12, 2}, {4, -1}};
    for (const auto &e : expected)
        EXPECT_EQ(c->lookup(e[0]), e[1]) << e[0];
}

TEST(CMap, MergeNeverPointsPastStoredTableValues)
{
    // Fill the one-to-many table almost full, then merge singles into a table run: values
    // that no longer fit must stay as entries of their own.
    cmap_table_t *c = cmap_table_t::create();
    int two[2] = {0x41, 0x42};
    // Starts far above the singles 0 to 5 added below, so the filler never touches them.
    int code = 0x8000;
    // The loop ends once tableCount reaches maxTableCount - 6, so at most six table slots are left
    // when the singles are added.
    while (c->tableCount + 3 < cmap_table_t::maxTableCount - 3)
        c->mapOneToMany(code++, two, 2);
    // The outputs are 1, 8, 15, 22, 29, 36, so the codes are consecutive but can't become a plain
    // range.
    for (int i = 0; i < 6; ++i)
        c->mapRange(i, i, i * 7 + 1); // not output-contiguous
    // This map is built by hand and not by the parser, so the test has to call sort() before
    // looking anything up.
    c->sort();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c->lookup(i), i * 7 + 1) << i;
    c->release();
}

TEST(CMap, HostileRangesAreBounded)
{
    // A range of four-byte codes keeps its codes; one over all of them maps at most 65,536
    // codes (its results are 16-bit) in a few pieces. Inverted ranges map nothing.
    CMapHolder c(parse("1 begincidrange <00010000> <0001FFFF> 7 endcidrange\n"
                       "1 begincidrange <0500> <0400> 1 endcidrange"));
    // Cutting 0x10000 to its low 16 bits would give 0, so a hit here would mean that long codes
    // are truncated.
    EXPECT_EQ(c->lookup(0), -1);
    EXPECT_EQ(c->lookup(0x10000), 7);
    // 7 + 0xffff = 0x10006, which wraps to 6 in 16 bits.
    EXPECT_EQ(c->lookup(0x1ffff), (7 + 0xffff) & 0xffff);
    CMapHolder all(parse("1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange\n"
                         "1 beginbfrange <01000000> <FFFFFFFF> <0041> endbfrange\n"
                         "1 beginbfrange <02000000> <FFFFFFFF> <004100> endbfrange"));
    // Each of the three ranges is cut to 65,536 codes, which take five pieces as in the full CID
    // range, so 3 * 5 = 15 is the bound.
    EXPECT_LE(all->rangeCount, 15);
    EXPECT_EQ(all->lookup(0xffff), 0xffff);
    EXPECT_EQ(all->lookup(0x10000), -1);
    // 0x41 + 0xffff = 0x10040, which wraps to 0x40; the next code, 0x01010000, is beyond the cut.
    EXPECT_EQ(all->lookup(0x0100ffff), (0x41 + 0xffff) & 0xffff);
    EXPECT_EQ(all->lookup(0x01010000), -1);
    // The destination <004100> has an odd third byte. Only its first whole unit, 0x0041, counts,
    // so the second code gives 0x42.
    EXPECT_EQ(all->lookup(0x02000001), 0x42);
    CMapHolder inverted(parse("1 begincidrange <0500> <0400> 1 endcidrange"));
    EXPECT_EQ(inverted->rangeCount, 0);
    // A bfrange over every code with a multi-unit destination stops when the table is full.
    CMapHolder full(parse("1 beginbfrange <0000> <FFFF> <00410042> endbfrange"));
    EXPECT_LE(full->tableCount, cmap_table_t::maxTableCount);
    int out[8];
    EXPECT_EQ(full->lookupFull(0, out), 2);
    // Codes are stored from the low end until the table is full, so code 0 is mapped and the last
    // one is not; lookupFull reports an unmapped code as 0 values.
    EXPECT_EQ(full->lookupFull(0xffff, out), 0);
}

TEST(CMap, DecodeByCodespace)
{
    CMapHolder c(parse("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange"));
    struct Case
    {
        QByteArray bytes;
        int code;
        int used;
    } cases[] = {
        {QByteArray("\x41", 1), 0x41, 1},
        {QByteArray("\x81\x40", 2), 0x8140, 2},
        {QByteArray("\x81", 1), 0, 1}, // cut-off two-byte code: one-byte fallback
        {QByteArray("\xA0\x41", 2), 0, 1}, // no codespace
    };
    for (const Case &k : cases) {
        const auto *b = reinterpret_cast<const unsigned char *>(k.bytes.constData());
        // Starts at 1 so that an expected code of 0 proves decode wrote it.
        uint32_t code = 1;
        EXPECT_EQ(c->decode(b, b + k.bytes.size(), &code), k.used);
        EXPECT_EQ(code, uint32_t(k.code));
    }
}

// Codespaces of three and four bytes (UTF-8-like embedded maps): each code is read by the
// ranges, and cidchar, cidrange, bfchar and bfrange map codes of every length.
TEST(CMap, CodesOfThreeAndFourBytes)
{
    CMapHolder c(parse("4 begincodespacerange <00> <7F> <C080> <DFBF> <E08080> <EFBFBF>\n"
                       "<F0808080> <F7BFBFBF> endcodespacerange\n"
                       "3 begincidchar <41> 5 <e4b8ad> 38 <f0a8a780> 39 endcidchar\n"
                       "1 begincidrange <e69687> <e69689> 40 endcidrange\n"
                       "1 beginbfchar <f0a8a781> <D862DDC1> endbfchar\n"
                       "2 beginbfrange <e4b8b0> <e4b8b2> <4E30> <f0a8a790> <f0a8a791> "
                       "[<0061> <00620063>] endbfrange"));
    // The explicit length of 15 is the sum of the pieces: 1 + 3 + 4 + 3 + 2 bytes for whole codes,
    // then 2 bytes of a cut-off one.
    const QByteArray text("A\xe4\xb8\xad\xf0\xa8\xa7\x80\xe6\x96\x88\xc3\xa9\xf0\xa8", 15);
    const auto *p = reinterpret_cast<const unsigned char *>(text.constData());
    const unsigned char *end = p + text.size();
    const struct
    {
        uint32_t code;
        int used;
        int cid;
    } expected[] = {{0x41, 1, 5},
                    {0xe4b8ad, 3, 38},
                    {0xf0a8a780, 4, 39},
                    {0xe69688, 3, 41},
                    {0xc3a9, 2, -1},
                    // A four-byte code cut off by the end of the string: one byte at a time.
                    {0, 1, -1},
                    {0, 1, -1}};
    for (const auto &e : expected) {
        uint32_t code = 1;
        // Has to be an ASSERT: p moves on by the expected length, so after one wrong length all
        // later codes would be read from the wrong place.
        ASSERT_EQ(c->decode(p, end, &code), e.used) << std::hex << e.code;
        EXPECT_EQ(code, e.code);
        EXPECT_EQ(c->lookup(code), e.cid) << std::hex << code;
        p += e.used;
    }
    EXPECT_EQ(p, end);
    int out[8];
    ASSERT_EQ(c->lookupFull(0xf0a8a781, out), 2);
    EXPECT_EQ(out[0], 0xd862);
    // The third code of the range: 0x4e30 + 2.
    EXPECT_EQ(c->lookup(0xe4b8b2), 0x4e32);
    EXPECT_EQ(c->lookup(0x00b8b2), -1) << "a long code is not its last two bytes";
    // The array form gives each code a destination of its own, and these may differ in length: the
    // first code has one unit, the second two.
    ASSERT_EQ(c->lookupFull(0xf0a8a791, out), 2);
    EXPECT_EQ(out[1], 0x63);
}

TEST(CMap, FortiethCodespaceIsIgnored)
{
    QByteArray text = "40 begincodespacerange\n";
    // Each range holds a single one-byte code, 0x00 to 0x27. Padding to two digits keeps every
    // bound one whole byte.
    for (int i = 0; i < 40; ++i)
        text += QByteArray("<") + QByteArray::number(i, 16).rightJustified(2, '0') + "> <"
            + QByteArray::number(i, 16).rightJustified(2, '0') + ">\n";
    text += "endcodespacerange";
    CMapHolder c(parse(text));
    EXPECT_EQ(c->codespaceCount, 39);
    // Byte 39 belongs to the fortieth range, so it matches no stored codespace and takes the
    // fallback: one byte used, code 0.
    const unsigned char b[] = {39};
    uint32_t code = 1;
    EXPECT_EQ(c->decode(b, b + 1, &code), 1);
    EXPECT_EQ(code, 0u);
}

TEST(CMap, ParseFailuresAndNames)
{
    cmap_table_t *c = nullptr;
    // A bfrange destination must be a string or an array, so the bare number 5 makes the whole
    // parse fail.
    EXPECT_EQ(parseCMap("1 beginbfrange <00> <01> 5 endbfrange", &c), -1);
    EXPECT_EQ(parseCMap("1 beginbfchar (unterminated", &c), -1);
    CMapHolder named(parse("/CMapName /Test-H def /WMode 1 def /Base usecmap"));
    EXPECT_STREQ(named->name, "Test-H");
    // Parsing only records the parent's name; no map called Base exists here, and the parse still
    // succeeds.
    EXPECT_STREQ(named->usecmap, "Base");
    EXPECT_EQ(named->wmode, 1);
}

TEST(CMap, IdentityMaps)
{
    // The first argument is the writing mode, which also selects the -H or -V name; the second is
    // the number of bytes in a code.
    CMapHolder h(createIdentityCMap(0, 2));
    CMapHolder v(createIdentityCMap(1, 1));
    EXPECT_STREQ(h->name, "Identity-H");
    EXPECT_STREQ(v->name, "Identity-V");
    EXPECT_EQ(v->wmode, 1);
    EXPECT_EQ(h->lookup(0xabcd), 0xabcd);
    const unsigned char b[] = {0x12, 0x34, 0x56};
    uint32_t code = 0;
    EXPECT_EQ(h->decode(b, b + 3, &code), 2);
    EXPECT_EQ(code, 0x1234u);
    // One byte is left for a two-byte code. It is still consumed, so a caller's decode loop moves
    // forward.
    EXPECT_EQ(h->decode(b + 2, b + 3, &code), 1);
}

// Only a map that takes every code to itself counts as the identity: a ToUnicode map of a
// font under such an encoding is then shared as it is instead of copied code by code.
TEST(CMap, IdentityIsRecognisedByItsMappings)
{
    struct Case
    {
        const char *text;
        bool identity;
    } cases[] = {
        {"1 begincidrange <0000> <FFFF> 0 endcidrange", true},
        {"2 begincidrange <0000> <7FFF> 0 <8000> <FFFF> 32768 endcidrange", true},
        {"1 begincidrange <0000> <FFFE> 0 endcidrange", false},
        {"1 begincidrange <0001> <FFFF> 1 endcidrange", false},
        {"1 begincidrange <0000> <FFFF> 1 endcidrange", false},
        {"2 begincidrange <0000> <7FFF> 0 <8001> <FFFF> 32769 endcidrange", false},
        {"1 beginbfchar <0000> <00660069> endbfchar "
         "1 begincidrange <0001> <FFFF> 1 endcidrange",
         false},
        {"", false},
    };
    // The accepted cases cover 0x0000 to 0xffff without a gap, in one range or in two that meet at
    // 0x8000. The others miss a code at an end or at 0x8000, shift the output by one, give code 0
    // two values, or map nothing.
    for (const Case &c : cases) {
        CMapHolder m(parse(c.text));
        EXPECT_EQ(m->isIdentity(), c.identity) << c.text;
    }
    CMapHolder h(createIdentityCMap(0, 2));
    EXPECT_TRUE(h->isIdentity());
    // Declared after h, so it is destroyed first and its parent outlives it. Its own mappings
    // equal the first accepted case; only the parent makes the answer false.
    CMapHolder child(parse("1 begincidrange <0000> <FFFF> 0 endcidrange"));
    child->setUseCMap(h.cmap);
    EXPECT_FALSE(child->isIdentity()) << "a parent may map codes the child does not say";
}

TEST(CMap, FilesFollowUsecmapWithinLimits)
{
    const QString dir = testsupport::tempDir() + "/cmaps/";
    QDir().mkpath(dir);
    // An ASSERT inside the lambda leaves only the lambda, so a failed write is reported while the
    // test goes on.
    auto write = [&](const QString &name, const QByteArray &text) {
        ASSERT_TRUE(testsupport::writeFile(dir + name, text));
    };
    write("Base", "/CMapName /Base def 1 begincidrange <0000> <00FF> 100 endcidrange");
    write("Child", "/Base usecmap 1 begincidchar <0041> 7 endcidchar");
    write("LoopA", "/LoopB usecmap");
    write("LoopB", "/LoopA usecmap");
    write("NoName", "usecmap");
    CMapFileLoader loader(dir);
    cmap_table_t *c = nullptr;
    ASSERT_EQ(loader.load("Child", &c), 0);
    // Both files map 0x41, and the child's entry wins over the parent's 100 + 0x41. Code 0x42 is
    // found only in the parent.
    EXPECT_EQ(c->lookup(0x41), 7);
    EXPECT_EQ(c->lookup(0x42), 100 + 0x42);
    c->release();
    // LoopA and LoopB name each other, so loading has to give up with an error instead of
    // following usecmap forever.
    EXPECT_EQ(loader.load("LoopA", &c), -1);
    EXPECT_EQ(loader.load("NoName", &c), -1) << "usecmap without a name asks for .notdef";
    // "../cmaps/Base" leads back to a file that exists, so its failure shows that the name itself
    // is refused, not that the file is missing.
    for (const char *bad : {"../cmaps/Base", "/etc/passwd", "", "a b", ".."})
        EXPECT_EQ(loader.load(bad, &c), -1) << bad;
    // The release above left c pointing at the old map, so null here proves that a failed load
    // resets the output pointer.
    EXPECT_EQ(c, nullptr);
}

TEST(CMap, InstalledCollectionMapsLoad)
{
    CMapFileLoader loader(testsupport::binDir() + "/cmaps/");
    for (const char *name :
         {"Adobe-Japan1-UCS2", "Adobe-Japan2-UCS2", "90ms-RKSJ-H", "GBK-EUC-H"}) {
        cmap_table_t *c = nullptr;
        ASSERT_EQ(loader.load(name, &c), 0) << name;
        EXPECT_GT(c->rangeCount, 0) << name;
        c->release();
    }
    // 90ms-RKSJ-H builds on 90ms-RKSJ-H's parent chain: a two-byte code decodes and maps.
    cmap_table_t *rksj = nullptr;
    ASSERT_EQ(loader.load("90ms-RKSJ-H", &rksj), 0);
    // A two-byte Shift-JIS character; decode must take both bytes before lookup can find its CID.
    const unsigned char b[] = {0x88, 0x9f};
    uint32_t code = 0;
    EXPECT_EQ(rksj->decode(b, b + 2, &code), 2);
    EXPECT_GT(rksj->lookup(code), 0);
    rksj->release();
}
