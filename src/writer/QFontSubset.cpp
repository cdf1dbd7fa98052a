#include "writer/QFontSubset.h"

#include "core/DebugLog.h"
#include "graphics/font_face.h"
#include "pdf/PdfSerializer.h"
#include "writer/QFontSubsetGlyph.h"
#include "writer/QFontSubsetOutline.h"
#include "writer/QFontSubsetProgram.h"

#include <QRegularExpression>

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <algorithm>

namespace {

// Subset numbers are 16-bit glyph ids of the program.
constexpr int kMaxSubsetGlyphs = 65535;
// No table of a face the writer copies is larger than this.
constexpr FT_ULong kMaxSfntTable = 64u << 20;

QByteArray integerText(int v)
{
    return QByteArray::number(v) + ' ';
}

QByteArray hex4(uint v)
{
    return QByteArray::number(v & 0xFFFF, 16).toUpper().rightJustified(4, '0');
}

// The UTF-16 hex digits of a character: four for the basic plane, eight (a surrogate pair)
// above it.
QByteArray unicodeHex(uint c)
{
    if (c <= 0xFFFF)
        return hex4(c);
    const uint v = c - 0x10000;
    return hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
}

// Collects bfrange entries in blocks: the first block starts with the entry for CID 0 and a
// block is written once it holds more than 100 entries.
class RangeBatch
{
public:
    explicit RangeBatch(QByteArray &out)
        : m_out(out)
    {
    }
    void add(const QByteArray &entry)
    {
        m_batch += entry;
        if (++m_count > 100)
            flush();
    }
    void flush()
    {
        if (m_count == 0)
            return;
        m_out += integerText(m_count) + "beginbfrange\n" + m_batch + "endbfrange\n";
        m_batch.clear();
        m_count = 0;
    }

private:
    QByteArray &m_out;
    QByteArray m_batch = "<0000> <0000> <0000>\n";
    int m_count = 1;
};

} // namespace

QFontSubset::QFontSubset(FT_Face face, int fontIndex, int objectNumber)
    : objectNumber(objectNumber)
    , fontIndex(fontIndex)
    , face(face)
{
    if (face) {
        FontFaceLocker lock(face);
        if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0 && face->available_sizes) {
            // Trace the largest strike: the most detail for the outlines.
            m_strike = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i) {
                if (face->available_sizes[i].y_ppem > face->available_sizes[m_strike].y_ppem)
                    m_strike = i;
            }
        }
        setUnscaledSize();
        familyName = QString::fromUtf8(face->family_name ? face->family_name : "");
        familyNameBytes = familyName.toUtf8();
    }
    glyphs.append(0);
    characters.append(0);
    readFaceMetrics();
}

bool QFontSubset::setUnscaledSize() const
{
    if (!face)
        return false;
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_IS_SCALABLE(face)) {
        if (face->units_per_EM == 0)
            return false;
        const FT_F26Dot6 size = FT_F26Dot6(face->units_per_EM) * 64;
        return FT_Set_Char_Size(face, size, size, 0, 0) == 0;
    }
    if (m_strike < 0)
        return false;
    return FT_Select_Size(face, m_strike) == 0 && face->size && face->size->metrics.y_ppem > 0;
}

int QFontSubset::subsetGlyphIndex(int glyphIndex, int character, const QList<uint> &more)
{
    const qsizetype at = glyphs.indexOf(glyphIndex);
    if (at >= 0)
        return int(at);
    if (glyphs.size() >= kMaxSubsetGlyphs) {
        debugLog(QStringLiteral("QFontSubset::subsetGlyphIndex: Font %1 has too many glyphs")
                     .arg(familyName));
        return 0;
    }
    glyphs.append(glyphIndex);
    // A glyph drawn for a tab, line or page break is white space: text read from a file
    // whose map gives the space glyph a tab (as Qt's own PDF output, which the formatted-text
    // editor goes through, does) is saved with a space there.
    if (character >= 0x09 && character <= 0x0D)
        character = 0x20;
    characters.append(character);
    if (!more.isEmpty())
        moreCharacters.insert(int(glyphs.size() - 1), more);
    return int(glyphs.size() - 1);
}

namespace {

// The style a descriptor states and the cap height it gives, read from the face itself: its
// style flags, the OS/2 table's weight, panose class and cap height, the post table's italic
// angle; the cap height of a face without one is the top of its "H". The face is locked.
void readFaceStyle(FT_Face face, subset_font_metrics_t &m)
{
    m.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    m.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    m.fixedPitch = FT_IS_FIXED_WIDTH(face);
    for (int i = 0; i < face->num_charmaps; ++i) {
        if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL)
            m.symbolic = true;
    }
    m.weightClass = m.bold ? 700 : 400;
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF) {
        if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000)
            m.weightClass = os2->usWeightClass;
        // Panose family 2 (Latin text): serif styles 2 to 10, sans 11 to 13.
        m.serif = os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10;
        if (os2->version >= 2 && os2->sCapHeight > 0 && FT_IS_SCALABLE(face))
            m.capHeight = int(os2->sCapHeight) * 64;
    } else {
        PS_FontInfoRec info;
        if (FT_Get_PS_Font_Info(face, &info) == 0 && info.weight) {
            const QByteArray weight = QByteArray(info.weight).toLower();
            if (weight.contains("bold") || weight.contains("black") || weight.contains("heavy"))
                m.weightClass = 700;
        }
    }
    if (const auto *post
        = static_cast<const TT_Postscript *>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
        m.italicAngle = int(std::lround(post->italicAngle / 65536.0 * 64));
    else if (PS_FontInfoRec info; FT_Get_PS_Font_Info(face, &info) == 0)
        m.italicAngle = int(std::clamp<FT_Long>(info.italic_angle, -90, 90)) * 64;
    if ((!os2 || os2->version == 0xFFFF || os2->version < 2 || os2->sCapHeight <= 0)
        && FT_IS_SCALABLE(face)) {
        const FT_UInt h = FT_Get_Char_Index(face, 'H');
        if (h != 0 && FT_Load_Glyph(face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0
            && face->glyph->metrics.horiBearingY > 0)
            m.capHeight = int(std::min<FT_Pos>(face->glyph->metrics.horiBearingY, 32767)) * 64;
    }
}

} // namespace

void QFontSubset::readFaceMetrics()
{
    subset_font_metrics_t m;
    if (!face) {
        fontMetrics = m;
        return;
    }
    FontFaceLocker lock(face);
    const char *ps = FT_Get_Postscript_Name(face);
    m.postscriptName = QByteArray(ps ? ps : "");
    PS_FontInfoRec info;
    if (FT_Get_PS_Font_Info(face, &info) == 0 && info.notice)
        m.notice = QByteArray(info.notice);
    if (FT_IS_SCALABLE(face)) {
        m.ascent = int(face->ascender) * 64;
        m.descent = -int(face->descender) * 64;
        m.leading = (int(face->height) - face->ascender + face->descender) * 64;
        m.emSquare = int(face->units_per_EM) * 64;
        m.x = face->bbox.xMin;
        m.y = -double(face->bbox.yMax);
        m.width = double(face->bbox.xMax) - face->bbox.xMin;
        m.height = double(face->bbox.yMax) - face->bbox.yMin;
    } else if (setUnscaledSize()) {
        // A bitmap strike: the size metrics are 26.6 pixels already, the units of the rest.
        const FT_Size_Metrics &s = face->size->metrics;
        m.ascent = int(s.ascender);
        m.descent = -int(s.descender);
        m.leading = int(s.height - s.ascender + s.descender);
        m.emSquare = int(s.y_ppem) * 64;
        m.x = 0;
        m.y = -s.ascender / 64.0;
        m.width = s.max_advance / 64.0;
        m.height = (s.ascender - s.descender) / 64.0;
    }
    m.italicAngle = 0;
    m.capHeight = m.ascent;
    m.lineWidth = int(face->underline_thickness) * 64;
    readFaceStyle(face, m);
    fontMetrics = m;
}

sfnt_table_t QFontSubset::faceNameTable() const
{
    const QList<name_record_t> records = faceNameRecords();
    if (records.isEmpty())
        return sfnt_table_t();
    return makeNameTable(records);
}

QList<name_record_t> QFontSubset::faceNameRecords() const
{
    if (!face || !FT_IS_SFNT(face))
        return {};
    FontFaceLocker lock(face);
    // The names a reader shows (copyright, family, style, identifier, full name, version,
    // PostScript name) in the Windows English records; a face's long licence and
    // description texts stay out of every subset.
    QList<name_record_t> records;
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) || n.platform_id != 3 || n.encoding_id != 1
            || n.language_id != 0x409 || n.name_id > 6)
            continue;
        QString text;
        for (FT_UInt k = 0; k + 1 < n.string_len; k += 2)
            text += QChar(char16_t(n.string[k] << 8 | n.string[k + 1]));
        records.append({int(n.name_id), text});
    }
    std::stable_sort(
        records.begin(), records.end(),
        [](const name_record_t &a, const name_record_t &b) { return a.nameId < b.nameId; });
    return records;
}

QByteArray QFontSubset::sfntTable(quint32 tag) const
{
    if (!face || !FT_IS_SFNT(face))
        return QByteArray();
    FontFaceLocker lock(face);
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) || length == 0 || length > kMaxSfntTable)
        return QByteArray();
    QByteArray table(qsizetype(length), '\0');
    if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte *>(table.data()), &length))
        return QByteArray();
    return table;
}

void QFontSubset::unscaledGlyphOutline(int glyphIndex, QPainterPath &path,
                                       glyph_outline_metrics_t &metrics,
                                       QList<ttf_point_t> *quadratic, QList<int> *contourEnds) const
{
    metrics = glyph_outline_metrics_t();
    if (!face || glyphIndex < 0)
        return;
    FontFaceLocker lock(face);
    if (!setUnscaledSize())
        return;
    const bool scalable = FT_IS_SCALABLE(face);
    // A glyph that does not load is written empty: the slot then holds the previous glyph.
    // Outlines are read unhinted: the program carries no instructions, and at one pixel
    // per font unit the outline is then the font's own, exactly.
    if (FT_Load_Glyph(face, FT_UInt(glyphIndex),
                      scalable ? FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING : FT_LOAD_DEFAULT))
        return;
    const FT_GlyphSlot slot = face->glyph;
    metrics.x = slot->metrics.horiBearingX;
    metrics.y = -double(slot->metrics.horiBearingY);
    metrics.width = slot->metrics.width;
    metrics.height = slot->metrics.height;
    metrics.advance = slot->advance.x;
    if (scalable) {
        // A quadratic outline is kept as it is: converting it to cubics and back would move
        // its points a little on every save.
        if (quadratic && contourEnds && slot->format == FT_GLYPH_FORMAT_OUTLINE
            && quadraticOutlinePoints(slot->outline, 64.0, face->units_per_EM, *quadratic,
                                      *contourEnds))
            return;
        const FT_Long size = FT_Long(face->units_per_EM) * 64;
        outlineToPath(face, slot, QPointF(0, 0), path, size, size);
    } else if (slot->format == FT_GLYPH_FORMAT_BITMAP
               && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        bitmapToPath(double(slot->metrics.horiBearingX >> 6),
                     -double(slot->metrics.horiBearingY >> 6), slot->bitmap.buffer,
                     slot->bitmap.pitch, int(slot->bitmap.width), int(slot->bitmap.rows), path);
    }
}

QByteArray QFontSubset::buildSubsetProgram()
{
    const int n = int(glyphs.size());
    emSquareForWidths = 131072;
    widths = QList<int>(n, 0);

    subset_tables_t t;
    const subset_font_metrics_t &m = fontMetrics;
    // The line metrics are in the program's 2048 units like its glyphs: a reader of the
    // program (our own, when the saved file is opened and saved again) takes the ascent from
    // hhea over unitsPerEm, and a face of another em would otherwise come back scaled.
    const double toProgram = m.emSquare > 0 ? 2048.0 / (m.emSquare / 64.0) : 1.0;
    const auto programUnits = [toProgram](int v) {
        return qint16(std::clamp(subsetRound(v / 64.0 * toProgram), -32768, 32767));
    };
    t.ascender = programUnits(m.ascent);
    t.descender = programUnits(-m.descent);
    t.lineGap = programUnits(m.leading);
    const double p = nominalPixelSize / 64;
    t.minLeftSideBearing = qint16(subsetRound(-2048000 / p));
    t.minRightSideBearing = qint16(subsetRound(2048000 / p));
    t.numGlyphs = quint16(n);
    // The head table says bold or italic only of a face that is: readers take the style of
    // an embedded program from it.
    t.macStyle = quint16((m.bold ? 1 : 0) | (m.italic ? 2 : 0));

    const double em = m.emSquare / 64.0;
    QList<ttf_glyph_t> converted;
    converted.reserve(n);
    for (int i = 0; i < n; ++i) {
        QPainterPath path;
        glyph_outline_metrics_t gm;
        QList<ttf_point_t> quadratic;
        QList<int> contourEnds;
        unscaledGlyphOutline(glyphs[i], path, gm, &quadratic, &contourEnds);
        if (!faceData) {
            path = QPainterPath();
            quadratic.clear();
            if (glyphs[i] == 0)
                path.addRect(0, 0, 1000, 1000);
        }
        const ttf_glyph_t g = !quadratic.isEmpty()
            ? makeSubsetGlyph(i, quadratic, contourEnds, gm.advance / 64, em)
            : makeSubsetGlyph(i, path, gm.advance / 64, gm.x / 64, em);
        t.xMin = std::min(t.xMin, g.xMin);
        t.yMin = std::min(t.yMin, g.yMin);
        t.xMax = std::max(t.xMax, g.xMax);
        t.yMax = std::max(t.yMax, g.yMax);
        t.xMaxExtent = std::max(t.xMaxExtent, qint16(g.lsb + g.xMax - g.xMin));
        t.maxPoints = std::max(t.maxPoints, g.numPoints);
        t.maxContours = std::max(t.maxContours, g.numContours);
        // The widest advance of the program's own glyphs, in its 2048 units.
        t.advanceWidthMax = std::max(t.advanceWidthMax, g.advanceWidth);
        widths[i] = g.advanceWidth;
        converted.append(g);
    }

    QList<sfnt_table_t> tables = buildGlyphTables(t, converted);
    tables.append(makeHeadTable(t));
    tables.append(makeHheaTable(t));
    tables.append(makeMaxpTable(t));
    sfnt_table_t names = faceData ? faceNameTable() : sfnt_table_t();
    if (faceData && !sourceName.isEmpty() && !nameTag.isEmpty()) {
        // The program is named as the font object is: the tag and the document's name.
        const QString tagged = QString::fromLatin1(nameTag + '+' + baseFontName());
        const QString plain = QString::fromLatin1(baseFontName());
        QList<name_record_t> records = faceNameRecords();
        records.removeIf([](const name_record_t &r) { return r.nameId == 6; });
        if (records.isEmpty())
            records = {{1, plain}, {2, QStringLiteral("Regular")}, {4, plain}};
        records.append({6, tagged});
        std::stable_sort(
            records.begin(), records.end(),
            [](const name_record_t &a, const name_record_t &b) { return a.nameId < b.nameId; });
        names = makeNameTable(records);
    }
    const QByteArray name
        = faceData && names.data.isEmpty() ? sfntTable(sfntTag("name")) : QByteArray();
    if (!names.data.isEmpty()) {
        tables.append(names);
    } else if (!name.isEmpty()) {
        tables.append({sfntTag("name"), name});
    } else {
        tables.append(makeNameRecords(
            faceData ? QString::fromLatin1(m.notice) : QStringLiteral("Fake font"), familyName,
            QStringLiteral("Regular"), QString::fromLatin1(m.postscriptName)));
    }
    if (faceData) {
        const QByteArray os2 = sfntTable(sfntTag("OS/2"));
        if (!os2.isEmpty())
            tables.append({sfntTag("OS/2"), os2});
    }
    return assembleSfnt(tables);
}

namespace {

// A program advance (2048 units per em) in thousandths of an em, rounded once.
int thousandthsOf(int programAdvance, int emSquareForWidths)
{
    const int e = emSquareForWidths > 0 ? emSquareForWidths : 131072;
    return subsetRound(double(programAdvance) * 64000.0 / e);
}

} // namespace

int QFontSubset::pdfGlyphWidth(int glyphIndex)
{
    const auto known = m_pdfWidths.constFind(glyphIndex);
    if (known != m_pdfWidths.constEnd())
        return *known;
    // The same steps that give the glyph its advance in the program and in /W at close.
    QPainterPath path;
    glyph_outline_metrics_t gm;
    QList<ttf_point_t> points;
    QList<int> ends;
    unscaledGlyphOutline(glyphIndex, path, gm, &points, &ends);
    const double em = fontMetrics.emSquare / 64.0;
    const int advance
        = em > 0 ? std::clamp(subsetRound(gm.advance / 64 * 2048.0 / em), 0, 65535) : 0;
    const int width = thousandthsOf(advance, 131072);
    m_pdfWidths.insert(glyphIndex, width);
    return width;
}

void QFontSubset::declareWidth(int glyphIndex, int width)
{
    if (width <= 0 || m_pdfWidths.contains(glyphIndex))
        return;
    m_pdfWidths.insert(glyphIndex, width);
    m_declaredWidths.insert(glyphIndex);
}

QByteArray QFontSubset::cidWidths() const
{
    const int n = int(widths.size());
    // A width the document declared for the glyph, else the program's advance.
    QList<int> w(n);
    for (int i = 0; i < n; ++i) {
        const int glyph = glyphs.value(i, -1);
        w[i] = m_declaredWidths.contains(glyph) ? m_pdfWidths.value(glyph)
                                                : thousandthsOf(widths[i], emSquareForWidths);
    }
    const auto pdfWidth = [&](int i) { return w[i]; };
    if (n == 0)
        return QByteArray();
    bool same = w[0] > 0;
    for (int i = 1; same && i < n; ++i)
        same = w[i] == w[0];
    if (same)
        return "/DW " + integerText(pdfWidth(0));
    QByteArray out = "/W [";
    int i = 0;
    while (i < n) {
        int k = i + 1;
        int r = 0;
        while (k < n) {
            if (w[k] != w[k - 1]) {
                if (r > 0 && k - r >= 10)
                    break;
                r = 0;
            } else if (r == 0) {
                r = k - 1;
            }
            ++k;
        }
        if (!(r > 0 && k - r >= 10))
            r = 0;
        const int end = r > 0 ? r : k;
        if (i < end) {
            out += integerText(i) + "[";
            for (int j = i; j < end; ++j)
                out += integerText(pdfWidth(j));
            out += "]";
        }
        if (r > 0)
            out += integerText(r) + integerText(k - 1) + integerText(pdfWidth(r)) + "\n";
        i = k;
    }
    out += "]\n";
    return out;
}

QByteArray QFontSubset::toUnicodeCMap() const
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    RangeBatch batch(out);
    const int n = int(characters.size());
    const auto u = [this](int i) { return uint(characters[i]); };
    const auto alone = [&](int i) { return u(i) > 0xFFFF || moreCharacters.contains(i); };
    int g = 1;
    while (g < n) {
        if (u(g) == 0) {
            ++g;
            continue;
        }
        // A character beyond the basic plane maps alone, as its surrogate pair; so does a
        // glyph of several characters, as all of them.
        if (alone(g)) {
            QByteArray text = unicodeHex(u(g));
            for (uint c : moreCharacters.value(g))
                text += unicodeHex(c);
            batch.add("<" + hex4(g) + "> <" + hex4(g) + "> <" + text + ">\n");
            ++g;
            continue;
        }
        const int start = g;
        int k = g + 1;
        int r = 0;
        uint c = u(g);
        while (k < n) {
            // A range never crosses a multiple of 256 of the glyph numbers.
            if (u(k) == 0 || alone(k) || (k >> 8) != (start >> 8))
                break;
            if (u(k) != c + 1) {
                if (r > 0 && k - r >= 10)
                    break;
                r = 0;
            } else if (r == 0) {
                r = k - 1;
            }
            c = u(k);
            ++k;
        }
        if (!(r > 0 && k - r >= 10))
            r = 0;
        const int e = r > 0 ? r : k;
        if (start < e) {
            QByteArray entry = "<" + hex4(start) + "> <" + hex4(e - 1) + "> ";
            if (e == start + 1) {
                entry += "<" + hex4(u(start)) + ">\n";
            } else {
                entry += "[";
                for (int j = start; j < e; ++j)
                    entry += "<" + hex4(u(j)) + "> ";
                entry += "]\n";
            }
            batch.add(entry);
        }
        while (r > 0 && r < k) {
            int len = k - r;
            if ((u(r) >> 8) != ((u(r) + len - 1) >> 8))
                len = 256 - int(u(r) % 256);
            batch.add("<" + hex4(r) + "> <" + hex4(r + len - 1) + "> <" + hex4(u(r)) + ">\n");
            r += len;
        }
        g = k;
    }
    batch.flush();
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

QByteArray QFontSubset::subsetTag(int descriptorNumber)
{
    QByteArray tag = "Q";
    int d = std::max(0, descriptorNumber);
    for (int i = 0; i < 5; ++i) {
        tag += char('A' + d % 26);
        d /= 26;
    }
    return tag;
}

QByteArray QFontSubset::baseFontName() const
{
    static const QRegularExpression tagged(QStringLiteral("^[A-Z]{6}\\+"));
    // The document's own name stays as read, blanks and all: a save keeps a font's name.
    QString name = QString(sourceName).remove(tagged);
    if (!name.isEmpty())
        return name.toLatin1();
    name = QString::fromLatin1(fontMetrics.postscriptName);
    name.remove(tagged);
    if (name.isEmpty())
        name = familyName;
    if (name.isEmpty())
        name = QStringLiteral("Font");
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    return name.toLatin1();
}

QByteArray QFontSubset::taggedFontName(int descriptorNumber) const
{
    return pdfNameText(QString::fromLatin1(subsetTag(descriptorNumber) + '+' + baseFontName()));
}
