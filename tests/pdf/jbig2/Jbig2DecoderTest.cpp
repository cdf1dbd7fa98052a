// Segment structure, page handling and the decoder's answers to damaged and hostile data,
// on small streams written by the tests.
#include "Jbig2TestStreams.h"

#include "pdf/jbig2/Jbig2Bitmap.h"

#include <gtest/gtest.h>

using namespace jbig2test;

namespace {

const QStringList kBar {"..##", "..##"};

QByteArray page4x2(int flags = 0)
{
    return segment(0, 48, {}, 1, pageInfo(4, 2, flags));
}

const QByteArray kFileSignature("\x97JB2\r\n\x1a\n", 8);

} // namespace

TEST(Jbig2Segments, FileHeaderForms)
{
    const QByteArray segments = page4x2() + mmrRegion(1, kBar);
    struct Case
    {
        const char *name;
        QByteArray header;
    };
    QByteArray pagesKnown = kFileSignature + QByteArray(1, char(0x01));
    putU32(pagesKnown, 1);
    const Case cases[] = {
        {"sequential, page count", pagesKnown},
        {"sequential, no page count", kFileSignature + QByteArray(1, char(0x03))},
        {"reserved bits set", kFileSignature + QByteArray(1, char(0x07))},
        {"embedded", QByteArray()},
    };
    for (const Case &c : cases) {
        const Page p = decode(c.header + segments);
        EXPECT_EQ(p.rows(), kBar) << c.name;
    }
}

TEST(Jbig2Segments, RandomAccessReadsDataAfterAllHeaders)
{
    // Headers of the page, the region and the end of file, then the two data parts.
    const QByteArray page = page4x2();
    const QByteArray region = mmrRegion(1, kBar);
    const int pageHeader = 11;
    const int regionHeader = 11;
    QByteArray file = kFileSignature + QByteArray(1, char(0x02));
    file += page.left(pageHeader) + region.left(regionHeader) + segment(2, 51, {}, 1, {});
    file += page.mid(pageHeader) + region.mid(regionHeader);
    EXPECT_EQ(decode(file).rows(), kBar);
}

TEST(Jbig2Segments, HeaderFieldSizes)
{
    // Each case puts one extension segment (whose data nothing reads) with an unusual
    // header before the region; the region must still be found and drawn.
    QByteArray longForm;
    putU32(longForm, 2);
    longForm.append(char(62));
    longForm.append(char(0xE0)); // long form: count in the next 3 bytes
    longForm.append(QByteArray::fromHex("000008"));
    longForm.append(QByteArray::fromHex("0000")); // ceil(9 / 8) = 2 retention bytes
    longForm.append(QByteArray::fromHex("0001020304050607")); // 8 one-byte numbers
    longForm.append(char(1));
    putU32(longForm, 0);

    QByteArray twoByteRefs;
    putU32(twoByteRefs, 300);
    twoByteRefs.append(char(62));
    twoByteRefs.append(char(2 << 5));
    twoByteRefs.append(QByteArray::fromHex("00000001"));
    twoByteRefs.append(char(1));
    putU32(twoByteRefs, 3);
    twoByteRefs.append("xyz");

    QByteArray fourByteRefs;
    putU32(fourByteRefs, 70000);
    fourByteRefs.append(char(62));
    fourByteRefs.append(char(1 << 5));
    putU32(fourByteRefs, 0);
    fourByteRefs.append(char(1));
    putU32(fourByteRefs, 0);

    QByteArray widePage;
    putU32(widePage, 5);
    widePage.append(char(62 | 0x40));
    widePage.append(char(0));
    putU32(widePage, 1);
    putU32(widePage, 0);

    for (const QByteArray &odd : {longForm, twoByteRefs, fourByteRefs, widePage}) {
        const Page p = decode(page4x2() + odd + mmrRegion(1, kBar));
        EXPECT_EQ(p.rows(), kBar) << odd.toHex().constData();
    }
}

TEST(Jbig2Segments, WhereReadingStops)
{
    const QStringList white {"....", "...."};
    QByteArray count5;
    putU32(count5, 2);
    count5.append(char(62));
    count5.append(char(5 << 5));
    count5.append(QByteArray(8, char(0)));

    struct Case
    {
        const char *name;
        QByteArray between;
        QStringList expected;
    };
    const Case cases[] = {
        {"end of page goes on", segment(2, 49, {}, 1, {}), kBar},
        {"end of file stops", segment(2, 51, {}, 1, {}), white},
        {"referred-to count 5 stops", count5, white},
        {"profiles are passed over", segment(2, 52, {}, 1, "abcdef"), kBar},
        {"unknown type is passed over", segment(2, 33, {}, 1, "abc"), kBar},
        {"unknown length of a dropped segment stops", segment(2, 52, {}, 1, "abc", 0xFFFFFFFF),
         white},
        {"length past the buffer stops", segment(2, 52, {}, 1, "abc", 0xFFFFFFF0), white},
    };
    for (const Case &c : cases) {
        const Page p = decode(page4x2() + c.between + mmrRegion(1, kBar));
        EXPECT_EQ(p.rows(), c.expected) << c.name;
    }
}

TEST(Jbig2Segments, NextHeaderIsReadAtTheStatedDataLength)
{
    // The first region's data carry trailing bytes that its reader never consumes.
    QByteArray first = segment(1, 38, {}, 1,
                               regionInfo(4, 2) + QByteArray(1, char(0x01))
                                   + mmrRows({"#...", "#..."}) + QByteArray("\x00\x10\x01zz", 5));
    const Page p = decode(page4x2() + first + mmrRegion(2, kBar));
    EXPECT_EQ(p.rows(), (QStringList {"#.##", "#.##"}));
}

TEST(Jbig2Segments, GenericRegionWithUnknownLength)
{
    // MMR data ended by 00 00 and the row count, which cuts the region to 1 row.
    QByteArray data = regionInfo(4, 2) + QByteArray(1, char(0x01)) + mmrRows({"#..#", "####"});
    data += QByteArray(2, char(0));
    putU32(data, 1);
    const Page p = decode(page4x2() + segment(1, 38, {}, 1, data, 0xFFFFFFFF)
                          + mmrRegion(2, {"....", ".#.."}, 0, 0, 0));
    EXPECT_EQ(p.rows(), (QStringList {"#..#", ".#.."}));
}

TEST(Jbig2Page, DefaultPixelAndStripedGrowth)
{
    const Page black = decode(segment(0, 48, {}, 1, pageInfo(3, 2, 0x04)));
    EXPECT_EQ(black.pixels, QByteArray(6, char(255)));

    // Height not given, stripes of at most 4 rows: the page starts with 4 rows and grows to
    // hold a region at y 3 of 2 rows; the new rows take the default pixel (1 here).
    const QByteArray striped = segment(0, 48, {}, 1, pageInfo(2, 0xFFFFFFFF, 0x04, 0x8004));
    const Page p = decode(striped + mmrRegion(1, {"..", "#."}, 0, 3, 4));
    EXPECT_EQ(p.rows(), (QStringList {"##", "##", "##", "..", "#."}));

    // An end of stripe beyond the rows so far extends the page too.
    QByteArray eos;
    putU32(eos, 6);
    EXPECT_EQ(decode(striped + segment(1, 50, {}, 1, eos)).height, 7);
}

TEST(Jbig2Bitmap, CombinationOperators)
{
    // Destination pixels 0,0,1,1 with source pixels 0,1,0,1.
    struct Case
    {
        int op;
        const char *expected;
    };
    const Case cases[] = {{0, ".###"}, {1, "...#"}, {2, ".##."}, {3, "#..#"},
                          {4, ".#.#"}, {5, "..##"}, {7, "..##"}};
    for (const Case &c : cases) {
        const Page p
            = decode(page4x2() + mmrRegion(1, {"..##"}) + mmrRegion(2, {".#.#"}, 0, 0, c.op));
        EXPECT_EQ(p.rows().value(0), QLatin1String(c.expected)) << "operator " << c.op;
    }
}

TEST(Jbig2Bitmap, RegionsAreClippedToThePage)
{
    // A region partly right of and below the page: nothing wraps into the next row.
    const Page p = decode(page4x2() + mmrRegion(1, {"####", "####", "####"}, 2, 1));
    EXPECT_EQ(p.rows(), (QStringList {"....", "..##"}));
    const Page left = decode(page4x2() + mmrRegion(1, {"#..#"}, -3, 0));
    EXPECT_EQ(left.rows(), (QStringList {"#...", "...."}));
}

TEST(Jbig2Faults, DamagedReferencesSkipTheRegion)
{
    const QStringList white {"....", "...."};
    // A pattern dictionary of two 1 x 1 patterns (white, black), MMR coded.
    QByteArray patterns = QByteArray::fromHex("010101");
    putU32(patterns, 1);
    patterns += mmrRows({".#"});
    QByteArray threePatterns = QByteArray::fromHex("010101");
    putU32(threePatterns, 2);
    threePatterns += mmrRows({".##"});
    // A halftone region of 1 x 1 cells over a 2 x 1 grid, gray value planes given by rows.
    auto halftone = [](quint32 number, quint32 ref, const QStringList &planes) {
        QByteArray d = regionInfo(4, 2) + QByteArray(1, char(0x01));
        putU32(d, 2);
        putU32(d, 1);
        putU32(d, 0);
        putU32(d, 0);
        putU16(d, 256);
        putU16(d, 0);
        for (const QString &plane : planes)
            d += mmrRows({plane});
        return segment(number, 22, {ref}, 1, d);
    };
    QByteArray hugePage = segment(0, 48, {}, 1, pageInfo(100000, 100000));
    QByteArray refineMissing = segment(3, 42, {9}, 1, regionInfo(4, 2) + QByteArray(1, char(1)));

    struct Case
    {
        const char *name;
        QByteArray stream;
        QStringList expected;
    };
    const Case cases[] = {
        {"halftone draws pattern 1",
         page4x2() + segment(1, 16, {}, 1, patterns) + halftone(2, 1, {".#"}),
         {".#..", "...."}},
        {"region of a missing page", page4x2() + mmrRegion(1, kBar).replace(6, 1, "\x02"), white},
        {"refinement of a missing intermediate region", page4x2() + refineMissing, white},
        {"halftone over a generic region",
         page4x2() + mmrRegion(1, {"#..."}, 0, 0, 0, 36) + halftone(2, 1, {".#"}), white},
        {"halftone referring to nothing", page4x2() + halftone(2, 7, {".#"}), white},
        {"gray value past the patterns",
         page4x2() + segment(1, 16, {}, 1, threePatterns) + halftone(2, 1, {"##", ".."}), white},
    };
    for (const Case &c : cases) {
        const Page p = decode(c.stream);
        EXPECT_EQ(p.rows(), c.expected) << c.name;
    }
    // A page far beyond the image's declared size is never allocated.
    EXPECT_FALSE(decode(hugePage + mmrRegion(1, kBar), {}, 10, 10).present);
}
