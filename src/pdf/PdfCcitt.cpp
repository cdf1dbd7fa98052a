/*
 * Turns CCITT fax bits into packed 1-bit rows, one row at a time. ccittFaxDecodeBytes builds a
 * decoder for one stream; Decode checks the sizes and hands over to DecodeRows, which handles
 * end-of-line codes and alignment, picks one- or two-dimensional coding for the row and decides
 * what to do after damage. The row decoders paint black runs into zeroed memory and record colour
 * changes in m_coding, which the next two-dimensional row swaps in as its reference. Run and mode
 * codes are matched by peeking at a fixed number of bits; m_bitPos then advances by the length
 * found.
 */
#include "pdf/PdfCcitt.h"
#include "core/DebugLog.h"
#include "pdf/FaxCodes.h"

#include <cstring>

namespace {

// The longest run code has 13 bits, so one lookup settles any code word; with fewer, the shifts in
// addCode would go negative.
constexpr int kLookupBits = 13;
constexpr int kEolRun = -2;

struct RunEntry
{
    short run = 0;
    unsigned char length = 0; // 0: no code word starts with these bits
};

struct RunTables
{
    RunEntry white[1 << kLookupBits];
    RunEntry black[1 << kLookupBits];
};

// Enters a code word at every index that begins with its bits, whatever bits follow. The 4-bit
// word 0111 fills 1 << 9 = 512 entries, from 7 << 9 = 3584 to 4095. No code is a prefix of
// another, so the ranges don't overlap.
void addCode(RunEntry *table, const char *bits, int run)
{
    const int len = int(std::strlen(bits));
    unsigned code = 0;
    for (int i = 0; i < len; ++i)
        code = code << 1 | unsigned(bits[i] == '1');
    const unsigned first = code << (kLookupBits - len);
    const unsigned count = 1u << (kLookupBits - len);
    for (unsigned i = 0; i < count; ++i) {
        table[first + i].run = short(run);
        table[first + i].length = uchar(len);
    }
}

// Tables indexed by the next 13 bits of the input, built once.
const RunTables &runTables()
{
    // C++ runs this initializer once even when threads race to it; the tables then live until the
    // process ends.
    static const RunTables *tables = [] {
        auto *t = new RunTables;
        for (const FaxCode &c : faxWhiteCodes())
            addCode(t->white, c.bits, c.run);
        for (const FaxCode &c : faxBlackCodes())
            addCode(t->black, c.bits, c.run);
        for (const FaxCode &c : faxExtendedMakeUpCodes()) {
            addCode(t->white, c.bits, c.run);
            addCode(t->black, c.bits, c.run);
        }
        addCode(t->white, "000000000001", kEolRun);
        addCode(t->black, "000000000001", kEolRun);
        return t;
    }();
    return *tables;
}

// Two-dimensional mode codes, looked up by the next 7 bits.
enum Mode { ModeInvalid, ModePass, ModeHorizontal, ModeVertical, ModeExtension };

struct ModeEntry
{
    Mode mode;
    int length;
    int offset; // vertical modes: a1 - b1
};

// Tests the codes from shortest to longest, masking off the bits that belong to whatever follows.
// Bits 0110101 masked with 0x70 leave 0x30: a vertical mode of 3 bits, with a1 one pixel right of
// b1.
ModeEntry modeFor(unsigned bits7)
{
    if (bits7 & 0x40)
        return {ModeVertical, 1, 0};
    if ((bits7 & 0x70) == 0x30)
        return {ModeVertical, 3, 1};
    if ((bits7 & 0x70) == 0x20)
        return {ModeVertical, 3, -1};
    if ((bits7 & 0x70) == 0x10)
        return {ModeHorizontal, 3, 0};
    if ((bits7 & 0x78) == 0x08)
        return {ModePass, 4, 0};
    if ((bits7 & 0x7E) == 0x06)
        return {ModeVertical, 6, 2};
    if ((bits7 & 0x7E) == 0x04)
        return {ModeVertical, 6, -2};
    if (bits7 == 0x03)
        return {ModeVertical, 7, 3};
    if (bits7 == 0x02)
        return {ModeVertical, 7, -3};
    if (bits7 == 0x01)
        return {ModeExtension, 7, 0};
    return {ModeInvalid, 0, 0};
}

} // namespace

CcittFaxDecoder::CcittFaxDecoder(const CcittParams &params, qint64 maxOutput)
    : m_params(params)
    , m_maxOutput(maxOutput)
{
}

// Gathers four bytes from the one holding m_bitPos and shifts out the bits already read. Up to 7
// go that way, so n may be 1 to 25; 0 would shift a 32-bit word by 32, which is undefined.
unsigned CcittFaxDecoder::PeekBits(int n) const
{
    const qint64 byte = m_bitPos >> 3;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word <<= 8;
        if (byte + i < m_length)
            word |= m_data[byte + i];
    }
    word <<= (m_bitPos & 7);
    return word >> (32 - n);
}

unsigned CcittFaxDecoder::TakeBits(int n)
{
    const unsigned v = PeekBits(n);
    m_bitPos += n;
    return v;
}

int CcittFaxDecoder::DecodeRun(int color)
{
    const RunTables &tables = runTables();
    const RunEntry *table = color ? tables.black : tables.white;
    int total = 0;
    for (;;) {
        const RunEntry &e = table[PeekBits(kLookupBits)];
        // Zero bits past the end of the data land here too, so the loop can't run on after the
        // input is used up.
        if (e.length == 0)
            return -1;
        if (e.run == kEolRun)
            return -2;
        m_bitPos += e.length;
        // Bounded: any run past Columns is clipped by the caller anyway.
        total = qMin(total + e.run, kMaxColumns * 2);
        // Codes of 64 and up are make-up codes and another code follows: 128 then 5 gives a run of
        // 133.
        if (e.run < 64)
            return total;
    }
}

void CcittFaxDecoder::FillBlack(uchar *row, int from, int to) const
{
    from = qMax(from, 0);
    to = qMin(to, m_params.columns);
    if (from >= to)
        return;
    int firstByte = from >> 3;
    const int lastByte = (to - 1) >> 3;
    // The masks cover the pixels from the start on in the first byte and up to to - 1 in the last.
    // For from 3 and to 6 they are 0x1F and 0xFC, which meet in 0x1C: pixels 3, 4 and 5.
    const uchar headMask = uchar(0xFF >> (from & 7));
    const uchar tailMask = uchar(0xFF << (7 - ((to - 1) & 7)));
    if (firstByte == lastByte) {
        row[firstByte] |= headMask & tailMask;
        return;
    }
    row[firstByte++] |= headMask;
    if (lastByte > firstByte)
        std::memset(row + firstByte, 0xFF, size_t(lastByte - firstByte));
    row[lastByte] |= tailMask;
}

// The limit keeps damaged data, such as a long series of zero-length runs, from writing past the
// array; the row then ends as an error.
bool CcittFaxDecoder::Record(int position)
{
    if (m_codingCount >= int(m_coding.size()))
        return false;
    m_coding[size_t(m_codingCount++)] = position;
    return true;
}

// Alternates white and black runs, starting with white, until they fill the row. A row that starts
// black has a white run of 0 first, which is recorded as well, so that even indexes in m_coding
// still start black runs.
CcittFaxDecoder::RowEnd CcittFaxDecoder::DecodeOneDimRow(uchar *row)
{
    const int columns = m_params.columns;
    m_codingCount = 0;
    int pos = 0;
    int color = 0;
    for (;;) {
        const int run = DecodeRun(color);
        if (run == -1) {
            debugLog("CcittFaxDecoder::DecodeOneDimRow: Invalid code encountered.");
            return RowError;
        }
        if (run == -2)
            return RowEol; // the end-of-line code is left for the next row
        const int end = qMin(pos + run, columns);
        if (color)
            FillBlack(row, pos, end);
        pos = end;
        if (!Record(pos))
            return RowError;
        if (pos >= columns)
            return RowOk;
        color ^= 1;
    }
}

// Reads pixels sent as they are. Up to four zeros and a 1 are that many white pixels and a black
// one, so 0001 is three white, one black. Five zeros and a 1 are five white pixels. Six to ten
// zeros and a 1 end the mode, with zeros - 6 white pixels first and then a bit that gives the next
// colour.
bool CcittFaxDecoder::DecodeUncompressed(uchar *row, int &pos, int &color)
{
    int current = color;
    auto emitPixels = [&](int pixelColor, int count) {
        if (count <= 0)
            return true;
        if (pixelColor != current) {
            if (!Record(pos))
                return false;
            current = pixelColor;
        }
        const int end = qMin(pos + count, m_params.columns);
        if (pixelColor)
            FillBlack(row, pos, end);
        pos = end;
        return true;
    };
    for (;;) {
        int zeros = 0;
        while (zeros <= 10 && PeekBits(1) == 0) {
            ++zeros;
            SkipBits(1);
        }
        // No code word has more than ten zeros; the zero bits read past the end of the data also
        // stop here.
        if (zeros > 10)
            return false;
        SkipBits(1);
        if (zeros <= 4) {
            if (!emitPixels(0, zeros) || !emitPixels(1, 1))
                return false;
        } else if (zeros == 5) {
            if (!emitPixels(0, 5))
                return false;
        } else {
            if (!emitPixels(0, zeros - 6))
                return false;
            const int next = int(TakeBits(1));
            if (next != current && !Record(pos))
                return false;
            color = next;
            return true;
        }
    }
}

// Decodes a row as differences from the row above. The vectors are swapped rather than copied, so
// both must have the same size, and the row before must have left its changes in m_coding.
CcittFaxDecoder::RowEnd CcittFaxDecoder::DecodeTwoDimRow(uchar *row)
{
    const int columns = m_params.columns;
    std::swap(m_reference, m_coding);
    m_referenceCount = m_codingCount;
    m_codingCount = 0;
    const int *ref = m_reference.data();
    const int refCount = m_referenceCount;
    const char *mixedOrGroup4 = m_params.k < 0 ? "4" : "3";

    int a0 = -1; // search bound: -1 before the first pixel
    int pos = 0;
    int color = 0;
    int index = 0;
    while (pos < columns) {
        // b1: first changing element right of a0 that starts a run of the other colour.
        int i = index > 0 ? index - 1 : 0;
        // Starting one element back is enough: a vertical mode to the left can put a0 before the
        // element preceding the old b1, but the one before that was already passed.
        while (i < refCount && (ref[i] <= a0 || (i & 1) != color))
            ++i;
        index = i;
        const int b1 = i < refCount ? ref[i] : columns;
        const int b2 = i + 1 < refCount ? ref[i + 1] : columns;

        const ModeEntry m = modeFor(PeekBits(7));
        switch (m.mode) {
        case ModePass: {
            SkipBits(m.length);
            const int end = qMin(b2, columns);
            if (color)
                FillBlack(row, pos, end);
            // No change is recorded, as the colour runs on past b2 and the next mode extends the
            // run.
            pos = qMax(pos, end);
            a0 = pos;
            break;
        }
        case ModeHorizontal: {
            SkipBits(m.length);
            int runs[2];
            for (int r = 0; r < 2; ++r) {
                const int runColor = color ^ r;
                runs[r] = DecodeRun(runColor);
                if (runs[r] == -1) {
                    debugLog("CcittFaxDecoder::DecodeTwoDimRow: Invalid code encountered.");
                    return RowError;
                }
                if (runs[r] == -2) {
                    debugLog(runColor ? "EOL code word encountered in Black run."
                                      : "EOL code word encountered in White run.");
                    return RowError;
                }
            }
            const int a1 = qMin(pos + runs[0], columns);
            const int a2 = qMin(a1 + runs[1], columns);
            if (color)
                FillBlack(row, pos, a1);
            else
                FillBlack(row, a1, a2);
            // Both ends are recorded and color stays as it is, since two runs bring it back to
            // where it was.
            if (!Record(a1) || !Record(a2))
                return RowError;
            pos = a2;
            a0 = pos;
            break;
        }
        case ModeVertical: {
            SkipBits(m.length);
            // Damaged data can point left of the current position: clip, never paint
            // backwards.
            const int a1 = qBound(pos, b1 + m.offset, columns);
            if (color)
                FillBlack(row, pos, a1);
            if (!Record(a1))
                return RowError;
            color ^= 1;
            pos = a1;
            a0 = pos;
            break;
        }
        case ModeExtension:
            SkipBits(m.length);
            if (TakeBits(3) == 7) {
                if (!DecodeUncompressed(row, pos, color)) {
                    debugLog("CcittFaxDecoder::DecodeTwoDimRow: Invalid code in uncompressed "
                             "mode.");
                    return RowError;
                }
                a0 = pos;
                break;
            }
            debugLog(QString("CcittFaxDecoder::DecodeTwoDimRow: ERROR Invalid code encountered "
                             "while decoding 2D group %1 compressed data.")
                         .arg(mixedOrGroup4));
            return RowError;
        case ModeInvalid:
            debugLog(QString("CcittFaxDecoder::DecodeTwoDimRow: Invalid code encountered while "
                             "decoding 2D group %1 compressed data.")
                         .arg(mixedOrGroup4));
            return RowError;
        }
    }
    return RowOk;
}

// Scans with a local position, so m_bitPos stays put when no code comes next. The exception is a
// rest of at least 11 bits, all zero: that moves to the end, so AtEnd holds even though the result
// is false.
bool CcittFaxDecoder::SkipEol(bool endOnByte)
{
    qint64 p = m_bitPos;
    int zeros = 0;
    while (p < m_bitLength) {
        const qint64 byte = p >> 3;
        const int bit = (m_data[byte] >> (7 - (p & 7))) & 1;
        ++p;
        if (bit) {
            if (zeros >= 11 && (!endOnByte || (p & 7) == 0)) {
                m_bitPos = p;
                m_sawEol = true;
                return true;
            }
            return false;
        }
        ++zeros;
    }
    if (zeros >= 11)
        m_bitPos = m_bitLength; // only zero bits remain
    return false;
}

bool CcittFaxDecoder::NextEol()
{
    if (!m_params.encodedByteAlign)
        return SkipEol(false);
    // Byte-aligned rows: fill bits either come before the end-of-line code so that the code
    // ends on a byte boundary, or pad the previous row so that the code starts on one.
    if (SkipEol(true))
        return true;
    if (m_bitPos >= m_bitLength)
        return false;
    // Without an end-of-line code the row still starts on the byte boundary.
    AlignToByte();
    return SkipEol(false);
}

bool CcittFaxDecoder::OnlyZeroBitsLeft() const
{
    for (qint64 p = m_bitPos; p < m_bitLength; ++p) {
        if ((m_data[p >> 3] >> (7 - (p & 7))) & 1)
            return false;
    }
    return true;
}

bool CcittFaxDecoder::SeekEol()
{
    int zeros = 0;
    while (m_bitPos < m_bitLength) {
        const int bit = (m_data[m_bitPos >> 3] >> (7 - (m_bitPos & 7))) & 1;
        if (bit && zeros >= 11) {
            m_bitPos -= 11; // leave the code for SkipEol
            return true;
        }
        zeros = bit ? 0 : zeros + 1;
        ++m_bitPos;
    }
    return false;
}

DecodeResult CcittFaxDecoder::DecodeRows(QByteArray &out)
{
    const int columns = m_params.columns;
    const int knownRows = m_params.rows;
    const qint64 maxRows = m_maxOutput / m_bytesPerRow;
    const qsizetype start = out.size();
    // Zero bits are white here, so rows that are never reached need no further work.
    if (knownRows > 0)
        out.resize(start + qsizetype(knownRows) * m_bytesPerRow, '\0');
    // Both need the same size, since they trade places before each two-dimensional row.
    m_reference.assign(size_t(columns) * 2 + 8, columns);
    m_coding.assign(size_t(columns) * 2 + 8, columns);
    m_referenceCount = 0;
    m_codingCount = 0; // the row above the first is white

    DecodeResult result = DecodeResult::Ok;
    for (qint64 r = 0;; ++r) {
        if (knownRows > 0 && r >= knownRows)
            break;
        if (AtEnd())
            break; // the remaining rows stay white
        if (knownRows <= 0) {
            if (OnlyZeroBitsLeft())
                break; // padding after the last row

            if (r >= maxRows) {
                debugLog("PdfParser::CCITTFaxDecode: decoded data exceed the size limit");
                return DecodeResult::Failed;
            }
            out.resize(start + qsizetype(r + 1) * m_bytesPerRow, '\0');
        }
        uchar *row = reinterpret_cast<uchar *>(out.data()) + start + r * m_bytesPerRow;
        const qint64 rowStart = m_bitPos;
        RowEnd end = RowOk;
        bool twoDim = false;
        if (m_params.k >= 0) {
            const bool eol = NextEol();
            bool tag1D = true;
            // With K above 0 a tag bit comes before the row: 1 for one-dimensional, 0 for
            // two-dimensional.
            if (m_params.k > 0)
                tag1D = TakeBits(1) == 1;
            if (eol && m_params.endOfBlock) {
                // Return to control: a second end-of-line right after the first.
                const qint64 save = m_bitPos;
                if (SkipEol(false)) {
                    if (knownRows <= 0)
                        out.resize(start + qsizetype(r) * m_bytesPerRow);
                    break;
                }
                // SkipEol may have jumped to the end over trailing zeros, though the row still has
                // to be read.
                m_bitPos = save;
            }
            if (m_params.k > 0 && r == 0 && !tag1D) {
                debugLog("CcittFaxDecoder::DecodeMixed2D: First scanline must be 1D encoded.");
                result = DecodeResult::Damaged;
                break;
            }
            twoDim = !tag1D;
        } else {
            if (m_params.encodedByteAlign)
                AlignToByte();
            if (PeekBits(12) == 1) { // end of facsimile block
                if (knownRows <= 0)
                    out.resize(start + qsizetype(r) * m_bytesPerRow);
                break;
            }
            twoDim = true;
        }
        if (twoDim) {
            end = DecodeTwoDimRow(row);
        } else {
            end = DecodeOneDimRow(row);
        }
        if (end == RowError) {
            // The rows so far are kept, and the result stays Damaged even if later rows decode.
            result = DecodeResult::Damaged;
            // With end-of-line codes in the data the next row can be found again.
            if (m_params.k < 0 || !m_sawEol || !SeekEol())
                break;
        }
        if (m_bitPos == rowStart && end != RowOk)
            break; // no progress: nothing more can be read
    }
    if (!m_params.blackIs1) {
        // Only the bytes this call added are flipped; the spare bits at the end of each row flip
        // too.
        char *p = out.data() + start;
        const qsizetype n = out.size() - start;
        for (qsizetype i = 0; i < n; ++i)
            p[i] = char(~p[i]);
    }
    return result;
}

DecodeResult CcittFaxDecoder::Decode(const uchar *data, qint64 length, QByteArray &out)
{
    const CcittParams &p = m_params;
    if (p.columns < 1 || p.columns > kMaxColumns || p.rows < 0) {
        debugLog(QString("PdfParser::CCITTFaxDecode: invalid Columns %1 or Rows %2")
                     .arg(p.columns)
                     .arg(p.rows));
        return DecodeResult::Failed;
    }
    m_bytesPerRow = (p.columns + 7) / 8;
    // With Rows 0 this passes, and DecodeRows checks the limit as each row is added.
    if (qint64(p.rows) * m_bytesPerRow > m_maxOutput) {
        debugLog("PdfParser::CCITTFaxDecode: image exceeds the size limit");
        return DecodeResult::Failed;
    }
    m_data = data;
    m_length = length;
    m_bitPos = 0;
    m_bitLength = length * 8;
    return DecodeRows(out);
}

DecodeResult ccittFaxDecodeBytes(const QByteArray &in, QByteArray &out, const CcittParams &p,
                                 qint64 maxOutput)
{
    CcittFaxDecoder decoder(p, maxOutput);
    return decoder.Decode(reinterpret_cast<const uchar *>(in.constData()), in.size(), out);
}
