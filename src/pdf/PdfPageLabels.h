#pragma once

// A document's page labels (the catalog's /PageLabels number tree): the ranges it holds and
// the label text each page of the file shows ("iii", "A-2", "c").

#include "pdf/PdfKeptObjects.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class PdfObject;

namespace pagelabels {

// The ranges of a kept number tree: the first page index of each, its dictionary. Kids are
// followed to a bounded depth, each node once.
void collectRanges(const PdfKeptObjects &kept, const PdfObject *node, int depth, QSet<int> &seen,
                   QMap<int, const PdfObject *> &ranges);

// The number `value` (1 or more) in a label style: 'D' decimal, 'R' and 'r' roman numerals,
// 'A' and 'a' letters (A..Z, then AA..ZZ, ...); any other style shows no number. A number too
// large for letters or roman numerals to stay short is written in decimal.
QString numberText(qint64 value, QChar style);

// The label of each of the file's first `pageCount` pages; empty when the file has no
// labels (a page before the first range gets its number).
QStringList labelTexts(const PdfKeptValue &labels, int pageCount);

} // namespace pagelabels
