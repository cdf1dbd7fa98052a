// scrivet-probe, the light executable: it serves the commands that need only the PDF parser
// and Qt Core, and starts scrivet-probe-gui in its place for every other command.
#include "ProbeCommandTable.h"
#include "ProbeCommands.h"

#include "core/LargePages.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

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

// Replaces this process by scrivet-probe-gui from the folder of this executable, with the
// same arguments: its output and exit status become this command's. The folder comes from
// /proc/self/exe (never from PATH or argv[0]), so the two executables of one build tree go
// together. Returns only when the program cannot be started.
int runGuiProbe(char **argv)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "scrivet-probe: cannot find its own executable: %s\n",
                     std::strerror(errno));
        return 127;
    }
    self[n] = '\0';
    std::string path(self);
    path.erase(path.rfind('/') + 1);
    path += kProbeGuiName;
    argv[0] = path.data();
    std::fflush(nullptr);
    execv(path.c_str(), argv);
    std::fprintf(stderr, "scrivet-probe: cannot start %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return 127;
}

} // namespace

int main(int argc, char **argv)
{
    const ProbeCommandInfo *command = argc >= 2 ? findProbeCommand(argv[1]) : nullptr;
    if (command && !command->light)
        return runGuiProbe(argv);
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
            return status == kProbeHandOver ? runGuiProbe(given.data()) : status;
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
