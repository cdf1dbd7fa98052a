// Content interpreter commands: ops (operands and operators as the run loop collects
// them), trace (the device calls of a page) and bbox (the bounds of a page's marks).

#include "ProbeCommands.h"
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A loader over the file, with the fonts and CMaps beside the probe, as the page builder
// has it: fonts the content selects load as they do when pages are built.
std::unique_ptr<QPDFParser> openDocument(const ProbeArgs &a)
{
    if (!QFileInfo(a.at(0)).isFile()) {
        probeErr(QString("cannot open file: %1").arg(a.at(0)));
        return nullptr;
    }
    auto loader = std::make_unique<QPDFParser>();
    loader->setResourceDirectory(QCoreApplication::applicationDirPath() + "/");
    // The result of reopenFile is not looked at here. Whether the open worked is read from the
    // parser afterwards, which may be null or present but not loaded.
    loader->reopenFile(a.at(0), a.value("password"));
    PdfParser *parser = loader->parser();
    if (!parser || !parser->IsLoaded()) {
        // The password hint is added only when a parser exists and reports encryption, so a file
        // that fails for another reason gets the plain message.
        probeErr(QString("cannot open %1%2")
                     .arg(a.at(0), parser && parser->IsEncrypted() ? " (password needed)" : ""));
        return nullptr;
    }
    return loader;
}

// The page's content streams joined, each followed by a line feed.
QByteArray pageContent(PdfParser &parser, int index)
{
    return QPDFParser::pageContentBytes(&parser, index);
}

// Runs one page (0-based) into the trace. A page without resources is not run, as when
// pages are built, unless listing (which runs no handler). -1 when the run stopped.
int runPage(QPDFParser &loader, int index, ContentTrace &trace)
{
    PdfParser &parser = *loader.parser();
    const QByteArray content = pageContent(parser, index);
    PdfObjectHolder resources(parser.GetPageResources(index));
    if (!resources && !trace.listOnly())
        return 0;
    PdfObjectHolder fonts(parser.Resolve(PdfObject::Lookup(resources.get(), "Font")));
    // The loader outlives the trace, which is a local of the calling loop, so the pointer is set
    // for this run only and cleared below. Leaving it set would have the loader hold a dangling
    // pointer once the caller's trace goes out of scope.
    loader.setContentTrace(&trace);
    pdf_content_state_t *state = loader.newContentState(&parser, gfx_identity);
    pdf_content_reader_t reader;
    // The reader gets a raw pointer and a length. The array is const and lives to the end of the
    // function, so the pointer stays valid throughout runBuffer.
    reader.set(content.constData(), int(content.size()));
    const int rc = loader.runBuffer(state, resources.get(), fonts.get(), &reader);
    // Cleanup does not depend on rc: a page that stopped early still frees its state and releases
    // its fonts before the next page runs on the same loader.
    loader.freeContentState(state);
    loader.releasePageFonts();
    loader.setContentTrace(nullptr);
    return rc;
}

// Turns a 1-based page argument into a 0-based index. With three pages "3" gives 2, while "0", "4"
// and "x" are refused with a message. The index is written only on success, and a file with no
// pages refuses every number.
bool pageNumberArg(const QString &text, int count, int *index)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > count) {
        probeErr(QString("no page %1 (the file has %2)").arg(text).arg(count));
        return false;
    }
    *index = n - 1;
    return true;
}

// Zero counts are printed too, so each line has the same fields in the same order. The page number
// passed in is already 1-based.
QByteArray summaryLine(int page, const ContentTrace::Counts &c, bool stopped)
{
    return "page " + QByteArray::number(page) + " ops=" + QByteArray::number(c.ops)
        + " paths=" + QByteArray::number(c.paths) + " text=" + QByteArray::number(c.text)
        + " images=" + QByteArray::number(c.images) + " shadings=" + QByteArray::number(c.shadings)
        + " patterns=" + QByteArray::number(c.patterns) + " forms=" + QByteArray::number(c.forms)
        + " groups=" + QByteArray::number(c.groups) + " masks=" + QByteArray::number(c.masks)
        + " stopped=" + (stopped ? "1" : "0");
}

// From page user space to the page as shown: the MediaBox origin moved to 0 0, then the
// page turned by its /Rotate.
gfx_matrix_t shownPageMatrix(const gfx_rect_t &media, int rotate)
{
    // Worked example: a MediaBox of 10 20 210 320 gives w = 200 and h = 300. With a rotation of
    // 90, the corner 10 20 moves to 0 0 and then to 0 200, and the corner 210 320 moves to 200 300
    // and then to 300 0. The shown page therefore spans 300 by 200.
    const float w = media.x1 - media.x0;
    const float h = media.y1 - media.y0;
    const gfx_matrix_t origin = gfx_matrix_translate(-media.x0, -media.y0);
    gfx_matrix_t turn = gfx_identity;
    // The remainder of a negative number is negative in C++, hence the second step: -90 becomes
    // 270, and 450 becomes 90. An angle that is not a multiple of 90 leaves the page unturned.
    switch (((rotate % 360) + 360) % 360) {
    case 90:
        turn = {0, -1, 1, 0, 0, w};
        break;
    case 180:
        turn = {-1, 0, 0, -1, w, h};
        break;
    case 270:
        turn = {0, 1, -1, 0, h, 0};
        break;
    default:
        break;
    }
    // The origin shift has to come first, because the offsets w and h in the turns assume a page
    // whose lower left corner is at 0 0.
    return gfx_matrix_concat(origin, turn);
}

} // namespace

// Returns 2 for a bad command line, 1 when the file or the page number is refused, and 0
// otherwise. PAGE and --all exclude each other through the count of positional words.
int probeOps(const QStringList &args)
{
    const ProbeArgs a(args, {"all"});
    const bool all = a.has("all");
    if (!a.ok() || a.count() != (all ? 1 : 2)) {
        probeErr("usage: scrivet-probe ops FILE PAGE|--all [--password P]");
        return 2;
    }
    auto loader = openDocument(a);
    if (!loader)
        return 1;
    PdfParser *parser = loader->parser();
    // With no pages last is -1, so --all runs no loop pass and still returns 0.
    int first = 0, last = parser->GetPageCount() - 1;
    if (!all) {
        if (!pageNumberArg(a.at(1), parser->GetPageCount(), &first))
            return 1;
        last = first;
    }
    for (int i = first; i <= last; ++i) {
        if (all)
            probeOut("page " + QByteArray::number(i + 1) + '\n');
        ContentTrace trace;
        // List mode also lets runPage go through a page that has no resources, which it would
        // otherwise skip.
        trace.setListOnly(true);
        trace.setSink([](const QByteArray &line) { probeOut(line + '\n'); });
        runPage(*loader, i, trace);
    }
    return 0;
}

// Shares its argument rules and exit statuses with probeOps, but runs the handlers. A page that
// stops is reported in the output, and the status stays 0.
int probeTrace(const QStringList &args)
{
    const ProbeArgs a(args, {"all", "summary"});
    const bool all = a.has("all");
    if (!a.ok() || a.count() != (all ? 1 : 2)) {
        probeErr("usage: scrivet-probe trace FILE PAGE|--all [--summary] [--password P]");
        return 2;
    }
    auto loader = openDocument(a);
    if (!loader)
        return 1;
    PdfParser *parser = loader->parser();
    int first = 0, last = parser->GetPageCount() - 1;
    if (!all) {
        if (!pageNumberArg(a.at(1), parser->GetPageCount(), &first))
            return 1;
        last = first;
    }
    const bool summary = a.has("summary");
    for (int i = first; i <= last; ++i) {
        // A new trace for each page starts the counts afresh, so a summary line covers one page
        // only.
        ContentTrace trace;
        trace.setRecordLines(!summary);
        trace.setSink([](const QByteArray &line) { probeOut(line + '\n'); });
        // Summary lines carry their own page number, so the heading is left out for them.
        if (all && !summary)
            probeOut("page " + QByteArray::number(i + 1) + '\n');
        const int rc = runPage(*loader, i, trace);
        if (summary)
            probeOut(summaryLine(i + 1, trace.counts, rc != 0) + '\n');
        else if (rc != 0)
            probeOut("stopped\n");
    }
    return 0;
}

int probeBbox(const QStringList &args)
{
    // No flags are listed, so --page and --password each take the next word as their value and
    // FILE stays the only positional word.
    const ProbeArgs a(args);
    if (!a.ok() || a.count() != 1) {
        probeErr("usage: scrivet-probe bbox FILE [--page N] [--password P]");
        return 2;
    }
    auto loader = openDocument(a);
    if (!loader)
        return 1;
    PdfParser *parser = loader->parser();
    int first = 0, last = parser->GetPageCount() - 1;
    if (a.has("page")) {
        if (!pageNumberArg(a.value("page"), parser->GetPageCount(), &first))
            return 1;
        last = first;
    }
    for (int i = first; i <= last; ++i) {
        const gfx_rect_t media = parser->GetPageMediaBox(i);
        ContentTrace trace;
        trace.setRecordLines(false);
        trace.enableBounds(media);
        runPage(*loader, i, trace);
        gfx_rect_t box;
        QByteArray line = "page " + QByteArray::number(i + 1) + " bbox ";
        // The box is filled in only when bounds returns true; a page without marks prints "none"
        // in place of four numbers.
        if (!trace.bounds(&box)) {
            line += "none";
        } else {
            // Bounds are gathered in page user space and turned once at the end, so the printed
            // corners match the page as a reader sees it.
            const gfx_rect_t shown
                = gfx_rect_transform(shownPageMatrix(media, parser->GetPageRotate(i)), box);
            line += ContentTrace::number(shown.x0) + ' ' + ContentTrace::number(shown.y0) + ' '
                + ContentTrace::number(shown.x1) + ' ' + ContentTrace::number(shown.y1);
        }
        probeOut(line + '\n');
    }
    return 0;
}
