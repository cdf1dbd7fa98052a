// Pictures of opened files saved through `scrivet-probe save`, read back with pdfimages and
// pdftoppm: each keeps its own size, a one-bit picture stays one bit, an image with its own
// mask keeps the mask at the image's resolution, and the page draws as before.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveImagesOracle", "oracle", 300);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// Samples of a w x h picture, each pixel's bytes from a function of its position.
template<typename F> QByteArray samples(int w, int h, F f)
{
    QByteArray out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out += f(x, y);
    return out;
}

// One-bit rows, bit set where f(x, y) holds.
template<typename F> QByteArray bits(int w, int h, F f)
{
    const int rowBytes = (w + 7) / 8;
    QByteArray out(qsizetype(rowBytes) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (f(x, y))
                out[y * rowBytes + x / 8] = char(out[y * rowBytes + x / 8] | (0x80 >> (x % 8)));
    return out;
}

QByteArray rgb(int x, int y)
{
    const char pixel[3] = {char(x * 4), char(y * 6), char(128 + (x ^ y))};
    return QByteArray(pixel, 3);
}

struct ListedImage
{
    QByteArray type;
    int width;
    int height;
    QByteArray color;
    int bpc;
    bool operator==(const ListedImage &o) const
    {
        return type == o.type && width == o.width && height == o.height && color == o.color
            && bpc == o.bpc;
    }
};

void PrintTo(const ListedImage &i, std::ostream *os)
{
    *os << i.type.constData() << ' ' << i.width << 'x' << i.height << ' ' << i.color.constData()
        << ' ' << i.bpc;
}

QList<ListedImage> listed(const QString &pdf)
{
    QList<ListedImage> out;
    const auto r = runTool("pdfimages", {"-list", pdf});
    const QList<QByteArray> lines = r.out.split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        if (c.size() >= 8)
            out.append({c[2], c[3].toInt(), c[4].toInt(), c[5], c[7].toInt()});
    }
    return out;
}

} // namespace

// Every image is drawn far smaller than its samples (200 to 300 dpi and more), where a copy
// made at the page's resolution would show: each row is one picture of the page, the image
// first, then its mask.
TEST(SaveImagesOracle, PicturesKeepTheirSizeDepthAndMasks)
{
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL("pdftoppm");
    const auto edge = [](int x, int y) { return (x - 32) * (x - 32) + (y - 16) * (y - 16) < 200; };
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources "
           "<< /XObject << /A 5 0 R /B 7 0 R /C 9 0 R /D 11 0 R /E 12 0 R >> >> >>";
    const QByteArray content = "q 16 0 0 8 10 180 cm /A Do Q\n"
                               "q 20 0 0 20 40 170 cm /B Do Q\n"
                               "q 32 0 0 32 70 150 cm /C Do Q\n"
                               "q 16 0 0 16 110 170 cm /D Do Q\n"
                               "0 0 1 rg q 12 0 0 12 140 170 cm /E Do Q\n";
    o[4] = stream("", content);
    const QByteArray image = "/Type /XObject /Subtype /Image ";
    // A: colours with a stencil /Mask of the same size (a disc).
    o[5] = stream(image
                      + "/Width 64 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                        "/Mask 6 0 R",
                  samples(64, 32, rgb));
    o[6] = stream(image + "/Width 64 /Height 32 /ImageMask true",
                  bits(64, 32, [&](int x, int y) { return !edge(x, y); }));
    // B: colours with a soft mask that fades across.
    o[7] = stream(image
                      + "/Width 40 /Height 40 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                        "/SMask 8 0 R",
                  samples(40, 40, rgb));
    o[8] = stream(image + "/Width 40 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  samples(40, 40, [](int x, int) { return QByteArray(1, char(x * 6)); }));
    // C: a coarse picture under a stencil eight times finer.
    o[9] = stream(image
                      + "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                        "/Mask 10 0 R",
                  samples(8, 8, [](int x, int y) { return rgb(x * 8, y * 4); }));
    o[10] = stream(image + "/Width 64 /Height 64 /ImageMask true",
                   bits(64, 64, [](int x, int y) { return (x / 3 + y / 5) % 2 == 1; }));
    // D: a one-bit gray picture; E: a stencil painted blue.
    o[11] = stream(image + "/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1",
                   bits(64, 64, [](int x, int y) { return (x ^ y) & 4; }));
    o[12] = stream(image + "/Width 48 /Height 48 /ImageMask true",
                   bits(48, 48, [](int x, int y) { return (x + y) % 7 < 3; }));

    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    const QList<ListedImage> expected {
        {"image", 64, 32, "rgb", 8},  {"mask", 64, 32, "-", 1},    {"image", 40, 40, "rgb", 8},
        {"smask", 40, 40, "gray", 8}, {"image", 64, 64, "rgb", 8}, {"mask", 64, 64, "-", 1},
        {"image", 64, 64, "gray", 1}, {"stencil", 48, 48, "-", 1},
    };
    struct Row
    {
        const char *name;
        QStringList options;
    };
    const Row rows[] = {
        {"jbig2", {}},
        {"zip", {"--color-images", "zip", "--mono-images", "zip"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString out = dir.filePath(QString("out-%1.pdf").arg(row.name));
        const auto saved = runProbe(QStringList {"save", in, out} + row.options);
        ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
        EXPECT_EQ(listed(out), expected);
        // Drawn as the original, and read without a complaint.
        const QString pin = dir.filePath("in"), pout = dir.filePath("out");
        ASSERT_EQ(runTool("pdftoppm", {"-r", "144", "-singlefile", in, pin}).exitCode, 0);
        const auto drawn = runTool("pdftoppm", {"-r", "144", "-singlefile", out, pout});
        ASSERT_EQ(drawn.exitCode, 0);
        EXPECT_FALSE(drawn.err.contains("Error")) << drawn.err.constData();
        const auto diff = testsupport::rasterDiff(pin + ".ppm", pout + ".ppm");
        const QByteArray figures = diff.out;
        const qsizetype at = figures.indexOf("far=");
        ASSERT_GE(at, 0) << figures.constData();
        const double far = figures.mid(at + 4).split(' ').value(0).toDouble();
        EXPECT_LE(far, row.options.isEmpty() ? 0.002 : 0.0005) << figures.constData();
    }
}
