// JPEG decoding through libjpeg with the error manager that returns instead of exiting.
#include "pdf/PdfDecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray out;
    dctDecodeBytes(in, out, nullptr, -1, 16 << 20);
    return 0;
}
