/*
 * Builds the tables of a TrueType file and joins them into the finished bytes. buildGlyphTables
 * comes first, because it also sets the loca format and the metrics count in the shared
 * subset_tables_t, which makeHeadTable and makeHheaTable then write out. The name table is made
 * independently from a list of records. assembleSfnt comes last: it sorts the tables, writes the
 * directory with their checksums and patches the one field of the head table that depends on the
 * whole file.
 */
#include "writer/QFontSubsetProgram.h"

#include "core/DebugLog.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Appends big-endian values to a byte array.
class TableWriter
{
public:
    explicit TableWriter(QByteArray &out)
        : m_out(out)
    {
    }
    void u8(int v) { m_out.append(char(uchar(v))); }
    // Keeps the low 16 bits, so negative metrics come out in two's complement: -2 gives FF FE.
    void u16(int v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u32(quint32 v)
    {
        u16(int(v >> 16));
        u16(int(v & 0xffff));
    }
    void u64(qint64 v)
    {
        u32(quint32(quint64(v) >> 32));
        u32(quint32(quint64(v) & 0xffffffffu));
    }

private:
    QByteArray &m_out;
};

} // namespace

// Walks all subset numbers and the sorted glyphs side by side. A number without a glyph gets an
// empty description and zero metrics. Glyph indices must be unique and below numGlyphs, since
// `next` moves on only when its index is met.
QList<sfnt_table_t> buildGlyphTables(subset_tables_t &tables, QList<ttf_glyph_t> glyphs)
{
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const ttf_glyph_t &a, const ttf_glyph_t &b) { return a.index < b.index; });
    qint64 padded = 0;
    for (const ttf_glyph_t &g : glyphs)
        padded += (g.data.size() + 3) & ~qint64(3);
    // The short format stores half of each offset in 16 bits, so it reaches 131070 at most.
    // Counting glyphs padded to four bytes can only overstate the size: a sum of 131068 still
    // stays short, 131072 goes long.
    const bool longLoca = padded > 0x1FFFF;
    tables.indexToLocFormat = longLoca ? 1 : 0;
    tables.numberOfHMetrics = tables.numGlyphs;

    sfnt_table_t glyf {sfntTag("glyf"), {}};
    sfnt_table_t loca {sfntTag("loca"), {}};
    sfnt_table_t hmtx {sfntTag("hmtx"), {}};
    TableWriter locaOut(loca.data);
    TableWriter hmtxOut(hmtx.data);
    const auto writeOffset = [&](qint64 o) {
        if (longLoca)
            locaOut.u32(quint32(o));
        else
            locaOut.u16(int(o / 2));
    };
    qsizetype next = 0;
    for (int i = 0; i < tables.numGlyphs; ++i) {
        writeOffset(glyf.data.size());
        int advance = 0;
        int lsb = 0;
        if (next < glyphs.size() && glyphs[next].index == i) {
            const ttf_glyph_t &g = glyphs[next++];
            glyf.data.append(g.data);
            // Keeps every offset even, as the halving in the short format needs.
            if (glyf.data.size() & 1)
                glyf.data.append('\0');
            advance = g.advanceWidth;
            lsb = g.lsb;
        }
        hmtxOut.u16(advance);
        hmtxOut.u16(lsb);
    }
    // One entry more than there are glyphs: a glyph's length is the next offset minus its own.
    writeOffset(glyf.data.size());
    return {glyf, loca, hmtx};
}

sfnt_table_t makeHeadTable(const subset_tables_t &t)
{
    sfnt_table_t table {sfntTag("head"), {}};
    TableWriter w(table.data);
    w.u32(0x00010000);
    w.u32(quint32(t.fontRevision));
    w.u32(0); // checkSumAdjustment, filled by assembleSfnt
    w.u32(0x5F0F3CF5);
    w.u16(0); // flags
    w.u16(2048); // unitsPerEm
    w.u64(t.created);
    w.u64(t.modified);
    w.u16(t.xMin);
    w.u16(t.yMin);
    w.u16(t.xMax);
    w.u16(t.yMax);
    w.u16(t.macStyle);
    w.u16(6); // lowestRecPPEM
    w.u16(0); // fontDirectionHint
    w.u16(t.indexToLocFormat);
    w.u16(0); // glyphDataFormat
    return table;
}

sfnt_table_t makeHheaTable(const subset_tables_t &t)
{
    sfnt_table_t table {sfntTag("hhea"), {}};
    TableWriter w(table.data);
    w.u32(0x00010000);
    w.u16(t.ascender);
    w.u16(t.descender);
    w.u16(t.lineGap);
    w.u16(t.advanceWidthMax);
    w.u16(t.minLeftSideBearing);
    w.u16(t.minRightSideBearing);
    w.u16(t.xMaxExtent);
    w.u16(1); // caretSlopeRise
    w.u16(0); // caretSlopeRun
    w.u16(0); // caretOffset
    for (int i = 0; i < 4; ++i)
        w.u16(0);
    w.u16(0); // metricDataFormat
    w.u16(t.numberOfHMetrics);
    return table;
}

sfnt_table_t makeMaxpTable(const subset_tables_t &t)
{
    sfnt_table_t table {sfntTag("maxp"), {}};
    TableWriter w(table.data);
    w.u32(0x00010000);
    w.u16(t.numGlyphs);
    w.u16(t.maxPoints);
    w.u16(t.maxContours);
    w.u16(t.maxCompositePoints);
    w.u16(t.maxCompositeContours);
    w.u16(1); // maxZones
    // Zeros fit because packGlyphData gives the glyphs no instructions.
    for (int i = 0; i < 6; ++i)
        w.u16(0); // twilight points, storage, function and instruction defs, stack, instructions
    w.u16(t.maxComponentElements);
    w.u16(t.maxComponentDepth);
    return table;
}

sfnt_table_t makeNameRecords(const QString &notice, const QString &family, const QString &subfamily,
                             const QString &postscriptName)
{
    const QString full
        = subfamily == QLatin1String("Regular") ? family : family + QLatin1Char(' ') + subfamily;
    // Listed by rising name ID, the order the name table requires; makeNameTable keeps the order
    // it is given.
    return makeNameTable(
        {{0, notice}, {1, family}, {2, subfamily}, {4, full}, {6, postscriptName}});
}

sfnt_table_t makeNameTable(const QList<name_record_t> &records)
{
    sfnt_table_t table {sfntTag("name"), {}};
    TableWriter w(table.data);
    const int count = int(records.size());
    // Record lengths and offsets are 16-bit: texts are cut so that both stay in range.
    QList<QString> texts;
    int total = 0;
    for (const name_record_t &r : records) {
        // Room left in UTF-16 units of two bytes. A first text of 40000 units is cut to 32767,
        // which takes 65534 bytes; the room is then 0, and later names keep their records with
        // empty text.
        const int room = std::max(0, (0xFFFF - total) / 2);
        QString text = r.text.left(std::min<qsizetype>(room, 0x7FFF));
        texts.append(text);
        total += int(text.size()) * 2;
    }
    w.u16(0);
    w.u16(count);
    // Start of the text storage, after the header and the 12-byte records: 66 for five names.
    w.u16(6 + 12 * count);
    int offset = 0;
    for (int i = 0; i < count; ++i) {
        const int length = int(texts[i].size()) * 2;
        // Windows platform, Unicode BMP encoding, US English.
        w.u16(3);
        w.u16(1);
        w.u16(0x0409);
        w.u16(records[i].nameId);
        w.u16(length);
        w.u16(offset);
        offset += length;
    }
    for (const QString &text : texts) {
        for (QChar c : text)
            w.u16(c.unicode());
    }
    return table;
}

quint32 sfntChecksum(const QByteArray &bytes)
{
    quint32 sum = 0;
    const uchar *d = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4)
        sum += qFromBigEndian<quint32>(d + i);
    // A short tail counts as if padded with zeros, so the sum matches that of the padded table in
    // the file. Bytes 01 02 03 04 05 give 0x06020304.
    if (i < n) {
        uchar last[4] = {0, 0, 0, 0};
        std::copy(d + i, d + n, last);
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

QByteArray assembleSfnt(QList<sfnt_table_t> tables)
{
    std::stable_sort(tables.begin(), tables.end(),
                     [](const sfnt_table_t &a, const sfnt_table_t &b) { return a.tag < b.tag; });
    qsizetype head = -1;
    const int count = int(tables.size());
    // Binary search hints for the directory, from the largest power of two within the count. Ten
    // tables give p = 8 and log = 3, hence 128, 3 and 32.
    int p = 1;
    int log = 0;
    while (p * 2 <= count) {
        p *= 2;
        ++log;
    }
    QByteArray out;
    TableWriter w(out);
    w.u32(0x00010000);
    w.u16(count);
    w.u16(16 * p);
    w.u16(log);
    w.u16(16 * (count - p));
    // Offsets are laid out here with the same rounding to four bytes that the second loop produces
    // by padding, so both loops must keep the same table order. The directory records the length
    // without padding.
    qint64 offset = 12 + 16 * qint64(count);
    for (const sfnt_table_t &t : tables) {
        w.u32(t.tag);
        w.u32(sfntChecksum(t.data));
        w.u32(quint32(offset));
        w.u32(quint32(t.data.size()));
        offset += (t.data.size() + 3) & ~qint64(3);
    }
    for (const sfnt_table_t &t : tables) {
        if (t.tag == sfntTag("head"))
            head = out.size();
        out.append(t.data);
        while (out.size() & 3)
            out.append('\0');
    }
    // The adjustment occupies bytes 8 to 11 of the head table, so the output must reach that far.
    if (head < 0 || out.size() < head + 12) {
        debugLog(QStringLiteral("QFontSubset: Font misses 'head' table"));
        return QByteArray();
    }
    // The field must still be zero while the head table and the whole file are summed. Storing the
    // difference makes the finished file sum to 0xB1B0AFBA, as the format requires.
    const quint32 adjustment = 0xB1B0AFBAu - sfntChecksum(out);
    qToBigEndian<quint32>(adjustment, reinterpret_cast<uchar *>(out.data()) + head + 8);
    return out;
}
