// ASCIIHex, ASCII85 and RunLength over the same bytes.
#include "pdf/PdfDecoders.h"

#include <cstddef>
#include <cstdint>

// Gives one copy of the input to three decoders in turn, clearing the shared output between them
// so that each starts empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray out;
    asciiHexDecodeBytes(in, out);
    out.clear();
    ascii85DecodeBytes(in, out);
    out.clear();
    runLengthDecodeBytes(in, out, 16 << 20);
    return 0;
}
