#pragma once

// The tables of the subset font program: glyf, loca, hmtx, head, hhea, maxp and name, and
// the sfnt file that holds them. All values are big-endian.

#include "writer/QFontSubsetGlyph.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The values collected for the fixed tables while the glyphs are converted.
struct subset_tables_t
{
    // head
    qint32 fontRevision = 0x00010000;
    qint64 created = 0;
    qint64 modified = 0;
    qint16 xMin = 32767;
    qint16 yMin = 32767;
    qint16 xMax = -32768;
    qint16 yMax = -32768;
    quint16 macStyle = 1;
    qint16 indexToLocFormat = 0;
    // hhea
    qint16 ascender = 0;
    qint16 descender = 0;
    qint16 lineGap = 0;
    quint16 advanceWidthMax = 0;
    qint16 minLeftSideBearing = 0;
    qint16 minRightSideBearing = 0;
    qint16 xMaxExtent = -32768;
    quint16 numberOfHMetrics = 0;
    // maxp
    quint16 numGlyphs = 0;
    quint16 maxPoints = 0;
    quint16 maxContours = 0;
    quint16 maxCompositePoints = 0;
    quint16 maxCompositeContours = 0;
    quint16 maxComponentElements = 0;
    quint16 maxComponentDepth = 0;
};

struct sfnt_table_t
{
    quint32 tag = 0; // four ASCII characters, the first in the high byte
    QByteArray data;
};

struct name_record_t
{
    int nameId = 0;
    QString text;
};

constexpr quint32 sfntTag(const char (&t)[5])
{
    return quint32(uchar(t[0])) << 24 | quint32(uchar(t[1])) << 16 | quint32(uchar(t[2])) << 8
        | quint32(uchar(t[3]));
}

// glyf, loca and hmtx, in this order; sets the loca format and numberOfHMetrics. The glyphs
// are ordered by subset number.
QList<sfnt_table_t> buildGlyphTables(subset_tables_t &tables, QList<ttf_glyph_t> glyphs);
sfnt_table_t makeHeadTable(const subset_tables_t &tables);
sfnt_table_t makeHheaTable(const subset_tables_t &tables);
sfnt_table_t makeMaxpTable(const subset_tables_t &tables);
// Records 0 notice, 1 family, 2 subfamily, 4 full name, 6 PostScript name.
sfnt_table_t makeNameRecords(const QString &notice, const QString &family, const QString &subfamily,
                             const QString &postscriptName);
// A format 0 name table of Windows Unicode (3, 1, 0x409) records.
sfnt_table_t makeNameTable(const QList<name_record_t> &records);
// The sfnt file of the tables in tag order, with its head checksum adjustment. Empty without
// a head table (logged).
QByteArray assembleSfnt(QList<sfnt_table_t> tables);
// The sum of the bytes as big-endian 32-bit words (a short last word padded with zeros).
quint32 sfntChecksum(const QByteArray &bytes);
