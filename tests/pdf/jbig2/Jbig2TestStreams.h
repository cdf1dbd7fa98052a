#pragma once

// Builders for small JBIG2 streams that the tests write byte by byte.
#include "pdf/jbig2/Jbig2Decoder.h"
#include "pdf/jbig2/Jbig2HuffmanDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace jbig2test {

inline void putU32(QByteArray &b, quint32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
}
inline void putU16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// Writes bits most significant first; "0"/"1" strings for codes, numbers for fields.
class BitWriter
{
public:
    void bits(const char *s)
    {
        for (; *s; ++s)
            if (*s == '0' || *s == '1')
                bit(*s == '1');
    }
    void number(quint32 v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((v >> i) & 1);
    }
    // The code of a value in a standard table, with its range bits.
    void huffman(int tableNumber, qint64 value)
    {
        const Jbig2HuffmanTable *t = Jbig2HuffmanDecoder::standardTable(tableNumber);
        for (const Jbig2HuffmanLine &l : *t) {
            if (l.rangeLength < 0 || l.prefixLength == 0)
                continue;
            const qint64 span = qint64(1) << qMin(l.rangeLength, 32);
            if (value >= l.value && value < l.value + span) {
                number(l.prefixCode, l.prefixLength);
                number(quint32(value - l.value), l.rangeLength);
                return;
            }
        }
    }
    void outOfBand(int tableNumber)
    {
        for (const Jbig2HuffmanLine &l : *Jbig2HuffmanDecoder::standardTable(tableNumber))
            if (l.rangeLength == Jbig2HuffmanLine::outOfBand)
                number(l.prefixCode, l.prefixLength);
    }
    void bit(bool b)
    {
        if (m_count % 8 == 0)
            m_bytes.append(char(0));
        if (b)
            m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | (0x80 >> (m_count % 8)));
        ++m_count;
    }
    void align() { m_count = (m_count + 7) / 8 * 8; }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    qint64 m_count = 0;
};

// One segment: header (short referred-to form) and data.
inline QByteArray segment(quint32 number, int type, std::initializer_list<quint32> refs,
                          quint32 page, const QByteArray &data, qint64 length = -1)
{
    QByteArray b;
    putU32(b, number);
    b.append(char(type | (page > 255 ? 0x40 : 0)));
    b.append(char(int(refs.size()) << 5));
    const int refSize = number <= 256 ? 1 : (number <= 65536 ? 2 : 4);
    for (quint32 r : refs)
        for (int s = (refSize - 1) * 8; s >= 0; s -= 8)
            b.append(char((r >> s) & 0xFF));
    if (page > 255)
        putU32(b, page);
    else
        b.append(char(page));
    putU32(b, length < 0 ? quint32(data.size()) : quint32(length));
    return b + data;
}

inline QByteArray pageInfo(quint32 width, quint32 height, int flags = 0, quint16 striping = 0)
{
    QByteArray b;
    putU32(b, width);
    putU32(b, height);
    putU32(b, 0);
    putU32(b, 0);
    b.append(char(flags));
    putU16(b, striping);
    return b;
}

inline QByteArray regionInfo(quint32 w, quint32 h, qint32 x = 0, qint32 y = 0, int op = 0)
{
    QByteArray b;
    putU32(b, w);
    putU32(b, h);
    putU32(b, quint32(x));
    putU32(b, quint32(y));
    b.append(char(op));
    return b;
}

// MMR data for rows given as strings of '#' (black) and '.' (white), each row coded in
// horizontal mode runs against an all-white reference, ended by the end-of-block code.
QByteArray mmrRows(const QStringList &rows);

// An immediate MMR generic region segment drawing the rows at (x, y).
inline QByteArray mmrRegion(quint32 number, const QStringList &rows, qint32 x = 0, qint32 y = 0,
                            int op = 0, int type = 38)
{
    const quint32 w = rows.isEmpty() ? 0 : quint32(rows[0].size());
    return segment(number, type, {}, 1,
                   regionInfo(w, quint32(rows.size()), x, y, op) + QByteArray(1, char(0x01))
                       + mmrRows(rows));
}

struct Page
{
    int width = 0;
    int height = 0;
    QByteArray pixels;
    bool present = false;
    // Rows as '#'/'.' strings.
    QStringList rows() const;
};

Page decode(const QByteArray &data, const QByteArray &globals = {}, qint64 w = 0, qint64 h = 0);

} // namespace jbig2test
