// Image decoders over the corpus: CCITT, DCT and JPEG 2000 images decoded through the chain
// (scrivet-probe image) against pdfimages -png: exact for CCITT, within 2 per sample for
// DCT and JPEG 2000.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ListedImage
{
    int num = 0;
    QString type; // image, mask, smask, stencil
    QString color; // gray, rgb, cmyk, icc, index, -
    int bpc = 0;
    QString encoding; // ccitt, jpeg, jpx, ...
    int object = 0;
    int generation = 0;
};

QList<ListedImage> listImages(const QString &file)
{
    QList<ListedImage> images;
    const auto r = testsupport::runTool("pdfimages", {"-list", file}, {}, 30000);
    if (r.exitCode != 0)
        return images;
    const QList<QByteArray> lines = r.out.split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f = QString::fromLatin1(lines.at(i)).simplified().split(' ');
        if (f.size() < 12)
            continue;
        ListedImage im;
        im.num = f.at(1).toInt();
        im.type = f.at(2);
        im.color = f.at(5);
        im.bpc = f.at(7).toInt();
        im.encoding = f.at(8);
        im.object = f.at(10).toInt();
        im.generation = f.at(11).toInt();
        images << im;
    }
    return images;
}

// Largest difference of two images of equal size, compared as 8-bit RGB; -1 when the sizes
// differ or an image is missing.
int maxDifference(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            worst = qMax(worst, qAbs(int(p[i]) - int(q[i])));
    }
    return worst;
}

// Reads the probe's output: PNM through Qt, PAM (images with alpha, CMYK) by hand, keeping
// gray or RGB colour channels only.
QImage readOurs(const QString &path)
{
    const QByteArray bytes = testsupport::readFile(path);
    if (!bytes.startsWith("P7"))
        return QImage(path);
    const qsizetype end = bytes.indexOf("ENDHDR\n");
    if (end < 0)
        return {};
    int width = 0, height = 0, depth = 0;
    QString tuple;
    for (const QByteArray &line : bytes.left(end).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 2)
            continue;
        if (f[0] == "WIDTH")
            width = f[1].toInt();
        else if (f[0] == "HEIGHT")
            height = f[1].toInt();
        else if (f[0] == "DEPTH")
            depth = f[1].toInt();
        else if (f[0] == "TUPLTYPE")
            tuple = QString::fromLatin1(f[1]);
    }
    if (tuple.startsWith("CMYK") || width <= 0 || height <= 0 || depth <= 0)
        return {};
    const uchar *p = reinterpret_cast<const uchar *>(bytes.constData()) + end + 7;
    if (bytes.size() - (end + 7) < qint64(width) * height * depth)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += depth) {
            for (int c = 0; c < 3; ++c)
                line[3 * x + c] = depth >= 3 ? p[c] : p[0];
        }
    }
    return image;
}

class OracleCorpusImages : public testing::TestWithParam<testsupport::CorpusShard>
{
};

} // namespace

SCRIVET_TEST_KIND("OracleCorpusImages", "corpus oracle", 900);

TEST_P(OracleCorpusImages, CcittDctJpxMatchPdfimages)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdfimages");
    QImageReader::setAllocationLimit(2048);
    QStringList candidates;
    for (const QString &file : testsupport::shardFiles(GetParam())) {
        const QByteArray bytes = testsupport::readFile(file);
        if (bytes.contains("/CCITTFaxDecode") || bytes.contains("/DCTDecode")
            || bytes.contains("/JPXDecode"))
            candidates << file;
    }
    // A folder without such images has nothing to compare: that is a pass, not a skip, so
    // that a skip keeps meaning a missing tool or corpus.
    if (candidates.isEmpty()) {
        RecordProperty("compared", "no CCITT, DCT or JPX image in this shard");
        return;
    }
    std::mutex lock;
    QStringList mismatches;
    QMap<QString, int> compared, equal;
    int skipped = 0;
    std::atomic<int> next {0};
    auto work = [&] {
        for (int i = next++; i < candidates.size(); i = next++) {
            const QString file = candidates.at(i);
            QList<ListedImage> images;
            for (const ListedImage &im : listImages(file)) {
                // One-colour and RGB pictures only: CMYK and ICC need colour conversion,
                // which is the renderer's business, not the decoder's. Soft masks are listed
                // under their parent's object number, so they cannot be looked up.
                if ((im.encoding == "ccitt" || im.encoding == "jpeg" || im.encoding == "jpx")
                    && (im.color == "gray" || im.color == "rgb" || im.color == "-")
                    && (im.type == "image" || im.type == "stencil") && im.generation == 0)
                    images << im;
            }
            if (images.isEmpty())
                continue;
            const QString dir = testsupport::tempDir() + QString("/img%1").arg(i);
            QDir().mkpath(dir);
            const auto extracted
                = testsupport::runTool("pdfimages", {"-png", file, dir + "/p"}, {}, 60000);
            if (extracted.exitCode != 0)
                continue;
            // pdfimages reports damaged image data on its error output.
            const bool theyComplained = !extracted.err.trimmed().isEmpty();
            QList<int> done;
            for (const ListedImage &im : images) {
                if (done.contains(im.object))
                    continue; // the same XObject drawn twice
                done << im.object;
                const QByteArray dict
                    = testsupport::runTool(
                          "qpdf", {"--show-object=" + QString::number(im.object), file}, {}, 30000)
                          .out;
                // A colour image that carries its own soft mask (SMaskInData, with /Matte)
                // is shown after un-premultiplying: colour work beyond the decoder.
                if (dict.contains("/SMaskInData 1") || dict.contains("/SMaskInData 2")) {
                    std::lock_guard<std::mutex> guard(lock);
                    ++skipped;
                    continue;
                }
                const QString ours = dir + QString("/o%1.pnm").arg(im.object);
                const auto r = testsupport::runProbe(
                    {"image", file, QString::number(im.object), "--out", ours}, 60000);
                QImage theirs(dir + QString("/p-%1.png").arg(im.num, 3, 10, QChar('0')));
                // pdfimages writes stencil masks as the inverted samples whatever their
                // Decode array says; the probe paints the masked pixels black, as they
                // appear on the page.
                const bool decodeInverted = dict.contains("/Decode [ 1 0 ]");
                if (im.type == "stencil" && !decodeInverted)
                    theirs.invertPixels();
                const QImage mine = readOurs(ours);
                std::lock_guard<std::mutex> guard(lock);
                if (r.exitCode == 1 && mine.isNull()) {
                    ++skipped; // file not opened or not a plain image: parser's business
                    continue;
                }
                if (r.exitCode == 3 && theyComplained) {
                    ++skipped; // damaged data that both sides reject
                    continue;
                }
                compared[im.encoding]++;
                const int diff = maxDifference(mine, theirs);
                const int tolerance = im.encoding == "ccitt" ? 0 : 2;
                if (r.exitCode == 0 && diff >= 0 && diff <= tolerance) {
                    equal[im.encoding]++;
                    continue;
                }
                mismatches << QString("%1 obj %2 %3 %4: exit %5, difference %6 (%7x%8 vs %9x%10)")
                                  .arg(QFileInfo(file).fileName())
                                  .arg(im.object)
                                  .arg(im.encoding, im.type)
                                  .arg(r.exitCode)
                                  .arg(diff)
                                  .arg(mine.width())
                                  .arg(mine.height())
                                  .arg(theirs.width())
                                  .arg(theirs.height());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(work);
    for (auto &t : threads)
        t.join();
    for (const QString &enc : compared.keys())
        std::printf("%s: %d of %d images equal\n", qPrintable(enc), equal.value(enc),
                    compared.value(enc));
    std::printf("skipped %d\n", skipped);
    // A shard with several plain images that compares none means the probe failed them all.
    int comparedAll = 0;
    for (int n : compared)
        comparedAll += n;
    if (comparedAll + skipped >= 5) {
        EXPECT_GT(comparedAll, 0);
    }
    EXPECT_TRUE(mismatches.isEmpty()) << qPrintable(mismatches.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Corpus, OracleCorpusImages,
                         testing::ValuesIn(testsupport::sampledCorpusShards(2, 40)),
                         testsupport::shardName);
