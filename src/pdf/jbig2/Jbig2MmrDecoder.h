#pragma once

#include "pdf/jbig2/Jbig2ByteReader.h"

#include <QtGlobal>

// Reads the two-dimensional mode codes and the run-length codes of MMR-coded bitmaps.
// It keeps its own bit position over the reader's bytes, so that a bitmap ends exactly
// after its last code; past the reader's limit it sees 0 bits, which form no code.
class Jbig2MmrDecoder
{
public:
    enum Mode {
        Pass = 0,
        Horizontal,
        Vertical0,
        VerticalR1,
        VerticalL1,
        VerticalR2,
        VerticalL2,
        VerticalR3,
        VerticalL3,
        Invalid = -1
    };

    explicit Jbig2MmrDecoder(Jbig2ByteReader *reader)
        : m_reader(reader)
    {
    }

    // Starts reading at the reader's current byte.
    void reset();
    // Moves the reader to n bytes after where reset() started.
    void skipTo(qint64 n);
    // Moves the reader to the first whole byte after the bits consumed so far.
    void finish();
    // The next 24 bits, not consumed.
    quint32 get24Bits() const { return peek(24); }
    void consume(int bits) { m_bit += bits; }
    int get2DCode();
    // Run length of the next white or black code (terminating 0..63, make-up codes from
    // 64); -1 when the bits form no code (nothing is consumed then).
    int getWhiteCode();
    int getBlackCode();
    qint64 bytesConsumed() const { return (m_bit + 7) / 8; }

private:
    quint32 peek(int n) const;

    Jbig2ByteReader *m_reader;
    qint64 m_start = 0;
    qint64 m_bit = 0; // bits consumed since reset()
};
