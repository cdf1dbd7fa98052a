#pragma once

// Glyph names: the four Latin base encodings, the Adobe Glyph List and the names that
// share one Unicode value.

#include <QByteArray>
#include <QList>

// The base encodings by code; a code without a glyph has an empty name.
extern const char *const standardEncoding[256];
extern const char *const macRomanEncoding[256];
extern const char *const macExpertEncoding[256];
extern const char *const winAnsiEncoding[256];

// The table for "StandardEncoding", "MacRomanEncoding", "MacExpertEncoding" or
// "WinAnsiEncoding", else none.
const char *const *baseEncodingTable(const QByteArray &name);

// The Unicode value of a glyph name (cut to 63 bytes, then at the first "." and "_"): the
// glyph list's value, else uniXXXX / uXXXX (hexadecimal) or aNNN (decimal); 0 when none.
int glyphNameToUnicode(const char *name);
// The names of the glyph list that share the value when more than one does; else empty.
QList<QByteArray> glyphNameAlternatives(int unicode);

// Size of the glyph list and the number of values that several names share.
int glyphListSize();
int glyphAlternativeValueCount();
