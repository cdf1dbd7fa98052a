// Text runs: one text object per run, each glyph at its own position, through an
// embedded subset font; the fonts are written when the file is closed.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "writer/QFontSubset.h"
#include "writer/Type3FontRecord.h"

#include <cmath>

// The subset font of the face for this font index value, created at first use; the page
// lists it in its font resources.
static QFontSubset *fontRecord(QPDFWriter &w, FT_Face face, int fontIndex)
{
    const QByteArray family = face->family_name ? QByteArray(face->family_name) : QByteArray();
    const writer_font_key_t key {family, fontIndex, 0};
    QFontSubset *font = w.m_fonts.value(key, nullptr);
    if (!font) {
        font = new QFontSubset(face, fontIndex, w.m_nextObject++);
        font->faceData = true;
        w.m_fonts.insert(key, font);
    }
    PdfByteStream::addUnique(w.m_page->m_fonts, font->objectNumber);
    return font;
}

// "BT /Fn size Tf" and the render mode; returns the font, or null when the run cannot be
// written (no face).
static QFontSubset *beginRun(QPDFWriter &w, FT_Face face, int fontIndex, double size,
                             int renderMode, double strokeWidth)
{
    if (!face)
        return nullptr;
    QFontSubset *font = fontRecord(w, face, fontIndex);
    PdfByteStream &s = *w.m_page;
    s.appendLiteral("BT\n/F").appendInteger(font->objectNumber).appendDictNumber(size);
    s.appendLiteral("Tf\n");
    if (renderMode >= 0) {
        s.appendInteger(qMin(renderMode, 7)).appendLiteral("Tr ");
        s.appendDictNumber(strokeWidth).appendLiteral("w ");
    }
    return font;
}

static void showGlyph(PdfByteStream &s, QFontSubset *font, int glyph, uint character)
{
    char hex[8];
    s.appendLiteral("<");
    s.appendLiteral(formatHex4(font->subsetGlyphIndex(glyph, int(character)), hex));
    s.appendLiteral(">Tj\n");
}

static void endRun(QPDFWriter &w, bool close)
{
    w.m_page->appendLiteral("ET\n");
    if (close)
        w.m_page->appendLiteral("Q\n");
    // The text object changed colours or opacity behind the paths' memory.
    w.m_alphaStale = true;
}

void QPDFWriter::writeTextRunWithMode(const QList<int> &glyphs, const QList<glyph_pos_t> &positions,
                                      FT_Face face, int fontIndex, const QString &text, double size,
                                      int renderMode, double strokeWidth, bool close)
{
    // One character per glyph, as the page's text shapes count them: a character above
    // U+FFFF is one glyph, not two.
    const QList<uint> characters = text.toUcs4();
    const int n = int(qMin(qMin(positions.size(), characters.size()), glyphs.size()));
    QFontSubset *font = nullptr;
    if (n > 0)
        font = beginRun(*this, face, fontIndex, size, renderMode, strokeWidth);
    if (!font) {
        if (close)
            m_page->appendLiteral("Q\n");
        m_alphaStale = true;
        return;
    }
    PdfByteStream &s = *m_page;
    // Each glyph is placed by its own absolute text matrix: no offsets accumulate, and
    // every position is written as the page holds it.
    for (int i = 0; i < n; ++i) {
        s.appendLiteral("1 0 0 -1 ").appendDictNumber(positions[i].x);
        s.appendDictNumber(positions[i].y).appendLiteral("Tm ");
        showGlyph(s, font, glyphs[i], characters[i]);
    }
    endRun(*this, close);
}

void QPDFWriter::writeTextRun(const QList<int> &glyphs, const QList<glyph_pos_t> &positions,
                              double size, FT_Face face, int fontIndex, const QString &text,
                              const float tm[6], int renderMode, double strokeWidth, bool close)
{
    m_alphaStale = true;
    // One character per glyph (see writeTextRunWithMode).
    const QList<uint> characters = text.toUcs4();
    const int n = int(qMin(qMin(positions.size(), characters.size()), glyphs.size()));
    QFontSubset *font = nullptr;
    if (n > 0)
        font = beginRun(*this, face, fontIndex, size, renderMode, strokeWidth);
    if (!font) {
        if (close)
            m_page->appendLiteral("Q\n");
        return;
    }
    PdfByteStream &s = *m_page;
    float page[6];
    pageMatrix(page);
    // R = text matrix, then the page matrix.
    const double ra = double(tm[0]) * page[0] + double(tm[1]) * page[2];
    const double rb = double(tm[0]) * page[1] + double(tm[1]) * page[3];
    const double rc = double(tm[2]) * page[0] + double(tm[3]) * page[2];
    double rd = double(tm[2]) * page[1] + double(tm[3]) * page[3];
    if (tm[0] + tm[3] == 0 && tm[1] + tm[2] == 0)
        rd = tm[3];
    const bool measure = positions[0].width > 0;
    if (measure)
        FT_Set_Char_Size(face, 1000 * 64, 1000 * 64, 72, 72);
    for (int i = 0; i < n; ++i) {
        double k = ra;
        const int w = positions[i].width;
        if (measure && w > 0
            && FT_Load_Glyph(face, FT_UInt(glyphs[i]),
                             FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM)
                == 0) {
            const double m = face->glyph->advance.x / 64.0;
            if (m > 0 && w < m)
                k = ra * w / m;
        }
        s.appendDictNumber(k).appendDictNumber(rb).appendDictNumber(rc).appendDictNumber(rd);
        s.appendDictNumber(positions[i].x).appendDictNumber(positions[i].y);
        s.appendLiteral("Tm\n");
        showGlyph(s, font, glyphs[i], characters[i]);
    }
    endRun(*this, close);
}

void QPDFWriter::writeFonts()
{
    for (QFontSubset *font : std::as_const(m_fonts))
        writeTrueTypeFont(font);
    for (type3_font_record_t *font : std::as_const(m_type3Fonts))
        writeType3Font(font);
    releaseFonts();
}

void QPDFWriter::releaseFonts()
{
    for (QFontSubset *font : std::as_const(m_fonts))
        delete font;
    m_fonts.clear();
    for (type3_font_record_t *font : std::as_const(m_type3Fonts))
        delete font;
    m_type3Fonts.clear();
}
