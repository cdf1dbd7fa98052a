// scrivet-probe-gui: the commands of scrivet-probe that need the graphics, model and
// interpreter libraries and Qt Gui. scrivet-probe starts it in its own place with the same
// arguments (raster and render go to scrivet-probe-render, which serves them alike); tests
// may start it directly for any of these commands.
#include "ProbeApplication.h"
#include "ProbeCommandTable.h"
#include "ProbeCommands.h"

#include "core/LargePages.h"
#include "pdf/PdfDecoders.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct GuiCommand
{
    const char *name;
    int (*run)(const QStringList &args);
};

const GuiCommand kGuiCommands[] = {
    {"raster", probeRaster},
    // The light executable compares PPM files itself and hands other formats over.
    {"raster-diff", [](const QStringList &args) { return probeRasterDiff(args, readImageRgb); }},
    // The light executable writes every image but a JPEG 2000 one, which it hands over.
    {"image",
     [](const QStringList &args) {
         return probeImage(
             args, [](const QByteArray &in, JpxImage &image) { return decodeJpx(in, image); });
     }},
    {"page-render", probePageRender},
    {"fonts", probeFonts},
    {"spans", probeSpans},
    {"scene-shapes", probeSceneShapes},
    {"shapes", probeShapes},
    {"outline", probeOutline},
    {"dests", probeDests},
    {"attachments", probeAttachments},
    {"fields", probeFields},
    {"ops", probeOps},
    {"trace", probeTrace},
    {"bbox", probeBbox},
    {"images", probeImages},
    {"render", probeRender},
    {"print", probePrint},
    {"save", probeSave},
    {"edit", probeEdit},
    {"find", probeFind},
    {"verify", probeVerify},
    {"sign", probeSign},
    {"subset", probeSubset},
    {"export", probeExport},
    // The light executable hands XPS packages over for these two.
    {"info", probeXpsInfo},
    {"pages", probeXpsPages},
};

// The application a command line needs: 0 a core one, 1 a gui one, 2 a widget one. Commands
// that build widgets need a widget application, a page drawn by the raster back end a gui
// application (for annotation text in Qt's fonts).
int applicationKind(int argc, char **argv)
{
    if (argc < 2 || !probeNeedsGui(argv[1]))
        return 0;
    return std::strcmp(argv[1], "render") != 0 || probeRenderNeedsWidgets(argc, argv) ? 2 : 1;
}

// The command lines of a batch list: one a line, arguments separated by tabs.
std::vector<QList<QByteArray>> readBatch(const char *path)
{
    std::vector<QList<QByteArray>> lines;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.push_back(line.split('\t'));
    }
    return lines;
}

// Runs one command line of a batch, as main runs a command.
int runBatchCommand(const QList<QByteArray> &line)
{
    QStringList args;
    for (qsizetype i = 1; i < line.size(); ++i)
        args << QString::fromLocal8Bit(line.at(i));
    for (const GuiCommand &c : kGuiCommands) {
        if (line.at(0) == c.name)
            return c.run(args);
    }
    probeErr(QString("batch: not a command of %1: %2")
                 .arg(QString::fromLatin1(kProbeGuiName), QString::fromLocal8Bit(line.at(0))));
    return 2;
}

// batch LIST: the commands of the list run one after another in this process, each as it
// runs on its own, under the application the most demanding of them needs. The line
// "\036scrivet-probe batch start" and after each command the line
// "\036scrivet-probe batch exit=N" go to standard output and to standard error, so that the
// caller can split both streams by command. A test that runs many small commands
// then pays for one program start (most of a small command's time under the sanitizers)
// instead of one each.
int runBatch(int argc, char **argv, const std::vector<QList<QByteArray>> &lines)
{
    int kind = 0;
    for (const QList<QByteArray> &line : lines) {
        std::vector<QByteArray> owned(line.begin(), line.end());
        std::vector<char *> commandArgv {argv[0]};
        for (QByteArray &a : owned)
            commandArgv.push_back(a.data());
        kind = std::max(kind, applicationKind(int(commandArgv.size()), commandArgv.data()));
    }
    const auto app = makeProbeApplication(argc, argv, kind >= 1, kind == 2);
    probeSetBatch(true);
    // What the application printed when it started (the platform's warnings) stands before
    // this line, apart from the first command's output.
    const QByteArray start = "\036scrivet-probe batch start\n";
    probeOut(start);
    std::fflush(stdout);
    std::fwrite(start.constData(), 1, size_t(start.size()), stderr);
    for (const QList<QByteArray> &line : lines) {
        const int status = runBatchCommand(line);
        const QByteArray mark = "\036scrivet-probe batch exit=" + QByteArray::number(status) + '\n';
        std::fflush(stdout);
        probeOut(mark);
        std::fflush(stdout);
        std::fwrite(mark.constData(), 1, size_t(mark.size()), stderr);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    if (argc == 3 && std::strcmp(argv[1], "batch") == 0) {
        const std::vector<QList<QByteArray>> lines = readBatch(argv[2]);
        if (!lines.empty())
            return runBatch(argc, argv, lines);
        probeErr(
            QString("batch: cannot read commands from %1").arg(QString::fromLocal8Bit(argv[2])));
        return 1;
    }
    // Offscreen unless the caller chose a platform.
    const int kind = applicationKind(argc, argv);
    const auto app = makeProbeApplication(argc, argv, kind >= 1, kind == 2);
    if (argc < 2 || std::strcmp(argv[1], "batch") == 0) {
        printProbeUsage();
        return 2;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    for (const GuiCommand &c : kGuiCommands) {
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(args);
    }
    if (const ProbeCommandInfo *light = findProbeCommand(argv[1])) {
        probeErr(QString("%1: the command %2 is served by scrivet-probe")
                     .arg(QString::fromLatin1(kProbeGuiName), QString::fromLatin1(light->name)));
        return 2;
    }
    probeErr(QString("unknown command: %1").arg(QString::fromLocal8Bit(argv[1])));
    printProbeUsage();
    return 2;
}
