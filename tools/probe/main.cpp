// scrivet-probe-core, the light executable: it serves the commands that need only the PDF
// parser and Qt Core (scrivet-probe starts it for them), and starts scrivet-probe-gui in its
// place for an input only that one reads.
#include "ProbeCommandTable.h"
#include "ProbeCommands.h"
#include "ProbeExec.h"

#include "core/LargePages.h"

#include <QCoreApplication>

#include <cstring>
#include <vector>

namespace {

struct LightCommand
{
    const char *name;
    int (*run)(const QStringList &args);
};

const LightCommand kLightCommands[] = {
    {"version", probeVersion},
    {"info", probeInfo},
    {"pages", probePages},
    {"xref", probeXref},
    {"object", probeObject},
    {"raster-diff", [](const QStringList &args) { return probeRasterDiff(args, readBinaryPpm); }},
    {"encrypt", probeEncrypt},
    {"stream", probeStream},
    {"walk", probeWalk},
    {"image", [](const QStringList &args) { return probeImage(args, nullptr); }},
};

} // namespace

int main(int argc, char **argv)
{
    const ProbeCommandInfo *command = argc >= 2 ? findProbeCommand(argv[1]) : nullptr;
    if (command && !command->light)
        return execProbeSibling(probeExecutableFor(command), argv);
    preferLargeHeapPages();
    // The application object may take its own options out of argv; a command handed over
    // later gets the command line as it was given.
    std::vector<char *> given(argv, argv + argc + 1);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setApplicationName("Quorvel Scrivet");
    if (argc < 2) {
        printProbeUsage();
        return 2;
    }
    if (command) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        for (const LightCommand &c : kLightCommands) {
            if (std::strcmp(c.name, command->name) != 0)
                continue;
            const int status = c.run(args);
            return status == kProbeHandOver ? execProbeSibling(kProbeGuiName, given.data())
                                            : status;
        }
    }
    probeErr(QString("unknown command: %1").arg(QString::fromLocal8Bit(argv[1])));
    printProbeUsage();
    return 2;
}

int probeVersion(const QStringList &)
{
    probeOutLine(QString("scrivet-probe %1 (Quorvel Scrivet Build 2.2.06, Qt %2)")
                     .arg(QString::fromLatin1("2206"), QString::fromLatin1(qVersion())));
    return 0;
}
