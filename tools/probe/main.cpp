#include "ProbeCommands.h"

#include "core/LargePages.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct ProbeCommand
{
    const char *name;
    const char *usage;
    int (*run)(const QStringList &args);
};

// Every subcommand, in the order the usage text lists them.
const ProbeCommand kCommands[] = {
    {"version", "version", probeVersion},
    {"info", "info FILE [--password P]", probeInfo},
    {"pages", "pages FILE [--password P]", probePages},
    {"xref", "xref FILE [--password P]", probeXref},
    {"object", "object FILE NUM [--password P]", probeObject},
    {"raster", "raster SCENE [--scale S] [--out F.ppm] [--pdf F.pdf]", probeRaster},
    {"raster-diff", "raster-diff A.ppm B.ppm", probeRasterDiff},
    {"encrypt", "encrypt IN OUT --user U --owner O --perms LIST [--type 2|3|4] [--password P]",
     probeEncrypt},
    {"stream", "stream FILE NUM [--raw] [--password P]", probeStream},
    {"walk", "walk FILE [--password P]", probeWalk},
    {"image", "image FILE NUM --out F.pnm [--password P]", probeImage},
    {"page-render",
     "page-render SCENE [--scale S] [--out F.ppm] [--pages N] [--export BASE --ext bmp|jpg|png "
     "[--quality Q]] [--print OUT.pdf [--dpi D] [--gray]]",
     probePageRender},
    {"fonts", "fonts FILE PAGE [--password P]", probeFonts},
    {"spans", "spans FILE PAGE [--password P]", probeSpans},
    {"scene-shapes", "scene-shapes SCENE [--rotate R]", probeSceneShapes},
    {"shapes", "shapes FILE PAGE|--all [--password P]", probeShapes},
    {"outline", "outline FILE [--password P]", probeOutline},
    {"dests", "dests FILE [--password P]", probeDests},
    {"attachments", "attachments FILE [--extract DIR] [--password P]", probeAttachments},
    {"fields", "fields FILE [--password P]", probeFields},
    {"ops", "ops FILE PAGE|--all [--password P]", probeOps},
    {"trace", "trace FILE PAGE|--all [--summary] [--password P]", probeTrace},
    {"bbox", "bbox FILE [--page N] [--password P]", probeBbox},
    {"images", "images FILE PAGE [--out DIR] [--password P]", probeImages},
    {"render", "render FILE PAGE --dpi D --out F.ppm [--mode raster|shapes] [--password P]",
     probeRender},
};

void printUsage()
{
    probeErr("usage: scrivet-probe COMMAND [ARGS...]");
    probeErr("commands:");
    for (const ProbeCommand &c : kCommands)
        probeErr(QString("  scrivet-probe %1").arg(QString::fromLatin1(c.usage)));
}

} // namespace

int main(int argc, char **argv)
{
    preferLargeHeapPages();
    // Commands that build widgets need a widget application; offscreen unless the caller
    // chose a platform.
    const bool gui = argc >= 2 && probeNeedsGui(argv[1]);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(gui ? new QApplication(argc, argv)
                                              : new QCoreApplication(argc, argv));
    QCoreApplication::setOrganizationName("Larkspire");
    QCoreApplication::setApplicationName("Quorvel Scrivet");
    if (argc < 2) {
        printUsage();
        return 2;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    for (const ProbeCommand &c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0)
            return c.run(args);
    }
    probeErr(QString("unknown command: %1").arg(QString::fromLocal8Bit(argv[1])));
    printUsage();
    return 2;
}

int probeVersion(const QStringList &)
{
    probeOutLine(QString("scrivet-probe %1 (Quorvel Scrivet Build 2.2.06, Qt %2)")
                     .arg(QString::fromLatin1("2206"), QString::fromLatin1(qVersion())));
    return 0;
}
