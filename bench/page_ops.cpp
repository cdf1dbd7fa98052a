// Page commands on a large file whose pages were never read, with the thumbnail strip in
// step: deleting 1,000 pages, moving a range of 1,000 pages to the end and dropping 1,000
// dragged thumbnails. The file is opened afresh (untimed) before each run.
#include "app/PageCommands.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QThumbnailsList.h"

#include <benchmark/benchmark.h>

#include "BenchApplication.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

namespace {

using benchsupport::ensureApp;

QString largeFile()
{
    // The SCRIVET_CORPUS folder is tried first, then the corpus one, two and three levels above
    // the source directory. The first base that holds the file wins, and an empty result tells the
    // caller that none did.
    const QString env = qEnvironmentVariable("SCRIVET_CORPUS");
    for (const QString &base : {env, QStringLiteral(SCRIVET_SOURCE_DIR "/../shared/corpus"),
                                QStringLiteral(SCRIVET_SOURCE_DIR "/../../shared/corpus"),
                                QStringLiteral(SCRIVET_SOURCE_DIR "/../../../shared/corpus")}) {
        const QString path = base + "/large/source3.pdf";
        // With the variable unset, base is empty and path would read "/large/source3.pdf" at the
        // root of the file system, so an empty base is passed over.
        if (!base.isEmpty() && QFileInfo::exists(path))
            return path;
    }
    return QString();
}

// One freshly opened document with its thumbnail strip, loader and page commands. The parts are
// joined by raw pointers while this struct owns them, so they must be built in the order of the
// constructor and released together.
struct Opened
{
    Opened()
    {
        doc = std::make_unique<Document>(nullptr, 600, 800, QString());
        strip = std::make_unique<QThumbnailsList>();
        strip->setDocument(doc.get());
        loader = std::make_unique<QPDFParser>(nullptr, 0);
        loader->setDocument(doc.get());
        loader->setThumbnails(strip.get());
        // More than 1,000 pages are required because the operations take 1,000 pages and still
        // need some left as a place to move them to.
        ok = loader->openFile(largeFile(), QString()) == 0 && doc->pageCount() > 1000;
        doc->layoutPages(false);
        commands = std::make_unique<PageCommands>(doc.get(), strip.get());
    }
    ~Opened()
    {
        // The users go before what they point to: commands and loader first, then the strip, and
        // the document last.
        commands.reset();
        loader.reset();
        strip.reset();
        doc.reset();
    }
    std::unique_ptr<Document> doc;
    std::unique_ptr<QThumbnailsList> strip;
    std::unique_ptr<QPDFParser> loader;
    std::unique_ptr<PageCommands> commands;
    bool ok = false;
};

// Times op alone on a new Opened for each iteration. Reuse would not do, since the first run
// changes the page order and may leave pages read.
template<typename Op> void runOnFreshFile(benchmark::State &state, Op op)
{
    ensureApp();
    if (largeFile().isEmpty()) {
        state.SkipWithError("large/source3.pdf not found (set SCRIVET_CORPUS)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto opened = std::make_unique<Opened>();
        if (!opened->ok) {
            state.SkipWithError("source3.pdf could not be opened");
            return;
        }
        state.ResumeTiming();
        op(*opened);
        state.PauseTiming();
        // Released by hand while the clock is stopped; left to the end of the scope, the teardown
        // would fall into the timed part.
        opened.reset();
        state.ResumeTiming();
    }
}

void BM_DeleteUnreadPages(benchmark::State &state)
{
    runOnFreshFile(state, [](Opened &o) { o.commands->deletePageRange(0, 999, nullptr); });
}
// The iteration count is fixed because the library otherwise picks it from the measured time, and
// the untimed opening of the file would be repeated far more often.
BENCHMARK(BM_DeleteUnreadPages)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MoveUnreadPageRange(benchmark::State &state)
{
    runOnFreshFile(
        state, [](Opened &o) { o.commands->movePageRange(1, 1000, o.doc->pageCount(), nullptr); });
}
BENCHMARK(BM_MoveUnreadPageRange)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DropUnreadPages(benchmark::State &state)
{
    runOnFreshFile(state, [](Opened &o) {
        QList<int> pages;
        for (int i = 0; i < 1000; ++i)
            pages << i;
        o.commands->dropPages(pages, o.doc->pageCount() - 1);
    });
}
BENCHMARK(BM_DropUnreadPages)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
