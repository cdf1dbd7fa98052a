// The path scenes of tests/data/raster built as shapes of one page and rendered like a
// printed page (scrivet-probe page-render) agree with pdftoppm and Ghostscript on the same
// scene as a PDF, by the rule the raster oracle uses: no further from either tool than
// 1.5 times the tools' own difference, plus a small floor.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rows are packed without padding, three bytes per pixel, so row y starts at byte y * w * 3. A
// successful readPpm guarantees that rgb holds exactly w * h * 3 bytes, which mse relies on when
// it indexes.
struct Ppm
{
    int w = 0, h = 0;
    QByteArray rgb;
};

// Reads a binary PPM; comments in the header are skipped (Ghostscript writes one).
bool readPpm(const QString &path, Ppm &img)
{
    const QByteArray d = testsupport::readFile(path);
    int i = 0;
    QList<QByteArray> fields;
    // The header has four fields: the magic, the width, the height and the largest sample value.
    // Reading must stop at the fourth, because what follows is binary and could look like more
    // fields.
    while (fields.size() < 4 && i < d.size()) {
        while (i < d.size() && QByteArray(" \t\r\n").contains(d[i]))
            ++i;
        // A '#' starts a comment just where a field could begin. The skip stops on the newline,
        // which the next round passes over as white space.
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
    // After the fourth field i stands on the white-space byte that ends the header. Exactly one
    // byte is skipped, since the first sample may itself be 10 or 32 and would be lost if white
    // space were skipped in a run.
    ++i;
    if (fields.size() < 4 || fields[0] != "P6")
        return false;
    img.w = fields[1].toInt();
    img.h = fields[2].toInt();
    // mid() returns fewer bytes when the file is short, so the size comparison below turns a
    // truncated file into a failure.
    img.rgb = d.mid(i, qsizetype(img.w) * img.h * 3);
    return img.rgb.size() == qsizetype(img.w) * img.h * 3;
}

// Mean squared difference over the colour samples of the area both images share, measured from the
// top left corner. A difference of 2 in every sample gives 4. Unequal sizes add nothing to the
// result, so a test that cares about size has to compare it separately.
double mse(const Ppm &a, const Ppm &b)
{
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    double sq = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            // Each image is indexed by its own width, as the row lengths may differ. The uchar
            // casts matter where char is signed: a sample of 200 would otherwise count as -56.
            const int d = uchar(a.rgb[qsizetype(y) * a.w * 3 + x])
                - uchar(b.rgb[qsizetype(y) * b.w * 3 + x]);
            sq += double(d) * d;
        }
    // When the images share no area the divisor is 1 instead of 0 and the result is 0.
    return sq / std::max(1.0, double(w) * h * 3);
}

} // namespace

// The probe draws each scene twice, through page-render and through raster. The raster run also
// writes the PDF that both tools then draw, so all four images come from one scene file.
TEST(OraclePageRender, PathScenesAgreeWithPdftoppmAndGhostscript)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    const QString dir = testsupport::sourceDir() + "/tests/data/raster";
    const QStringList scenes = QDir(dir).entryList(
        {"fill_*.scene", "stroke_*.scene", "clip_*.scene"}, QDir::Files, QDir::Name);
    // A wrong directory would give an empty list, and the loop below would pass without comparing
    // anything.
    ASSERT_GE(scenes.size(), 5);
    const QString tmp = testsupport::tempDir();
    // 300 / 72 = 4.1666667 pixels per unit matches the 300 dpi asked of both tools. A scene of 216
    // units then becomes 900 pixels wide, the size checked below.
    const QString scale = QString::number(300.0 / 72.0, 'f', 7);
    for (const QString &scene : scenes) {
        const QString name = QFileInfo(scene).baseName();
        const QString ours = tmp + "/" + name + ".page.ppm";
        const QString raster = tmp + "/" + name + ".raster.ppm";
        const QString pdf = tmp + "/" + name + ".pdf";
        const auto r = testsupport::runProbe(
            {"page-render", dir + "/" + scene, "--scale", scale, "--out", ours});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(name) << r.err.constData();
        EXPECT_TRUE(r.out.startsWith("size=900x900 shapes=")) << r.out.constData();
        const auto pr = testsupport::runProbe(
            {"raster", dir + "/" + scene, "--scale", scale, "--out", raster, "--pdf", pdf});
        ASSERT_EQ(pr.exitCode, 0) << qPrintable(name);
        // pdftoppm takes a root for the file name and appends the page number, so its output is
        // read back as name-1.ppm.
        ASSERT_EQ(testsupport::runTool("pdftoppm", {"-r", "300", pdf, tmp + "/" + name}).exitCode,
                  0);
        const QString gsOut = tmp + "/" + name + ".gs.ppm";
        ASSERT_EQ(testsupport::runTool("gs",
                                       {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=ppmraw",
                                        "-r300", "-o", gsOut, pdf})
                      .exitCode,
                  0);
        Ppm o, p, g, ras;
        ASSERT_TRUE(readPpm(ours, o));
        ASSERT_TRUE(readPpm(tmp + "/" + name + "-1.ppm", p));
        ASSERT_TRUE(readPpm(gsOut, g));
        ASSERT_TRUE(readPpm(raster, ras));
        const double tools = mse(p, g);
        // If the tools differ from each other by 4, the limit is 6.5; if they agree exactly, 0.5
        // is still allowed.
        const double limit = 1.5 * tools + 0.5;
        EXPECT_LE(mse(o, p), limit) << qPrintable(name) << " pdftoppm-gs " << tools;
        EXPECT_LE(mse(o, g), limit) << qPrintable(name) << " pdftoppm-gs " << tools;
        // Recorded, not asserted: how far the shape rendering is from the raster back end.
        RecordProperty(name.toStdString() + "_mse_vs_raster", std::to_string(mse(o, ras)));
    }
}

TEST(ProbePageRender, BadInputFails)
{
    const QString tmp = testsupport::tempDir();
    const QString bad = tmp + "/bad.scene";
    ASSERT_TRUE(testsupport::writeFile(bad, "100 100 page 0 0 m frobnicate"));
    EXPECT_EQ(testsupport::runProbe({"page-render", bad}).exitCode, 1);
    EXPECT_EQ(testsupport::runProbe({"page-render", tmp + "/missing.scene"}).exitCode, 1);
    // The scene is the same broken one, yet the status is 2 and not 1: the unusable scale is
    // reported ahead of the error in the scene.
    EXPECT_EQ(testsupport::runProbe({"page-render", bad, "--scale", "0"}).exitCode, 2);
}

TEST(ProbePageRender, ExportWritesEveryPageOrFails)
{
    const QString scene = testsupport::sourceDir() + "/tests/data/raster/fill_curves.scene";
    const QString tmp = testsupport::tempDir();
    const auto r = testsupport::runProbe({"page-render", scene, "--pages", "2", "--scale", "1.5",
                                          "--export", tmp + "/pg", "--ext", "png"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("exported=2"));
    // Exported pages are numbered from 0, and 216 units at scale 1.5 give 324 pixels. A missing or
    // unreadable file loads as a null image of size 0 x 0, so it fails here too.
    for (const char *name : {"/pg_0.png", "/pg_1.png"})
        EXPECT_EQ(QImage(tmp + name).size(), QSize(324, 324)) << name;
    const QString bad = tmp + "/no/such/dir/pg";
    const auto f = testsupport::runProbe({"page-render", scene, "--export", bad, "--ext", "png"});
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_FALSE(QFile::exists(bad + "_0.png"));
}

// Printing into a PDF at 150 dpi: pdfinfo sees every page at the scene's size, and each page
// holds one image of the paper's size.
TEST(OraclePageRender, PrintedPagesAreOnePaperSizedImageEach)
{
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("pdfimages");
    const QString scene = testsupport::sourceDir() + "/tests/data/raster/fill_curves.scene";
    const QString out = testsupport::tempDir() + "/printed.pdf";
    const auto r = testsupport::runProbe(
        {"page-render", scene, "--pages", "3", "--print", out, "--dpi", "150"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("printed=3"));
    const auto info = testsupport::runTool("pdfinfo", {out});
    // The run of spaces is pdfinfo's column padding and is part of the match.
    EXPECT_TRUE(info.out.contains("Pages:           3")) << info.out.constData();
    EXPECT_TRUE(info.out.contains("Page size:       216 x 216 pts")) << info.out.constData();
    const auto images = testsupport::runTool("pdfimages", {"-list", out});
    const QList<QByteArray> lines = images.out.split('\n');
    // Indexed directly by page number, which starts at 1, so element 0 stays unused.
    int perPage[4] = {};
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // The columns begin with page, number, type, width and height; simplified() collapses
        // their padding so that split() yields one entry per column. The heading has "type" in the
        // third column and the dashed rule is a single field, so neither counts, nor does a soft
        // mask, which is listed as smask.
        if (f.size() > 4 && f[2] == "image") {
            // 216 points are 3 inches, which is 450 pixels at 150 dpi.
            EXPECT_EQ(f[3], "450");
            EXPECT_EQ(f[4], "450");
            const int page = f[0].toInt();
            if (page >= 1 && page <= 3)
                ++perPage[page];
        }
    }
    // A count of exactly one rejects a page without an image as well as a page cut into several
    // strips.
    EXPECT_EQ(perPage[1], 1);
    EXPECT_EQ(perPage[2], 1);
    EXPECT_EQ(perPage[3], 1);
}

// Printed at 150 dpi, a page reads back as the page's own rendering at that resolution
// (PSNR of at least 30 dB), and printed in gray every pixel is neutral. pdftoppm draws the
// page-sized image with a fraction of a pixel of resampling, which costs sharp line art
// about 6 dB, so line-art scenes are read back by Ghostscript, which draws it pixel for pixel.
TEST(OraclePageRender, PrintedPagesMatchTheRenderingAndGrayIsNeutral)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("gs");
    const QString tmp = testsupport::tempDir();
    const QString scale = QString::number(150.0 / 72.0, 'f', 7);
    struct Case
    {
        const char *scene;
        bool ghostscript;
    };
    const Case cases[] = {{"shading_axial", false},
                          {"nested_clips", false},
                          {"clip_paths", false},
                          {"fill_curves", true},
                          {"stroke_joins", true}};
    for (const Case &c : cases) {
        const QString name = c.scene;
        const QString scene = testsupport::sourceDir() + "/tests/data/raster/" + name + ".scene";
        const QString base = tmp + "/" + name;
        ASSERT_EQ(
            testsupport::runProbe({"page-render", scene, "--print", base + ".pdf", "--dpi", "150"})
                .exitCode,
            0)
            << c.scene;
        ASSERT_EQ(testsupport::runProbe({"page-render", scene, "--print", base + "-gray.pdf",
                                         "--dpi", "150", "--gray"})
                      .exitCode,
                  0)
            << c.scene;
        ASSERT_EQ(
            testsupport::runProbe({"page-render", scene, "--scale", scale, "--out", base + ".ppm"})
                .exitCode,
            0);
        // This is the name pdftoppm derives from the root "-p" for page 1. Ghostscript is given it
        // outright, so the reading code below is the same for both.
        const QString printedPpm = base + "-p-1.ppm";
        if (c.ghostscript) {
            ASSERT_EQ(
                testsupport::runTool("gs",
                                     {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=ppmraw",
                                      "-r150", "-o", printedPpm, base + ".pdf"})
                    .exitCode,
                0);
        } else {
            ASSERT_EQ(testsupport::runTool("pdftoppm", {"-r", "150", base + ".pdf", base + "-p"})
                          .exitCode,
                      0);
        }
        // The gray page is tested for equal channels and not compared with the rendering, so
        // pdftoppm's resampling does not matter here, even for line art.
        ASSERT_EQ(testsupport::runTool("pdftoppm", {"-r", "150", base + "-gray.pdf", base + "-g"})
                      .exitCode,
                  0);
        Ppm ours, printed, gray;
        ASSERT_TRUE(readPpm(base + ".ppm", ours)) << c.scene;
        ASSERT_TRUE(readPpm(printedPpm, printed)) << c.scene;
        ASSERT_TRUE(readPpm(base + "-g-1.ppm", gray)) << c.scene;
        // mse looks at the shared area alone, so a page printed at the wrong size has to be caught
        // here.
        EXPECT_EQ(printed.w, ours.w) << c.scene;
        EXPECT_EQ(printed.h, ours.h) << c.scene;
        const double e = mse(ours, printed);
        // The 30 dB limit corresponds to a mean squared error of 65.025, as 255 * 255 / 65.025 =
        // 1000. Identical images have an error of 0, which cannot be divided by, and count as 99
        // dB.
        const double psnr = e > 0 ? 10 * std::log10(255.0 * 255.0 / e) : 99;
        EXPECT_GE(psnr, 30.0) << c.scene;
        RecordProperty(name.toStdString() + "_print_psnr", std::to_string(psnr));
        int coloured = 0;
        // Each comparison adds 1 for a pixel whose three samples are not all equal.
        for (qsizetype i = 0; i + 2 < gray.rgb.size(); i += 3)
            coloured += gray.rgb[i] != gray.rgb[i + 1] || gray.rgb[i] != gray.rgb[i + 2];
        EXPECT_EQ(coloured, 0) << c.scene;
    }
}
