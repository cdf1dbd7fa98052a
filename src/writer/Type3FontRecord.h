#pragma once

// The writer's record of one Type 3 font of a loaded document. Text in such a font keeps its
// glyphs as drawn outlines or images (type3_font_t); the writer rebuilds a Type 3 font from
// them whose codes are the glyphs' positions in the font's list.

#include "graphics/font_face_type3.h"

#include <QByteArray>
#include <QList>
#include <QPainterPath>
#include <QSet>

struct type3_font_record_t
{
    // Stores the font (not owned), the font index value and the object number; takes the
    // name bytes from the font's first name and computes the widths.
    type3_font_record_t(const type3_font_t *font, int fontIndex, int objectNumber);

    // The position of the first glyph whose code is c; -1 when none carries it (the run then
    // shows nothing for that code).
    int glyphIndexForCode(int c) const;
    // The glyph procedure of glyph i (a content stream beginning with d0 or d1).
    QByteArray glyphProcedure(int i) const;
    // "[ w0 w1 ... ]": one width per glyph, in glyph space units.
    QByteArray widthsArray() const;
    // The names of the /Differences array from code 0 on, each escaped and followed by a blank.
    QByteArray differencesNames() const;
    // The glyph's name as written in /CharProcs and /Differences: unique within the font.
    QByteArray glyphName(int i) const;
    // Records that glyph i showed the character (the first one stays), for the ToUnicode CMap.
    void noteCharacter(int i, uint character);
    // The ToUnicode CMap of the characters the runs showed; empty when none was noted.
    QByteArray toUnicodeCMap() const;
    // Widths from each glyph's declared advance (d0/d1 wx).
    void computeWidths();

    int objectNumber = 0;
    QByteArray nameBytes;
    int fontIndex = 0;
    int reserved = 0;
    const type3_font_t *font = nullptr;
    QList<int> widths;
    QList<uint> characters; // per glyph; 0 when the glyph showed no character
    QList<QByteArray> names; // per glyph, unique escaped names
};

// A glyph procedure that fills the path (nonzero or even-odd by its fill rule): d1 with the box.
QByteArray type3PathGlyphProcedure(const float box[6], const QPainterPath &path);
// A glyph procedure that paints a stencil image through the image matrix: d1 with the box.
QByteArray type3ImageGlyphProcedure(const float box[6], const gfx_matrix_t &matrix,
                                    const QImage &image, bool flip);
