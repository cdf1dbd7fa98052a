#pragma once

#include <QString>

// The text of a PDF name (or keyword) from its bytes, read as Latin-1.
//
// Documents repeat a few hundred names over and over: the keys of page, font, resource,
// annotation and stream dictionaries and their usual values. Those come from one table of
// string literals, and the QString refers to the literal: making it, copying it into a
// dictionary key or a PdfName and destroying it allocate nothing and touch no reference
// count. Any other name is converted as QString::fromLatin1 would.
QString pdfNameText(const char *bytes, qsizetype length);
