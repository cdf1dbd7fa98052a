/*
 * Turns the glyphs of a loaded Type 3 font into the pieces of a PDF font: glyph procedures,
 * widths, encoding names and a ToUnicode CMap. All of them are indexed by the glyph's position,
 * which is also its one-byte code, so names, widths and characters must keep the same order and
 * length. The constructor fills names and widths; noteCharacter() collects text as runs are
 * handled, and toUnicodeCMap() is of use only after that. glyphProcedure() picks one of the free
 * functions at the end, which write the content stream bytes.
 */
#include "writer/Type3FontRecord.h"

#include "pdf/PdfSerializer.h"
#include "writer/PdfByteStream.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

void appendPoint(PdfByteStream &out, double x, double y)
{
    out.appendNumber(x).appendNumber(y);
}

// The outline's elements as path operators, each subpath closed.
void appendPathOperators(PdfByteStream &out, const QPainterPath &path)
{
    const int count = path.elementCount();
    for (int k = 0; k < count; ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // A new subpath first closes the one before it. The last subpath is left open here;
            // the "h" that appendFilledPath writes before the fill operator closes it.
            if (k > 0)
                out.appendLiteral("h\n");
            appendPoint(out, e.x, e.y);
            out.appendLiteral("m\n");
            break;
        case QPainterPath::LineToElement:
            appendPoint(out, e.x, e.y);
            out.appendLiteral("l\n");
            break;
        case QPainterPath::CurveToElement:
            // A curve takes three elements: this one and two data elements, the second control
            // point and the end point. If they are cut short, setting k to count ends the loop
            // without writing a partial "c".
            if (k + 2 >= count) {
                k = count;
                break;
            }
            appendPoint(out, e.x, e.y);
            appendPoint(out, path.elementAt(k + 1).x, path.elementAt(k + 1).y);
            appendPoint(out, path.elementAt(k + 2).x, path.elementAt(k + 2).y);
            out.appendLiteral("c\n");
            k += 2;
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
}

// Fills the outline by its rule: "f" for nonzero, "f*" for even-odd.
void appendFilledPath(PdfByteStream &out, const QPainterPath &path, Qt::FillRule rule)
{
    // A fill operator without a path before it would be invalid content, so an empty outline
    // writes nothing.
    if (path.isEmpty())
        return;
    appendPathOperators(out, path);
    out.appendLiteral(rule == Qt::WindingFill ? "h f\n" : "h f*\n");
}

// "wx 0 llx lly urx ury d1" with a box that holds the outlines, or "wx 0 d0" when they have
// no area (a reader that caches glyphs in their box would lose them).
void appendGlyphWidth(PdfByteStream &out, double advance, const QRectF &bounds)
{
    out.appendNumber(advance).appendNumber(0);
    // Written as a negated test so that a NaN width or height also ends in d0. An empty QRectF is
    // how callers ask for d0 on purpose.
    if (!(bounds.width() > 0 && bounds.height() > 0)) {
        out.appendLiteral("d0\n");
        return;
    }
    // QRectF's top is the smaller y, which in glyph space is the lower edge, so left/top gives llx
    // lly and right/bottom gives urx ury.
    appendPoint(out, bounds.left(), bounds.top());
    appendPoint(out, bounds.right(), bounds.bottom());
    out.appendLiteral("d1\n");
}

QByteArray hex2(uint v)
{
    return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// UTF-16BE hex digits of one code point, as a surrogate pair above U+FFFF. For U+1F600, v is
// 0xF600: the high ten bits 0x3D give D83D and the low ten 0x200 give DE00, so the result is
// "D83DDE00".
QByteArray utf16Hex(uint c)
{
    const auto hex4 = [](uint v) {
        return QByteArray::number(v & 0xFFFF, 16).toUpper().rightJustified(4, '0');
    };
    if (c <= 0xFFFF)
        return hex4(c);
    const uint v = c - 0x10000;
    return hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
}

} // namespace

type3_font_record_t::type3_font_record_t(const type3_font_t *font, int fontIndex, int objectNumber)
    : objectNumber(objectNumber)
    , fontIndex(fontIndex)
    , font(font)
{
    if (font)
        nameBytes = font->name.toUtf8();
    const int n = glyphCount();
    characters = QList<uint>(n, 0);
    // Names are escaped, and each is used once: a glyph without a name or with one an
    // earlier glyph took is named after its position.
    QSet<QByteArray> used;
    for (int i = 0; i < n; ++i) {
        QByteArray name
            = font->glyphs[i].name.isEmpty() ? QByteArray() : pdfNameText(font->glyphs[i].name);
        // Glyph 3 without a usable name becomes "/g3"; if an earlier glyph already holds that, k
        // moves on to "/g3.1", "/g3.2" and so on until the name is free.
        for (int k = 0; name.isEmpty() || used.contains(name); ++k)
            name = "/g" + QByteArray::number(i) + (k > 0 ? "." + QByteArray::number(k) : "");
        used.insert(name);
        names.append(name);
    }
    computeWidths();
}

int type3_font_record_t::glyphCount() const
{
    return font ? int(std::min<qsizetype>(font->glyphs.size(), kType3MaxGlyphs)) : 0;
}

int type3_font_record_t::glyphIndexForCode(int c) const
{
    if (!font)
        return -1;
    const type3_glyph_t *glyph = font->glyphForCode(c);
    if (!glyph)
        return -1;
    // The index comes from pointer distance, so glyphForCode must return an element of the font's
    // own glyph array. The range check then drops glyphs past the 256 that are written.
    const int i = int(glyph - font->glyphs.constData());
    return i >= 0 && i < glyphCount() ? i : -1;
}

void type3_font_record_t::computeWidths()
{
    widths.clear();
    for (int i = 0; i < glyphCount(); ++i) {
        const float w = font->glyphs[i].advance;
        // An infinite or NaN advance has no PDF number form, so it counts as 0; the entry is still
        // added to keep widths aligned with the codes.
        widths.append(std::isfinite(w) ? double(w) : 0.0);
    }
}

QByteArray type3_font_record_t::glyphProcedure(int i, bool kept) const
{
    if (i < 0 || i >= glyphCount())
        return QByteArray();
    const type3_glyph_t &g = font->glyphs[i];
    // The order of these tests sets the precedence: the kept procedure, then the picture, then the
    // layers, and the plain path with its stroke outline when nothing else is there.
    if (kept && !g.procedure.isEmpty())
        return g.procedure;
    if (!g.image.isNull())
        return type3ImageGlyphProcedure(g.advance, g.matrix, g.image, g.mirrored);
    // Areas of their own colours, or of a coloured procedure, are painted as such; the
    // areas of a glyph in the text's colours are filled one after the other.
    const bool colours = std::any_of(g.layers.cbegin(), g.layers.cend(),
                                     [](const type3_layer_t &l) { return l.colour.isValid(); });
    if (!g.layers.isEmpty() && (g.coloured || colours))
        return type3LayeredGlyphProcedure(g.advance, g.layers);
    if (!g.layers.isEmpty())
        return type3AreasGlyphProcedure(g.advance, g.layers);
    return type3PathGlyphProcedure(g.advance, g.path, g.strokePath, g.coloured);
}

QByteArray type3_font_record_t::widthsArray() const
{
    QByteArray out = "[ ";
    char text[256];
    for (double w : widths)
        out += formatDictNumber(w, text);
    out += "]";
    return out;
}

QByteArray type3_font_record_t::differencesNames() const
{
    QByteArray out;
    for (const QByteArray &name : names)
        out += name + ' ';
    return out;
}

void type3_font_record_t::noteCharacter(int i, uint character, const QList<uint> &more)
{
    // An index of -1, as glyphIndexForCode returns for an unknown code, is ignored here, so
    // callers need not test it first. Zero marks a glyph with no character yet.
    if (i >= 0 && i < characters.size() && characters[i] == 0) {
        characters[i] = character;
        if (!more.isEmpty())
            moreCharacters.insert(i, more);
    }
}

QByteArray type3_font_record_t::toUnicodeCMap() const
{
    QList<QByteArray> entries;
    for (int i = 0; i < characters.size(); ++i) {
        if (characters[i] == 0)
            continue;
        // A ligature maps one code to several characters: glyph 5 noted as "f" with "i" in
        // moreCharacters gives "<05> <00660069>".
        QByteArray text = utf16Hex(characters[i]);
        for (uint c : moreCharacters.value(i))
            text += utf16Hex(c);
        entries.append("<" + hex2(uint(i)) + "> <" + text + ">\n");
    }
    if (entries.isEmpty())
        return QByteArray();
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // A bfchar block may hold at most 100 entries, and its count must match the lines that follow.
    // 256 entries are written as blocks of 100, 100 and 56.
    for (qsizetype from = 0; from < entries.size(); from += 100) {
        const qsizetype to = std::min<qsizetype>(from + 100, entries.size());
        out += QByteArray::number(to - from) + " beginbfchar\n";
        for (qsizetype k = from; k < to; ++k)
            out += entries[k];
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

QByteArray type3PathGlyphProcedure(double advance, const QPainterPath &path,
                                   const QPainterPath &strokePath, bool coloured)
{
    QByteArray bytes;
    PdfByteStream out(&bytes);
    // The empty box for a coloured glyph forces d0. Otherwise the box is the union of both
    // outlines; united() ignores a null rectangle, so a missing stroke does not pull the box
    // towards the origin.
    appendGlyphWidth(out, advance,
                     coloured ? QRectF() : path.boundingRect().united(strokePath.boundingRect()));
    appendFilledPath(out, path, path.fillRule());
    // What the procedure stroked is kept as the outline of the stroke: a nonzero fill.
    appendFilledPath(out, strokePath, Qt::WindingFill);
    return bytes;
}

QByteArray type3AreasGlyphProcedure(double advance, const QList<type3_layer_t> &layers)
{
    QByteArray bytes;
    PdfByteStream out(&bytes);
    QRectF bounds;
    for (const type3_layer_t &layer : layers)
        bounds = bounds.united(layer.area.boundingRect());
    // The box has to be written before any painting, so the layers are walked twice: once for
    // their common bounds, once to fill them.
    appendGlyphWidth(out, advance, bounds);
    for (const type3_layer_t &layer : layers)
        appendFilledPath(out, layer.area, layer.stroke ? Qt::WindingFill : layer.area.fillRule());
    return bytes;
}

QByteArray type3LayeredGlyphProcedure(double advance, const QList<type3_layer_t> &layers)
{
    QByteArray bytes;
    PdfByteStream out(&bytes);
    // Colour operators are allowed in a glyph procedure only after d0; after d1 a reader ignores
    // them.
    out.appendNumber(advance).appendNumber(0).appendLiteral("d0\n");
    for (const type3_layer_t &layer : layers) {
        if (layer.area.isEmpty())
            continue;
        // Each layer is painted inside q/Q so that its colour ends with it; a later layer without
        // a colour then gets the text's colour again, not the one set before.
        out.appendLiteral("q\n");
        if (layer.colour.isValid()) {
            out.appendNumber(layer.colour.redF())
                .appendNumber(layer.colour.greenF())
                .appendNumber(layer.colour.blueF());
            out.appendLiteral("rg\n");
        }
        appendFilledPath(out, layer.area, layer.area.fillRule());
        out.appendLiteral("Q\n");
    }
    return bytes;
}

QByteArray type3ImageGlyphProcedure(double advance, const gfx_matrix_t &matrix, const QImage &image,
                                    bool flip)
{
    QByteArray bytes;
    PdfByteStream out(&bytes);
    // The page paints a glyph picture as a stencil: the set bits of its one-bit form.
    QImage mono = image.format() == QImage::Format_Mono
        ? image
        : image.convertToFormat(QImage::Format_Mono);
    if (flip)
        mono = mono.mirrored(false, true);
    // The image fills the unit square, so the square's transformed box is the glyph's box. A null
    // image or a non-finite corner leaves a glyph that has its advance but paints nothing.
    const gfx_rect_t box = gfx_rect_transform(matrix, gfx_unit_rect);
    QRectF bounds(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    if (mono.isNull() || !std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(box.x1)
        || !std::isfinite(box.y1)) {
        appendGlyphWidth(out, advance, QRectF());
        return bytes;
    }
    appendGlyphWidth(out, advance, bounds);
    out.appendLiteral("q\n");
    out.appendBytes(pdfMatrixOperator(matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f));
    out.appendLiteral("BI\n/W ").appendInteger(mono.width()).appendLiteral("\n/H ");
    // In an image mask a 0 bit paints by default; /D [1 0] reverses this, so that the set bits
    // paint.
    out.appendInteger(mono.height()).appendLiteral("\n/BPC 1\n/D [1 0]\n/IM true\n");
    // PDF rows end on a byte boundary, while QImage pads its scan lines to 32 bits, so only the
    // used bytes are copied. A width of 10 takes 2 of the 4 bytes in a line.
    const int rowBytes = (mono.width() + 7) / 8;
    QByteArray rows;
    rows.reserve(qsizetype(rowBytes) * mono.height());
    for (int y = 0; y < mono.height(); ++y)
        rows.append(reinterpret_cast<const char *>(mono.constScanLine(y)), rowBytes);
    const QByteArray packed = flateCompress(rows.constData(), int(rows.size()));
    // Hexadecimal data can never hold the "EI" that ends the image early.
    if (packed.isEmpty()) {
        out.appendLiteral("/F /AHx\nID ").appendBytes(rows.toHex().toUpper());
    } else {
        // Filters are listed in decoding order: the hex digits are undone first, then the deflate
        // data. When compression gave nothing, the raw rows go out as hex alone.
        out.appendLiteral("/F [/AHx /Fl]\nID ").appendBytes(packed.toHex().toUpper());
    }
    // The ">" ends the hex data and must come before EI in both cases.
    out.appendLiteral(">\nEI\nQ\n");
    return bytes;
}
