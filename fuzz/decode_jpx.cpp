// JPEG 2000 decoding (J2K codestreams and JP2 files) from memory.
#include "pdf/PdfDecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    JpxImage image;
    decodeJpx(in, image, 16 << 20);
    return 0;
}
