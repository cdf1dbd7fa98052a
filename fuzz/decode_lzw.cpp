// LZW with either code-width rule.
#include "pdf/PdfDecoders.h"

#include <cstddef>
#include <cstdint>

// The low bit of the first byte sets the decoder's first argument and the remaining bytes are its
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray in(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray out;
    PdfLzwDecoder decoder(data[0] & 1, 16 << 20);
    decoder.Decode(in, out);
    return 0;
}
