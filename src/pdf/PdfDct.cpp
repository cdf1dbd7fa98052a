#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors through error_exit, whose default ends the process. This
// error manager jumps back into decodeJpeg instead, which then fails or truncates the stream.
struct JpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool warned;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    debugLog(QString("PdfParser::DCTDecode: ") + QString::fromLatin1(text));
    longjmp(err->jump, 1);
}

void jpegOutputMessage(j_common_ptr cinfo)
{
    // Warnings (a premature end of the data, corrupt entropy data) go to the log once per
    // image instead of to the standard error output.
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    if (err->warned)
        return;
    err->warned = true;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    debugLog(QString("PdfParser::DCTDecode: ") + QString::fromLatin1(text));
}

// The colour spaces of the data and of the decoded rows. Without an Adobe marker the filter's
// ColorTransform entry says whether three or four components were transformed; with the
// marker the marker decides.
void chooseColorSpaces(jpeg_decompress_struct &cinfo, int comps, int colorTransform)
{
    if (!cinfo.saw_Adobe_marker && colorTransform >= 0) {
        if (comps == 3)
            cinfo.jpeg_color_space = colorTransform ? JCS_YCbCr : JCS_RGB;
        else if (comps == 4)
            cinfo.jpeg_color_space = colorTransform ? JCS_YCCK : JCS_CMYK;
    }
    cinfo.out_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 3 ? JCS_RGB : JCS_CMYK;
}

// One decompression: libjpeg's object and error manager, and the output buffer that
// receives the decoded rows.
struct JpegDecodeContext
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    QByteArray *output = nullptr;

    void setOutput(QByteArray *out) { output = out; }
};

// Decodes one JPEG image from memory into the context's output. Kept apart from the caller
// so that no object with a destructor lives in the frame that setjmp returns into twice.
DecodeResult decodeJpeg(JpegDecodeContext &ctx, const uchar *data, qint64 length, JpegInfo *info,
                        int colorTransform, qint64 maxOutput)
{
    jpeg_decompress_struct &cinfo = ctx.cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&ctx.err.pub);
    ctx.err.pub.error_exit = jpegErrorExit;
    ctx.err.pub.output_message = jpegOutputMessage;
    ctx.err.warned = false;
    // volatile: these change between setjmp and a possible longjmp.
    volatile bool started = false;
    volatile qsizetype begin = ctx.output->size();
    volatile qint64 expected = 0;
    volatile qint64 decoded = 0;
    if (setjmp(ctx.err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (!started) {
            ctx.output->resize(begin);
            return DecodeResult::Failed;
        }
        // Keep the rows decoded before the error; the rest of the image stays black.
        ctx.output->resize(begin + expected);
        std::memset(ctx.output->data() + begin + decoded, 0, size_t(expected - decoded));
        return DecodeResult::Damaged;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        debugLog("ERROR jpeg_read_header ");
        jpeg_destroy_decompress(&cinfo);
        return DecodeResult::Failed;
    }
    const int comps = cinfo.num_components;
    if (comps != 1 && comps != 3 && comps != 4) {
        debugLog("ERROR jpeg colors ??? ");
        jpeg_destroy_decompress(&cinfo);
        return DecodeResult::Failed;
    }
    chooseColorSpaces(cinfo, comps, colorTransform);
    // Check the size the header declares before anything of that size is allocated.
    const qint64 rowSize = qint64(cinfo.image_width) * comps;
    expected = rowSize * cinfo.image_height;
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || expected > maxOutput
        || ctx.output->size() + expected > maxOutput) {
        debugLog(QString("PdfParser::DCTDecode: image of %1 x %2 x %3 exceeds the size limit")
                     .arg(cinfo.image_width)
                     .arg(cinfo.image_height)
                     .arg(comps));
        jpeg_destroy_decompress(&cinfo);
        return DecodeResult::Failed;
    }
    if (info) {
        info->width = int(cinfo.image_width);
        info->height = int(cinfo.image_height);
        info->components = comps;
        info->adobe = cinfo.saw_Adobe_marker;
        info->colorTransform = cinfo.saw_Adobe_marker ? cinfo.Adobe_transform : -1;
    }
    // The output is sized once and the rows are decoded into it where they belong (appending
    // row by row copied the whole image over and over).
    ctx.output->resize(begin + expected);
    started = true;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(ctx.output->data() + begin)
            + qint64(cinfo.output_scanline) * rowSize;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            break;
        decoded = qint64(cinfo.output_scanline) * rowSize;
    }
    jpeg_destroy_decompress(&cinfo);
    if (decoded < expected) {
        std::memset(ctx.output->data() + begin + decoded, 0, size_t(expected - decoded));
        return DecodeResult::Damaged;
    }
    return DecodeResult::Ok;
}

} // namespace

DecodeResult dctDecodeBytes(const QByteArray &in, QByteArray &out, JpegInfo *info,
                            int colorTransform, qint64 maxOutput)
{
    // The start-of-image marker, allowing for a few bytes of junk (white-space left by
    // writers) in front of it. Data without it are not JPEG: the stage fails and the chain
    // keeps them as they are, marked as undecoded.
    const qsizetype start = in.left(64).indexOf("\xff\xd8\xff");
    if (start < 0) {
        debugLog("PdfParser::DCTDecode: no JPEG start-of-image marker");
        return DecodeResult::Failed;
    }
    JpegDecodeContext ctx;
    ctx.setOutput(&out);
    return decodeJpeg(ctx, reinterpret_cast<const uchar *>(in.constData()) + start,
                      in.size() - start, info, colorTransform, maxOutput);
}

struct DctReader::State
{
    JpegDecodeContext ctx;
    QByteArray data; // the JPEG bytes libjpeg reads from
    JpegInfo info;
    bool ok = false;
    bool done = false;
    qint64 rowSize = 0;
    QByteArray row; // a row read but not yet handed out whole
    qint64 rowUsed = 0;
};

namespace {

// The steps of a row-by-row decompression, each returning into its own frame when libjpeg
// fails (no object with a destructor lives in these frames).
bool jpegStart(jpeg_decompress_struct &cinfo, JpegErrorManager &err, const uchar *data,
               qint64 length, int colorTransform, int scale, JpegInfo &info)
{
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegOutputMessage;
    err.warned = false;
    volatile bool created = false;
    if (setjmp(err.jump)) {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    created = true;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const int comps = cinfo.num_components;
    if ((comps != 1 && comps != 3 && comps != 4) || cinfo.image_width == 0
        || cinfo.image_height == 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    chooseColorSpaces(cinfo, comps, colorTransform);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(scale);
    info.width = int(cinfo.image_width);
    info.height = int(cinfo.image_height);
    info.components = comps;
    info.adobe = cinfo.saw_Adobe_marker;
    info.colorTransform = cinfo.saw_Adobe_marker ? cinfo.Adobe_transform : -1;
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_components) != comps) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    return true;
}

// One row into out; false at the end or on an error (the decompression is then destroyed).
bool jpegRow(jpeg_decompress_struct &cinfo, JpegErrorManager &err, unsigned char *out)
{
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cinfo.output_scanline >= cinfo.output_height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    JSAMPROW row = out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    return true;
}

} // namespace

DctReader::DctReader(const QByteArray &in, int colorTransform, int scale)
    : m_state(new State)
{
    const qsizetype start = in.left(64).indexOf("\xff\xd8\xff");
    if (start < 0 || !(scale == 1 || scale == 2 || scale == 4 || scale == 8))
        return;
    m_state->data = in.mid(start);
    jpeg_decompress_struct &cinfo = m_state->ctx.cinfo;
    m_state->ok = jpegStart(cinfo, m_state->ctx.err,
                            reinterpret_cast<const uchar *>(m_state->data.constData()),
                            m_state->data.size(), colorTransform, scale, m_state->info);
    if (!m_state->ok)
        return;
    m_state->rowSize = qint64(cinfo.output_width) * cinfo.output_components;
    m_state->row.resize(qsizetype(m_state->rowSize));
    m_state->rowUsed = m_state->rowSize;
}

DctReader::~DctReader()
{
    if (m_state->ok && !m_state->done)
        jpeg_destroy_decompress(&m_state->ctx.cinfo);
    delete m_state;
}

bool DctReader::ok() const
{
    return m_state->ok;
}

JpegInfo DctReader::info() const
{
    return m_state->info;
}

int DctReader::outputWidth() const
{
    return m_state->ok ? int(m_state->ctx.cinfo.output_width) : 0;
}

int DctReader::outputHeight() const
{
    return m_state->ok ? int(m_state->ctx.cinfo.output_height) : 0;
}

qint64 DctReader::read(unsigned char *out, qint64 size)
{
    State &s = *m_state;
    qint64 given = 0;
    while (s.ok && given < size) {
        if (s.rowUsed < s.rowSize) {
            const qint64 n = std::min(size - given, s.rowSize - s.rowUsed);
            std::memcpy(out + given, s.row.constData() + s.rowUsed, size_t(n));
            s.rowUsed += n;
            given += n;
            continue;
        }
        if (s.done)
            break;
        // Whole rows go straight to the caller; a part row through the row buffer.
        unsigned char *target = size - given >= s.rowSize
            ? out + given
            : reinterpret_cast<unsigned char *>(s.row.data());
        if (!jpegRow(s.ctx.cinfo, s.ctx.err, target)) {
            s.done = true;
            break;
        }
        if (target == out + given)
            given += s.rowSize;
        else
            s.rowUsed = 0;
    }
    return given;
}
