// Flate followed by a predictor whose parameters come from the first four bytes.
#include "pdf/PdfDecoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
    static const int bits[] = {1, 2, 4, 8, 16, 3, 0, 8};
    PredictorParams p;
    p.predictor = predictors[data[0] & 7];
    p.columns = (data[1] << 4) | (data[0] >> 4);
    p.colors = (data[2] & 63) - 3;
    p.bitsPerComponent = bits[data[3] & 7];
    const QByteArray in(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    QByteArray inflated;
    flateDecodeBytes(in, inflated, 16 << 20);
    QByteArray out;
    decodePredictorBytes(inflated, out, p, 16 << 20);
    // The predictor also runs on the raw bytes, so that it is fuzzed without zlib's help.
    out.clear();
    decodePredictorBytes(in, out, p, 16 << 20);
    return 0;
}
