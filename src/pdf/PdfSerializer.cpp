/*
 * Turns a tree of PDF objects into PDF syntax by appending to one byte array. Both public entry
 * points start the recursive serialize at depth 0, which picks the form by object type and leaves
 * names, strings and numbers to the element functions below. The options travel down unchanged
 * except at a signature's /Contents, where the string filter is taken out. References are written
 * as such and not followed. The element functions keep no state and can be called on their own.
 */
#include "pdf/PdfSerializer.h"

#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// '#' is in the list although it is the escape character itself: left bare, a '#' in a name could
// be read back as the start of an escape, so it becomes "#23".
bool isNameDelimiter(uchar c)
{
    switch (c) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

// Takes an unsigned byte so that the shift gives 0 to 15; a negative char would index outside the
// digits. 0x2f gives "2f".
void appendHexByte(QByteArray &out, uchar c)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 15];
}

void serialize(QByteArray &out, const PdfObject *o, const PdfSerializeOptions &options, int depth)
{
    // The depth limit also ends the recursion when arrays or dictionaries contain themselves.
    if (!o || depth > PdfParser::maxNesting) {
        out += "null";
        return;
    }
    switch (o->type) {
    case PdfTypeBoolean:
        out += static_cast<const PdfBoolean *>(o)->value ? "true" : "false";
        return;
    case PdfTypeNumber:
        out += pdfNumberText(static_cast<const PdfNumber *>(o)->value);
        return;
    case PdfTypeString: {
        const QByteArray &plain = static_cast<const PdfString *>(o)->bytes;
        // The filter runs on the raw bytes before any escaping, so the escapes or hex digits
        // describe the filtered bytes.
        const QByteArray bytes = options.stringFilter ? options.stringFilter(plain) : plain;
        out += options.hexStrings ? pdfHexStringText(bytes) : pdfLiteralStringText(bytes);
        return;
    }
    case PdfTypeName:
        out += pdfNameText(static_cast<const PdfName *>(o)->text);
        return;
    case PdfTypeArray: {
        out += '[';
        bool first = true;
        for (const PdfObject *item : static_cast<const PdfArray *>(o)->items) {
            if (!first)
                out += ' ';
            first = false;
            serialize(out, item, options, depth + 1);
        }
        out += ']';
        return;
    }
    case PdfTypeDictionary:
    case PdfTypeStream: {
        const bool stream = o->type == PdfTypeStream;
        const PdfDictionary *d = stream ? static_cast<const PdfStream *>(o)->dict
                                        : static_cast<const PdfDictionary *>(o);
        // Only the stream handed in gets the new length, not streams nested in it.
        const bool newLength = stream && depth == 0 && options.streamLength >= 0;
        out += "<<";
        bool first = true;
        if (d) {
            for (auto it = d->entries.cbegin(); it != d->entries.cend(); ++it) {
                // The stored entry is left out here and the new one is added after the loop, so
                // the key appears once, even when the dictionary had none.
                if (newLength && it.key() == QLatin1String("Length"))
                    continue;
                if (!first)
                    out += ' ';
                first = false;
                out += pdfNameText(it.key());
                out += ' ';
                // The signature test comes last, so its lookups run only for a string under
                // /Contents while a filter is set.
                if (options.stringFilter && it.value() && it.value()->IsString()
                    && it.key() == QLatin1String("Contents") && pdfIsSignatureDictionary(d)) {
                    // Only the filter is dropped in this copy; hexStrings still applies to the
                    // signature's bytes.
                    PdfSerializeOptions plain = options;
                    plain.stringFilter = nullptr;
                    serialize(out, it.value(), plain, depth + 1);
                    continue;
                }
                serialize(out, it.value(), options, depth + 1);
            }
        }
        if (newLength) {
            if (!first)
                out += ' ';
            out += "/Length " + QByteArray::number(options.streamLength);
        }
        out += ">>";
        return;
    }
    case PdfTypeReference:
        if (options.referenceText) {
            // A negative generation is written as 0, here and in the plain form below.
            out += options.referenceText(o->objectNumber, std::max(o->generation, 0));
            return;
        }
        out += QByteArray::number(o->objectNumber) + ' '
            + QByteArray::number(std::max(o->generation, 0)) + " R";
        return;
    default:
        // Null, and keyword tokens that are no value.
        out += "null";
        return;
    }
}

} // namespace

bool pdfIsSignatureDictionary(const PdfDictionary *dict)
{
    if (!dict)
        return false;
    const PdfObject *type = dict->GetKey(QStringLiteral("Type"));
    // Any one of the three is enough, so a dictionary without /Type still counts if its /ByteRange
    // is an array.
    return PdfObject::IsNameOf(type, QStringLiteral("Sig"))
        || PdfObject::IsNameOf(type, QStringLiteral("DocTimeStamp"))
        || PdfObject::IsArray(dict->GetKey(QStringLiteral("ByteRange")));
}

void pdfSerialize(QByteArray &out, const PdfObject *object, const PdfSerializeOptions &options)
{
    serialize(out, object, options, 0);
}

QByteArray pdfSerialized(const PdfObject *object, const PdfSerializeOptions &options)
{
    QByteArray out;
    serialize(out, object, options, 0);
    return out;
}

QByteArray pdfNumberText(double value)
{
    // PDF has no notation for infinity or NaN, so both become 0.
    if (!std::isfinite(value))
        return "0";
    // Below 9.0e15 a double holds each integer exactly and the cast to qint64 fits. Negative zero
    // passes here too and comes out as "0".
    if (std::fabs(value) < 9.0e15 && value == std::trunc(value))
        return QByteArray::number(qint64(value));
    // Ten decimals keep every value a parser reads from a file; the trailing zeros go.
    QByteArray s = QByteArray::number(value, 'f', 10);
    // The point stops this loop, so zeros before it survive: "100.5000000000" becomes "100.5", and
    // "10000000000000000.0000000000" loses only its decimals and then the point.
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    // A tiny negative value such as -1e-12 rounds to "-0.0000000000" and is cut down to "-0".
    if (s == "-0")
        s = "0";
    return s;
}

int pdfShortestFloatDigits(float value, char *out)
{
    if (!std::isfinite(value))
        return 0;
    // to_chars with a precision rounds as printf does, and from_chars reads back as strtof,
    // without either's locale and format parsing: text runs write thousands of these.
    for (int digits = 1; digits <= 9; ++digits) {
        const auto written
            = std::to_chars(out, out + 31, double(value), std::chars_format::general, digits);
        if (written.ec != std::errc())
            return 0;
        const int length = int(written.ptr - out);
        // PDF numbers have no exponent, so such a form is passed over and more digits are tried.
        // 100 gives "1e+02" with one digit, "1e+02" with two and "100" with three; 1e10 has an
        // exponent at all nine lengths and ends in 0.
        if (std::memchr(out, 'e', size_t(length)))
            continue;
        float back = 0;
        const auto read = std::from_chars(out, out + length, back);
        if (read.ec == std::errc() && read.ptr == out + length && back == value) {
            out[length] = 0;
            return length;
        }
    }
    return 0;
}

// Length 0 covers non-finite values and those needing an exponent, and pdfNumberText handles both.
// Negative zero reads back as equal, so its "-0" is turned into "0" here.
QByteArray pdfFloatText(float value)
{
    char digits[32];
    const int length = pdfShortestFloatDigits(value, digits);
    if (length == 0)
        return pdfNumberText(value);
    return length == 2 && digits[0] == '-' && digits[1] == '0' ? QByteArray("0")
                                                               : QByteArray(digits, length);
}

// Expects the final bytes of the name, without the slash. "A B" becomes "/A#20B", and an empty
// name gives "/" alone.
static QByteArray escapedName(const QByteArray &bytes)
{
    QByteArray out = "/";
    for (char c : bytes) {
        const uchar u = uchar(c);
        if (u < 0x21 || u > 0x7e || isNameDelimiter(u)) {
            out += '#';
            appendHexByte(out, u);
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray pdfNameText(const QString &name)
{
    // A name read from a file holds one character per byte (0..255), and each is written
    // back as that byte, so names keep their bytes. Characters beyond Latin-1 are written as
    // their UTF-8 bytes rather than lost.
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.unicode() <= 0xff) {
            // Both halves of a surrogate pair are converted together, since neither has a UTF-8
            // form of its own; the extra step skips the second half.
            bytes += char(c.unicode());
        } else if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            bytes += name.mid(i, 2).toUtf8();
            ++i;
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    return escapedName(bytes);
}

// Differs from pdfNameText for U+0080 to U+00FF: "é" is written here as "#c3#a9", there as the
// single byte "#e9".
QByteArray pdfUtf8NameText(const QString &name)
{
    return escapedName(name.toUtf8());
}

QString utf8NameText(const QString &name)
{
    bool high = false;
    for (QChar c : name) {
        // A character above 0xff cannot stand for one byte, so the name is already text and is
        // returned as it is.
        if (c.unicode() > 0xff)
            return name;
        high = high || c.unicode() >= 0x80;
    }
    if (!high)
        return name;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Latin-1 turns each character back into its byte: C3 A9 becomes "é". The conversion to
    // QString does the decoding, so hasError is asked only afterwards.
    const QString text = decoder.decode(name.toLatin1());
    return decoder.hasError() ? name : text;
}

QByteArray pdfLiteralStringText(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '(';
    for (char c : bytes) {
        const uchar u = uchar(c);
        switch (c) {
        // Parentheses are escaped even when balanced, which saves matching them up.
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        case '\n':
            out += "\\n";
            break;
        // A bare carriage return inside a literal string is read back as a line feed, so it has to
        // be escaped to keep its value.
        case '\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20 || u >= 0x7f) {
                // Three octal digits always, so that a digit after it is not taken in.
                out += '\\';
                // The byte is split into 2, 3 and 3 bits: 0xe9 gives 3, 5 and 1, written "\351".
                out += char('0' + (u >> 6));
                out += char('0' + ((u >> 3) & 7));
                out += char('0' + (u & 7));
            } else {
                out += c;
            }
        }
    }
    out += ')';
    return out;
}

// Each byte gives two digits, so the count is even and a reader has no half byte to fill up; empty
// input gives "<>".
QByteArray pdfHexStringText(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 2 + 2);
    out += '<';
    for (char c : bytes)
        appendHexByte(out, uchar(c));
    out += '>';
    return out;
}
