#pragma once

#include "pdf/jbig2/Jbig2ByteReader.h"

#include <QtGlobal>

#include <vector>

// One line of a Huffman table. Range lengths below 0 are markers.
struct Jbig2HuffmanLine
{
    static constexpr int lowerRange = -3;
    static constexpr int outOfBand = -2;
    static constexpr int endOfTable = -1;

    qint32 value = 0;
    int prefixLength = 0; // 0: the line has no code
    int rangeLength = 0;
    quint32 prefixCode = 0;
};

// A Huffman table: lines in order of non-decreasing prefix length, then the end line.
using Jbig2HuffmanTable = std::vector<Jbig2HuffmanLine>;

class Jbig2HuffmanDecoder
{
public:
    explicit Jbig2HuffmanDecoder(Jbig2ByteReader *reader)
        : m_reader(reader)
    {
    }

    // Decodes one value; valid() is false afterwards for out of band or a code that
    // matches no line (the value is then -1). A null table gives no value.
    int decodeInt(const Jbig2HuffmanTable *table);
    bool valid() const { return m_valid; }
    int lastValue() const { return m_lastValue; }

    // Orders the first n lines by prefix length (stable; lines of length 0 drop out),
    // gives them canonical prefix codes and ends the table after them. Returns false
    // when the lengths cannot form a prefix code (more codes than a length allows).
    static bool buildTable(Jbig2HuffmanTable &lines, int n);

    // Standard table number 1..15, or null for any other number.
    static const Jbig2HuffmanTable *standardTable(int number);

private:
    Jbig2ByteReader *m_reader;
    int m_lastValue = 0;
    bool m_valid = false;
};
