// JBIG2 images read from PDF files through the parser's filter chain (scrivet-probe image):
// the corpus images against pdfimages, and a globals stream that refers back to itself.
#include "Jbig2TestStreams.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

using namespace testsupport;

namespace {

// Object numbers of the JBIG2 images in a file, from pdfimages -list.
QList<int> jbig2Objects(const QString &pdf)
{
    QList<int> out;
    const ToolResult r = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 11 && f[8] == "jbig2")
            out << f[10].toInt();
    }
    return out;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += (qGray(a.pixel(x, y)) < 128) != (qGray(b.pixel(x, y)) < 128);
    return n;
}

// A PDF of one page-less image stream (object 4) whose DecodeParms name `globalsRef` as
// JBIG2Globals; object 5 is a second JBIG2 stream whose globals point back at object 4.
QByteArray pdfWithGlobals(const QByteArray &image, const QByteArray &globalsRef)
{
    QByteArray out = "%PDF-1.5\n";
    QList<qint64> offsets;
    auto add = [&](int n, const QByteArray &body) {
        offsets << out.size();
        out += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 4 2] >>");
    add(4,
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 1 "
        "/ColorSpace /DeviceGray /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals "
            + globalsRef + " >> /Length " + QByteArray::number(image.size()) + " >>\nstream\n"
            + image + "\nendstream");
    add(5,
        "<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 4 0 R >> /Length 0 >>\n"
        "stream\n\nendstream");
    const qint64 xref = out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (qint64 o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return out;
}

} // namespace

SCRIVET_TEST_KIND("OracleJbig2Pdf", "corpus oracle", 900);

class OracleJbig2Pdf : public testing::TestWithParam<testsupport::CorpusShard>
{
};

TEST_P(OracleJbig2Pdf, ProbeImagesMatchPdfimagesOrTheDirectDecode)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL(QStringLiteral("pdfimages"));
    int images = 0;
    int samePdfimages = 0;
    QStringList failures;
    for (const QString &pdf : testsupport::shardFiles(GetParam())) {
        const QString name = QFileInfo(pdf).fileName();
        const QString dir = tempDir() + QStringLiteral("/pdf-") + QFileInfo(pdf).completeBaseName();
        QDir().mkpath(dir);
        runTool(QStringLiteral("pdfimages"),
                {QStringLiteral("-png"), pdf, dir + QStringLiteral("/p")});
        runTool(QStringLiteral("pdfimages"),
                {QStringLiteral("-all"), pdf, dir + QStringLiteral("/e")});
        const QList<int> objects = jbig2Objects(pdf);
        for (int i = 0; i < objects.size(); ++i) {
            ++images;
            const QString num = QString::number(i).rightJustified(3, QLatin1Char('0'));
            const QString out = dir + QStringLiteral("/probe-") + num + QStringLiteral(".pnm");
            const ToolResult r
                = runProbe({QStringLiteral("image"), pdf, QString::number(objects[i]),
                            QStringLiteral("--out"), out});
            const QImage probe(out);
            if (r.exitCode != 0 || probe.isNull()) {
                failures << name + QStringLiteral(": probe failed: ") + QString::fromUtf8(r.err);
                continue;
            }
            if (differingPixels(probe,
                                QImage(dir + QStringLiteral("/p-") + num + QStringLiteral(".png")))
                == 0) {
                ++samePdfimages;
                continue;
            }
            // Otherwise the filter chain must give what the decoder gives for the stream
            // itself, which the other oracle tests hold against pdfimages and jbig2dec.
            const jbig2test::Page direct = jbig2test::decode(
                readFile(dir + QStringLiteral("/e-") + num + QStringLiteral(".jb2e")),
                readFile(dir + QStringLiteral("/e-") + num + QStringLiteral(".jb2g")),
                probe.width(), probe.height());
            QImage directImage(direct.width, direct.height, QImage::Format_Grayscale8);
            for (int y = 0; y < direct.height; ++y)
                for (int x = 0; x < direct.width; ++x)
                    directImage.setPixel(x, y, direct.pixels[y * direct.width + x] ? 0 : 0xFFFFFF);
            if (differingPixels(probe, directImage) != 0)
                failures << name + QStringLiteral(": differs from the direct decode");
        }
    }
    EXPECT_GT(images, 0);
    EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join(QLatin1Char('\n')));
    std::printf("%d JBIG2 images through the filter chain, %d equal to pdfimages\n", images,
                samePdfimages);
}

// The JBIG2 files of the corpus (pdf.js's), a few per CTest entry.
INSTANTIATE_TEST_SUITE_P(Corpus, OracleJbig2Pdf,
                         testing::ValuesIn(testsupport::corpusShards(
                             10, {"pdf/pdfjs"}, {"bitmap-*.pdf", "jbig2_*.pdf"})),
                         testsupport::shardName);

// A globals stream that resolves back into the image (directly, or through a second JBIG2
// stream) ends with a message; the image decodes without globals.
TEST(Jbig2Pdf, GlobalsReferringBackToTheImageEnd)
{
    using namespace jbig2test;
    const QByteArray image = segment(0, 48, {}, 1, pageInfo(4, 2)) + mmrRegion(1, {"..##", "#..."});
    for (const char *ref : {"4 0 R", "5 0 R"}) {
        const QString pdf = tempDir() + QStringLiteral("/self-globals.pdf");
        writeFile(pdf, pdfWithGlobals(image, ref));
        const QString out = tempDir() + QStringLiteral("/self-globals.pnm");
        QFile::remove(out);
        const ToolResult r = runProbe(
            {QStringLiteral("image"), pdf, QStringLiteral("4"), QStringLiteral("--out"), out},
            30000);
        ASSERT_TRUE(r.started) << ref;
        EXPECT_EQ(r.exitCode, 0) << ref << r.err.constData();
        EXPECT_TRUE(r.err.contains("refers to itself") || r.err.contains("refers back"))
            << ref << r.err.constData();
        const QImage img(out);
        ASSERT_EQ(img.size(), QSize(4, 2)) << ref;
        EXPECT_EQ(qGray(img.pixel(2, 0)), 0) << ref;
        EXPECT_EQ(qGray(img.pixel(0, 1)), 0) << ref;
        EXPECT_EQ(qGray(img.pixel(0, 0)), 255) << ref;
    }
}
