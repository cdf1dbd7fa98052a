#include "pdf/jbig2/Jbig2GenericEncoder.h"

#include "core/DebugLog.h"
#include "pdf/jbig2/Jbig2ArithmeticEncoder.h"

#include <vector>

namespace {

// The context in which a row's "same as the row above" decision is coded (template 0, in
// the context layout of the pixels below).
constexpr quint32 kLtpContext = 0x3953;

void put32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24));
    out.append(char(v >> 16));
    out.append(char(v >> 8));
    out.append(char(v));
}

// A segment header without referred-to segments, associated with page 1.
void segmentHeader(QByteArray &out, quint32 number, int type, quint32 dataLength)
{
    put32(out, number);
    out.append(char(type)); // page association in one byte, retained
    out.append(char(0)); // no referred-to segments
    out.append(char(1)); // page 1
    put32(out, dataLength);
}

} // namespace

QByteArray Jbig2GenericEncoder::encode(const uchar *rows, qsizetype stride, int width, int height)
{
    if (!rows || width <= 0 || height <= 0 || stride < (qsizetype(width) + 7) / 8) {
        debugLog(QStringLiteral("Jbig2GenericEncoder::encode: Invalid image of %1 x %2 pixels")
                     .arg(width)
                     .arg(height));
        return QByteArray();
    }
    // Rows as one byte a pixel with two blank columns left and four right, so that the
    // template never reads outside a row.
    const int pad = 4;
    const int span = width + 2 * pad;
    std::vector<uint8_t> prev2(size_t(span), 0), prev1(size_t(span), 0), cur(size_t(span), 0);
    const auto unpack = [&](int y, std::vector<uint8_t> &to) {
        const uchar *r = rows + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x)
            to[size_t(x + pad)] = (r[x >> 3] >> (7 - (x & 7))) & 1;
    };

    Jbig2ArithmeticEncoder mq(1 << 16);
    int ltp = 0;
    for (int y = 0; y < height; ++y) {
        unpack(y, cur);
        // Typical prediction: a row equal to the one above is coded by one decision.
        const int typical = cur == prev1 ? 1 : 0;
        mq.encode(kLtpContext, typical != ltp);
        ltp = typical;
        if (!typical) {
            const uint8_t *r2 = prev2.data() + pad;
            const uint8_t *r1 = prev1.data() + pad;
            const uint8_t *r0 = cur.data() + pad;
            for (int x = 0; x < width; ++x) {
                const quint32 w2 = quint32(r2[x - 1]) << 2 | quint32(r2[x]) << 1 | r2[x + 1];
                const quint32 w1 = quint32(r1[x - 2]) << 4 | quint32(r1[x - 1]) << 3
                    | quint32(r1[x]) << 2 | quint32(r1[x + 1]) << 1 | r1[x + 2];
                const quint32 w0 = quint32(r0[x - 4]) << 3 | quint32(r0[x - 3]) << 2
                    | quint32(r0[x - 2]) << 1 | r0[x - 1];
                // Adaptive pixels (3, -1), (-3, -1), (2, -2), (-2, -2).
                const quint32 cx = w2 << 13 | w1 << 8 | w0 << 4 | quint32(r1[x + 3]) << 3
                    | quint32(r1[x - 3]) << 2 | quint32(r2[x + 2]) << 1 | r2[x - 2];
                mq.encode(cx, r0[x]);
            }
        }
        prev2.swap(prev1);
        prev1.swap(cur);
    }
    const QByteArray coded = mq.finish();

    QByteArray out;
    // Page information: size, no resolution, eventually lossless, default pixel 0, OR.
    segmentHeader(out, 0, 48, 19);
    put32(out, quint32(width));
    put32(out, quint32(height));
    put32(out, 0);
    put32(out, 0);
    out.append(char(0x01));
    out.append(char(0));
    out.append(char(0));
    // Immediate lossless generic region at (0, 0): arithmetic, template 0, TPGDON.
    const qint64 regionLength = 17 + 1 + 8 + qint64(coded.size());
    if (regionLength > 0x7FFFFFFF) {
        debugLog(QStringLiteral("Jbig2GenericEncoder::encode: Coded image is too large"));
        return QByteArray();
    }
    segmentHeader(out, 1, 39, quint32(regionLength));
    put32(out, quint32(width));
    put32(out, quint32(height));
    put32(out, 0);
    put32(out, 0);
    out.append(char(0)); // combination operator OR
    out.append(char(0x08)); // MMR 0, template 0, TPGDON 1
    const signed char at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    for (signed char v : at)
        out.append(char(v));
    out.append(coded);
    return out;
}
