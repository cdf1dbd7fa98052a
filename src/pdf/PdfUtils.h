#pragma once

// Small free functions shared by the whole program: page-image conversion, the user's name,
// file and path helpers, number conversion, PDF date suffixes, JPEG compression of RGB
// buffers, glyph outlines and the system tick counter. None of them keeps state.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H

class QPainterPath;

// A copy of a 32-bit image whose every pixel is opaque gray (11 R + 16 G + 5 B) >> 5.
QImage toGrayscale(const QImage &image);
// An 8-bit indexed image over the bitmap's own buffer (valid only while the bitmap is) whose
// 256 colours are the given colour at alpha 0..255. A bitmap without pixels (width or rows 0,
// no buffer, or a pitch shorter than a row) gives a null image. A bottom-up bitmap (negative
// pitch) is copied into an image of its own.
QImage alphaColorTable(const FT_Bitmap &bitmap, const QColor &color);

QString intToString(int n);
// The value of a decimal integer text; 0 for anything else.
int stringToInt(const QString &text);
// The login name: $USERNAME, else $USER, else the name of the effective user id; empty when
// none is known.
QString currentUserName();

// The local time's offset from UTC as a complete PDF date suffix: "+05'30'", "-03'00'",
// "+00'00'" for UTC. Nothing has to be appended to it.
QString timeZoneSuffix();
// The same for a given offset in seconds east of UTC.
QString timeZoneSuffixForOffset(int offsetSeconds);

bool removeFile(const QString &name);
bool renameFile(const QString &oldName, const QString &newName);
bool fileExists(const QString &name);
// The text after the last backslash and then after the last slash; empty when the path ends
// with a separator.
QString fileNameFromPath(const QString &path);
// A font name as the user reads it: a subset font's name without its six-letter tag
// ("RCISND+Georgia,Bold" -> "Georgia,Bold"); other names as they are.
QString fontNameWithoutSubsetTag(const QString &name);
// The path without its file-name part; the separator before the file name stays.
QString folderFromPath(const QString &path);

// Compresses width x height RGB pixels (3 bytes each, rows from the top, no gaps) to baseline
// JPEG with optimised Huffman tables at the given quality (0..100). The output grows to hold
// all the data however small or noisy the image is. Returns the number of bytes (the size of
// output), or 0 with output cleared when the arguments are unusable or the compressor fails.
int encodeRgbToJpeg(const uchar *rgb, int width, int height, int quality, QByteArray &output);

// Scales the points of the slot's loaded outline in place by xScale and yScale relative to
// the face's units per em times 64 (which leaves them unchanged).
void scaleGlyphOutline(FT_Face face, FT_GlyphSlot slot, FT_Long xScale, FT_Long yScale);
// Scales the slot's outline, then adds it to the path at origin with y growing downwards.
// Returns the number of contours (0 when the slot holds no outline).
int appendGlyphOutline(FT_Face face, FT_GlyphSlot slot, const QPointF &origin, QPainterPath &path,
                       FT_Long xScale, FT_Long yScale);

// The fewest bytes that hold the value, at least one: the width of a cross-reference
// stream's field.
inline int pdfXrefFieldWidth(qint64 value)
{
    int bytes = 1;
    while (value > 0xff) {
        value >>= 8;
        ++bytes;
    }
    return bytes;
}

// Milliseconds of a monotonic clock, wrapping at 32 bits; only differences are meaningful.
quint32 tickCount();
