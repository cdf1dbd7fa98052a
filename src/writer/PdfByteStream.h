#pragma once

// The writer's in-memory byte buffer for content collected before it is written: a page's
// content stream with the resources it used, an appearance stream, a font program, a CMap.
// Also the number formats every writer output uses; they never depend on the locale.

#include "core/gfx_geometry.h"
#include "pdf/PdfKeptObjects.h"

#include <QByteArray>
#include <QVector>

#include <array>

// One ExtGState object of a page: its object number, fill and stroke alpha (0..1) and
// blend mode (gfx_bm_*, 0 normal).
struct extgstate_entry_t
{
    int object = 0;
    double fillAlpha = 1;
    double strokeAlpha = 1;
    int blendMode = 0;
    // A state that sets overprint instead (alpha and blend mode as they were).
    bool overprint = false;
};

class PdfByteStream
{
public:
    // A page stream: empty, no resources, alphas 255, page size -1, crop 0.
    PdfByteStream();
    // A stream that appends to the caller's array, which holds the result.
    explicit PdfByteStream(QByteArray *target);
    PdfByteStream(const PdfByteStream &) = delete;
    PdfByteStream &operator=(const PdfByteStream &) = delete;

    PdfByteStream &appendLiteral(const char *text);
    PdfByteStream &appendChar(char c);
    PdfByteStream &appendBytes(const QByteArray &bytes);
    PdfByteStream &appendNumber(double value); // content format
    PdfByteStream &appendDictNumber(double value); // dictionary format
    PdfByteStream &appendInteger(int value);
    // "w 0 0 -h x y+h cm /ImN  Do\n": the image's unit square onto the rectangle (x, y, w, h)
    // of the flipped page in one matrix, and the image joins the page's image list. Sizes
    // and places that are whole numbers stay whole, so that a reader puts the image's edges
    // exactly on them.
    PdfByteStream &appendImageDraw(double x, double y, double width, double height,
                                   int imageObject);
    // Adds a number to a resource list unless it is there already.
    static void addUnique(QVector<int> &list, int value);

    QByteArray contents() const { return *m_buffer; }
    const QByteArray &bytes() const { return *m_buffer; }

    QVector<int> m_images;
    QVector<extgstate_entry_t> m_extGStates;
    QVector<int> m_patterns;
    QVector<int> m_shadings;
    QVector<int> m_fonts;
    QVector<int> m_annotations;
    // The file's colour spaces the content names (/CSk0, /CSk1...), and whether it has set a
    // colour space other than /CSp since it began: RGB colours then name /CSp again.
    QList<PdfKeptValue> m_colourSpaces;
    bool m_otherSpaceSet = false;
    // Whether the content may have set overprint or a rendering intent that a shape written
    // later must set back.
    bool m_overprintSet = false;
    bool m_intentSet = false;
    int m_lastFillAlpha = 255;
    int m_lastStrokeAlpha = 255;
    int m_lastBlendMode = 0;
    double m_pageWidth = -1;
    double m_pageHeight = -1;
    // The media box as read, when the page keeps it (m_keptMediaBox).
    bool m_keptMediaBox = false;
    double m_mediaBox[4] = {0, 0, 0, 0};
    // The trim, bleed and art boxes as read, written with the media box as read.
    std::array<gfx_rect_t, 3> m_printBoxes {};
    double m_cropX = 0;
    double m_cropY = 0;
    double m_cropWidth = 0;
    double m_cropHeight = 0;
    // The page's /Tabs name ("R", "C" or "S"), or empty.
    QByteArray m_tabs;
    // The /Properties entries of the page's marked sections, in name order (/oc0, /oc1...):
    // each the text of a reference to an optional content group or membership dictionary.
    QVector<QByteArray> m_properties;
    // Markup-annotation appearances only: the annotation's bottom edge in top-down page
    // units, whether Multiply blending is asked for, and the annotation's opacity (/CA),
    // which its appearance paints with.
    double m_flipBase = 0;
    bool m_multiply = false;
    double m_opacity = 1;

private:
    QByteArray m_own;
    QByteArray *m_buffer;
};

// The largest magnitude a written number takes; larger values (and infinities) are clamped
// to it, NaN is written as 0.
constexpr double pdfNumberLimit = 2147483647.0;

// Content-stream format: at most nine significant digits, the fraction truncated, without
// trailing zeros, then one blank ("0.5 ", "12.25 ", "3 "). buffer >= 256 bytes.
char *formatContentNumber(double x, char *buffer);
// "-42 ", "0 ".
char *formatInteger(int n, char *buffer);
// Dictionary format: "%0.4f" without trailing zeros (cut at the point when the decimals
// are zero), then one blank ("12 ", "0.5 ", "-0 "). buffer >= 256 bytes.
char *formatDictNumber(double x, char *buffer);
// A colour byte 0..255 as a component 0..1 with four decimals, rounded up, so that a reader
// that multiplies by 255 and cuts to an integer (ours does) gets the same byte back.
double colourComponentOf(int byte);
// Four (two) upper-case hexadecimal digits of the low 16 (8) bits, NUL-terminated.
char *formatHex4(int n, char *buffer);
char *formatHex2(int n, char *buffer);
// The six numbers in the content format and "cm\n".
QByteArray pdfMatrixOperator(float a, float b, float c, float d, float e, float f);

// zlib one-shot compression at the default level; empty when it fails.
QByteArray flateCompress(const char *data, int length);
// MD5 of the low bytes of the text's UTF-16 units.
QByteArray md5OfText(const QString &text);
// UTF-16BE to UTF-8 of at most the first 1,024 input bytes; out holds >= 1,537 bytes.
// Returns the number of bytes written before the terminating NUL.
int utf16BEToUtf8(char *out, const unsigned char *in, int length);
