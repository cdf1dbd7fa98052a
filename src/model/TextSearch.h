#pragma once

// The one matching rule of every text search (the find box, the search panel and the probe's
// find command): the text and the word are compared after compatibility decomposition, so a
// ligature such as U+FB01 matches "fi", a full-width or superscript letter its plain form,
// and a precomposed accent its decomposed spelling; without case sensitivity both sides are
// also lower-cased.

#include <QString>

struct TextMatch
{
    // The match in the searched text, in UTF-16 units; start is -1 when there is none. A
    // match that begins or ends inside a character's expansion (the "i" of U+FB01) takes
    // that whole character.
    qsizetype start = -1;
    qsizetype length = 0;

    bool found() const { return start >= 0; }
};

// The first match of word in text at or after the UTF-16 position from.
TextMatch findTextMatch(const QString &text, const QString &word, bool caseSensitive,
                        qsizetype from = 0);
