#pragma once

#include "pdf/jbig2/Jbig2ByteReader.h"

#include <QtGlobal>

#include <array>
#include <vector>

// One set of adaptive contexts: each entry holds (state index << 1) | MPS.
class ArithmeticDecoderStats
{
public:
    explicit ArithmeticDecoderStats(int contextCount = 2)
        : m_contexts(size_t(qMax(contextCount, 1)), 0)
    {
    }
    void reset() { std::fill(m_contexts.begin(), m_contexts.end(), 0); }
    int contextCount() const { return int(m_contexts.size()); }
    // Context index masked into the set, so a bad index can never leave it.
    uint8_t &operator[](quint32 cx) { return m_contexts[cx % m_contexts.size()]; }

private:
    std::vector<uint8_t> m_contexts;
};

// The MQ arithmetic decoder with the integer procedures (IAx and IAID) and the context
// sets that generic, refinement, text and dictionary decoding use.
class Jbig2ArithmeticDecoder
{
public:
    enum IntSet {
        IADH,
        IADW,
        IAEX,
        IAAI,
        IADT,
        IAIT,
        IAFS,
        IADS,
        IARDX,
        IARDY,
        IARDW,
        IARDH,
        IARI,
        IntSetCount
    };

    explicit Jbig2ArithmeticDecoder(Jbig2ByteReader *reader);

    // Initialises the registers from the reader's current byte.
    void start();
    int decodeBit(quint32 cx, ArithmeticDecoderStats &stats);
    // One integer; afterwards valid() is false for the out-of-band result (value 0).
    int decodeInt(IntSet set);
    quint32 decodeIAID(int codeLength);

    void resetGenericStats(int templ);
    void resetRefinementStats(int templ);
    void resetIntStats(int codeLength);

    ArithmeticDecoderStats &genericStats() { return m_genericStats; }
    ArithmeticDecoderStats &refinementStats() { return m_refinementStats; }
    bool valid() const { return m_valid; }
    int lastValue() const { return m_lastValue; }
    // Decisions decoded so far: the decoder's measure of work done.
    quint64 decisions() const { return m_decisions; }

private:
    void byteIn();

    Jbig2ByteReader *m_reader;
    ArithmeticDecoderStats m_genericStats;
    ArithmeticDecoderStats m_refinementStats;
    std::array<ArithmeticDecoderStats, IntSetCount> m_intStats;
    ArithmeticDecoderStats m_iaidStats;
    quint32 m_b = 0;
    quint32 m_b1 = 0;
    quint32 m_c = 0;
    quint32 m_a = 0;
    quint32 m_prev = 0;
    int m_ct = 0;
    int m_lastValue = 0;
    bool m_valid = false;
    quint64 m_decisions = 0;
};
