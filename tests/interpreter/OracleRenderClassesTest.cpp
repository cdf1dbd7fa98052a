// Pages drawn by `scrivet-probe render` at 72 dpi against pdftoppm and Ghostscript, class by
// class: shadings, special colour spaces and images, one-cell tiling patterns (small files
// written here), and a listed sample of corpus pages. For each page the share of samples
// that differ from pdftoppm's by more than 32 levels (raster-diff's `far`) may be at most
// the class floor or one and a half times the share by which pdftoppm and Ghostscript
// differ from each other, whichever is larger; 95 % of each class must keep to it. Pages
// where the peers themselves are known to be right and we are knowingly different are
// listed with the reason and left out of the count.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kToolMs = 120000;

// ---------------------------------------------------------------------------------------
// Drawing with the three programs and comparing.

struct Drawn
{
    QImage ours, poppler, gs;
    QString error;
};

QImage readPpm(const QString &path)
{
    QImage image(path, "PPM");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB888);
}

// Starts the renderers side by side (Ghostscript only when `withGs`) and waits for all. Each
// draws the page's crop box, as the probe does: a page whose crop box is a small window into
// its media box is compared over that window.
Drawn drawPage(const QString &file, int page, const QString &base, bool withGs = true)
{
    const QString p = QString::number(page);
    struct Run
    {
        QString program;
        QStringList args;
        QString out;
    };
    const Run runs[3] = {
        {testsupport::probePathFor("render"),
         {"render", file, p, "--dpi", "72", "--out", base + "-ours.ppm"},
         base + "-ours.ppm"},
        {"pdftoppm",
         {"-r", "72", "-hide-annotations", "-cropbox", "-f", p, "-l", p, "-singlefile", file,
          base + "-poppler"},
         base + "-poppler.ppm"},
        {"gs",
         {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72", "-dShowAnnots=false",
          "-dUseCropBox", "-dFirstPage=" + p, "-dLastPage=" + p, "-sOutputFile=" + base + "-gs.ppm",
          file},
         base + "-gs.ppm"},
    };
    const int count = withGs ? 3 : 2;
    QProcess procs[3];
    for (int i = 0; i < count; ++i) {
        procs[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        procs[i].setStandardOutputFile(QProcess::nullDevice());
        procs[i].start(runs[i].program, runs[i].args);
    }
    Drawn d;
    QImage *images[3] = {&d.ours, &d.poppler, &d.gs};
    for (int i = 0; i < count; ++i) {
        if (!procs[i].waitForFinished(kToolMs)) {
            procs[i].kill();
            procs[i].waitForFinished(5000);
        }
        if (procs[i].exitStatus() != QProcess::NormalExit || procs[i].exitCode() != 0)
            d.error += QString(" %1 failed (%2)")
                           .arg(QFileInfo(runs[i].program).fileName())
                           .arg(procs[i].exitCode());
        *images[i] = readPpm(runs[i].out);
        if (images[i]->isNull() && d.error.isEmpty())
            d.error = " no image from " + QFileInfo(runs[i].program).fileName();
    }
    return d;
}

// Sample differences over the area both images cover (three samples per pixel): how many
// differ by more than 32 levels, and the sum of squared differences.
struct SampleDiff
{
    long long samples = 0;
    long long far = 0;
    double squares = 0;
};

SampleDiff sampleDiff(const QImage &a, const QImage &b)
{
    SampleDiff d;
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    if (w <= 0 || h <= 0)
        return d;
    d.samples = (long long)w * h * 3;
    for (int y = 0; y < h; ++y) {
        const uchar *pa = a.constScanLine(y);
        const uchar *pb = b.constScanLine(y);
        for (int x = 0; x < w * 3; ++x) {
            const int diff = int(pa[x]) - int(pb[x]);
            d.far += std::abs(diff) > 32;
            d.squares += double(diff) * diff;
        }
    }
    return d;
}

// The share of samples that differ by more than 32 levels: the `far` figure of
// `scrivet-probe raster-diff`, computed here to spare a program start per comparison.
double farShare(const QImage &a, const QImage &b)
{
    const SampleDiff d = sampleDiff(a, b);
    return d.samples ? double(d.far) / double(d.samples) : 1.0;
}

double psnr(const QImage &a, const QImage &b)
{
    const SampleDiff d = sampleDiff(a, b);
    const double mse = d.samples ? d.squares / double(d.samples) : 255.0 * 255.0;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

bool whiteAt(const QImage &image, int x, int y)
{
    const uchar *p = image.constScanLine(y) + 3 * x;
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!whiteAt(image, x, y))
                return false;
    return true;
}

// The share of pixels we paint (darker than 224 in any channel) where pdftoppm's page stays
// white, the pixel and its eight neighbours, over the area both cover. The neighbours keep
// a line that the two rasterisers put on adjacent pixel rows out of the count.
double paintedOverWhite(const QImage &ours, const QImage &ref)
{
    const int w = std::min(ours.width(), ref.width());
    const int h = std::min(ours.height(), ref.height());
    if (w <= 0 || h <= 0)
        return 1.0;
    long long count = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *po = ours.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (po[3 * x] >= 224 && po[3 * x + 1] >= 224 && po[3 * x + 2] >= 224)
                continue;
            bool white = true;
            for (int yy = std::max(0, y - 1); white && yy <= std::min(h - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); white && xx <= std::min(w - 1, x + 1); ++xx)
                    white = whiteAt(ref, xx, yy);
            count += white;
        }
    }
    return double(count) / (double(w) * h);
}

// A coarse map of where a picture has ink and of what colour: the box of its dark pixels
// cut out and averaged down to a grid of cells, three values a cell (0 white .. 255 full
// ink in red, green and blue). Pictures of one page made at different sizes and margins
// become comparable this way, and a line drawn in the wrong colour counts as wrong.
std::vector<int> inkMap(const QImage &source, int cols, int rows)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *p = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (std::min({p[3 * x], p[3 * x + 1], p[3 * x + 2]}) < 160) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0)
        return std::vector<int>(size_t(cols) * rows * 3, 0);
    const QImage cut = image.copy(x0, y0, x1 - x0 + 1, y1 - y0 + 1)
                           .scaled(cols, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
    std::vector<int> map;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 3 * cols; ++x)
            map.push_back(255 - cut.constScanLine(y)[x]);
    return map;
}

double mapDistance(const std::vector<int> &a, const std::vector<int> &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return a.empty() ? 0 : sum / double(a.size());
}

struct Case
{
    QString name;
    QString file;
    int page = 1;
    double floor = 0.01;
    // Why we knowingly differ from the peers here; such a page is drawn and printed but left
    // out of the class count.
    const char *expected = nullptr;
};

// Draws every case of a class, prints a line per page and the class figures, and expects
// 95 % of the pages not listed as expected differences to keep to the rule.
void checkClass(const char *label, const std::vector<Case> &cases)
{
    const QString dir = testsupport::tempDir() + "/render-" + label;
    QDir().mkpath(dir);
    int counted = 0, passed = 0;
    double worst = 0;
    QStringList failures;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        if (c.expected) {
            std::printf("%s %-48s not drawn, expected to differ: %s\n", label, qPrintable(c.name),
                        c.expected);
            continue;
        }
        ++counted;
        const Drawn d = drawPage(c.file, c.page, dir + "/" + QString::number(i));
        if (!d.error.isEmpty()) {
            failures << c.name + ":" + d.error;
            continue;
        }
        // A page the peers leave white checks nothing (a fixture that fails to parse).
        if (allWhite(d.poppler) && allWhite(d.gs)) {
            failures << c.name + ": blank in pdftoppm and gs";
            continue;
        }
        const double ours = farShare(d.ours, d.poppler);
        const double peers = farShare(d.poppler, d.gs);
        const double limit = std::max(c.floor, 1.5 * peers);
        const bool ok = ours <= limit;
        std::printf("%s %-48s far %.4f peers %.4f limit %.4f %s\n", label, qPrintable(c.name), ours,
                    peers, limit, ok ? "ok" : "OVER");
        worst = std::max(worst, ours);
        if (ok)
            ++passed;
        else
            failures << QString("%1: far %2 > %3").arg(c.name).arg(ours).arg(limit);
    }
    std::printf("%s: %d of %d pages within the limit, worst far %.4f\n", label, passed, counted,
                worst);
    EXPECT_GE(passed, std::ceil(0.95 * counted)) << qPrintable(failures.join('\n'));
}

// ---------------------------------------------------------------------------------------
// Small files written here.

QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// A one-page file of 200 x 200 points: the content, the page's resource dictionary and
// further objects numbered from 10.
QString writePage(const QString &name, const QByteArray &content, const QByteArray &resources,
                  const QMap<int, QByteArray> &extra = {})
{
    QMap<int, QByteArray> objects = extra;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << " + resources
        + " >> /Contents 4 0 R >>";
    objects[4] = streamObject("", content);
    const QString path = testsupport::tempDir() + "/" + name + ".pdf";
    testsupport::writeFile(path, pdffixture::build(objects, "/Root 1 0 R"));
    return path;
}

// Big-endian bit packing for mesh shading data.
class Bits
{
public:
    void put(quint32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_acc = (m_acc << 1) | ((value >> i) & 1);
            if (++m_count == 8) {
                m_data.append(char(m_acc));
                m_acc = 0;
                m_count = 0;
            }
        }
    }
    // A point of a 0..200 square as two 16-bit coordinates.
    void point(double x, double y)
    {
        put(quint32(std::lround(x / 200.0 * 65535)), 16);
        put(quint32(std::lround(y / 200.0 * 65535)), 16);
    }
    void rgb(int r, int g, int b)
    {
        put(r, 8);
        put(g, 8);
        put(b, 8);
    }
    QByteArray data()
    {
        while (m_count != 0)
            put(0, 1);
        return m_data;
    }

private:
    QByteArray m_data;
    quint32 m_acc = 0;
    int m_count = 0;
};

const QByteArray kMeshDict = "/ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8";
const QByteArray kMeshDecode = "/Decode [0 200 0 200 0 1 0 1 0 1]";
const QByteArray kRedToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

std::vector<Case> shadingFixtures()
{
    std::vector<Case> cases;
    const double floor = 0.02;
    // Function-based: one function of two inputs with three outputs, and three functions
    // of one output each (each drives its own component).
    cases.push_back({"type1-one-function",
                     writePage("sh1a", "/S sh",
                               "/Shading << /S << /ShadingType 1 /ColorSpace /DeviceRGB "
                               "/Domain [0 1 0 1] /Matrix [160 0 0 160 20 20] "
                               "/Function 10 0 R >> >>",
                               {{10,
                                 streamObject("/FunctionType 4 /Domain [0 1 0 1] "
                                              "/Range [0 1 0 1 0 1]",
                                              "{ 2 copy add 2 div }")}}),
                     1, floor});
    cases.push_back(
        {"type1-three-functions",
         writePage(
             "sh1b", "/S sh",
             "/Shading << /S << /ShadingType 1 /ColorSpace /DeviceRGB "
             "/Domain [0 1 0 1] /Matrix [160 0 0 160 20 20] "
             "/Function [10 0 R 11 0 R 12 0 R] >> >>",
             {{10, streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ pop }")},
              {11, streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ exch pop }")},
              {12, streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ mul }")}}),
         1, floor});
    // Axial, extended both ways, clipped to a square.
    cases.push_back({"type2-extend",
                     writePage("sh2", "q 20 20 160 160 re W n /S sh Q",
                               "/Shading << /S << /ShadingType 2 /ColorSpace /DeviceRGB "
                               "/Coords [60 0 140 40] /Extend [true true] /Function "
                                   + kRedToBlue + " >> >>"),
                     1, floor});
    // Axial as a pattern, not extended, with a background outside the axis.
    cases.push_back({"type2-pattern-background",
                     writePage("sh2bg", "/Pattern cs /P scn 10 10 180 180 re f",
                               "/Pattern << /P << /PatternType 2 /Shading << /ShadingType 2 "
                               "/ColorSpace /DeviceRGB /Coords [60 0 140 0] "
                               "/Background [0 0.8 0] /Function "
                                   + kRedToBlue + " >> >> >>"),
                     1, floor});
    // Radial: concentric with a stitched function, and a cone extended at its start.
    cases.push_back({"type3-stitched",
                     writePage("sh3a", "q 10 10 180 180 re W n /S sh Q",
                               "/Shading << /S << /ShadingType 3 /ColorSpace /DeviceRGB "
                               "/Coords [100 100 10 100 100 70] /Extend [true true] "
                               "/Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] "
                               "/Encode [0 1 0 1] /Functions [<< /FunctionType 2 /Domain [0 1] "
                               "/C0 [1 1 0] /C1 [1 0 0] /N 1 >> << /FunctionType 2 "
                               "/Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 2 >>] >> >> >>"),
                     1, floor});
    cases.push_back({"type3-cone-extend-start",
                     writePage("sh3b", "q 10 10 180 180 re W n /S sh Q",
                               "/Shading << /S << /ShadingType 3 /ColorSpace /DeviceRGB "
                               "/Coords [60 90 5 120 110 50] /Extend [true false] /Function "
                                   + kRedToBlue + " >> >>"),
                     1, floor});
    // Free-form triangles: three new vertices, then one sharing the last edge (flag 1) and
    // one sharing the edge from the first vertex (flag 2).
    {
        Bits b;
        auto vertex = [&b](int flag, double x, double y, int r, int g, int bl) {
            b.put(flag, 8);
            b.point(x, y);
            b.rgb(r, g, bl);
        };
        vertex(0, 20, 20, 255, 0, 0);
        vertex(0, 180, 30, 0, 255, 0);
        vertex(0, 60, 170, 0, 0, 255);
        vertex(1, 190, 180, 255, 255, 0);
        vertex(2, 10, 120, 255, 0, 255);
        cases.push_back({"type4-flags",
                         writePage("sh4", "/S sh", "/Shading << /S 10 0 R >>",
                                   {{10,
                                     streamObject("/ShadingType 4 " + kMeshDict + " /BitsPerFlag 8 "
                                                      + kMeshDecode,
                                                  b.data())}}),
                         1, floor});
    }
    // Lattice of 3 x 3 vertices with a parametric colour through a function.
    {
        Bits b;
        const double xs[3] = {20, 100, 180}, ys[3] = {20, 110, 180};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                b.point(xs[c] + (r == 1 ? 15 : 0), ys[r]);
                b.put(quint32((r * 3 + c) * 255 / 8), 8);
            }
        cases.push_back({"type5-function",
                         writePage("sh5", "/S sh", "/Shading << /S 10 0 R >>",
                                   {{10,
                                     streamObject("/ShadingType 5 " + kMeshDict
                                                      + " /VerticesPerRow 3 "
                                                        "/Decode [0 200 0 200 0 1] /Function "
                                                      + kRedToBlue,
                                                  b.data())}}),
                         1, floor});
    }
    // Coons patches: one with curved sides, then one sharing its right side (flag 2).
    {
        Bits b;
        b.put(0, 8);
        const double pts[12][2]
            = {{20, 20},   {20, 60},   {40, 100}, {20, 140}, {60, 150}, {90, 130},
               {110, 140}, {100, 100}, {110, 60}, {100, 20}, {70, 40},  {40, 10}};
        for (const auto &p : pts)
            b.point(p[0], p[1]);
        b.rgb(255, 0, 0);
        b.rgb(0, 255, 0);
        b.rgb(0, 0, 255);
        b.rgb(255, 255, 0);
        b.put(2, 8);
        const double more[8][2] = {{140, 150}, {170, 130}, {185, 140}, {180, 100},
                                   {190, 60},  {180, 20},  {150, 30},  {120, 10}};
        for (const auto &p : more)
            b.point(p[0], p[1]);
        b.rgb(255, 0, 255);
        b.rgb(0, 255, 255);
        cases.push_back({"type6-coons-shared-edge",
                         writePage("sh6", "/S sh", "/Shading << /S 10 0 R >>",
                                   {{10,
                                     streamObject("/ShadingType 6 " + kMeshDict + " /BitsPerFlag 8 "
                                                      + kMeshDecode,
                                                  b.data())}}),
                         1, floor});
    }
    // Tensor-product patch with its four inner control points pulled off the grid.
    {
        Bits b;
        b.put(0, 8);
        const double pts[16][2]
            = {{20, 20},   {20, 70},   {30, 130},  {20, 180}, {80, 170}, {130, 190},
               {180, 180}, {170, 130}, {190, 70},  {180, 20}, {120, 30}, {70, 10},
               {40, 100},  {60, 160},  {160, 140}, {150, 40}};
        for (const auto &p : pts)
            b.point(p[0], p[1]);
        b.rgb(255, 0, 0);
        b.rgb(0, 255, 0);
        b.rgb(0, 0, 255);
        b.rgb(255, 255, 0);
        cases.push_back({"type7-tensor",
                         writePage("sh7", "/S sh", "/Shading << /S 10 0 R >>",
                                   {{10,
                                     streamObject("/ShadingType 7 " + kMeshDict + " /BitsPerFlag 8 "
                                                      + kMeshDecode,
                                                  b.data())}}),
                         1, floor});
    }
    return cases;
}

std::vector<Case> colourFixtures()
{
    std::vector<Case> cases;
    const double floor = 0.01;
    // Rectangles in a row, one per colour operand list.
    auto swatches = [](const QList<QByteArray> &colours, const QByteArray &op) {
        QByteArray c = "/CS0 cs /CS0 CS 4 w\n";
        for (int i = 0; i < colours.size(); ++i) {
            const QByteArray x = QByteArray::number(10 + 45 * (i % 4));
            const QByteArray y = QByteArray::number(110 - 90 * (i / 4));
            c += colours[i] + " " + op + " " + colours[i] + " " + op.toUpper() + " " + x + " " + y
                + " 35 70 re B\n";
        }
        return c;
    };
    cases.push_back(
        {"separation-rgb",
         writePage("sep-rgb", swatches({"0", "0.3", "0.7", "1"}, "sc"),
                   "/ColorSpace << /CS0 [/Separation /Spot /DeviceRGB << /FunctionType 2 "
                   "/Domain [0 1] /C0 [1 1 1] /C1 [0.1 0.4 0.9] /N 1 >>] >>"),
         1, floor});
    cases.push_back(
        {"separation-cmyk-sampled",
         writePage("sep-cmyk", swatches({"0.1", "0.4", "0.6", "1"}, "scn"),
                   "/ColorSpace << /CS0 [/Separation /Rust /DeviceCMYK 10 0 R] >>",
                   {{10,
                     streamObject("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] "
                                  "/Size [2] /BitsPerSample 8",
                                  QByteArray::fromHex("0000000000c0ff20"))}}),
         1, floor});
    cases.push_back(
        {"devicen-calculator",
         writePage("devn", swatches({"0 0", "1 0", "0 1", "0.5 0.5", "1 1"}, "scn"),
                   "/ColorSpace << /CS0 [/DeviceN [/Cyan /Spot2] /DeviceRGB 10 0 R] >>",
                   {{10,
                     streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                                  "{ 2 copy 1 exch sub exch 1 exch sub 3 1 roll mul }")}}),
         1, floor});
    cases.push_back({"indexed-rgb",
                     writePage("indexed", swatches({"0", "1", "2", "3", "4"}, "sc"),
                               "/ColorSpace << /CS0 [/Indexed /DeviceRGB 4 <ff0000 00c000 0000ff "
                               "ffcc00 404040>] >>"),
                     1, floor});
    cases.push_back({"lab",
                     writePage("lab",
                               swatches({"50 60 40", "80 -50 30", "30 20 -60", "95 0 0",
                                         "60 -20 -40", "20 0 0"},
                                        "sc"),
                               "/ColorSpace << /CS0 [/Lab << /WhitePoint [0.9505 1 1.089] "
                               "/Range [-100 100 -100 100] >>] >>"),
                     1, floor});
    // Images: a 2-bit Indexed image, an 8-bit Separation image with an inverted Decode, and
    // a DeviceN image, each scaled up so that every sample covers many pixels.
    cases.push_back(
        {"image-indexed-2bit",
         writePage("img-indexed", "q 160 0 0 160 20 20 cm /I Do Q", "/XObject << /I 10 0 R >>",
                   {{10,
                     streamObject("/Type /XObject /Subtype /Image /Width 4 /Height 4 "
                                  "/BitsPerComponent 2 /ColorSpace [/Indexed /DeviceRGB 3 "
                                  "<ff0000 00ff00 0000ff ffff00>]",
                                  QByteArray::fromHex("1b4ee4b1"))}}),
         1, floor});
    cases.push_back(
        {"image-separation-decode",
         writePage("img-sep", "q 160 0 0 160 20 20 cm /I Do Q", "/XObject << /I 10 0 R >>",
                   {{10,
                     streamObject("/Type /XObject /Subtype /Image /Width 4 /Height 2 "
                                  "/BitsPerComponent 8 /Decode [1 0] /ColorSpace [/Separation "
                                  "/Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                                  "/C0 [1 1 1] /C1 [0.8 0.1 0.3] /N 1 >>]",
                                  QByteArray::fromHex("00406080c0e0ff20"))}}),
         1, floor});
    cases.push_back(
        {"image-devicen",
         writePage("img-devn", "q 160 0 0 160 20 20 cm /I Do Q", "/XObject << /I 10 0 R >>",
                   {{10,
                     streamObject("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                  "/BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B] /DeviceRGB "
                                  "11 0 R]",
                                  QByteArray::fromHex("0000ff0000ff8080"))},
                    {11,
                     streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]",
                                  "{ 2 copy add 2 div }")}}),
         1, floor});
    return cases;
}

std::vector<Case> tilingFixtures()
{
    std::vector<Case> cases;
    const double floor = 0.01;
    // A coloured pattern whose cell covers the whole filled area.
    cases.push_back({"tiling-coloured-one-cell",
                     writePage("tile-coloured", "/Pattern cs /P scn 50 50 90 90 re f",
                               "/Pattern << /P 10 0 R >>",
                               {{10,
                                 streamObject("/PatternType 1 /PaintType 1 /TilingType 1 "
                                              "/BBox [0 0 120 120] /XStep 400 /YStep 400 "
                                              "/Matrix [1 0 0 1 30 30] /Resources << >>",
                                              "1 0 0 rg 0 0 120 120 re f 0 0 1 rg 30 30 60 30 re f "
                                              "0 0.6 0 RG 6 w 10 100 m 110 10 l S")}}),
                     1, floor});
    // An uncoloured pattern painted green through a pattern space over DeviceRGB, stroked
    // as well as filled.
    cases.push_back(
        {"tiling-uncoloured-one-cell",
         writePage("tile-uncoloured",
                   "/CS1 cs 0 0.6 0 /P scn /CS1 CS 0.8 0 0 /P SCN 12 w "
                   "30 30 140 140 re B",
                   "/ColorSpace << /CS1 [/Pattern /DeviceRGB] >> /Pattern << /P 10 0 R >>",
                   {{10,
                     streamObject("/PatternType 1 /PaintType 2 /TilingType 1 "
                                  "/BBox [0 0 200 200] /XStep 500 /YStep 500 /Resources << >>",
                                  "0 0 200 200 re f")}}),
         1, floor});
    // A coloured pattern whose cell draws beyond its box: only the box belongs to the cell.
    cases.push_back(
        {"tiling-cell-clipped-to-box",
         writePage("tile-box", "/Pattern cs /P scn 20 20 160 160 re f", "/Pattern << /P 10 0 R >>",
                   {{10,
                     streamObject("/PatternType 1 /PaintType 1 /TilingType 1 "
                                  "/BBox [20 20 120 100] /XStep 900 /YStep 900 /Resources << >>",
                                  "0 0 1 rg 0 0 200 200 re f 1 0 0 rg 40 40 60 30 re f")}}),
         1, floor});
    return cases;
}

// Text in a Type 3 font whose glyphs are filled outlines, with word spacing; then a form
// that shows text in a second Type 3 font, and after it more text in the first font, which
// the form's q/Q brought back without a new Tf: it must keep its own glyphs.
QString type3Fixture()
{
    const QByteArray font = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                            "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a %1 0 R /b %2 0 R "
                            ">> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
                            "/FirstChar 97 /LastChar 98 /Widths [1000 800] >>";
    return writePage(
        "type3",
        "0 0.4 0.8 rg BT /T3 24 Tf 20 150 Td 12 Tw (ab ba) Tj 0 -40 Td (bab) Tj ET /F Do "
        "BT 2.5 0 0 2.5 10 5 Tm (ab) Tj ET",
        "/Font << /T3 10 0 R >> /XObject << /F 13 0 R >>",
        {{10, QString::fromLatin1(font).arg(11).arg(12).toLatin1()},
         {11, streamObject("", "1000 0 0 0 900 900 d0 0 0 m 900 0 l 450 900 l h f")},
         {12,
          streamObject("",
                       "800 0 0 0 700 700 d0 0 0 m 700 0 l 700 700 l 0 700 l h "
                       "200 200 m 200 500 l 500 500 l 500 200 l h f")},
         {13,
          streamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                       "/Resources << /Font << /U 14 0 R >> >>",
                       "BT /U 24 Tf 120 70 Td (ab) Tj ET")},
         {14, QString::fromLatin1(font).arg(15).arg(16).toLatin1()},
         {15, streamObject("", "1000 0 0 0 900 900 d0 0 450 m 450 0 l 900 450 l 450 900 l h f")},
         {16, streamObject("", "800 0 0 0 700 100 d0 0 0 m 700 0 l 700 100 l 0 100 l h f")}});
}

QString corpus(const QString &relative)
{
    return testsupport::corpusDir() + "/pdf/" + relative;
}

// Corpus pages without text or annotations, by what they exercise. Pages listed with a reason
// are known to differ for that reason and are not drawn.

std::vector<Case> plainVectorPages()
{
    const double floor = 0.005;
    return {
        {"Atomic-Fill+Stroke__FillStrokeOrdering",
         corpus("differences/Atomic-Fill+Stroke__FillStrokeOrdering.pdf"), 1, floor},
        {"Atomic-Fill+Stroke__SelfIntersecting-Opaque",
         corpus("differences/Atomic-Fill+Stroke__SelfIntersecting-Opaque.pdf"), 1, floor},
        {"Atomic-Fill+Stroke__SelfIntersecting-Transparency",
         corpus("differences/Atomic-Fill+Stroke__SelfIntersecting-Transparency.pdf"), 1, floor},
        {"Dashing-EndBeforeBend2",
         corpus("differences/Dashing-EndBeforeBend__Dashing-EndBeforeBend2.pdf"), 1, floor},
        {"pdfjs/issue12010_reduced", corpus("pdfjs/issue12010_reduced.pdf"), 1, floor},
        {"pdfjs/issue15150", corpus("pdfjs/issue15150.pdf"), 1, floor},
        {"LargeMitreLimit-Beziers",
         corpus("differences/LargeMitreLimit__LargeMitreLimit-Beziers.pdf"), 1, floor},
    };
}

std::vector<Case> groupPages()
{
    const double floor = 0.02;
    return {
        {"pdfjs/issue7891_bc0", corpus("pdfjs/issue7891_bc0.pdf"), 1, floor},
        {"pdfjs/knockout_smask", corpus("pdfjs/knockout_smask.pdf"), 1, floor},
        {"pdfjs/transparent", corpus("pdfjs/transparent.pdf"), 1, floor},
        {"pdfjs/issue9017_reduced", corpus("pdfjs/issue9017_reduced.pdf"), 1, floor},
        {"pdfjs/issue18894", corpus("pdfjs/issue18894.pdf"), 1, floor},
        {"pdfjs/personwithdog", corpus("pdfjs/personwithdog.pdf"), 1, floor},
        {"pdfjs/colorspace_cos", corpus("pdfjs/colorspace_cos.pdf"), 1, floor},
        {"pdfjs/bug852992_reduced", corpus("pdfjs/bug852992_reduced.pdf"), 1, floor},
        {"pdfjs/knockout_blend_multiply", corpus("pdfjs/knockout_blend_multiply.pdf"), 1, floor,
         "every group buffer starts transparent and is composited as an isolated group, so a "
         "Multiply object inside a non-isolated knockout group does not blend with the page"},
        {"pdfjs/smask_alpha_bc", corpus("pdfjs/smask_alpha_bc.pdf"), 1, floor,
         "an Alpha soft mask ignores /BC (it is only for luminosity masks), so outside its "
         "group the mask is empty; pdftoppm and gs paint the whole rectangle"},
        {"pdfjs/issue269_1", corpus("pdfjs/issue269_1.pdf"), 1, floor,
         "optional content (BDC /OC) has no effect, so a hidden layer is drawn"},
    };
}

std::vector<Case> shadingImageSpacePages()
{
    const double images = 0.01, shadings = 0.02;
    return {
        {"IndexedColor__IndexedCS_negative_and_high",
         corpus("differences/IndexedColor__IndexedCS_negative_and_high.pdf"), 1, images},
        {"pdfjs/bitmap-symbol", corpus("pdfjs/bitmap-symbol.pdf"), 1, images},
        {"pdfjs/bitmap-halftone", corpus("pdfjs/bitmap-halftone.pdf"), 1, images},
        {"pdfjs/bug_jpx", corpus("pdfjs/bug_jpx.pdf"), 1, images},
        {"qpdf/damaged-inline-image", corpus("qpdf/damaged-inline-image.pdf"), 1, images},
        {"pdfjs/bug1065245", corpus("pdfjs/bug1065245.pdf"), 1, images},
        {"pdfjs/issue5481", corpus("pdfjs/issue5481.pdf"), 1, images},
        {"pdfjs/coons-allflags-withfunction", corpus("pdfjs/coons-allflags-withfunction.pdf"), 1,
         shadings},
        {"pdfjs/function_based_shading_cmyk", corpus("pdfjs/function_based_shading_cmyk.pdf"), 1,
         shadings},
        {"pdfjs/issue6769_no_matrix", corpus("pdfjs/issue6769_no_matrix.pdf"), 1, shadings},
        {"pdfjs/issue7847_radial", corpus("pdfjs/issue7847_radial.pdf"), 1, shadings},
        {"pdfjs/issue17065", corpus("pdfjs/issue17065.pdf"), 1, shadings},
        {"pdfjs/issue1985", corpus("pdfjs/issue1985.pdf"), 1, images},
        {"pdfjs/images_1bit_grayscale", corpus("pdfjs/images_1bit_grayscale.pdf"), 1, images},
        {"pdfjs/issue8823", corpus("pdfjs/issue8823.pdf"), 1, images},
    };
}

QStringList tilingPages()
{
    return {"pdfjs/issue13561_reduced.pdf", "pdfjs/tiling-pattern-box.pdf",
            "pdfjs/tiling_patterns_variations.pdf", "pdfjs/tiling-pattern-large-steps.pdf"};
}

// Pages whose text is drawn with embedded fonts (and Type 3 fonts, one of whose glyphs show
// text in other fonts): against pdftoppm.
std::vector<Case> embeddedFontPages()
{
    return {
        {"pdfjs/cid_cff", corpus("pdfjs/cid_cff.pdf")},
        {"pdfjs/bug1539074.1", corpus("pdfjs/bug1539074.1.pdf")},
        {"pdfjs/issue1045", corpus("pdfjs/issue1045.pdf")},
        {"pdfjs/bug1132849", corpus("pdfjs/bug1132849.pdf")},
        {"pdfjs/issue14627", corpus("pdfjs/issue14627.pdf")},
        {"pdfjs/bug1019475_2", corpus("pdfjs/bug1019475_2.pdf")},
        {"pdfjs/complex_ttf_font", corpus("pdfjs/complex_ttf_font.pdf")},
        {"pdfjs/bug946506", corpus("pdfjs/bug946506.pdf")},
        // Their font programs do not open, so the text is drawn with substitutes: narrowed
        // to the document's widths where the substitute is wider.
        {"pdfjs/bug866395", corpus("pdfjs/bug866395.pdf")},
        {"pdfjs/bug1050040", corpus("pdfjs/bug1050040.pdf")},
        {"type3-fixture", type3Fixture()},
        {"pdfjs/pr4922", corpus("pdfjs/pr4922.pdf")},
        {"pdfjs/160F-2019", corpus("pdfjs/160F-2019.pdf"), 1, 0.02,
         "the media box starts left of zero (see the plain vector pages)"},
    };
}

} // namespace

SCRIVET_TEST_KIND("OracleRenderClasses", "oracle", 300);
SCRIVET_TEST_KIND("OracleRenderClasses.PlainVectorPages", "corpus oracle", 300);
SCRIVET_TEST_KIND("OracleRenderClasses.GroupAndMaskPages", "corpus oracle", 300);
SCRIVET_TEST_KIND("OracleRenderClasses.ShadingImageAndSpacePages", "corpus oracle", 300);
SCRIVET_TEST_KIND("OracleRenderClasses.TilingPagesPaintNothingExtra", "corpus oracle", 300);
SCRIVET_TEST_KIND("OracleRenderClasses.EmbeddedFontPages", "corpus oracle", 300);
SCRIVET_TEST_KIND("OracleRenderClasses.DifferencesNearerTheCorrectPicture", "corpus oracle", 300);

TEST(OracleRenderClasses, ShadingFixtures)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkClass("shading", shadingFixtures());
}

TEST(OracleRenderClasses, ColourAndImageFixtures)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkClass("colour", colourFixtures());
}

TEST(OracleRenderClasses, OneCellTilingFixtures)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkClass("tiling", tilingFixtures());
}

TEST(OracleRenderClasses, PlainVectorPages)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkClass("plain", plainVectorPages());
}

TEST(OracleRenderClasses, GroupAndMaskPages)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkClass("groups", groupPages());
}

TEST(OracleRenderClasses, ShadingImageAndSpacePages)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    checkClass("shading-image-space", shadingImageSpacePages());
}

// A tiling pattern paints its cell once, so pdftoppm's page has pattern where ours may stay
// white; the other way round, ours must not paint where pdftoppm leaves the page white.
TEST(OracleRenderClasses, TilingPagesPaintNothingExtra)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/render-tiling-corpus";
    QDir().mkpath(dir);
    const QStringList pages = tilingPages();
    for (int i = 0; i < pages.size(); ++i) {
        const Drawn d = drawPage(corpus(pages[i]), 1, dir + "/" + QString::number(i), false);
        ASSERT_TRUE(d.error.isEmpty()) << qPrintable(pages[i] + d.error);
        const double extra = paintedOverWhite(d.ours, d.poppler);
        std::printf("tiling %-48s painted over white %.4f\n", qPrintable(pages[i]), extra);
        EXPECT_LE(extra, 0.005) << qPrintable(pages[i]);
    }
}

TEST(OracleRenderClasses, EmbeddedFontPages)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/render-fonts";
    QDir().mkpath(dir);
    const std::vector<Case> cases = embeddedFontPages();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        if (c.expected) {
            std::printf("fonts %-48s not drawn, expected to differ: %s\n", qPrintable(c.name),
                        c.expected);
            continue;
        }
        const Drawn d = drawPage(c.file, c.page, dir + "/" + QString::number(i), false);
        ASSERT_TRUE(d.error.isEmpty()) << qPrintable(c.name + d.error);
        const double db = psnr(d.ours, d.poppler);
        const double far = farShare(d.ours, d.poppler);
        std::printf("fonts %-48s psnr %.2f far %.4f\n", qPrintable(c.name), db, far);
        EXPECT_GE(db, 20.0) << qPrintable(c.name);
        EXPECT_LE(far, 0.02) << qPrintable(c.name);
    }
}

// Pages of the viewer-differences collection come with a picture of the right drawing and
// of wrong ones. Ours, reduced to a coarse map of ink, must be nearer the right picture than
// each wrong one, except where the wrong picture shows a limit we know of.
TEST(OracleRenderClasses, DifferencesNearerTheCorrectPicture)
{
    REQUIRE_CORPUS();
    struct Wrong
    {
        const char *picture;
        const char *expected; // why ours is nearer this wrong picture, or null
    };
    struct Item
    {
        const char *file;
        const char *correct;
        std::vector<Wrong> wrong;
        // A colour in which the correct picture marks up the page (not drawn by any reader):
        // its pixels are whitened before the picture is mapped. 0 for none.
        QRgb markup = 0;
    };
    const std::vector<Item> items = {
        // The correct picture draws the squares' dashed strokes in the red stroking colour;
        // the wrong one draws them in the blue fill colour. Its diagonal arrow is markup.
        {"Type3WordSpacing__Type3Test.pdf",
         "Type3WordSpacing__Type3-correct.png",
         {{"Type3WordSpacing__Type3-incorrect-no-Tw.png", nullptr},
          {"Type3WordSpacing__Type3-incorrect-ignore-stroke.png", nullptr}},
         qRgb(208, 63, 78)},
        {"VerticalText__VerticalText.pdf",
         "VerticalText__CorrectVertical.png",
         {{"VerticalText__IncorrectVertical.png", nullptr}}},
    };
    // The picture with the markup colour and its lighter blends with white made white.
    const auto withoutMarkup = [](const QImage &picture, QRgb markup) {
        QImage image = picture.convertToFormat(QImage::Format_RGB888);
        if (markup == 0)
            return image;
        for (int y = 0; y < image.height(); ++y) {
            uchar *p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x, p += 3) {
                // A blend t of the markup colour with white: each channel between the two.
                const int r = qRed(markup), g = qGreen(markup), b = qBlue(markup);
                const double t = double(p[1] - g) / (255 - g);
                const bool blend = t >= -0.05 && t < 0.9
                    && std::abs(p[0] - (r + t * (255 - r))) < 24
                    && std::abs(p[2] - (b + t * (255 - b))) < 24;
                if (blend)
                    p[0] = p[1] = p[2] = 255;
            }
        }
        return image;
    };
    const QString dir = testsupport::tempDir() + "/render-differences";
    QDir().mkpath(dir);
    const QString folder = corpus("differences/");
    constexpr int cols = 48, rows = 24;
    for (const Item &item : items) {
        const QString out = dir + "/" + item.file + ".ppm";
        const testsupport::ToolResult r = testsupport::runProbe(
            {"render", folder + item.file, "1", "--dpi", "72", "--out", out}, kToolMs);
        ASSERT_EQ(r.exitCode, 0) << item.file << r.err.right(2000).constData();
        const std::vector<int> ours = inkMap(readPpm(out), cols, rows);
        const double toCorrect = mapDistance(
            ours, inkMap(withoutMarkup(QImage(folder + item.correct), item.markup), cols, rows));
        for (const Wrong &w : item.wrong) {
            const double toWrong
                = mapDistance(ours, inkMap(QImage(folder + w.picture), cols, rows));
            std::printf("differences %s: to the correct picture %.2f, to %s %.2f%s%s\n", item.file,
                        toCorrect, w.picture, toWrong, w.expected ? "; expected: " : "",
                        w.expected ? w.expected : "");
            if (!w.expected) {
                EXPECT_LT(toCorrect, toWrong) << item.file << " " << w.picture;
            }
        }
    }
}
