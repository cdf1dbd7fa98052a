// scrivet-probe print against pdftoppm: where the page lands on the sheet for each aspect
// mode, centring and orientation, and that a gray print has no colour.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

SCRIVET_TEST_KIND("OraclePrint", "oracle", 300);

namespace {

// One page of `w` x `h` points: a red frame along its edges, filled blue inside.
QByteArray framePdf(int w, int h)
{
    const QByteArray content = "1 0 0 rg 0 0 " + QByteArray::number(w) + " " + QByteArray::number(h)
        + " re f 0 0 1 rg 4 4 " + QByteArray::number(w - 8) + " " + QByteArray::number(h - 8)
        + " re f";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(w) + " "
        + QByteArray::number(h) + "] /Contents 4 0 R >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

// The bounding box of the pixels that are not white.
QRect inkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

TEST(OraclePrint, PageLandsWhereThePrintOptionsSay)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir();
    // A4 at 100 dpi: 827 x 1169 pixels; margins of 36 points (50 pixels) all round.
    const QSizeF paper(595.276, 841.89);
    const double margin = 36;
    struct Row
    {
        int w, h; // page in points
        int aspect;
        bool centre;
    };
    const Row rows[] = {
        {300, 200, 0, true},
        {300, 200, 1, true},
        {300, 200, 1, false},
        {200, 300, 1, true},
        {200, 300, 1, false},
        {200, 300, 0, false},
        // Expanding: the page covers the area, overflowing it in one direction.
        {300, 100, 2, true},
        {300, 100, 2, false},
        {100, 300, 2, true},
    };
    int n = 0;
    for (const Row &row : rows) {
        const QString in = dir + QString("/frame%1.pdf").arg(n);
        const QString out = dir + QString("/printed%1.pdf").arg(n);
        ++n;
        ASSERT_TRUE(testsupport::writeFile(in, framePdf(row.w, row.h)));
        QStringList args = {"print",
                            in,
                            out,
                            "--dpi",
                            "100",
                            "--aspect",
                            QString::number(row.aspect),
                            "--margins",
                            QString::number(margin),
                            "--paper",
                            "A4"};
        if (!row.centre)
            args << "--no-center";
        const auto r = testsupport::runProbe(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const bool landscape = row.w > row.h;
        EXPECT_TRUE(r.out.startsWith("printed pages=1 paper="
                                     + QByteArray(landscape ? "842x595" : "595x842")))
            << r.out.toStdString();
        const auto drawn = testsupport::runTool(
            "pdftoppm", {"-r", "100", "-png", "-singlefile", out, dir + "/sheet"});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err.toStdString();
        const QImage sheet(dir + "/sheet.png");
        ASSERT_FALSE(sheet.isNull());

        // The printable area in pixels, then the page fitted into it as printing does.
        const double px = 100.0 / 72.0;
        const QSizeF sheetPt = landscape ? paper.transposed() : paper;
        const QRect printable(qRound(margin * px), qRound(margin * px),
                              qRound((sheetPt.width() - 2 * margin) * px),
                              qRound((sheetPt.height() - 2 * margin) * px));
        const QSize fitted = QSize(row.w * 10, row.h * 10)
                                 .scaled(printable.size(), Qt::AspectRatioMode(row.aspect));
        QPoint offset;
        if (row.centre)
            offset = QPoint((printable.width() - fitted.width()) / 2,
                            (printable.height() - fitted.height()) / 2);
        // Whatever overflows the printable area lands on the sheet (a PDF printer has no
        // unprintable margin) and is cut at the sheet's edges.
        const QRect expected
            = QRect(printable.topLeft() + offset, fitted).intersected(sheet.rect());
        const QRect ink = inkBox(sheet);
        const QString what = QString("%1x%2 aspect %3 centre %4")
                                 .arg(row.w)
                                 .arg(row.h)
                                 .arg(row.aspect)
                                 .arg(row.centre);
        EXPECT_NEAR(ink.left(), expected.left(), 2) << qPrintable(what);
        EXPECT_NEAR(ink.top(), expected.top(), 2) << qPrintable(what);
        EXPECT_NEAR(ink.right(), expected.right(), 2) << qPrintable(what);
        EXPECT_NEAR(ink.bottom(), expected.bottom(), 2) << qPrintable(what);
    }
}

TEST(OraclePrint, GrayPrintHasNoColourAndFailuresWriteNothing)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir();
    const QString in = dir + "/frame.pdf";
    ASSERT_TRUE(testsupport::writeFile(in, framePdf(300, 200)));
    const auto r = testsupport::runProbe({"print", in, dir + "/gray.pdf", "--dpi", "72", "--gray"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(testsupport::runTool(
                  "pdftoppm", {"-r", "50", "-png", "-singlefile", dir + "/gray.pdf", dir + "/gray"})
                  .exitCode,
              0);
    const QImage gray(dir + "/gray.png");
    ASSERT_FALSE(gray.isNull());
    int inked = 0;
    for (int y = 0; y < gray.height(); ++y) {
        for (int x = 0; x < gray.width(); ++x) {
            const QRgb p = gray.pixel(x, y);
            EXPECT_LE(std::abs(qRed(p) - qGreen(p)) + std::abs(qGreen(p) - qBlue(p)), 6)
                << x << "," << y;
            inked += qRed(p) < 200;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(inked, 1000);

    // A bad range, a missing file: exit status set, no output file.
    for (const QStringList &args :
         {QStringList {"print", in, dir + "/bad.pdf", "--pages", "2-1"},
          QStringList {"print", in, dir + "/bad.pdf", "--pages", "1-5"},
          QStringList {"print", dir + "/missing.pdf", dir + "/bad.pdf"},
          QStringList {"print", in, dir + "/bad.pdf", "--paper", "0x100"}}) {
        const auto bad = testsupport::runProbe(args);
        EXPECT_NE(bad.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_FALSE(QFile::exists(dir + "/bad.pdf"));
    }
}

// Without --paper the sheet is the document's page size, a standard size when one is near,
// in the page's orientation: pdfinfo reads the printed sheet.
TEST(OraclePrint, PaperStartsAsTheDocumentsPage)
{
    REQUIRE_TOOL("pdfinfo");
    const QString dir = testsupport::tempDir() + "/paper";
    QDir().mkpath(dir);
    const struct
    {
        int w, h;
        const char *sheet; // pdfinfo's "Page size" line
    } rows[] = {
        {612, 792, "612 x 792 pts (letter)"},
        {792, 612, "792 x 612 pts (letter)"},
        {595, 842, "595 x 842 pts (A4)"},
        {300, 200, "300 x 200 pts"},
    };
    for (const auto &row : rows) {
        const QString in = dir + QString("/page%1x%2.pdf").arg(row.w).arg(row.h);
        const QString out = dir + QString("/printed%1x%2.pdf").arg(row.w).arg(row.h);
        ASSERT_TRUE(testsupport::writeFile(in, framePdf(row.w, row.h)));
        const auto r = testsupport::runProbe({"print", in, out, "--dpi", "72"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString info = QString::fromUtf8(testsupport::runTool("pdfinfo", {out}).out);
        const QRegularExpressionMatch m = QRegularExpression("Page size: +([^\n]*)").match(info);
        EXPECT_EQ(m.captured(1).trimmed().toStdString(), row.sheet) << info.toStdString();
    }
}

SCRIVET_TEST_KIND("OraclePrintCorpus", "corpus oracle", 600);

// Printed on paper of the page's own size with anti-aliasing, the first pages of sampled
// corpus files look as pdftoppm draws them at the same resolution, about as closely as
// Ghostscript (anti-aliased too) does.
TEST(OraclePrintCorpus, PagesOnTheirOwnPaperMatchPdftoppm)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    const QStringList all = testsupport::corpusFiles("pdf");
    ASSERT_FALSE(all.isEmpty());
    const QString dir = testsupport::tempDir() + "/corpus";
    QDir().mkpath(dir);
    auto psnr = [](const QString &a, const QString &b) {
        const auto r = testsupport::rasterDiff(a, b);
        const QRegularExpressionMatch m
            = QRegularExpression("psnr=([0-9.]+)").match(QString::fromUtf8(r.out));
        return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    constexpr int kFiles = 20;
    constexpr int kPages = 1;
    int compared = 0, close = 0;
    QStringList worse;
    for (int i = 0; i < kFiles; ++i) {
        const QString file = all.at(qsizetype(i) * all.size() / kFiles + 1);
        const QString out = dir + "/printed.pdf";
        QFile::remove(out);
        const auto printed = testsupport::runProbe(
            {"print", file, out, "--pages", "1-" + QString::number(kPages), "--dpi", "100",
             "--paper", "page", "--margins", "0", "--antialias"});
        if (printed.exitCode != 0)
            continue; // encrypted, fewer pages or unreadable: nothing to compare
        for (int page = 1; page <= kPages; ++page) {
            const QString n = QString::number(page);
            const QStringList range = {"-r", "100", "-f", n, "-l", n, "-singlefile"};
            if (testsupport::runToolCached("pdftoppm", range + QStringList {file, dir + "/ref"},
                                           {dir + "/ref.ppm"})
                        .exitCode
                    != 0
                || testsupport::runTool("pdftoppm", range + QStringList {out, dir + "/ours"})
                        .exitCode
                    != 0)
                continue;
            testsupport::runToolCached("gs",
                                       {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw",
                                        "-r100", "-dFirstPage=" + n, "-dLastPage=" + n,
                                        "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                        "-sOutputFile=" + dir + "/gs.ppm", file},
                                       {dir + "/gs.ppm"});
            const double ours = psnr(dir + "/ours.ppm", dir + "/ref.ppm");
            const double theirs = psnr(dir + "/gs.ppm", dir + "/ref.ppm");
            if (theirs < 0)
                continue;
            ++compared;
            // Above 40 dB two drawings differ only in the odd edge pixel: such a page matches
            // even when Ghostscript comes closer still.
            if (ours >= std::min(theirs - 3, 40.0))
                ++close;
            else
                worse
                    << QString("%1 p%2: %3 dB, gs %4 dB").arg(file).arg(page).arg(ours).arg(theirs);
            QFile::remove(dir + "/gs.ppm");
        }
    }
    EXPECT_GE(compared, kFiles * 3 / 4);
    EXPECT_GE(close * 10, compared * 9) << qPrintable(worse.join('\n'));
}

// An XPS package prints through its own loader, on paper of its page's size (1/96 inch
// units), and looks as libgxps draws it (a blank sheet scores about 10 dB here).
TEST(OraclePrintCorpus, XpsPackagePrintsItsPage)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("xpstopdf");
    const QString xps = testsupport::corpusDir() + "/xps/minbar/mb07.xps";
    ASSERT_TRUE(QFile::exists(xps));
    const QString dir = testsupport::tempDir() + "/xps";
    QDir().mkpath(dir);
    const auto r = testsupport::runProbe(
        {"print", xps, dir + "/printed.pdf", "--dpi", "100", "--paper", "page", "--antialias"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("printed pages=1 paper=612x792 dpi=100")) << r.out.constData();
    ASSERT_EQ(testsupport::runTool("xpstopdf", {xps, dir + "/reference.pdf"}).exitCode, 0);
    for (const QString name : {"printed", "reference"})
        ASSERT_EQ(testsupport::runTool(
                      "pdftoppm",
                      {"-r", "100", "-singlefile", dir + "/" + name + ".pdf", dir + "/" + name})
                      .exitCode,
                  0);
    const auto diff = testsupport::rasterDiff(dir + "/printed.ppm", dir + "/reference.ppm");
    const QRegularExpressionMatch m
        = QRegularExpression("psnr=([0-9.]+)").match(QString::fromUtf8(diff.out));
    ASSERT_TRUE(m.hasMatch()) << diff.out.constData() << diff.err.constData();
    EXPECT_GE(m.captured(1).toDouble(), 15.0);
}
