/*
 * Converts between JPEG 2000 data and memory through OpenJPEG: decoding yields interleaved 8-bit
 * samples, encoding turns a QImage into a raw codestream. Both directions run on a MemoryStream,
 * whose callbacks stand in for a file and share one position. The OpenJPEG handles sit in a
 * CodecGuard, so an early return at any step releases what exists so far. Decoding reads and
 * checks the header before any pixel data, then widens or narrows each component to a byte.
 */
#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"

#include <openjpeg.h>

#include <cstring>
#include <vector>

namespace {

// A byte buffer that OpenJPEG reads from or writes to through stream callbacks.
struct MemoryStream
{
    const uchar *data = nullptr;
    qint64 size = 0;
    qint64 pos = 0;
    // Also selects the mode: while this is null, skip and seek work within data and size.
    QByteArray *output = nullptr; // writing
};

OPJ_SIZE_T memRead(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    // OpenJPEG takes the all-ones size as end of stream; zero would not signal it.
    if (s->pos >= s->size)
        return OPJ_SIZE_T(-1);
    const qint64 count = qMin<qint64>(qint64(n), s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, size_t(count));
    s->pos += count;
    return OPJ_SIZE_T(count);
}

OPJ_OFF_T memSkip(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    if (s->output) {
        // Writing: skipping forward leaves zero bytes.
        const qint64 target = s->pos + n;
        if (target < 0)
            return -1;
        if (target > s->output->size())
            s->output->resize(target, '\0');
        s->pos = target;
        return n;
    }
    // Reading stops at either end and reports the distance really moved: at position 90 of 100, a
    // skip of 20 returns 10.
    const qint64 target = qBound<qint64>(0, s->pos + n, s->size);
    const OPJ_OFF_T moved = target - s->pos;
    s->pos = target;
    return moved;
}

OPJ_BOOL memSeek(OPJ_OFF_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    // The end itself is a valid target. When writing, the limit is what has been written so far,
    // so a seek cannot leave a gap.
    const qint64 limit = s->output ? s->output->size() : s->size;
    if (n < 0 || n > limit)
        return OPJ_FALSE;
    s->pos = n;
    return OPJ_TRUE;
}

OPJ_SIZE_T memWrite(void *buffer, OPJ_SIZE_T n, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    // After a seek backwards this overwrites earlier bytes in place; the buffer grows only when
    // the write passes its end.
    const qint64 end = s->pos + qint64(n);
    if (end > s->output->size())
        s->output->resize(end);
    std::memcpy(s->output->data() + s->pos, buffer, n);
    s->pos = end;
    return n;
}

opj_stream_t *createStream(MemoryStream *ms, bool input)
{
    opj_stream_t *stream
        = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
    if (!stream)
        return nullptr;
    // No free function is given, so the stream does not own ms; the caller keeps it alive while
    // OpenJPEG uses the stream.
    opj_stream_set_user_data(stream, ms, nullptr);
    if (input) {
        // OpenJPEG works out from this length how many bytes are left to read.
        opj_stream_set_user_data_length(stream, OPJ_UINT64(ms->size));
        opj_stream_set_read_function(stream, memRead);
    } else {
        opj_stream_set_write_function(stream, memWrite);
    }
    opj_stream_set_skip_function(stream, memSkip);
    opj_stream_set_seek_function(stream, memSeek);
    return stream;
}

void quietHandler(const char *, void *) { }

// Messages are dropped; failures still show in the return values of the OpenJPEG calls.
void silence(opj_codec_t *codec)
{
    opj_set_info_handler(codec, quietHandler, nullptr);
    opj_set_warning_handler(codec, quietHandler, nullptr);
    opj_set_error_handler(codec, quietHandler, nullptr);
}

struct CodecGuard
{
    opj_codec_t *codec = nullptr;
    opj_stream_t *stream = nullptr;
    opj_image_t *image = nullptr;
    ~CodecGuard()
    {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
    }
};

} // namespace

bool decodeJpx(const QByteArray &in, JpxImage &out, qint64 maxOutput)
{
    if (in.size() <= 1)
        return false;
    const uchar *data = reinterpret_cast<const uchar *>(in.constData());
    // FF 4F is the marker that starts a raw codestream; anything else is tried as the JP2
    // container.
    const bool j2k = data[0] == 0xFF && data[1] == 0x4F;
    MemoryStream ms;
    ms.data = data;
    ms.size = in.size();
    CodecGuard g;
    g.codec = opj_create_decompress(j2k ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!g.codec)
        return false;
    silence(g.codec);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(g.codec, &params))
        return false;
    g.stream = createStream(&ms, true);
    if (!g.stream || !opj_read_header(g.stream, g.codec, &g.image) || !g.image)
        return false;
    // The header's size decides the decoder's allocations: check it first.
    const qint64 width = qint64(g.image->x1) - g.image->x0;
    const qint64 height = qint64(g.image->y1) - g.image->y0;
    const int n = int(g.image->numcomps);
    if (width <= 0 || height <= 0 || n <= 0 || n > 16 || width * height * n > maxOutput) {
        debugLog(QString("loadJpxImage: image of %1 x %2 x %3 exceeds the size limit")
                     .arg(width)
                     .arg(height)
                     .arg(n));
        return false;
    }
    if (!opj_decode(g.codec, g.stream, g.image) || !opj_end_decompress(g.codec, g.stream))
        return false;

    const opj_image_comp_t *comps = g.image->comps;
    // The copy loop relies on these checks: a zero width or height would clamp an index to -1, and
    // a precision above 31 would not fit the int maximum.
    for (int c = 0; c < n; ++c) {
        if (!comps[c].data || comps[c].w == 0 || comps[c].h == 0 || comps[c].prec == 0
            || comps[c].prec > 31 || comps[c].prec != comps[0].prec)
            return false;
    }
    const int w = int(width);
    const int h = int(height);

    // One or three components are plain colour and two are colour plus alpha. Four are RGB plus
    // alpha if the colour space says sRGB or sYCC, otherwise four colours. From five on, the fifth
    // is taken as alpha and the rest are ignored.
    int colors = qMin(n, 4);
    bool alpha = n > 4;
    const OPJ_COLOR_SPACE space = g.image->color_space;
    if (n == 4 && (space == OPJ_CLRSPC_SRGB || space == OPJ_CLRSPC_SYCC)) {
        colors = 3;
        alpha = true;
    } else if (n == 2) {
        colors = 1;
        alpha = true;
    }
    const int used = colors + (alpha ? 1 : 0);
    // out is first touched here, so a failed decode leaves it as it was.
    out.width = w;
    out.height = h;
    out.components = colors;
    out.hasAlpha = alpha;
    // Samples are not converted between colour spaces; the caller gets OpenJPEG's value to
    // interpret them.
    out.colorSpace = int(space);
    out.samples.resize(qsizetype(w) * h * used);
    uchar *dst = reinterpret_cast<uchar *>(out.samples.data());
    for (int c = 0; c < used; ++c) {
        const opj_image_comp_t &comp = comps[c];
        const int prec = int(comp.prec);
        // Signed samples are shifted to start at zero: at 8 bits, -128..127 becomes 0..255.
        const int offset = comp.sgnd ? 1 << (prec - 1) : 0;
        const int maxValue = int((qint64(1) << prec) - 1);
        // Subsampled components (chroma at half resolution) are repeated per pixel.
        std::vector<int> columnOf(static_cast<size_t>(w));
        // With dx 2, columns 0 and 1 read sample 0, and 2 and 3 read sample 1. The clamp covers a
        // component narrower than the image, and a dx of 0 counts as 1.
        for (int x = 0; x < w; ++x)
            columnOf[size_t(x)] = qMin(int(comp.w) - 1, int(x / qMax<OPJ_UINT32>(comp.dx, 1)));
        for (int y = 0; y < h; ++y) {
            const int sy = qMin(int(comp.h) - 1, int(y / qMax<OPJ_UINT32>(comp.dy, 1)));
            const OPJ_INT32 *srcRow = comp.data + qint64(sy) * comp.w;
            uchar *d = dst + (qint64(y) * w) * used + c;
            for (int x = 0; x < w; ++x, d += used) {
                int v = qBound(0, srcRow[columnOf[size_t(x)]] + offset, maxValue);
                // At 12 bits 4095 >> 4 gives 255; at 4 bits 15 * 255 / 15 does too, so full scale
                // stays full scale.
                if (prec > 8)
                    v >>= prec - 8;
                else if (prec < 8)
                    v = v * 255 / maxValue;
                *d = uchar(v);
            }
        }
    }
    return true;
}

// The caller owns the returned array and frees it with delete[]. On failure the result is null and
// the length 0.
unsigned char *Jpeg2000Encoder::encode(const QImage &source, bool lossless, int *length)
{
    if (length)
        *length = 0;
    if (source.isNull())
        return nullptr;
    // RGB32 lets each scan line be read as QRgb values; transparency is not encoded.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.cp_disto_alloc = 1;
    params.tcp_mct = 1;
    // Small images cannot carry the default six resolution levels.
    int levels = 1;
    // A shorter side of 16 stops at five levels, since 16 >> 5 is 0; from 32 on all six are used.
    while (levels < 6 && (qMin(w, h) >> levels) > 0)
        ++levels;
    params.numresolution = levels;
    if (lossless) {
        params.tcp_numlayers = 1;
        // Rate 0 means no truncation; with the default reversible transform the pixels survive
        // exactly.
        params.tcp_rates[0] = 0;
    } else {
        // Compression ratios per quality layer, falling so that each layer refines the one before;
        // the last gives about 10:1.
        const float rates[] = {1920, 480, 120, 30, 10};
        params.tcp_numlayers = 5;
        for (int i = 0; i < 5; ++i)
            params.tcp_rates[i] = rates[i];
        params.irreversible = 1;
    }

    opj_image_cmptparm_t cmpt[3];
    std::memset(cmpt, 0, sizeof(cmpt));
    for (auto &c : cmpt) {
        c.dx = 1;
        c.dy = 1;
        c.w = OPJ_UINT32(w);
        c.h = OPJ_UINT32(h);
        c.prec = 8;
        c.sgnd = 0;
    }
    CodecGuard g;
    g.image = opj_image_create(3, cmpt, OPJ_CLRSPC_SRGB);
    if (!g.image) {
        debugLog("Failed to encode J2K Image.");
        return nullptr;
    }
    // The image area is set apart from the component sizes, and the encoder takes its extent from
    // these fields.
    g.image->x0 = 0;
    g.image->y0 = 0;
    g.image->x1 = OPJ_UINT32(w);
    g.image->y1 = OPJ_UINT32(h);
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const qint64 i = qint64(y) * w + x;
            g.image->comps[0].data[i] = qRed(line[x]);
            g.image->comps[1].data[i] = qGreen(line[x]);
            g.image->comps[2].data[i] = qBlue(line[x]);
        }
    }
    QByteArray bytes;
    MemoryStream ms;
    ms.output = &bytes;
    g.codec = opj_create_compress(OPJ_CODEC_J2K);
    bool ok = g.codec != nullptr;
    if (ok) {
        silence(g.codec);
        ok = opj_setup_encoder(g.codec, &params, g.image);
    }
    if (ok) {
        g.stream = createStream(&ms, false);
        // The steps must run in this order, and the first failure skips the rest.
        ok = g.stream && opj_start_compress(g.codec, g.image, g.stream)
            && opj_encode(g.codec, g.stream) && opj_end_compress(g.codec, g.stream);
    }
    if (!ok || bytes.isEmpty()) {
        debugLog("Failed to encode J2K Image.");
        return nullptr;
    }
    // Copied out because bytes frees its own buffer on return.
    auto *result = new unsigned char[size_t(bytes.size())];
    std::memcpy(result, bytes.constData(), size_t(bytes.size()));
    if (length)
        *length = int(bytes.size());
    return result;
}
