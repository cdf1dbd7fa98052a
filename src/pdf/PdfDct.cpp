#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"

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
    if (setjmp(ctx.err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (!started) {
            ctx.output->resize(begin);
            return DecodeResult::Failed;
        }
        // Keep the rows decoded before the error; the rest of the image stays black.
        ctx.output->resize(begin + expected, '\0');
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
    // Without an Adobe marker the filter's ColorTransform entry says whether the three or
    // four components were transformed; with the marker the marker decides.
    if (!cinfo.saw_Adobe_marker && colorTransform >= 0) {
        if (comps == 3)
            cinfo.jpeg_color_space = colorTransform ? JCS_YCbCr : JCS_RGB;
        else if (comps == 4)
            cinfo.jpeg_color_space = colorTransform ? JCS_YCCK : JCS_CMYK;
    }
    cinfo.out_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 3 ? JCS_RGB : JCS_CMYK;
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
    started = true;
    jpeg_start_decompress(&cinfo);
    ctx.output->reserve(begin + expected);
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                 JPOOL_IMAGE, JDIMENSION(rowSize), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, line, 1) != 1)
            break;
        ctx.output->append(reinterpret_cast<const char *>(line[0]), rowSize);
    }
    jpeg_destroy_decompress(&cinfo);
    if (ctx.output->size() - begin < expected) {
        ctx.output->resize(begin + expected, '\0');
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
