/*
 * Turns lists of prefix and range lengths into canonical Huffman tables and decodes integers with
 * them. The built-in tables are kept as compact rows, expanded by makeTable and run through
 * buildTable, the same routine that orders tables read from a file. Both kinds therefore reach
 * decodeInt in the form it relies on: lines sorted by prefix length, codes assigned, an end line
 * last. decodeInt walks such a table once, extending one prefix from the reader as the lines get
 * longer, and leaves its outcome in m_valid and m_lastValue.
 */
#include "pdf/jbig2/Jbig2HuffmanDecoder.h"

#include <algorithm>

namespace {

// A line as the standard lists it: prefix length, range length, lowest value. The
// marker range lengths stand for the lower range line, the out-of-band line, and the
// upper range line (32 range bits counted up from the value).
struct TableRow
{
    int prefixLength;
    int rangeLength;
    qint32 low;
};
constexpr int kLow = Jbig2HuffmanLine::lowerRange;
constexpr int kOob = Jbig2HuffmanLine::outOfBand;
// Unlike the two negative markers this is a real bit count, so decodeInt handles an upper range
// row in its ordinary branch for positive range lengths.
constexpr int kUp = 32;

// The lengths 1, 2, 3, 3 give the codes 0, 10, 110, 111. The bits 10 00000100 thus select the
// second row and decode to 16 + 4 = 20.
constexpr TableRow kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, kUp, 65808}};
constexpr TableRow kB2[]
    = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, kUp, 75}, {6, kOob, 0}};
// Rows of equal prefix length get ascending codes in the order written: the -256 row takes
// 11111110 and the lower range row 11111111. Reordering such rows changes what the table decodes.
constexpr TableRow kB3[] = {{8, 8, -256}, {1, 0, 0},       {2, 0, 1},    {3, 0, 2},   {4, 3, 3},
                            {5, 6, 11},   {8, kLow, -257}, {7, kUp, 75}, {6, kOob, 0}};
constexpr TableRow kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, kUp, 76}};
constexpr TableRow kB5[] = {{7, 8, -255}, {1, 0, 1},  {2, 0, 2},       {3, 0, 3},
                            {4, 3, 4},    {5, 6, 12}, {7, kLow, -256}, {6, kUp, 76}};
constexpr TableRow kB6[]
    = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512},     {4, 7, -256},  {5, 6, -128},
       {5, 5, -64},    {4, 5, -32},   {2, 7, 0},        {3, 7, 128},   {3, 8, 256},
       {4, 9, 512},    {4, 10, 1024}, {6, kLow, -2049}, {6, kUp, 2048}};
constexpr TableRow kB7[]
    = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256},  {5, 6, -128},     {5, 5, -64},
       {4, 5, -32},   {4, 5, 0},    {5, 5, 32},    {5, 6, 64},       {4, 7, 128},
       {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, kLow, -1025}, {5, kUp, 2048}};
constexpr TableRow kB8[]
    = {{8, 3, -15},    {9, 1, -7},     {8, 1, -5},  {9, 0, -3},  {7, 0, -2},  {4, 0, -1},
       {2, 1, 0},      {5, 0, 2},      {6, 0, 3},   {3, 4, 4},   {6, 1, 20},  {4, 4, 22},
       {4, 5, 38},     {5, 6, 70},     {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646},
       {9, kLow, -16}, {9, kUp, 1670}, {2, kOob, 0}};
constexpr TableRow kB9[]
    = {{8, 4, -31},   {9, 2, -15},    {8, 2, -11},    {9, 1, -7},  {7, 1, -5},  {4, 1, -3},
       {3, 1, -1},    {3, 1, 1},      {5, 1, 3},      {6, 1, 5},   {3, 5, 7},   {6, 2, 39},
       {4, 5, 43},    {4, 6, 75},     {5, 7, 139},    {5, 8, 267}, {6, 8, 523}, {7, 9, 779},
       {6, 11, 1291}, {9, kLow, -32}, {9, kUp, 3339}, {2, kOob, 0}};
constexpr TableRow kB10[]
    = {{7, 4, -21},    {8, 0, -5},     {7, 0, -4},  {5, 0, -3},  {2, 2, -2},    {5, 0, 2},
       {6, 0, 3},      {7, 0, 4},      {8, 0, 5},   {2, 6, 6},   {5, 5, 70},    {6, 5, 102},
       {6, 6, 134},    {6, 7, 198},    {6, 8, 326}, {6, 9, 582}, {6, 10, 1094}, {7, 11, 2118},
       {8, kLow, -22}, {8, kUp, 4166}, {2, kOob, 0}};
constexpr TableRow kB11[]
    = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},    {6, 2, 13},
       {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {7, kUp, 141}};
constexpr TableRow kB12[]
    = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},   {7, 0, 10},
       {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {8, kUp, 73}};
constexpr TableRow kB13[]
    = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},    {6, 1, 15},
       {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {7, kUp, 141}};
constexpr TableRow kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
constexpr TableRow kB15[]
    = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1},     {1, 0, 0},   {3, 0, 1},
       {4, 0, 2},   {5, 1, 3},  {6, 2, 5},  {7, 4, 9},  {7, kLow, -25}, {7, kUp, 25}};

template<size_t N> Jbig2HuffmanTable makeTable(const TableRow (&rows)[N])
{
    Jbig2HuffmanTable t;
    for (const TableRow &s : rows) {
        Jbig2HuffmanLine line;
        line.value = s.low;
        line.prefixLength = s.prefixLength;
        line.rangeLength = s.rangeLength;
        t.push_back(line);
    }
    Jbig2HuffmanLine end;
    end.rangeLength = Jbig2HuffmanLine::endOfTable;
    t.push_back(end);
    // N leaves out the end line just pushed; buildTable appends one of its own after the coded
    // lines.
    Jbig2HuffmanDecoder::buildTable(t, int(N));
    return t;
}

} // namespace

const Jbig2HuffmanTable *Jbig2HuffmanDecoder::standardTable(int number)
{
    // Built once; afterwards only read, so decoders on several threads can share them.
    static const Jbig2HuffmanTable tables[15] = {
        makeTable(kB1),  makeTable(kB2),  makeTable(kB3),  makeTable(kB4),  makeTable(kB5),
        makeTable(kB6),  makeTable(kB7),  makeTable(kB8),  makeTable(kB9),  makeTable(kB10),
        makeTable(kB11), makeTable(kB12), makeTable(kB13), makeTable(kB14), makeTable(kB15),
    };
    if (number < 1 || number > 15)
        return nullptr;
    return &tables[number - 1];
}

bool Jbig2HuffmanDecoder::buildTable(Jbig2HuffmanTable &lines, int n)
{
    // A negative n leaves a table with only the end line, and an n beyond the vector is cut to its
    // size.
    n = qBound(0, n, int(lines.size()));
    Jbig2HuffmanLine endLine;
    endLine.rangeLength = Jbig2HuffmanLine::endOfTable;
    // Stable order by prefix length; lines without a code take no part.
    std::vector<Jbig2HuffmanLine> coded;
    for (int i = 0; i < n; ++i)
        if (lines[size_t(i)].prefixLength > 0)
            coded.push_back(lines[size_t(i)]);
    std::stable_sort(coded.begin(), coded.end(),
                     [](const Jbig2HuffmanLine &a, const Jbig2HuffmanLine &b) {
                         return a.prefixLength < b.prefixLength;
                     });
    bool ok = true;
    // Needs 64 bits: after an all-ones code the next value is exactly 2^len, up to 2^32, which 32
    // bits would wrap to 0 and so hide from the overflow test.
    quint64 code = 0;
    int prevLength = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        const int len = coded[i].prefixLength;
        if (len > 32) {
            ok = false; // codes longer than any reader takes: the table ends before them
            coded.resize(i);
            break;
        }
        // Canonical step: add one, then append zeros up to the new length. For lengths 1, 2, 3, 3
        // the codes run 0, (0+1)<<1 = 2, (2+1)<<1 = 6, (6+1)<<0 = 7.
        if (i > 0)
            code = (code + 1) << (len - prevLength);
        else
            code = 0;
        // With three lines of length 1 the third code would be 2, and 2 >> 1 is not 0. Masking
        // keeps the code within its length while the remaining lines are still processed.
        if (code >> len) {
            ok = false; // more codes than the length allows: no valid prefix code
            code &= (quint64(1) << len) - 1;
        }
        coded[i].prefixCode = quint32(code);
        prevLength = len;
    }
    coded.push_back(endLine);
    lines = std::move(coded);
    return ok;
}

int Jbig2HuffmanDecoder::decodeInt(const Jbig2HuffmanTable *table)
{
    // The failed state is set first, so each early return reports it. A decoded -1 is also
    // possible, for example from table 14, so only valid() tells the two apart.
    m_valid = false;
    m_lastValue = -1;
    if (!table)
        return m_lastValue;
    quint32 prefix = 0;
    int length = 0;
    for (const Jbig2HuffmanLine &line : *table) {
        if (line.rangeLength == Jbig2HuffmanLine::endOfTable)
            break;
        if (line.prefixLength > 32)
            break;
        // Reads just the bits the prefix still lacks. This needs lines sorted by length: a shorter
        // line after a longer one would be compared with too many bits.
        while (length < line.prefixLength) {
            prefix = (prefix << 1) | quint32(m_reader->readBit());
            ++length;
        }
        if (prefix != line.prefixCode)
            continue;
        qint64 value;
        // An out-of-band line has no range bits, so nothing is read beyond its prefix.
        if (line.rangeLength == Jbig2HuffmanLine::outOfBand)
            return m_lastValue;
        // The offset counts downwards here: with the value -257 and an offset of 5 the result is
        // -262.
        if (line.rangeLength == Jbig2HuffmanLine::lowerRange)
            value = qint64(line.value) - qint64(m_reader->readBits(32));
        else if (line.rangeLength > 0)
            value = qint64(line.value) + qint64(m_reader->readBits(qMin(line.rangeLength, 32)));
        else
            value = line.value;
        // The sum is formed in 64 bits because a 32-bit offset can leave the int range. The bounds
        // are symmetric, so a result can be negated without overflow.
        if (value < -0x7FFFFFFFLL || value > 0x7FFFFFFFLL)
            return m_lastValue; // no count or coordinate is that large
        m_valid = true;
        m_lastValue = int(value);
        return m_lastValue;
    }
    // No line matched; the prefix bits read on the way stay consumed.
    return m_lastValue;
}
