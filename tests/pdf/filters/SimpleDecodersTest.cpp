#include "pdf/PdfDecoders.h"
#include "pdf/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

using filtertest::fromHex;
using filtertest::zlibCompress;

namespace {

QByteArray patternBytes(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 7 + i / 13) & 0xff));
    return b;
}

} // namespace

TEST(FlateDecode, InflatesAndReportsDamage)
{
    const QByteArray plain = patternBytes(100000);
    QByteArray out;
    EXPECT_EQ(flateDecodeBytes(zlibCompress(plain), out), DecodeResult::Ok);
    EXPECT_EQ(out, plain);

    // Raw deflate without the zlib header: nothing inflates.
    QByteArray raw = zlibCompress(plain).mid(2);
    out.clear();
    EXPECT_EQ(flateDecodeBytes(raw, out), DecodeResult::Damaged);
    EXPECT_TRUE(out.isEmpty());

    // Truncated data keep the prefix that could be inflated.
    out.clear();
    const QByteArray z = zlibCompress(plain);
    flateDecodeBytes(z.left(z.size() / 2), out);
    EXPECT_GT(out.size(), 0);
    EXPECT_EQ(out, plain.left(out.size()));
}

TEST(FlateDecode, ReaderInPiecesMatchesTheWholeInflation)
{
    const QByteArray plain = patternBytes(300000);
    const QByteArray z = zlibCompress(plain);
    struct Case
    {
        const char *name;
        QByteArray input;
        QByteArray expected;
    };
    QByteArray truncated;
    flateDecodeBytes(z.left(z.size() / 2), truncated);
    const Case cases[] = {
        {"whole", z, plain},
        {"truncated", z.left(z.size() / 2), truncated},
        {"empty", QByteArray(), QByteArray()},
        {"not flate", QByteArray(1000, 'x'), QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of odd sizes, then reads past the end that give nothing and never hang.
        FlateReader reader(c.input);
        QByteArray got;
        unsigned char piece[4099];
        for (int size : {1, 7, 4099, 4099, 333}) {
            const qint64 n = reader.read(piece, size);
            got.append(reinterpret_cast<const char *>(piece), n);
        }
        for (qint64 n; (n = reader.read(piece, sizeof piece)) > 0;)
            got.append(reinterpret_cast<const char *>(piece), n);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(reader.read(piece, sizeof piece), 0);
    }
}

TEST(FlateDecode, OutputCapFailsDecompressionBomb)
{
    const QByteArray zeros(4 << 20, '\0');
    const QByteArray z = zlibCompress(zeros);
    ASSERT_LT(z.size(), 10000);
    QByteArray out;
    EXPECT_EQ(flateDecodeBytes(z, out, 1 << 20), DecodeResult::Failed);
    out.clear();
    EXPECT_EQ(flateDecodeBytes(z, out, 4 << 20), DecodeResult::Ok);
}

TEST(Predictor, PngRowFilters)
{
    struct Case
    {
        const char *name;
        PredictorParams params;
        const char *input;
        const char *expected;
    } cases[] = {
        // Up: the first row adds zeros, the second adds the first.
        {"up",
         {12, 3, 1, 8},
         "02010203"
         "02010101",
         "010203"
         "020304"},
        {"sub 2 colours",
         {11, 2, 2, 8},
         "01"
         "0102"
         "0304",
         "0102"
         "0406"},
        {"average",
         {13, 2, 1, 8},
         "03"
         "0a14"
         "03"
         "0202",
         "0a19"
         "0712"},
        {"paeth",
         {14, 2, 1, 8},
         "04"
         "0a14"
         "04"
         "0102",
         "0a1e"
         "0b20"},
        {"none",
         {10, 2, 1, 8},
         "00"
         "ffee",
         "ffee"},
        // A short last row stays short.
        {"short row",
         {12, 3, 1, 8},
         "00010203"
         "0201",
         "010203"
         "02"},
        // An unknown tag leaves the row as read.
        {"unknown tag",
         {12, 2, 1, 8},
         "07"
         "0102",
         "0102"},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(decodePredictorBytes(fromHex(c.input), out, c.params), DecodeResult::Ok)
            << c.name;
        EXPECT_EQ(out.toHex(), QByteArray(c.expected)) << c.name;
    }
}

TEST(Predictor, TiffDifferencing)
{
    struct Case
    {
        const char *name;
        PredictorParams params;
        const char *input;
        const char *expected;
    } cases[] = {
        // 1 bit: each bit is the running sum modulo 2.
        {"1 bit", {2, 8, 1, 1}, "ff", "aa"},
        {"8 bit rgb",
         {2, 2, 3, 8},
         "010203"
         "010101",
         "010203"
         "020304"},
        {"8 bit wraps", {2, 2, 1, 8}, "ff02", "ff01"},
        {"4 bit", {2, 4, 1, 4}, "1111", "1234"},
        {"16 bit",
         {2, 2, 1, 16},
         "0100"
         "0201",
         "0100"
         "0301"},
        // Each row starts again from zero.
        {"two rows",
         {2, 2, 1, 8},
         "0101"
         "0101",
         "0102"
         "0102"},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(decodePredictorBytes(fromHex(c.input), out, c.params), DecodeResult::Ok)
            << c.name;
        EXPECT_EQ(out.toHex(), QByteArray(c.expected)) << c.name;
    }
}

TEST(Predictor, UnusableParametersFail)
{
    const QByteArray data = fromHex("0001020304");
    const PredictorParams bad[] = {
        {12, 0, 1, 8}, {12, -5, 1, 8},           {12, 1, 0, 8}, {12, 1, 33, 8}, {12, 1, 1, 3},
        {2, 1, 1, 0},  {12, 2147483647, 32, 16}, // row length overflows 32 bits and exceeds any cap
    };
    for (const PredictorParams &p : bad) {
        QByteArray out;
        EXPECT_EQ(decodePredictorBytes(data, out, p), DecodeResult::Failed)
            << p.predictor << " " << p.columns << " " << p.colors << " " << p.bitsPerComponent;
    }
    // A huge but representable Columns on short data only makes one short row.
    QByteArray out;
    EXPECT_EQ(decodePredictorBytes(data, out, {12, 1 << 24, 1, 8}), DecodeResult::Ok);
    EXPECT_EQ(out.toHex(), QByteArray("01020304"));
}

TEST(LzwDecode, PublishedExampleAndCodeWidths)
{
    // The classic example "-----A---B" with EarlyChange 1.
    QByteArray out;
    PdfLzwDecoder d;
    EXPECT_EQ(d.Decode(fromHex("800b6050220c0c8501"), out), DecodeResult::Ok);
    EXPECT_EQ(out.toHex(), QByteArray("2d2d2d2d2d412d2d2d42"));

    // Long data cross the 10, 11 and 12 bit widths and several clear codes.
    QByteArray plain;
    for (int i = 0; i < 20000; ++i)
        plain.append(char((qint64(i) * i) % 251));
    const QByteArray encoded = filtertest::lzwEncode(plain);
    out.clear();
    PdfLzwDecoder d2;
    EXPECT_EQ(d2.Decode(encoded, out), DecodeResult::Ok);
    EXPECT_EQ(out, plain);
}

TEST(LzwDecode, RejectsBadCodesAndFlavour)
{
    QByteArray out;
    // LSB-first flavour: not supported, input must be kept.
    EXPECT_EQ(PdfLzwDecoder().Decode(fromHex("0001020304"), out), DecodeResult::Failed);

    // 9-bit codes: clear, 'A', then 300 (next free code is 258): decoding stops.
    // 100000000 001000001 100101100 -> 80 10 65 80
    out.clear();
    EXPECT_EQ(PdfLzwDecoder().Decode(fromHex("80106580"), out), DecodeResult::Damaged);
    EXPECT_EQ(out, QByteArray("A"));

    // A code that is not a byte right after the clear code.
    out.clear();
    EXPECT_EQ(PdfLzwDecoder().Decode(fromHex("804080"), out), DecodeResult::Damaged);

    // A bomb: a table of ever longer entries hits the output cap.
    const QByteArray zeros(100000, 0);
    out.clear();
    EXPECT_EQ(PdfLzwDecoder(1, 4096).Decode(filtertest::lzwEncode(zeros), out),
              DecodeResult::Failed);
}

TEST(LzwDecode, TableFullWithoutClearCodeStops)
{
    // Clear, then 12-bit-wide walk far past 4096 entries: emit codes of single bytes
    // without clear codes; the decoder must stop once the table is full.
    QByteArray data;
    unsigned buffer = 0;
    int bits = 0;
    int next = 258;
    auto put = [&](int code, int width) {
        buffer = (buffer << width) | unsigned(code);
        bits += width;
        while (bits >= 8) {
            data.append(char(buffer >> (bits - 8)));
            bits -= 8;
        }
        buffer &= (1u << bits) - 1;
    };
    put(256, 9);
    for (int i = 0; i < 5000; ++i) {
        const int width = next + 1 >= 2048 ? 12 : next + 1 >= 1024 ? 11 : next + 1 >= 512 ? 10 : 9;
        put(i % 200, i == 0 ? 9 : width);
        if (i > 0)
            ++next;
    }
    QByteArray out;
    EXPECT_EQ(PdfLzwDecoder().Decode(data, out), DecodeResult::Damaged);
    EXPECT_LT(out.size(), 5000);
    EXPECT_GT(out.size(), 3800);
}

TEST(AsciiHexDecode, Cases)
{
    struct Case
    {
        const char *input;
        bool ok;
        const char *expectedHex;
    } cases[] = {
        {"41 42 4>", true, "414240"},        {"4142", true, "4142"}, {"", true, ""},
        {"6 1\n6\t2>ignored", true, "6162"}, {"4g", false, ""},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(asciiHexDecodeBytes(QByteArray(c.input), out), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(out.toHex(), QByteArray(c.expectedHex)) << c.input;
        }
    }
}

TEST(Ascii85Decode, Cases)
{
    struct Case
    {
        const char *input;
        bool ok;
        const char *expectedHex;
    } cases[] = {
        {"rr~>", true, "ff"},
        {"s8N~>", true, "ffff"},
        {"@:E^~>", true, "616263"}, // abc, not abb
        {"z", true, "00000000"},
        {"87cURD]i,\"Ebo7~>", true, "48656c6c6f20576f726c64"}, // Hello World
        {"", true, ""},
        {"!z", false, ""},
        {"87cURD]i,\"Ebo80!~>", false, ""}, // one digit left
        {"87c{", false, ""},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(ascii85DecodeBytes(QByteArray(c.input), out), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(out.toHex(), QByteArray(c.expectedHex)) << c.input;
        }
    }
}

TEST(RunLengthDecode, Cases)
{
    QByteArray out;
    EXPECT_EQ(runLengthDecodeBytes(fromHex("02414243fe4480"), out), DecodeResult::Ok);
    EXPECT_EQ(out.toHex(), QByteArray("414243444444"));
    out.clear();
    runLengthDecodeBytes(fromHex("02414243fe44"), out);
    EXPECT_EQ(out.toHex(), QByteArray("414243444444"));
    // A literal run cut short by the end of the data, and a repeat without its byte.
    out.clear();
    runLengthDecodeBytes(fromHex("0541"), out);
    EXPECT_EQ(out.toHex(), QByteArray("41"));
    out.clear();
    runLengthDecodeBytes(fromHex("0041fe"), out);
    EXPECT_EQ(out.toHex(), QByteArray("41"));
    // The cap holds.
    QByteArray bomb;
    for (int i = 0; i < 1000; ++i)
        bomb.append(fromHex("8100"));
    out.clear();
    EXPECT_EQ(runLengthDecodeBytes(bomb, out, 10000), DecodeResult::Failed);
}
