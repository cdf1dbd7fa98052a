// CCITT fax decoding; the first six bytes choose K, Columns, Rows and the flags.
#include "pdf/PdfDecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6)
        return 0;
    CcittParams p;
    p.k = int(int8_t(data[0])) % 3;
    p.columns = ((data[1] << 8) | data[2]) - 8;
    p.rows = ((data[3] << 8) | data[4]) % 2000 - 4;
    p.blackIs1 = data[5] & 1;
    p.encodedByteAlign = data[5] & 2;
    p.endOfBlock = data[5] & 4;
    const QByteArray in(reinterpret_cast<const char *>(data + 6), qsizetype(size - 6));
    QByteArray out;
    ccittFaxDecodeBytes(in, out, p, 16 << 20);
    return 0;
}
