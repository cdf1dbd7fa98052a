#include "pdf/PdfTokenizer.h"

#include "core/gfx_geometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>

namespace {

// Fixed notation with six decimals, independent of the process locale.
int formatFixed6(double v, char *out, int size)
{
    const auto res = std::to_chars(out, out + size - 1, v, std::chars_format::fixed, 6);
    if (res.ec != std::errc()) {
        out[0] = '0';
        out[1] = '\0';
        return 1;
    }
    *res.ptr = '\0';
    return int(res.ptr - out);
}

} // namespace

int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

double pdfStringToDouble(const char *text, int length)
{
    const char *p = text;
    const char *end = text + length;
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto res = std::from_chars(p, end, v, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        // Too many digits for a double: a non-zero digit before the point means a huge
        // value, which saturates; otherwise the value is too small and reads as 0.
        const bool negative = p < end && *p == '-';
        for (const char *q = p + (negative ? 1 : 0); q < end && *q != '.'; ++q) {
            if (*q >= '1' && *q <= '9')
                return negative ? -DBL_MAX : DBL_MAX;
        }
        return 0;
    }
    if (res.ec != std::errc())
        return 0;
    return v;
}

PdfTokenizer::PdfTokenizer(StreamDevice *in)
    : input(in)
    , text(new char[maxTokenLength + 1])
    , m_work(new char[maxTokenLength + 1])
{
    text[0] = '\0';
}

PdfTokenizer::~PdfTokenizer()
{
    delete[] text;
    delete[] m_work;
}

StreamDevice *PdfTokenizer::ReadToStream(int n)
{
    auto *out = new StreamDevice;
    if (n <= 0)
        return out;
    const qint64 left = input->size() - input->pos();
    if (left < n) {
        // Not enough bytes: the data are empty and the input ends up at its end.
        input->seek(std::max(input->size(), input->pos()));
        return out;
    }
    out->setBuffer(input->readBytes(n));
    return out;
}

QByteArray PdfTokenizer::ReadBytes(int n)
{
    return input->readBytes(n);
}

QByteArray PdfTokenizer::TokenBytes() const
{
    return length > 0 ? QByteArray(text, length - 1) : QByteArray();
}

bool PdfTokenizer::IsKeyword(const char *word) const
{
    return type == PdfTokenKeyword && length > 0 && std::strcmp(text, word) == 0;
}

double PdfTokenizer::NumberValue() const
{
    if (m_integerValid && type == PdfTokenNumber)
        return double(m_integer);
    return length > 0 ? pdfStringToDouble(text, length - 1) : 0;
}

void PdfTokenizer::commitText(int count)
{
    m_work[count] = '\0';
    std::memcpy(text, m_work, size_t(count) + 1);
    length = count + 1;
}

int PdfTokenizer::readRegular(int first)
{
    int count = 0;
    m_work[count++] = char(first);
    for (;;) {
        const int c = ReadChar();
        if (isPdfDelimiter(c)) {
            Unread(c);
            break;
        }
        // Bytes beyond the buffer are read and dropped.
        if (count < maxTokenLength)
            m_work[count++] = char(c);
    }
    return count;
}

bool PdfTokenizer::NextToken()
{
    length = 0;
    m_integerValid = false;
    int c;
    do {
        c = ReadChar();
        if (c == -1)
            return false;
    } while (isPdfWhitespace(c));

    int count = 0;
    switch (c) {
    case '%':
        type = PdfTokenComment;
        do {
            c = ReadChar();
        } while (c != -1 && c != '\r' && c != '\n');
        return true;
    case '(': {
        type = PdfTokenString;
        hex = false;
        int depth = 0;
        auto store = [&](int b) {
            if (count < maxTokenLength)
                m_work[count++] = char(b);
        };
        for (;;) {
            c = ReadChar();
            if (c == -1) {
                debugLog("PdfTokenizer::NextToken: Error reading string.");
                return false;
            }
            if (c == '(') {
                ++depth;
                store(c);
            } else if (c == ')') {
                if (--depth == -1)
                    break;
                store(c);
            } else if (c == '\r') {
                store('\n');
                c = ReadChar();
                if (c != '\n')
                    Unread(c);
            } else if (c == '\\') {
                c = ReadChar();
                switch (c) {
                case -1:
                    debugLog("PdfTokenizer::NextToken: Error reading string.");
                    return false;
                case 'n':
                    store('\n');
                    break;
                case 'r':
                    store('\r');
                    break;
                case 't':
                    store('\t');
                    break;
                case 'b':
                    store('\b');
                    break;
                case 'f':
                    store('\f');
                    break;
                case '\n':
                    break;
                case '\r':
                    c = ReadChar();
                    if (c != '\n')
                        Unread(c);
                    break;
                default:
                    if (c >= '0' && c <= '7') {
                        int value = c - '0';
                        for (int i = 1; i < 3; ++i) {
                            c = ReadChar();
                            if (c < '0' || c > '7') {
                                Unread(c);
                                break;
                            }
                            value = value * 8 + (c - '0');
                        }
                        store(value & 0xff);
                    } else {
                        store(c);
                    }
                }
            } else {
                store(c);
            }
        }
        break;
    }
    case '<':
        c = ReadChar();
        if (c == '<') {
            type = PdfTokenDictStart;
            return true;
        }
        type = PdfTokenString;
        hex = true;
        {
            int high = -1;
            for (;; c = ReadChar()) {
                if (isPdfWhitespace(c) && c != -1)
                    continue;
                if (c == '>')
                    break;
                const int v = hexDigitValue(c);
                if (v < 0) {
                    debugLog("PdfTokenizer::NextToken: Error reading string.");
                    return false;
                }
                if (high < 0) {
                    high = v;
                } else {
                    if (count < maxTokenLength)
                        m_work[count++] = char(high << 4 | v);
                    high = -1;
                }
            }
            if (high >= 0 && count < maxTokenLength)
                m_work[count++] = char(high << 4);
        }
        break;
    case '>':
        c = ReadChar();
        if (c != '>') {
            debugLog("PdfTokenizer::NextToken: '>' not expected.");
            return false;
        }
        type = PdfTokenDictEnd;
        return true;
    case '[':
        type = PdfTokenArrayStart;
        return true;
    case ']':
        type = PdfTokenArrayEnd;
        return true;
    case '/':
        type = PdfTokenName;
        for (;;) {
            c = ReadChar();
            if (isPdfDelimiter(c)) {
                Unread(c);
                break;
            }
            if (c == '#') {
                // Two hex digits give one byte. A stray '#' is kept as written, with the hex
                // digit after it; the byte that is not a digit is read again as part of the
                // name, so that "/Im# 11 0 R" is the name "Im#" and its value, as in the
                // content lexer.
                const int h1 = ReadChar();
                const int v1 = hexDigitValue(h1);
                if (v1 < 0) {
                    Unread(h1);
                    if (count < maxTokenLength)
                        m_work[count++] = '#';
                    continue;
                }
                const int h2 = ReadChar();
                const int v2 = hexDigitValue(h2);
                if (v2 >= 0) {
                    if (count < maxTokenLength)
                        m_work[count++] = char(v1 << 4 | v2);
                    continue;
                }
                Unread(h2);
                for (int b : {int('#'), h1}) {
                    if (count < maxTokenLength)
                        m_work[count++] = char(b);
                }
                continue;
            }
            if (count < maxTokenLength)
                m_work[count++] = char(c);
        }
        break;
    default:
        if (c == '+' || c == '-' || c == '.' || pdfIsDigit(c)) {
            type = PdfTokenNumber;
            m_work[count++] = char(c);
            // Plain digits are summed up on the way (most numbers are object numbers,
            // counts and offsets); a sign, a point or a 16th digit ends that.
            bool digits = pdfIsDigit(c);
            qint64 value = c - '0';
            for (;;) {
                c = ReadChar();
                if (!pdfIsDigit(c) && c != '.') {
                    Unread(c);
                    break;
                }
                if (count < maxTokenLength)
                    m_work[count++] = char(c);
                digits = digits && c != '.' && count <= 15;
                if (digits)
                    value = value * 10 + (c - '0');
            }
            m_integerValid = digits;
            m_integer = value;
        } else {
            type = PdfTokenKeyword;
            count = readRegular(c);
        }
        break;
    }

    if (count > 0)
        commitText(count);
    if (type == PdfTokenKeyword) {
        if (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0)
            type = PdfTokenBoolean;
        else if (std::strcmp(text, "null") == 0)
            type = PdfTokenNull;
    }
    return true;
}

bool PdfTokenizer::NextValidToken()
{
    // Reads the next non-comment token; false at end of input.
    auto next = [this]() {
        do {
            if (!NextToken())
                return false;
        } while (type == PdfTokenComment);
        return true;
    };
    // The end of the input is where a string, a stream or a content stream ends: callers
    // that find a value cut short there say so themselves, naming what was cut.
    if (!next())
        return false;
    if (type != PdfTokenNumber)
        return true;

    // A number may start "num gen R": look ahead, and step back when it does not. A number
    // that ends the input is kept (it is the last value of an object stream more often
    // than not). The look-ahead peeks at single bytes first, so that the common case (a
    // number followed by anything but a second number) costs no second token.
    const qint64 after = input->pos();
    const double value = NumberValue();
    const bool integerValid = m_integerValid;
    const qint64 integer = m_integer;
    auto restoreNumber = [&]() {
        input->seek(after);
        type = PdfTokenNumber;
        m_integerValid = integerValid;
        m_integer = integer;
        // The text becomes the value in fixed notation with six decimals.
        int n;
        if (integerValid) {
            const auto res = std::to_chars(text, text + 32, integer);
            std::memcpy(res.ptr, ".000000", 8);
            n = int(res.ptr - text) + 7;
        } else {
            char buf[400];
            n = formatFixed6(value, buf, int(sizeof buf));
            std::memcpy(text, buf, size_t(n) + 1);
        }
        length = n + 1;
        return true;
    };
    int c = SkipBlanksAndComments();
    if (!pdfIsDigit(c))
        return restoreNumber();
    Unread(c);
    if (!NextToken() || type != PdfTokenNumber)
        return restoreNumber();
    const double genValue = NumberValue();
    c = SkipBlanksAndComments();
    const int d = c == 'R' ? ReadChar() : -1;
    if (c != 'R' || !isPdfDelimiter(d))
        return restoreNumber();
    Unread(d);
    type = PdfTokenReference;
    length = 0;
    objectNumber = gfx_float_to_int_saturated(value);
    generation = gfx_float_to_int_saturated(genValue);
    return true;
}

int PdfTokenizer::SkipBlanksAndComments()
{
    for (;;) {
        int c = ReadChar();
        while (isPdfWhitespace(c))
            c = ReadChar();
        if (c != '%')
            return c;
        do {
            c = ReadChar();
        } while (c != -1 && c != '\r' && c != '\n');
    }
}

QString PdfTokenizer::ReadHeader()
{
    input->seek(0);
    const QByteArray head = input->readBytes(1024);
    const qsizetype zero = head.indexOf('\0');
    const QByteArray textPart = zero < 0 ? head : head.left(zero);
    qsizetype at = textPart.indexOf("%PDF-1.");
    if (at < 0) {
        // Other versions (PDF 2.0, or a writer's odd number) use the same syntax for
        // everything this reader needs.
        static const QRegularExpression otherVersion("%PDF-\\d\\.\\d");
        const QRegularExpressionMatch m = otherVersion.match(QString::fromLatin1(textPart));
        at = m.hasMatch() ? m.capturedStart() : -1;
    }
    if (at < 0) {
        input->seek(0);
        debugLog("PdfTokenizer::GetStartXref: PDF header signature not found.");
        return QString();
    }
    input->seek(at);
    return QString::fromLatin1(textPart.mid(at + 5, 3));
}

qint64 PdfTokenizer::GetStartXRef()
{
    const qint64 size = input->size();
    qint64 start = 0;
    for (qint64 window : {qint64(1024), qint64(1048576)}) {
        start = size - std::min(size, window);
        input->seek(start);
        const QByteArray tail = input->readBytes(int(size - start));
        const qsizetype at = tail.lastIndexOf("startxref");
        if (at >= 0)
            return start + at;
    }
    debugLog("PdfTokenizer::GetStartXRef: PDF startxref not found.");
    return start - 1;
}

void PdfTokenizer::ReadXRef()
{
    const qint64 size = input->size();
    qint64 start = 0;
    for (qint64 window : {qint64(4096), qint64(1048576)}) {
        start = size - std::min(size, window);
        input->seek(start);
        const QByteArray tail = input->readBytes(int(size - start));
        const qsizetype at = tail.indexOf("xref");
        if (at >= 0) {
            input->seek(start + at);
            return;
        }
    }
    debugLog("PdfTokenizer::ReadXRef: PDF xref not found.");
    input->seek(std::max<qint64>(start - 1, 0));
}
