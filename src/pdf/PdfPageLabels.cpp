/*
 * Turns a page-label number tree into one text per page. labelTexts first has collectRanges gather
 * the range dictionaries into a map sorted by first page index, then gives each page the nearest
 * range starting at or before it and joins that range's prefix to the number numberText formats.
 * The map borrows its dictionaries from the kept objects, and nothing here deletes them.
 */
#include "pdf/PdfPageLabels.h"

#include "pdf/PdfObject.h"

#include <QtGlobal>

namespace pagelabels {

namespace {

// Follows a single reference step; direct values and null pass through unchanged.
const PdfObject *resolvedIn(const PdfKeptObjects &kept, const PdfObject *value)
{
    return value && value->IsReference() ? kept.object(value->objectNumber) : value;
}

QString romanText(qint64 value)
{
    // Amounts must stay in descending order with the subtractive pairs in place, since the loop
    // takes the largest that fits: 1994 gives m, cm, xc, iv.
    static const struct
    {
        int amount;
        const char *text;
    } digits[]
        = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
           {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString text;
    for (const auto &digit : digits) {
        while (value >= digit.amount) {
            text += QLatin1String(digit.text);
            value -= digit.amount;
        }
    }
    return text;
}

} // namespace

void collectRanges(const PdfKeptObjects &kept, const PdfObject *node, int depth, QSet<int> &seen,
                   QMap<int, const PdfObject *> &ranges)
{
    if (!node || !node->IsDictionary() || depth > 32)
        return;
    const PdfObject *nums = resolvedIn(kept, node->GetKey(QStringLiteral("Nums")));
    // Keys and ranges alternate, so a trailing key without a partner is ignored.
    for (int i = 0; PdfObject::IsArray(nums) && i + 1 < nums->ArraySize(); i += 2) {
        const PdfObject *key = nums->GetItem(i);
        const PdfObject *range = resolvedIn(kept, nums->GetItem(i + 1));
        // The bounds are checked before the cast so the key fits an int; a repeated key replaces
        // the earlier range.
        if (key && key->IsNumber() && key->NumberOf() >= 0 && key->NumberOf() < 1e9 && range
            && range->IsDictionary())
            ranges.insert(int(key->NumberOf()), range);
    }
    const PdfObject *kids = resolvedIn(kept, node->GetKey(QStringLiteral("Kids")));
    for (int i = 0; PdfObject::IsArray(kids) && i < kids->ArraySize(); ++i) {
        const PdfObject *kid = kids->GetItem(i);
        if (!kid || !kid->IsReference() || seen.contains(kid->objectNumber))
            continue;
        // Marked before descending, so kids that lead back to each other end the recursion.
        seen.insert(kid->objectNumber);
        collectRanges(kept, resolvedIn(kept, kid), depth + 1, seen, ranges);
    }
}

QString numberText(qint64 value, QChar style)
{
    if (value < 1)
        value = 1;
    switch (style.unicode()) {
    case 'D':
        return QString::number(value);
    case 'R':
    case 'r': {
        // Beyond a few thousand a roman numeral is a row of m's: decimal reads better.
        if (value > 9999)
            return QString::number(value);
        const QString text = romanText(value);
        return style == QLatin1Char('R') ? text.toUpper() : text;
    }
    case 'A':
    case 'a': {
        // Letters repeat once per full round of 26: 28 gives repeat 2 and offset 1, so "bb". Past
        // 1664 the text would exceed 64 letters.
        const qint64 repeat = (value - 1) / 26 + 1;
        if (repeat > 64)
            return QString::number(value);
        const QChar letter(ushort(style.unicode() + (value - 1) % 26));
        return QString(int(repeat), letter);
    }
    default:
        return QString();
    }
}

QStringList labelTexts(const PdfKeptValue &labels, int pageCount)
{
    QStringList texts;
    if (!labels || !labels->root() || pageCount <= 0)
        return texts;
    QMap<int, const PdfObject *> ranges;
    QSet<int> seen;
    collectRanges(*labels, labels->root(), 0, seen, ranges);
    if (ranges.isEmpty())
        return texts;
    texts.reserve(pageCount);
    for (int page = 0; page < pageCount; ++page) {
        // upperBound finds the first range after the page, so the one before it applies: with
        // ranges at 0 and 4, page 3 uses 0.
        auto range = ranges.upperBound(page);
        if (range == ranges.begin()) {
            texts << QString::number(page + 1);
            continue;
        }
        --range;
        const PdfObject *dict = range.value();
        const PdfObject *st = resolvedIn(*labels, dict->GetKey(QStringLiteral("St")));
        const double start = st && st->IsNumber() ? st->NumberOf() : 1;
        // Clamped while still a double, so the cast and the page offset added later cannot
        // overflow.
        const qint64 first = qint64(qBound(1.0, start, 1e9));
        const PdfObject *style = resolvedIn(*labels, dict->GetKey(QStringLiteral("S")));
        const PdfObject *prefix = resolvedIn(*labels, dict->GetKey(QStringLiteral("P")));
        const QString styleText = style && style->IsName() ? PdfObject::TextOf(style) : QString();
        // A missing or longer style name passes a null QChar, which leaves the prefix alone as the
        // label.
        texts << PdfObject::TextOf(prefix)
                + numberText(first + (page - range.key()),
                             styleText.size() == 1 ? styleText.at(0) : QChar());
    }
    return texts;
}

} // namespace pagelabels
