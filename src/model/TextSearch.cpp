#include "TextSearch.h"

#include <algorithm>

namespace {

qsizetype codePointEnd(const QString &text, qsizetype at)
{
    if (at < text.size() && text.at(at).isHighSurrogate() && at + 1 < text.size()
        && text.at(at + 1).isLowSurrogate())
        return at + 2;
    return at + 1;
}

// The text folded one code point at a time (compatibility decomposition, then lower case
// when asked), with the origin of each folded unit. Folding each code point on its own gives
// the same units as folding the whole text, but for the order of stacked combining marks.
void foldInto(const QString &text, bool caseSensitive, QString *out, QVector<qsizetype> *origins)
{
    out->reserve(text.size());
    if (origins)
        origins->reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            // ASCII is its own decomposition.
            const char16_t c = !caseSensitive && u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
            out->append(QChar(c));
            if (origins)
                origins->append(start);
            ++i;
            continue;
        }
        i = codePointEnd(text, i);
        QString folded = text.mid(start, i - start).normalized(QString::NormalizationForm_KD);
        if (!caseSensitive)
            folded = folded.toLower();
        out->append(folded);
        if (origins) {
            for (qsizetype k = 0; k < folded.size(); ++k)
                origins->append(start);
        }
    }
}

} // namespace

FoldedText::FoldedText(const QString &text, bool caseSensitive)
    : m_original(text)
{
    foldInto(text, caseSensitive, &m_folded, &m_origins);
}

QString FoldedText::foldWord(const QString &word, bool caseSensitive)
{
    QString out;
    foldInto(word, caseSensitive, &out, nullptr);
    return out;
}

TextMatch FoldedText::find(const QString &foldedWord, qsizetype from) const
{
    TextMatch match;
    if (foldedWord.isEmpty() || from < 0 || from >= m_original.size())
        return match;
    // The first folded unit that comes from at or after from.
    const qsizetype foldedFrom
        = std::lower_bound(m_origins.begin(), m_origins.end(), from) - m_origins.begin();
    const qsizetype at = m_folded.indexOf(foldedWord, foldedFrom);
    if (at < 0)
        return match;
    match.start = m_origins.at(at);
    match.length = codePointEnd(m_original, m_origins.at(at + foldedWord.size() - 1)) - match.start;
    return match;
}

TextMatch findTextMatch(const QString &text, const QString &word, bool caseSensitive,
                        qsizetype from)
{
    return FoldedText(text, caseSensitive).find(FoldedText::foldWord(word, caseSensitive), from);
}
