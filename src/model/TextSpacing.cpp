/*
 * Judges from glyph positions where text breaks into words, inside one run and between two runs.
 * runGlyphAdvances and runTextSize supply the measures, and isWordGap holds the threshold that
 * both kinds of test share. Advances are in thousandths of an em, so they are multiplied by the
 * run's size before they are compared with steps between positions.
 */
#include "model/TextSpacing.h"

#include "graphics/font_face.h"
#include "model/PdfShape.h"

#include <ft2build.h>
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <memory>

QList<double> runGlyphAdvances(const PdfShape &s)
{
    QList<double> advances(s.m_glyphs.size(), 0.0);
    FT_Face face = s.m_isType3 ? nullptr : s.ftFace();
    // Glyph ids are read by glyph index below, so the program is consulted only when the two lists
    // match in length.
    const bool program = face && face->units_per_EM > 0 && s.m_glyphIds.size() == s.m_glyphs.size();
    std::unique_ptr<FontFaceLocker> lock;
    // Held over the whole loop, as FreeType lets only one thread at a time use a face.
    if (program)
        lock = std::make_unique<FontFaceLocker>(face);
    for (qsizetype i = 0; i < s.m_glyphs.size(); ++i) {
        if (s.m_glyphs.at(i).width > 0) {
            advances[i] = s.m_glyphs.at(i).width;
            continue;
        }
        FT_Fixed advance = 0;
        // Unscaled advances are in font units: 1024 in a face of 2048 units per em gives 500.
        // Glyph 0 stands for a missing glyph, so its advance stays 0.
        if (program && s.m_glyphIds.at(i) > 0
            && FT_Get_Advance(face, FT_UInt(s.m_glyphIds.at(i)), FT_LOAD_NO_SCALE, &advance) == 0)
            advances[i] = double(advance) * 1000.0 / face->units_per_EM;
    }
    return advances;
}

double runTextSize(const PdfShape &s)
{
    const double a = s.m_textMatrix[0], b = s.m_textMatrix[1];
    const double c = s.m_textMatrix[2], d = s.m_textMatrix[3];
    // The root of the determinant ignores rotation: a matrix of 2 0 0 2 at font size 12 gives 24.
    // A collapsed matrix counts as scale 1.
    const double scale = std::sqrt(std::abs(a * d - b * c));
    const double size = std::abs(s.m_fontSize) * (scale > 0 ? scale : 1.0);
    return std::isfinite(size) ? size : 0.0;
}

bool isWordGap(double step, double advance, double size)
{
    // At size 10 with an advance of 5, a step of 6.5 is a gap and 5.5 is not; with no advance the
    // step must exceed 12.
    return advance > 0 ? step - advance > size * 0.1 : step > size * 1.2;
}

bool glyphsWordApart(const PdfShape &s, const QList<uint> &chars, const QList<double> &advances,
                     qsizetype i)
{
    if (i <= 0 || i >= s.m_glyphs.size() || i >= advances.size())
        return false;
    if (i < chars.size() && (chars.at(i) == ' ' || chars.at(i - 1) == ' '))
        return false;
    // Type 3 glyph positions are in glyph space units of the font size.
    const double factor = s.m_isType3 ? s.m_fontSize : 1.0;
    const double size = runTextSize(s);
    const glyph_pos_t &p = s.m_glyphs.at(i - 1);
    const glyph_pos_t &g = s.m_glyphs.at(i);
    // Tested before the horizontal step, because a new line usually steps backwards, which
    // isWordGap would not count as a gap.
    if (std::abs(g.y - p.y) * factor > size * 0.5)
        return true;
    return isWordGap((g.x - p.x) * factor, advances.at(i - 1) * size / 1000.0, size);
}

bool runsWordApart(const PdfShape &prev, const PdfShape &next)
{
    // Whatever cannot be judged counts as apart, so runs are joined only on positive evidence.
    if (prev.m_glyphs.isEmpty() || next.m_glyphs.isEmpty() || prev.m_isType3 || next.m_isType3)
        return true;
    // Only runs that advance to the right along the page are joined; turned text keeps the
    // space between its runs.
    for (const PdfShape *s : {&prev, &next}) {
        // Allows a slope of up to a thousandth of the horizontal scale; the negated test also
        // turns away NaN.
        if (!(s->m_textMatrix[0] > 0) || std::abs(s->m_textMatrix[1]) > 1e-3 * s->m_textMatrix[0]
            || s->m_fontSize < 0)
            return true;
    }
    const QList<uint> a = prev.glyphCharacters();
    const QList<uint> b = next.glyphCharacters();
    if (a.isEmpty() || b.isEmpty() || a.last() == ' ' || b.first() == ' ')
        return true;
    // The larger size sets the line tolerance, so a size 6 mark raised by 5 beside size 12 text
    // stays on the line.
    const double size = std::max(runTextSize(prev), runTextSize(next));
    if (!(size > 0))
        return true;
    const glyph_pos_t &p = prev.m_glyphs.last();
    const glyph_pos_t &g = next.m_glyphs.first();
    if (std::abs(g.y - p.y) > size * 0.5)
        return true;
    const QList<double> advances = runGlyphAdvances(prev);
    const double advance = advances.last() * runTextSize(prev) / 1000.0;
    const double step = g.x - p.x;
    // A step back further than the glyph's width is not a continuation (a new column or an
    // overprint).
    if (step < -size)
        return true;
    // The gap is measured with the size of prev, whose last glyph gave the advance.
    return isWordGap(step, advance, runTextSize(prev));
}

bool runsOnOneLine(const PdfShape &prev, const PdfShape &next)
{
    // Here a pair that cannot be judged gives false, where runsWordApart gives true.
    if (prev.m_glyphs.isEmpty() || next.m_glyphs.isEmpty() || prev.m_isType3 || next.m_isType3)
        return false;
    for (const PdfShape *s : {&prev, &next}) {
        if (!(s->m_textMatrix[0] > 0) || std::abs(s->m_textMatrix[1]) > 1e-3 * s->m_textMatrix[0]
            || s->m_fontSize < 0)
            return false;
    }
    const double size = std::max(runTextSize(prev), runTextSize(next));
    return size > 0 && std::abs(next.m_glyphs.first().y - prev.m_glyphs.last().y) <= size * 0.5;
}

SpacedText spacedRunText(const PdfShape &s)
{
    SpacedText out;
    const QList<uint> chars = s.m_text.toUcs4();
    // Without one character per glyph no gap can be tied to a character, so the text is returned
    // unchanged and each unit maps to itself.
    if (chars.size() != s.m_glyphs.size()) {
        out.text = s.m_text;
        for (qsizetype i = 0; i < s.m_text.size(); ++i)
            out.origins.append(i);
        return out;
    }
    const QList<double> advances = runGlyphAdvances(s);
    qsizetype at = 0; // UTF-16 position of character i in the run's text
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const uint ch = chars.at(i);
        if (i > 0 && glyphsWordApart(s, chars, advances, i)) {
            out.text += QLatin1Char(' ');
            out.origins.append(at);
        }
        const char32_t one = char32_t(ch);
        const QString unit = QString::fromUcs4(&one, 1);
        out.text += unit;
        // A character outside the basic plane adds two units with one origin: "a", U+1F600, "b"
        // gives 0, 1, 1, 3.
        for (qsizetype k = 0; k < unit.size(); ++k)
            out.origins.append(at);
        at += unit.size();
    }
    return out;
}
