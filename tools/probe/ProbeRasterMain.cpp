// scrivet-probe-raster: the raster command, which draws a scene file through the raster back
// end. It links the graphics library alone (no loaders, document pages or widgets) and runs
// under a core application, so that its start, which counts in every scene a script draws,
// is little more than loading Qt Core and Qt Gui.
#include "ProbeCommandTable.h"
#include "ProbeCommands.h"

#include "core/LargePages.h"

#include <QCoreApplication>

#include <cstring>

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    const char *command = argc >= 2 ? argv[1] : "";
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setApplicationName("Quorvel Scrivet");
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (std::strcmp(command, "raster") == 0)
        return probeRaster(args);
    return refuseOtherProbeCommand(kProbeRasterName, argc, argv);
}
