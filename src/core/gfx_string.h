#pragma once

#include <cstddef>

// Bounded string copies, UTF-8 and UTF-16 conversions and number parsing shared by the
// graphics core, the interpreter and the PDF object model.

// Copies at most size - 1 bytes and always terminates (size > 0). Returns the length of
// the source, so a result >= size tells that the copy was cut.
size_t gfx_copy_string(char *destination, const char *source, size_t size);
// Appends within size bytes in total and always terminates (size > 0). Returns the length
// it tried to create.
size_t gfx_append_string(char *destination, const char *source, size_t size);

// Decodes one UTF-8 sequence; returns the number of bytes used (1 to 4). Malformed or
// overlong sequences give U+FFFD and 1. The decoding stops at the first byte that is not
// a continuation byte, so a zero-terminated text is never read past its end. With a
// non-negative length, bytes beyond it count as missing.
int gfx_utf8_decode(int *codePoint, const char *bytes, int length = -1);
// Writes the UTF-8 form of a code point (1 to 4 bytes, buffer of at least 4); code points
// above U+10FFFF are written as U+FFFD. Returns the count written.
int gfx_utf8_encode(char *buffer, int codePoint);

// The C library's decimal conversion; a range error or a magnitude beyond the largest
// float gives 1.0.
float gfx_parse_float(const char *text);
// The value std::strtod(text, nullptr) gives, with a fast path for plain decimals.
double gfx_parse_double(const char *text);

// UTF-16 with a byte-order mark (FE FF big-endian, FF FE little-endian) to a new
// zero-terminated UTF-8 buffer; the mark itself becomes EF BB BF. Surrogate pairs are
// combined into one code point; a lone surrogate becomes U+FFFD. An odd last byte is
// ignored. Input without a mark is returned as it is (the same pointer): the caller
// frees the result with free() only when it differs from the input.
char *gfx_utf16_bom_to_utf8(const char *bytes, int length);
