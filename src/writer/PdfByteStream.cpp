/*
 * Builds PDF content bytes: a stream class appends text, numbers and image operators to a buffer,
 * and free functions format numbers, hex and matrices, compress data, hash text and convert
 * UTF-16. The append methods return the stream, so calls chain. The decimal formatters end each
 * number with one blank, which lets operands follow one another without separators. They write
 * into a buffer of the caller, whose size they cannot check.
 */
#include "writer/PdfByteStream.h"

#include <QCryptographicHash>
#include <QString>

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

PdfByteStream::PdfByteStream()
    : m_buffer(&m_own)
{
}

// The target is borrowed: it must outlive the stream, and appending continues after the bytes it
// already holds. Null falls back to the stream's own buffer.
PdfByteStream::PdfByteStream(QByteArray *target)
    : m_buffer(target ? target : &m_own)
{
}

PdfByteStream &PdfByteStream::appendLiteral(const char *text)
{
    m_buffer->append(text);
    return *this;
}

PdfByteStream &PdfByteStream::appendChar(char c)
{
    m_buffer->append(c);
    return *this;
}

PdfByteStream &PdfByteStream::appendBytes(const QByteArray &bytes)
{
    m_buffer->append(bytes);
    return *this;
}

PdfByteStream &PdfByteStream::appendNumber(double value)
{
    char text[256];
    m_buffer->append(formatContentNumber(value, text));
    return *this;
}

PdfByteStream &PdfByteStream::appendDictNumber(double value)
{
    char text[256];
    m_buffer->append(formatDictNumber(value, text));
    return *this;
}

PdfByteStream &PdfByteStream::appendInteger(int value)
{
    char text[32];
    m_buffer->append(formatInteger(value, text));
    return *this;
}

PdfByteStream &PdfByteStream::appendImageDraw(double x, double y, double width, double height,
                                              int imageObject)
{
    // A negative height with the origin at y + height turns the image over, for a page whose y
    // grows downwards. Width 100, height 50, x 10 and y 20 give "100 0 0 -50 10 70 cm". No q and Q
    // are written, so the matrix stays in force until the caller restores the state.
    appendNumber(width).appendLiteral("0 0 ").appendNumber(-height).appendNumber(x);
    appendNumber(y + height).appendLiteral("cm /Im").appendInteger(imageObject);
    appendLiteral(" Do\n");
    addUnique(m_images, imageObject);
    return *this;
}

void PdfByteStream::addUnique(QVector<int> &list, int value)
{
    if (!list.contains(value))
        list.append(value);
}

// A finite value within the range every PDF reader accepts.
static double clampNumber(double x)
{
    // Tested first, because NaN fails both comparisons below and would pass through; infinities
    // are caught by them.
    if (std::isnan(x))
        return 0;
    if (x > pdfNumberLimit)
        return pdfNumberLimit;
    if (x < -pdfNumberLimit)
        return -pdfNumberLimit;
    return x;
}

char *formatContentNumber(double x, char *buffer)
{
    x = clampNumber(x);
    char *p = buffer;
    if (x < 0) {
        *p++ = '-';
        x = -x;
    }
    auto i = quint32(x);
    double f = x - double(i);
    int d = int(f * 1000000000.0);
    if (d >= 1000000000) {
        ++i;
        d = 0;
    }
    char digits[16];
    int n = 0;
    quint32 v = i;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    int p10 = 100000000;
    // The integer digits use up part of the nine: 12.5 has d = 500000000 and two integer digits,
    // so d becomes 5000000 and p10 becomes 1000000, which leaves seven decimals and prints "12.5
    // ". Digits beyond that are cut, not rounded.
    if (i != 0) {
        for (int k = 0; k < n; ++k) {
            p10 /= 10;
            d /= 10;
        }
    }
    // A value such as -0.0000000001 truncates to zero: write it without its sign.
    if (i == 0 && d == 0 && p > buffer)
        p = buffer;
    while (n)
        *p++ = digits[--n];
    if (d != 0) {
        *p++ = '.';
        while (p10 != 0) {
            *p++ = char('0' + (d / p10) % 10);
            p10 /= 10;
        }
        // Trailing zeros say nothing: a page holds thousands of these numbers.
        while (p[-1] == '0')
            --p;
    }
    *p++ = ' ';
    *p = 0;
    return buffer;
}

char *formatInteger(int n, char *buffer)
{
    std::snprintf(buffer, 32, "%d ", n);
    return buffer;
}

double colourComponentOf(int byte)
{
    const int b = qBound(0, byte, 255);
    // Rounded up to four decimals: 128 gives about 5019.6, then 5020, then 0.502.
    return qMin(1.0, std::ceil(b * 10000.0 / 255.0) / 10000.0);
}

char *formatDictNumber(double x, char *buffer)
{
    x = clampNumber(x);
    // Four decimals, rounded as printf's "%.4f" rounds the exact value. Away from a tie the
    // scaled value rounds the same way (its own rounding error is below a hundredth of a
    // unit for every value the clamp lets through), so the digits come from one integer;
    // near a tie, to_chars rounds exactly as printf does. A page writes thousands.
    const double scaled = std::fabs(x) * 10000.0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) > 0.01) {
        const quint64 units = quint64(whole) + (fraction > 0.5 ? 1 : 0);
        char *p = buffer;
        // signbit and not x < 0, so that negative zero keeps its sign as to_chars would write it.
        if (std::signbit(x))
            *p++ = '-';
        p = std::to_chars(p, buffer + 32, units / 10000).ptr;
        unsigned decimals = unsigned(units % 10000);
        if (decimals != 0) {
            *p++ = '.';
            int digits = 4;
            // For 0.05 the 500 units shrink to 5 with two digits left; filling from the right then
            // restores the leading zero.
            while (decimals % 10 == 0) {
                decimals /= 10;
                --digits;
            }
            for (int k = digits - 1; k >= 0; --k) {
                p[k] = char('0' + decimals % 10);
                decimals /= 10;
            }
            p += digits;
        }
        *p++ = ' ';
        *p = 0;
        return buffer;
    }
    // At most 254 characters leave room for the blank and the end mark, so the caller's buffer
    // needs 256 bytes.
    const auto [end, error] = std::to_chars(buffer, buffer + 254, x, std::chars_format::fixed, 4);
    int len = error == std::errc() ? int(end - buffer) : -1;
    if (len >= 0)
        buffer[len] = 0;
    if (len < 0 || len >= 255) {
        std::strcpy(buffer, "0 ");
        return buffer;
    }
    int point = -1;
    bool fractionZero = true;
    bool integerZero = true;
    for (int k = 0; k < len; ++k) {
        char c = buffer[k];
        if (c == '.') {
            point = k;
        } else if (point >= 0) {
            if (c != '0')
                fractionZero = false;
        } else if (c != '0') {
            integerZero = false;
        }
    }
    if (integerZero && fractionZero) {
        std::strcpy(buffer, "0 ");
        return buffer;
    }
    if (fractionZero && point > 0) {
        buffer[point] = ' ';
        buffer[point + 1] = 0;
        return buffer;
    }
    // A nonzero decimal exists here, so the loop stops before the point.
    while (buffer[len - 1] == '0')
        --len;
    buffer[len] = ' ';
    buffer[len + 1] = 0;
    return buffer;
}

static const char hexDigits[] = "0123456789ABCDEF";

char *formatHex4(int n, char *buffer)
{
    // Only the low 16 bits count: 31 gives "001F". The buffer needs five bytes.
    buffer[0] = hexDigits[(n >> 12) & 15];
    buffer[1] = hexDigits[(n >> 8) & 15];
    buffer[2] = hexDigits[(n >> 4) & 15];
    buffer[3] = hexDigits[n & 15];
    buffer[4] = 0;
    return buffer;
}

char *formatHex2(int n, char *buffer)
{
    buffer[0] = hexDigits[(n >> 4) & 15];
    buffer[1] = hexDigits[n & 15];
    buffer[2] = 0;
    return buffer;
}

QByteArray pdfMatrixOperator(float a, float b, float c, float d, float e, float f)
{
    QByteArray out;
    char text[256];
    for (float v : {a, b, c, d, e, f})
        out.append(formatContentNumber(v, text));
    out.append("cm\n");
    return out;
}

namespace {

// One deflate state per thread, reset for every stream: setting one up allocates and clears
// about a quarter of a megabyte, which costs more than compressing the many small streams of a
// save. A reset state compresses exactly as a new one does.
struct ThreadDeflater
{
    // Zeroed allocator fields make zlib use its own allocation functions.
    z_stream stream {};
    bool ready = false;
    ThreadDeflater() { ready = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~ThreadDeflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
    ThreadDeflater(const ThreadDeflater &) = delete;
    ThreadDeflater &operator=(const ThreadDeflater &) = delete;
};

} // namespace

QByteArray flateCompress(const char *data, int length)
{
    if (length < 0)
        return QByteArray();
    thread_local ThreadDeflater deflater;
    z_stream &z = deflater.stream;
    if (!deflater.ready || deflateReset(&z) != Z_OK)
        return QByteArray();
    // The bound lets a single deflate call with Z_FINISH end the stream; any other outcome is a
    // failure. Empty input still yields a non-empty zlib stream, so an empty result means failure.
    const uLong bound = deflateBound(&z, uLong(length));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    static const char empty = 0;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(length ? data : &empty));
    z.avail_in = uInt(length);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return QByteArray();
    out.truncate(qsizetype(z.total_out));
    return out;
}

QByteArray md5OfText(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    // Only the low byte of each UTF-16 unit is hashed, so U+0141 counts as 0x41, the same as "A".
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xff);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

int utf16BEToUtf8(char *out, const unsigned char *in, int length)
{
    // The cap bounds the output: 512 units of at most three bytes and the end mark need 1537 bytes
    // in out.
    if (length > 1024)
        length = 1024;
    int n = 0;
    for (int k = 0; k + 1 < length; k += 2) {
        unsigned c = (unsigned(in[k]) << 8) | in[k + 1];
        if (c >= 1 && c <= 0x7f) {
            out[n++] = char(c);
        } else if (c <= 0x7ff) {
            // Zero also comes here and becomes C0 80, so that it does not end the text early. The
            // bytes 00 E9 become C3 A9.
            out[n++] = char(0xc0 | ((c >> 6) & 0x1f));
            out[n++] = char(0x80 | (c & 0x3f));
        } else {
            out[n++] = char(0xe0 | ((c >> 12) & 0x0f));
            out[n++] = char(0x80 | ((c >> 6) & 0x3f));
            out[n++] = char(0x80 | (c & 0x3f));
        }
    }
    out[n] = 0;
    return n;
}
