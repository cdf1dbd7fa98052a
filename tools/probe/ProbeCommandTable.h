#pragma once

// The commands of scrivet-probe, shared by its two executables and by the test helper that
// starts them. Plain C++ (no Qt) so that any of them can include it.
//
// The commands marked light are served by an executable that links the PDF parser and Qt
// Core only, so that the commands that open a file and look at its objects start as fast as
// a small command-line tool; every other one by an executable that links the graphics,
// model and interpreter libraries and Qt Gui.

#include <cstring>

struct ProbeCommandInfo
{
    const char *name;
    const char *usage;
    bool light; // served by scrivet-probe itself
};

// Every command, in the order the usage text lists them.
inline constexpr ProbeCommandInfo kProbeCommands[] = {
    {"version", "version", true},
    {"info", "info FILE [--password P]", true},
    {"pages", "pages FILE [--password P]", true},
    {"xref", "xref FILE [--password P]", true},
    {"object", "object FILE NUM [--password P]", true},
    {"raster", "raster SCENE [--scale S] [--out F.ppm] [--pdf F.pdf]", false},
    {"raster-diff", "raster-diff A.ppm B.ppm [--outside x,y,w,h[,x,y,w,h...]]", true},
    {"encrypt", "encrypt IN OUT --user U --owner O --perms LIST [--type 2|3|4] [--password P]",
     true},
    {"stream", "stream FILE NUM [--raw] [--password P]", true},
    {"walk", "walk FILE [--password P]", true},
    {"image", "image FILE NUM --out F.pnm [--password P]", true},
    {"page-render",
     "page-render SCENE [--scale S] [--out F.ppm] [--pages N] [--export BASE --ext bmp|jpg|png "
     "[--quality Q]] [--print OUT.pdf [--dpi D] [--gray]]",
     false},
    {"fonts", "fonts FILE PAGE [--password P]", false},
    {"spans", "spans FILE PAGE [--password P]", false},
    {"scene-shapes", "scene-shapes SCENE [--rotate R]", false},
    {"shapes", "shapes FILE PAGE|--all [--password P]", false},
    {"outline", "outline FILE [--password P]", false},
    {"dests", "dests FILE [--password P]", false},
    {"attachments", "attachments FILE [--extract DIR] [--password P]", false},
    {"fields", "fields FILE [--password P]", false},
    {"ops", "ops FILE PAGE|--all [--password P]", false},
    {"trace", "trace FILE PAGE|--all [--summary] [--password P]", false},
    {"bbox", "bbox FILE [--page N] [--password P]", false},
    {"images", "images FILE PAGE [--out DIR] [--password P]", false},
    {"render", "render FILE PAGE --dpi D --out F.ppm [--mode raster|shapes] [--password P]", false},
    {"print",
     "print IN OUT.pdf [--pages F-T] [--dpi D] [--paper WxH|A4|page] [--aspect 0|1|2] "
     "[--margins M] [--no-center] [--gray] [--antialias] [--password P]",
     false},
    {"save",
     "save IN OUT [--password P] [--reduce] [--pdfa] [--user U] [--owner O] [--perms LIST] "
     "[--appearances]",
     false},
    {"edit", "edit IN OUT|- SCRIPT [--password P]", false},
    {"find", "find FILE WORD [--case] [--next] [--password P]", false},
    {"verify", "verify FILE [--db NSSDIR] [--password P]", false},
    {"sign",
     "sign IN OUT --db NSSDIR --cert NICK [--reason R] [--location L] [--field NAME] "
     "[--password P] [--resave]",
     false},
    {"subset", "subset FONT TEXT --out F.ttf", false},
    {"export",
     "export IN OUT --format xps|html|docx|tiff|png|jpg|bmp [--dpi D] [--pages A[-B]] "
     "[--quality Q] [--compression lzw|zip|g3|g4|jpeg] [--multipage] [--antialias] "
     "[--transparent] [--password P]",
     false},
    {"batch", "batch LIST (the commands of LIST, one a line, arguments separated by tabs)", false},
};

// File names of the executables that serve the commands, beside scrivet-probe (which only
// starts the one a command needs in its own place):
// - scrivet-probe-core: the light commands (PDF parser and Qt Core);
// - scrivet-probe-raster: raster (the raster back end and Qt Gui's image types alone), whose
//   start counts in every scene a script draws;
// - scrivet-probe-render: render (raster back end, loader, document pages; neither the side
//   panels, the dialogs nor the writer), whose start counts in every page drawn by a script;
// - scrivet-probe-gui: every command but the light ones.
inline constexpr char kProbeCoreName[] = "scrivet-probe-core";
inline constexpr char kProbeRasterName[] = "scrivet-probe-raster";
inline constexpr char kProbeRenderName[] = "scrivet-probe-render";
inline constexpr char kProbeGuiName[] = "scrivet-probe-gui";

// The command of that name; null for an unknown one.
inline const ProbeCommandInfo *findProbeCommand(const char *name)
{
    for (const ProbeCommandInfo &c : kProbeCommands) {
        if (std::strcmp(c.name, name) == 0)
            return &c;
    }
    return nullptr;
}

// The executable that serves the command (an unknown one goes to the light executable,
// which prints the usage).
inline const char *probeExecutableFor(const ProbeCommandInfo *command)
{
    if (!command || command->light)
        return kProbeCoreName;
    if (std::strcmp(command->name, "raster") == 0)
        return kProbeRasterName;
    if (std::strcmp(command->name, "render") == 0)
        return kProbeRenderName;
    return kProbeGuiName;
}
