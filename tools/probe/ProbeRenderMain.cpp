// scrivet-probe-render: the commands that draw pages (raster, render). It links the raster
// back end, the loaders and the document pages, without the side panels, dialogs, writer
// and exports, and makes only the application object a command needs: scenes are drawn by
// the raster back end alone, under a core application; a PDF page drawn by the raster back
// end may draw annotation text through Qt's fonts (a gui application); a page painted from
// its shapes (an XPS page always) is painted by a document page, which is a widget. Offscreen
// unless the caller chose a platform.
#include "ProbeApplication.h"
#include "ProbeCommandTable.h"
#include "ProbeCommands.h"

#include "core/LargePages.h"

#include <QCoreApplication>

#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    const char *command = argc >= 2 ? argv[1] : "";
    const bool raster = std::strcmp(command, "raster") == 0;
    const bool render = std::strcmp(command, "render") == 0;
    const bool widgets = render && probeRenderNeedsWidgets(argc, argv);
    const auto app = makeProbeApplication(argc, argv, render, widgets);
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (raster)
        return probeRaster(args);
    if (render)
        return probeRender(args);
    return refuseOtherProbeCommand(kProbeRenderName, argc, argv);
}
