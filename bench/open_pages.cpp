// Opening a PDF and reading its page list (cross-reference data, catalog, page tree with
// inherited boxes), on files of the shared corpus.
#include "pdf/PdfParser.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// The corpus files the benchmark opens: the largest PDFs of each folder, so that the
// numbers reflect real cross-reference tables and page trees rather than process start-up.
const QStringList &corpusSample()
{
    static const QStringList files = [] {
        QStringList out;
        // ../shared/corpus beside the source tree (or beside the folder of worktrees).
        const QString source = QString::fromUtf8(SCRIVET_SOURCE_DIR);
        QDir root(source + "/../shared/corpus/pdf");
        if (!root.exists())
            root.setPath(source + "/../../shared/corpus/pdf");
        for (const QString &sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFileInfoList infos
                = QDir(root.filePath(sub)).entryInfoList({"*.pdf"}, QDir::Files, QDir::Size);
            for (int i = 0; i < std::min<qsizetype>(infos.size(), 8); ++i)
                out << infos.at(i).absoluteFilePath();
        }
        return out;
    }();
    return files;
}

void openAndListPages(benchmark::State &state, const QString &file)
{
    qint64 bytes = QFileInfo(file).size();
    for (auto _ : state) {
        PdfParser parser(file, QString());
        int pages = parser.GetPageCount();
        for (int i = 0; i < pages; ++i) {
            benchmark::DoNotOptimize(parser.GetPageMediaBox(i));
            benchmark::DoNotOptimize(parser.GetPageRotate(i));
        }
        benchmark::DoNotOptimize(pages);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_OpenAllSample(benchmark::State &state)
{
    const QStringList &files = corpusSample();
    if (files.isEmpty()) {
        state.SkipWithError("corpus not found beside the source tree");
        return;
    }
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(f).size();
    for (auto _ : state) {
        int pages = 0;
        for (const QString &f : files) {
            PdfParser parser(f, QString());
            pages += parser.GetPageCount();
        }
        benchmark::DoNotOptimize(pages);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_OpenAllSample)->Unit(benchmark::kMillisecond);

// One benchmark per sampled file, registered at start-up.
const bool registered = [] {
    for (const QString &f : corpusSample()) {
        const std::string name = "BM_OpenPages/" + QFileInfo(f).fileName().toStdString();
        benchmark::RegisterBenchmark(name.c_str(), openAndListPages, f)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
