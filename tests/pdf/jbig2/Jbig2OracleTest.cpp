// Decodes every JBIG2 image of the shared corpus and compares the pixels with what
// poppler's pdfimages and jbig2dec make of the same data.
#include "pdf/jbig2/Jbig2Decoder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>

#include <cstdio>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct Decoded
{
    int width = 0;
    int height = 0;
    QByteArray pixels; // one byte per pixel, 255 = black
};

Decoded decodeJbig2(const QByteArray &data, const QByteArray &globals, int w = 0, int h = 0)
{
    Jbig2Decoder *d = nullptr;
    jbig2Create(&d);
    jbig2SetImageSize(&d, w, h);
    jbig2Decode(&d, reinterpret_cast<const uint8_t *>(data.constData()), data.size(),
                globals.isEmpty() ? nullptr
                                  : reinterpret_cast<const uint8_t *>(globals.constData()),
                globals.size());
    Decoded r;
    r.width = jbig2PageWidth(&d);
    r.height = jbig2PageHeight(&d);
    if (const uint8_t *p = jbig2PageData(&d))
        r.pixels = QByteArray(reinterpret_cast<const char *>(p), jbig2PageByteSize(&d));
    jbig2Destroy(&d);
    return r;
}

// Black pixels of an image as 255, white as 0, one byte each.
QByteArray blackMask(const QImage &image)
{
    QByteArray out(qsizetype(image.width()) * image.height(), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                out[qsizetype(y) * image.width() + x] = char(255);
    return out;
}

// Compares the decoded page with a reference image of the image's declared size: the
// rows both have must agree, and the reference may not have more rows than we decoded
// beyond what the stream declares.
::testing::AssertionResult samePixels(const Decoded &d, const QImage &ref)
{
    if (ref.isNull())
        return ::testing::AssertionFailure() << "no reference image";
    if (d.width != ref.width())
        return ::testing::AssertionFailure()
            << "width " << d.width << " vs reference " << ref.width();
    const QByteArray mask = blackMask(ref);
    const int rows = qMin(d.height, ref.height());
    int differing = 0;
    for (qsizetype i = 0; i < qsizetype(rows) * d.width; ++i)
        if (d.pixels[i] != mask[i])
            ++differing;
    if (differing)
        return ::testing::AssertionFailure() << differing << " pixels differ";
    if (d.height != ref.height())
        return ::testing::AssertionFailure()
            << "height " << d.height << " vs reference " << ref.height();
    return ::testing::AssertionSuccess();
}

QStringList jbig2CorpusFiles()
{
    QStringList out;
    for (const QString &f : corpusFiles(QStringLiteral("pdf"))) {
        const QString name = QFileInfo(f).fileName();
        if (name.startsWith(QLatin1String("bitmap-")) || name.startsWith(QLatin1String("jbig2_")))
            out << f;
    }
    return out;
}

struct ExtractedImage
{
    QString stem; // path without extension
    QByteArray data;
    QByteArray globals;
    QImage png;
};

// Every JBIG2 image of the file, as pdfimages extracts and renders it.
QList<ExtractedImage> extract(const QString &pdf, const QString &dir)
{
    QList<ExtractedImage> out;
    const QString prefix = dir + QStringLiteral("/img");
    runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), pdf, prefix});
    runTool(QStringLiteral("pdfimages"),
            {QStringLiteral("-png"), pdf, prefix + QStringLiteral("png")});
    const QStringList streams
        = QDir(dir).entryList({QStringLiteral("img-*.jb2e")}, QDir::Files, QDir::Name);
    for (const QString &s : streams) {
        ExtractedImage e;
        e.stem = dir + QLatin1Char('/') + s.chopped(5);
        e.data = readFile(e.stem + QStringLiteral(".jb2e"));
        e.globals = readFile(e.stem + QStringLiteral(".jb2g"));
        const QString num = s.mid(4, 3);
        e.png = QImage(prefix + QStringLiteral("png-") + num + QStringLiteral(".png"));
        out << e;
    }
    return out;
}

// jbig2dec's page for the extracted data (embedded form, globals first; a stream that
// starts with the file signature as a whole file).
QImage jbig2decImage(const ExtractedImage &e)
{
    const QString out = e.stem + QStringLiteral("-jbig2dec.pbm");
    QStringList args {QStringLiteral("-t"), QStringLiteral("pbm"), QStringLiteral("-o"), out};
    if (!e.data.startsWith("\x97JB2\r\n\x1a\n"))
        args << QStringLiteral("-e");
    if (!e.globals.isEmpty())
        args << e.stem + QStringLiteral(".jb2g");
    args << e.stem + QStringLiteral(".jb2e");
    const ToolResult r = runTool(QStringLiteral("jbig2dec"), args);
    // A run that reports errors gives no reference.
    if (r.exitCode != 0 || r.out.contains("FATAL") || r.err.contains("FATAL")
        || r.out.contains("WARNING") || r.err.contains("WARNING"))
        return QImage();
    return QImage(out);
}

// The images of the pdf.js set in which poppler and jbig2dec both go wrong: poppler adds
// noise at the edges of the refined picture or a stray block below a symbol cut from an
// MMR collective bitmap, and jbig2dec gives up on the data. Every file of that set
// encodes the same picture, so the decoded pixels must equal those of a sibling that
// pdfimages decodes exactly.
const char *const kBothOraclesFail[][2] = {
    {"bitmap-refine-customat-tpgron.pdf", "bitmap-refine-page.pdf"},
    {"bitmap-symbol-symhuffrefine-textrefine.pdf", "bitmap-symbol.pdf"},
    {"bitmap-symbol-symhuffrefineseveral.pdf", "bitmap-symbol.pdf"},
};

} // namespace

SCRIVET_TEST_KIND("OracleJbig2.CorpusImagesMatchPdfimagesOrJbig2dec", "corpus oracle", 900);

// Every image must give exactly the pixels of pdfimages -png; where pdfimages and
// jbig2dec disagree (pdfimages drops halftone skip grids, misreads some MMR collective
// bitmaps and ignores the file header), jbig2dec's pixels are the reference.
TEST(OracleJbig2, CorpusImagesMatchPdfimagesOrJbig2dec)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL(QStringLiteral("pdfimages"));
    REQUIRE_TOOL(QStringLiteral("jbig2dec"));
    const QStringList files = jbig2CorpusFiles();
    ASSERT_FALSE(files.isEmpty());
    int images = 0;
    int samePdfimages = 0;
    QStringList failures;
    QStringList byJbig2dec;
    QHash<QString, QByteArray> decodedByName;
    for (const QString &pdf : files) {
        const QString name = QFileInfo(pdf).fileName();
        testsupport::FileDeadline deadline(pdf, 60);
        const QString dir = tempDir() + QStringLiteral("/") + QFileInfo(pdf).completeBaseName();
        QDir().mkpath(dir);
        for (const ExtractedImage &e : extract(pdf, dir)) {
            ++images;
            const Decoded d = decodeJbig2(e.data, e.globals, e.png.width(), e.png.height());
            decodedByName.insert(name, d.pixels);
            const auto same = samePixels(d, e.png);
            if (same) {
                ++samePdfimages;
                continue;
            }
            const auto sameJbig2dec = samePixels(d, jbig2decImage(e));
            if (sameJbig2dec) {
                byJbig2dec << name;
                continue;
            }
            failures << name + QStringLiteral(": pdfimages: ") + QString::fromUtf8(same.message())
                    + QStringLiteral("; jbig2dec: ") + QString::fromUtf8(sameJbig2dec.message());
        }
    }
    for (const auto &pair : kBothOraclesFail) {
        const QString name = QString::fromLatin1(pair[0]);
        const int i
            = failures.indexOf(QRegularExpression(QRegularExpression::escape(name) + ":.*"));
        if (i < 0)
            continue;
        const QByteArray sibling = decodedByName.value(QString::fromLatin1(pair[1]));
        if (!sibling.isEmpty() && decodedByName.value(name) == sibling)
            failures.removeAt(i);
    }
    EXPECT_GT(images, 0);
    EXPECT_TRUE(failures.isEmpty())
        << images << " images, " << samePdfimages << " equal to pdfimages, failures:\n"
        << qPrintable(failures.join(QLatin1Char('\n')));
    std::printf("%d JBIG2 images: %d equal to pdfimages, %d to jbig2dec (%s)\n", images,
                samePdfimages, int(byJbig2dec.size()), qPrintable(byJbig2dec.join(", ")));
}
