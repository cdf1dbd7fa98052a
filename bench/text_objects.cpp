// Text objects: building the font catalogue, measuring text bounds and painting glyphs.
// Every paint renders each glyph anew (no glyph cache), so these numbers show what a page of
// text costs per repaint.
#include "graphics/font_face.h"
#include "graphics/sys_font_list.h"
#include "model/PdfShape.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Builds a laid-out line of 54 characters at 12 points. The font must already be in faces as its
// first entry, and zoom is applied last, to the finished layout.
PdfShape makeLine(FontFaceList &faces, double zoom)
{
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789");
    PdfShape s(PdfShape::Text, Qt::black, text, QRectF(10, 20, 10, 12));
    // The glyph records and glyph ids are parallel lists with one entry for each character. They
    // start as placeholders and must have their full length before the layout runs.
    for (int i = 0; i < text.size(); ++i) {
        s.m_glyphs.append({10, 30, 0, 0, 0, 0, 0});
        s.m_glyphIds.append(0);
    }
    s.m_fontSize = 12;
    s.setFont(faces.faceAt(0), 0);
    s.layoutGlyphs(0);
    s.applyZoom(zoom);
    return s;
}

void BM_BuildSystemFontList(benchmark::State &state)
{
    for (auto _ : state) {
        // A new list for every round, so that each build starts from empty.
        SysFontList list;
        buildSystemFontList(list, QStringLiteral("/nonexistent"));
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_BuildSystemFontList)->Unit(benchmark::kMillisecond);

void BM_UpdateTextBounds(benchmark::State &state)
{
    FontFaceList faces;
    addFontFaceFromFile(faces, "DejaVu", kDejaVu, false);
    // The argument is the zoom in percent: 400 gives a factor of 4.0.
    PdfShape s = makeLine(faces, state.range(0) / 100.0);
    for (auto _ : state)
        s.updateTextBounds();
    // Items are glyphs, so the reported rate can be compared between zoom levels and with the
    // painting benchmarks.
    state.SetItemsProcessed(state.iterations() * s.m_glyphs.size());
}
BENCHMARK(BM_UpdateTextBounds)->Arg(100)->Arg(400);

void BM_PaintGlyphBitmaps(benchmark::State &state)
{
    FontFaceList faces;
    addFontFaceFromFile(faces, "DejaVu", kDejaVu, false);
    PdfShape s = makeLine(faces, state.range(0) / 100.0);
    // The second argument is the opacity: 255 paints at full strength, 128 at about half.
    s.m_opacity = state.range(1);
    QImage image(2400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (auto _ : state) {
        // The painter ends with each iteration, since an image can have only one active painter at
        // a time. Its setup is therefore timed along with the glyphs.
        QPainter painter(&image);
        s.paintGlyphBitmaps(&painter);
    }
    state.SetItemsProcessed(state.iterations() * s.m_glyphs.size());
}
BENCHMARK(BM_PaintGlyphBitmaps)->Args({100, 255})->Args({400, 255})->Args({100, 128});

void BM_PaintStrokedText(benchmark::State &state)
{
    FontFaceList faces;
    addFontFaceFromFile(faces, "DejaVu", kDejaVu, false);
    PdfShape s = makeLine(faces, state.range(0) / 100.0);
    // Bold is set once before the loop, so only the painting is timed.
    s.setBold(true, true);
    QImage image(2400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&image);
        s.paintText(&painter);
    }
    state.SetItemsProcessed(state.iterations() * s.m_glyphs.size());
}
BENCHMARK(BM_PaintStrokedText)->Arg(100)->Arg(400);

} // namespace
