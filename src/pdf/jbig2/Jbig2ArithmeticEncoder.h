#pragma once

// The MQ arithmetic encoder of JBIG2 (the software conventions of the standard: a 16-bit
// interval register, bit stuffing after 0xFF, the 0xFF 0xAC marker at the end), with one
// adaptive context set. The decoder's counterpart is Jbig2ArithmeticDecoder.

#include <QByteArray>

#include <vector>

class Jbig2ArithmeticEncoder
{
public:
    // contexts: the size of the context set; a context index is taken modulo it.
    explicit Jbig2ArithmeticEncoder(int contexts);

    // Codes one decision in a context.
    void encode(quint32 cx, int bit);
    // Ends the code and returns every byte coded.
    QByteArray finish();

private:
    void byteOut();
    void putByte();

    QByteArray m_out;
    std::vector<uint8_t> m_states; // per context: (state index << 1) | MPS
    quint32 m_a = 0x8000;
    quint32 m_c = 0;
    int m_ct = 12;
    quint32 m_b = 0;
    bool m_started = false; // the byte "before the start" is never written
};
