#pragma once

// The writer's record of one Type 3 font of a loaded document. Text in such a font keeps its
// glyphs as drawn outlines or images (type3_font_t); the writer rebuilds a Type 3 font from
// them whose codes are the glyphs' positions in the font's list.

#include "graphics/font_face_type3.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPainterPath>

// A Type 3 font addresses its glyphs with one-byte codes.
inline constexpr int kType3MaxGlyphs = 256;

struct type3_font_record_t
{
    // Stores the font (not owned), the font index value and the object number; takes the
    // name bytes from the font's first name, the glyph names and the widths.
    type3_font_record_t(const type3_font_t *font, int fontIndex, int objectNumber);

    // The number of glyphs the written font holds (at most kType3MaxGlyphs).
    int glyphCount() const;
    // The position of the glyph the page draws for a code (the last one that carries it);
    // -1 when none does or it lies past the written glyphs: the run then shows nothing.
    int glyphIndexForCode(int c) const;
    // The glyph procedure of glyph i: the file's own procedure where the glyph kept it (it
    // paints pictures) and `kept` allows it, else its outlines filled by their rules (d1), in
    // their own colours (d0), or its picture as a stencil.
    QByteArray glyphProcedure(int i, bool kept = true) const;
    // "[ w0 w1 ... ]": each glyph's declared advance in glyph space.
    QByteArray widthsArray() const;
    // The names of the /Differences array from code 0 on, each followed by a blank.
    QByteArray differencesNames() const;
    // Records that glyph i showed the character, and the ones in `more` after it for a glyph
    // of several characters (the first record stays), for the ToUnicode CMap.
    void noteCharacter(int i, uint character, const QList<uint> &more = {});
    // The ToUnicode CMap of the characters the runs showed; empty when none was noted.
    QByteArray toUnicodeCMap() const;
    // Widths from each glyph's declared advance.
    void computeWidths();

    int objectNumber = 0;
    QByteArray nameBytes;
    int fontIndex = 0;
    int reserved = 0;
    const type3_font_t *font = nullptr;
    QList<double> widths;
    QList<uint> characters; // per glyph; 0 when the glyph showed no character
    QHash<int, QList<uint>> moreCharacters; // by glyph: a ligature's further characters
    QList<QByteArray> names; // per glyph: PDF name text, slash included, unique in the font
};

// A glyph procedure that fills the outline (nonzero or even-odd by its fill rule) and the
// stroked areas (nonzero): "wx 0 llx lly urx ury d1" with the outlines' bounds, or "wx 0 d0"
// for a glyph whose procedure was a coloured one (it then paints in the text's colour).
QByteArray type3PathGlyphProcedure(double advance, const QPainterPath &path,
                                   const QPainterPath &strokePath, bool coloured = false);
// A glyph procedure of areas in painting order, each filled by its own rule (the nonzero
// one for stroked areas), in the text's colour: "wx 0 llx lly urx ury d1" with their bounds.
QByteArray type3AreasGlyphProcedure(double advance, const QList<type3_layer_t> &layers);
// A glyph procedure of coloured areas in painting order: "wx 0 d0", each area in its colour
// (the text's colour where it has none).
QByteArray type3LayeredGlyphProcedure(double advance, const QList<type3_layer_t> &layers);
// A glyph procedure that paints the image as a stencil through the image matrix (dark pixels
// of a picture that is not one-bit paint, as on the page); the image is mirrored vertically
// first when flip is set.
QByteArray type3ImageGlyphProcedure(double advance, const gfx_matrix_t &matrix, const QImage &image,
                                    bool flip);
