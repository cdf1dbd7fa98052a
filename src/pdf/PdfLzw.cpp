/*
 * Expands LZW data into bytes appended to the caller's array. Decode resets the bit reader and the
 * table, then takes one code at a time: a data code writes its string and, unless it is the first
 * after a clear code, also adds an entry, the previous string plus one byte. An entry is a chain
 * of prefix codes ending in a single byte. Adding an entry can widen the codes, so it must happen
 * before the next read.
 */
#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"

PdfLzwDecoder::PdfLzwDecoder(int earlyChange, qint64 maxOutput)
    : m_earlyChange(earlyChange ? 1 : 0)
    , m_maxOutput(maxOutput)
{
    for (int i = 0; i < 256; ++i) {
        m_prefix[i] = -1;
        m_suffix[i] = uchar(i);
        m_length[i] = 1;
    }
    InitTable();
}

PdfLzwDecoder::~PdfLzwDecoder() = default;

// Old entries stay in the arrays but cannot be reached: Decode accepts no code above m_nextCode.
void PdfLzwDecoder::InitTable()
{
    m_nextCode = 258;
    m_codeWidth = 9;
}

// The next code, most significant bit first; the end code once the input is used up.
int PdfLzwDecoder::ReadCode()
{
    while (m_bitCount < m_codeWidth) {
        // Leftover bits too few for a code are dropped, so input without an end code still ends
        // normally.
        if (m_consumed >= m_inSize)
            return kEndCode;
        m_bitBuffer = (m_bitBuffer << 8) | m_in[m_consumed++];
        m_bitCount += 8;
    }
    m_bitCount -= m_codeWidth;
    return int((m_bitBuffer >> m_bitCount) & ((1u << m_codeWidth) - 1));
}

int PdfLzwDecoder::FirstByte(int code) const
{
    while (m_prefix[code] >= 0)
        code = m_prefix[code];
    return m_suffix[code];
}

void PdfLzwDecoder::WriteEntry(int code, QByteArray &out)
{
    const int len = m_length[code];
    const qsizetype start = out.size();
    out.resize(start + len);
    char *p = out.data() + start + len;
    // The chain runs from the last byte to the first, so the string is filled in backwards.
    for (int c = code; c >= 0; c = m_prefix[c])
        *--p = char(m_suffix[c]);
}

void PdfLzwDecoder::AddEntry(int prefix, uchar byte)
{
    m_prefix[m_nextCode] = prefix;
    m_suffix[m_nextCode] = byte;
    m_length[m_nextCode] = m_length[prefix] + 1;
    ++m_nextCode;
    // With early change 1, adding entry 510 gives 511 + 1 = 512 and the next code has 10 bits;
    // with 0 that happens one entry later.
    const int next = m_nextCode + m_earlyChange;
    if (next >= 2048)
        m_codeWidth = 12;
    else if (next >= 1024)
        m_codeWidth = 11;
    else if (next >= 512)
        m_codeWidth = 10;
}

DecodeResult PdfLzwDecoder::Decode(const QByteArray &in, QByteArray &out)
{
    // A 9-bit clear code packed low bit first begins with these bytes; ReadCode only reads high
    // bit first.
    if (in.size() >= 2 && uchar(in[0]) == 0x00 && uchar(in[1]) == 0x01) {
        debugLog("PdfLzwDecoder::Decode: LZW flavour not supported.");
        return DecodeResult::Failed;
    }
    m_limitReached = false;
    m_in = reinterpret_cast<const uchar *>(in.constData());
    m_inSize = in.size();
    m_consumed = 0;
    m_bitBuffer = 0;
    m_bitCount = 0;
    InitTable();
    int previous = -1;
    for (;;) {
        const int code = ReadCode();
        if (code == kEndCode)
            break;
        if (code == kClearCode) {
            InitTable();
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > 255) {
                debugLog("PdfLzwDecoder::Decode: undefined code after a clear code.");
                return DecodeResult::Damaged;
            }
            WriteEntry(code, out);
        } else if (code < m_nextCode) {
            if (m_nextCode >= kTableSize) {
                debugLog("PdfLzwDecoder::Decode: code table full without a clear code.");
                return DecodeResult::Damaged;
            }
            WriteEntry(code, out);
            AddEntry(previous, uchar(FirstByte(code)));
        } else if (code == m_nextCode && m_nextCode < kTableSize) {
            // The code names the entry about to be made, so it is added before it is written: 65
            // followed by 258 makes 258 "AA".
            AddEntry(previous, uchar(FirstByte(previous)));
            WriteEntry(code, out);
        } else {
            debugLog(m_nextCode >= kTableSize
                         ? QString("PdfLzwDecoder::Decode: code table full without a clear code.")
                         : QString("PdfLzwDecoder::Decode: code %1 above the next free code %2.")
                               .arg(code)
                               .arg(m_nextCode));
            return DecodeResult::Damaged;
        }
        // Checked after the write, and bytes already in `out` count too.
        if (out.size() > m_maxOutput) {
            logDecodeLimit("PdfLzwDecoder::Decode", m_maxOutput);
            m_limitReached = true;
            return DecodeResult::Failed;
        }
        previous = code;
    }
    return DecodeResult::Ok;
}
