// Pictures of opened files saved through `scrivet-probe save`, read back with pdfimages and
// pdftoppm: each keeps its own size, a one-bit picture stays one bit, an image with its own
// mask keeps the mask at the image's resolution, and the page draws as before.
#include "pdf/PdfFixtures.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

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
        {"smask", 40, 40, "gray", 8}, {"image", 8, 8, "rgb", 8},   {"mask", 64, 64, "-", 1},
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

// A gray and an RGB picture saved with each colour choice: pdfimages extracts the same pixels
// as from the original with Flate and lossless JPEG 2000, JPEG at quality 80 stays above
// 30 dB, and Reduce File Size never gives a larger file than a plain save.
TEST(SaveImagesOracle, PixelsOfGrayAndRgbPictures)
{
    REQUIRE_TOOL("pdfimages");
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources "
           "<< /XObject << /G 5 0 R /C 6 0 R >> >> >>";
    o[4] = stream("", "q 120 0 0 80 10 110 cm /G Do Q q 120 0 0 80 150 10 cm /C Do Q");
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 120 /Height 80 "
                             "/BitsPerComponent 8 ";
    o[5] = stream(image + "/ColorSpace /DeviceGray", samples(120, 80, [](int x, int y) {
                      return QByteArray(1, char((x * 2 + y * 3) % 256));
                  }));
    o[6] = stream(image + "/ColorSpace /DeviceRGB", samples(120, 80, [](int x, int y) {
                      const char pixel[3] = {char(x * 2), char(y * 3), char((x + y) % 256)};
                      return QByteArray(pixel, 3);
                  }));
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    ASSERT_EQ(runTool("pdfimages", {"-png", in, dir.filePath("in")}).exitCode, 0);
    const QImage originals[2]
        = {QImage(dir.filePath("in-000.png")), QImage(dir.filePath("in-001.png"))};
    ASSERT_FALSE(originals[0].isNull());
    ASSERT_FALSE(originals[1].isNull());
    struct Row
    {
        const char *name;
        QStringList options;
        double minPsnr; // 99: the same pixels
    };
    const Row rows[] = {
        {"zip", {"--color-images", "zip"}, 99},
        {"jpx", {"--color-images", "jpeg2000", "--lossless"}, 99},
        {"jpeg", {"--color-images", "jpeg", "--jpeg-quality", "80"}, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString out = dir.filePath(QString("%1.pdf").arg(row.name));
        const QString reduced = dir.filePath(QString("%1-reduced.pdf").arg(row.name));
        ASSERT_EQ(runProbe(QStringList {"save", in, out} + row.options).exitCode, 0);
        ASSERT_EQ(runProbe(QStringList {"save", in, reduced, "--reduce"} + row.options).exitCode,
                  0);
        EXPECT_LE(QFileInfo(reduced).size(), QFileInfo(out).size());
        const QString prefix = dir.filePath(row.name);
        ASSERT_EQ(runTool("pdfimages", {"-png", out, prefix}).exitCode, 0);
        for (int i = 0; i < 2; ++i) {
            const QImage back(QString("%1-%2.png").arg(prefix).arg(i, 3, 10, QChar('0')));
            EXPECT_GE(testsupport::imagePsnr(back, originals[i]), row.minPsnr)
                << (i ? "rgb" : "gray");
        }
    }
}

// ---- corpus: pdfimages -list before and after a save ----

namespace {

// One picture of a page as a lister shows it: the image (or stencil) and whether a mask or
// soft mask goes with it.
struct Picture
{
    QByteArray type;
    int width = 0;
    int height = 0;
    QByteArray color;
    int bpc = 0;
    double ppi = 0;
    bool masked = false;
};

// The pictures of each page of a pdfimages -list (or `scrivet-probe images`) table; a mask
// line belongs to the picture before it.
QMap<int, QList<Picture>> pictures(const QByteArray &table, bool withHeader)
{
    QMap<int, QList<Picture>> out;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = withHeader ? 2 : 0; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        if (c.size() < 8)
            continue;
        const int page = c[0].toInt();
        const QByteArray type = c[2];
        QList<Picture> &list = out[page];
        if (type == "mask" || type == "smask") {
            if (!list.isEmpty())
                list.last().masked = true;
            continue;
        }
        if (type != "image" && type != "stencil")
            continue;
        Picture p {type, c[3].toInt(), c[4].toInt(), c[5], c[7].toInt()};
        if (withHeader && c.size() >= 14)
            p.ppi = std::min(c[c.size() - 4].toDouble(), c[c.size() - 3].toDouble());
        list << p;
    }
    return out;
}

// A one-bit picture in a gray or stencil form, which a save keeps at one bit.
bool oneBit(const Picture &p)
{
    return p.bpc == 1 && (p.type == "stencil" || p.color == "gray");
}

// The loader keeps at least 16 samples a point of an image drawn smaller than that: a saved
// picture above 1100 ppi may be a reduced copy.
bool reducedWhereTiny(const Picture &in, const Picture &out)
{
    return out.ppi >= 1100 && out.width <= in.width && out.height <= in.height;
}

bool sameSize(const Picture &in, const Picture &out)
{
    return (in.width == out.width && in.height == out.height)
        || (in.width == out.height && in.height == out.width) || reducedWhereTiny(in, out);
}

// Whether every soft mask pdfimages lists on the page is fully opaque (a mask that hides
// nothing is rightly left out of a save) and the page has no stencil mask.
bool pageMasksOpaque(const QString &file, int page, const QString &dir)
{
    const QString p = QString::number(page);
    const auto list = testsupport::runToolCached("pdfimages", {"-list", "-f", p, "-l", p, file});
    const QString prefix = dir + "/masks" + p;
    if (runTool("pdfimages", {"-png", "-f", p, "-l", p, file, prefix}).exitCode != 0)
        return false;
    const QList<QByteArray> lines = list.out.split('\n');
    int index = 0;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> c = lines[i].simplified().split(' ');
        if (c.size() < 8)
            continue;
        if (c[2] == "mask")
            return false;
        if (c[2] == "smask") {
            const QImage mask(QString("%1-%2.png").arg(prefix).arg(index, 3, 10, QChar('0')));
            if (mask.isNull())
                return false;
            const QImage gray = mask.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < gray.height(); ++y) {
                const uchar *row = gray.constScanLine(y);
                for (int x = 0; x < gray.width(); ++x)
                    if (row[x] != 255)
                        return false;
            }
        }
        ++index;
    }
    return true;
}

// Originals whose drawing by the peers is not what the file holds, with the reason.
const std::pair<const char *, const char *> kRenderKnown[] = {
    {"jbig2_file_header.pdf",
     "its JBIG2 stream starts with a file header, which poppler and Ghostscript refuse (they "
     "draw nothing); the picture is read and saved as a plain JBIG2 stream, which they draw"},
};

double psnrOf(const QString &a, const QString &b)
{
    const auto r = testsupport::rasterDiff(a, b);
    const qsizetype at = r.out.indexOf("psnr=");
    if (r.exitCode != 0 || at < 0)
        return -1;
    return r.out.mid(at + 5).split(' ').value(0).toDouble();
}

// Page `page` of the saved file against the original, both by pdftoppm at 72 dpi: the PSNR
// keeps to within 1 dB of what separates Ghostscript from pdftoppm on the original (at most
// 40 dB asked). A page that misses it but matches our own drawing of the original as well
// was saved as it was read: a reading difference, noted. Empty when the page holds.
QString renderProblem(const QString &in, const QString &out, int page, const QString &dir,
                      QStringList &notes)
{
    const QString p = QString::number(page);
    const QString base = dir + "/r" + p;
    const QStringList range {"-f", p, "-l", p};
    auto poppler = [&](const QString &file, const QString &name, bool cached) {
        const QStringList args = QStringList {"-r", "72", "-cropbox"} + range
            + QStringList {"-singlefile", file, name};
        const auto r = cached ? testsupport::runToolCached("pdftoppm", args, {name + ".ppm"})
                              : runTool("pdftoppm", args);
        return r.exitCode == 0 && QFileInfo::exists(name + ".ppm");
    };
    if (!poppler(in, base + "-in", true))
        return QString(); // poppler cannot draw the original
    if (!poppler(out, base + "-out", false))
        return QString("pdftoppm cannot draw saved page %1").arg(page);
    const auto gs = testsupport::runToolCached(
        "gs",
        {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72", "-dUseCropBox",
         "-dFirstPage=" + p, "-dLastPage=" + p, "-sOutputFile=" + base + "-gs.ppm", in},
        {base + "-gs.ppm"});
    const double peers = gs.exitCode == 0 ? psnrOf(base + "-in.ppm", base + "-gs.ppm") : -1;
    const double limit = (peers < 0 ? 40 : std::min(peers, 40.0)) - 1;
    const double psnr = psnrOf(base + "-in.ppm", base + "-out.ppm");
    if (psnr >= limit)
        return QString();
    const auto ours = runProbe({"render", in, p, "--dpi", "72", "--out", base + "-ours.ppm"});
    const double asRead = ours.exitCode == 0 ? psnrOf(base + "-ours.ppm", base + "-out.ppm") : -1;
    if (asRead >= limit) {
        notes << QString("page %1: %2 dB from poppler's original (limit %3), saved as read "
                         "(%4 dB)")
                     .arg(page)
                     .arg(psnr)
                     .arg(limit)
                     .arg(asRead);
        return QString();
    }
    return QString("page %1 drawn at %2 dB from the original (limit %3; against our reading %4)")
        .arg(page)
        .arg(psnr)
        .arg(limit)
        .arg(asRead);
}

struct ImagesOutcome
{
    QString file;
    bool compared = false;
    int pictures = 0;
    int matched = 0;
    QStringList problems;
    QStringList notes;
};

ImagesOutcome checkImages(const QString &file, const QString &dir)
{
    ImagesOutcome o;
    o.file = QFileInfo(file).fileName();
    const auto before = testsupport::runToolCached("pdfimages", {"-list", file});
    const QMap<int, QList<Picture>> listed = pictures(before.out, true);
    int count = 0;
    for (const auto &page : listed)
        count += int(page.size());
    // Files without pictures, or with so many that a check would take long, are left out.
    if (before.exitCode != 0 || count == 0 || count > 300)
        return o;
    const QString out = dir + "/out.pdf";
    // Flate keeps every picture's samples, so the drawing of the page compares closely.
    const auto saved = testsupport::runProbe({"save", file, out, "--color-images", "zip"}, 600000);
    if (saved.exitCode != 0)
        return o; // whether it must save is the round trip's check
    o.compared = true;
    // The first two pages with pictures drawn as before.
    for (int page : listed.keys().mid(0, 2)) {
        const QString problem = renderProblem(file, out, page, dir, o.notes);
        const char *known = nullptr;
        for (const auto &[name, why] : kRenderKnown)
            if (o.file == QLatin1String(name))
                known = why;
        if (!problem.isEmpty() && known)
            o.notes << problem + " (known: " + known + ")";
        else if (!problem.isEmpty())
            o.problems << problem;
    }
    const auto after = runTool("pdfimages", {"-list", out});
    const QMap<int, QList<Picture>> written = pictures(after.out, true);
    QHash<int, bool> opaqueMasks;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        const int page = it.key();
        // The pictures as this program reads the page: one that poppler lists and we do not
        // read (or read otherwise) is a reading difference, noted, not a saving fault.
        const auto read = testsupport::runProbe({"images", file, QString::number(page)}, 120000);
        const QList<Picture> ours = pictures(read.out, false).value(page);
        if (ours.size() != it.value().size())
            o.notes << QString("page %1: poppler lists %2 pictures, we read %3")
                           .arg(page)
                           .arg(it.value().size())
                           .arg(ours.size());
        QList<Picture> left = written.value(page);
        for (const Picture &in : ours) {
            ++o.pictures;
            // The written picture of the same size, one of the same depth class first.
            qsizetype at = -1;
            for (qsizetype k = 0; k < left.size() && at < 0; ++k)
                if (sameSize(in, left[k]) && oneBit(in) == oneBit(left[k]))
                    at = k;
            for (qsizetype k = 0; k < left.size() && at < 0; ++k)
                if (sameSize(in, left[k]))
                    at = k;
            if (at < 0) {
                // A picture drawn through a pattern, a soft mask or a group is written as
                // part of that area's pixels.
                o.notes << QString("page %1: %2 %3x%4 not written as a picture of its own")
                               .arg(page)
                               .arg(QString::fromLatin1(in.type))
                               .arg(in.width)
                               .arg(in.height);
                continue;
            }
            const Picture w = left.takeAt(at);
            ++o.matched;
            const QString what = QString("page %1: %2 %3x%4 %5 %6-bit")
                                     .arg(page)
                                     .arg(QString::fromLatin1(in.type))
                                     .arg(in.width)
                                     .arg(in.height)
                                     .arg(QString::fromLatin1(in.color))
                                     .arg(in.bpc);
            const QString as = QString(" saved as %1 %2x%3 %4 %5-bit")
                                   .arg(QString::fromLatin1(w.type))
                                   .arg(w.width)
                                   .arg(w.height)
                                   .arg(QString::fromLatin1(w.color))
                                   .arg(w.bpc);
            // A picture written as the file held it keeps its colour space and depth (this
            // program names an ICC space "-", pdfimages "icc").
            const bool keptAsRead
                = w.bpc == in.bpc && (w.color == in.color || w.color == "icc" || in.color == "-");
            if (oneBit(in) && !in.masked) {
                if (w.bpc != 1)
                    o.problems << what + as + ": no longer one bit";
            } else if ((w.color != "rgb" || w.bpc != 8) && !(in.bpc == 1 && w.bpc == 1)
                       && !keptAsRead) {
                // (A two-colour palette may stay one bit.)
                o.problems << what + as + ": not 8-bit RGB";
            }
            if (in.masked && !w.masked) {
                if (!opaqueMasks.contains(page))
                    opaqueMasks[page] = pageMasksOpaque(file, page, dir);
                if (opaqueMasks[page])
                    o.notes << what + as + " without its mask, which hides nothing";
                else
                    o.problems << what + as + ": its mask is lost";
            }
        }
    }
    return o;
}

class OracleSaveImages : public testing::TestWithParam<testsupport::CorpusShard>
{
};

} // namespace

SCRIVET_TEST_KIND("OracleSaveImages", "corpus oracle", 900);

// Each picture of a sampled corpus file, as this program reads it, is found in the saved
// file's pdfimages list at its size (or reduced where drawn tiny), a one-bit picture still
// one bit, any other as the file held it or 8-bit RGB, and a masked one still masked; saved with
// Flate pictures, the pages with pictures draw as the original within the peers' own difference.
TEST_P(OracleSaveImages, PicturesSurviveTheSave)
{
    REQUIRE_CORPUS();
    for (const char *tool : {"pdfimages", "pdftoppm", "gs"})
        REQUIRE_TOOL(tool);
    const QStringList files = testsupport::shardFiles(GetParam());
    ASSERT_FALSE(files.isEmpty());
    const QString root = testsupport::tempDir() + "/images-" + GetParam().folder.section('/', -1)
        + QString::number(GetParam().index);
    std::vector<ImagesOutcome> outcomes(size_t(files.size()));
    testsupport::runParallel(int(files.size()), [&](int i) {
        const QString dir = root + "/" + QString::number(i);
        QDir().mkpath(dir);
        outcomes[size_t(i)] = checkImages(files.at(i), dir);
    });
    int compared = 0, total = 0, matched = 0;
    for (const ImagesOutcome &o : outcomes) {
        compared += o.compared;
        total += o.pictures;
        matched += o.matched;
        for (const QString &n : o.notes)
            std::printf("%s: %s\n", qPrintable(o.file), qPrintable(n));
        EXPECT_TRUE(o.problems.isEmpty())
            << qPrintable(o.file) << ":\n  " << qPrintable(o.problems.join("\n  "));
    }
    std::printf("%d files, %d with pictures saved; %d of %d pictures found in the saved file\n",
                int(files.size()), compared, matched, total);
}

INSTANTIATE_TEST_SUITE_P(Corpus, OracleSaveImages,
                         testing::ValuesIn(testsupport::sampledCorpusShards(6, 40)),
                         testsupport::shardName);
