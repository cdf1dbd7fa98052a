// Running page content through the interpreter (lexer, run loop, graphics state, paths,
// forms) with a trace that only counts, on the large corpus documents.
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The fallback folder is returned unchecked; interpretPages tests the file itself.
QString largeFile(const QString &name)
{
    const QString source = QString::fromUtf8(SCRIVET_SOURCE_DIR);
    QDir root(source + "/../shared/corpus/large");
    if (!root.exists())
        root.setPath(source + "/../../shared/corpus/large");
    return root.filePath(name);
}

// The joined content streams of every page, read once outside the timed loop.
struct Pages
{
    std::unique_ptr<PdfParser> parser;
    QList<QByteArray> contents;
};

// Reads a file once and keeps it for the rest of the run, because the library may call a benchmark
// function several times while it settles the iteration count. The limit counts only on the first
// call for a file; later calls get the pages already read.
Pages &pagesOf(const QString &file, int limit)
{
    static QMap<QString, Pages *> cache;
    // A reference into the map, so the assignment below stores the new entry.
    Pages *&p = cache[file];
    if (!p) {
        p = new Pages;
        p->parser = std::make_unique<PdfParser>(file, QString());
        const int count = std::min(p->parser->GetPageCount(), limit);
        for (int i = 0; i < count; ++i) {
            QByteArray content;
            QVector<PdfObject *> objects;
            p->parser->GetPageContents(i, objects);
            for (PdfObject *o : objects) {
                if (o && o->IsStream())
                    static_cast<PdfStream *>(o)->GetData(content);
                // White space between streams keeps the last token of one from running into the
                // first of the next: q and Q would otherwise read as qQ.
                content.append('\n');
                // GetPageContents hands out references, which are given back here once the bytes
                // are joined.
                PdfObject::Release(o);
            }
            p->contents << content;
        }
    }
    return *p;
}

void interpretPages(benchmark::State &state, const char *name)
{
    const QString file = largeFile(QString::fromLatin1(name));
    if (!QFileInfo(file).isFile()) {
        state.SkipWithError("corpus file missing");
        return;
    }
    Pages &pages = pagesOf(file, int(state.range(0)));
    qint64 bytes = 0;
    for (const QByteArray &c : pages.contents)
        bytes += c.size();
    QPDFParser loader;
    ContentTrace trace;
    trace.setRecordLines(false);
    loader.setContentTrace(&trace);
    for (auto _ : state) {
        for (int i = 0; i < int(pages.contents.size()); ++i) {
            PdfObjectHolder resources(pages.parser->GetPageResources(i));
            PdfObjectHolder fonts(
                pages.parser->Resolve(PdfObject::Lookup(resources.get(), "Font")));
            pdf_content_state_t *st = loader.newContentState(pages.parser.get(), gfx_identity);
            // A reader is used up by one run, so each page gets a new one in each pass; the cached
            // bytes outlive it.
            pdf_content_reader_t reader;
            reader.set(pages.contents[i].constData(), int(pages.contents[i].size()));
            benchmark::DoNotOptimize(loader.runBuffer(st, resources.get(), fonts.get(), &reader));
            loader.freeContentState(st);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // The trace counts on through all passes, so this is the number for one: 3 passes of 1200
    // operators give 3600 / 3 = 1200.
    state.counters["ops"] = trace.counts.ops / double(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(interpretPages, pgfmanual, "pgfmanual.pdf")
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(interpretPages, hyperref, "hyperref.pdf")
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
