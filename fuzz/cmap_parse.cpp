// CMap text: parsing, then decoding the input itself as a string and every lookup.
#include "interpreter/CMap.h"

#include <cstddef>
#include <cstdint>

// Uses the same bytes twice, first as CMap source and then, if that parses, as a string to decode
// with the resulting table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    cmap_table_t *cmap = nullptr;
    if (parseCMap(text, &cmap) != 0)
        return 0;
    const unsigned char *p = data;
    const unsigned char *end = data + size;
    int values[cmap_table_t::maxResults];
    while (p < end) {
        uint32_t code = 0;
        const int used = cmap->decode(p, end, &code);
        // A decode that consumes nothing would leave p in place and loop forever.
        if (used <= 0)
            break;
        p += used;
        cmap->lookup(code);
        cmap->lookupFull(code, values);
    }
    // Steps of 7 sample the two-byte range, 9,363 codes from 0 to 65534, whether or not the input
    // contains them.
    for (int code = 0; code <= 0xffff; code += 7) {
        cmap->lookup(code);
        cmap->lookupFull(code, values);
    }
    cmap->release();
    return 0;
}
