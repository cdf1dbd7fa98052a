// Images a plain save did not touch go out as the file held them: pdfimages lists the same
// pictures (size, colour space, depth, encoding, encoded bytes), extracts the same data, the
// pages draw the same, objects the pictures share are written once, and a second save keeps
// them too.
// The saves write every page anew from its shapes (--rewrite-pages): a plain save copies a
// page the user did not change as read, and these check what the writer keeps when it does not.
#include "pdf/PdfFixtures.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveImagePassThrough", "oracle", 300);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

QByteArray imageStream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// zlib data of the bytes, as FlateDecode reads them.
QByteArray flated(const QByteArray &data)
{
    return qCompress(data).mid(4);
}

template<typename F> QByteArray sampleBytes(int w, int h, F f)
{
    QByteArray out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out += f(x, y);
    return out;
}

QByteArray rgbAt(int x, int y)
{
    const char pixel[3] = {char(x * 4), char(y * 5), char(128 + (x ^ y))};
    return QByteArray(pixel, 3);
}

// A small valid RGB display profile (D50 white, sRGB primaries, gamma 2.2), so that readers
// take the ICC colour space as it is.
QByteArray rgbIccProfile()
{
    auto u32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    auto s15 = [&](double v) { return u32(quint32(qint32(std::lround(v * 65536)))); };
    auto xyz = [&](double x, double y, double z) {
        return QByteArray("XYZ ") + u32(0) + s15(x) + s15(y) + s15(z);
    };
    const QByteArray curve = QByteArray("curv") + u32(0) + u32(1) + QByteArray("\x02\x33\0\0", 4);
    const QList<QPair<QByteArray, QByteArray>> tags {
        {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
        {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
        {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    QByteArray table = u32(quint32(tags.size()));
    QByteArray data;
    const quint32 start = 128 + 4 + 12 * quint32(tags.size());
    for (const auto &[sig, body] : tags) {
        table += sig + u32(start + quint32(data.size())) + u32(quint32(body.size()));
        data += body;
    }
    QByteArray header(128, '\0');
    header.replace(8, 4, u32(0x02100000));
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "RGB ");
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    header.replace(68, 12, s15(0.9642) + s15(1.0) + s15(0.8249));
    QByteArray profile = header + table + data;
    profile.replace(0, 4, u32(quint32(profile.size())));
    return profile;
}

QByteArray jpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(75);
    return writer.write(image) ? bytes : QByteArray();
}

// The rows of pdfimages -list without the object numbers, which a new file gives anew.
QList<QByteArray> imageRows(const QString &pdf, const QString &password = QString())
{
    QList<QByteArray> rows;
    const QStringList lock = password.isEmpty() ? QStringList() : QStringList {"-upw", password};
    const auto r = runTool("pdfimages", lock + QStringList {"-list", pdf});
    const QList<QByteArray> lines = r.out.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        QList<QByteArray> c = lines[i].simplified().split(' ');
        if (c.size() < 16)
            continue;
        c.remove(10, 2);
        rows << c.join(' ');
    }
    return rows;
}

// The image object numbers of pdfimages -list, in listing order.
QList<int> listedObjects(const QString &pdf)
{
    QList<int> out;
    const QList<QByteArray> lines = runTool("pdfimages", {"-list", pdf}).out.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        if (c.size() >= 16)
            out << c[10].toInt();
    }
    return out;
}

// Digests of what pdfimages -all extracts (encoded data of DCT images as they are stored,
// the samples of the others), in listing order.
QList<QByteArray> extractedDigests(const QString &pdf, const QString &prefix,
                                   const QString &password = QString())
{
    QList<QByteArray> out;
    const QStringList lock = password.isEmpty() ? QStringList() : QStringList {"-upw", password};
    if (runTool("pdfimages", lock + QStringList {"-all", pdf, prefix}).exitCode != 0)
        return out;
    QDir dir(QFileInfo(prefix).absolutePath());
    const QString stem = QFileInfo(prefix).fileName();
    for (const QString &name : dir.entryList({stem + "-*"}, QDir::Files, QDir::Name))
        out << name.section('.', -1).toLatin1() + ' '
                + QCryptographicHash::hash(testsupport::readFile(dir.filePath(name)),
                                           QCryptographicHash::Sha256)
                      .toHex();
    return out;
}

double pageDrawnPsnr(const QString &a, const QString &b, const QString &dir,
                     const QString &bPassword = QString())
{
    const QString pa = dir + "/page-a", pb = dir + "/page-b";
    const QStringList lock = bPassword.isEmpty() ? QStringList() : QStringList {"-upw", bPassword};
    if (runTool("pdftoppm", {"-r", "72", "-singlefile", a, pa}).exitCode != 0
        || runTool("pdftoppm", lock + QStringList {"-r", "72", "-singlefile", b, pb}).exitCode != 0)
        return -1;
    return testsupport::imagePsnr(QImage(pa + ".ppm"), QImage(pb + ".ppm"));
}

} // namespace

TEST(SaveImagePassThrough, UntouchedImagesKeepTheirStreamsAndDictionaries)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QByteArray image = "/Type /XObject /Subtype /Image ";
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R /Resources "
           "<< /XObject << /A 5 0 R /B 6 0 R /B2 12 0 R /C 8 0 R /D 9 0 R /E 11 0 R /G 13 0 R "
           "/A2 14 0 R >> >> >>";
    // A twice (one object, two uses), then each kind of picture once.
    o[4] = imageStream("",
                       "q 64 0 0 48 10 240 cm /A Do Q\n"
                       "q 128 0 0 96 80 190 cm /A Do Q\n"
                       "q 40 0 0 30 220 250 cm /B Do Q\n"
                       "q 20 0 0 20 270 250 cm /B2 Do Q\n"
                       "q 64 0 0 64 10 100 cm /C Do Q\n"
                       "q 40 0 0 40 90 120 cm /D Do Q\n"
                       "q 48 0 0 48 150 120 cm /E Do Q\n"
                       "q 96 0 0 64 220 100 cm /G Do Q\n"
                       "q 32 0 0 24 330 100 cm /A2 Do Q\n");
    // A: Flate RGB.
    o[5] = imageStream(image
                           + "/Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/Filter /FlateDecode",
                       flated(sampleBytes(64, 48, rgbAt)));
    // A2: another object of A's very bytes, as files hold a picture once per page.
    o[14] = o[5];
    // B and B2: two pictures in one ICC colour space.
    o[6] = imageStream(image
                           + "/Width 40 /Height 30 /ColorSpace [/ICCBased 7 0 R] "
                             "/BitsPerComponent 8 /Filter /FlateDecode",
                       flated(sampleBytes(40, 30, [](int x, int y) { return rgbAt(y, x); })));
    o[7] = imageStream("/N 3 /Alternate /DeviceRGB", rgbIccProfile());
    o[12] = imageStream(image
                            + "/Width 20 /Height 20 /ColorSpace [/ICCBased 7 0 R] "
                              "/BitsPerComponent 8",
                        sampleBytes(20, 20, [](int x, int y) { return rgbAt(x * 3, y * 2); }));
    // C: a four-bit palette with a /Decode array.
    o[8] = imageStream(image
                           + "/Width 32 /Height 32 /ColorSpace [/Indexed /DeviceRGB 3 "
                             "<FF000000FF000000FFFFFF00>] /BitsPerComponent 4 /Decode [0 15]",
                       sampleBytes(16, 32, [](int x, int y) {
                           return QByteArray(1, char(((x + y) % 4) << 4 | ((x * y) % 4)));
                       }));
    // D: colours with a soft mask.
    o[9] = imageStream(image
                           + "/Width 40 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/SMask 10 0 R /Filter /FlateDecode",
                       flated(sampleBytes(40, 40, rgbAt)));
    o[10] = imageStream(
        image + "/Width 40 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8",
        sampleBytes(40, 40, [](int x, int y) { return QByteArray(1, char(x * 6 + y)); }));
    // E: a spot colour through a function.
    o[11] = imageStream(
        image
            + "/Width 24 /Height 24 /ColorSpace [/Separation /Spot /DeviceCMYK "
              "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.6 1 0] /N 1 "
              ">>] /BitsPerComponent 8",
        sampleBytes(24, 24, [](int x, int y) { return QByteArray(1, char(x * 10 + y)); }));
    // G: JPEG data.
    QImage picture(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, qRgb(x * 5, y * 7, 200 - x * 2));
    const QByteArray jpeg = jpegBytes(picture);
    ASSERT_FALSE(jpeg.isEmpty());
    o[13] = imageStream(image
                            + "/Width 48 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                              "/Filter /DCTDecode",
                        jpeg);

    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    const QList<QByteArray> before = imageRows(in);
    ASSERT_EQ(before.size(), 10); // nine uses, and D's soft mask on a line of its own
    const QList<QByteArray> pixels = extractedDigests(in, dir.filePath("x-in"));
    ASSERT_EQ(pixels.size(), 10);

    // The default options would write JPEG: a plain save must not use them here.
    const QString once = dir.filePath("once.pdf"), twice = dir.filePath("twice.pdf");
    ASSERT_EQ(runProbe({"save", in, once, "--rewrite-pages"}).exitCode, 0);
    ASSERT_EQ(runProbe({"save", once, twice, "--rewrite-pages"}).exitCode, 0);
    for (const QString &out : {once, twice}) {
        SCOPED_TRACE(out.toStdString());
        EXPECT_EQ(imageRows(out), before);
        EXPECT_EQ(extractedDigests(out, dir.filePath("x-" + QFileInfo(out).baseName())), pixels);
        const auto check = runTool("qpdf", {"--check", out});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        EXPECT_GE(pageDrawnPsnr(in, out, dir.path()), 45.0);
        // A and A2 are one object.
        const QList<int> objects = listedObjects(out);
        ASSERT_EQ(objects.size(), 10);
        EXPECT_EQ(objects[0], objects[9]);
        // The ICC profile both pictures use is one object.
        QSet<QByteArray> profiles;
        const QByteArray bytes = testsupport::readFile(out);
        const QRegularExpression icc("/ICCBased\\s+(\\d+)\\s+0\\s+R");
        for (auto it = icc.globalMatch(QString::fromLatin1(bytes)); it.hasNext();)
            profiles.insert(it.next().captured(1).toLatin1());
        EXPECT_EQ(profiles.size(), 1);
    }
    // Encrypted anew, and saved again keeping that protection: the copied streams and
    // strings are encrypted with their new objects' keys.
    const QString locked = dir.filePath("locked.pdf"), kept = dir.filePath("kept.pdf");
    ASSERT_EQ(runProbe({"save", in, locked, "--user", "U", "--rewrite-pages"}).exitCode, 0);
    ASSERT_EQ(runProbe({"save", locked, kept, "--password", "U", "--rewrite-pages"}).exitCode, 0);
    // AES adds an initialisation vector and padding to each stream, so the listed sizes
    // grow by those bytes; every other column, and the extracted bytes, stay equal.
    const auto withoutSizes = [](QList<QByteArray> rows) {
        for (QByteArray &row : rows)
            row = row.left(row.lastIndexOf(' ', row.lastIndexOf(' ') - 1));
        return rows;
    };
    for (const QString &out : {locked, kept}) {
        SCOPED_TRACE(out.toStdString());
        EXPECT_EQ(withoutSizes(imageRows(out, "U")), withoutSizes(before));
        EXPECT_EQ(extractedDigests(out, dir.filePath("x-" + QFileInfo(out).baseName()), "U"),
                  pixels);
        const auto check = runTool("qpdf", {"--check", "--password=U", out});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    }
}

// A Type 3 font whose glyphs paint a coloured image XObject and a coloured inline image (as
// emoji fonts do): the saved glyphs paint them still, and the page draws as before.
TEST(SaveImagePassThrough, Type3GlyphsKeepThePicturesTheyPaint)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources "
           "<< /Font << /T3 5 0 R >> >> >>";
    o[4] = imageStream("", "BT /T3 60 Tf 20 20 Td (ab) Tj ET");
    o[5] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
           "0.001 0 0] /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding "
           "/Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000] "
           "/Resources << /XObject << /Em 8 0 R >> >> >>";
    o[6] = imageStream("", "1000 0 d0\nq 900 0 0 900 50 50 cm /Em Do Q\n");
    QByteArray inlineRows;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            inlineRows += QByteArray::fromHex(x < 2 ? (y < 2 ? "ff2020" : "20c020")
                                                    : (y < 2 ? "2040ff" : "f0d000"));
    o[7] = imageStream("",
                       "1000 0 d0\nq 900 0 0 900 50 50 cm\nBI /W 4 /H 4 /CS /RGB /BPC 8 /F /AHx "
                       "ID\n"
                           + inlineRows.toHex() + ">\nEI\nQ\n");
    o[8] = imageStream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                       "/BitsPerComponent 8 /Filter /FlateDecode",
                       flated(sampleBytes(16, 16, [](int x, int y) {
                           const char pixel[3] = {char(255 - x * 8), char(y * 15), char(x * 15)};
                           return QByteArray(pixel, 3);
                       })));
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    ASSERT_EQ(runProbe({"save", in, out, "--rewrite-pages"}).exitCode, 0);
    const auto check = runTool("qpdf", {"--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    EXPECT_GE(pageDrawnPsnr(in, out, dir.path()), 45.0);
}

// A picture drawn mirrored at a size of no whole number of points is turned into its
// upright samples at its own size, not one sample short.
TEST(SaveImagePassThrough, MirroredPictureKeepsItsSize)
{
    REQUIRE_TOOL("pdfimages");
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources "
           "<< /XObject << /A 5 0 R >> >> >>";
    o[4] = imageStream("", "q 100.6 0 0 -54.7 20 80 cm /A Do Q");
    o[5] = imageStream(
        "/Type /XObject /Subtype /Image /Width 250 /Height 137 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode",
        flated(sampleBytes(250, 137, rgbAt)));
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    ASSERT_EQ(runProbe({"save", in, out, "--color-images", "zip"}).exitCode, 0);
    const QList<QByteArray> rows = imageRows(out);
    ASSERT_EQ(rows.size(), 1);
    const QList<QByteArray> c = rows[0].split(' ');
    EXPECT_EQ(c.value(3) + 'x' + c.value(4), QByteArray("250x137")) << rows[0].constData();
}

namespace {

// The columns of pdfimages -list that describe a picture (type, size, colour space,
// components, depth, encoding, interpolation), for inline images as for image objects.
QList<QByteArray> pictureRows(const QString &pdf, const QString &password = QString())
{
    QList<QByteArray> rows;
    const QStringList lock = password.isEmpty() ? QStringList() : QStringList {"-upw", password};
    const QList<QByteArray> lines
        = runTool("pdfimages", lock + QStringList {"-list", pdf}).out.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        if (c.size() >= 10)
            rows << c.mid(2, 8).join(' ');
    }
    return rows;
}

// Rows of a one-bit picture coded as CCITT Group 3 one-dimensional data (K 0, no end-of-line
// codes): each row is given as its runs, white first.
QByteArray ccittRows(const QList<QList<QByteArray>> &rows)
{
    QByteArray bits;
    for (const QList<QByteArray> &row : rows)
        for (const QByteArray &code : row)
            bits += code;
    while (bits.size() % 8)
        bits += '0';
    QByteArray out;
    for (qsizetype i = 0; i < bits.size(); i += 8)
        out += char(bits.mid(i, 8).toInt(nullptr, 2));
    return out;
}

struct KeptPictureCase
{
    const char *name;
    // Page dictionary entries besides /Contents and /Resources.
    QByteArray page;
    QByteArray resources;
    QByteArray content;
    // Also saved encrypted: a picture written as an object of its own (not the file's)
    // has its data encrypted with that object's key.
    bool locked = false;
};

} // namespace

// Pictures a plain save did not change keep their count, size, colour space, depth and
// encoding (pdfimages) and draw as before (pdftoppm), whichever way they reached the page: a
// device space the page maps to an ICC space, inline images of each coding, CCITT stencils
// painted in a colour or with a tiling pattern (also one that paints nothing), pictures drawn
// mirrored or turned (also by the page's rotation), a JPEG with a soft mask drawn turned.
TEST(SaveImagePassThrough, KeptPicturesListAndDrawAsRead)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QByteArray image = "/Type /XObject /Subtype /Image ";
    QImage photo(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, 220 - x * 3));
    const QByteArray jpeg = jpegBytes(photo);
    ASSERT_FALSE(jpeg.isEmpty());
    const QByteArray flateRgb = flated(sampleBytes(64, 48, rgbAt));
    const QByteArray white4 = "1011", black8 = "000101", white0 = "00110101",
                     black16 = "0000010111";
    QList<QList<QByteArray>> runs;
    for (int y = 0; y < 8; ++y)
        runs << (y < 4 ? QList<QByteArray> {white4, black8, white4}
                       : QList<QByteArray> {white0, black16});
    const QByteArray ccitt = ccittRows(runs);
    const QByteArray xobjects = "/XObject << /F 5 0 R /J 6 0 R /S 7 0 R /M 10 0 R >> ";

    const QList<KeptPictureCase> cases {
        {"device RGB JPEG in the page's ICC default space", "",
         "/ColorSpace << /DefaultRGB [/ICCBased 9 0 R] >> ", "q 128 0 0 96 20 20 cm /J Do Q", true},
        {"inline Flate RGB", "", "",
         "q 128 0 0 96 20 20 cm BI /W 64 /H 48 /CS /RGB /BPC 8 /F /Fl ID\n" + flateRgb + "\nEI Q",
         true},
        {"inline JPEG in a named ICC space", "", "/ColorSpace << /Cs1 [/ICCBased 9 0 R] >> ",
         "q 128 0 0 96 20 20 cm BI /W 64 /H 48 /CS /Cs1 /BPC 8 /F [/DCT] ID\n" + jpeg + "\nEI Q"},
        {"inline CCITT one-bit", "", "",
         "q 64 0 0 32 20 20 cm BI /W 16 /H 8 /CS /G /BPC 1 /F /CCF /DP << /K 0 /Columns 16 "
         ">> ID\n"
             + ccitt + "\nEI Q"},
        {"CCITT stencil in a colour", "", "", "q 0.8 0.1 0.1 rg 64 0 0 32 20 20 cm /M Do Q"},
        {"inline CCITT stencil in a colour", "", "",
         "q 0 0.5 0.2 rg 64 0 0 32 20 20 cm BI /W 16 /H 8 /IM true /BPC 1 /F /CCF /DP << /K 0 "
         "/Columns 16 >> ID\n"
             + ccitt + "\nEI Q"},
        {"CCITT stencil painted with a tiling pattern", "", "/Pattern << /P 11 0 R >> ",
         "q /Pattern cs /P scn 64 0 0 32 20 20 cm /M Do Q", true},
        {"inline CCITT stencil painted with a tiling pattern, turned", "",
         "/Pattern << /P 11 0 R >> ",
         "q /Pattern cs /P scn 0 32 -64 0 100 20 cm BI /W 16 /H 8 /IM true /BPC 1 /F /CCF /DP "
         "<< /K 0 /Columns 16 >> ID\n"
             + ccitt + "\nEI Q"},
        {"CCITT stencil turned inside a clip that is no rectangle", "", "",
         "q 0 0 240 160 re W* n 0.9 0.8 0.3 rg 10 10 60 30 re f Q "
         "q 120 150 m 180 90 l 120 30 l 60 90 l h W* n 0.1 0.1 0.6 rg "
         "45 45 -45 45 120 30 cm /M Do Q"},
        {"inline stencil that paints nothing, with a tiling pattern", "",
         "/Pattern << /P 11 0 R >> ",
         "q /Pattern cs /P scn 64 0 0 32 20 20 cm BI /W 16 /H 8 /IM true /BPC 1 /D [1 0] /F "
         "/AHx ID\n00000000000000000000000000000000>\nEI Q"},
        {"inline hex-coded gray", "", "",
         "q 40 0 0 40 20 20 cm BI /W 4 /H 4 /CS /G /BPC 8 /F /AHx ID\n"
         "00406080a0c0e0ff1020304050607080>\nEI Q"},
        {"mirrored left to right", "", "", "q -128 0 0 96 150 20 cm /F Do Q"},
        {"mirrored top to bottom", "", "", "q 128 0 0 -96 20 120 cm /F Do Q"},
        {"turned a quarter", "", "", "q 0 96 -128 0 150 20 cm /F Do Q"},
        {"turned thirty degrees", "", "", "q 110.85 64 -48 83.14 80 10 cm /F Do Q"},
        {"soft-masked JPEG turned", "", "", "q 110.85 64 -48 83.14 80 10 cm /S Do Q"},
        {"upright on a page turned a quarter", "/Rotate 90 ", "", "q 128 0 0 96 20 20 cm /F Do Q"},
        // Pictures drawn under a fill opacity stay the file's pictures, drawn with it.
        {"faded, in the page's ICC default space", "",
         "/ColorSpace << /DefaultRGB [/ICCBased 9 0 R] >> /ExtGState << /G << /ca 0.26 >> >> ",
         "q /G gs 128 0 0 96 20 20 cm /F Do Q"},
        {"soft-masked JPEG faded", "", "/ExtGState << /G << /ca 0.54 >> >> ",
         "q /G gs 128 0 0 96 20 20 cm /S Do Q", true},
    };
    QTemporaryDir dir;
    for (const KeptPictureCase &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 160] " + c.page
            + "/Contents 4 0 R /Resources << " + xobjects + c.resources + ">> >>";
        o[4] = imageStream("", c.content);
        o[5] = imageStream(image
                               + "/Width 64 /Height 48 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /FlateDecode",
                           flateRgb);
        o[6] = imageStream(image
                               + "/Width 64 /Height 48 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /DCTDecode",
                           jpeg);
        o[7] = imageStream(image
                               + "/Width 64 /Height 48 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter /DCTDecode /SMask 8 0 R",
                           jpeg);
        o[8] = imageStream(image
                               + "/Width 32 /Height 24 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8 /Filter /FlateDecode",
                           flated(sampleBytes(32, 24, [](int x, int y) {
                               return QByteArray(1, char(std::min(255, (x + y) * 6)));
                           })));
        o[9] = imageStream("/N 3 /Alternate /DeviceRGB", rgbIccProfile());
        o[10] = imageStream(image
                                + "/Width 16 /Height 8 /ImageMask true /BitsPerComponent 1 "
                                  "/Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 16 >>",
                            ccitt);
        o[11] = imageStream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                            "/BBox [0 0 8 8] /XStep 8 /YStep 8 /Resources << >>",
                            "0.2 0.4 0.8 rg 0 0 4 8 re f 1 0.5 0 rg 4 0 4 8 re f");
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
        const QList<QByteArray> before = pictureRows(in);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_EQ(runProbe({"save", in, out, "--rewrite-pages"}).exitCode, 0);
        EXPECT_EQ(pictureRows(out), before);
        const auto check = runTool("qpdf", {"--check", out});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        EXPECT_GE(pageDrawnPsnr(in, out, dir.path()), 45.0);
        if (!c.locked)
            continue;
        const QString locked = dir.filePath("locked.pdf");
        ASSERT_EQ(runProbe({"save", in, locked, "--user", "U", "--rewrite-pages"}).exitCode, 0);
        EXPECT_EQ(pictureRows(locked, "U"), before);
        const auto lockedCheck = runTool("qpdf", {"--check", "--password=U", locked});
        EXPECT_EQ(lockedCheck.exitCode, 0)
            << lockedCheck.out.constData() << lockedCheck.err.constData();
        EXPECT_GE(pageDrawnPsnr(in, locked, dir.path(), "U"), 45.0);
    }
}

// Images that a plain save had lost although other readers find them: names with a '#' that
// is no hex escape ("/Im#" in the resources and the content), JPEG data and inline data
// that nothing decodes (drawn as nothing, as peers draw it, but written as read), and an
// image whose dictionary is followed by a comment before "stream". Each keeps its pdfimages
// row and the page its drawing; qpdf finds no more in the saved file than in the original.
TEST(SaveImagePassThrough, ImagesOtherReadersFindAreKept)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QByteArray image = "/Type /XObject /Subtype /Image /BitsPerComponent 8 ";
    const QByteArray gray = flated(sampleBytes(
        40, 20, [](int x, int y) { return QByteArray(1, char((x * 6 + y * 3) & 0xff)); }));
    const QByteArray grayDict = image
        + "/Width 40 /Height 20 /ColorSpace /DeviceGray "
          "/Filter /FlateDecode";
    struct Case
    {
        const char *name;
        QByteArray xobjects;
        QByteArray content;
        QMap<int, QByteArray> objects;
    };
    const QList<Case> cases {
        {"names with a stray '#'",
         "/Im# 5 0 R /Im#22 6 0 R /Im#1 7 0 R",
         "q 100 0 0 50 10 10 cm /Im# Do Q q 100 0 0 50 10 80 cm /Im#22 Do Q "
         "q 100 0 0 50 120 10 cm /Im#1 Do Q",
         {{5, imageStream(grayDict, gray)},
          {6, imageStream(grayDict + " /Decode [1 0]", gray)},
          {7, imageStream(grayDict, gray)}}},
        {"JPEG data nothing decodes",
         "/J 5 0 R",
         "q 100 0 0 50 10 10 cm /J Do Q",
         {{5,
           imageStream(image
                           + "/Width 7300 /Height 7600 /ColorSpace /DeviceRGB "
                             "/Filter /DCTDecode",
                       "1234")}}},
        {"inline data that cannot be decoded (hex digits under ASCII85)",
         "",
         "q 100 0 0 50 10 10 cm BI /W 5 /H 1 /CS /RGB /BPC 8 /F /AHx /Filter /A85 ID\n"
         "10203040506070809000a0b0c0d0e0>\nEI Q",
         {}},
        {"a comment between the dictionary and its stream keyword",
         "/C 5 0 R",
         "q 100 0 0 50 10 10 cm /C Do Q",
         {{5,
           "<< " + grayDict + " /Length " + QByteArray::number(gray.size())
               + " >>\n% the samples follow\nstream\n" + gray + "\nendstream"}}},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> o = c.objects;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 160] /Contents 4 0 R "
               "/Resources << /XObject << "
            + c.xobjects + " >> >> >>";
        o[4] = imageStream("", c.content);
        const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
        ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
        const QList<QByteArray> before = pictureRows(in);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_EQ(runProbe({"save", in, out, "--rewrite-pages"}).exitCode, 0);
        EXPECT_EQ(pictureRows(out), before);
        const int checked = runTool("qpdf", {"--check", out}).exitCode;
        EXPECT_TRUE(checked == 0 || checked == runTool("qpdf", {"--check", in}).exitCode)
            << checked;
        EXPECT_GE(pageDrawnPsnr(in, out, dir.path()), 45.0);
        // A second save keeps them as the first did.
        const QString again = dir.filePath("again.pdf");
        ASSERT_EQ(runProbe({"save", out, again, "--rewrite-pages"}).exitCode, 0);
        EXPECT_EQ(pictureRows(again), before);
    }
}

// A stencil on a page whose height is not a whole number of points stays where the file
// put it: the first save draws as the original, and a second save as the first (a stencil
// placed by the page's height cut to whole points moved down by the fraction each time).
TEST(SaveImagePassThrough, StencilKeepsItsPlaceOnAPageOfFractionalHeight)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 160.9] /Contents 4 0 R "
           "/Resources << /XObject << /M 5 0 R >> >> >>";
    o[4] = imageStream("", "q 0.8 0.1 0.1 rg 64 0 0 32 20 20 cm /M Do Q");
    o[5] = imageStream("/Type /XObject /Subtype /Image /Width 16 /Height 8 /ImageMask true "
                       "/BitsPerComponent 1",
                       QByteArray::fromHex("f00ff00ff00ff00f0ff00ff00ff00ff0"));
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf"),
                  again = dir.filePath("again.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    ASSERT_EQ(runProbe({"save", in, out, "--rewrite-pages"}).exitCode, 0);
    ASSERT_EQ(runProbe({"save", out, again, "--rewrite-pages"}).exitCode, 0);
    const auto check = runTool("qpdf", {"--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    QList<QImage> pages;
    for (const QString &file : {in, out, again}) {
        const QString prefix = file + "-page";
        ASSERT_EQ(runTool("pdftoppm", {"-r", "100", "-singlefile", file, prefix}).exitCode, 0);
        pages << QImage(prefix + ".ppm");
        ASSERT_FALSE(pages.last().isNull());
    }
    EXPECT_GE(testsupport::imagePsnr(pages[0], pages[1]), 45.0);
    EXPECT_EQ(pages[1], pages[2]);
}
