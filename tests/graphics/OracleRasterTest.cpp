#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Image
{
    int w = 0, h = 0;
    QByteArray rgb;
};

// Reads a binary PPM (comments allowed in the header, as Ghostscript writes them).
bool readPpm(const QString &path, Image &img)
{
    const QByteArray d = testsupport::readFile(path);
    int i = 0;
    QList<QByteArray> fields;
    while (fields.size() < 4 && i < d.size()) {
        while (i < d.size() && QByteArray(" \t\r\n").contains(d[i]))
            ++i;
        if (i < d.size() && d[i] == '#') {
            while (i < d.size() && d[i] != '\n')
                ++i;
            continue;
        }
        int j = i;
        while (j < d.size() && !QByteArray(" \t\r\n").contains(d[j]))
            ++j;
        fields << d.mid(i, j - i);
        i = j;
    }
    ++i;
    if (fields.size() < 4 || fields[0] != "P6")
        return false;
    img.w = fields[1].toInt();
    img.h = fields[2].toInt();
    img.rgb = d.mid(i, qsizetype(img.w) * img.h * 3);
    return img.rgb.size() == qsizetype(img.w) * img.h * 3;
}

// Mean squared difference over the common area. The sum is kept in integers (exact, as the
// sum of doubles was) over plain pointers: the test programs are built without optimisation,
// and indexing the byte arrays cost seconds on the 300 dpi pages.
double mse(const Image &a, const Image &b)
{
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    const auto *pa = reinterpret_cast<const uchar *>(a.rgb.constData());
    const auto *pb = reinterpret_cast<const uchar *>(b.rgb.constData());
    long long sq = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *ra = pa + qsizetype(y) * a.w * 3;
        const uchar *rb = pb + qsizetype(y) * b.w * 3;
        for (const uchar *end = ra + qsizetype(w) * 3; ra < end; ++ra, ++rb) {
            const int d = *ra - *rb;
            sq += d * d;
        }
    }
    return double(sq) / std::max(1.0, double(w) * h * 3);
}

} // namespace

SCRIVET_TEST_KIND("OracleRaster", "oracle", 600);

// Every scene of tests/data/raster rendered by the raster back end differs from pdftoppm
// and from Ghostscript (same resolution, same scene as a PDF) by no more than 1.5 times
// the difference between those two tools.
TEST(OracleRaster, ScenesAgreeWithPdftoppmAndGhostscript)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    const QString dir = testsupport::sourceDir() + "/tests/data/raster";
    const QStringList scenes = QDir(dir).entryList({"*.scene"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(scenes.isEmpty());
    const QString tmp = testsupport::tempDir();
    const QString dpi = "300";
    const QString scale = QString::number(300.0 / 72.0, 'f', 7);
    // Our drawings (and the scenes as PDF files) in one program start.
    QList<QStringList> commands;
    for (const QString &scene : scenes) {
        const QString name = QFileInfo(scene).baseName();
        commands << QStringList {"raster",  dir + "/" + scene,
                                 "--scale", scale,
                                 "--out",   tmp + "/" + name + ".ours.ppm",
                                 "--pdf",   tmp + "/" + name + ".pdf"};
    }
    const auto drawn = testsupport::runProbeBatch(commands);
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        const QString name = QFileInfo(scenes.at(i)).baseName();
        const QString ours = tmp + "/" + name + ".ours.ppm";
        const QString pdf = tmp + "/" + name + ".pdf";
        const auto &r = drawn.at(size_t(i));
        ASSERT_EQ(r.exitCode, 0) << qPrintable(name) << r.err.constData();
        const auto pp = testsupport::runTool("pdftoppm", {"-r", dpi, pdf, tmp + "/" + name});
        ASSERT_EQ(pp.exitCode, 0) << qPrintable(name);
        const QString gsOut = tmp + "/" + name + ".gs.ppm";
        const auto gs = testsupport::runTool("gs",
                                             {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER",
                                              "-sDEVICE=ppmraw", "-r" + dpi, "-o", gsOut, pdf});
        ASSERT_EQ(gs.exitCode, 0) << qPrintable(name);
        Image o, p, g;
        ASSERT_TRUE(readPpm(ours, o));
        ASSERT_TRUE(readPpm(tmp + "/" + name + "-1.ppm", p));
        ASSERT_TRUE(readPpm(gsOut, g));
        const double tools = mse(p, g);
        const double toPoppler = mse(o, p);
        const double toGs = mse(o, g);
        // A small floor keeps scenes on which the tools agree exactly from failing on
        // differences of single levels.
        const double limit = 1.5 * tools + 0.5;
        EXPECT_LE(toPoppler, limit) << qPrintable(name) << " pdftoppm-gs " << tools;
        EXPECT_LE(toGs, limit) << qPrintable(name) << " pdftoppm-gs " << tools;
        RecordProperty(name.toStdString() + "_psnr_pdftoppm",
                       std::to_string(10 * std::log10(65025.0 / std::max(toPoppler, 1e-9))));
    }
}
