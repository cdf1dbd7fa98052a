// Walks over pages and the shape builders: search of the whole document over 1 000 pages
// of 200 text objects that a loader builds on demand (1 page in 100 holds the word), and
// the rates at which the document takes path and text objects from a reading thread.
#include "model/Document.h"

#include <benchmark/benchmark.h>

#include "BenchApplication.h"

#include <QApplication>
#include <QFile>

namespace {

// Times a Document that is filled in memory instead of from a file. The search benchmark hands
// searchAll a LinesLoader, which fills a page when asked, and releases the built pages after each
// pass so that the next pass has to build them again. The two shape benchmarks add the same shape
// over and over to a single page and empty it at intervals. Clean-up between rounds runs with the
// timer paused, and each benchmark calls ensureApp before it creates its Document.
constexpr int kPages = 1000;
constexpr int kShapesPerPage = 200;

using benchsupport::ensureApp;

// Keeps only a reference to the document, so the document must outlive the loader; BM_SearchAll
// declares them in that order.
class LinesLoader : public PageLoader
{
public:
    explicit LinesLoader(Document &doc)
        : m_doc(doc)
    {
    }
    void loadPage(int slot, int, bool) override
    {
        DocPage *p = m_doc.page(slot);
        // A slot without a page is skipped, and so is a page already marked loaded, which would
        // otherwise receive its shapes a second time.
        if (!p || p->loaded)
            return;
        for (int i = 0; i < kShapesPerPage; ++i) {
            const QString text = (slot % 100 == 7 && i == 150)
                ? QStringLiteral("the quick brown needle jumps")
                : QStringLiteral("line %1 of page %2 with some ordinary words").arg(i).arg(slot);
            PdfShape s(PdfShape::Text, Qt::black, text, QRectF(10, 10 + i * 4, 300, 4));
            s.setRect(QRectF(10, 10 + i * 4, 300, 4));
            p->addShape(s, false);
        }
    }

private:
    Document &m_doc;
};

void BM_SearchAll(benchmark::State &state)
{
    ensureApp();
    Document doc(nullptr, 600, 800, QString());
    for (int i = 0; i < kPages; ++i)
        doc.addPage(612, 792, {0, 0, 612, 792});
    doc.layoutPages(false);
    LinesLoader loader(doc);
    for (auto _ : state) {
        // The query has a capital N while the page text has "needle", so a hit depends on a
        // comparison that ignores case.
        doc.searchAll(nullptr, &loader, true, QStringLiteral("Needle"), false);
        // Releasing is kept out of the measurement, but building the pages during the search is
        // part of it.
        state.PauseTiming();
        for (int i = 0; i < kPages; ++i)
            doc.releaseBuiltPage(i);
        state.ResumeTiming();
    }
    // An item is one text shape, so a pass counts 1,000 * 200 = 200,000 items.
    state.SetItemsProcessed(state.iterations() * kPages * kShapesPerPage);
}
BENCHMARK(BM_SearchAll)->Unit(benchmark::kMillisecond);

void BM_AddPathShape(benchmark::State &state)
{
    ensureApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(612, 792, {0, 0, 612, 792});
    // A curve, a line and a closing segment, so the path is not a plain rectangle.
    QPainterPath path;
    path.moveTo(10, 10);
    path.cubicTo(100, 10, 10, 100, 100, 100);
    path.lineTo(10, 100);
    path.closeSubpath();
    int n = 0;
    for (auto _ : state) {
        doc.addPathShape(nullptr, 1, -1, path, QPainterPath(), QBrush(Qt::red), QPen(Qt::black, 1),
                         0);
        // Emptying the page every 10,000 shapes bounds its memory and keeps its length in the same
        // range however many iterations run.
        if (++n == 10000) {
            state.PauseTiming();
            doc.page(0)->clearShapes();
            n = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddPathShape);

void BM_AddTextShape(benchmark::State &state)
{
    ensureApp();
    Document doc(nullptr, 600, 800, QString());
    doc.addPage(612, 792, {0, 0, 612, 792});
    QFile f(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // Without this system font the benchmark reports an error instead of timing text with no face.
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    const QByteArray bytes = f.readAll();
    const int face = doc.addFontFaceFromMemoryDirect(
        reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), "F", "F",
        true, 1);
    const QString text = QStringLiteral("Benchmark text");
    QList<glyph_pos_t> glyphs;
    QList<int> ids;
    // The glyph ids are consecutive numbers, not looked up from the text: its 14 characters get
    // ids 40 to 53, at x = 20, 26 and so on up to 98.
    for (int i = 0; i < text.size(); ++i) {
        glyph_pos_t g;
        g.x = 20 + 6 * i;
        g.y = 100;
        glyphs << g;
        ids << 40 + i;
    }
    int n = 0;
    for (auto _ : state) {
        // The rectangle spans x 20 to 110 and y 90 to 102, which takes in all the glyph origins
        // set above.
        doc.addTextShape(QPainterPath(), 0, gfx_identity, QRect(20, 90, 90, 12), text, Qt::black,
                         Qt::black, face, 10, glyphs, ids, 1, 0, 0, GlyphSnap::Floor);
        if (++n == 10000) {
            state.PauseTiming();
            doc.page(0)->clearShapes();
            n = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddTextShape);

} // namespace
