// The standard Huffman tables, Huffman decoding, table building and the arithmetic
// decoder's behaviour at the end of its data.
#include "Jbig2TestStreams.h"

#include "pdf/jbig2/Jbig2ArithmeticDecoder.h"
#include "pdf/jbig2/Jbig2ByteReader.h"
#include "pdf/jbig2/Jbig2HuffmanDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace jbig2test;

// Every standard table is a complete prefix code whose ranges cover one run of values,
// with the lower and upper range lines at its ends.
TEST(Jbig2Huffman, StandardTablesAreCompletePrefixCodes)
{
    for (int n = 1; n <= 15; ++n) {
        const Jbig2HuffmanTable *t = Jbig2HuffmanDecoder::standardTable(n);
        ASSERT_TRUE(t) << n;
        ASSERT_EQ(t->back().rangeLength, Jbig2HuffmanLine::endOfTable) << n;
        double kraft = 0;
        std::vector<std::pair<qint64, qint64>> ranges;
        qint64 lower = 0, upper = 0;
        for (size_t i = 0; i + 1 < t->size(); ++i) {
            const Jbig2HuffmanLine &a = (*t)[i];
            kraft += 1.0 / double(qint64(1) << a.prefixLength);
            for (size_t j = i + 1; j + 1 < t->size(); ++j) {
                const Jbig2HuffmanLine &b = (*t)[j];
                // No code is a prefix of a later (not shorter) one.
                EXPECT_NE(b.prefixCode >> (b.prefixLength - a.prefixLength), a.prefixCode)
                    << "table " << n << " lines " << i << ", " << j;
            }
            if (a.rangeLength == Jbig2HuffmanLine::lowerRange)
                lower = a.value;
            else if (a.rangeLength == 32)
                upper = a.value;
            else if (a.rangeLength >= 0)
                ranges.emplace_back(a.value, a.value + (qint64(1) << a.rangeLength) - 1);
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << n;
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 1; i < ranges.size(); ++i)
            EXPECT_EQ(ranges[i].first, ranges[i - 1].second + 1) << "table " << n;
        if (upper) {
            EXPECT_EQ(upper, ranges.back().second + 1) << "table " << n;
        }
        if (lower) {
            EXPECT_EQ(lower, ranges.front().first - 1) << "table " << n;
        }
    }
}

TEST(Jbig2Huffman, DecodesStandardCodes)
{
    struct Case
    {
        int table;
        const char *bits;
        bool valid;
        int value;
    };
    const Case cases[] = {
        {1, "0 1010", true, 10},
        {1, "111 00000000000000000000000000000001", true, 65809},
        {3, "1111110 00000000000000000000000000000101", true, 80},
        {6, "111110 00000000000000000000000000000011", true, -2052},
        {8, "01", false, -1},
        {15, "0", true, 0},
        {14, "100", true, -2},
    };
    for (const Case &c : cases) {
        BitWriter w;
        w.bits(c.bits);
        const QByteArray bytes = w.bytes();
        Jbig2ByteReader r;
        r.setData(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
        Jbig2HuffmanDecoder h(&r);
        EXPECT_EQ(h.decodeInt(Jbig2HuffmanDecoder::standardTable(c.table)), c.value)
            << "B." << c.table << " " << c.bits;
        EXPECT_EQ(h.valid(), c.valid) << "B." << c.table << " " << c.bits;
    }
}

TEST(Jbig2Huffman, BuildTableOrdersByLengthAndDropsUncodedLines)
{
    Jbig2HuffmanTable t(6);
    const int lengths[] = {0, 3, 2, 3, 1};
    for (int i = 0; i < 5; ++i) {
        t[size_t(i)].value = i;
        t[size_t(i)].prefixLength = lengths[i];
    }
    t[5].rangeLength = Jbig2HuffmanLine::endOfTable;
    ASSERT_TRUE(Jbig2HuffmanDecoder::buildTable(t, 5));
    ASSERT_EQ(t.size(), 5u);
    const int values[] = {4, 2, 1, 3};
    const quint32 codes[] = {0b0, 0b10, 0b110, 0b111};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t[size_t(i)].value, values[i]);
        EXPECT_EQ(t[size_t(i)].prefixCode, codes[i]);
    }
    EXPECT_EQ(t[4].rangeLength, Jbig2HuffmanLine::endOfTable);
    // Three codes of length 1 cannot form a prefix code.
    Jbig2HuffmanTable bad(4);
    for (int i = 0; i < 3; ++i)
        bad[size_t(i)].prefixLength = 1;
    EXPECT_FALSE(Jbig2HuffmanDecoder::buildTable(bad, 3));
}

TEST(Jbig2Arithmetic, StopsReadingAtTheMarkerAndFillsPastTheEnd)
{
    // After the FF AC marker the decoder reads nothing more, however long it runs.
    const uint8_t marked[] = {0x12, 0x34, 0xFF, 0xAC, 0x55, 0x66};
    Jbig2ByteReader r;
    r.setData(marked, sizeof marked);
    Jbig2ArithmeticDecoder a(&r);
    a.resetGenericStats(0);
    a.start();
    for (int i = 0; i < 5000; ++i)
        a.decodeBit(quint32(i) & 0xFFFF, a.genericStats());
    EXPECT_EQ(r.position(), 4);

    // Without a marker, reads past the end see 0xFF and never leave the buffer (the
    // sanitizers check the latter); integers keep coming without end.
    const uint8_t shortData[] = {0x80};
    r.setData(shortData, sizeof shortData);
    a.resetIntStats(3);
    a.start();
    for (int i = 0; i < 1000; ++i) {
        a.decodeInt(Jbig2ArithmeticDecoder::IADW);
        EXPECT_LT(a.decodeIAID(3), 8u);
    }
    EXPECT_EQ(a.decodeIAID(0), 0u);
    EXPECT_LE(r.position(), r.length() + 1);
}
