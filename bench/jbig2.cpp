// JBIG2 decoding: the JBIG2 images of the shared corpus (generic, refinement, text with
// symbol dictionaries, halftone), extracted with pdfimages at start-up, decoded whole.

#include "pdf/jbig2/Jbig2Decoder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <vector>

namespace {

// The name is the file name with .pdf, as decodeOne compares it. The globals are the shared
// segments an embedded stream may refer to, and stay empty when none were extracted.
struct Stream
{
    QString name;
    QByteArray data;
    QByteArray globals;
};

// A file that cannot be opened reads as empty, which corpusStreams and decode take as no stream or
// no globals.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The static is filled by the first call, so extraction happens once per process and outside the
// timed loops.
const std::vector<Stream> &corpusStreams()
{
    static const std::vector<Stream> streams = [] {
        std::vector<Stream> out;
        // ../shared/corpus beside the source tree (or beside the folder of worktrees).
        QString corpus = QStringLiteral(SCRIVET_SOURCE_DIR "/../shared/corpus/pdf/pdfjs");
        if (!QDir(corpus).exists())
            corpus = QStringLiteral(SCRIVET_SOURCE_DIR "/../../shared/corpus/pdf/pdfjs");
        const QString tmp = QDir::tempPath() + QStringLiteral("/scrivet-bench-jbig2");
        QDir().mkpath(tmp);
        const QStringList pdfs = QDir(corpus).entryList(
            {QStringLiteral("bitmap-*.pdf"), QStringLiteral("jbig2_*.pdf")}, QDir::Files,
            QDir::Name);
        for (const QString &pdf : pdfs) {
            const QString prefix = tmp + QLatin1Char('/') + QFileInfo(pdf).completeBaseName();
            // Files from an earlier run are used again, so a PDF changed under the same name is
            // not extracted anew while its old output remains. Only the first image counts:
            // bitmap-symbol.pdf is read from bitmap-symbol-000.jb2e and, for its globals,
            // bitmap-symbol-000.jb2g.
            if (!QFile::exists(prefix + QStringLiteral("-000.jb2e")))
                QProcess::execute(
                    QStringLiteral("pdfimages"),
                    {QStringLiteral("-all"), corpus + QLatin1Char('/') + pdf, prefix});
            Stream s;
            s.name = pdf;
            s.data = readAll(prefix + QStringLiteral("-000.jb2e"));
            s.globals = readAll(prefix + QStringLiteral("-000.jb2g"));
            // If pdfimages is missing or writes no such file, the data is empty and the PDF is
            // left out.
            if (!s.data.isEmpty())
                out.push_back(s);
        }
        return out;
    }();
    return streams;
}

// Runs the whole life of a decoder, so creating and destroying it are part of the measured time.
qint64 decode(const Stream &s)
{
    Jbig2Decoder *d = nullptr;
    jbig2Create(&d);
    jbig2Decode(&d, reinterpret_cast<const uint8_t *>(s.data.constData()), s.data.size(),
                s.globals.isEmpty() ? nullptr
                                    : reinterpret_cast<const uint8_t *>(s.globals.constData()),
                s.globals.size());
    // Read before the decoder is destroyed. This is the page size in bytes, so the item rates
    // built on it count bytes.
    const qint64 pixels = jbig2PageByteSize(&d);
    jbig2Destroy(&d);
    return pixels;
}

void decodeCorpus(benchmark::State &state)
{
    const auto &streams = corpusStreams();
    if (streams.empty()) {
        state.SkipWithError("no JBIG2 streams (corpus or pdfimages missing)");
        return;
    }
    qint64 pixels = 0;
    for (auto _ : state)
        for (const Stream &s : streams)
            pixels += decode(s);
    // The sum already covers all passes, so it is not multiplied by the iteration count.
    state.SetItemsProcessed(pixels);
    state.counters["streams"] = double(streams.size());
}
BENCHMARK(decodeCorpus)->Unit(benchmark::kMillisecond);

// One stream of each coding, by name.
void decodeOne(benchmark::State &state, const char *name)
{
    for (const Stream &s : corpusStreams()) {
        if (s.name != QLatin1String(name))
            continue;
        // Only the matching stream reaches the timed loop; a name without a match ends at the skip
        // below.
        qint64 pixels = 0;
        for (auto _ : state)
            pixels += decode(s);
        state.SetItemsProcessed(pixels);
        return;
    }
    state.SkipWithError("stream not found");
}
BENCHMARK_CAPTURE(decodeOne, generic, "bitmap-template1.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeOne, refinement, "bitmap-refine-page.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeOne, text, "bitmap-symbol.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeOne, textHuffman, "bitmap-symbol-symhuff-texthuff.pdf")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeOne, halftone, "bitmap-halftone.pdf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decodeOne, halftoneMmr, "bitmap-halftone-10bpp-mmr.pdf")
    ->Unit(benchmark::kMicrosecond);

} // namespace
