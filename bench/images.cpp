// Decoding the images of the corpus into pixmaps (filters, colour conversion, Decode,
// masks), grouped by the image's last filter. The image XObjects of the first pages of one
// file in eight below ../shared/corpus/pdf are found once outside the timed loop.
#include "graphics/gfx_pixmap.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Takes the files at 0, 8, 16 and so on of the sorted list: 20 files leave 3 to parse.
constexpr int kStride = 8;
constexpr int kPagesPerFile = 5;
// Once a family holds this many, later images are passed over, so file and page order decide which
// ones are measured.
constexpr int kImagesPerFamily = 150;

// FamilyCount is not a family: it sizes the image lists, so it has to stay last.
enum Family { Flate, Dct, Jpx, Jbig2, Ccitt, FamilyCount };

// Gives an empty string when the corpus is in neither place; corpus() then stays without images
// and the benchmarks are skipped.
QString corpusRoot()
{
    const QString source = QString::fromUtf8(SCRIVET_SOURCE_DIR);
    QDir root(source + "/../shared/corpus/pdf");
    if (!root.exists())
        root.setPath(source + "/../../shared/corpus/pdf");
    return root.exists() ? root.absolutePath() : QString();
}

// The parser is borrowed from Corpus::parsers and must live as long as the image, since the stream
// is decoded through it.
struct Image
{
    PdfParser *parser;
    PdfObject *stream; // owned reference
};

struct Corpus
{
    std::vector<std::unique_ptr<PdfParser>> parsers;
    std::vector<Image> images[FamilyCount];
};

// Filter may be one name or an array of names applied in order, so in an array the last entry
// decides: for [FlateDecode DCTDecode] the count is 2 and item 1, DCTDecode, is compared.
bool lastFilterIs(PdfParser *parser, PdfObject *stream, const char *name)
{
    PdfObjectHolder filter(parser->Resolve(PdfObject::Lookup(stream, "Filter")));
    if (PdfObject::IsNameOf(filter.get(), name))
        return true;
    const int count = PdfObject::ArrayLength(filter.get());
    return count > 0 && PdfObject::IsNameOf(filter->GetItem(count - 1), name);
}

// Flate is the fallback: it also takes in images with no filter and those ending in another one,
// such as LZWDecode or RunLengthDecode.
Family familyOf(PdfParser *parser, PdfObject *stream)
{
    if (lastFilterIs(parser, stream, "DCTDecode"))
        return Dct;
    if (lastFilterIs(parser, stream, "JPXDecode"))
        return Jpx;
    if (lastFilterIs(parser, stream, "JBIG2Decode"))
        return Jbig2;
    if (lastFilterIs(parser, stream, "CCITTFaxDecode"))
        return Ccitt;
    return Flate;
}

// Built on the first call and not freed, so the families share one scan, and the parsers and
// stream references stay valid for every benchmark.
Corpus &corpus()
{
    static Corpus *c = nullptr;
    if (c)
        return *c;
    c = new Corpus;
    const QString root = corpusRoot();
    if (root.isEmpty())
        return *c;
    QStringList files;
    QDirIterator it(root, {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Directory iteration promises no order; sorting makes each run over an unchanged corpus
    // choose the same files.
    files.sort();
    for (qsizetype i = 0; i < files.size(); i += kStride) {
        auto parser = std::make_unique<PdfParser>(files.at(i), QString());
        const int pages = std::min(parser->GetPageCount(), kPagesPerFile);
        bool used = false;
        for (int p = 0; p < pages; ++p) {
            PdfObjectHolder resources(parser->GetPageResources(p));
            PdfObjectHolder xobjects(
                parser->Resolve(PdfObject::Lookup(resources.get(), "XObject")));
            if (!xobjects || !xobjects->IsDictionary())
                continue;
            const auto &entries = static_cast<PdfDictionary *>(xobjects.get())->entries;
            for (auto e = entries.cbegin(); e != entries.cend(); ++e) {
                // Resolve hands over a reference: it is either stored in the list, which then owns
                // it, or released before moving on.
                PdfObject *stream = parser->Resolve(e.value());
                if (!stream || !stream->IsStream()
                    || !PdfObject::IsNameOf(PdfObject::Lookup(stream, "Subtype"), "Image")) {
                    PdfObject::Release(stream);
                    continue;
                }
                auto &list = c->images[familyOf(parser.get(), stream)];
                if (int(list.size()) >= kImagesPerFamily) {
                    PdfObject::Release(stream);
                    continue;
                }
                list.push_back({parser.get(), stream});
                used = true;
            }
        }
        // A parser is kept only if a stored image points to it; otherwise it is destroyed at the
        // end of this turn.
        if (used)
            c->parsers.push_back(std::move(parser));
    }
    return *c;
}

void decodeImages(benchmark::State &state, Family family)
{
    const std::vector<Image> &images = corpus().images[family];
    if (images.empty()) {
        state.SkipWithError("no such images in the corpus sample");
        return;
    }
    QPDFParser loader;
    qint64 pixels = 0;
    int failed = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counters describe one pass over the images, however many
        // were run.
        pixels = 0;
        failed = 0;
        for (const Image &image : images) {
            pdf_content_state_t *st = loader.newContentState(image.parser, gfx_identity);
            gfx_pixmap_t *pix = nullptr;
            if (loader.loadImageXObject(st, &pix, image.stream) == 0 && pix)
                pixels += qint64(pix->w) * pix->h;
            else
                ++failed;
            gfx_pixmap_drop(pix);
            loader.freeContentState(st);
        }
    }
    state.counters["images"] = double(images.size());
    state.counters["failed"] = failed;
    state.counters["Mpixels"] = double(pixels) / 1e6;
    state.SetItemsProcessed(state.iterations() * qint64(images.size()));
}

} // namespace

BENCHMARK_CAPTURE(decodeImages, flate_and_raw, Flate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeImages, dct, Dct)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeImages, jpx, Jpx)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeImages, jbig2, Jbig2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeImages, ccitt, Ccitt)->Unit(benchmark::kMillisecond);
