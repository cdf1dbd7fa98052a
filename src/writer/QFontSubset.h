#pragma once

// The writer's record of one embedded TrueType-subset font.
//
// Text runs that the writer puts into a page with a FreeType face are shown through a Type0
// font (Identity-H) whose CIDFontType2 descendant addresses the glyphs by their subset
// numbers: the record hands out those numbers in first-use order, remembers the character
// each glyph first stood for (for the ToUnicode CMap) and, at close, builds the embedded
// program: a new TrueType file with quadratic outlines at 2048 units per em, whatever the
// face's own format (TrueType, CFF, Type 1 or a bitmap strike).
//
// The free functions the program is built with live beside it, by topic:
// QFontSubsetProgram.h (the sfnt tables), QFontSubsetGlyph.h (one glyph's description) and
// QFontSubsetOutline.h (glyph outlines from FreeType).
//
// Threads: a face of the document may be used by a page-reading thread at the same time, so
// every member that touches the face holds its FontFaceLocker and sets the size it needs
// itself.

#include "writer/QFontSubsetGlyph.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QSet>
#include <QString>

#include <ft2build.h>
#include FT_FREETYPE_H

struct sfnt_table_t;
struct name_record_t;

// Metrics of the face, as the font objects need them. The ints are in 1/64 font units
// (a scalable face) or 1/64 pixel of the strike (a bitmap face); descent is positive.
struct subset_font_metrics_t
{
    QByteArray postscriptName; // empty when the face has none
    QByteArray notice; // the Type 1 notice text; empty for most fonts
    double x = 0; // bounding box in font units, y downwards
    double y = 0;
    double width = 0;
    double height = 0;
    int emSquare = 0;
    int ascent = 0;
    int descent = 0;
    int leading = 0;
    int italicAngle = 0;
    int capHeight = 0;
    int lineWidth = 0;
    // The face's style, for the descriptor's /Flags and /StemV and the program's head table.
    bool bold = false;
    bool italic = false;
    bool fixedPitch = false;
    bool serif = false;
    bool symbolic = false;
    int weightClass = 400; // 100 (thin) to 900 (black)
};

// Metrics of one glyph as FreeType gives them at the face's own em size: 26.6 values, that
// is font units times 64 (scalable faces) or pixels times 64 (bitmap strikes).
struct glyph_outline_metrics_t
{
    double x = 0; // horizontal bearing
    double y = 0; // minus the vertical bearing: the glyph's top, y downwards
    double width = 0;
    double height = 0;
    double advance = 0;
};

// What a subset's font descriptor declares in place of its face's metrics, in thousandths of
// an em: those of the file's font whose edited text the subset shows.
struct subset_descriptor_metrics_t
{
    bool set = false;
    double ascent = 0;
    double descent = 0;
    double capHeight = 0;
    double italicAngle = 0;
    double bbox[4] = {0, 0, 0, 0}; // x0 y0 x1 y1
};

class QFontSubset
{
public:
    // Stores the face (not owned), the font index value and the Type0 object number, makes
    // face glyph 0 subset glyph 0 (character 0) and reads the face's metrics.
    QFontSubset(FT_Face face, int fontIndex, int objectNumber);
    QFontSubset(const QFontSubset &) = delete;
    QFontSubset &operator=(const QFontSubset &) = delete;

    // The subset number of a face glyph: its position when it was used before (its first
    // characters stay), otherwise it is appended with the character and, for a glyph that
    // shows several (a ligature), the ones after it.
    int subsetGlyphIndex(int glyphIndex, int character, const QList<uint> &more = {});
    // The width the font's /W entry will give the glyph, in thousandths of an em: what a
    // reader advances the pen by after showing it (remembered per glyph).
    int pdfGlyphWidth(int glyphIndex);
    // The width the document declared for a glyph shown in a font it did not embed
    // (thousandths of an em; <= 0: none), which /W then gives in place of the program's
    // advance, so that readers place and separate the text as they did in the original.
    // The first declaration of a glyph holds; it counts only before the glyph's width is
    // first asked for.
    void declareWidth(int glyphIndex, int width);
    int glyphCount() const { return int(glyphs.size()); }

    subset_font_metrics_t metrics() const { return fontMetrics; }

    // The complete TrueType program of the glyphs used so far; fills `widths`. Empty bytes
    // when it cannot be built (logged).
    QByteArray buildSubsetProgram();
    // The /DW or /W entry of the CIDFont dictionary from `widths` (buildSubsetProgram first).
    QByteArray cidWidths() const;
    // The ToUnicode CMap from subset numbers to the recorded characters.
    QByteArray toUnicodeCMap() const;

    // A table of the face's sfnt data by tag ('name', 'OS/2', ...); empty when the face has
    // no sfnt data, no such table, or the table cannot be read.
    QByteArray sfntTable(quint32 tag) const;
    // The name table of the subset from the face's Windows English names 0 to 6; empty when
    // the face has none (the face's whole table, or a generated one, is taken then).
    sfnt_table_t faceNameTable() const;
    // Those names as records, in name order; empty when the face has none.
    QList<name_record_t> faceNameRecords() const;

    // The glyph's outline in font units (pixels for a bitmap strike), y downwards, appended to
    // the path, and its metrics. A glyph FreeType cannot load gives no outline and zero
    // metrics.
    // With `quadratic`, a TrueType outline (lines and quadratic arcs only) also gives its
    // points as they are, in 2048 units per em, and then no path (see makeSubsetGlyph).
    void unscaledGlyphOutline(int glyphIndex, QPainterPath &path, glyph_outline_metrics_t &metrics,
                              QList<ttf_point_t> *quadratic = nullptr,
                              QList<int> *contourEnds = nullptr) const;

    // Reads `fontMetrics` from the face (the constructor calls it).
    void readFaceMetrics();

    // The six-letter subset tag for a font descriptor number: "Q" and five letters, the least
    // significant first ("QBBAAA" for 27).
    static QByteArray subsetTag(int descriptorNumber);
    // The name the font objects carry, without a subset tag it may already have: the name
    // the document gave the font as read, else the PostScript name (blanks as "-"), else the
    // family name.
    QByteArray baseFontName() const;
    // The PDF name text of tag + "+" + baseFontName(), escaped as a PDF name, leading slash
    // included: the same in /FontName and both /BaseFont entries.
    QByteArray taggedFontName(int descriptorNumber) const;

    int objectNumber = 0; // the Type0 font object
    // Set by the writer right after construction: the program takes the outlines, name and
    // OS/2 tables from the face. Clear, it holds placeholder glyphs only.
    bool faceData = false;
    QList<int> widths; // advance of each subset glyph, 2048 units per em
    QHash<int, int> m_pdfWidths; // pdfGlyphWidth by glyph index
    QSet<int> m_declaredWidths; // glyph indices whose width was declared (declareWidth)
    QString familyName;
    QByteArray familyNameBytes;
    // The name the document gave the font (its /BaseFont or /FontName, a subset tag
    // removed); empty when it came from no file. It names the subset in place of the
    // program's own PostScript name, which an embedded subset often lacks or spells
    // differently.
    QString sourceName;
    // The subset tag the writer gives the font, for the program's name table; empty until
    // the font is written.
    QByteArray nameTag;
    int fontIndex = 0;
    FT_Face face = nullptr;
    subset_font_metrics_t fontMetrics;
    // Set: the descriptor declares these rather than the face's metrics.
    subset_descriptor_metrics_t declaredMetrics;
    int nominalPixelSize = 4224; // 66 pixels, 1/64 units
    int emSquareForWidths = 131072; // 2048 units per em, 1/64 units
    QList<int> glyphs; // face glyph indices in subset order
    QList<int> characters; // the character each subset glyph was first used for
    QHash<int, QList<uint>> moreCharacters; // by subset number: a ligature's further characters

private:
    // Sizes the face so that FreeType returns font units times 64: its em for a scalable face,
    // its first strike for a bitmap face. False when neither can be set (no outline can be
    // read then). The caller holds the face's lock.
    bool setUnscaledSize() const;

    int m_strike = -1; // the strike of a bitmap-only face; -1 for a scalable face or none
};
