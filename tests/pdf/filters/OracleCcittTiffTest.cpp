// CCITT decoding checked against libtiff's encoder: a bilevel image is written as an
// uncompressed TIFF, tiffcp compresses it (G4, G3 1D, G3 2D, G3 with fill bits), and the
// decoded rows must equal the pixels that tiffcp -c none gives back.
#include "pdf/PdfDecoders.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void put16(QByteArray &b, int v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// An uncompressed little-endian TIFF, 1 bit per pixel, min-is-white (1 = black), one strip.
QByteArray bilevelTiff(int width, int height, const QByteArray &rows)
{
    // The length is given because the string contains a zero byte: '*' and the zero form the
    // number 42, low byte first.
    QByteArray b("II*\0", 4);
    put32(b, 8);
    struct Entry
    {
        int tag, type;
        quint32 value;
    };
    // The pixels follow the header (8), the entry count (2), ten entries of 12 bytes and the
    // next-directory offset (4), so they start at 134. Another entry means changing the 10 here
    // and in the put16 below.
    const quint32 dataOffset = 8 + 2 + 10 * 12 + 4;
    // Type 3 is a 16-bit value, type 4 a 32-bit one. TIFF requires the entries in ascending tag
    // order.
    const Entry entries[] = {
        {256, 4, quint32(width)},
        {257, 4, quint32(height)},
        {258, 3, 1},
        {259, 3, 1},
        {262, 3, 0},
        {273, 4, dataOffset},
        {277, 3, 1},
        {278, 4, quint32(height)},
        {279, 4, quint32(rows.size())},
        {284, 3, 1},
    };
    put16(b, 10);
    for (const Entry &e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, 1);
        // A 16-bit value fills the first half of the four-byte field; the rest is padding.
        if (e.type == 3) {
            put16(b, int(e.value));
            put16(b, 0);
        } else {
            put32(b, e.value);
        }
    }
    put32(b, 0);
    return b + rows;
}

// Reads a little-endian number of up to 4 bytes, starting from its last byte: 2d 01 gives 0x012d =
// 301. at + size must stay within b.
quint32 get(const QByteArray &b, qint64 at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | uchar(b.at(at + i));
    return v;
}

// The strip data of a single-strip little-endian TIFF, and the value of one tag.
struct TiffInfo
{
    QByteArray strip;
    quint32 t4Options = 0;
    bool ok = false;
};

// Walks the first directory for the three tags it needs. ok stays false unless exactly one strip
// lies inside the file, so callers check it before using strip. Without tag 292, t4Options stays
// 0.
TiffInfo readTiff(const QByteArray &b)
{
    TiffInfo info;
    if (b.size() < 8 || !b.startsWith("II"))
        return info;
    const quint32 ifd = get(b, 4, 4);
    const int count = int(get(b, ifd, 2));
    quint32 offset = 0, length = 0, strips = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 e = ifd + 2 + 12 * i;
        const int tag = int(get(b, e, 2));
        const int type = int(get(b, e + 2, 2));
        const quint32 n = get(b, e + 4, 4);
        const quint32 value = type == 3 ? get(b, e + 8, 2) : get(b, e + 8, 4);
        if (tag == 273) {
            offset = value;
            // The count of tag 273 is the number of strips. With one strip the field holds the
            // offset itself; with more it could not be used as one.
            strips = n;
        } else if (tag == 279) {
            length = value;
        } else if (tag == 292) {
            info.t4Options = value;
        }
    }
    // The sum is made in 64 bits, so large values cannot wrap round and pass.
    if (strips != 1 || qint64(offset) + length > b.size())
        return info;
    info.strip = b.mid(offset, length);
    info.ok = true;
    return info;
}

// A test image with runs of every length class: short, long (make-up codes) and, on wide
// images, beyond 1728 pixels (the shared extended make-up codes).
QByteArray testImage(int width, int height)
{
    // Rows are padded to whole bytes: 301 pixels take 38 bytes, with the last 3 bits left 0.
    const int bpr = (width + 7) / 8;
    QByteArray rows(bpr * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = x - width * 0.4, dy = y - height * 0.5;
            bool black = std::fmod(std::sqrt(dx * dx + dy * dy), 23.0) < 6.0;
            if (y % 17 == 3 && x > width / 3)
                black = true;
            // Inverts one pixel in every 97 along a row, which splits long runs and adds very
            // short ones.
            if ((x * 7 + y * 3) % 97 == 0)
                black = !black;
            // Comes after the inversions, so these rows keep one unbroken run: pixels 6 to 2597 at
            // width 2600, which is 2592 and past 1728. At width 8 no x fits, and the rows stay
            // white.
            if (y >= height - 3)
                black = x > 5 && x < width - 2;
            // The leftmost pixel is the high bit: x = 10 sets 0x20 in the row's second byte.
            if (black)
                rows[y * bpr + x / 8] = char(rows[y * bpr + x / 8] | (0x80 >> (x % 8)));
        }
    }
    return rows;
}

} // namespace

SCRIVET_TEST_KIND("OracleCcitt", "oracle", 300);

TEST(OracleCcitt, DecodesTiffcpOutputExactly)
{
    REQUIRE_TOOL("tiffcp");
    const QString dir = testsupport::tempDir();
    struct Size
    {
        int width, height;
    } sizes[] = {{301, 97}, {2600, 24}, {8, 5}};
    // k is negative for G4, 0 for one-dimensional G3 and positive for G3 with two-dimensional
    // rows. Fill bits do not change it; they are taken from the packed file's t4Options.
    struct Scheme
    {
        const char *option;
        int k;
    } schemes[] = {{"g4", -1}, {"g3", 0}, {"g3:2d", 1}, {"g3:fill", 0}, {"g3:2d:fill", 1}};
    for (const Size &s : sizes) {
        const QByteArray pixels = testImage(s.width, s.height);
        const QString source = dir + QString("/src%1.tif").arg(s.width);
        ASSERT_TRUE(testsupport::writeFile(source, bilevelTiff(s.width, s.height, pixels)));
        for (const Scheme &scheme : schemes) {
            const QString label = QString("%1 %2x%3").arg(scheme.option).arg(s.width).arg(s.height);
            const QString packed = dir + "/packed.tif";
            const QString plain = dir + "/plain.tif";
            // Removes the previous scheme's output, so that old data cannot stand in for a file
            // that was not written.
            QFile::remove(packed);
            QFile::remove(plain);
            // -r with the full height keeps the image in one strip, the only layout readTiff
            // accepts.
            auto r = testsupport::runTool(
                "tiffcp", {"-c", scheme.option, "-r", QString::number(s.height), source, packed});
            ASSERT_EQ(r.exitCode, 0) << qPrintable(label) << r.err.constData();
            r = testsupport::runTool(
                "tiffcp", {"-c", "none", "-r", QString::number(s.height), packed, plain});
            ASSERT_EQ(r.exitCode, 0) << qPrintable(label);
            const TiffInfo coded = readTiff(testsupport::readFile(packed));
            const TiffInfo expected = readTiff(testsupport::readFile(plain));
            ASSERT_TRUE(coded.ok && expected.ok) << qPrintable(label);
            ASSERT_EQ(expected.strip, pixels) << qPrintable(label);

            CcittParams p;
            p.k = scheme.k;
            p.columns = s.width;
            p.rows = s.height;
            p.blackIs1 = true; // TIFF min-is-white: 1 bits are black
            // This bit of T4Options means that fill bits make each end-of-line code end on a byte
            // boundary.
            p.encodedByteAlign = (coded.t4Options & 4) != 0;
            QByteArray out;
            EXPECT_EQ(ccittFaxDecodeBytes(coded.strip, out, p), DecodeResult::Ok)
                << qPrintable(label);
            EXPECT_EQ(out, expected.strip) << qPrintable(label);

            // Without Rows the decoder finds the end of the data itself.
            p.rows = 0;
            out.clear();
            ccittFaxDecodeBytes(coded.strip, out, p);
            EXPECT_EQ(out, expected.strip) << qPrintable(label) << " (Rows 0)";
        }
    }
}

namespace {

// A one-page PDF whose only image is the given CCITT data.
QByteArray pdfWithCcittImage(const QByteArray &data, int width, int height, int k, bool align)
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Numbers objects by call order, from 1, and notes where each starts for the cross-reference
    // table. The references in the bodies, and the 4 passed to the probe, depend on this order.
    auto add = [&](const QByteArray &body) {
        offsets << pdf.size();
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 "
        "0 R >> >> >>");
    // /BlackIs1 is left out, so its default, false, applies: black pixels decode to 0, which is
    // black in DeviceGray.
    add("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height "
        + QByteArray::number(height)
        + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << "
          "/K "
        + QByteArray::number(k) + " /Columns " + QByteArray::number(width) + " /Rows "
        + QByteArray::number(height) + (align ? " /EncodedByteAlign true" : "") + " >> /Length "
        + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream");
    const qsizetype xref = pdf.size();
    // Entry 0 heads the free list, so the table has one entry more than there are objects. Entries
    // must be exactly 20 bytes, hence the zero-padded offsets and the space before each newline.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

// The same images wrapped in PDF files and decoded through the filter chain by
// scrivet-probe image: the PBM rows (1 = black) equal tiffcp's min-is-white pixels.
TEST(OracleCcitt, PdfImagesThroughTheChainMatchTiffcp)
{
    REQUIRE_TOOL("tiffcp");
    const QString dir = testsupport::tempDir();
    const int width = 301, height = 97;
    const QByteArray pixels = testImage(width, height);
    const QString source = dir + "/pdfsrc.tif";
    ASSERT_TRUE(testsupport::writeFile(source, bilevelTiff(width, height, pixels)));
    struct Scheme
    {
        const char *option;
        int k;
    } schemes[] = {{"g4", -1}, {"g3", 0}, {"g3:2d", 1}, {"g3:fill", 0}};
    for (const Scheme &scheme : schemes) {
        const QString packed = dir + "/pdfpacked.tif";
        QFile::remove(packed);
        auto r = testsupport::runTool(
            "tiffcp", {"-c", scheme.option, "-r", QString::number(height), source, packed});
        ASSERT_EQ(r.exitCode, 0) << scheme.option;
        const TiffInfo coded = readTiff(testsupport::readFile(packed));
        ASSERT_TRUE(coded.ok) << scheme.option;
        const QString pdf = dir + "/ccitt.pdf";
        ASSERT_TRUE(testsupport::writeFile(
            pdf,
            pdfWithCcittImage(coded.strip, width, height, scheme.k, (coded.t4Options & 4) != 0)));
        const QString out = dir + "/ccitt.pbm";
        r = testsupport::runProbe({"image", pdf, "4", "--out", out});
        ASSERT_EQ(r.exitCode, 0) << scheme.option << r.err.constData();
        const QByteArray pbm = testsupport::readFile(out);
        // PBM packs rows as testImage does, leftmost pixel in the high bit and padded to whole
        // bytes, so the data after this header compares directly.
        const QByteArray header = QByteArray("P4\n") + QByteArray::number(width) + " "
            + QByteArray::number(height) + "\n";
        ASSERT_TRUE(pbm.startsWith(header)) << scheme.option;
        EXPECT_EQ(pbm.mid(header.size()), pixels) << scheme.option;
    }
}
