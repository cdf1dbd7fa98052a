// Inline images from arbitrary bytes: the bytes are content that follows a BI keyword.
// Parses images one after the other, as a content run would after each EI, and drops them.
#include "graphics/gfx_pixmap.h"
#include "interpreter/QPDFParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QPDFParser loader;
    auto state = std::make_unique<pdf_content_state_t>();
    pdf_content_reader_t reader;
    reader.set(reinterpret_cast<const char *>(data), int(size));
    for (int images = 0; images < 16 && reader.position < reader.length; ++images) {
        const int before = reader.position;
        gfx_pixmap_t *pixmap = nullptr;
        const int result = loader.parseInlineImage(state.get(), nullptr, &reader, &pixmap);
        gfx_pixmap_drop(pixmap);
        if (result < 0 || reader.position <= before)
            break;
    }
    return 0;
}
