// Fonts and text: CMap files, glyph names, loading the fonts of real pages and running a
// page of text through the interpreter. Files come from the shared corpus; the CMaps from
// the cmaps/ folder beside this program.
#include "graphics/gfx_text_span.h"
#include "graphics/sys_font_list.h"
#include "interpreter/CMap.h"
#include "interpreter/GlyphNames.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/QPDFParserFonts.h"
#include "interpreter/pdf_content.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Looks for the corpus beside the source tree, then one folder higher. The second path is taken
// without a check, so callers test that the file exists.
QString corpusFile(const QString &name)
{
    const QString source = QString::fromUtf8(SCRIVET_SOURCE_DIR);
    QDir root(source + "/../shared/corpus/pdf");
    if (!root.exists())
        root.setPath(source + "/../../shared/corpus/pdf");
    return root.filePath(name);
}

// The folder of this program, where the build lays out cmaps/ and fonts/.
QString binDir()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/";
}

// The loader is made once, while each pass loads the map and gives back its reference, so this
// function holds no map from one pass to the next.
void loadCMapFile(benchmark::State &state, const char *name)
{
    CMapFileLoader loader(binDir() + "cmaps/");
    for (auto _ : state) {
        cmap_table_t *map = nullptr;
        if (loader.load(QString::fromLatin1(name), &map) != 0) {
            state.SkipWithError("CMap file missing");
            return;
        }
        benchmark::DoNotOptimize(map->rangeCount);
        map->release();
    }
}
BENCHMARK_CAPTURE(loadCMapFile, UniJIS_UCS2_H, "UniJIS-UCS2-H")->Unit(benchmark::kMillisecond);
// 90ms-RKSJ-V builds on 90ms-RKSJ-H through usecmap, so this case also covers following that
// reference.
BENCHMARK_CAPTURE(loadCMapFile, rksj_usecmap, "90ms-RKSJ-V")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadCMapFile, Adobe_Japan1_UCS2, "Adobe-Japan1-UCS2")
    ->Unit(benchmark::kMillisecond);

// Decoding two-byte text and looking every code up, as Tj does with a named CMap.
void BM_CMapDecodeAndLookup(benchmark::State &state)
{
    CMapFileLoader loader(binDir() + "cmaps/");
    cmap_table_t *map = nullptr;
    if (loader.load(QStringLiteral("UniJIS-UCS2-H"), &map) != 0) {
        state.SkipWithError("CMap file missing");
        return;
    }
    QByteArray text;
    for (int i = 0; i < 4096; ++i) {
        // The steps of 37 wrap within 0x5000, which keeps the codes between 0x4E00 and 0x9DFF. 37
        // shares no factor with 0x5000, so the 4096 codes all differ: i = 1 gives 0x4E25, and i =
        // 554 gives 20498 % 20480 = 18, so 0x4E12.
        const int code = 0x4e00 + (i * 37) % 0x5000;
        // High byte first, the order in which a two-byte code stands in a PDF string: 0x4E25
        // becomes 4E 25.
        text.append(char(code >> 8)).append(char(code & 0xff));
    }
    const auto *begin = reinterpret_cast<const unsigned char *>(text.constData());
    const auto *end = begin + text.size();
    for (auto _ : state) {
        int sum = 0;
        for (const unsigned char *p = begin; p < end;) {
            int code = 0;
            const int n = map->decode(p, end, &code);
            // A decode that consumes nothing would leave p where it is, and the loop would not
            // end.
            if (n <= 0)
                break;
            p += n;
            sum += map->lookup(code);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (text.size() / 2));
    map->release();
}
BENCHMARK(BM_CMapDecodeAndLookup);

// Slots without a name are skipped but still count as items, so the rate is per code of the table,
// not per name looked up.
void BM_GlyphNameToUnicode(benchmark::State &state)
{
    const char *const *names = baseEncodingTable("WinAnsiEncoding");
    for (auto _ : state) {
        int sum = 0;
        for (int c = 0; c < 256; ++c)
            if (names && names[c])
                sum += glyphNameToUnicode(names[c]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_GlyphNameToUnicode);

// Every font of the first page, loaded afresh each time.
void loadPageFonts(benchmark::State &state, const char *file)
{
    const QString path = corpusFile(QString::fromLatin1(file));
    if (!QFileInfo(path).isFile()) {
        state.SkipWithError("corpus file missing");
        return;
    }
    PdfParser parser(path, QString());
    SysFontList catalogue;
    buildSystemFontList(catalogue, binDir());
    PdfObjectHolder resources(parser.GetPageResources(0));
    PdfObjectHolder fonts(parser.Resolve(PdfObject::Lookup(resources.get(), "Font")));
    if (!fonts || !fonts->IsDictionary()) {
        state.SkipWithError("no fonts on page 1");
        return;
    }
    const QStringList keys = static_cast<PdfDictionary *>(fonts.get())->entries.keys();
    int loaded = 0;
    for (auto _ : state) {
        // A new loader for each pass, so nothing it keeps can serve the next one; the parser and
        // the system font list are set up once, outside the timing.
        PdfFontLoader loader(&parser, binDir(), &catalogue);
        for (const QString &key : keys) {
            PdfObjectHolder dict(parser.Resolve(PdfObject::Lookup(fonts.get(), key)));
            pdf_font_info_t *info = nullptr;
            if (dict && loader.load_font(&info, dict.get()) == 0) {
                ++loaded;
                pdf_font_info_release(info);
            }
        }
    }
    // loaded grows over all passes, so it is divided back to fonts per pass: 3 fonts in 10 passes
    // give 30 / 10 = 3. A font that fails to load lowers the figure, and the lower bound of 1
    // keeps the division defined.
    state.counters["fonts"] = double(loaded) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK_CAPTURE(loadPageFonts, truetype, "pdfjs/160F-2019.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadPageFonts, cid_cff, "pdfjs/cid_cff.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadPageFonts, type3, "pdfjs/pr4922.pdf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadPageFonts, named_cmap, "pdfjs/issue3521.pdf")->Unit(benchmark::kMillisecond);

// The first page run through the interpreter with no device: text operators, the page
// font cache and span building.
void runTextPage(benchmark::State &state, const char *file)
{
    const QString path = corpusFile(QString::fromLatin1(file));
    QPDFParser loader;
    loader.setResourceDirectory(binDir());
    if (!QFileInfo(path).isFile() || loader.openFile(path, QString()) != 0) {
        state.SkipWithError("corpus file missing");
        return;
    }
    PdfParser *parser = loader.parser();
    const QByteArray bytes = QPDFParser::pageContentBytes(parser, 0);
    PdfObjectHolder resources(parser->GetPageResources(0));
    PdfObjectHolder fonts(parser->Resolve(PdfObject::Lookup(resources.get(), "Font")));
    int64_t glyphs = 0;
    // Spans are reported here while the content runs, which gives a glyph count although nothing
    // is drawn.
    loader.onTextSpan = [&glyphs](const gfx_text_span_t *span, const gfx_matrix_t &, int) {
        glyphs += span->count;
    };
    for (auto _ : state) {
        // A run uses up its reader, so each pass fills a new one from the same bytes.
        pdf_content_reader_t reader;
        pdf_content_reader_fill(&reader, bytes);
        pdf_content_state_t *s = loader.newContentState(parser, gfx_identity);
        loader.runBuffer(s, resources.get(), fonts.get(), &reader);
        loader.freeContentState(s);
        pdf_content_reader_free(&reader);
        // Lets go of the fonts this pass loaded, so that the next one pays for loading them again
        // instead of finding them in the cache.
        loader.releasePageFonts();
    }
    // glyphs already holds the sum over all passes, so it is not multiplied by the iteration
    // count: 2236 glyphs in 10 passes make 22360.
    state.SetItemsProcessed(glyphs);
}
BENCHMARK_CAPTURE(runTextPage, truetype_2236_glyphs, "pdfjs/160F-2019.pdf")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runTextPage, tracemonkey_4282_glyphs,
                  "pdfjs/tracemonkey_annotation_on_page_8.pdf")
    ->Unit(benchmark::kMillisecond);

} // namespace
