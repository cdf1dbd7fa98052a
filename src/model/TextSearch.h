#pragma once

// The one matching rule of every text search (the find box, the search panel and the probe's
// find command): the text and the word are compared after compatibility decomposition, so a
// ligature such as U+FB01 matches "fi", a full-width or superscript letter its plain form,
// and a precomposed accent its decomposed spelling; without case sensitivity both sides are
// also lower-cased.
//
// A search folds the text it searches once (FoldedText) and looks for the folded word in it
// as often as it likes; ASCII, most of any text, is folded without the Unicode tables.

#include <QString>
#include <QVector>

struct TextMatch
{
    // The match in the searched text, in UTF-16 units; start is -1 when there is none. A
    // match that begins or ends inside a character's expansion (the "i" of U+FB01) takes
    // that whole character.
    qsizetype start = -1;
    qsizetype length = 0;

    bool found() const { return start >= 0; }
};

// A text folded for searching, with the UTF-16 position in the original of the code point
// each folded unit comes from.
class FoldedText
{
public:
    FoldedText() = default;
    FoldedText(const QString &text, bool caseSensitive);

    // The first match of an already folded word at or after the UTF-16 position from of
    // the original text.
    TextMatch find(const QString &foldedWord, qsizetype from = 0) const;
    const QString &folded() const { return m_folded; }

    // The word folded the same way.
    static QString foldWord(const QString &word, bool caseSensitive);

private:
    QString m_original;
    QString m_folded;
    QVector<qsizetype> m_origins;
};

// The first match of word in text at or after the UTF-16 position from.
TextMatch findTextMatch(const QString &text, const QString &word, bool caseSensitive,
                        qsizetype from = 0);
