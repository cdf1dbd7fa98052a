/*
 * Copies strings into bounded buffers, converts between UTF-8, UTF-16 and code points, and reads
 * decimal numbers. Bad input is not reported as an error but replaced by a fallback value, such as
 * U+FFFD for broken text. Both number parsers try parsePlainDecimal before strtod, and the UTF-16
 * conversion writes its output through gfx_utf8_encode.
 */
#include "core/gfx_string.h"

#include "core/gfx_memory.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int replacementChar = 0xfffd;

bool isContinuation(int b)
{
    return b >= 0x80 && b <= 0xbf;
}

} // namespace

// Returns the full length of source, so a result of size or more means the text was cut: "abcdef"
// with size 4 writes "abc" and returns 6. With size 0 nothing is written.
size_t gfx_copy_string(char *destination, const char *source, size_t size)
{
    const size_t n = std::strlen(source);
    if (size > 0) {
        const size_t copy = n < size - 1 ? n : size - 1;
        std::memcpy(destination, source, copy);
        destination[copy] = '\0';
    }
    return n;
}

size_t gfx_append_string(char *destination, const char *source, size_t size)
{
    const size_t have = strnlen(destination, size);
    // No terminator within size means there is no room to append. The result is still at least
    // size, so the caller's test for cut text holds.
    if (have == size)
        return size + std::strlen(source);
    return have + gfx_copy_string(destination + have, source, size - have);
}

// Returns the number of bytes used, which is at least 1 even for broken or exhausted input, so a
// decoding loop keeps moving. A negative length means no bound; the terminating zero then stops a
// sequence, as it is no continuation byte.
int gfx_utf8_decode(int *codePoint, const char *bytes, int length)
{
    auto at = [&](int i) -> int {
        // The -1 fails the continuation test, so a sequence cut off by the end takes the same exit
        // as a malformed one.
        if (length >= 0 && i >= length)
            return -1;
        return static_cast<unsigned char>(bytes[i]);
    };
    const int b0 = at(0);
    *codePoint = replacementChar;
    if (b0 < 0)
        return 1;
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    const int b1 = at(1);
    if (!isContinuation(b1))
        return 1;
    if (b0 >= 0xe0) {
        const int b2 = at(2);
        if (!isContinuation(b2))
            return 1;
        if (b0 >= 0xf0) {
            const int b3 = at(3);
            if (!isContinuation(b3) || b0 >= 0xf8)
                return 1;
            const int cp = (b0 & 7) << 18 | (b1 & 0x3f) << 12 | (b2 & 0x3f) << 6 | (b3 & 0x3f);
            // A value that fits a shorter form is overlong and refused; the three-byte and
            // two-byte forms below are checked likewise.
            if (cp <= 0xffff)
                return 1;
            *codePoint = cp;
            return 4;
        }
        const int cp = (b0 & 0x0f) << 12 | (b1 & 0x3f) << 6 | (b2 & 0x3f);
        if (cp < 0x800)
            return 1;
        *codePoint = cp;
        return 3;
    }
    // A continuation byte cannot start a sequence.
    if (b0 < 0xc0)
        return 1;
    // For example, 0xc3 0xa9 gives 3 << 6 | 0x29 = 0xe9.
    const int cp = (b0 & 0x1f) << 6 | (b1 & 0x3f);
    if (cp < 0x80)
        return 1;
    *codePoint = cp;
    return 2;
}

int gfx_utf8_encode(char *buffer, int codePoint)
{
    // As unsigned, a negative code point becomes a huge one and is replaced by U+FFFD below. The
    // buffer needs room for 4 bytes, and no terminator is written.
    unsigned cp = unsigned(codePoint);
    if (cp < 0x80) {
        buffer[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        buffer[0] = char(0xc0 | cp >> 6);
        buffer[1] = char(0x80 | (cp & 0x3f));
        return 2;
    }
    if (cp > 0x10ffff)
        cp = replacementChar;
    if (cp > 0xffff) {
        buffer[0] = char(0xf0 | cp >> 18);
        buffer[1] = char(0x80 | (cp >> 12 & 0x3f));
        buffer[2] = char(0x80 | (cp >> 6 & 0x3f));
        buffer[3] = char(0x80 | (cp & 0x3f));
        return 4;
    }
    buffer[0] = char(0xe0 | cp >> 12);
    buffer[1] = char(0x80 | (cp >> 6 & 0x3f));
    buffer[2] = char(0x80 | (cp & 0x3f));
    return 3;
}

namespace {

// Plain decimals ("12", "-.5", "3.25") whose digits make an integer below 2^53 and that have
// at most 22 digits after the point are exactly m / 10^k: both operands are exact doubles,
// so the one division rounds correctly and gives the value strtod gives, without its cost.
// Anything else (exponents, hex, inf/nan, leading blanks, long or empty digit runs) returns
// false and goes to strtod.
bool parsePlainDecimal(const char *text, double *value)
{
    static constexpr double powersOfTen[]
        = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr unsigned long long exactLimit = 1ULL << 53;
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    unsigned long long mantissa = 0;
    int digits = 0;
    int fractionDigits = 0;
    bool point = false;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + unsigned(c - '0');
            // Testing after each digit keeps the mantissa below 2^53, so the next multiplication
            // by ten cannot overflow.
            if (mantissa >= exactLimit)
                return false;
            ++digits;
            if (point)
                ++fractionDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // strtod would go on reading an exponent or a hex number here.
    const char next = *p;
    if (digits == 0 || fractionDigits > 22 || next == 'e' || next == 'E' || next == 'x'
        || next == 'X')
        return false;
    // "-.5" arrives here with mantissa 5 and one fraction digit: 5 / 10, then negated.
    double v = double(mantissa);
    if (fractionDigits > 0)
        v /= powersOfTen[fractionDigits];
    *value = negative ? -v : v;
    return true;
}

} // namespace

double gfx_parse_double(const char *text)
{
    double v;
    if (parsePlainDecimal(text, &v))
        return v;
    return std::strtod(text, nullptr);
}

float gfx_parse_float(const char *text)
{
    double v;
    if (parsePlainDecimal(text, &v))
        return std::fabs(v) > double(FLT_MAX) ? 1.0f : float(v);
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be mistaken for a new one.
    errno = 0;
    v = std::strtod(text, nullptr);
    // A number such as 1e39 fits a double but not a float, so it gives 1 as well.
    if (errno == ERANGE || std::fabs(v) > double(FLT_MAX) || std::isnan(v))
        return 1.0f;
    return float(v);
}

// Returns bytes itself when it is null, shorter than 2 or has no byte order mark, and otherwise a
// new block to be released with free(). The caller must compare the pointers before freeing.
char *gfx_utf16_bom_to_utf8(const char *bytes, int length)
{
    if (!bytes || length < 2)
        return const_cast<char *>(bytes);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    bool bigEndian;
    if (in[0] == 0xfe && in[1] == 0xff)
        bigEndian = true;
    else if (in[0] == 0xff && in[1] == 0xfe)
        bigEndian = false;
    else
        return const_cast<char *>(bytes);

    // An odd last byte is left out: length 5 gives 2 units.
    const int units = length / 2;
    auto unitAt = [&](int i) -> int {
        const int hi = in[2 * i + (bigEndian ? 0 : 1)];
        const int lo = in[2 * i + (bigEndian ? 1 : 0)];
        return hi << 8 | lo;
    };
    // One unit gives at most 3 bytes and a pair of units 4, so 2 bytes per input byte
    // (plus the terminator) always suffice.
    char *out = static_cast<char *>(gfx_malloc(size_t(length) * 2 + 1));
    char *p = out;
    for (int i = 0; i < units; ++i) {
        int cp = unitAt(i);
        if (cp >= 0xd800 && cp <= 0xdbff) {
            // A high surrogate combines with the low one that follows it.
            const int next = i + 1 < units ? unitAt(i + 1) : 0;
            if (next >= 0xdc00 && next <= 0xdfff) {
                // The units 0xd83d 0xde00 give 0x10000 + 0xf400 + 0x200 = 0x1f600.
                cp = 0x10000 + ((cp - 0xd800) << 10) + (next - 0xdc00);
                // Steps over the low surrogate, which would otherwise be read again as a lone one
                // and add a replacement character.
                ++i;
            } else {
                cp = replacementChar;
            }
        } else if (cp >= 0xdc00 && cp <= 0xdfff) {
            cp = replacementChar;
        }
        p += gfx_utf8_encode(p, cp);
    }
    *p = '\0';
    return out;
}
