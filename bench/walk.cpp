// Walk benchmark: open a corpus file and run every object and stream through the parser
// and the filter chain, as `scrivet-probe walk` does. One benchmark per file.
#include "pdf/PdfParser.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The corpus beside the checkout (or beside the worktrees' folder).
QString corpusFile(const char *relative)
{
    // The bases are tried in order and the first that holds the file wins, so a copy beside the
    // checkout hides one a level further up.
    for (const char *up : {"/../shared/corpus/pdf", "/../../shared/corpus/pdf"}) {
        const QString path = QDir(QString(SCRIVET_SOURCE_DIR) + up).filePath(relative);
        if (QFileInfo::exists(path))
            return path;
    }
    // The null string counts as empty, which is how walkFile learns that the file is in neither
    // place.
    return QString();
}

// The path is looked up once, outside the timing. Each iteration then builds a new parser, so
// opening the file is timed together with the walk.
void walkFile(benchmark::State &state, const char *relative)
{
    const QString path = corpusFile(relative);
    if (path.isEmpty()) {
        state.SkipWithError("corpus file missing");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        PdfParser parser(path, QString());
        if (!parser.IsLoaded()) {
            state.SkipWithError("cannot open");
            return;
        }
        // Starting again from zero makes the counter show the bytes of one pass, not a sum that
        // grows with the number of iterations.
        bytes = 0;
        // Object 0 heads the free list in a PDF cross-reference table and is never a real object,
        // so the walk starts at 1.
        for (int n = 1; n < parser.GetXRefSize(); ++n) {
            const PdfXRefEntry e = parser.GetXRefEntry(n);
            // As in PDF cross-reference streams, type 1 is an object at a file offset and type 2
            // one packed in an object stream; other entries have nothing to load.
            if (e.type != 1 && e.type != 2)
                continue;
            PdfObjectHolder object(parser.GetObject(n));
            if (object && object->IsStream()) {
                auto *stream = static_cast<PdfStream *>(object.get());
                // A stream without data adds nothing to the total, and the walk goes on.
                if (stream->data)
                    bytes += stream->data->size();
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["decoded_bytes"] = double(bytes);
    // Throughput counts the file's size on disk, while decoded_bytes counts what came out of the
    // streams, so the two can differ widely.
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

} // namespace

BENCHMARK_CAPTURE(walkFile, images, "qpdf/image-streams.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkFile, xfa, "pdfjs/xfa_filled_imm1344e.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkFile, text, "pdfjs/issue5567.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkFile, fax, "qpdf/fax-decode-parms.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkFile, inline_images, "qpdf/large-inline-image.pdf")
    ->Unit(benchmark::kMillisecond);
