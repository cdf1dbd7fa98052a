/*
 * Matches the mode and run-length codes of MMR data by table lookup instead of bit by bit. Each
 * lookup is filled once, on first use, and a single peek into it yields both the value and the
 * length of a code, by which m_bit then advances. Between reset and finish or skipTo the reader's
 * own position is left alone: reading runs from m_start and m_bit.
 */
#include "pdf/jbig2/Jbig2MmrDecoder.h"
#include "pdf/FaxCodes.h"

#include <array>
#include <cstring>

namespace {

struct Code
{
    const char *bits;
    int value;
};

constexpr Code kModeCodes[] = {
    {"0001", Jbig2MmrDecoder::Pass},          {"001", Jbig2MmrDecoder::Horizontal},
    {"1", Jbig2MmrDecoder::Vertical0},        {"011", Jbig2MmrDecoder::VerticalR1},
    {"010", Jbig2MmrDecoder::VerticalL1},     {"000011", Jbig2MmrDecoder::VerticalR2},
    {"000010", Jbig2MmrDecoder::VerticalL2},  {"0000011", Jbig2MmrDecoder::VerticalR3},
    {"0000010", Jbig2MmrDecoder::VerticalL3},
};

// A lookup over a window of `Bits` bits: entry = (code length << 16) | value, 0 when no
// code starts the window.
template<int Bits> struct Lookup
{
    std::array<quint32, (1 << Bits)> entries {};

    void add(const char *bits, int value)
    {
        const int len = int(std::strlen(bits));
        quint32 code = 0;
        for (int i = 0; i < len; ++i)
            code = (code << 1) | quint32(bits[i] == '1');
        // A code must not be longer than the window, or spare turns negative; the black table
        // therefore has 13 bits where the white one has 12.
        const int spare = Bits - len;
        // Fills each entry whose leading bits are the code. For 001 in a 7-bit window, spare is 4
        // and entries 16 to 31 all get length 3 and value 1.
        for (quint32 tail = 0; tail < (1u << spare); ++tail)
            entries[(code << spare) | tail] = (quint32(len) << 16) | quint32(value);
    }
    void addAll(std::span<const FaxCode> codes)
    {
        for (const FaxCode &c : codes)
            add(c.bits, c.run);
    }
};

const Lookup<7> &modeLookup()
{
    static const Lookup<7> t = [] {
        Lookup<7> l;
        for (const Code &c : kModeCodes)
            l.add(c.bits, c.value);
        return l;
    }();
    return t;
}

const Lookup<12> &whiteLookup()
{
    static const Lookup<12> t = [] {
        Lookup<12> l;
        l.addAll(faxWhiteCodes());
        l.addAll(faxExtendedMakeUpCodes());
        return l;
    }();
    return t;
}

const Lookup<13> &blackLookup()
{
    static const Lookup<13> t = [] {
        Lookup<13> l;
        l.addAll(faxBlackCodes());
        l.addAll(faxExtendedMakeUpCodes());
        return l;
    }();
    return t;
}

} // namespace

void Jbig2MmrDecoder::reset()
{
    m_reader->alignToByte();
    m_start = m_reader->position();
    m_bit = 0;
}

void Jbig2MmrDecoder::skipTo(qint64 n)
{
    // A negative n counts as 0. m_bit is not changed, so decoding from the new place needs a reset
    // first.
    m_reader->setPosition(m_start + qMax<qint64>(n, 0));
}

void Jbig2MmrDecoder::finish()
{
    m_reader->setPosition(m_start + bytesConsumed());
}

quint32 Jbig2MmrDecoder::peek(int n) const
{
    // Gathers the bytes that hold the next n bits; bytes past the limit read as 0.
    const qint64 byte = m_start + (m_bit >> 3);
    const int shift = int(m_bit & 7);
    quint64 window = 0;
    // Five bytes suffice for the worst case of 7 bits already used in the first byte plus 32
    // wanted ones.
    for (int i = 0; i < 5; ++i) {
        const qint64 pos = byte + i;
        const quint64 b = pos < m_reader->limit() ? m_reader->data()[pos] : 0;
        window = (window << 8) | b;
    }
    // The window holds 40 bits starting at the current byte.
    return quint32((window >> (40 - shift - n)) & ((quint64(1) << n) - 1));
}

int Jbig2MmrDecoder::get2DCode()
{
    const quint32 e = modeLookup().entries[peek(7)];
    // Pass has the value 0, but its entry still holds length 4 in the upper half, so 0 can only
    // mean that no code matched.
    if (!e)
        return Invalid;
    m_bit += e >> 16;
    return int(e & 0xFFFF);
}

int Jbig2MmrDecoder::getWhiteCode()
{
    const quint32 e = whiteLookup().entries[peek(12)];
    if (!e)
        return -1;
    m_bit += e >> 16;
    return int(e & 0xFFFF);
}

int Jbig2MmrDecoder::getBlackCode()
{
    const quint32 e = blackLookup().entries[peek(13)];
    if (!e)
        return -1;
    m_bit += e >> 16;
    return int(e & 0xFFFF);
}
