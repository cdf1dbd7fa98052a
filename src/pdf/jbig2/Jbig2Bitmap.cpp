/*
 * Stores bilevel images and decodes generic and refinement regions into them. create() checks the
 * size and charges the decoder's work budget before allocating; the region readers then charge
 * each row and give up when spend() refuses. They set only black pixels, so they depend on a
 * bitmap that starts at 0, and they use rows already written as context for later ones. The
 * arithmetic readers neither start the decoder nor reset its contexts: the caller must do both,
 * with the matching template, beforehand.
 */
#include "pdf/jbig2/Jbig2Bitmap.h"

#include "pdf/jbig2/Jbig2Decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// With both sides limited to 2^24, a pixel count is at most 2^48 and cannot overflow qint64.
constexpr qint64 kMaxSide = qint64(1) << 24;

// Context of a row for typical prediction, in the pixel arrangement the generic
// procedure below forms its contexts in.
constexpr quint32 kGenericLtpContext[4] = {0x3953, 0x079A, 0x0E3, 0x18B};
// The same for refinement: the context in which only the reference pixel under the
// current pixel is set.
constexpr quint32 kRefinementLtpContext[2] = {0x0040, 0x0008};

} // namespace

Jbig2Bitmap::Jbig2Bitmap(int width, int height)
    : m_width(width)
    , m_height(height)
    , m_pixels(size_t(qint64(width) * height), 0)
{
}

std::unique_ptr<Jbig2Bitmap> Jbig2Bitmap::create(qint64 width, qint64 height, Jbig2Decoder *decoder)
{
    const qint64 maxPixels = decoder ? decoder->maxBitmapPixels() : qint64(1) << 24;
    // The sides are tested before the product, which keeps the multiplication in range. A zero
    // width or height passes and gives an empty bitmap.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide
        || width * height > maxPixels) {
        Jbig2Decoder::log(QStringLiteral("Jbig2Bitmap::create: bitmap of %1 x %2 pixels is "
                                         "out of range; the segment is skipped")
                              .arg(width)
                              .arg(height));
        return nullptr;
    }
    // Each bitmap also costs its bookkeeping: many tiny bitmaps are charged like pixels.
    if (decoder && !decoder->spend(width * height + 64))
        return nullptr;
    return std::unique_ptr<Jbig2Bitmap>(new Jbig2Bitmap(int(width), int(height)));
}

void Jbig2Bitmap::fill(int value)
{
    std::fill(m_pixels.begin(), m_pixels.end(), value ? 255 : 0);
}

// Pixels are 0 or 255, so plain byte operations act as the bit operators and keep that form. The
// source must be another bitmap, since memcpy does not allow overlap.
void Jbig2Bitmap::combine(const Jbig2Bitmap &source, qint64 x, qint64 y, int op)
{
    if (op < CombineOr || op > CombineReplace)
        return;
    // Clips the target span; the source pointer below skips the same amount. A source 5 wide at x
    // = -2 in a bitmap 10 wide gives x0 = 0 and x1 = 3, read from source column 2 on.
    const qint64 x0 = qMax<qint64>(0, x);
    const qint64 x1 = qMin<qint64>(m_width, x + source.m_width);
    const qint64 y0 = qMax<qint64>(0, y);
    const qint64 y1 = qMin<qint64>(m_height, y + source.m_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const qint64 n = x1 - x0;
    for (qint64 dy = y0; dy < y1; ++dy) {
        uint8_t *d = row(int(dy)) + x0;
        const uint8_t *s = source.row(int(dy - y)) + (x0 - x);
        switch (op) {
        case CombineOr:
            for (qint64 i = 0; i < n; ++i)
                d[i] |= s[i];
            break;
        case CombineAnd:
            for (qint64 i = 0; i < n; ++i)
                d[i] &= s[i];
            break;
        case CombineXor:
            for (qint64 i = 0; i < n; ++i)
                d[i] ^= s[i];
            break;
        case CombineXnor:
            for (qint64 i = 0; i < n; ++i)
                d[i] = uint8_t(~(d[i] ^ s[i]));
            break;
        case CombineReplace:
            std::memcpy(d, s, size_t(n));
            break;
        }
    }
}

void Jbig2Bitmap::duplicateRow(int y)
{
    if (y < 0 || y >= m_height || m_width == 0)
        return;
    // The row above the first counts as all 0.
    if (y == 0)
        std::memset(row(0), 0, size_t(m_width));
    else
        std::memcpy(row(y), row(y - 1), size_t(m_width));
}

std::unique_ptr<Jbig2Bitmap> Jbig2Bitmap::getSlice(qint64 x, qint64 y, qint64 width, qint64 height,
                                                   Jbig2Decoder *decoder) const
{
    std::unique_ptr<Jbig2Bitmap> slice = create(width, height, decoder);
    // The negated offset moves source pixel (x, y) to (0, 0); parts of the slice outside this
    // bitmap stay 0.
    if (slice)
        slice->combine(*this, -x, -y, CombineReplace);
    return slice;
}

// Never shrinks: a smaller or equal height succeeds without change. On failure the bitmap is
// untouched. Pointers from row() or data() may dangle after a successful growth.
bool Jbig2Bitmap::growHeight(qint64 newHeight, int value, Jbig2Decoder *decoder)
{
    if (newHeight <= m_height)
        return true;
    const qint64 maxPixels = decoder ? decoder->maxBitmapPixels() : qint64(1) << 24;
    if (newHeight > kMaxSide || qint64(m_width) * newHeight > maxPixels) {
        Jbig2Decoder::log(
            QStringLiteral("Jbig2Bitmap::growHeight: %1 rows are out of range").arg(newHeight));
        return false;
    }
    if (decoder && !decoder->spend(qint64(m_width) * (newHeight - m_height)))
        return false;
    // Rows lie one after another at the same width, so appending at the end leaves the existing
    // rows in place.
    m_pixels.resize(size_t(qint64(m_width) * newHeight), value ? 255 : 0);
    m_height = int(newHeight);
    return true;
}

bool Jbig2Bitmap::readGenericRegion(Jbig2Decoder *decoder, const Jbig2GenericParams &p)
{
    return p.mmr ? readMmr(decoder, p) : readArithmetic(decoder, p);
}

// Decodes each row as a list of colour changes relative to the row above, then paints it. A bad
// code ends the loop with the changes found so far painted, and the reader is still moved to the
// end of the data. When spend() refuses, it returns at once without that step.
bool Jbig2Bitmap::readMmr(Jbig2Decoder *decoder, const Jbig2GenericParams &p)
{
    Jbig2MmrDecoder &mmr = decoder->mmrDecoder();
    mmr.reset();
    const int w = m_width;
    // Changing elements of the reference row and the current row; the colour changes to
    // black at even indices and back to white at odd ones. Sentinels at w end both.
    std::vector<int> ref {w, w, w};
    std::vector<int> cur;
    cur.reserve(size_t(w) + 4);
    bool ok = true;
    int y = 0;
    for (; y < m_height && ok; ++y) {
        if (!decoder->spend(w))
            return false;
        // The code is only looked at here; the check after the loop consumes it.
        if (mmr.get24Bits() == 0x001001)
            break; // end of block before the last row: the remaining rows stay 0
        cur.clear();
        // One before the first pixel, so that a change at column 0 still counts as right of a0.
        int a0 = -1;
        // The parity of cur.size() always equals colour: pass adds no change, horizontal adds two
        // or none, and vertical adds one and flips the colour. Painting relies on this.
        int colour = 0;
        size_t bi = 0;
        qint64 codes = 0;
        while (a0 < w) {
            // Zero-length runs and clamped vertical codes need not advance a0, so without this
            // limit bad data could keep the loop going.
            if (++codes > 2 * qint64(w) + 8) {
                ok = false;
                break;
            }
            // b1: first changing element right of a0 whose colour is the opposite of
            // a0's; b2: the one after it.
            while (bi > 0 && ref[bi - 1] > a0)
                --bi;
            while (ref[bi] <= a0 && ref[bi] < w)
                ++bi;
            size_t i1 = bi;
            // Even entries turn black and odd ones white, so the index must have the parity of
            // colour. With ref starting 4, 7 and a0 = 2 in black, the search stops at 4 and this
            // step moves b1 on to 7.
            if ((i1 & 1) != size_t(colour) && ref[i1] < w)
                ++i1;
            const int b1 = qMin(ref[i1], w);
            const int b2 = qMin(i1 + 1 < ref.size() ? ref[i1 + 1] : w, w);
            const int mode = mmr.get2DCode();
            const int start = qMax(a0, 0);
            switch (mode) {
            case Jbig2MmrDecoder::Pass:
                a0 = b2;
                break;
            case Jbig2MmrDecoder::Horizontal: {
                qint64 runs[2] = {0, 0};
                for (int k = 0; k < 2 && ok; ++k) {
                    // The first run has the current colour and the second the opposite one.
                    const bool white = (colour == 0) == (k == 0);
                    int code;
                    do {
                        code = white ? mmr.getWhiteCode() : mmr.getBlackCode();
                        if (code < 0) {
                            ok = false;
                            break;
                        }
                        // Codes of 64 and more are partial lengths, and a smaller one ends the
                        // run: 70 pixels come as 64 and then 6. The test against w stops sums that
                        // already exceed the row.
                        runs[k] += code;
                    } while (code >= 64 && runs[k] <= w);
                }
                if (!ok)
                    break;
                const int a1 = int(qMin<qint64>(start + runs[0], w));
                const int a2 = int(qMin<qint64>(a1 + runs[1], w));
                if (runs[0] || runs[1]) {
                    cur.push_back(a1);
                    cur.push_back(a2);
                }
                a0 = a2;
                if (runs[0] == 0 && runs[1] == 0 && a0 < 0)
                    a0 = 0;
                break;
            }
            case Jbig2MmrDecoder::Vertical0:
            case Jbig2MmrDecoder::VerticalR1:
            case Jbig2MmrDecoder::VerticalL1:
            case Jbig2MmrDecoder::VerticalR2:
            case Jbig2MmrDecoder::VerticalL2:
            case Jbig2MmrDecoder::VerticalR3:
            case Jbig2MmrDecoder::VerticalL3: {
                // Indexed by the mode's value, so the order must match the enumerators; the first
                // two entries are not used here. An offset of -2 with b1 = 10 puts the change at
                // column 8.
                static constexpr int kOffset[] = {0, 0, 0, 1, -1, 2, -2, 3, -3};
                int a1 = b1 + kOffset[mode];
                // Keeps the changes in ascending order and inside the row, which both the painting
                // and the search in the next row need.
                a1 = qBound(start, a1, w);
                cur.push_back(a1);
                a0 = a1;
                colour = 1 - colour;
                break;
            }
            default:
                ok = false;
                break;
            }
            if (!ok)
                break;
        }
        // Paint the black runs of the row.
        uint8_t *r = row(y);
        // Each even entry starts a black run and the next one ends it; without a partner the run
        // reaches the edge. For w = 10, changes 3, 5, 8 paint columns 3 to 4 and 8 to 9.
        for (size_t i = 0; i < cur.size(); i += 2) {
            const int from = qBound(0, cur[i], w);
            const int to = i + 1 < cur.size() ? qBound(0, cur[i + 1], w) : w;
            if (to > from)
                std::memset(r + from, 255, size_t(to - from));
        }
        // The finished row becomes the reference; the entries at w stop the search for b1 and give
        // b2 a value.
        ref.assign(cur.begin(), cur.end());
        ref.push_back(w);
        ref.push_back(w);
        ref.push_back(w);
    }
    // y has already been incremented past the failing row, hence y - 1.
    if (!ok)
        Jbig2Decoder::log(QStringLiteral("Jbig2Bitmap::readGenericRegion: invalid MMR code in "
                                         "row %1")
                              .arg(y - 1));
    if (p.mmrDataLength >= 0) {
        mmr.skipTo(p.mmrDataLength);
    } else {
        if (mmr.get24Bits() == 0x001001)
            mmr.consume(24);
        else if (ok)
            Jbig2Decoder::log(QStringLiteral("Missing EOFB in JBIG2 MMR bitmap data"));
        mmr.finish();
    }
    return ok;
}

// Decodes pixel by pixel, each with a context built from pixels above and to the left plus the
// adaptive ones. The number of context bits must match the size given by resetGenericStats for the
// same template, or contexts wrap around.
bool Jbig2Bitmap::readArithmetic(Jbig2Decoder *decoder, const Jbig2GenericParams &p)
{
    Jbig2ArithmeticDecoder &ad = decoder->arithmeticDecoder();
    ArithmeticDecoderStats &stats = ad.genericStats();
    const int templ = qBound(0, p.templ, 3);
    const int w = m_width;
    int ltp = 0;
    for (int y = 0; y < m_height; ++y) {
        if (!decoder->spend(w))
            return false;
        if (p.tpgdon) {
            // The decoded bit says whether the state changes, not what it is: a run of repeated
            // rows costs a 1 at its start, a 1 after its end and 0 in between.
            if (ad.decodeBit(kGenericLtpContext[templ], stats))
                ltp = 1 - ltp;
            if (ltp) {
                duplicateRow(y);
                continue;
            }
        }
        const uint8_t *r2 = y >= 2 ? row(y - 2) : nullptr;
        const uint8_t *r1 = y >= 1 ? row(y - 1) : nullptr;
        uint8_t *r0 = row(y);
        auto px = [w](const uint8_t *r, int x) -> quint32 {
            // Stored pixels are 0 or 255; the mask turns them into one context bit.
            return r && x >= 0 && x < w ? r[x] & 1 : 0;
        };
        // Rows of the adaptive template pixels; they may point anywhere, even below.
        const uint8_t *atRow[4];
        for (int k = 0; k < 4; ++k) {
            const qint64 ay = qint64(y) + p.atY[k];
            atRow[k] = ay >= 0 && ay < m_height ? row(int(ay)) : nullptr;
        }
        // Reads the bitmap itself, so a pixel decoded a moment ago is visible, while positions not
        // yet decoded read as 0.
        auto at = [&](int k, int x) { return px(atRow[k], x + p.atX[k]); };
        const uint8_t *skipRow = p.skip && y < p.skip->height() ? p.skip->row(y) : nullptr;
        const int skipWidth = p.skip ? p.skip->width() : 0;
        // Shift registers of the rows above and the current row, newest pixel lowest.
        quint32 w2, w1, w0 = 0;
        switch (templ) {
        case 0:
            w2 = px(r2, 0); // columns x-1..x+1, loaded for x = -1
            w1 = (px(r1, 0) << 1) | px(r1, 1); // columns x-2..x+2
            for (int x = 0; x < w; ++x) {
                w2 = ((w2 << 1) | px(r2, x + 1)) & 0x7;
                w1 = ((w1 << 1) | px(r1, x + 2)) & 0x1F;
                int bit = 0;
                // A skipped pixel consumes no decision and stays 0, but is still shifted into w0
                // so that later contexts line up. Pixels beyond the skip bitmap are decoded
                // normally.
                if (!(skipRow && x < skipWidth && skipRow[x])) {
                    // Three bits from two rows up, five from the row above, four to the left, then
                    // the four adaptive pixels. If only the left neighbour is set, cx is 0x10.
                    const quint32 cx = (w2 << 13) | (w1 << 8) | (w0 << 4) | (at(0, x) << 3)
                        | (at(1, x) << 2) | (at(2, x) << 1) | at(3, x);
                    bit = ad.decodeBit(cx, stats);
                    if (bit)
                        r0[x] = 255;
                }
                w0 = ((w0 << 1) | quint32(bit)) & 0xF;
            }
            break;
        case 1:
            w2 = (px(r2, 0) << 1) | px(r2, 1); // columns x-1..x+2
            w1 = (px(r1, 0) << 1) | px(r1, 1); // columns x-2..x+2
            for (int x = 0; x < w; ++x) {
                w2 = ((w2 << 1) | px(r2, x + 2)) & 0xF;
                w1 = ((w1 << 1) | px(r1, x + 2)) & 0x1F;
                int bit = 0;
                if (!(skipRow && x < skipWidth && skipRow[x])) {
                    // 13 bits: four from two rows up, five from the row above, three to the left
                    // and one adaptive pixel.
                    const quint32 cx = (w2 << 9) | (w1 << 4) | (w0 << 1) | at(0, x);
                    bit = ad.decodeBit(cx, stats);
                    if (bit)
                        r0[x] = 255;
                }
                w0 = ((w0 << 1) | quint32(bit)) & 0x7;
            }
            break;
        case 2:
            w2 = px(r2, 0); // columns x-1..x+1
            w1 = px(r1, 0); // columns x-2..x+1
            for (int x = 0; x < w; ++x) {
                w2 = ((w2 << 1) | px(r2, x + 1)) & 0x7;
                w1 = ((w1 << 1) | px(r1, x + 1)) & 0xF;
                int bit = 0;
                if (!(skipRow && x < skipWidth && skipRow[x])) {
                    // Ten bits: three from two rows up, four from the row above, two to the left
                    // and one adaptive pixel.
                    const quint32 cx = (w2 << 7) | (w1 << 3) | (w0 << 1) | at(0, x);
                    bit = ad.decodeBit(cx, stats);
                    if (bit)
                        r0[x] = 255;
                }
                w0 = ((w0 << 1) | quint32(bit)) & 0x3;
            }
            break;
        default:
            // This template does not use the row two above; its ten bits are five from the row
            // above, four to the left and one adaptive pixel.
            w1 = px(r1, 0); // columns x-3..x+1
            for (int x = 0; x < w; ++x) {
                w1 = ((w1 << 1) | px(r1, x + 1)) & 0x1F;
                int bit = 0;
                if (!(skipRow && x < skipWidth && skipRow[x])) {
                    const quint32 cx = (w1 << 5) | (w0 << 1) | at(0, x);
                    bit = ad.decodeBit(cx, stats);
                    if (bit)
                        r0[x] = 255;
                }
                w0 = ((w0 << 1) | quint32(bit)) & 0xF;
            }
            break;
        }
    }
    return true;
}

// Decodes a corrected version of a reference bitmap: each context joins pixels already decoded
// here with the reference pixels around the matching position. Fails at once without a reference.
bool Jbig2Bitmap::readGenericRefinementRegion(Jbig2Decoder *decoder, const Jbig2RefinementParams &p)
{
    if (!p.reference)
        return false;
    Jbig2ArithmeticDecoder &ad = decoder->arithmeticDecoder();
    ArithmeticDecoderStats &stats = ad.refinementStats();
    const Jbig2Bitmap &f = *p.reference;
    const int templ = p.templ ? 1 : 0;
    const int w = m_width;
    const int fw = f.m_width;
    // Rows of a bitmap by index, null outside it; pixels outside a row read as 0.
    auto rowOf = [](const Jbig2Bitmap &b, qint64 y) -> const uint8_t * {
        return y >= 0 && y < b.m_height ? b.row(int(y)) : nullptr;
    };
    auto px = [](const uint8_t *r, qint64 x, int width) -> quint32 {
        return r && x >= 0 && x < width ? r[x] & 1 : 0;
    };
    int ltp = 0;
    for (int y = 0; y < m_height; ++y) {
        if (!decoder->spend(w))
            return false;
        // Toggles as in the generic procedure, but here the row is still walked, because
        // prediction is settled pixel by pixel.
        if (p.tpgron && ad.decodeBit(kRefinementLtpContext[templ], stats))
            ltp = 1 - ltp;
        // Pixel (x, y) here matches (x - dx, y - dy) in the reference: with dx = 2, column 5 looks
        // at reference column 3.
        const qint64 ry = y - p.dy;
        const uint8_t *r1 = rowOf(*this, y - 1);
        uint8_t *r0 = row(y);
        const uint8_t *f0 = rowOf(f, ry - 1);
        const uint8_t *f1 = rowOf(f, ry);
        const uint8_t *f2 = rowOf(f, ry + 1);
        // The first adaptive pixel comes from this bitmap and the second from the reference; only
        // template 0 uses them.
        const uint8_t *rAt = rowOf(*this, qint64(y) + p.atY[0]);
        const uint8_t *fAt = rowOf(f, ry + p.atY[1]);
        for (int x = 0; x < w; ++x) {
            const qint64 rx = x - p.dx;
            if (ltp) {
                // If the nine reference pixels around the position agree, the pixel takes their
                // value without a decision: a sum of 0 leaves it 0, and 9 sets it. A mixed
                // neighbourhood is decoded as usual.
                const quint32 sum = px(f0, rx - 1, fw) + px(f0, rx, fw) + px(f0, rx + 1, fw)
                    + px(f1, rx - 1, fw) + px(f1, rx, fw) + px(f1, rx + 1, fw) + px(f2, rx - 1, fw)
                    + px(f2, rx, fw) + px(f2, rx + 1, fw);
                if (sum == 0)
                    continue;
                if (sum == 9) {
                    r0[x] = 255;
                    continue;
                }
            }
            quint32 cx;
            if (templ == 0) {
                // 13 bits: three pixels decoded here, eight of the reference and the two adaptive
                // ones.
                cx = (px(r1, x, w) << 12) | (px(r1, x + 1, w) << 11) | (px(r0, x - 1, w) << 10)
                    | (px(f0, rx, fw) << 9) | (px(f0, rx + 1, fw) << 8) | (px(f1, rx - 1, fw) << 7)
                    | (px(f1, rx, fw) << 6) | (px(f1, rx + 1, fw) << 5) | (px(f2, rx - 1, fw) << 4)
                    | (px(f2, rx, fw) << 3) | (px(f2, rx + 1, fw) << 2)
                    | (px(rAt, qint64(x) + p.atX[0], w) << 1) | px(fAt, rx + p.atX[1], fw);
            } else {
                // Ten bits: four pixels decoded here and six of the reference.
                cx = (px(r1, x - 1, w) << 9) | (px(r1, x, w) << 8) | (px(r1, x + 1, w) << 7)
                    | (px(r0, x - 1, w) << 6) | (px(f0, rx, fw) << 5) | (px(f1, rx - 1, fw) << 4)
                    | (px(f1, rx, fw) << 3) | (px(f1, rx + 1, fw) << 2) | (px(f2, rx, fw) << 1)
                    | px(f2, rx + 1, fw);
            }
            if (ad.decodeBit(cx, stats))
                r0[x] = 255;
        }
    }
    return true;
}
