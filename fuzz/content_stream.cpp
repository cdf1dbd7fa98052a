// Runs arbitrary bytes as page content through the interpreter (with a trace in place of
// the device, handlers on and in list-only mode), and applies the first dictionary found
// in them as a graphics-state parameter dictionary.
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const int n = int(size > 262144 ? 262144 : size);

    QPDFParser loader;
    for (const bool listOnly : {false, true}) {
        ContentTrace trace;
        trace.setListOnly(listOnly);
        trace.enableBounds({0, 0, 612, 792});
        loader.setContentTrace(&trace);
        pdf_content_state_t *state = loader.newContentState(nullptr, gfx_identity);
        pdf_content_reader_t reader;
        reader.set(bytes, n);
        loader.runBuffer(state, nullptr, nullptr, &reader);
        loader.freeContentState(state);
    }

    // The first "<<" starts a dictionary that is applied as an ExtGState.
    const QByteArray all(bytes, n);
    const int at = int(all.indexOf("<<"));
    if (at >= 0) {
        pdf_content_reader_t reader;
        reader.set(bytes + at + 2, n - at - 2);
        char buffer[1024];
        PdfObject *dict = nullptr;
        if (QPDFParser::parseDictionary(&dict, &reader, buffer, int(sizeof buffer)) == 0) {
            std::unique_ptr<PdfObject> holder(dict);
            ContentTrace trace;
            loader.setContentTrace(&trace);
            pdf_content_state_t *state = loader.newContentState(nullptr, gfx_identity);
            loader.applyExtGState(state, dict);
            const QByteArray paint = "0 0 10 10 re B";
            pdf_content_reader_t paintReader;
            paintReader.set(paint.constData(), int(paint.size()));
            loader.runBuffer(state, nullptr, nullptr, &paintReader);
            loader.freeContentState(state);
        }
    }
    loader.setContentTrace(nullptr);
    return 0;
}
