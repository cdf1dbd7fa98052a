/*
 * Walks a borrowed buffer with one byte position and one bit position, which the byte and bit
 * calls share. readByte() ignores the bit position, so alignToByte() belongs between bit and byte
 * reads.
 */
#include "pdf/jbig2/Jbig2ByteReader.h"

void Jbig2ByteReader::setData(const uint8_t *data, qint64 length)
{
    m_data = data;
    // A null buffer gets length 0, so byteAt() never dereferences it.
    m_length = data ? qMax<qint64>(length, 0) : 0;
    m_limit = m_length;
    m_pos = 0;
    m_bitPos = 7;
}

int Jbig2ByteReader::readByte()
{
    const int b = byteAt(m_pos);
    // Past the limit the position stops one byte beyond it: nothing is read from there.
    if (m_pos <= m_limit)
        ++m_pos;
    return b;
}

quint32 Jbig2ByteReader::readUInt(int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | quint32(readByte());
    return v;
}

int Jbig2ByteReader::readBit()
{
    // Bits come from the top down: byte 0xA0 gives 1, 0, 1, then five zeros.
    const int bit = (byteAt(m_pos) >> m_bitPos) & 1;
    if (m_bitPos == 0) {
        m_bitPos = 7;
        if (m_pos <= m_limit)
            ++m_pos;
    } else {
        --m_bitPos;
    }
    return bit;
}

quint32 Jbig2ByteReader::readBits(int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 1) | quint32(readBit());
    return v;
}

void Jbig2ByteReader::alignToByte()
{
    if (m_bitPos != 7) {
        m_bitPos = 7;
        if (m_pos <= m_limit)
            ++m_pos;
    }
}

void Jbig2ByteReader::skip(qint64 count)
{
    setPosition(m_pos + count);
}

void Jbig2ByteReader::setPosition(qint64 pos)
{
    m_pos = qBound<qint64>(0, pos, m_limit);
    m_bitPos = 7;
}

void Jbig2ByteReader::setLimit(qint64 limit)
{
    // The position stays put, even when it now lies beyond the limit.
    m_limit = qBound<qint64>(0, limit, m_length);
}
