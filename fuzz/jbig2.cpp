// Fuzz target for the JBIG2 decoder. The first byte chooses the form of the input: with bit
// 0 set, the next two bytes give the length of a globals stream that precedes the page
// data; bit 1 declares a larger image size (the limits follow it).
#include "pdf/jbig2/Jbig2Decoder.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

static void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The decoder's messages about damaged data would only slow the run down.
    static const bool quiet = (qInstallMessageHandler(dropMessage), true);
    Q_UNUSED(quiet);
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    size_t globalsLength = (size_t(data[1]) << 8) | data[2];
    const uint8_t *body = data + 3;
    size_t bodyLength = size - 3;
    const uint8_t *globals = nullptr;
    if (mode & 1) {
        if (globalsLength > bodyLength)
            globalsLength = bodyLength;
        globals = body;
        body += globalsLength;
        bodyLength -= globalsLength;
    } else {
        globalsLength = 0;
    }
    Jbig2Decoder *decoder = nullptr;
    jbig2Create(&decoder);
    const int side = (mode & 2) ? 256 : 64;
    jbig2SetImageSize(&decoder, side, side);
    jbig2Decode(&decoder, body, qint64(bodyLength), globals, qint64(globalsLength));
    // Touch every output byte so that a bad page size shows up under the sanitizers.
    const uint8_t *page = jbig2PageData(&decoder);
    const quint32 bytes = jbig2PageByteSize(&decoder);
    volatile uint8_t sink = 0;
    for (quint32 i = 0; page && i < bytes; ++i)
        sink = sink ^ page[i];
    jbig2Destroy(&decoder);
    return 0;
}
