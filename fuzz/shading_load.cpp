// Shading dictionaries and mesh data from arbitrary bytes: the text before the first NUL
// byte is the shading dictionary, the bytes after it are its stream data. Loads the
// shading (and, through it, its colour space and functions) and drops it.
#include "graphics/gfx_shading.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/StreamDevice.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const auto *text = reinterpret_cast<const char *>(data);
    const auto *nul = static_cast<const char *>(std::memchr(text, 0, size));
    const int dictLength = nul ? int(nul - text) : int(size);
    PdfParser dictParser(text, dictLength);
    std::unique_ptr<PdfObject> dict(dictParser.ParseObject());
    if (!dict || !dict->IsDictionary())
        return 0;
    PdfStream stream;
    stream.dict = static_cast<PdfDictionary *>(dict.release());
    const int rest = nul ? int(size) - dictLength - 1 : 0;
    stream.SetData(new StreamDevice(QByteArray(nul ? nul + 1 : text, rest)));

    QPDFParser loader;
    auto state = std::make_unique<pdf_content_state_t>();
    gfx_shading_t *shading = nullptr;
    if (loader.loadShadingPattern(state.get(), &shading, &stream) == 0)
        gfx_shading_drop(shading);
    return 0;
}
