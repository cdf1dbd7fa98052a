// The JBIG2 generic-region encoder: what it writes must decode to the same bits with our
// decoder and with jbig2dec.
#include "pdf/jbig2/Jbig2GenericEncoder.h"
#include "pdf/jbig2/Jbig2Filter.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

// Checks the encoder by round trip: each picture is a function of x and y, packed into rows,
// encoded, decoded again and compared pixel by pixel with that same function. Our decoder is run
// on each picture; jbig2dec, when installed, reads the same stream from a temporary file and gives
// a second opinion. A separate test covers input for which the encoder must return an empty
// result.
SCRIVET_TEST_KIND("OracleJbig2Encoder", "oracle", 300);

namespace {

struct Picture
{
    const char *name;
    int width;
    int height;
    // Must be pure: it is called once to pack the rows and again for each comparison.
    std::function<bool(int x, int y)> black;
};

// Packed rows of `stride` bytes (whole 32-bit words, as the writer hands them over), with
// the filler bits past the width set, which the encoder must ignore.
QByteArray packRows(const Picture &p, int &stride)
{
    // Rounds up to whole words: width 33 gives (33 + 31) / 32 = 2 words, so 8 bytes.
    stride = ((p.width + 31) / 32) * 4;
    QByteArray rows(qsizetype(stride) * p.height, '\0');
    for (int y = 0; y < p.height; ++y) {
        uchar *r = reinterpret_cast<uchar *>(rows.data()) + qsizetype(y) * stride;
        for (int x = 0; x < stride * 8; ++x) {
            // The width test comes first, so black() is never asked about filler columns. The
            // leftmost pixel is the high bit: x = 9 sets 0x40 in byte 1.
            if (x >= p.width || p.black(x, y))
                r[x / 8] |= uchar(0x80 >> (x % 8));
        }
    }
    return rows;
}

quint32 encoderNoise(int x, int y)
{
    // Unsigned arithmetic wraps, so a pixel gets the same value on each call.
    quint32 v = quint32(x) * 2654435761u ^ quint32(y) * 40503u;
    v ^= v >> 13;
    return v * 1274126177u;
}

// None of the widths is a multiple of 32, so each picture has filler bits to ignore.
const Picture kPictures[] = {
    {"one pixel", 1, 1, [](int, int) { return true; }},
    {"white", 40, 9, [](int, int) { return false; }},
    {"black", 33, 17, [](int, int) { return true; }},
    {"encoderNoise", 157, 101, [](int x, int y) { return encoderNoise(x, y) % 7 < 3; }},
    {"text-like", 301, 64,
     [](int x, int y) { return (y % 16 < 9) && ((x / 3 + y / 16) % 5 < 2) && x % 11 != 0; }},
    {"repeated rows", 77, 50, [](int x, int y) { return y > 10 && y < 40 && x % 4 == 1; }},
    {"diagonal", 200, 200, [](int x, int y) { return std::abs(x - y) < 3; }},
};

} // namespace

TEST(OracleJbig2Encoder, DecodesToTheSameBits)
{
    const bool haveJbig2dec = testsupport::haveTool(QStringLiteral("jbig2dec"));
    // Under CI a missing tool is a failure; elsewhere our own decoder is still checked.
    if (!haveJbig2dec && testsupport::underCi())
        FAIL() << "required tool missing: jbig2dec";
    const QString dir = testsupport::tempDir();
    for (const Picture &p : kPictures) {
        int stride = 0;
        const QByteArray rows = packRows(p, stride);
        const QByteArray stream = Jbig2GenericEncoder::encode(
            reinterpret_cast<const uchar *>(rows.constData()), stride, p.width, p.height);
        ASSERT_FALSE(stream.isEmpty()) << p.name;
        // No file header: the stream starts with segment 0, the page information.
        EXPECT_EQ(stream.left(5), QByteArray("\0\0\0\0\x30", 5)) << p.name;

        QByteArray ours;
        jbig2DecodeBytes(stream, QByteArray(), ours, p.width, p.height);
        // Must stop here on a mismatch, since the loop below indexes one byte per pixel.
        ASSERT_EQ(ours.size(), qsizetype(p.width) * p.height) << p.name;
        int oursWrong = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x)
                oursWrong += (ours[y * p.width + x] != 0) != p.black(x, y);
        }
        EXPECT_EQ(oursWrong, 0) << p.name;

        if (!haveJbig2dec)
            continue;
        const QString in = dir + QStringLiteral("/e.jb2");
        const QString out = dir + QStringLiteral("/e.pbm");
        ASSERT_TRUE(testsupport::writeFile(in, stream));
        // The pictures share these file names; a leftover output could pass for the new one.
        QFile::remove(out);
        const auto r = testsupport::runTool(QStringLiteral("jbig2dec"),
                                            {QStringLiteral("-e"), QStringLiteral("-t"),
                                             QStringLiteral("pbm"), QStringLiteral("-o"), out, in});
        ASSERT_EQ(r.exitCode, 0) << p.name << r.err.constData();
        const QImage theirs(out);
        ASSERT_EQ(theirs.size(), QSize(p.width, p.height)) << p.name;
        int theirsWrong = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x)
                theirsWrong += (qGray(theirs.pixel(x, y)) < 128) != p.black(x, y);
        }
        EXPECT_EQ(theirsWrong, 0) << p.name;
    }
    // Skipping waits until here so that the loop's other checks have run.
    if (!haveJbig2dec)
        GTEST_SKIP() << "tool missing: jbig2dec";
}

TEST(Jbig2Encoder, RefusesUnusableImages)
{
    const uchar row[4] = {0, 0, 0, 0};
    EXPECT_TRUE(Jbig2GenericEncoder::encode(nullptr, 4, 8, 1).isEmpty());
    EXPECT_TRUE(Jbig2GenericEncoder::encode(row, 4, 0, 1).isEmpty());
    // Nine pixels need two bytes, but the stride is 1.
    EXPECT_TRUE(Jbig2GenericEncoder::encode(row, 1, 9, 1).isEmpty()); // row shorter than width
}
