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

#include <cstring>
#include <memory>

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

} // namespace

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    // Commands that build widgets need a widget application, a page drawn by the raster back
    // end a gui application (for annotation text in Qt's fonts); offscreen unless the caller
    // chose a platform.
    const bool gui = argc >= 2 && probeNeedsGui(argv[1]);
    const bool widgets
        = gui && (std::strcmp(argv[1], "render") != 0 || probeRenderNeedsWidgets(argc, argv));
    const auto app = makeProbeApplication(argc, argv, gui, widgets);
    if (argc < 2) {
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
