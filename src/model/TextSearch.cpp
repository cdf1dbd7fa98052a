#include "TextSearch.h"

#include <QVector>

namespace {

// The text folded one code point at a time (compatibility decomposition, then lower case
// when asked), with the UTF-16 position in the original of the code point each folded unit
// comes from. Folding each code point on its own gives the same units as folding the whole
// text, but for the order of stacked combining marks.
QString foldedText(const QString &text, bool caseSensitive, QVector<qsizetype> *origins)
{
    QString out;
    out.reserve(text.size());
    if (origins)
        origins->reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        qsizetype units = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            units = 2;
        i += units;
        const QString one = text.mid(start, units);
        QString folded = one.normalized(QString::NormalizationForm_KD);
        if (!caseSensitive)
            folded = folded.toLower();
        out += folded;
        if (origins) {
            for (qsizetype k = 0; k < folded.size(); ++k)
                origins->append(start);
        }
    }
    return out;
}

qsizetype codePointEnd(const QString &text, qsizetype at)
{
    if (at < text.size() && text.at(at).isHighSurrogate() && at + 1 < text.size()
        && text.at(at + 1).isLowSurrogate())
        return at + 2;
    return at + 1;
}

} // namespace

TextMatch findTextMatch(const QString &text, const QString &word, bool caseSensitive,
                        qsizetype from)
{
    TextMatch match;
    const QString needle = foldedText(word, caseSensitive, nullptr);
    if (needle.isEmpty() || from < 0 || from >= text.size())
        return match;
    QVector<qsizetype> origins;
    const QString hay = foldedText(text, caseSensitive, &origins);
    // The first folded unit that comes from at or after from.
    qsizetype foldedFrom = 0;
    while (foldedFrom < origins.size() && origins.at(foldedFrom) < from)
        ++foldedFrom;
    const qsizetype at = hay.indexOf(needle, foldedFrom);
    if (at < 0)
        return match;
    match.start = origins.at(at);
    match.length = codePointEnd(text, origins.at(at + needle.size() - 1)) - match.start;
    return match;
}
