/*
 * Codes decisions into an MQ byte stream that Jbig2ArithmeticDecoder can read when it uses the
 * same contexts in the same order. encode() narrows the interval and adapts the context's state,
 * byteOut() moves finished bits from the code register into a pending byte, and putByte() appends
 * that byte once no carry can change it. finish() flushes the registers without resetting them, so
 * an object codes one stream only.
 */
#include "pdf/jbig2/Jbig2ArithmeticEncoder.h"

#include <algorithm>

namespace {

struct QeEntry
{
    // The decoder's values without its shift by 16; the two tables must stay equal, or the states
    // on both sides drift apart.
    quint16 qe;
    uint8_t nmps;
    uint8_t nlps;
    uint8_t switchMps;
};

// The 47 states of the probability estimation machine.
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

} // namespace

Jbig2ArithmeticEncoder::Jbig2ArithmeticEncoder(int contexts)
    : m_states(size_t(std::max(contexts, 1)), 0)
{
}

// bit must be 0 or 1, since any value other than the MPS is coded as the LPS.
void Jbig2ArithmeticEncoder::encode(quint32 cx, int bit)
{
    uint8_t &state = m_states[cx % m_states.size()];
    const int index = state >> 1;
    const int mps = state & 1;
    const QeEntry &e = kQe[index];
    m_a -= e.qe;
    if (bit == mps) {
        if (m_a & 0x8000) {
            m_c += e.qe;
            return;
        }
        // The larger part goes to the MPS even when qe exceeds what is left. From the initial
        // state, bit 0 leaves m_a = 0x29FF, below 0x5601, so m_a becomes 0x5601 and m_c stays.
        if (m_a < e.qe)
            m_a = e.qe;
        else
            m_c += e.qe;
        state = uint8_t(e.nmps << 1 | mps);
    } else {
        if (m_a < e.qe)
            m_c += e.qe;
        else
            m_a = e.qe;
        state = uint8_t(e.nlps << 1 | (e.switchMps ? 1 - mps : mps));
    }
    do {
        m_a <<= 1;
        m_c <<= 1;
        if (--m_ct == 0)
            byteOut();
    } while (!(m_a & 0x8000));
}

QByteArray Jbig2ArithmeticEncoder::finish()
{
    // Picks a value inside the final interval that ends in as many 1 bits as possible. With
    // nothing coded, m_c becomes 0x7FFF and the output is FF 7F FF AC.
    const quint32 top = m_c + m_a;
    m_c |= 0xFFFF;
    if (m_c >= top)
        m_c -= 0x8000;
    m_c <<= m_ct;
    byteOut();
    m_c <<= m_ct;
    byteOut();
    putByte();
    // A pending 0xFF already serves as the first byte of the marker and is not written twice.
    if (m_b != 0xFF) {
        m_b = 0xFF;
        putByte();
    }
    m_b = 0xAC;
    putByte();
    return m_out;
}

void Jbig2ArithmeticEncoder::putByte()
{
    if (m_started)
        m_out.append(char(m_b));
    m_started = true;
}

void Jbig2ArithmeticEncoder::byteOut()
{
    if (m_b != 0xFF && m_c >= 0x8000000) {
        // A carry into the byte waiting to go out.
        ++m_b;
        // The seven-bit branch below would take the carry bit into the new byte, so it is cleared
        // once it has been added.
        if (m_b == 0xFF)
            m_c &= 0x7FFFFFF;
    }
    putByte();
    if (m_b == 0xFF) {
        // After 0xFF only seven bits go into a byte (bit stuffing).
        m_b = (m_c >> 20) & 0xFF;
        m_c &= 0xFFFFF;
        m_ct = 7;
    } else {
        m_b = (m_c >> 19) & 0xFF;
        m_c &= 0x7FFFF;
        m_ct = 8;
    }
}
