// Images drawn many times, or far below their stored size: each is decoded once for the
// loader's draws and reduced while its rows are decoded, and the page still matches
// pdftoppm in both modes, also zoomed in.

#include "LoaderTestUtil.h"
#include "graphics/sys_font_list.h"
#include "pdf/LogCapture.h"
#include "support/ToolCache.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("ImageReduction", "oracle", 300);

namespace {

QByteArray zlib(const QByteArray &data)
{
    return qCompress(data, 9).mid(4);
}

QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// Packed rows of w x h samples of `components` x bpc bits, sample k of (x, y) from value.
QByteArray samples(int w, int h, int components, int bpc,
                   const std::function<int(int x, int y, int k)> &value)
{
    const int rowBytes = (w * components * bpc + 7) / 8;
    QByteArray out(qsizetype(rowBytes) * h, '\0');
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<unsigned char *>(out.data()) + qsizetype(y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < components; ++k) {
                const long long bit = (long long)(x * components + k) * bpc;
                const int v = value(x, y, k);
                if (bpc == 16) {
                    row[bit / 8] = uchar(v >> 8);
                    row[bit / 8 + 1] = uchar(v);
                } else if (bpc == 8) {
                    row[bit / 8] = uchar(v);
                } else {
                    row[bit / 8] |= uchar(v << (8 - bpc - bit % 8));
                }
            }
        }
    }
    return out;
}

// One page of `size` points holding the content and the image objects from 5 on.
QByteArray page(const QByteArray &size, const QByteArray &content, const QByteArray &xobjects,
                const QMap<int, QByteArray> &images)
{
    QMap<int, QByteArray> objects = images;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size
        + "] /Contents 4 0 R "
          "/Resources << /XObject << "
        + xobjects + " >> >> >>";
    objects[4] = stream("", content);
    return pdffixture::build(objects, "/Root 1 0 R");
}

// The slide's content: 40 draws of a small image in a 4-column grid, alternating between
// /Im1 and /Im2 (the same image as two objects).
QByteArray fortyDraws()
{
    QByteArray content;
    for (int i = 0; i < 40; ++i)
        content += "q 160 0 0 20 " + QByteArray::number(20 + (i % 4) * 170) + ' '
            + QByteArray::number(20 + (i / 4) * 38) + " cm /Im" + QByteArray::number(1 + i % 2)
            + " Do Q\n";
    return content;
}

// A 2 x 2 grey picture whose soft mask is object 7.
QByteArray smallMaskedImage()
{
    return stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R",
                  QByteArray(12, char(40)));
}

// A small image drawn 40 times at 160 x 20 points, each time with the same 1-bit soft mask of
// 8000 x 1000 samples (bars on a clear ground): the text shadows of exported slides.
QByteArray maskedSlide()
{
    const QByteArray mask = samples(8000, 1000, 1, 1, [](int x, int y, int) {
        return (y / 160) % 2 == 1 && x % 800 < 480 ? 1 : 0;
    });
    const QByteArray content = fortyDraws();
    const QByteArray image = smallMaskedImage();
    return page("720 405", content, "/Im1 5 0 R /Im2 6 0 R",
                {{5, image},
                 {6, image},
                 {7,
                  stream("/Type /XObject /Subtype /Image /Width 8000 /Height 1000 "
                         "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode",
                         zlib(mask))}});
}

struct FontedLoader : LoaderFixture
{
    SysFontList fonts;
    FontedLoader()
    {
        loader->setSystemFontList(&fonts);
        loader->setResourceDirectory(testsupport::binDir() + "/");
    }
};

} // namespace

TEST(ImageReduction, RepeatedMaskIsDecodedOnceAtTheDrawnSize)
{
    const QByteArray file = maskedSlide();
    const qint64 fullMask = 8000LL * 1000;
    FontedLoader f;
    ASSERT_EQ(f.open(file), 0);
    // Pixels at 50 dpi: the two images and their one mask, the mask a few times the 111 x 14
    // pixels it covers.
    ASSERT_FALSE(f.loader->renderPageImage(0, 50.0 / 72).isNull());
    EXPECT_EQ(f.loader->imageCache().count(), 3);
    EXPECT_LT(f.loader->imageCache().bytesHeld(), fullMask / 100);
    // Shapes keep the detail of the view's zoom: the mask is read once more, finer, and
    // serves the pixels drawn after it.
    f.build(0);
    EXPECT_EQ(f.loader->imageCache().count(), 3);
    const qint64 held = f.loader->imageCache().bytesHeld();
    EXPECT_GT(held, fullMask / 100);
    EXPECT_LT(held, fullMask / 8);
    ASSERT_FALSE(f.loader->renderPageImage(0, 1).isNull());
    EXPECT_EQ(f.loader->imageCache().bytesHeld(), held);

    // Reopening (a save makes the loader read the written file) drops the decoded images:
    // they belong to the file read before.
    ASSERT_EQ(f.loader->reopenFile(f.write(file), QString()), 0);
    EXPECT_EQ(f.loader->imageCache().count(), 0);
    EXPECT_EQ(f.loader->imageCache().bytesHeld(), 0);
    REQUIRE_TOOL("pdftoppm");
    // The mask's bar edges, filtered unlike pdftoppm's, leave about 17 dB in both modes (as
    // before the reduction); a mask lost or painted as its whole box leaves below 10.
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/maskedslide", file, 15.0);
}

// The slide of the report at its own size: a 2 x 2 image drawn 40 times with a 1-bit soft mask
// of 34,862 x 4,332 samples (151 million, 37 KB of Flate data), bars 1600 samples wide and 700
// rows high on a clear ground. Both modes draw it as Ghostscript does.
TEST(ImageReduction, SlideWithAHugeMaskMatchesGhostscript)
{
    REQUIRE_TOOL("gs");
    const int w = 34862, h = 4332, rowBytes = (w + 7) / 8;
    QByteArray bars(rowBytes, '\0');
    for (int x = 0; x < rowBytes; x += 300)
        bars.replace(x, std::min(200, rowBytes - x), QByteArray(200, char(0xff)));
    bars.truncate(rowBytes);
    const QByteArray clear(rowBytes, '\0');
    QByteArray rows;
    rows.reserve(qsizetype(rowBytes) * h);
    for (int y = 0; y < h; ++y)
        rows += (y / 700) % 2 ? bars : clear;
    const QByteArray content = fortyDraws();
    const QByteArray image = smallMaskedImage();
    const QByteArray file
        = page("720 405", content, "/Im1 5 0 R /Im2 6 0 R",
               {{5, image},
                {6, image},
                {7,
                 stream("/Type /XObject /Subtype /Image /Width 34862 /Height 4332 "
                        "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode",
                        zlib(rows))}});
    rows.clear();
    const QString dir = testsupport::tempDir() + "/hugemask";
    ASSERT_TRUE(testsupport::writeFile(dir + ".pdf", file));
    ASSERT_EQ(testsupport::ghostscriptPage(dir + ".pdf", dir + "-gs.ppm").exitCode, 0);
    // About 21 dB drawing pixels and 32 building shapes (pdftoppm, whose bar edges are
    // smoother, is 14 dB from Ghostscript); the mask left out, the boxes painted whole, leaves
    // about 7.
    for (const char *mode : {"raster", "shapes"}) {
        SCOPED_TRACE(mode);
        EXPECT_GE(
            testsupport::renderPsnr(dir + ".pdf", mode, dir + "-" + mode + ".ppm", dir + "-gs.ppm"),
            18.0);
    }
}

// Each way of decoding samples, reduced band by band, drawn far below its size.
TEST(ImageReduction, ReducedDecodingKeepsEachSampleKind)
{
    REQUIRE_TOOL("pdftoppm");
    const int n = 2000;
    // Quadrants and wide stripes: large features, so that averaging and the peers' own
    // filtering differ only along edges.
    auto level = [](int x, int y, int k) {
        const int quadrant = (x >= 1000) + 2 * (y >= 1000);
        const int stripe = (x / 250) % 2;
        return ((quadrant * 60 + k * 70 + stripe * 40) % 256);
    };
    struct Case
    {
        const char *name;
        QByteArray dict;
        QByteArray data;
        QByteArray paint; // before the Do
    };
    const QByteArray gray = samples(n, n, 1, 8, level);
    // PNG Up rows: each row's bytes minus the row above, after a tag byte 2.
    QByteArray up;
    for (int y = 0; y < n; ++y) {
        up += char(2);
        for (int x = 0; x < n; ++x)
            up += char(gray.at(qsizetype(y) * n + x) - (y ? gray.at(qsizetype(y - 1) * n + x) : 0));
    }
    // JPEG data, scaled down by the decoder itself: quality 95 keeps the quadrants' levels.
    auto jpeg = [&](QImage::Format format) {
        QImage picture(n, n, format);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                picture.setPixel(x, y,
                                 format == QImage::Format_Grayscale8
                                     ? uint(level(x, y, 0))
                                     : qRgb(level(x, y, 0), level(x, y, 1), level(x, y, 2)));
            }
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 95);
        return out;
    };
    const QByteArray rgbJpeg = jpeg(QImage::Format_RGB32);
    const QByteArray grayJpeg = jpeg(QImage::Format_Grayscale8);
    ASSERT_FALSE(rgbJpeg.isEmpty() || grayJpeg.isEmpty()) << "no JPEG writer";
    const Case cases[] = {
        {"rgb jpeg", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", rgbJpeg, ""},
        {"gray jpeg", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/DCTDecode]", grayJpeg,
         ""},
        {"rgb flate", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
         zlib(samples(n, n, 3, 8, level)), ""},
        {"rgb stored", "/ColorSpace /DeviceRGB /BitsPerComponent 8", samples(n, n, 3, 8, level),
         ""},
        {"gray predictor",
         "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
         "/DecodeParms << /Predictor 12 /Columns 2000 >>",
         zlib(up), ""},
        {"gray 16", "/ColorSpace /DeviceGray /BitsPerComponent 16 /Filter /FlateDecode",
         zlib(samples(n, n, 1, 16, [&](int x, int y, int k) { return level(x, y, k) * 257; })), ""},
        {"indexed 4-bit",
         "/ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFF00>] /BitsPerComponent 4 "
         "/Filter /FlateDecode",
         zlib(samples(n, n, 1, 4, [&](int x, int y, int) { return level(x, y, 0) / 64; })), ""},
        {"stencil decode 1 0", "/ImageMask true /Decode [1 0] /Filter /FlateDecode",
         zlib(samples(n, n, 1, 1, [&](int x, int y, int) { return level(x, y, 0) > 100; })),
         "1 0 0 rg "},
        {"colour key",
         "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
         "/Mask [0 70 0 255 0 255]",
         zlib(samples(n, n, 3, 8, level)), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = page(
            "120 120", "0 0.6 0 rg 0 0 120 120 re f " + c.paint + "q 40 0 0 40 30 30 cm /I Do Q",
            "/I 5 0 R",
            {{5,
              stream("/Type /XObject /Subtype /Image /Width 2000 /Height 2000 " + c.dict,
                     c.data)}});
        const QString dir
            = testsupport::tempDir() + "/reduced-" + QString(c.name).replace(' ', '-');
        // Edges of the stripes, averaged here and filtered there, leave 22 to 27 dB; a kind
        // decoded wrongly (colours, rows out of place) leaves below 15.
        testsupport::expectBothModesMatchPdftoppm(dir, file, 20.0);
    }
}

// An image drawn small on the page keeps enough samples for the view's largest zoom: the
// shapes drawn at 8 times 72 dpi show its checker as the pixels drawn straight at that
// resolution do (those read the image at the size drawn there).
TEST(ImageReduction, ShapesKeepDetailForZoom)
{
    const QByteArray checker = samples(
        1600, 1600, 1, 8, [](int x, int y, int) { return ((x / 8 + y / 8) % 2) ? 230 : 20; });
    const QByteArray file = page("120 120", "q 100 0 0 100 10 10 cm /I Do Q", "/I 5 0 R",
                                 {{5,
                                   stream("/Type /XObject /Subtype /Image /Width 1600 "
                                          "/Height 1600 /ColorSpace /DeviceGray "
                                          "/BitsPerComponent 8 /Filter /FlateDecode",
                                          zlib(checker))}});
    const QString dir = testsupport::tempDir() + "/zoomdetail";
    ASSERT_TRUE(testsupport::writeFile(dir + ".pdf", file));
    for (const char *mode : {"raster", "shapes"}) {
        const auto drawn
            = testsupport::runProbe({"render", dir + ".pdf", "1", "--dpi", "576", "--out",
                                     dir + "-" + mode + ".ppm", "--mode", mode});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err.constData();
    }
    const auto diff = testsupport::rasterDiff(dir + "-shapes.ppm", dir + "-raster.ppm");
    const auto m = QRegularExpression("psnr=([0-9.]+)").match(QString::fromLatin1(diff.out));
    ASSERT_TRUE(m.hasMatch()) << diff.out.constData();
    std::printf("%s", diff.out.constData());
    // The checker's 4-pixel cells drawn sharp in both: about 24 dB (the two smooth the cell
    // edges apart); shapes reduced to the page's own 72 dpi show gray, about 6.
    EXPECT_GT(m.captured(1).toDouble(), 20.0);
}

// An image whose data cannot be decoded, or whose mask cannot, fails at its first draw with
// its log lines; its other draws, on this page and when the page is read again as shapes,
// fail at once without decoding or logging again. The good image beside them is drawn.
TEST(ImageReduction, BrokenImageFailsOnce)
{
    QByteArray content;
    for (int i = 0; i < 20; ++i)
        content += "q 20 0 0 20 " + QByteArray::number(10 + i * 5) + " 10 cm /Bad Do Q "
            + "q 20 0 0 20 " + QByteArray::number(10 + i * 5) + " 40 cm /BadMask Do Q\n";
    content += "q 20 0 0 20 10 70 cm /Good Do Q\n";
    const QByteArray rgb = "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                           "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const QByteArray file = page("120 100", content, "/Bad 5 0 R /BadMask 6 0 R /Good 8 0 R",
                                 {{5, stream(rgb + " /Filter /DCTDecode", "not a JPEG")},
                                  {6, stream(rgb + " /SMask 7 0 R", QByteArray(12, char(40)))},
                                  {7,
                                   stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                          "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                          "/Filter /DCTDecode",
                                          "not a JPEG either")},
                                  {8, stream(rgb, QByteArray(12, char(200)))}});
    FontedLoader f;
    ASSERT_EQ(f.open(file), 0);
    LogCapture log;
    const QImage drawn = f.loader->renderPageImage(0, 1);
    ASSERT_FALSE(drawn.isNull());
    f.build(0);
    QStringList lines;
    {
        QMutexLocker lock(&LogCapture::mutex());
        lines = LogCapture::lines();
    }
    // The bad image, the bad mask and the image of the bad mask.
    EXPECT_EQ(f.loader->imageCache().failureCount(), 3);
    EXPECT_EQ(lines.filter("cannot be drawn").size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("error load image Mask").size(), 1) << lines.join('\n').toStdString();
    // The good image: its 20 x 20 pixels light gray, the bad ones left white.
    EXPECT_EQ(qGray(drawn.pixel(20, 20)), 200);
    EXPECT_EQ(qGray(drawn.pixel(20, 80)), 255);
    EXPECT_EQ(qGray(drawn.pixel(20, 50)), 255);
}
