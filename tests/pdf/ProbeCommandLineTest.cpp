// The probe's executables: scrivet-probe starts the one that serves a command in its place,
// with the same arguments, output and exit status: scrivet-probe-core serves the commands over
// the PDF parser with Qt Core alone (and starts scrivet-probe-gui for an input only Qt Gui
// can read), scrivet-probe-raster draws scenes (raster), scrivet-probe-render draws pages
// (render, and raster too), scrivet-probe-gui serves every other command and those two as
// well.
#include "PdfFixtures.h"

#include "probe/ProbeCommandTable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>

using testsupport::ProbeProgram;
using testsupport::runProbeAs;
using testsupport::ToolResult;

namespace {

// Through the light executable, whatever the command (runLightProbe starts the other one
// directly for the commands it does not serve).
ToolResult runLightProbe(const QStringList &args)
{
    return runProbeAs(ProbeProgram::Light, args);
}

// What a run printed and returned, for comparing two runs in one assertion.
std::string outcome(const ToolResult &r)
{
    return "exit " + std::to_string(r.exitCode) + "\nout: " + r.out.toStdString()
        + "\nerr: " + r.err.toStdString();
}

// The same command line through the light executable and straight through the other one.
// A caller that has run it through the light executable already passes that run.
void expectSameAsGui(const QStringList &args, const ToolResult *lightRun = nullptr)
{
    const ToolResult light = lightRun ? *lightRun : runLightProbe(args);
    const ToolResult gui = runProbeAs(ProbeProgram::Gui, args);
    ASSERT_TRUE(light.started && gui.started);
    EXPECT_EQ(outcome(light), outcome(gui)) << args.join(' ').toStdString();
}

} // namespace

// Every command starts one or two probe processes under the sanitizers: on a busy two-core
// machine the whole table took 65 s.
SCRIVET_TEST_KIND("ProbeCommandLine", "unit", 240);
SCRIVET_TEST_KIND("ProbeCommandLine.HandsOverJpeg2000Images", "oracle", 120);

// Every command of the table is served by one of the executables (none falls through to
// "unknown command"); a command handed over prints and returns what the other executable
// does on its own.
TEST(ProbeCommandLine, EveryCommandReachesItsExecutable)
{
    for (const ProbeCommandInfo &c : kProbeCommands) {
        SCOPED_TRACE(c.name);
        const ToolResult r = runLightProbe({c.name});
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.err.contains("unknown command")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("is served by")) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, std::strcmp(c.name, "version") == 0 ? 0 : 2);
        if (!c.light)
            expectSameAsGui({c.name}, &r);
    }
}

TEST(ProbeCommandLine, UsageListsEveryCommandAndUnknownCommandsFail)
{
    for (const QStringList &args : {QStringList {}, QStringList {"frobnicate", "x.pdf"}}) {
        const ToolResult r = runLightProbe(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.contains("unknown command: frobnicate\n"), !args.isEmpty());
        for (const ProbeCommandInfo &c : kProbeCommands)
            EXPECT_TRUE(r.err.contains(QByteArray("\n  scrivet-probe ") + c.usage + "\n"))
                << c.name;
    }
}

// Arguments and exit status pass through the hand-over unchanged.
TEST(ProbeCommandLine, HandsOverArgumentsAndExitStatus)
{
    const QString scene = testsupport::tempDir() + "/shapes.scene";
    ASSERT_TRUE(testsupport::writeFile(scene, "100 50 page 0 0 1 rg 10 10 30 20 re f\n"));
    const ToolResult r = runLightProbe({"scene-shapes", scene, "--rotate", "90"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("{\"page\":[50,100]")) << r.out.toStdString();
    expectSameAsGui({"scene-shapes", scene, "--rotate", "90"});
    expectSameAsGui({"scene-shapes", scene, "--rotate", "45"});
    expectSameAsGui({"scene-shapes", scene + ".missing"});
}

// Each executable loads only what its commands need: the linker keeps a library only when an
// object taken from the static libraries needs it, so one stray use of a Qt Gui class in a
// light command would bring the whole stack back, and one panel or writer call in the page
// drawing the signing and image libraries. The launcher is static and loads nothing.
TEST(ProbeCommandLine, ExecutablesNeedOnlyTheirLibraries)
{
    REQUIRE_TOOL("readelf");
    const struct
    {
        const char *program;
        const char *needs; // a library it must load, or empty
        const char *never; // libraries it must not load
    } cases[] = {
        {"scrivet-probe", "", "."},
        {"scrivet-probe-core", "libQt6Core.so.6",
         "^lib(Qt6(?!Core\\.)|GL|EGL|OpenGL|X11|xcb|xkbcommon|freetype|fontconfig)"},
        {"scrivet-probe-raster", "libQt6Gui.so.6",
         "^lib(Qt6(Widgets|PrintSupport|Network)|nss3|smime3|tiff|zip)"},
        {"scrivet-probe-render", "libQt6Gui.so.6", "^lib(nss3|smime3|tiff|Qt6PrintSupport)"},
    };
    static const QRegularExpression line(R"(\(NEEDED\).*\[([^\]]+)\])");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        const ToolResult r
            = testsupport::runTool("readelf", {"-d", testsupport::binDir() + "/" + c.program});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList needed;
        for (auto it = line.globalMatch(QString::fromLatin1(r.out)); it.hasNext();)
            needed << it.next().captured(1);
        if (*c.needs) {
            EXPECT_TRUE(needed.contains(c.needs)) << needed.join(' ').toStdString();
        }
        const QRegularExpression never(c.never);
        for (const QString &lib : needed)
            EXPECT_FALSE(never.match(lib).hasMatch()) << lib.toStdString();
    }
}

// The page-drawing executable draws what scrivet-probe-gui draws: a scene, a PDF page by the
// raster back end (a gui application) and painted from its shapes (a widget application).
TEST(ProbeCommandLine, RenderExecutableDrawsAsTheGuiExecutable)
{
    const QString dir = testsupport::tempDir();
    const QString scene = dir + "/s.scene";
    ASSERT_TRUE(testsupport::writeFile(
        scene, "60 40 page 0 0 1 rg 5 5 30 20 re f 1 0 0 RG 2 w 0 0 m 60 40 l S\n"));
    const QString pdf = dir + "/p.pdf";
    const QByteArray content = "1 0 0 rg 4 4 40 20 re f 0 0 1 RG 3 w 0 0 m 60 40 l S";
    ASSERT_TRUE(testsupport::writeFile(
        pdf,
        pdffixture::build({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3,
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] "
                            "/Contents 4 0 R >>"},
                           {4,
                            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n"
                                + content + "\nendstream"}},
                          "/Root 1 0 R")));
    const QStringList commands[] = {
        {"raster", scene, "--scale", "2", "--out"},
        {"render", pdf, "1", "--dpi", "144", "--out"},
        {"render", pdf, "1", "--dpi", "144", "--mode", "shapes", "--out"},
    };
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        const ToolResult light = runLightProbe(command + QStringList {dir + "/light.ppm"});
        const ToolResult gui
            = runProbeAs(ProbeProgram::Gui, command + QStringList {dir + "/gui.ppm"});
        EXPECT_EQ(outcome(light), outcome(gui));
        EXPECT_EQ(light.exitCode, 0) << outcome(light);
        const QByteArray drawn = testsupport::readFile(dir + "/light.ppm");
        EXPECT_TRUE(drawn.startsWith("P6\n")) << drawn.left(20).toStdString();
        EXPECT_EQ(drawn, testsupport::readFile(dir + "/gui.ppm"));
    }
}

// raster-diff reads PPM files in the light executable; another format (PNG here) needs Qt
// Gui's readers and is handed over. Either way the figures are those of the other executable,
// and a grey or unreadable image fails the same way.
TEST(ProbeCommandLine, RasterDiffReadsPpmAndHandsOverOtherFormats)
{
    const QString dir = testsupport::tempDir();
    QImage a(7, 5, QImage::Format_RGB888);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            a.setPixelColor(x, y, QColor(x * 30, y * 50, 200 - x * y * 5));
    QImage b = a.copy();
    b.setPixelColor(3, 2, QColor(255, 0, 0));
    ASSERT_TRUE(a.save(dir + "/a.ppm") && a.save(dir + "/a.png") && b.save(dir + "/b.ppm")
                && a.convertToFormat(QImage::Format_Grayscale8).save(dir + "/g.pgm"));
    // A PPM written by hand: a comment in the header, a wider image than the other.
    ASSERT_TRUE(testsupport::writeFile(
        dir + "/c.ppm", QByteArray("P6\n# wide\n9 5\n255\n") + QByteArray(135, 'x')));
    ASSERT_TRUE(testsupport::writeFile(dir + "/short.ppm", "P6 7 5 255\nabc"));

    const ToolResult same = runLightProbe({"raster-diff", dir + "/a.ppm", dir + "/a.png"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.out.startsWith("psnr=99.00 mse=0.0000 differing=0.000000")) << outcome(same);
    const ToolResult one = runLightProbe({"raster-diff", dir + "/a.ppm", dir + "/b.ppm"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_TRUE(one.out.contains(" size=7x5")) << outcome(one);
    EXPECT_FALSE(one.out.contains("differing=0.000000")) << outcome(one);

    const struct
    {
        const char *a;
        const char *b;
        int exitCode;
    } cases[] = {
        {"a.ppm", "b.ppm", 0},    {"a.png", "b.ppm", 0},    {"b.ppm", "a.png", 0},
        {"c.ppm", "a.ppm", 0},    {"g.pgm", "a.ppm", 1},    {"a.ppm", "short.ppm", 1},
        {"a.png", "none.ppm", 1}, {"none.ppm", "a.png", 1},
    };
    for (const auto &c : cases) {
        const QStringList args {"raster-diff", dir + "/" + c.a, dir + "/" + c.b};
        EXPECT_EQ(runLightProbe(args).exitCode, c.exitCode) << c.a << " " << c.b;
        expectSameAsGui(args);
    }
}

// image writes a JPEG 2000 image through the other executable (the decoder shares its object
// file with an encoder that needs Qt Gui); the file written is the same either way.
TEST(ProbeCommandLine, HandsOverJpeg2000Images)
{
    REQUIRE_TOOL("opj_compress");
    const QString dir = testsupport::tempDir();
    QImage src(6, 4, QImage::Format_RGB888);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixelColor(x, y, QColor(x * 40, y * 60, 90));
    ASSERT_TRUE(src.save(dir + "/in.ppm"));
    const ToolResult enc = testsupport::runTool(
        "opj_compress", {"-i", dir + "/in.ppm", "-o", dir + "/in.jp2", "-n", "2"});
    ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
    const QByteArray jp2 = testsupport::readFile(dir + "/in.jp2");
    ASSERT_FALSE(jp2.isEmpty());
    const QString pdf = dir + "/jpx.pdf";
    ASSERT_TRUE(testsupport::writeFile(
        pdf,
        pdffixture::build(
            {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 6 4] >>"},
             {4,
              "<< /Type /XObject /Subtype /Image /Width 6 /Height 4 /ColorSpace "
              "/DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode /Length "
                  + QByteArray::number(jp2.size()) + " >>\nstream\n" + jp2 + "\nendstream"}},
            "/Root 1 0 R")));

    const ToolResult light = runLightProbe({"image", pdf, "4", "--out", dir + "/light.pnm"});
    const ToolResult gui
        = runProbeAs(ProbeProgram::Gui, {"image", pdf, "4", "--out", dir + "/gui.pnm"});
    EXPECT_EQ(outcome(light), outcome(gui));
    EXPECT_EQ(light.exitCode, 0) << outcome(light);
    const QByteArray written = testsupport::readFile(dir + "/light.pnm");
    EXPECT_EQ(written, testsupport::readFile(dir + "/gui.pnm"));
    // Lossless: the samples are the source pixels.
    const QByteArray header = "P6\n6 4\n255\n";
    ASSERT_TRUE(written.startsWith(header)) << written.left(20).toStdString();
    const QImage rgb = src.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    EXPECT_EQ(written.mid(header.size()), pixels);
}

// A light executable without the others beside it still serves its own commands and says
// which program it could not start for the others; a launcher alone says which one it could
// not start.
TEST(ProbeCommandLine, MissingExecutablesAreReported)
{
    // The executables find their folder through /proc/self/exe, which resolves links.
    const QString dir = QDir(testsupport::tempDir()).canonicalPath();
    ASSERT_TRUE(QFile::copy(testsupport::binDir() + "/scrivet-probe", dir + "/scrivet-probe"));
    const QString launcher = dir + "/scrivet-probe";
    ToolResult r = testsupport::runTool(launcher, {"version"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_TRUE(r.err.contains("cannot start " + (dir + "/" + kProbeCoreName).toUtf8()))
        << outcome(r);
    r = testsupport::runTool(launcher, {"raster", "x.scene"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_TRUE(r.err.contains("cannot start " + (dir + "/" + kProbeRasterName).toUtf8()))
        << outcome(r);
    r = testsupport::runTool(launcher, {"render", "x.pdf", "1", "--dpi", "72", "--out", "x.ppm"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_TRUE(r.err.contains("cannot start " + (dir + "/" + kProbeRenderName).toUtf8()))
        << outcome(r);

    ASSERT_TRUE(
        QFile::copy(testsupport::binDir() + "/" + kProbeCoreName, dir + "/" + kProbeCoreName));
    const ToolResult version = testsupport::runTool(launcher, {"version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("scrivet-probe ")) << outcome(version);
    for (const QString &program : {launcher, dir + "/" + kProbeCoreName}) {
        r = testsupport::runTool(program, {"outline", "x.pdf"});
        EXPECT_EQ(r.exitCode, 127);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains("cannot start " + (dir + "/" + kProbeGuiName).toUtf8()))
            << outcome(r);
    }
}

// A batch of commands in one program start gives each command what its own run gives:
// output, error output and exit status, also for a refused input, an unknown command and
// a command that saves (whose status the single run returns by ending the process).
TEST(ProbeCommandLine, BatchGivesWhatEachCommandGivesAlone)
{
    const QString dir = testsupport::tempDir();
    const QString scene = dir + "/shapes.scene";
    ASSERT_TRUE(testsupport::writeFile(scene, "100 50 page 0 0 1 rg 10 10 30 20 re f\n"));
    const QString pdf = dir + "/in.pdf";
    ASSERT_TRUE(
        testsupport::writeFile(pdf,
                               "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                               "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                               "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
                               "trailer<</Root 1 0 R>>\n%%EOF\n"));
    const QList<QStringList> commands = {
        {"scene-shapes", scene, "--rotate", "90"},
        {"scene-shapes", scene + ".missing"},
        {"frobnicate", scene},
        {"save", pdf, dir + "/batch-out.pdf"},
        {"trace", pdf, "1", "--summary"},
    };
    const std::vector<ToolResult> batch = testsupport::runProbeBatch(commands);
    ASSERT_EQ(batch.size(), size_t(commands.size()));
    for (qsizetype i = 0; i < commands.size(); ++i) {
        QStringList args = commands.at(i);
        if (args.at(0) == "save")
            args[2] = dir + "/single-out.pdf";
        const ToolResult alone = runProbeAs(ProbeProgram::Gui, args);
        ASSERT_TRUE(batch.at(size_t(i)).started && alone.started);
        if (args.at(0) == "frobnicate") {
            // On its own an unknown command also prints the usage.
            EXPECT_EQ(batch.at(size_t(i)).exitCode, 2);
            EXPECT_TRUE(batch.at(size_t(i)).err.contains("frobnicate"));
            continue;
        }
        if (args.at(0) == "save") {
            // The saves differ only in their dates and identifiers; compressed, other dates
            // may pack to another size, so the objects are compared unpacked.
            const QByteArray a = testsupport::readFile(dir + "/batch-out.pdf");
            const QByteArray b = testsupport::readFile(dir + "/single-out.pdf");
            EXPECT_TRUE(a.startsWith("%PDF-"));
            EXPECT_EQ(testsupport::unpackedPdf(a).size(), testsupport::unpackedPdf(b).size());
            EXPECT_EQ(batch.at(size_t(i)).exitCode, alone.exitCode);
            continue;
        }
        EXPECT_EQ(outcome(batch.at(size_t(i))), outcome(alone)) << args.join(' ').toStdString();
    }
}
