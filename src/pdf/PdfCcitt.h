#pragma once

#include "pdf/PdfDecoders.h"

#include <vector>

// Decoder of CCITT fax data (ITU-T T.4 Group 3, one-dimensional or mixed with
// two-dimensional rows, and T.6 Group 4) into packed 1-bit rows. While decoding a black
// pixel is a 1 bit; the final polarity follows BlackIs1.
//
// Every position is clipped to Columns and the changing-element arrays are bounded, so
// damaged data end the decoding early (the remaining rows stay white) instead of writing
// outside the buffers.
class CcittFaxDecoder
{
public:
    CcittFaxDecoder(const CcittParams &params, qint64 maxOutput);

    // Decodes the data; out receives Rows rows (with Rows 0: the rows found in the data).
    DecodeResult Decode(const uchar *data, qint64 length, QByteArray &out);

    // Largest accepted Columns: wider rows than any scanner produces are taken as damage.
    static constexpr int kMaxColumns = 1 << 20;

private:
    enum RowEnd { RowOk, RowError, RowEol };

    // Bit reader: most significant bit of each byte first; bits past the end read as 0.
    unsigned PeekBits(int n) const;
    void SkipBits(int n) { m_bitPos += n; }
    unsigned TakeBits(int n);
    bool AtEnd() const { return m_bitPos >= m_bitLength; }
    void AlignToByte() { m_bitPos = (m_bitPos + 7) & ~qint64(7); }

    // Run of one colour in one-dimensional coding: make-up codes then a terminating code.
    // Returns the length, -1 for an invalid code, -2 when an end-of-line code comes next
    // (the code is left unread).
    int DecodeRun(int color);
    void FillBlack(uchar *row, int from, int to) const;
    bool Record(int position);

    RowEnd DecodeOneDimRow(uchar *row);
    RowEnd DecodeTwoDimRow(uchar *row);
    bool DecodeUncompressed(uchar *row, int &pos, int &color);

    // Skips fill bits and one end-of-line code if they come next; true when one was read.
    // endOnByte: only a code that ends on a byte boundary counts.
    bool SkipEol(bool endOnByte);
    // The end-of-line handling before a row, byte alignment included.
    bool NextEol();
    // Moves to the next end-of-line code (after damaged data); false when there is none.
    bool SeekEol();
    bool OnlyZeroBitsLeft() const;

    DecodeResult DecodeRows(QByteArray &out);

    CcittParams m_params;
    qint64 m_maxOutput = 0;
    int m_bytesPerRow = 0;
    const uchar *m_data = nullptr;
    qint64 m_length = 0;
    qint64 m_bitPos = 0;
    qint64 m_bitLength = 0;
    // Changing elements (positions where the colour changes) of the reference row and of
    // the row being decoded; even indexes start black runs, odd ones white runs.
    std::vector<int> m_reference;
    std::vector<int> m_coding;
    int m_referenceCount = 0;
    int m_codingCount = 0;
    bool m_sawEol = false;
};
