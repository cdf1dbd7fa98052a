// Opening the large documents (../shared/corpus/large) and reading their page lists in
// process: what "scrivet-probe pages" spends in the engine itself, without process
// start-up. bench/open_large_vs_pdfinfo.sh sets these times beside pdfinfo's whole run.
#include "core/LargePages.h"
#include "pdf/PdfParser.h"

#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QFileInfoList largeFiles()
{
    const QString source = QString::fromUtf8(SCRIVET_SOURCE_DIR);
    QDir root(source + "/../shared/corpus/large");
    if (!root.exists())
        root.setPath(source + "/../../shared/corpus/large");
    // SCRIVET_LARGE_DIR names another folder of held-out files.
    const QByteArray other = qgetenv("SCRIVET_LARGE_DIR");
    if (!other.isEmpty())
        root.setPath(QString::fromLocal8Bit(other));
    return root.entryInfoList({"*.pdf"}, QDir::Files, QDir::Name);
}

void openAndListPages(benchmark::State &state, const QString &file)
{
    for (auto _ : state) {
        auto parser = std::make_unique<PdfParser>(file, QString());
        const int pages = parser->GetPageCount();
        for (int i = 0; i < pages; ++i) {
            benchmark::DoNotOptimize(parser->GetPageMediaBox(i));
            benchmark::DoNotOptimize(parser->GetPageCropBox(i));
            benchmark::DoNotOptimize(parser->GetPageRotate(i));
            benchmark::DoNotOptimize(parser->GetPageObjectNumber(i));
        }
        if (pages == 0)
            state.SkipWithError("no pages");
        // Closing the document is not opening it: its release is left out of the time.
        state.PauseTiming();
        parser.reset();
        state.ResumeTiming();
    }
}

const bool registered = [] {
    // As the programs do first thing in main.
    preferLargeHeapPages();
    for (const QFileInfo &f : largeFiles()) {
        const std::string name = "BM_OpenLarge/" + f.fileName().toStdString();
        benchmark::RegisterBenchmark(name.c_str(), openAndListPages, f.absoluteFilePath())
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
