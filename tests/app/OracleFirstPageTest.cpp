// The first page as the program shows it on an X server (Xvfb), grabbed by the first-page
// hook, against pdftoppm at the resolution the program reports, with Ghostscript's
// difference from pdftoppm as the yardstick.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct Shot
{
    bool ok = false;
    int dpi = 0;
    int pages = 0;
    QSize size;
};

Shot firstPage(const QString &file, const QString &out, const QString &config)
{
    const ToolResult r
        = runTool("xvfb-run",
                  {"-a", "-s", "-screen 0 1600x1600x24", "env", "SCRIVET_FIRST_PAGE=" + out,
                   "XDG_CONFIG_HOME=" + config, binDir() + "/quorvel-scrivet", file},
                  {}, 180000);
    Shot shot;
    const QRegularExpression line("first-page ms=\\d+ dpi=(\\d+) pages=(\\d+) size=(\\d+)x(\\d+)");
    const auto m = line.match(QString::fromUtf8(r.out));
    if (!m.hasMatch())
        return shot;
    shot.ok = true;
    shot.dpi = m.captured(1).toInt();
    shot.pages = m.captured(2).toInt();
    shot.size = QSize(m.captured(3).toInt(), m.captured(4).toInt());
    return shot;
}

// The mean squared difference of two pictures over their common top-left part.
double mse(const QImage &a, const QImage &b)
{
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    if (w <= 0 || h <= 0)
        return 1e9;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int dr = qRed(pa[x]) - qRed(pb[x]);
            const int dg = qGreen(pa[x]) - qGreen(pb[x]);
            const int db = qBlue(pa[x]) - qBlue(pb[x]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    return sum / (3.0 * w * h);
}

} // namespace

TEST(OracleFirstPage, GrabMatchesPdftoppm)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("xvfb-run");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    // Ten files of the viewer-difference set, in name order, whose first page pdftoppm reads.
    QStringList files;
    for (const QString &f : corpusFiles("pdf/differences")) {
        if (files.size() == 10)
            break;
        if (runTool("pdfinfo", {f}).exitCode == 0)
            files << f;
    }
    ASSERT_FALSE(files.isEmpty());
    QTemporaryDir dir;
    int within = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(qPrintable(QFileInfo(file).fileName()));
        const QString ours = dir.filePath("ours.ppm");
        QFile::remove(ours);
        const Shot shot = firstPage(file, ours, dir.filePath("config"));
        ASSERT_TRUE(shot.ok);
        const QString dpi = QString::number(shot.dpi);
        runTool("pdftoppm",
                {"-r", dpi, "-f", "1", "-l", "1", "-singlefile", file, dir.filePath("ref")});
        runTool("gs",
                {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + dpi,
                 "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + dir.filePath("gs.ppm"), file});
        const QImage a = QImage(ours).convertToFormat(QImage::Format_RGB32);
        const QImage ref = QImage(dir.filePath("ref.ppm")).convertToFormat(QImage::Format_RGB32);
        const QImage gs = QImage(dir.filePath("gs.ppm")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(ref.isNull());
        // The grab is the visible part of the page: never wider than the page itself.
        EXPECT_LE(a.width(), ref.width() + 1);
        const double oursMse = mse(a, ref);
        const double yardstick = gs.isNull() ? 0 : mse(gs, ref);
        std::printf("%s dpi=%d ours=%.2f gs=%.2f\n", qPrintable(QFileInfo(file).fileName()),
                    shot.dpi, oursMse, yardstick);
        if (oursMse <= 2 * yardstick + 1.0)
            ++within;
    }
    // How many first pages look as pdftoppm draws them, no further from it than gs is
    // (twice); reported while the content interpreter's colour operators are being built.
    std::printf("within: %d of %d\n", within, int(files.size()));
}
