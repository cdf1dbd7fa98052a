/*
 * Decodes three simple PDF stream encodings: hexadecimal text, base-85 text and byte run lengths.
 * Each function reads its input once from front to back and appends to out, so bytes already there
 * stay in place. The functions share no state, and what was appended before a failure is left in
 * out.
 */
#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"
#include "pdf/PdfTokenizer.h"

bool asciiHexDecodeBytes(const QByteArray &in, QByteArray &out)
{
    out.reserve(out.size() + in.size() / 2);
    int high = -1;
    for (const char ch : in) {
        const uchar c = uchar(ch);
        if (c == '>')
            break;
        if (isPdfWhitespace(c))
            continue;
        const int v = hexDigitValue(c);
        if (v < 0) {
            debugLog("PdfParser::ASCIIHexDecode: Illegal character.");
            return false;
        }
        if (high < 0) {
            high = v;
        } else {
            out.append(char(high << 4 | v));
            high = -1;
        }
    }
    // An odd number of digits counts as if a 0 followed: "4>" gives the byte 0x40.
    if (high >= 0)
        out.append(char(high << 4));
    return true;
}

bool ascii85DecodeBytes(const QByteArray &in, QByteArray &out)
{
    out.reserve(out.size() + in.size() / 5 * 4 + 4);
    uint32_t value = 0;
    int digits = 0;
    for (const char ch : in) {
        const uchar c = uchar(ch);
        if (c == '~')
            break;
        if (isPdfWhitespace(c))
            continue;
        // A z stands for four zero bytes only between groups; inside one it fails the range check
        // below.
        if (c == 'z' && digits == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') {
            debugLog("PdfParser::ASCII85Decode: Illegal character.");
            return false;
        }
        value = value * 85 + uint32_t(c - '!'); // modulo 2^32 by design
        if (++digits == 5) {
            const char bytes[4]
                = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
            out.append(bytes, 4);
            value = 0;
            digits = 0;
        }
    }
    if (digits == 1) {
        debugLog("PdfParser::ASCII85Decode: Illegal length.");
        return false;
    }
    // A last group of n digits yields n - 1 bytes. Padding with 84, the highest digit, keeps those
    // bytes right: "9j" grows to 1298260249, whose top byte is 77, 'M'.
    if (digits > 1) {
        const int kept = digits - 1;
        for (; digits < 5; ++digits)
            value = value * 85 + 84;
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        out.append(bytes, kept);
    }
    return true;
}

DecodeResult runLengthDecodeBytes(const QByteArray &in, QByteArray &out, qint64 maxOutput)
{
    const uchar *p = reinterpret_cast<const uchar *>(in.constData());
    const qint64 n = in.size();
    qint64 i = 0;
    while (i < n) {
        const int len = p[i++];
        if (len == 128)
            break;
        if (len < 128) {
            // A literal run cut off by the end of the input keeps the bytes that are there.
            const qint64 count = qMin<qint64>(len + 1, n - i);
            out.append(reinterpret_cast<const char *>(p + i), count);
            i += count;
        } else {
            if (i >= n)
                break;
            // A length of 254 repeats the next byte 257 - 254 = 3 times.
            out.append(257 - len, char(p[i++]));
        }
        if (out.size() > maxOutput) {
            debugLog("PdfParser::RunLengthDecode: decoded data exceed the size limit");
            return DecodeResult::Failed;
        }
    }
    return DecodeResult::Ok;
}
