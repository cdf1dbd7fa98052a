#include "pdf/PdfDecoders.h"
#include "pdf/filters/FilterTestSupport.h"

#include <gtest/gtest.h>

using filtertest::fromHex;

namespace {

CcittParams params(int k, int columns, int rows, bool blackIs1 = false)
{
    CcittParams p;
    p.k = k;
    p.columns = columns;
    p.rows = rows;
    p.blackIs1 = blackIs1;
    return p;
}

// Packs a string of '0' and '1' into bytes, padding with zero bits.
QByteArray bits(const QByteArray &text)
{
    QByteArray out((text.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '1')
            out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
    }
    return out;
}

} // namespace

TEST(CcittDecoder, SmallImagesAndPolarity)
{
    struct Case
    {
        const char *name;
        CcittParams p;
        QByteArray data;
        const char *expectedHex;
        DecodeResult result;
    } cases[] = {
        // One white run of 8 pixels (10011).
        {"1d white", params(0, 8, 1), bits("10011"), "ff", DecodeResult::Ok},
        {"1d white black-is-1", params(0, 8, 1, true), bits("10011"), "00", DecodeResult::Ok},
        // End-of-line codes before rows are skipped: same image.
        {"1d with eol", params(0, 8, 1),
         bits("000000000001"
              "10011"),
         "ff", DecodeResult::Ok},
        // White 2 (0111), black 3 (10), white 3 (1000): 00111000 -> inverted c7.
        {"1d runs", params(0, 8, 1),
         bits("0111"
              "10"
              "1000"),
         "c7", DecodeResult::Ok},
        // Group 4: VL3 then VR3 past Columns: black from 5, clipped at 8.
        {"g4 clip", params(-1, 8, 1),
         bits("0000010"
              "0000011"),
         "f8", DecodeResult::Ok},
        // Mixed: first row announced as two-dimensional -> all white, damaged.
        {"first row 2d", params(1, 8, 1),
         bits("000000000001"
              "0"),
         "ff", DecodeResult::Damaged},
        // Rows beyond the data stay white.
        {"short data", params(0, 8, 3),
         bits("0111"
              "10"
              "1000"),
         "c7ffff", DecodeResult::Damaged},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(ccittFaxDecodeBytes(c.data, out, c.p), c.result) << c.name;
        EXPECT_EQ(out.toHex(), QByteArray(c.expectedHex)) << c.name;
    }
}

TEST(CcittDecoder, Group4WhiteRowsOfFullWidth)
{
    QByteArray out;
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"), out, params(-1, 1728, 2)), DecodeResult::Ok);
    EXPECT_EQ(out, QByteArray(2 * 216, '\xff'));
}

TEST(CcittDecoder, ValidatesSizesAndBoundsDamagedRows)
{
    QByteArray out;
    // Unusable Columns and Rows fail before anything is allocated.
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"), out, params(-1, 0, 1)), DecodeResult::Failed);
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"), out, params(-1, -8, 1)), DecodeResult::Failed);
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"), out, params(-1, 1 << 30, 1)), DecodeResult::Failed);
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"), out, params(-1, 100000, 2000000000)),
              DecodeResult::Failed);
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"), out, params(-1, 8, -1)), DecodeResult::Failed);
    EXPECT_TRUE(out.isEmpty());

    // Horizontal mode with zero-length runs over and over: the changing-element list is
    // full long before the data end, and the row stops there.
    QByteArray zeroRuns;
    for (int i = 0; i < 400; ++i)
        zeroRuns += "001"
                    "00110101"
                    "0000110111";
    out.clear();
    EXPECT_EQ(ccittFaxDecodeBytes(bits(zeroRuns), out, params(-1, 16, 4)), DecodeResult::Damaged);
    EXPECT_EQ(out.size(), 8);

    // Without Rows, the rows found in the data: two rows of Group 4 white, then the end of
    // facsimile block.
    out.clear();
    EXPECT_EQ(ccittFaxDecodeBytes(bits("11"
                                       "000000000001"
                                       "000000000001"),
                                  out, params(-1, 16, 0)),
              DecodeResult::Ok);
    EXPECT_EQ(out.toHex(), QByteArray("ffffffff"));
}
