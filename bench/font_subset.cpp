// The writer's subset font program: building it for 100 and 5,000 glyphs of the Droid
// fallback face (a large CJK TrueType face), and encoding a page-sized one-bit image as JBIG2.
#include "graphics/font_face.h"
#include "pdf/jbig2/Jbig2GenericEncoder.h"
#include "writer/QFontSubset.h"

#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QString fallbackFont()
{
    const QString beside = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()
        + "/fonts/droid/DroidSansFallback.ttf";
    return QFileInfo::exists(beside)
        ? beside
        : QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf");
}

void subsetProgram(benchmark::State &state)
{
    FontFaceList faces;
    FT_Face face = faces.faceAt(addFontFaceFromFile(faces, "bench", fallbackFont(), false));
    if (!face) {
        state.SkipWithError("DroidSansFallback missing");
        return;
    }
    const int glyphs = int(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        QFontSubset subset(face, 0, 1);
        subset.faceData = true;
        // Spread over the face, as the characters of a CJK text are.
        const int step = std::max(1, int(face->num_glyphs / glyphs));
        for (int i = 1; i <= glyphs; ++i)
            subset.subsetGlyphIndex(int((i * step) % face->num_glyphs), 0x4E00 + i);
        const QByteArray program = subset.buildSubsetProgram();
        bytes = program.size();
        benchmark::DoNotOptimize(program.constData());
    }
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * glyphs);
}
BENCHMARK(subsetProgram)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

// A letter page at 300 dpi of text-like rows.
void jbig2Page(benchmark::State &state)
{
    const int w = 2550, h = 3300;
    const int stride = ((w + 31) / 32) * 4;
    std::vector<uchar> rows(size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((y % 40 < 24) && ((x / 7 + y / 40) % 6 < 4) && (x * 31 + y * 17) % 11 < 6)
                rows[size_t(y) * stride + x / 8] |= uchar(0x80 >> (x % 8));
        }
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray coded = Jbig2GenericEncoder::encode(rows.data(), stride, w, h);
        bytes = coded.size();
        benchmark::DoNotOptimize(coded.constData());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(jbig2Page)->Unit(benchmark::kMillisecond);

} // namespace
