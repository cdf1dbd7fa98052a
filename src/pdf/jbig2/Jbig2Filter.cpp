/*
 * Runs one decoder from creation to destruction and copies page 1 into the caller's byte array.
 * The size limits must be set before decoding, and the copy made before the decoder is destroyed.
 */
#include "pdf/jbig2/Jbig2Filter.h"

#include "core/DebugLog.h"
#include "pdf/jbig2/Jbig2Decoder.h"

DecodeResult jbig2DecodeBytes(const QByteArray &data, const QByteArray &globals, QByteArray &out,
                              int width, int height)
{
    Jbig2Decoder *decoder = nullptr;
    jbig2Create(&decoder);
    jbig2SetImageSize(&decoder, width, height);
    jbig2Decode(&decoder, reinterpret_cast<const uint8_t *>(data.constData()), data.size(),
                globals.isEmpty() ? nullptr
                                  : reinterpret_cast<const uint8_t *>(globals.constData()),
                globals.size());
    const quint32 size = jbig2PageByteSize(&decoder);
    const uint8_t *page = jbig2PageData(&decoder);
    // Cleared first, so old content never survives. A missing page still returns Ok; only a page
    // above kMaxDecodedStreamBytes returns Failed.
    out.clear();
    if (page && size > 0) {
        if (qint64(size) > kMaxDecodedStreamBytes) {
            debugLog(QStringLiteral("ERROR decode jbig2 image"));
            jbig2Destroy(&decoder);
            return DecodeResult::Failed;
        }
        out = QByteArray(reinterpret_cast<const char *>(page), qsizetype(size));
    }
    jbig2Destroy(&decoder);
    return DecodeResult::Ok;
}
