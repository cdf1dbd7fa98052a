/*
 * Wraps Qt, FreeType, libjpeg and POSIX calls in free functions that report failure as a null
 * image, an empty string, 0 or false. Most stand alone; two jobs go through library callbacks.
 * encodeRgbToJpeg owns the buffers and the error record, while compressRgb runs libjpeg and is
 * left by longjmp when the library fails. appendGlyphOutline scales the glyph slot in place, then
 * lets FreeType feed the outline callbacks, which share one OutlineSink and write to the caller's
 * path. Because the slot itself is changed, a glyph has to be loaded again before it is scaled a
 * second time.
 */
#include "pdf/PdfUtils.h"

#include "core/DebugLog.h"

#include <QDateTime>
#include <QFile>
#include <QPainterPath>

#include <freetype/ftoutln.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

#include <jpeglib.h>

QImage toGrayscale(const QImage &image)
{
    if (image.isNull())
        return QImage();
    const QImage::Format format = image.format();
    const bool wide = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    // Premultiplied colours are already darkened by their alpha, so they are converted back first:
    // half-transparent white is stored as about 128 but has to count as 255. The alpha itself is
    // then dropped.
    const QImage source = format == QImage::Format_ARGB32_Premultiplied || !wide
        ? image.convertToFormat(QImage::Format_ARGB32)
        : image;
    // Opaque pixels are valid in every 32-bit format, so the result keeps a 32-bit source's
    // format; other formats are converted back at the end.
    QImage gray(image.size(), wide ? format : QImage::Format_RGB32);
    if (gray.isNull())
        return QImage();
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(gray.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // The weights add up to 32, so the shift by 5 divides by their sum and white stays
            // 255. Pure red gives 11 * 255 = 2805, and 2805 >> 5 = 87.
            const quint32 g = (11u * qRed(in[x]) + 16u * qGreen(in[x]) + 5u * qBlue(in[x])) >> 5;
            // The multiplication copies g into all three colour bytes: 87 (0x57) becomes
            // 0xFF575757.
            out[x] = 0xFF000000u + g * 0x010101u;
        }
    }
    return wide ? gray : gray.convertToFormat(format);
}

QImage alphaColorTable(const FT_Bitmap &bitmap, const QColor &color)
{
    const int width = int(bitmap.width);
    const int rows = int(bitmap.rows);
    const int pitch = bitmap.pitch;
    // The code below takes one byte per pixel, so the pitch must cover the width. A 1-bit bitmap
    // 16 pixels wide with a pitch of 2 is turned away here.
    if (width <= 0 || rows <= 0 || !bitmap.buffer || qAbs(pitch) < width)
        return QImage();

    // Each pixel byte is a coverage value that serves as the index, so entry i is the colour at
    // alpha i and no pixel has to be rewritten.
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgba(color.red(), color.green(), color.blue(), i);

    QImage image;
    if (pitch > 0) {
        // No pixels are copied here, so writing to this image would change the glyph bitmap
        // itself.
        image = QImage(bitmap.buffer, width, rows, pitch, QImage::Format_Indexed8);
    } else {
        // A bottom-up bitmap: FreeType's buffer points at the last row in memory order, so the
        // top row lies (rows - 1) * |pitch| bytes further on.
        image = QImage(width, rows, QImage::Format_Indexed8);
        if (image.isNull())
            return QImage();
        // With 3 rows and a pitch of -4, top is buffer + 8 and the rows are copied from offsets 8,
        // 4 and 0. Only width bytes are taken per row, since QImage pads its own lines
        // differently.
        const uchar *top = bitmap.buffer + qsizetype(rows - 1) * -pitch;
        for (int y = 0; y < rows; ++y)
            std::memcpy(image.scanLine(y), top - qsizetype(y) * -pitch, size_t(width));
    }
    image.setColorTable(table);
    return image;
}

QString intToString(int n)
{
    return QString::number(n);
}

// Overflow counts as a failure too: "2147483648" gives 0. A caller can't tell a failure from a
// real "0".
int stringToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

QString currentUserName()
{
    for (const char *variable : {"USERNAME", "USER"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return QString::fromLocal8Bit(value);
    }
    // sysconf returns -1 when the system states no limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    QByteArray buffer(int(size), '\0');
    struct passwd entry;
    struct passwd *result = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and only the null result shows that.
    // pw_name points into buffer, so it is converted while buffer still exists.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), size_t(buffer.size()), &result) == 0 && result
        && result->pw_name) {
        return QString::fromLocal8Bit(result->pw_name);
    }
    return QString();
}

QString timeZoneSuffixForOffset(int offsetSeconds)
{
    // The sign is taken before the division, so -1800 seconds gives "-00'30'" although the hours
    // are 0. The 64-bit magnitude keeps the smallest int from overflowing in qAbs. Seconds beyond
    // a whole minute are dropped.
    const char sign = offsetSeconds < 0 ? '-' : '+';
    const qint64 magnitude = qAbs(qint64(offsetSeconds));
    const int hours = int(magnitude / 3600);
    const int minutes = int((magnitude % 3600) / 60);
    return QString::asprintf("%c%02d'%02d'", sign, hours, minutes);
}

QString timeZoneSuffix()
{
    return timeZoneSuffixForOffset(QDateTime::currentDateTime().offsetFromUtc());
}

bool removeFile(const QString &name)
{
    return QFile::remove(name);
}

// QFile::rename doesn't overwrite: it returns false when newName already exists.
bool renameFile(const QString &oldName, const QString &newName)
{
    return QFile::rename(oldName, newName);
}

bool fileExists(const QString &name)
{
    return QFile::exists(name);
}

// Cutting at both separators in turn leaves neither in the result: "C:\docs/a.pdf" becomes
// "docs/a.pdf", then "a.pdf". Without a separator lastIndexOf gives -1, so the cut starts at 0 and
// keeps the whole text.
QString fileNameFromPath(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

// The file name is a suffix of the path, so removing its length is enough: "/tmp/a.pdf" has 10
// characters, less 5 leaves "/tmp/". A bare file name gives an empty folder.
QString folderFromPath(const QString &path)
{
    return path.left(path.size() - fileNameFromPath(path).size());
}

namespace {

// libjpeg's default error_exit ends the process; this one jumps back into the compressor
// call, which then reports the failure.
struct JpegErrorManager
{
    // Must stay the first member: jpegErrorExit casts libjpeg's pointer to pub back to the whole
    // struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // The text is formatted before the jump because the landing point destroys cinfo. The jump is
    // valid only while compressRgb, which called setjmp, is still running.
    longjmp(manager->jump, 1);
}

void jpegSilentMessage(j_common_ptr) { }

// The compression itself, kept free of objects with destructors because of the longjmp.
// *buffer and *size describe the destination as jpeg_mem_dest takes it; they live in the
// caller's frame and hold the final buffer on success.
bool compressRgb(const uchar *rgb, int width, int height, int quality, unsigned char **buffer,
                 unsigned long *size, JpegErrorManager *errors)
{
    jpeg_compress_struct cinfo;
    // Zeroed so that jpeg_destroy_compress finds no memory manager to release if
    // jpeg_create_compress fails early.
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = jpegErrorExit;
    errors->pub.output_message = jpegSilentMessage;
    errors->message[0] = '\0';
    // Has to come before the first libjpeg call that can fail. setjmp returns 0 here and a
    // non-zero value when jpegErrorExit jumps back.
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Reads in_color_space, so the input description comes first. It also resets the coding
    // options, so optimize_coding and the quality have to follow it.
    jpeg_set_defaults(&cinfo);
    cinfo.optimize_coding = TRUE;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Optimised Huffman tables need a pass over the whole image, so the entropy-coded data is
    // written here, and *buffer and *size get their final values.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

int encodeRgbToJpeg(const uchar *rgb, int width, int height, int quality, QByteArray &output)
{
    output.clear();
    if (!rgb || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION
        || height > JPEG_MAX_DIMENSION) {
        debugLog(QStringLiteral("encodeRgbToJpeg: Invalid image of %1 x %2 pixels")
                     .arg(width)
                     .arg(height));
        return 0;
    }
    // Start with room for the raw pixels plus the headers and tables; libjpeg grows the
    // buffer itself when noisy or tiny images need more.
    const qint64 raw = qint64(width) * height * 3;
    const qint64 initial = raw + 4096;
    // The 64-bit product matters: 20000 x 40000 pixels need 2400000000 bytes, beyond the int range
    // that the result and the limit use.
    if (initial > qint64(0x7fffffff)) {
        debugLog(QStringLiteral("encodeRgbToJpeg: Image of %1 x %2 pixels is too large")
                     .arg(width)
                     .arg(height));
        return 0;
    }
    unsigned char *own = static_cast<unsigned char *>(std::malloc(size_t(initial)));
    if (!own) {
        debugLog(QStringLiteral("encodeRgbToJpeg: Out of memory"));
        return 0;
    }
    unsigned char *buffer = own;
    unsigned long size = (unsigned long)initial;
    JpegErrorManager errors;
    const bool ok
        = compressRgb(rgb, width, height, qBound(0, quality, 100), &buffer, &size, &errors);
    if (!ok) {
        debugLog(QStringLiteral("encodeRgbToJpeg: %1").arg(QString::fromLatin1(errors.message)));
        std::free(own);
        return 0;
    }
    if (size > 0x7fffffffUL) {
        debugLog(QStringLiteral("encodeRgbToJpeg: Compressed data is too large"));
    } else {
        // QByteArray makes its own copy, so both buffers can be freed below. In the too-large case
        // output stays empty and the function returns 0.
        output = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    }
    // A grown buffer belongs to us now as well; the first one was never freed by libjpeg.
    if (buffer != own)
        std::free(buffer);
    std::free(own);
    return int(output.size());
}

void scaleGlyphOutline(FT_Face face, FT_GlyphSlot slot, FT_Long xScale, FT_Long yScale)
{
    if (!face || !slot || slot->format != FT_GLYPH_FORMAT_OUTLINE || face->units_per_EM == 0)
        return;
    // A 16.16 factor for FT_MulFix, where 65536 means 1. With 2048 units per em and xScale 65536,
    // sx is 65536 * 1024 / 2048 = 32768, so x = 640 becomes 320.
    const FT_Long sx = FT_MulDiv(xScale, 1024, face->units_per_EM);
    const FT_Long sy = FT_MulDiv(yScale, 1024, face->units_per_EM);
    FT_Outline &outline = slot->outline;
    for (int i = 0; i < outline.n_points; ++i) {
        outline.points[i].x = FT_MulFix(outline.points[i].x, sx);
        outline.points[i].y = FT_MulFix(outline.points[i].y, sy);
    }
}

namespace {

// Receives the segments of FT_Outline_Decompose. A straight line back to the contour's start
// is held back: when the contour ends there, it becomes the subpath's closing instead.
struct OutlineSink
{
    QPainterPath *path;
    QPointF origin;
    // Kept in FreeType's integer units rather than mapped, so the test for a return to the start
    // is exact.
    FT_Vector start;
    bool open;
    bool closePending;

    // FreeType's 26.6 coordinates count 64ths and grow upwards. With origin (100, 200) the point
    // (640, 128) maps to (110, 198).
    QPointF map(const FT_Vector *v) const
    {
        return QPointF(origin.x() + v->x / 64.0, origin.y() - v->y / 64.0);
    }
    // Called before each new segment: if the contour goes on after returning to its start, the
    // held line was an ordinary one and has to be drawn.
    void flushPendingLine()
    {
        if (closePending)
            path->lineTo(map(&start));
        closePending = false;
    }
    void finishContour()
    {
        if (closePending)
            path->closeSubpath();
        closePending = false;
        open = false;
    }
};

int outlineMoveTo(const FT_Vector *to, void *user)
{
    auto *sink = static_cast<OutlineSink *>(user);
    // FreeType signals no end of a contour, so the next move_to ends the previous one. For the
    // first contour nothing is pending.
    sink->finishContour();
    sink->start = *to;
    sink->open = true;
    sink->path->moveTo(sink->map(to));
    return 0;
}

int outlineLineTo(const FT_Vector *to, void *user)
{
    auto *sink = static_cast<OutlineSink *>(user);
    // The older held line goes out before this one is tested, so at most one line is ever pending
    // and the order of segments is kept.
    sink->flushPendingLine();
    if (to->x == sink->start.x && to->y == sink->start.y)
        sink->closePending = true;
    else
        sink->path->lineTo(sink->map(to));
    return 0;
}

int outlineConicTo(const FT_Vector *control, const FT_Vector *to, void *user)
{
    auto *sink = static_cast<OutlineSink *>(user);
    sink->flushPendingLine();
    sink->path->quadTo(sink->map(control), sink->map(to));
    return 0;
}

int outlineCubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user)
{
    auto *sink = static_cast<OutlineSink *>(user);
    sink->flushPendingLine();
    sink->path->cubicTo(sink->map(c1), sink->map(c2), sink->map(to));
    return 0;
}

} // namespace

int appendGlyphOutline(FT_Face face, FT_GlyphSlot slot, const QPointF &origin, QPainterPath &path,
                       FT_Long xScale, FT_Long yScale)
{
    if (!slot || slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return 0;
    // FreeType trusts the contour ends; a loaded outline from a broken font is checked first.
    if (FT_Outline_Check(&slot->outline)) {
        debugLog(QStringLiteral("appendGlyphOutline: Invalid glyph outline"));
        return 0;
    }
    // With a null face this leaves the points as they are, and the outline is added unscaled.
    scaleGlyphOutline(face, slot, xScale, yScale);
    FT_Outline_Funcs funcs;
    funcs.move_to = outlineMoveTo;
    funcs.line_to = outlineLineTo;
    funcs.conic_to = outlineConicTo;
    funcs.cubic_to = outlineCubicTo;
    funcs.shift = 0;
    funcs.delta = 0;
    OutlineSink sink {&path, origin, FT_Vector {0, 0}, false, false};
    const FT_Error error = FT_Outline_Decompose(&slot->outline, &funcs, &sink);
    // No move_to follows the last contour, so its pending closing is done here.
    sink.finishContour();
    if (error) {
        debugLog(
            QStringLiteral("appendGlyphOutline: Malformed glyph outline (error %1)").arg(error));
        return 0;
    }
    return slot->outline.n_contours;
}

quint32 tickCount()
{
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    // The cut to 32 bits wraps after about 49.7 days. Unsigned subtraction still works across the
    // wrap: 5 - 4294967290 gives 11.
    const quint64 ms = quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u;
    return quint32(ms);
}

QString fontNameWithoutSubsetTag(const QString &name)
{
    // The size test guards at(6) and also keeps a bare "ABCDEF+", so removing a tag never leaves
    // an empty name.
    if (name.size() <= 7 || name.at(6) != QLatin1Char('+'))
        return name;
    for (int i = 0; i < 6; ++i) {
        if (name.at(i) < QLatin1Char('A') || name.at(i) > QLatin1Char('Z'))
            return name;
    }
    return name.mid(7);
}
