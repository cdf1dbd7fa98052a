// First pages of a sample of the corpus drawn by the loader both ways (pixels straight from the
// interpreter, and the page's shapes painted on white) against pdftoppm at 72 dpi: the image
// size must agree within one pixel; the box of inked pixels and the probe's raster-diff
// figures are counted and printed per shard. The sample is split into shards, and every
// program run has its own time limit, so that no single test runs long.

#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kShards = 8;
// Every 20th corpus file at the sampled checks' stride of 8 is drawn (the default stride
// takes half of them).
int renderStride()
{
    return testsupport::scaledCorpusStride(20);
}
constexpr int kToolMs = 60000;

// The box of pixels darker than a light grey in any channel; null for a blank page.
QRect inkBox(const QImage &image)
{
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

bool boxesClose(const QRect &a, const QRect &b, int tolerance)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
        && std::abs(a.right() - b.right()) <= tolerance
        && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

QImage readPpm(const QString &path)
{
    QImage image(path, "PPM");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

struct ModeFigures
{
    int drawn = 0;
    int sizeOk = 0;
    int inkOk = 0;
    double psnrSum = 0;
    double farSum = 0;
    int diffed = 0;
};

class OracleRenderCorpus : public ::testing::TestWithParam<int>
{
};

SCRIVET_TEST_KIND("OracleRenderCorpus", "corpus oracle", 900);

TEST_P(OracleRenderCorpus, FirstPagesAgreeWithPdftoppm)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_CORPUS();
    const QStringList files = testsupport::corpusFiles("pdf");
    const QString dir = testsupport::tempDir() + QString("/render%1").arg(GetParam());
    QDir().mkpath(dir);
    const QRegularExpression figures("psnr=([0-9.inf]+).*far=([0-9.]+)");
    const char *modes[2] = {"raster", "shapes"};
    ModeFigures stats[2];
    int pages = 0;
    QStringList sizeMismatches, notDrawn;
    for (int i = GetParam() * renderStride(); i < files.size(); i += renderStride() * kShards) {
        const QString path = files.at(i);
        const QString base = dir + "/p" + QString::number(i);
        const testsupport::ToolResult want = testsupport::runToolCached(
            "pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", path, base},
            {base + ".ppm"}, kToolMs);
        const QImage reference = readPpm(base + ".ppm");
        if (want.exitCode != 0 || reference.isNull())
            continue;
        ++pages;
        const QRect referenceInk = inkBox(reference);
        for (int m = 0; m < 2; ++m) {
            const QString out = base + "-" + modes[m] + ".ppm";
            const testsupport::ToolResult got = testsupport::runProbe(
                {"render", path, "1", "--dpi", "72", "--out", out, "--mode", modes[m]}, kToolMs);
            // A crash under the sanitizers is a fault whatever the page holds.
            ASSERT_TRUE(got.exitCode == 0 || got.exitCode == 1)
                << qPrintable(path) << " " << modes[m] << ": " << got.err.right(2000).constData();
            const QImage image = readPpm(out);
            if (got.exitCode != 0 || image.isNull()) {
                notDrawn << QString("%1 (%2)").arg(QFileInfo(path).fileName(), modes[m]);
                continue;
            }
            ModeFigures &s = stats[m];
            ++s.drawn;
            if (std::abs(image.width() - reference.width()) <= 1
                && std::abs(image.height() - reference.height()) <= 1) {
                ++s.sizeOk;
            } else {
                sizeMismatches << QString("%1 %2: %3x%4, pdftoppm %5x%6")
                                      .arg(QFileInfo(path).fileName(), modes[m])
                                      .arg(image.width())
                                      .arg(image.height())
                                      .arg(reference.width())
                                      .arg(reference.height());
            }
            if (boxesClose(inkBox(image), referenceInk, 2))
                ++s.inkOk;
            const testsupport::ToolResult diff = testsupport::rasterDiff(out, base + ".ppm");
            const QRegularExpressionMatch match = figures.match(QString::fromLatin1(diff.out));
            if (diff.exitCode == 0 && match.hasMatch()) {
                const double psnr = match.captured(1).toDouble();
                s.psnrSum += std::isfinite(psnr) ? std::min(psnr, 99.0) : 99.0;
                s.farSum += match.captured(2).toDouble();
                ++s.diffed;
            }
        }
    }
    for (int m = 0; m < 2; ++m) {
        const ModeFigures &s = stats[m];
        std::printf("shard %d %s: %d pages, %d drawn, size within 1 px %d, ink box within 2 px "
                    "%d, mean psnr %.2f, mean far %.4f\n",
                    GetParam(), modes[m], pages, s.drawn, s.sizeOk, s.inkOk,
                    s.diffed ? s.psnrSum / s.diffed : 0.0, s.diffed ? s.farSum / s.diffed : 0.0);
    }
    for (const QString &n : notDrawn)
        std::printf("  not drawn: %s\n", qPrintable(n));
    EXPECT_TRUE(sizeMismatches.isEmpty()) << qPrintable(sizeMismatches.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(OracleShards, OracleRenderCorpus, ::testing::Range(0, kShards));

} // namespace
