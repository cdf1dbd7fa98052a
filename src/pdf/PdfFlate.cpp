#include "core/DebugLog.h"
#include "pdf/PdfDecoders.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// The working record of one inflation: zlib's state and the output it inflates into.
struct FlateInflater
{
    QByteArray *output = nullptr;
    z_stream zs;
    qint64 maxOutput = 0;
    qint64 sizeHint = 0;
    bool limitReached = false;
    bool logLimit = true;
};

} // namespace

// Inflates data onto the end of the inflater's output. Stops at the end of
// the compressed data, when the input is used up, on an error, or at the output cap.
static DecodeResult inflateData(FlateInflater &inf, const uchar *data, qint64 length)
{
    std::memset(&inf.zs, 0, sizeof(inf.zs));
    // A plain zlib header (deflate, no preset dictionary) is stepped over and the deflate
    // data inflated raw: the Adler-32 check at the end then goes unread. A wrong check is
    // accepted anyway (writers that patch streams often leave the old one), and computing
    // it costs a tenth of the inflation. Any other header goes to zlib, which judges it.
    const bool plainHeader = length >= 2 && (data[0] & 0x0f) == 8 && (data[0] >> 4) <= 7
        && (unsigned(data[0]) << 8 | data[1]) % 31 == 0 && !(data[1] & 0x20);
    if (plainHeader) {
        data += 2;
        length -= 2;
    }
    if ((plainHeader ? inflateInit2(&inf.zs, -15) : inflateInit(&inf.zs)) != Z_OK) {
        debugLog("ERROR inflateInit ");
        return DecodeResult::Failed;
    }
    DecodeResult result = DecodeResult::Ok;
    qint64 offset = 0;
    // zlib writes straight into a buffer that grows geometrically (from a guess of four times
    // the input). Output that stays small goes first into this thread's scratch buffer and is
    // copied once into an output of its exact size: a stream then costs one allocation, not
    // a chain of growing ones, each copied and its fresh pages faulted in.
    thread_local QByteArray scratch;
    constexpr qint64 scratchKeep = qint64(4) << 20;
    QByteArray &out = *inf.output;
    QByteArray *buf = out.isEmpty() ? &scratch : &out;
    const qint64 start = buf == &scratch ? 0 : out.size();
    qint64 used = start;
    if (buf == &scratch)
        scratch.resize(scratch.capacity());
    constexpr qint64 minStep = 4096;
    // Deflate inflates at most 1032 times; a hint past that is not believed.
    const qint64 hinted = qMin(inf.sizeHint, length * 1032 + minStep);
    const qint64 firstGuess = hinted > 0 ? qMin<qint64>(hinted + 1, qint64(1) << 30)
                                         : qBound<qint64>(minStep, length * 4, qint64(64) << 20);
    for (;;) {
        // zlib counts input in 32-bit units: feed very large inputs in slices.
        if (inf.zs.avail_in == 0 && offset < length) {
            const qint64 slice = qMin<qint64>(length - offset, qint64(1) << 30);
            inf.zs.next_in = const_cast<Bytef *>(data + offset);
            inf.zs.avail_in = uInt(slice);
            offset += slice;
        }
        if (buf->size() == used) {
            const qint64 grown = used == start ? firstGuess : (used - start);
            // Room for one byte past the cap, so that output beyond it is seen.
            const qint64 room = qMin<qint64>(grown, inf.maxOutput + 1 - (used - start));
            const qint64 wanted = used + qMin<qint64>(room, qint64(1) << 30);
            if (buf == &scratch && wanted > scratchKeep) {
                // Too large for the scratch buffer: the output takes over from here.
                out = scratch.left(used);
                buf = &out;
            }
            buf->resize(wanted);
        }
        const qint64 avail = buf->size() - used;
        inf.zs.next_out = reinterpret_cast<Bytef *>(buf->data() + used);
        inf.zs.avail_out = uInt(avail);
        // Once all the input is in, Z_FINISH lets zlib skip its 32 KiB window (allocating it
        // and copying the output into it) whenever the data end within this call; when they
        // do not, it keeps the window and goes on as with Z_NO_FLUSH.
        const int rc = inflate(&inf.zs, offset >= length ? Z_FINISH : Z_NO_FLUSH);
        const qint64 produced = avail - inf.zs.avail_out;
        used += produced;
        if (used - start > inf.maxOutput) {
            if (inf.logLimit)
                logDecodeLimit("PdfParser::FlateDecode", inf.maxOutput);
            inf.limitReached = true;
            result = DecodeResult::Failed;
            used = start + inf.maxOutput;
            break;
        }
        if (rc == Z_NEED_DICT || rc == Z_MEM_ERROR) {
            debugLog("ERROR inflate : Z_MEM_ERROR | Z_NEED_DICT");
            result = DecodeResult::Damaged;
            break;
        }
        if (rc == Z_DATA_ERROR) {
            debugLog("ERROR inflate : Z_DATA_ERROR");
            // A wrong checksum after the last block: every byte was inflated, so the data
            // are complete (writers that patch streams often leave the old checksum).
            const bool checksumOnly
                = inf.zs.msg && std::strcmp(inf.zs.msg, "incorrect data check") == 0;
            result = checksumOnly ? DecodeResult::Ok : DecodeResult::Damaged;
            break;
        }
        if (rc == Z_STREAM_END)
            break;
        if (inf.zs.avail_out > 0 && inf.zs.avail_in == 0 && offset >= length)
            break; // input used up before the end of the compressed data
        if (produced == 0 && rc == Z_BUF_ERROR)
            break;
    }
    inflateEnd(&inf.zs);
    if (buf == &scratch) {
        out = QByteArray(scratch.constData(), used);
        return result;
    }
    out.resize(used);
    // A large output much smaller than its last growth gives the spare room back.
    if (out.capacity() - used > (qint64(1) << 20) && out.capacity() - used > used / 4)
        out.squeeze();
    return result;
}

DecodeResult flateDecodeBytes(const QByteArray &in, QByteArray &out, qint64 maxOutput,
                              bool *limitReached, LimitLog log, qint64 sizeHint)
{
    FlateInflater inf;
    inf.sizeHint = sizeHint;
    inf.logLimit = log == LimitLog::Log;
    inf.output = &out;
    inf.maxOutput = maxOutput;
    const DecodeResult r
        = inflateData(inf, reinterpret_cast<const uchar *>(in.constData()), in.size());
    if (limitReached)
        *limitReached = inf.limitReached;
    return r;
}

struct FlateReader::State
{
    z_stream zs;
    const uchar *data = nullptr;
    qint64 length = 0;
    qint64 offset = 0;
    bool ended = false;
};

FlateReader::FlateReader(const QByteArray &in)
    : m_state(new State)
{
    State &st = *m_state;
    std::memset(&st.zs, 0, sizeof(st.zs));
    st.data = reinterpret_cast<const uchar *>(in.constData());
    st.length = in.size();
    const uchar *d = st.data;
    const bool plainHeader = st.length >= 2 && (d[0] & 0x0f) == 8 && (d[0] >> 4) <= 7
        && (unsigned(d[0]) << 8 | d[1]) % 31 == 0 && !(d[1] & 0x20);
    if (plainHeader)
        st.offset = 2;
    if ((plainHeader ? inflateInit2(&st.zs, -15) : inflateInit(&st.zs)) != Z_OK) {
        debugLog("FlateReader: inflateInit failed");
        st.ended = true;
        st.data = nullptr;
    }
}

FlateReader::~FlateReader()
{
    if (m_state->data)
        inflateEnd(&m_state->zs);
    delete m_state;
}

qint64 FlateReader::read(unsigned char *out, qint64 size)
{
    State &st = *m_state;
    qint64 done = 0;
    while (done < size && !st.ended) {
        if (st.zs.avail_in == 0 && st.offset < st.length) {
            const qint64 slice = qMin<qint64>(st.length - st.offset, qint64(1) << 30);
            st.zs.next_in = const_cast<Bytef *>(st.data + st.offset);
            st.zs.avail_in = uInt(slice);
            st.offset += slice;
        }
        const qint64 want = qMin<qint64>(size - done, qint64(1) << 30);
        st.zs.next_out = out + done;
        st.zs.avail_out = uInt(want);
        const int rc = inflate(&st.zs, Z_NO_FLUSH);
        const qint64 produced = want - st.zs.avail_out;
        done += produced;
        if (rc == Z_STREAM_END) {
            st.ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // A wrong checksum after the last block leaves every byte inflated.
            if (!(rc == Z_DATA_ERROR && st.zs.msg
                  && std::strcmp(st.zs.msg, "incorrect data check") == 0))
                debugLog("FlateReader: the data are damaged");
            st.ended = true;
        } else if (produced == 0
                   && (rc == Z_BUF_ERROR || (st.zs.avail_in == 0 && st.offset >= st.length))) {
            st.ended = true; // input used up before the end of the compressed data
        }
    }
    return done;
}

namespace {

// Sample j of a packed row of bits-per-component samples (1, 2, 4, 8 or 16 bits).
inline unsigned sampleAt(const uchar *row, qint64 j, int bits)
{
    switch (bits) {
    case 8:
        return row[j];
    case 16:
        return unsigned(row[2 * j]) << 8 | row[2 * j + 1];
    default: {
        const qint64 bit = j * bits;
        const int shift = 8 - bits - int(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
    }
    }
}

inline void setSample(uchar *row, qint64 j, int bits, unsigned v)
{
    switch (bits) {
    case 8:
        row[j] = uchar(v);
        break;
    case 16:
        row[2 * j] = uchar(v >> 8);
        row[2 * j + 1] = uchar(v);
        break;
    default: {
        const qint64 bit = j * bits;
        const int shift = 8 - bits - int(bit & 7);
        const unsigned mask = ((1u << bits) - 1) << shift;
        row[bit >> 3] = uchar((row[bit >> 3] & ~mask) | ((v << shift) & mask));
    }
    }
}

inline uchar paeth(int left, int up, int upLeft)
{
    const int p = left + up - upLeft;
    const int pa = qAbs(p - left);
    const int pb = qAbs(p - up);
    const int pc = qAbs(p - upLeft);
    if (pa <= pb && pa <= pc)
        return uchar(left);
    if (pb <= pc)
        return uchar(up);
    return uchar(upLeft);
}

} // namespace

DecodeResult decodePredictorBytes(const QByteArray &in, QByteArray &out, const PredictorParams &p,
                                  qint64 maxOutput, bool *limitReached, qint64 *unknownRowsOut)
{
    if (unknownRowsOut)
        *unknownRowsOut = 0;
    if (p.predictor == 1) {
        out = in;
        return DecodeResult::Ok;
    }
    const int bits = p.bitsPerComponent;
    if (p.columns < 1 || p.colors < 1 || p.colors > 32
        || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
        debugLog(QString("PdfParser::DecodePredictor: unusable parameters Columns %1 "
                         "Colors %2 BitsPerComponent %3")
                     .arg(p.columns)
                     .arg(p.colors)
                     .arg(bits));
        return DecodeResult::Failed;
    }
    // 64-bit arithmetic: Columns x Colors x BitsPerComponent cannot overflow here.
    const qint64 rowBits = qint64(p.columns) * p.colors * bits;
    const qint64 rowLength = (rowBits + 7) / 8;
    const int bytesPerPixel = (p.colors * bits + 7) / 8;
    if (rowLength > maxOutput) {
        logDecodeLimit("PdfParser::DecodePredictor", maxOutput);
        if (limitReached)
            *limitReached = true;
        return DecodeResult::Failed;
    }
    const uchar *src = reinterpret_cast<const uchar *>(in.constData());
    const qint64 inSize = in.size();
    qint64 pos = 0;
    // A row never holds more than the input has left, so the buffers stay small for short
    // data whatever Columns says.
    qint64 rowLen = qMin(rowLength, inSize);
    out.reserve(qMin(inSize * 2, maxOutput));

    if (p.predictor == 2) {
        std::vector<uchar> outRow(size_t(rowLen) + 2);
        unsigned acc[32];
        while (pos < inSize) {
            const qint64 n = qMin(rowLen, inSize - pos);
            rowLen = n;
            const uchar *row = src + pos;
            pos += n;
            std::fill(outRow.begin(), outRow.end(), 0);
            std::fill(acc, acc + 32, 0u);
            const unsigned mod = (1u << bits) - 1;
            // Only whole samples inside the bytes read are differenced.
            const qint64 samples = qMin<qint64>(qint64(p.columns) * p.colors, n * 8 / bits);
            if (bits == 8) {
                for (qint64 j = 0; j < samples; ++j) {
                    const int k = int(j % p.colors);
                    acc[k] = (row[j] + acc[k]) & 0xff;
                    outRow[size_t(j)] = uchar(acc[k]);
                }
            } else {
                for (qint64 j = 0; j < samples; ++j) {
                    const int k = int(j % p.colors);
                    acc[k] = (sampleAt(row, j, bits) + acc[k]) & mod;
                    setSample(outRow.data(), j, bits, acc[k]);
                }
            }
            if (out.size() + n > maxOutput) {
                logDecodeLimit("PdfParser::DecodePredictor", maxOutput);
                if (limitReached)
                    *limitReached = true;
                return DecodeResult::Failed;
            }
            out.append(reinterpret_cast<const char *>(outRow.data()), n);
        }
        return DecodeResult::Ok;
    }

    // PNG row filters: each row starts with its own filter tag.
    std::vector<uchar> prev(size_t(rowLen), 0);
    std::vector<uchar> cur(size_t(rowLen), 0);
    // Rows with a tag no PNG filter has are kept as stored, and counted for one log line.
    qint64 unknownRows = 0;
    while (pos < inSize) {
        const uchar tag = src[pos++];
        const qint64 n = qMin(rowLen, inSize - pos);
        rowLen = n;
        std::memcpy(cur.data(), src + pos, size_t(n));
        pos += n;
        uchar *c = cur.data();
        const uchar *u = prev.data();
        switch (tag) {
        case 0:
            break;
        case 1:
            for (qint64 i = bytesPerPixel; i < n; ++i)
                c[i] = uchar(c[i] + c[i - bytesPerPixel]);
            break;
        case 2:
            for (qint64 i = 0; i < n; ++i)
                c[i] = uchar(c[i] + u[i]);
            break;
        case 3:
            for (qint64 i = 0; i < n; ++i) {
                const int left = i >= bytesPerPixel ? c[i - bytesPerPixel] : 0;
                c[i] = uchar(c[i] + ((left + u[i]) >> 1));
            }
            break;
        case 4:
            for (qint64 i = 0; i < n; ++i) {
                const int left = i >= bytesPerPixel ? c[i - bytesPerPixel] : 0;
                const int upLeft = i >= bytesPerPixel ? u[i - bytesPerPixel] : 0;
                c[i] = uchar(c[i] + paeth(left, u[i], upLeft));
            }
            break;
        default:
            ++unknownRows;
            break;
        }
        if (out.size() + n > maxOutput) {
            logDecodeLimit("PdfParser::DecodePredictor", maxOutput);
            if (limitReached)
                *limitReached = true;
            return DecodeResult::Failed;
        }
        out.append(reinterpret_cast<const char *>(c), n);
        std::swap(prev, cur);
    }
    if (unknownRowsOut)
        *unknownRowsOut = unknownRows;
    else if (unknownRows > 0)
        debugLog(QString("PdfParser::DecodePredictor: %1 rows with an unknown PNG filter tag "
                         "kept as stored")
                     .arg(unknownRows));
    return DecodeResult::Ok;
}
