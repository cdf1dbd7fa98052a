// Text runs: one text object per run through an embedded subset font, glyphs that follow
// one another shown together and the others moved to; the fonts are written when the file
// is closed.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "core/gfx_string.h"
#include "model/PdfShape.h"
#include "model/PdfShapeTextSource.h"
#include "pdf/PdfSerializer.h"
#include "writer/QFontSubset.h"
#include "writer/Type3FontRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

// The subset font of the face for this font index value, created at first use; the page
// lists it in its font resources.
static QFontSubset *fontRecord(QPDFWriter &w, FT_Face face, int fontIndex)
{
    const QByteArray family = face->family_name ? QByteArray(face->family_name) : QByteArray();
    // A run edited out of a file's font goes into a subset of its own for that font, which
    // declares the file's font's metrics.
    subset_descriptor_metrics_t declared;
    int origin = 0;
    if (w.m_runOrigin && QPDFWriter::descriptorMetricsOf(*w.m_runOrigin, &declared)) {
        origin = w.m_runOriginIds.value(w.m_runOrigin.get(), int(w.m_runOriginIds.size()) + 1);
        w.m_runOriginIds.insert(w.m_runOrigin.get(), origin);
    }
    const writer_font_key_t key {family, fontIndex, origin};
    QFontSubset *font = w.m_fonts.value(key, nullptr);
    if (!font) {
        font = new QFontSubset(face, fontIndex, 0);
        font->faceData = true;
        font->sourceName = w.m_faceNames.value(face);
        font->declaredMetrics = declared;
        font->objectNumber = w.subsetFontNumber(font->baseFontName());
        w.m_fonts.insert(key, font);
    }
    PdfByteStream::addUnique(w.m_page->m_fonts, font->objectNumber);
    return font;
}

// "BT /Fn size Tf" for the font object n, and the render mode. A size as read (a single-
// precision value) is written with the file's own digits: four decimals would scale every
// advance of the run, and a long line's last glyphs would stand a few thousandths of a point
// from where the file put them.
static void beginText(QPDFWriter &w, int fontObject, double size, int renderMode,
                      double strokeWidth, const QByteArray &sizeText = QByteArray())
{
    PdfByteStream &s = *w.m_page;
    s.appendLiteral("BT\n/F").appendInteger(fontObject);
    if (sizeText.isEmpty())
        s.appendDictNumber(size);
    else
        s.appendBytes(sizeText).appendLiteral(" ");
    s.appendLiteral("Tf\n");
    if (renderMode >= 0) {
        s.appendInteger(qMin(renderMode, 7)).appendLiteral("Tr ");
        s.appendDictNumber(strokeWidth).appendLiteral("w ");
    }
}

// Begins a run in the subset of the face; returns the font, or null when the run cannot be
// written (no face).
static QFontSubset *beginRun(QPDFWriter &w, FT_Face face, int fontIndex, double size,
                             int renderMode, double strokeWidth)
{
    if (!face)
        return nullptr;
    QFontSubset *font = fontRecord(w, face, fontIndex);
    beginText(w, font->objectNumber, size, renderMode, strokeWidth);
    return font;
}

namespace {

// The characters of glyph i after its first: those of the continuation entries that follow
// it (a ligature's further characters), which are written into the font's ToUnicode map
// with the glyph and are not shown themselves.
QList<uint> furtherCharacters(const QList<int> &glyphs, const QList<uint> &characters, int i, int n)
{
    QList<uint> more;
    for (int j = i + 1; j < n && glyphs[j] == gfx_glyph_continuation; ++j)
        more.append(characters[j]);
    return more;
}

// A number as the shortest decimal that reads back as the same single-precision value: a
// matrix read from a file as "612" or "0.1" is written as the file wrote it.
void appendShortest(PdfByteStream &s, float value)
{
    char text[256];
    const int length = pdfShortestFloatDigits(value, text);
    if (length == 0) {
        s.appendLiteral(formatContentNumber(value, text));
        return;
    }
    text[length] = ' ';
    text[length + 1] = 0;
    s.appendLiteral(text);
}

// A value within a millionth of a number of four decimals is that number: products of
// single-precision matrices leave such noise where the file wrote 1 or 0.
double snapped(double v)
{
    const double r = std::round(v * 10000.0) / 10000.0;
    return std::fabs(v - r) <= 1e-6 * qMax(1.0, std::fabs(v)) ? r : v;
}

// Shows glyph entry i: appends the bytes of its string as hexadecimal digits and returns its
// advance in thousandths of the font size.
using GlyphShow = std::function<double(int i, PdfByteStream &s)>;

// Writes the glyphs of a run as text in one text object: the text matrix (a b c d 0 0, or
// with originInMatrix a b c d and the first glyph's place) once, then the glyphs of each line in
// one TJ array, a glyph where the previous one left the pen next to it. A glyph elsewhere is moved
// to by "dx dy Td" from the line before. With the moves the file made (`moves`, one per entry), a
// glyph the file showed after the one before stays in the array, reached by a number as files write
// kerning and word gaps (thousandths of the font size, rounded to tenths, which drops the noise of
// single-precision positions), and the file's moves are made again: a move and a number reach the
// same point, but readers add up the two apart, and a glyph on a pixel's edge falls on either side.
// Without them a glyph within a thousandth of an em of the pen is shown there. Offsets are the
// differences of the positions as written: a reader that adds them up again (in single precision,
// as ours does) gets positions whose differences round to the same offsets, so a saved file saved
// again is written the same way. A reader then finds the run as it was: one line of glyphs in one
// text object. The entries listed in starts (ascending) begin a string of their own even at the
// pen, as they did in the file: text extraction makes a word of each string before joining them.
void writeGlyphLine(PdfByteStream &s, const GlyphShow &show, const QList<int> &glyphs,
                    const QList<glyph_pos_t> &positions, int n, double size, const double m[4],
                    const QList<bool> *moves = nullptr, const QList<int> &starts = {},
                    bool originInMatrix = false)
{
    const double det = m[0] * m[3] - m[1] * m[2];
    // The matrix in full: one rounded to a few places scales the positions of a long line.
    // A value read in single precision is written as the decimal it was read from.
    const auto matrix = [&s, m] {
        for (int k = 0; k < 4; ++k) {
            if (double(float(m[k])) == m[k])
                appendShortest(s, float(m[k]));
            else
                s.appendNumber(m[k]);
        }
    };
    // With originInMatrix the first glyph's place is the text matrix's own (as files set a
    // line's start by Tm): moves within a scaled matrix, rounded, land a little apart.
    if (!originInMatrix) {
        matrix();
        s.appendLiteral("0 0 Tm\n");
    }
    if (moves && moves->size() < n)
        moves = nullptr;
    // Pen and line positions in text space; the pen moves by the font's own widths.
    const double tolerance = 0.001 * std::fabs(size);
    // Farthest a glyph may lie from the pen along its line, in thousandths, to be reached by a
    // number in the array rather than by a move.
    constexpr double kAlongLine = 100000;
    double lineX = 0;
    double lineY = 0;
    double penX = 0;
    bool open = false;
    bool inString = false;
    char number[256];
    char across[256];
    qsizetype nextStart = 0;
    for (int i = 0; i < n; ++i) {
        bool starting = false;
        while (nextStart < starts.size() && starts[nextStart] <= i)
            starting = starts[nextStart++] == i;
        if (glyphs[i] == gfx_glyph_continuation)
            continue;
        const double x = positions[i].x;
        const double y = positions[i].y;
        const double tx = (m[3] * x - m[2] * y) / det;
        const double ty = (m[0] * y - m[1] * x) / det;
        if (!std::isfinite(tx) || !std::isfinite(ty))
            continue;
        // The offsets as written decide where the glyph goes: a reader of the saved file
        // finds the glyph there, and a second save decides the same way.
        const char *dx = formatDictNumber(tx - lineX, number);
        const char *dy = formatDictNumber(ty - lineY, across);
        const bool onLine = open && std::fabs(gfx_parse_double(dy)) <= tolerance;
        double kerning = 0;
        bool follows = false;
        if (onLine && moves) {
            kerning = std::round((penX - tx) * 10000.0 / size) / 10.0;
            follows = !(*moves)[i] && std::isfinite(kerning) && std::fabs(kerning) <= kAlongLine;
        } else if (onLine) {
            follows = std::fabs(gfx_parse_double(dx) - (penX - lineX)) <= tolerance;
        }
        if (follows && kerning != 0) {
            if (inString)
                s.appendLiteral(">");
            s.appendDictNumber(kerning);
            penX -= kerning * 0.001 * size;
            inString = false;
        } else if (follows && starting && inString) {
            // The file began a new string here: keep it one, with nothing between.
            s.appendLiteral(">");
            inString = false;
        } else if (!follows && !open && originInMatrix) {
            // The origin as written, taken into text space as the glyphs are.
            matrix();
            const char *ox = formatDictNumber(x, number);
            s.appendLiteral(ox);
            const double wx = gfx_parse_double(ox);
            const char *oy = formatDictNumber(y, across);
            s.appendLiteral(oy).appendLiteral("Tm[");
            const double wy = gfx_parse_double(oy);
            lineX = (m[3] * wx - m[2] * wy) / det;
            lineY = (m[0] * wy - m[1] * wx) / det;
            open = true;
            inString = false;
            penX = lineX;
        } else if (!follows) {
            if (open)
                s.appendLiteral(inString ? ">]TJ\n" : "]TJ\n");
            s.appendLiteral(dx).appendLiteral(dy);
            s.appendLiteral("Td[");
            lineX += gfx_parse_double(dx);
            lineY += gfx_parse_double(dy);
            open = true;
            inString = false;
            penX = lineX;
        }
        if (!inString)
            s.appendLiteral("<");
        inString = true;
        penX += show(i, s) * 0.001 * size;
    }
    if (open)
        s.appendLiteral(inString ? ">]TJ\n" : "]TJ\n");
}

// The glyphs of a run through the subset font, each with its characters for the font's
// ToUnicode map.
void writeSubsetLine(PdfByteStream &s, QFontSubset *font, const QList<int> &glyphs,
                     const QList<uint> &characters, const QList<glyph_pos_t> &positions, int n,
                     double size, const double m[4])
{
    const GlyphShow show = [&](int i, PdfByteStream &out) {
        char hex[8];
        const QList<uint> more = furtherCharacters(glyphs, characters, i, n);
        font->declareWidth(glyphs[i], positions[i].width);
        out.appendLiteral(
            formatHex4(font->subsetGlyphIndex(glyphs[i], int(characters[i]), more), hex));
        return double(font->pdfGlyphWidth(glyphs[i]));
    };
    writeGlyphLine(s, show, glyphs, positions, n, size, m);
}

void showGlyph(PdfByteStream &s, QFontSubset *font, int glyph, uint character,
               const QList<uint> &more)
{
    char hex[8];
    s.appendLiteral("<");
    s.appendLiteral(formatHex4(font->subsetGlyphIndex(glyph, int(character), more), hex));
    s.appendLiteral(">Tj\n");
}

// R: the text matrix of a run, then the page matrix.
void pageTextMatrix(const QPDFWriter &w, const float tm[6], double r[4])
{
    float page[6];
    w.pageMatrix(page);
    r[0] = double(tm[0]) * page[0] + double(tm[1]) * page[2];
    r[1] = double(tm[0]) * page[1] + double(tm[1]) * page[3];
    r[2] = double(tm[2]) * page[0] + double(tm[3]) * page[2];
    r[3] = double(tm[2]) * page[1] + double(tm[3]) * page[3];
    if (tm[0] + tm[3] == 0 && tm[1] + tm[2] == 0)
        r[3] = tm[3];
}

// Whether a text matrix only scales, each axis by a finite non-zero factor: its run is then
// written in that scale, flipped upright.
bool scalingTextMatrix(const float tm[6])
{
    return tm[1] == 0 && tm[2] == 0 && tm[0] != 0 && tm[3] != 0 && std::isfinite(tm[0])
        && std::isfinite(tm[3]);
}

// The positions mapped by the matrix m (a b c d e f).
static QList<glyph_pos_t> mappedPositions(const QList<glyph_pos_t> &positions, const double m[6])
{
    QList<glyph_pos_t> out = positions;
    for (glyph_pos_t &p : out) {
        const double x = p.x;
        const double y = p.y;
        p.x = m[0] * x + m[2] * y + m[4];
        p.y = m[1] * x + m[3] * y + m[5];
    }
    return out;
}

// The page's content is written in page units, y down, under the page matrix. A run in the
// file's own font is written in the page's default user space instead (y up, as files show
// their text): an inverse of the page matrix before its text object and the page matrix again
// after it. A reader then places its glyphs by an upright text matrix, the one the original
// used, rather than by a flipped matrix whose product with the page's is the same: poppler
// rounds glyphs under the two differently. A clipping render mode keeps its clip past ET, so
// the page matrix comes back by a second cm rather than by q and Q.
struct UserSpaceRun
{
    double page[6];
    bool clip = false;

    UserSpaceRun(const QPDFWriter &w, int renderMode)
    {
        float m[6];
        w.pageMatrix(m);
        for (int k = 0; k < 6; ++k)
            page[k] = m[k];
        clip = renderMode >= 4;
    }
    // Whether the page matrix can be undone (its scale is finite and not zero).
    bool valid() const
    {
        const double det = page[0] * page[3] - page[1] * page[2];
        return det != 0 && std::isfinite(det) && std::isfinite(page[4]) && std::isfinite(page[5]);
    }
    // A matrix of page units as the same matrix in user space.
    void linear(const double m[4], double out[4]) const
    {
        out[0] = m[0] * page[0] + m[1] * page[2];
        out[1] = m[0] * page[1] + m[1] * page[3];
        out[2] = m[2] * page[0] + m[3] * page[2];
        out[3] = m[2] * page[1] + m[3] * page[3];
    }
    // The glyph positions in user space.
    QList<glyph_pos_t> placed(const QList<glyph_pos_t> &positions) const
    {
        return mappedPositions(positions, page);
    }
    void begin(PdfByteStream &s) const
    {
        const double det = page[0] * page[3] - page[1] * page[2];
        const double a = page[3] / det, b = -page[1] / det;
        const double c = -page[2] / det, d = page[0] / det;
        const double e = -(page[4] * a + page[5] * c), f = -(page[4] * b + page[5] * d);
        if (!clip)
            s.appendLiteral("q ");
        s.appendBytes(
            pdfMatrixOperator(float(a), float(b), float(c), float(d), float(e), float(f)));
    }
    void end(PdfByteStream &s) const
    {
        if (!clip) {
            s.appendLiteral("Q\n");
            return;
        }
        s.appendBytes(pdfMatrixOperator(float(page[0]), float(page[1]), float(page[2]),
                                        float(page[3]), float(page[4]), float(page[5])));
    }
};

// A kept run under the user space the file showed it in (see pdf_text_source_t): that
// matrix by cm inside the page's user space, and the run's matrix and glyph positions
// taken into it, so that the text matrix is the file's own.
struct FileSpaceRun
{
    float ctm[6] = {1, 0, 0, 1, 0, 0};
    double inverse[6] = {1, 0, 0, 1, 0, 0};
    double tm[4] = {1, 0, 0, 1};

    // Whether the run goes under the file's matrix: it is known, turns or scales the space
    // (a translation alone changes nothing readers round), and it and the text matrix left
    // under it can be undone.
    bool set(const pdf_text_source_t &source, const double um[4])
    {
        if (!source.hasFileMatrix)
            return false;
        std::copy(source.fileMatrix, source.fileMatrix + 6, ctm);
        if (ctm[0] == 1 && ctm[1] == 0 && ctm[2] == 0 && ctm[3] == 1)
            return false;
        const double a = ctm[0], b = ctm[1], c = ctm[2], d = ctm[3];
        const double det = a * d - b * c;
        if (!(det != 0) || !std::isfinite(det) || !std::isfinite(ctm[4]) || !std::isfinite(ctm[5]))
            return false;
        inverse[0] = d / det;
        inverse[1] = -b / det;
        inverse[2] = -c / det;
        inverse[3] = a / det;
        inverse[4] = -(ctm[4] * inverse[0] + ctm[5] * inverse[2]);
        inverse[5] = -(ctm[4] * inverse[1] + ctm[5] * inverse[3]);
        tm[0] = snapped(um[0] * inverse[0] + um[1] * inverse[2]);
        tm[1] = snapped(um[0] * inverse[1] + um[1] * inverse[3]);
        tm[2] = snapped(um[2] * inverse[0] + um[3] * inverse[2]);
        tm[3] = snapped(um[2] * inverse[1] + um[3] * inverse[3]);
        const double tdet = tm[0] * tm[3] - tm[1] * tm[2];
        return tdet != 0 && std::isfinite(tdet);
    }
    // Glyph positions of the page's user space in the file's.
    QList<glyph_pos_t> placed(const QList<glyph_pos_t> &positions) const
    {
        return mappedPositions(positions, inverse);
    }
    void begin(PdfByteStream &s) const
    {
        for (const float v : ctm)
            appendShortest(s, v);
        s.appendLiteral("cm\n");
    }
};

void endRun(QPDFWriter &w, bool close, const UserSpaceRun *user = nullptr)
{
    w.m_page->appendLiteral("ET\n");
    if (user)
        user->end(*w.m_page);
    if (close)
        w.m_page->appendLiteral("Q\n");
    // The text object changed colours or opacity behind the paths' memory.
    w.m_alphaStale = true;
}

} // namespace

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
    const double flip[4] = {1, 0, 0, -1};
    writeSubsetLine(*m_page, font, glyphs, characters, positions, n, size, flip);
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
    // A scaled text matrix: its scale in one Tm, glyphs placed along the line.
    if (scalingTextMatrix(tm)) {
        const double scaled[4] = {tm[0], 0, 0, -double(tm[3])};
        writeSubsetLine(s, font, glyphs, characters, positions, n, size, scaled);
        endRun(*this, close);
        return;
    }
    double r[4];
    pageTextMatrix(*this, tm, r);
    const double ra = r[0], rb = r[1], rc = r[2], rd = r[3];
    // Glyphs narrower than their advance are compressed each by its own matrix; a run
    // without any is written as one line in R.
    const bool measure = positions[0].width > 0;
    if (measure)
        FT_Set_Char_Size(face, 1000 * 64, 1000 * 64, 72, 72);
    QList<double> compress(n, ra);
    bool uniform = true;
    for (int i = 0; i < n && measure; ++i) {
        const int w = positions[i].width;
        if (w > 0
            && FT_Load_Glyph(face, FT_UInt(glyphs[i]),
                             FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM)
                == 0) {
            const double m = face->glyph->advance.x / 64.0;
            if (m > 0 && w < m) {
                compress[i] = ra * w / m;
                uniform = false;
            }
        }
    }
    if (uniform && ra * rd - rb * rc != 0) {
        const double matrix[4] = {ra, rb, rc, rd};
        writeSubsetLine(s, font, glyphs, characters, positions, n, size, matrix);
        endRun(*this, close);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (glyphs[i] == gfx_glyph_continuation)
            continue;
        s.appendDictNumber(compress[i]).appendDictNumber(rb).appendDictNumber(rc);
        s.appendDictNumber(rd);
        s.appendDictNumber(positions[i].x).appendDictNumber(positions[i].y);
        s.appendLiteral("Tm\n");
        font->declareWidth(glyphs[i], positions[i].width);
        showGlyph(s, font, glyphs[i], characters[i], furtherCharacters(glyphs, characters, i, n));
    }
    endRun(*this, close);
}

bool QPDFWriter::writeKeptTextRun(const PdfShape &shape, int renderMode, bool close)
{
    // A PDF/A file embeds every font it shows: its text goes through the subsets.
    const pdf_text_source_t *source = shape.keptTextSource();
    if (!source || !source->font || !m_page || m_pdfA)
        return false;
    // The matrix the run is written in, as for any run of the shape (writeRun's choice).
    const float *tm = shape.m_textMatrix;
    double m[4] = {1, 0, 0, -1};
    const bool identity = tm[0] == 1 && tm[1] == 0 && tm[2] == 0 && tm[3] == 1;
    double size = shape.m_fontSize;
    QByteArray sizeText;
    if (shape.m_isType3) {
        // A Type 3 run's matrix is the one it is shown with in page units, flip included, and
        // carries the font size.
        std::copy(tm, tm + 4, m);
        // A run the file showed upright at a size of a few digits goes out that way, at that
        // size in a unit matrix: readers place the glyphs of the product of the two as they
        // placed the file's, where a matrix of the size in single precision moves some of
        // them by a pixel.
        const double full = size * std::fabs(tm[0]);
        const QByteArray digits = QByteArray::number(full, 'g', 6);
        const double scaled = digits.toDouble();
        if (tm[1] == 0 && tm[2] == 0 && std::fabs(tm[0]) == std::fabs(tm[3]) && scaled > 0
            && std::isfinite(scaled) && std::fabs(scaled - full) <= 1e-6 * scaled
            && !digits.contains('e')) {
            m[0] = tm[0] > 0 ? 1 : -1;
            m[1] = m[2] = 0;
            m[3] = tm[3] > 0 ? 1 : -1;
            size = scaled;
            sizeText = digits;
        }
    } else if (!identity && scalingTextMatrix(tm)) {
        m[0] = tm[0];
        m[3] = -double(tm[3]);
    } else if (!identity) {
        pageTextMatrix(*this, tm, m);
    }
    const int n = source->count();
    if (!(m[0] * m[3] - m[1] * m[2] != 0) || !std::isfinite(m[0] * m[3] - m[1] * m[2]) || n <= 0)
        return false;
    const UserSpaceRun user(*this, renderMode);
    double um[4];
    user.linear(m, um);
    if (!user.valid() || !(um[0] * um[3] - um[1] * um[2] != 0)
        || !std::isfinite(um[0] * um[3] - um[1] * um[2]))
        return false;
    kept_font_t *font = keptFont(source->font, true);
    if (!font)
        return false;
    m_alphaStale = true;
    // The file's own user space where it turns or scales the run; a clipping run keeps the
    // page's user space, whose matrix a second cm undoes past ET.
    FileSpaceRun file;
    const bool inFile = !user.clip && file.set(*source, um);
    user.begin(*m_page);
    if (inFile)
        file.begin(*m_page);
    const int mode = source->fileRenderMode >= 0 ? source->fileRenderMode : renderMode;
    // The file's own digits for the size, unless a Type 3 run's size was chosen above.
    if (sizeText.isEmpty())
        sizeText = pdfFloatText(float(size));
    beginText(*this, font->number, size, mode, shape.m_strokeWidth, sizeText);
    // A stroked run's corners and ends as the file drew them, where they are not the
    // defaults that the rest of the page's text is written under.
    const int painted = mode & 3;
    const bool styled = (painted == 1 || painted == 2)
        && (source->lineJoin != 0 || source->lineCap != 0 || source->miterLimit != 10);
    if (styled) {
        m_page->appendInteger(source->lineJoin).appendLiteral("j ");
        m_page->appendInteger(source->lineCap).appendLiteral("J ");
        m_page->appendDictNumber(source->miterLimit).appendLiteral("M\n");
    }
    // The codes as read; the pen moves by the widths the font declares, as in the file.
    const GlyphShow show = [source](int i, PdfByteStream &out) {
        const QByteArray code = source->code(i);
        char hex[8];
        for (const char c : code)
            out.appendLiteral(formatHex2(quint8(c), hex));
        return double(source->widths[i]);
    };
    const QList<glyph_pos_t> placed = user.placed(shape.m_glyphs);
    writeGlyphLine(*m_page, show, shape.m_glyphIds, inFile ? file.placed(placed) : placed, n, size,
                   inFile ? file.tm : um, &source->lineMoves, source->stringStarts, true);
    endRun(*this, close, &user);
    // A clipping run is not inside q and Q: its style goes back to the defaults.
    if (styled && user.clip)
        m_page->appendLiteral("0 j 0 J 10 M\n");
    return true;
}

void QPDFWriter::nameFontFace(FT_Face face, const QString &name)
{
    if (face && !name.isEmpty())
        m_faceNames.insert(face, name);
}

void QPDFWriter::writeFonts()
{
    for (QFontSubset *font : std::as_const(m_fonts))
        writeTrueTypeFont(font);
    for (type3_font_record_t *font : std::as_const(m_type3Fonts))
        writeType3Font(font);
    writeKeptFonts();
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
    m_runOrigin.reset();
    m_runOriginIds.clear();
}
