// Symbol dictionaries and text regions, Huffman coded by the tests: placement by reference
// corner, globals, and the faults of damaged symbol data. The streams also go to jbig2dec.
#include "Jbig2TestStreams.h"

#include "pdf/LogCapture.h"
#include "pdf/jbig2/Jbig2Filter.h"
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace jbig2test;

namespace {

struct Dictionary
{
    quint32 newSymbols = 2;
    quint32 exported = 2;
    // Export runs (first run not exported, then alternating).
    QList<int> exportRuns {0, 2};
    // Height class heights from the custom table of segment 9 (see customTable()).
    bool customHeights = false;
};

// A tables segment (number 9) with values 1, 2..3, 4..19 and range lines at both ends:
// codes 0, 10x, 110xxxx, 1110 (lower), 1111 (upper).
QByteArray customTable()
{
    QByteArray data(1, char(0x34)); // no OOB, 3 prefix-length bits, 4 range-length bits
    putU32(data, 1);
    putU32(data, 20);
    BitWriter w;
    w.bits("001 0000  010 0001  011 0100  100  100");
    return segment(9, 53, {}, 0, data + w.bytes());
}

// A Huffman dictionary of two symbols in one height class of 3 rows: symbol 0 is 2 wide,
// symbol 1 is 3 wide; the collective bitmap is stored uncompressed.
QByteArray dictionary(quint32 number, const Dictionary &d = {})
{
    QByteArray data;
    putU16(data, d.customHeights ? 0x000D : 0x0001); // SD_HUFF, heights by custom table
    putU32(data, d.exported);
    putU32(data, d.newSymbols);
    BitWriter w;
    if (d.customHeights)
        w.bits("101"); // 3 in the custom table
    else
        w.huffman(4, 3); // height class height 3
    w.huffman(2, 2); // width 2
    w.huffman(2, 1); // width 3
    w.outOfBand(2);
    w.huffman(1, 0); // collective bitmap uncompressed
    w.align();
    // Rows of the 5-pixel collective bitmap: symbol 0 = "#." / ".#" / "##",
    // symbol 1 = "###" / "#.." / "#..".
    w.bits("10 111 000");
    w.bits("01 100 000");
    w.bits("11 100 000");
    for (int run : d.exportRuns)
        w.huffman(1, run);
    w.align();
    if (d.customHeights)
        return customTable() + segment(number, 0, {9}, 0, data + w.bytes());
    return segment(number, 0, {}, 0, data + w.bytes());
}

struct Text
{
    int refCorner = 1; // top left
    bool transposed = false;
    // Instances (symbol ID, S, T) in one strip each.
    struct Instance
    {
        int id;
        int s;
        int t;
    };
    QList<Instance> instances {{0, 1, 0}, {1, 4, 1}};
};

// A Huffman text region of 8 x 5 at (0, 0) over the symbols of dictionary `dict`.
QByteArray textRegion(quint32 number, quint32 dict, const Text &t = {}, int numSymbols = 2)
{
    QByteArray data = regionInfo(8, 5);
    putU16(data, quint16(0x0001 | (t.refCorner << 4) | (t.transposed ? 0x40 : 0)));
    putU16(data, 0x0000); // FS B.6, DS B.8, DT B.11
    putU32(data, quint32(t.instances.size()));
    BitWriter w;
    // Symbol ID table: only run code 1 has a code ("0", prefix length 1); each symbol's
    // code length is 1, so symbol 0 is "0" and symbol 1 is "1".
    for (int i = 0; i < 35; ++i)
        w.number(i == 1 ? 1 : 0, 4);
    for (int i = 0; i < numSymbols; ++i)
        w.bits("0");
    w.align();
    w.huffman(11, 1); // STRIPT starts at -1
    int stripT = -1;
    int firstS = 0;
    for (const Text::Instance &in : t.instances) {
        w.huffman(11, in.t - stripT); // strip position
        stripT = in.t;
        w.huffman(6, in.s - firstS); // first S of the strip
        firstS = in.s;
        w.number(quint32(in.id), 1);
        w.outOfBand(8); // the strip ends
    }
    w.align();
    return segment(number, 6, {dict}, 1, data + w.bytes());
}

QByteArray page8x5()
{
    return segment(1, 48, {}, 1, pageInfo(8, 5));
}

} // namespace

TEST(Jbig2Text, PlacementByReferenceCorner)
{
    // Symbol 0 (2 x 3) at S 1 and symbol 1 (3 x 3) at S 4, T 0 and 1.
    struct Case
    {
        int corner;
        bool transposed;
        QStringList rows;
    };
    const Case cases[] = {
        {1, false, {".#......", "..#.###.", ".##.#...", "....#...", "........"}},
        {3, false, {".#......", "..#.###.", ".##.#...", "....#...", "........"}},
        // Bottom corners: T is the bottom row, so symbols start 2 rows higher (clipped).
        {0, false, {".##.#...", "....#...", "........", "........", "........"}},
        // Transposed, top left: S runs down, T across.
        {1, true, {"........", "#.......", ".#......", "##......", ".###...."}},
    };
    for (const Case &c : cases) {
        Text t;
        t.refCorner = c.corner;
        t.transposed = c.transposed;
        const Page p = decode(page8x5() + textRegion(2, 0, t), dictionary(0));
        EXPECT_EQ(p.rows(), c.rows) << "corner " << c.corner << " transposed " << c.transposed;
    }
}

TEST(Jbig2Text, CustomHuffmanTable)
{
    Dictionary custom;
    custom.customHeights = true;
    const Page standard = decode(page8x5() + textRegion(2, 0), dictionary(0));
    const Page p = decode(page8x5() + textRegion(2, 0), dictionary(0, custom));
    EXPECT_EQ(p.rows(), standard.rows());
    EXPECT_TRUE(p.pixels.contains(char(255)));
}

TEST(Jbig2Faults, DamagedSymbolDataSkipTheSegment)
{
    const QStringList white(5, QStringLiteral("........"));
    Dictionary huge;
    huge.newSymbols = 0xFFFFFFFF;
    Dictionary runPastEnd;
    runPastEnd.exportRuns = {0, 3};
    struct Case
    {
        const char *name;
        QByteArray globals;
        QByteArray text;
    };
    const Case cases[] = {
        {"symbol count beyond the limits", dictionary(0, huge), textRegion(2, 0)},
        {"export run past the symbol list", dictionary(0, runPastEnd), textRegion(2, 0)},
        {"dictionary missing", dictionary(0), textRegion(2, 5)},
    };
    for (const Case &c : cases) {
        const Page p = decode(page8x5() + c.text, c.globals);
        EXPECT_EQ(p.rows(), white) << c.name;
    }
}

// An instance whose symbol ID names no symbol is skipped alone: the instances after it are
// still placed.
TEST(Jbig2Faults, UnknownSymbolIdSkipsOneInstance)
{
    // The dictionary exports symbol 0 only; the text region then has one symbol, whose code
    // is "0", and the first instance's code "1" names none.
    Dictionary oneExported;
    oneExported.exported = 1;
    oneExported.exportRuns = {0, 1, 1};
    Text t;
    t.instances = {{1, 1, 0}, {0, 4, 1}};
    LogCapture log;
    const Page p = decode(page8x5() + textRegion(2, 0, t, 1), dictionary(0, oneExported));
    EXPECT_EQ(p.rows(), QStringList({"........", "....#...", ".....#..", "....##..", "........"}));
    EXPECT_TRUE(log.contains("Invalid symbol number in JBIG2 text region"));
}

// A referred-to segment count of 5 or 6 (values the format reserves) is logged and read as
// a short count; the segment and those after it are still decoded.
TEST(Jbig2Faults, ReservedReferredToCountIsReadOn)
{
    const QStringList rows = {"##......", "#.#.....", "........", "........", "........"};
    for (const int count : {5, 6}) {
        const QByteArray region = regionInfo(8, 5) + QByteArray(1, char(0x01)) + mmrRows(rows);
        const QByteArray generic = count == 5 ? segment(2, 38, {1, 1, 1, 1, 1}, 1, region)
                                              : segment(2, 38, {1, 1, 1, 1, 1, 1}, 1, region);
        LogCapture log;
        const Page p = decode(page8x5() + generic);
        EXPECT_EQ(p.rows(), rows) << count;
        EXPECT_TRUE(log.contains(QString("Error, 3 bit Segment count field = %1").arg(count)));
    }
}

SCRIVET_TEST_KIND("OracleJbig2.TextFixturesMatchJbig2dec", "oracle", 120);

// The text fixtures give the same pixels in jbig2dec.
TEST(OracleJbig2, TextFixturesMatchJbig2dec)
{
    REQUIRE_TOOL(QStringLiteral("jbig2dec"));
    const QString dir = testsupport::tempDir();
    for (int corner = 0; corner < 5; ++corner) {
        for (bool transposed : {false, true}) {
            // Corner 4 stands for the dictionary whose heights use a custom table.
            Text t;
            t.refCorner = corner % 4;
            t.transposed = transposed;
            Dictionary dict;
            dict.customHeights = corner == 4;
            const QByteArray globals = dictionary(0, dict);
            const QByteArray data = page8x5() + textRegion(2, 0, t);
            testsupport::writeFile(dir + QStringLiteral("/g.jb2"), globals);
            testsupport::writeFile(dir + QStringLiteral("/d.jb2"), data);
            const QString out = dir + QStringLiteral("/out.pbm");
            const auto r = testsupport::runTool(QStringLiteral("jbig2dec"),
                                                {QStringLiteral("-e"), QStringLiteral("-t"),
                                                 QStringLiteral("pbm"), QStringLiteral("-o"), out,
                                                 dir + QStringLiteral("/g.jb2"),
                                                 dir + QStringLiteral("/d.jb2")});
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            const QImage ref(out);
            const Page p = decode(data, globals);
            ASSERT_EQ(ref.size(), QSize(p.width, p.height));
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    EXPECT_EQ(p.pixels[y * p.width + x] != 0, qGray(ref.pixel(x, y)) < 128)
                        << "corner " << corner << " transposed " << transposed << " at " << x << ","
                        << y;
        }
    }
}

// The filter stage hands page 1 over as bytes, and nothing for data without a page.
TEST(Jbig2Filter, PageBytesOrNothing)
{
    QByteArray out;
    EXPECT_EQ(jbig2DecodeBytes(page8x5() + textRegion(2, 0), dictionary(0), out, 8, 5),
              DecodeResult::Ok);
    ASSERT_EQ(out.size(), 40);
    EXPECT_EQ(out, decode(page8x5() + textRegion(2, 0), dictionary(0)).pixels);
    EXPECT_EQ(jbig2DecodeBytes(dictionary(0), {}, out, 8, 5), DecodeResult::Ok);
    EXPECT_TRUE(out.isEmpty());
}
