/*
 * Turns bytes from a Jbig2ByteReader into MQ-coded decisions, and those into integers and IDs.
 * start() must load the registers before the first decision; from then on decodeInt and decodeIAID
 * go through decodeBit, which adapts one context byte and calls byteIn when its bits run out. All
 * context sets share the same interval registers, so decisions must be requested in exactly the
 * order they were coded. Resetting a context set leaves the registers alone.
 */
#include "pdf/jbig2/Jbig2ArithmeticDecoder.h"

namespace {

struct QeEntry
{
    quint32 qe; // probability estimate, shifted into the upper half of the register
    // State to enter after an MPS decision that renormalises; nlps is the one after an LPS
    // decision, where switchMps also flips the MPS.
    uint8_t nmps;
    uint8_t nlps;
    uint8_t switchMps;
};

// The 47 states of the probability estimation machine.
constexpr QeEntry kQe[47] = {
    {0x56010000, 1, 1, 1},   {0x34010000, 2, 6, 0},   {0x18010000, 3, 9, 0},
    {0x0AC10000, 4, 12, 0},  {0x05210000, 5, 29, 0},  {0x02210000, 38, 33, 0},
    {0x56010000, 7, 6, 1},   {0x54010000, 8, 14, 0},  {0x48010000, 9, 14, 0},
    {0x38010000, 10, 14, 0}, {0x30010000, 11, 17, 0}, {0x24010000, 12, 18, 0},
    {0x1C010000, 13, 20, 0}, {0x16010000, 29, 21, 0}, {0x56010000, 15, 14, 1},
    {0x54010000, 16, 14, 0}, {0x51010000, 17, 15, 0}, {0x48010000, 18, 16, 0},
    {0x38010000, 19, 17, 0}, {0x34010000, 20, 18, 0}, {0x30010000, 21, 19, 0},
    {0x28010000, 22, 19, 0}, {0x24010000, 23, 20, 0}, {0x22010000, 24, 21, 0},
    {0x1C010000, 25, 22, 0}, {0x18010000, 26, 23, 0}, {0x16010000, 27, 24, 0},
    {0x14010000, 28, 25, 0}, {0x12010000, 29, 26, 0}, {0x11010000, 30, 27, 0},
    {0x0AC10000, 31, 28, 0}, {0x09C10000, 32, 29, 0}, {0x08A10000, 33, 30, 0},
    {0x05210000, 34, 31, 0}, {0x04410000, 35, 32, 0}, {0x02A10000, 36, 33, 0},
    {0x02210000, 37, 34, 0}, {0x01410000, 38, 35, 0}, {0x01110000, 39, 36, 0},
    {0x00850000, 40, 37, 0}, {0x00490000, 41, 38, 0}, {0x00250000, 42, 39, 0},
    {0x00150000, 43, 40, 0}, {0x00090000, 44, 41, 0}, {0x00050000, 45, 42, 0},
    {0x00010000, 45, 43, 0}, {0x56010000, 46, 46, 0},
};

// One entry for each value of the context that Jbig2Bitmap::readArithmetic packs: 16 bits for
// template 0, 13 for template 1, 10 for the others.
int genericContextCount(int templ)
{
    switch (templ) {
    case 0:
        return 1 << 16;
    case 1:
        return 1 << 13;
    default:
        return 1 << 10;
    }
}

} // namespace

Jbig2ArithmeticDecoder::Jbig2ArithmeticDecoder(Jbig2ByteReader *reader)
    : m_reader(reader)
{
    // decodeInt's contexts never exceed 0x1FF, so 512 entries hold them without wrapping.
    for (auto &s : m_intStats)
        s = ArithmeticDecoderStats(512);
}

void Jbig2ArithmeticDecoder::start()
{
    m_b = quint32(m_reader->readByte());
    m_b1 = quint32(m_reader->readByte());
    // The register holds the data complemented, so 1 bits add nothing to it; that is why byteIn
    // can leave it unchanged at a marker.
    m_c = (m_b ^ 0xFF) << 16;
    byteIn();
    m_c <<= 7;
    m_ct -= 7;
    m_a = 0x80000000u;
}

void Jbig2ArithmeticDecoder::byteIn()
{
    if (m_b == 0xFF) {
        if (m_b1 > 0x8F) {
            // A marker: from here on the decoder is fed 1 bits and reads nothing more.
            m_ct = 8;
        } else {
            m_b = m_b1;
            m_b1 = quint32(m_reader->readByte());
            // A byte after 0xFF carries only seven new bits, hence the shift by 9 and a count of
            // 7.
            m_c = m_c + 0xFE00 - (m_b << 9);
            m_ct = 7;
        }
    } else {
        m_b = m_b1;
        m_b1 = quint32(m_reader->readByte());
        m_c = m_c + 0xFF00 - (m_b << 8);
        m_ct = 8;
    }
}

int Jbig2ArithmeticDecoder::decodeBit(quint32 cx, ArithmeticDecoderStats &stats)
{
    ++m_decisions;
    uint8_t &ctx = stats[cx];
    const int index = ctx >> 1;
    const int mps = ctx & 1;
    const QeEntry &e = kQe[index];
    int d;
    // Example with a fresh context (state 0, MPS 0) right after start(): m_a becomes 0x29FF0000,
    // less than qe. If m_c is below it, the roles are exchanged: the result is 1, the context
    // becomes 3 (state 1, MPS 1) and two shifts follow. Otherwise the result is 0, the context
    // becomes 2 and m_a = 0x56010000 needs one shift.
    m_a -= e.qe;
    if (m_c < m_a) {
        // Still normalised: the context stays as it is and no bits are consumed.
        if (m_a & 0x80000000u)
            return mps;
        if (m_a < e.qe) {
            d = 1 - mps;
            ctx = uint8_t((e.nlps << 1) | (e.switchMps ? 1 - mps : mps));
        } else {
            d = mps;
            ctx = uint8_t((e.nmps << 1) | mps);
        }
    } else {
        m_c -= m_a;
        if (m_a < e.qe) {
            d = mps;
            ctx = uint8_t((e.nmps << 1) | mps);
        } else {
            d = 1 - mps;
            ctx = uint8_t((e.nlps << 1) | (e.switchMps ? 1 - mps : mps));
        }
        m_a = e.qe;
    }
    do {
        if (m_ct == 0)
            byteIn();
        m_a <<= 1;
        m_c <<= 1;
        --m_ct;
    } while (!(m_a & 0x80000000u));
    return d;
}

// Reads a sign, then a prefix of up to five 1 bits that picks the width and offset of the
// magnitude. Decisions 0, 1, 0 select four bits from offset 4, so 0110 gives 6 + 4 = 10.
int Jbig2ArithmeticDecoder::decodeInt(IntSet set)
{
    ArithmeticDecoderStats &stats = m_intStats[set];
    m_prev = 1;
    auto bit = [&]() {
        const int d = decodeBit(m_prev, stats);
        // The context is a leading 1 followed by the decisions so far; once it has nine bits, only
        // the last eight decisions are kept below the fixed top bit.
        if (m_prev < 256)
            m_prev = (m_prev << 1) | quint32(d);
        else
            m_prev = (((m_prev << 1) | quint32(d)) & 0x1FF) | 0x100;
        return d;
    };
    const int s = bit();
    int bits;
    qint64 offset;
    if (!bit()) {
        bits = 2;
        offset = 0;
    } else if (!bit()) {
        bits = 4;
        offset = 4;
    } else if (!bit()) {
        bits = 6;
        offset = 20;
    } else if (!bit()) {
        bits = 8;
        offset = 84;
    } else if (!bit()) {
        bits = 12;
        offset = 340;
    } else {
        bits = 32;
        offset = 4436;
    }
    quint32 v = 0;
    for (int i = 0; i < bits; ++i)
        v = (v << 1) | quint32(bit());
    // Added in 64 bits, because a 32-bit magnitude plus 4436 can exceed quint32.
    const qint64 value = qint64(v) + offset;
    // Minus zero is not needed as a number, so it serves as the out-of-band signal.
    if (s && value == 0) {
        m_valid = false;
        m_lastValue = 0;
    } else if (value > 0x7FFFFFFF) {
        // Beyond what any count or coordinate can be: reported like a missing value.
        m_valid = false;
        m_lastValue = 0;
    } else {
        m_valid = true;
        m_lastValue = s ? -int(value) : int(value);
    }
    return m_lastValue;
}

// The leading 1 keeps prefixes of different lengths in different contexts and is subtracted at the
// end: for length 3, decisions 1, 0, 1 take prev through 3, 6 and 13, and 13 - 8 = 5. Call
// resetIntStats with the same length first, or prefixes share contexts modulo the set size.
quint32 Jbig2ArithmeticDecoder::decodeIAID(int codeLength)
{
    quint32 prev = 1;
    for (int i = 0; i < codeLength; ++i)
        prev = (prev << 1) | quint32(decodeBit(prev, m_iaidStats));
    return prev - (quint32(1) << codeLength);
}

void Jbig2ArithmeticDecoder::resetGenericStats(int templ)
{
    m_genericStats = ArithmeticDecoderStats(genericContextCount(templ));
}

void Jbig2ArithmeticDecoder::resetRefinementStats(int templ)
{
    m_refinementStats = ArithmeticDecoderStats(templ == 0 ? 1 << 13 : 1 << 10);
}

void Jbig2ArithmeticDecoder::resetIntStats(int codeLength)
{
    for (auto &s : m_intStats)
        s.reset();
    const int count = 1 << (qBound(0, codeLength, 30) + 1);
    if (m_iaidStats.contextCount() == count)
        m_iaidStats.reset();
    else
        m_iaidStats = ArithmeticDecoderStats(count);
}
