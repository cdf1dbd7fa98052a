#pragma once

// The characters of a text run as text extraction reads them: a space wherever the glyphs
// stand a word apart without a space character between them. Many files place words by
// position only (justified lines, kerned TJ arrays), so the run's text alone runs its words
// together.

#include <QList>
#include <QString>
#include <QVector>

class PdfShape;

struct SpacedText
{
    QString text;
    // For each UTF-16 unit of text, the position in the run's text of the character it
    // comes from; an inserted space takes the position of the character after it.
    QVector<qsizetype> origins;
};

// Advances of the run's glyphs in thousandths of an em: the width the PDF font declares
// where the glyph list carries it, else the advance of the font program itself; 0 where
// neither is known.
QList<double> runGlyphAdvances(const PdfShape &run);

// The run's size in page units (font size times the text matrix's scale).
double runTextSize(const PdfShape &run);

// Whether the step from glyph i - 1 to glyph i of the run (page units along x) is a word
// gap: it exceeds the first glyph's advance by more than a tenth of the size, as pdftotext
// counts it; where the advance is unknown, only a step wider than an em counts.
bool isWordGap(double step, double advance, double size);

// The run's text with the spaces its glyph gaps stand for; a glyph on another line than the
// one before it is a word apart as well.
SpacedText spacedRunText(const PdfShape &run);

// Whether a reader puts a space between glyph i - 1 and glyph i of the run (i > 0): neither
// is a space character, and they stand a word apart on one line or sit on different lines.
// The characters are one per glyph and the advances the run's (runGlyphAdvances).
bool glyphsWordApart(const PdfShape &run, const QList<uint> &chars, const QList<double> &advances,
                     qsizetype i);

// Whether the run `next`, read after `prev`, starts a new word: false only where its first
// glyph continues the last glyph of `prev` on the same line without a word gap, as the
// letters of a logo typeset one by one with kerns and shifts do. Copied text and search
// snippets join runs by it.
bool runsWordApart(const PdfShape &prev, const PdfShape &next);

// Whether the run `next` goes on the line of `prev`: its first baseline lies within half a
// size of the last baseline of `prev` (a raised or lowered mark stays on its line).
bool runsOnOneLine(const PdfShape &prev, const PdfShape &next);
