// The first page as the program shows it on an X server (Xvfb, 1600x1600x24), grabbed by the
// first-page hook, against pdftoppm at the resolution the program reports, with Ghostscript's
// difference from pdftoppm as the yardstick.
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

SCRIVET_TEST_KIND("OracleFirstPage", "oracle", 600);

using namespace testsupport;

namespace {

struct Shot
{
    bool ok = false;
    int dpi = 0;
    QSize size;
};

// One X server (Xvfb) for all files of the test, as xvfb-run -a would start it, so that the
// test pays for the server's start once.
class XServer
{
public:
    XServer()
    {
        m_server.start("Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1600x1600x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (ok)
            m_display = ":" + QString::number(display);
    }
    ~XServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

Shot firstPage(const QString &display, const QString &file, const QString &out,
               const QString &config)
{
    // The test program itself runs on the offscreen platform; the program under test must
    // draw on the X server, or the screen grab would not be exercised.
    const ToolResult r
        = runTool("env",
                  {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "SCRIVET_FIRST_PAGE=" + out,
                   "XDG_CONFIG_HOME=" + config, "ASAN_OPTIONS=detect_leaks=0",
                   binDir() + "/quorvel-scrivet", file},
                  {}, 180000);
    Shot shot;
    const QRegularExpression line("first-page ms=\\d+ dpi=(\\d+) pages=\\d+ size=(\\d+)x(\\d+)");
    const auto m = line.match(QString::fromUtf8(r.out));
    if (!m.hasMatch())
        return shot;
    shot.ok = true;
    shot.dpi = m.captured(1).toInt();
    shot.size = QSize(m.captured(2).toInt(), m.captured(3).toInt());
    return shot;
}

// The width of page 1 in points as pdfinfo reports it; 0 when pdfinfo cannot read the file.
double firstPageWidth(const QString &file)
{
    const ToolResult r = runToolCached("pdfinfo", {"-f", "1", "-l", "1", file});
    const QRegularExpression size("Page +1 size: +([0-9.]+) x ");
    const auto m = size.match(QString::fromUtf8(r.out));
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// The mean squared difference that scrivet-probe raster-diff reports; negative on failure.
double rasterMse(const QString &a, const QString &b)
{
    const ToolResult r = rasterDiff(a, b);
    const auto m = QRegularExpression("mse=([0-9.]+)").match(QString::fromUtf8(r.out));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

TEST(OracleFirstPage, GrabMatchesPdftoppm)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("Xvfb");
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    // Real files from every folder of the corpus, each with a first page that fits the
    // window at 100% (up to A4 landscape; a wider page is grabbed only partly, by design),
    // and between them: embedded Type 1 and CID text, JBIG2, indexed and uncalibrated
    // colour, form fields and annotation appearances, nested forms with inline images,
    // degenerate dashes and plain text pages.
    const char *const names[] = {
        "differences/Dashing-Degenerate__DegenerateDashing.pdf",
        "differences/IndexedColor__IndexedCS_negative_and_high.pdf",
        "pdfjs/tracemonkey.pdf",
        "pdfjs/issue13003.pdf",
        "pdfjs/arial_unicode_en_cidfont.pdf",
        "pdfjs/bitmap-trailing-7fff-stripped.pdf",
        "pdfjs/prefilled_f1040.pdf",
        "qpdf/nested-form-xobjects-inline-images-ii-all.pdf",
        "qpdf/overlay-copy-annotations-p6.pdf",
        "safedocs/Miscellaneous_Targeted_Test_PDFs__LinkAnnot-appearances.pdf",
        "safedocs/Miscellaneous_Targeted_Test_PDFs__utf16LE-test.pdf",
        "verapdf/PDF_A-1b__6.2_Graphics__6.2.3.3_Uncalibrated_color_space__veraPDF_test_"
        "suite_6-2-3-3-t01-fail-i.pdf",
    };
    QStringList files;
    for (const char *name : names) {
        const QString file = corpusDir() + "/pdf/" + QString::fromLatin1(name);
        // pdfinfo reads the first page, and it fits the window.
        const double width = QFile::exists(file) ? firstPageWidth(file) : 0;
        if (width > 0 && width <= 842)
            files << file;
        else if (underCi())
            ADD_FAILURE() << "corpus file missing or too wide: " << name;
    }
    ASSERT_GE(files.size(), 8);
    XServer server;
    ASSERT_FALSE(server.display().isEmpty());
    QTemporaryDir dir;
    for (const QString &file : files) {
        SCOPED_TRACE(qPrintable(QFileInfo(file).fileName()));
        const QString ours = dir.filePath("ours.ppm");
        QFile::remove(ours);
        const Shot shot = firstPage(server.display(), file, ours, dir.filePath("config"));
        ASSERT_TRUE(shot.ok);
        const QString dpi = QString::number(shot.dpi);
        runToolCached("pdftoppm",
                      {"-r", dpi, "-f", "1", "-l", "1", "-singlefile", file, dir.filePath("ref")},
                      {dir.filePath("ref.ppm")});
        runToolCached("gs",
                      {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + dpi,
                       "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + dir.filePath("gs.ppm"),
                       file},
                      {dir.filePath("gs.ppm")});
        const QImage grab(ours);
        const QImage ref(dir.filePath("ref.ppm"));
        const QImage gs(dir.filePath("gs.ppm"));
        ASSERT_FALSE(grab.isNull());
        ASSERT_FALSE(ref.isNull());
        ASSERT_FALSE(gs.isNull());
        EXPECT_EQ(grab.size(), shot.size);
        EXPECT_LE(std::abs(grab.width() - ref.width()), 1);
        // The viewer draws a frame of one pixel (two on the current page) on the page's edge:
        // compare what lies inside it, the same region of all three pictures.
        const QRect inside = QRect(QPoint(0, 0), grab.size()).adjusted(2, 2, -2, -2);
        for (const auto &[image, name] :
             {std::pair {&grab, "in-ours.ppm"}, std::pair {&ref, "in-ref.ppm"},
              std::pair {&gs, "in-gs.ppm"}}) {
            ASSERT_TRUE(image->copy(inside)
                            .convertToFormat(QImage::Format_RGB888)
                            .save(dir.filePath(name), "PPM"));
        }
        const double oursMse = rasterMse(dir.filePath("in-ours.ppm"), dir.filePath("in-ref.ppm"));
        const double gsMse = rasterMse(dir.filePath("in-gs.ppm"), dir.filePath("in-ref.ppm"));
        std::printf("%s dpi=%d ours=%.2f gs=%.2f\n", qPrintable(QFileInfo(file).fileName()),
                    shot.dpi, oursMse, gsMse);
        ASSERT_GE(oursMse, 0);
        ASSERT_GE(gsMse, 0);
        // Anti-aliasing alone differs by a little where Ghostscript happens to match pdftoppm
        // exactly (a blank page): one unit of slack.
        EXPECT_LE(oursMse, 2 * gsMse + 1.0);
    }
}
