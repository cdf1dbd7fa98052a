// Image XObjects of the writer: the encoder choices, transparency, the image cache and the
// pixels, checked with qpdf, pdfimages and pdftoppm.
#include "writer/QPDFWriter.h"

#include "support/ImagePsnr.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace testsupport;

SCRIVET_TEST_KIND("WriterImagesOracle", "oracle", 300);

namespace {

// The two codes are the ones the rows below exercise. For colour, 0 gives /DCTDecode, 1 /JPXDecode
// and 2 /FlateDecode; for one-bit data, 2 gives Flate and 3 JBIG2. Any other property keeps its
// default.
doc_properties_t imageOptions(int colour, int mono, bool lossless = false, int quality = 80)
{
    doc_properties_t p;
    p.colorImageCompression = colour;
    p.monochromeCompression = mono;
    p.lossless = lossless;
    p.jpegQuality = quality;
    return p;
}

// Writes a file of `pages` 200 x 200 pages; draw is called for each page after newPage.
bool writeFile(const QString &path, int pages, const doc_properties_t &props,
               const std::function<void(QPDFWriter &, int)> &draw, bool encrypted = false)
{
    QPDFWriter w(path, pages, false, QString(), nullptr);
    // Options and encryption are set before begin, so they are in place before the first page and
    // the first image object. Keep that order when adding a setting.
    w.setOptions(false, false, 72, QString(), props);
    if (encrypted)
        w.setEncryption(-4, "", "owner");
    w.begin(false, false, false);
    for (int i = 0; i < pages; ++i) {
        w.newPage({0, 0, 200, 200}, {0, 0, 200, 200});
        // draw returns nothing, so a failed draw does not show in this function's result. Checks
        // inside a callback have to report through EXPECT macros of their own.
        draw(w, i);
    }
    return w.close();
}

// Red rises from left to right, green from top to bottom, and blue is the sum of the coordinates
// modulo 256. At 120 pixels wide, column 60 gets red 60 * 255 / 119 = 128 and column 119 gets 255.
// std::max keeps a picture one pixel wide or high from dividing by zero. The pixels are opaque, so
// even the ARGB32 variant needs no mask.
QImage gradient(int w, int h, QImage::Format format)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            img.setPixel(
                x, y,
                qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), (x + y) % 256));
    }
    return img.convertToFormat(format);
}

// The left quarter becomes fully transparent; with partial set, the upper half of the rest gets
// alpha 128. For 120 x 80 that means columns 0 to 29 have alpha 0, and from column 30 on rows 0 to
// 39 have 128 and rows 40 to 79 have 255. Without partial the alpha has just the values 0 and 255,
// which a one-bit /Mask can hold.
QImage withAlpha(QImage img, bool partial)
{
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            int a = 255;
            if (x < img.width() / 4)
                a = 0;
            else if (partial && y < img.height() / 2)
                a = 128;
            img.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), a));
        }
    }
    return img;
}

// Draws the same visible picture for both values of whiteIsOne; the colour table and the bits are
// swapped together. A test can thus tell an encoder that honours the colour table from one that
// assumes a fixed meaning of bit 1.
QImage monoPicture(int w, int h, bool whiteIsOne)
{
    QImage img(w, h, QImage::Format_Mono);
    img.setColorCount(2);
    img.setColor(0, whiteIsOne ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    img.setColor(1, whiteIsOne ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    img.fill(whiteIsOne ? 1 : 0); // white
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Cells are 5 pixels wide and 7 high, and every third diagonal of cells is black: (0,
            // 0) gives 0 and is black, (5, 0) gives 1 and stays white, (5, 14) gives 1 + 2 = 3 and
            // is black. In a Format_Mono image setPixel takes a colour table index, not a colour.
            if ((x / 5 + y / 7) % 3 == 0)
                img.setPixel(x, y, whiteIsOne ? 0 : 1); // black
        }
    }
    return img;
}

// One row of pdfimages -list, with type, color and enc as the tool prints them.
struct ImageLine
{
    QString type;
    int width = 0;
    int height = 0;
    QString color;
    int bpc = 0;
    QString enc;
};

// pdfimages -list, one entry per image.
QList<ImageLine> imageList(const QString &pdf)
{
    QList<ImageLine> out;
    const ToolResult r = runTool("pdfimages", {"-list", pdf});
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    // The first two lines are the column titles and the dashes under them.
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].simplified().split(' ');
        // Drops the empty string that split leaves after the last newline, so the fixed column
        // numbers below stay in range.
        if (f.size() < 9)
            continue;
        // The columns are page, num, type, width, height, color, comp, bpc, enc; page, num and
        // comp are skipped.
        out.append({f[2], f[3].toInt(), f[4].toInt(), f[5], f[7].toInt(), f[8]});
    }
    return out;
}

// Cuts out the text around the first occurrence of entry, from the " obj" line before it to the
// next ">>". A nested dictionary after the entry would end the slice early. If the entry is absent
// the result is empty, and so contains no other entry either.
QByteArray objectWith(const QByteArray &file, const QByteArray &entry)
{
    const qsizetype at = file.indexOf(entry);
    if (at < 0)
        return QByteArray();
    const qsizetype from = file.lastIndexOf(" obj\n", at);
    const qsizetype to = file.indexOf(">>", at);
    return file.mid(from, to - from);
}

// The first image pdfimages extracts as PNG, as RGB.
QImage extracted(const QString &pdf, const QString &prefix)
{
    // pdfimages numbers its output from 000 under the prefix. Give each call a prefix of its own,
    // or a picture left by an earlier call could be read back. If nothing was extracted, the
    // result is a null image.
    runTool("pdfimages", {"-png", "-f", "1", "-l", "1", pdf, prefix});
    return QImage(prefix + "-000.png").convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Each row writes one picture on one page and compares what pdfimages lists for it, in order, with
// the expected types, colour, depth and size, then looks for the expected entry in the file.
TEST(WriterImagesOracle, EncoderChoicesAndTransparency)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    struct Row
    {
        const char *name;
        QImage image;
        doc_properties_t props;
        bool asMask;
        QList<QString> types; // pdfimages types: the image, then its mask
        QString colour; // of the image
        int bpc;
        QByteArray filter; // an entry the file holds
    };
    const QImage rgb = gradient(120, 80, QImage::Format_RGB32);
    // Two rows enclose the size limit for JPEG: with the same options 50 x 50 = 2500 pixels are
    // written with Flate and 60 x 50 = 3000 with DCT. The pixel format counts too, as the RGB888
    // picture gets Flate although JPEG is chosen and it has 9600 pixels.
    const Row rows[] = {
        {"mono zip",
         monoPicture(61, 30, false),
         imageOptions(2, 2),
         false,
         {"image"},
         "gray",
         1,
         "/Decode [0 1]"},
        {"mono jbig2",
         monoPicture(61, 30, true),
         imageOptions(2, 3),
         false,
         {"image"},
         "gray",
         1,
         "/JBIG2Decode"},
        {"stencil zip",
         monoPicture(40, 40, false),
         imageOptions(2, 2),
         true,
         {"stencil"},
         "-",
         1,
         "/ImageMask true"},
        {"stencil jbig2",
         monoPicture(40, 40, false),
         imageOptions(2, 3),
         true,
         {"stencil"},
         "-",
         1,
         "/JBIG2Decode"},
        {"rgb32 jpeg", rgb, imageOptions(0, 3), false, {"image"}, "rgb", 8, "/DCTDecode"},
        {"rgb32 jpx", rgb, imageOptions(1, 3, true), false, {"image"}, "rgb", 8, "/JPXDecode"},
        {"rgb32 zip", rgb, imageOptions(2, 3), false, {"image"}, "rgb", 8, "/FlateDecode"},
        {"binary alpha",
         withAlpha(rgb, false),
         imageOptions(2, 2),
         false,
         {"image", "mask"},
         "rgb",
         8,
         "/Mask "},
        {"binary alpha jbig2",
         withAlpha(rgb, false),
         imageOptions(2, 3),
         false,
         {"image", "mask"},
         "rgb",
         8,
         "/Mask "},
        {"partial alpha",
         withAlpha(rgb, true),
         imageOptions(0, 3),
         false,
         {"image", "smask"},
         "rgb",
         8,
         "/SMask "},
        {"small jpeg is zip",
         gradient(50, 50, QImage::Format_ARGB32),
         imageOptions(0, 3),
         false,
         {"image"},
         "rgb",
         8,
         "/FlateDecode"},
        {"larger jpeg",
         gradient(60, 50, QImage::Format_ARGB32),
         imageOptions(0, 3),
         false,
         {"image"},
         "rgb",
         8,
         "/DCTDecode"},
        {"rgb888 is zip",
         gradient(120, 80, QImage::Format_RGB888),
         imageOptions(0, 3),
         false,
         {"image"},
         "rgb",
         8,
         "/FlateDecode"},
        {"gray8 is rgb",
         gradient(30, 20, QImage::Format_Grayscale8),
         imageOptions(2, 3),
         false,
         {"image"},
         "rgb",
         8,
         "/FlateDecode"},
    };
    const QString dir = tempDir();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir + "/" + QString(r.name).replace(' ', '_') + ".pdf";
        ASSERT_TRUE(writeFile(path, 1, r.props, [&](QPDFWriter &w, int) {
            if (r.asMask)
                w.drawImageMask(QRectF(10, 10, 100, 80), r.image, r.image.rect(), Qt::red, false);
            else
                w.drawImage(QRectF(10, 10, 100, 80), r.image, r.image.rect(), false);
        }));
        const ToolResult check = runTool("qpdf", {"--check", path});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData();
        const QList<ImageLine> list = imageList(path);
        QList<QString> types;
        for (const ImageLine &l : list)
            types << l.type;
        EXPECT_EQ(types, r.types);
        ASSERT_FALSE(list.isEmpty());
        EXPECT_EQ(list.first().color, r.colour);
        EXPECT_EQ(list.first().bpc, r.bpc);
        // The picture keeps its own pixel size whatever box it is drawn into: the 61 x 30 one
        // stays 61 x 30 in a box of 100 x 80.
        EXPECT_EQ(list.first().width, r.image.width());
        EXPECT_EQ(list.first().height, r.image.height());
        const QByteArray file = testsupport::readPdf(path);
        EXPECT_TRUE(file.contains(r.filter));
        // A JBIG2 stream carries no /Decode: its bits already mean black or painted. It holds
        // only segments a PDF reader takes: poppler draws it without a complaint.
        if (r.filter == "/JBIG2Decode") {
            // The searched text also begins /DecodeParms, so the file must not hold that entry
            // either. /JBIG2Decode itself does not match, because its slash is not directly before
            // "Decode".
            EXPECT_FALSE(file.contains("/Decode"));
            // A low resolution is enough here, as only the messages matter and not the pixels. The
            // exit code alone would not do, since poppler can report a bad stream on stderr and
            // still finish the page.
            const ToolResult drawn
                = runTool("pdftoppm", {"-r", "36", "-singlefile", path, dir + "/drawn"});
            EXPECT_EQ(drawn.exitCode, 0);
            EXPECT_FALSE(drawn.err.contains("Error")) << drawn.err.constData();
        }
    }
}

TEST(WriterImagesOracle, PixelsSurviveTheEncoders)
{
    REQUIRE_TOOL("pdfimages");
    const QString dir = tempDir();
    const QImage rgb = gradient(120, 80, QImage::Format_RGB32);
    struct Row
    {
        const char *name;
        doc_properties_t props;
        double minPsnr; // 99: identical
    };
    const Row rows[] = {
        {"zip", imageOptions(2, 3), 99},
        {"jpx lossless", imageOptions(1, 3, true), 99},
        {"jpeg 80", imageOptions(0, 3), 30},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = dir + "/px_" + QString(r.name).replace(' ', '_') + ".pdf";
        ASSERT_TRUE(writeFile(path, 1, r.props, [&](QPDFWriter &w, int) {
            w.drawImage(QRectF(0, 0, 120, 80), rgb, rgb.rect(), false);
        }));
        // Extraction returns the stored pixels, independent of the box on the page, so they can be
        // compared one to one with the source.
        const QImage back = extracted(path, dir + "/px_" + QString(r.name).replace(' ', '_'));
        EXPECT_GE(imagePsnr(back, rgb), r.minPsnr);
    }
    // One-bit pictures keep their bits with both monochrome encoders, whichever colour
    // their bit 1 stands for.
    for (int mono : {2, 3}) {
        for (bool whiteIsOne : {false, true}) {
            SCOPED_TRACE(
                QString("mono %1 white-is-one %2").arg(mono).arg(whiteIsOne).toStdString());
            // A width of 61 is not a multiple of 8: each row takes 8 bytes with 3 spare bits, so a
            // mistake in row padding would shift or add pixels.
            const QImage picture = monoPicture(61, 30, whiteIsOne);
            const QString base = dir + QString("/m%1%2").arg(mono).arg(whiteIsOne);
            ASSERT_TRUE(writeFile(base + ".pdf", 1, imageOptions(2, mono), [&](QPDFWriter &w, int) {
                w.drawImage(QRectF(0, 0, 61, 30), picture, picture.rect(), false);
            }));
            const QImage back = extracted(base + ".pdf", base);
            // Converting to RGB32 resolves the colour table, so visible colours are compared and
            // not raw bits. One-bit coding has to be exact, hence equality with 99 instead of a
            // lower bound.
            EXPECT_EQ(imagePsnr(back, picture.convertToFormat(QImage::Format_RGB32)), 99);
        }
    }
}

// A JPEG picture saved again and again is decoded and encoded anew each time: at quality
// 80 it stays near the original and each round stays near the first.
TEST(WriterImagesOracle, JpegSurvivesThreeSaves)
{
    REQUIRE_TOOL("pdfimages");
    const QString dir = tempDir();
    // At this size x + y reaches 239 + 159 = 398, so blue falls from 255 to 0 along the diagonal x
    // + y = 256. That hard edge is harder on JPEG than the smooth red and green.
    const QImage rgb = gradient(240, 160, QImage::Format_RGB32);
    QString in = dir + "/round1.pdf";
    ASSERT_TRUE(writeFile(in, 1, imageOptions(0, 3), [&](QPDFWriter &w, int) {
        w.drawImage(QRectF(0, 0, 120, 80), rgb, rgb.rect(), false);
    }));
    const QImage first = extracted(in, dir + "/r1");
    EXPECT_GE(imagePsnr(first, rgb), 30);
    for (int round = 2; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString out = dir + QString("/round%1.pdf").arg(round);
        // The first file comes straight from the writer; rounds 2 and 3 go through the probe's
        // save command, each reading the file the round before produced.
        const ToolResult r = testsupport::runProbe({"save", in, out, "--color-images", "jpeg"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // value(0) gives a default ImageLine for an empty list, so a missing image fails this
        // comparison instead of reading out of range.
        EXPECT_EQ(imageList(out).value(0).enc, "jpeg");
        const QImage back = extracted(out, dir + QString("/r%1").arg(round));
        // The bound against the source is looser than the 30 of the first round, leaving room for
        // added loss. The bound against the first round is stricter, because most of the loss
        // should happen only once.
        EXPECT_GE(imagePsnr(back, rgb), 28);
        EXPECT_GE(imagePsnr(back, first), 33);
        in = out;
    }
}

TEST(WriterImagesOracle, BinaryAlphaMasksWhatIsTransparent)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = tempDir();
    // A quarter of 120 columns is transparent, so the edge lies between columns 29 and 30.
    const QImage picture = withAlpha(gradient(120, 80, QImage::Format_RGB32), false);
    for (int mono : {2, 3}) {
        SCOPED_TRACE(mono);
        const QString base = dir + QString("/alpha%1").arg(mono);
        ASSERT_TRUE(writeFile(base + ".pdf", 1, imageOptions(2, mono), [&](QPDFWriter &w, int) {
            w.drawImage(QRectF(0, 0, 120, 80), picture, picture.rect(), false);
        }));
        // At 72 dpi one page unit is one pixel, and the picture fills a 120 x 80 box at the page's
        // top left corner. Picture pixel (x, y) is therefore page pixel (x, y); another resolution
        // or box would break the comparison below.
        ASSERT_EQ(
            runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", base + ".pdf", base}).exitCode,
            0);
        const QImage page(base + ".png");
        ASSERT_FALSE(page.isNull());
        int wrong = 0;
        // Two pixels along the border are left out, as the box edges may be blended too.
        for (int y = 2; y < 78; ++y) {
            for (int x = 2; x < 118; ++x) {
                if (x > 27 && x < 33)
                    continue; // the mask's edge may be resampled
                // Transparent pixels keep their gradient colour in the source, so a lost mask
                // would show that colour here where the white page is expected.
                const QRgb want = x < 30 ? qRgb(255, 255, 255) : picture.pixel(x, y);
                const QRgb got = page.pixel(x, y);
                // Adds 1 for a pixel whose red or blue is off by more than 8 of 255, which allows
                // for rounding in the renderer.
                wrong += std::abs(qRed(want) - qRed(got)) > 8
                    || std::abs(qBlue(want) - qBlue(got)) > 8;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// pdfimages lists each use of an image while the file's bytes show each object, so comparing the
// two counts shows whether objects are shared.
TEST(WriterImagesOracle, OneObjectPerPictureAndMaskFlag)
{
    REQUIRE_TOOL("pdfimages");
    const QString path = tempDir() + "/cache.pdf";
    const QImage logo = gradient(90, 90, QImage::Format_RGB32);
    const QImage mono = monoPicture(33, 33, false);
    ASSERT_TRUE(writeFile(path, 3, imageOptions(0, 3), [&](QPDFWriter &w, int page) {
        // A fresh copy per page, as the loader decodes it per page: another cacheKey.
        const QImage copy = logo.copy();
        w.drawImage(QRectF(10, 10, 90, 90), copy, copy.rect(), false);
        if (page == 0) {
            // The same one-bit pixels drawn as a stencil and as an image: two objects.
            w.drawImageMask(QRectF(100, 100, 33, 33), mono, mono.rect(), Qt::blue, false);
            // The copy has another cacheKey than the stencil's source, so the two draws have equal
            // pixels and differ in how they are used.
            w.drawImage(QRectF(140, 100, 33, 33), mono.copy(), mono.rect(), false);
        }
    }));
    const QList<ImageLine> list = imageList(path);
    ASSERT_EQ(list.size(), 5); // three draws of the logo, a stencil, an image
    const QByteArray file = testsupport::readPdf(path);
    EXPECT_EQ(file.count("/DCTDecode"), 1);
    EXPECT_EQ(file.count("/ImageMask true"), 1);
    // Both one-bit objects are in the file but just one hit is expected: PDF lets a stencil mask
    // omit its depth, so this entry belongs to the plain image.
    EXPECT_EQ(file.count("/BitsPerComponent 1"), 1);
    // Every page names the logo under one resource name.
    const QRegularExpression uses("/Im(\\d+) (\\d+) 0 R");
    // The set folds the logo's repeated entries on the three pages into one name; with the stencil
    // and the one-bit image that makes three. A new object per page would give five.
    QSet<QString> names;
    for (auto it = uses.globalMatch(QString::fromLatin1(file)); it.hasNext();)
        names << it.next().captured(1);
    EXPECT_EQ(names.size(), 3);
}

TEST(WriterImages, EncryptedCodedDataAndOpenState)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("qpdf");
    const QString dir = tempDir();
    const QImage rgb = gradient(120, 80, QImage::Format_RGB32);
    const QString path = dir + "/enc.pdf";
    ASSERT_TRUE(writeFile(
        path, 1, imageOptions(0, 3),
        [&](QPDFWriter &w, int) {
            w.drawImage(QRectF(0, 0, 120, 80), rgb, rgb.rect(), false);
            // A caller's open state is closed even by a draw of nothing.
            w.m_page->appendLiteral("q\n");
            // The last argument tells the draw that the caller has already written a "q". The
            // empty target rectangle paints nothing, yet that state still has to be closed.
            w.drawImage(QRectF(0, 0, 0, 0), rgb, rgb.rect(), true);
            w.m_page->appendLiteral("q\n");
            // Measured after the caller's "q", so the slice below holds only what drawImageMask
            // itself appends: no second "q", no graphics state switch, and a closing "Q".
            const qsizetype before = w.m_page->bytes().size();
            w.drawImageMask(QRectF(0, 0, 10, 10), monoPicture(8, 8, false), QRectF(0, 0, 8, 8),
                            Qt::black, true);
            const QByteArray added = w.m_page->bytes().mid(before);
            EXPECT_FALSE(added.startsWith("q\n"));
            EXPECT_FALSE(added.contains("/GSa gs"));
            EXPECT_TRUE(added.endsWith("Q\n"));
        },
        true));
    EXPECT_EQ(runTool("qpdf", {"--check", path}).exitCode, 0);
    const QByteArray file = testsupport::readPdf(path);
    // The JPEG bytes are encrypted: no JPEG marker in the file, and no Flate on them.
    EXPECT_FALSE(file.contains(QByteArray("\xFF\xD8\xFF", 3)));
    // Only the picture's own dictionary is checked, since other streams in the file may well use
    // Flate.
    EXPECT_FALSE(objectWith(file, "/DCTDecode").contains("/FlateDecode"));
    // Reading the picture back shows that the stream also decrypts to a usable JPEG, with the same
    // bound as for an unencrypted one.
    EXPECT_GE(imagePsnr(extracted(path, dir + "/enc"), rgb), 30);
}

TEST(WriterImages, RefusedJbig2DataIsWrittenWithFlate)
{
    // Rows too short for the picture: the JBIG2 encoder refuses them, and the image is
    // written with Flate (and a /Decode for its inverted bits) rather than as an empty stream.
    const QString path = tempDir() + "/fallback.pdf";
    ASSERT_TRUE(writeFile(path, 1, imageOptions(2, 3), [&](QPDFWriter &w, int) {
        // A 40 x 40 one-bit picture needs 5 bytes a row, 200 in all, and gets 4. writeImage must
        // still return a valid object number, because the fallback happens inside it.
        const int n = w.writeImage(QByteArray(4, '\0'), 40, 40, 1, 0, 0, false, false);
        EXPECT_GT(n, 0);
        // Calling the encoder directly with the same short data shows the refusal itself, reported
        // as 0. The length is passed separately because the data consists of zero bytes.
        EXPECT_EQ(w.writeJBIG2Image("\0\0\0\0", 4, n, 40, 40), 0);
    }));
    // The single one-bit picture in this file is found by its depth, so the checks below see its
    // dictionary and no other stream's filter.
    const QByteArray object = objectWith(testsupport::readPdf(path), "/BitsPerComponent 1");
    EXPECT_TRUE(object.contains("/FlateDecode"));
    EXPECT_TRUE(object.contains("/Decode [0 1]"));
    EXPECT_FALSE(object.contains("/JBIG2Decode"));
}
