#pragma once

#include <QtGlobal>

#include <cstdint>

// Reads bytes and bits from a borrowed buffer. A limit (the end of the current segment's
// data, or the end of the buffer) bounds every read: a byte read at or past it returns
// 0xFF, the fill that the arithmetic decoder expects after the end of its data, and
// never touches memory outside the buffer.
class Jbig2ByteReader
{
public:
    // Points the reader at a buffer: byte position 0, bit position 7, limit at the end.
    void setData(const uint8_t *data, qint64 length);

    // The next byte (0..255), or 0xFF at or past the limit; the position advances.
    int readByte();
    // The byte at an absolute position without moving, 0xFF outside the limit.
    int byteAt(qint64 pos) const { return pos >= 0 && pos < m_limit ? m_data[pos] : 0xFF; }
    // The next n bytes as a big-endian number (n up to 4).
    quint32 readUInt(int n);
    int readBit();
    // The next n bits (n up to 32) as an unsigned number, first bit most significant.
    quint32 readBits(int n);
    void alignToByte();

    bool atEnd() const { return m_pos >= m_limit; }
    // Moves the byte position, kept between 0 and the limit.
    void skip(qint64 count);
    qint64 position() const { return m_pos; }
    void setPosition(qint64 pos);
    int bitPosition() const { return m_bitPos; }
    void setBitPosition(int bitPos) { m_bitPos = bitPos; }

    // Bytes left before the limit.
    qint64 remaining() const { return m_pos < m_limit ? m_limit - m_pos : 0; }
    qint64 limit() const { return m_limit; }
    // Sets the limit, kept within the buffer.
    void setLimit(qint64 limit);
    qint64 length() const { return m_length; }
    const uint8_t *data() const { return m_data; }

private:
    const uint8_t *m_data = nullptr;
    qint64 m_length = 0;
    qint64 m_limit = 0;
    qint64 m_pos = 0;
    int m_bitPos = 7;
};
