// Opening damaged files: the whole-file scan, the object-stream pass and the catalog search
// of the repair, against the normal opening of the same file with its table intact.

#include "pdf/PdfParser.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace {

// A file of `pages` pages, each with a small content stream; with or without its table.
QString writeFile(int pages, bool intact)
{
    const QString path
        = QDir::tempPath() + QString("/scrivet-bench-repair-%1-%2.pdf").arg(pages).arg(intact);
    // A file from an earlier run is reused as it is. After a change to the contents written below,
    // the old files in the temporary folder must be deleted or they will still be measured.
    if (QFile::exists(path))
        return path;
    QByteArray out = "%PDF-1.4\n";
    // Object 1 is the catalog, 2 the page tree, and page i takes 3 + 2i with its content at 4 +
    // 2i. The highest number is thus 2 * pages + 2, and slot 0 stands for the free entry: 1,000
    // pages need 2,003 slots.
    QVector<qint64> offsets(2 * pages + 3, 0);
    auto add = [&](int n, const QByteArray &body) {
        // The offset must be noted before the object is appended, since the table points at its
        // first byte.
        offsets[n] = out.size();
        out += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        add(page,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents "
                + QByteArray::number(page + 1) + " 0 R >>");
        // The length of 44 counts the text line with its newline.
        add(page + 1,
            "<< /Length 44 >>\nstream\nBT /F1 24 Tf 72 720 Td (Potato) Tj ET 0 0 m\n"
            "endstream");
    }
    const qint64 xrefAt = out.size();
    if (intact) {
        out += "xref\n0 " + QByteArray::number(offsets.size()) + "\n0000000000 65535 f \n";
        // Table entries must be exactly 20 bytes each, hence the padding to ten digits and the
        // space before the newline.
        for (int i = 1; i < offsets.size(); ++i)
            out += QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(offsets.size()) + " /Root 1 0 R >>\n";
    }
    // The damaged form has neither table nor trailer, and its startxref of 0 points at the file
    // header. Nothing names the catalog, so it has to be searched for.
    out += "startxref\n" + QByteArray::number(intact ? xrefAt : 0) + "\n%%EOF\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(out);
    return path;
}

void openFile(benchmark::State &state, bool intact)
{
    const QString path = writeFile(int(state.range(0)), intact);
    for (auto _ : state) {
        PdfParser parser(path, QString());
        // An intact file must open without repair and a damaged one only with it, so equal flags
        // mean that the wrong path was timed.
        if (!parser.IsLoaded() || parser.IsRepaired() == intact)
            state.SkipWithError("unexpected opening result");
        benchmark::DoNotOptimize(parser.GetPageCount());
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

void BM_OpenIntact(benchmark::State &state)
{
    openFile(state, true);
}

void BM_OpenRepaired(benchmark::State &state)
{
    openFile(state, false);
}

} // namespace

BENCHMARK(BM_OpenIntact)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRepaired)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
