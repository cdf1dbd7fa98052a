// Small pages that the window (`render --mode shapes`) and print and export (`--mode raster`)
// must both draw as the peers do: a crop box that starts between pixels on a turned page,
// and image data that end before the image does.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OraclePagePlacement", "oracle", 120);

namespace {

QByteArray onePage(const QByteArray &pageKeys, const QByteArray &content,
                   const QMap<int, QByteArray> &more = {})
{
    QMap<int, QByteArray> o = more;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R " + pageKeys + " /Contents 4 0 R >>";
    o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    return pdffixture::build(o, "/Root 1 0 R");
}

double psnrOf(const QString &a, const QString &b)
{
    const testsupport::ToolResult diff = testsupport::rasterDiff(a, b);
    static const QRegularExpression psnr("psnr=([0-9.]+)");
    const auto m = psnr.match(QString::fromLatin1(diff.out));
    std::printf("%s\n", diff.out.trimmed().constData());
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

// The raster path draws the whole page and cuts the crop box out at whole pixels, turning
// the page as an image whose sides are rounded up: each step moved the content by up to
// half a pixel against the box, which at 50 dpi takes thin bars far from pdftoppm's.
TEST(OraclePagePlacement, CropBoxBetweenPixelsOnTurnedPages)
{
    REQUIRE_TOOL("pdftoppm");
    QByteArray bars = "0 g";
    for (int i = 0; i < 10; ++i) {
        bars += ' ' + QByteArray::number(10 + 13.3 * i) + ' ' + QByteArray::number(10 + 7.7 * i)
            + ' ' + QByteArray::number(0.6 + 0.37 * i) + " 40 re";
    }
    bars += " f";
    for (const int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const QString dir = testsupport::tempDir() + "/crop" + QString::number(rotate);
        const QString pdf = dir + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(
            pdf,
            onePage("/MediaBox [0 0 150 110] /CropBox [0.56 1.3 140.9 101.7] /Rotate "
                        + QByteArray::number(rotate),
                    bars)));
        ASSERT_EQ(testsupport::runTool("pdftoppm",
                                       {"-cropbox", "-r", "50", "-singlefile", pdf, dir + "-p"})
                      .exitCode,
                  0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            const QString out = dir + "-" + mode + ".ppm";
            const auto r = testsupport::runProbe(
                {"render", pdf, "1", "--dpi", "50", "--mode", mode, "--out", out});
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            // About 30 dB placed exactly; 13 to 19 dB half a pixel off.
            EXPECT_GE(psnrOf(out, dir + "-p.ppm"), 26.0);
        }
    }
}

// Rows and pixels that the image data do not reach are left unpainted, as Ghostscript leaves
// them (and pdftoppm on a white page): not painted black. A Decode array does not paint them
// either.
TEST(OraclePagePlacement, ImageDataEndingEarlyLeavesTheRestUnpainted)
{
    REQUIRE_TOOL("gs");
    const QByteArray red = QByteArray("\xff\x00\x00", 3).repeated(30);
    const QByteArray yellow = QByteArray("\xff\xff\x00", 3).repeated(30);
    const struct
    {
        const char *name;
        QByteArray dict;
        QByteArray data;
    } cases[] = {
        {"short-rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8", red},
        {"short-decode", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
         yellow},
        {"short-gray1", "/ColorSpace /DeviceGray /BitsPerComponent 1", QByteArray(6, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> more;
        more[5] = "<< /Type /XObject /Subtype /Image /Width 10 /Height 10 " + c.dict + " /Length "
            + QByteArray::number(c.data.size()) + " >>\nstream\n" + c.data + "\nendstream";
        const QString dir = testsupport::tempDir() + "/" + c.name;
        const QString pdf = dir + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(
            pdf,
            onePage("/MediaBox [0 0 100 100] /Resources << /XObject << /Im 5 0 R >> >>",
                    "0 0 1 rg 0 0 100 100 re f q 100 0 0 100 0 0 cm /Im Do Q", more)));
        ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + "-gs.ppm").exitCode, 0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // Painted black where the data end: under 7 dB. The window smooths the enlarged
            // picture's edge against the page (about 22 dB); print and export draw it exactly.
            EXPECT_GE(
                testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + "-gs.ppm"),
                mode == QByteArray("raster") ? 40.0 : 20.0);
        }
    }
}
