// Opening XPS packages (package structure, page sizes) and building their pages into a
// recording document, on the minbar files of the shared corpus.
#include "model/RecordingDocument.h"
#include "xps/XpsParser.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// Registers two benchmarks for each package found on disk, instead of naming them in the source.
// The initialiser of registered runs before main and calls minbarFiles, whose local static scans
// the folder once, on first use. Each file name then becomes part of a benchmark name, and its
// path is the argument of openPackage or buildPages. If neither folder exists the list is empty
// and nothing is registered.
const QStringList &minbarFiles()
{
    static const QStringList files = [] {
        const QString source = QString::fromUtf8(SCRIVET_SOURCE_DIR);
        QDir root(source + "/../shared/corpus/xps/minbar");
        if (!root.exists())
            root.setPath(source + "/../../shared/corpus/xps/minbar");
        QStringList out;
        // Sorting by name keeps the registration order the same from run to run.
        for (const QFileInfo &info : root.entryInfoList({"*.xps"}, QDir::Files, QDir::Name))
            out << info.absoluteFilePath();
        return out;
    }();
    return files;
}

// The document and the loader are created and destroyed inside the loop, so their set-up and
// tear-down are timed too.
void openPackage(benchmark::State &state, const QString &file)
{
    for (auto _ : state) {
        RecordingDocument doc;
        xpsParser loader;
        benchmark::DoNotOptimize(loader.openFile(file, nullptr, &doc));
    }
}

// Every page built once per iteration, fonts included (a new loader each time).
void buildPages(benchmark::State &state, const QString &file)
{
    // Sums over all iterations; kAvgIterations below divides it again, so the counter shows the
    // shapes of one pass.
    qint64 shapes = 0;
    for (auto _ : state) {
        RecordingDocument doc;
        xpsParser loader;
        if (!loader.openFile(file, nullptr, &doc)) {
            state.SkipWithError("cannot open");
            return;
        }
        for (int page = 0; page < loader.pageCount(); ++page) {
            // The same index is given twice, so a page lands in the slot of its own number, where
            // the next line counts its shapes.
            loader.loadPage(page, page, false);
            shapes += doc.pages[page].shapes.size();
        }
    }
    state.counters["shapes"]
        = benchmark::Counter(double(shapes), benchmark::Counter::kAvgIterations);
}

// The value is not the point: a namespace-scope variable gives the lambda a moment to run before
// main.
const bool registered = [] {
    for (const QString &file : minbarFiles()) {
        const std::string name = QFileInfo(file).fileName().toStdString();
        benchmark::RegisterBenchmark(("XpsOpen/" + name).c_str(), openPackage, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("XpsBuildPages/" + name).c_str(), buildPages, file)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
