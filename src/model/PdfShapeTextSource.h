#pragma once

// A text run as the file showed it: the font dictionary with every object it reaches, and
// the character codes of each glyph entry with the advance the font declares for it. A text
// shape read from a file keeps one, so that a save writes the run with the file's own font
// and codes (the font's name, type, encoding, widths and Unicode map as read) while the shape
// still shows what it was read with; any change of its text, glyphs, font or size drops it.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

struct pdf_object_graph_t;

struct pdf_text_source_t
{
    // The font dictionary as the file holds it; one copy per font and document, shared.
    std::shared_ptr<const pdf_object_graph_t> font;
    // The codes of every glyph entry one after another (a simple font's one byte, a composite
    // font's code of its CMap's length); entry i ends at codeEnds[i]. A continuation entry
    // (a ligature's further character) has no code of its own.
    QByteArray codes;
    QList<int> codeEnds;
    // Each entry's advance as the font declares it, in thousandths of text space.
    QList<float> widths;
    // The entries after the first that begin a string of the file (a Tj operand, an element
    // of a TJ array), ascending: a reader of the saved run finds its strings, and the words
    // they make, where the file had them.
    QList<int> stringStarts;
    // For each entry, whether the file moved the text line to its glyph (Td, TD) rather than
    // showing it where the glyph before left the pen, with or without a TJ adjustment; empty
    // when not known. A save moves to the same glyphs: a move and an adjustment place a glyph
    // at the same point, but readers round the two sums apart.
    QList<bool> lineMoves;
    // The render mode (0 to 2) the file painted the run in, when the page shows it invisible
    // because no substitute face has its glyphs: readers that have the font draw it, and so
    // they draw the saved run. -1 when the page shows the run in the file's own mode.
    int fileRenderMode = -1;
    // The matrix of the user space the file showed the run in (its cm operators), from the
    // page's user space as a save writes it, when known (an upright page read at its own
    // size). A save writes the run under the same matrix, with the text matrix the file used,
    // so that readers place its glyphs by the same sums: a glyph on a pixel's edge falls on
    // either side by the last bit of a product.
    bool hasFileMatrix = false;
    // How the file joined and capped the strokes of a run it stroked (line join and cap 0 to
    // 2, miter limit): a save strokes its glyphs' corners as the file did.
    int lineJoin = 0;
    int lineCap = 0;
    float miterLimit = 10;
    float fileMatrix[6] = {1, 0, 0, 1, 0, 0};
    // A Type 3 run: the font matrix of the glyph records it was read with. Turning the page
    // turns the records and their matrix, which the file's procedures do not follow: the run
    // is then rebuilt from the records.
    float type3FontMatrix[6] = {0, 0, 0, 0, 0, 0};

    // What the shape held when it took the source: the writer passes the run through only
    // while the shape still holds these.
    QList<int> glyphIds;
    QString text;
    const void *face = nullptr;
    int fontIndex = -1;
    double fontSize = 0;
    int renderMode = 0;
    bool bold = false;
    bool italic = false;

    int count() const { return int(codeEnds.size()); }
    QByteArray code(int i) const
    {
        const int start = i > 0 ? codeEnds[i - 1] : 0;
        return codes.mid(start, codeEnds[i] - start);
    }
};
