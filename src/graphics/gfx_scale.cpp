/*
 * Resizes pixmaps in two ways: by filtered resampling into a rectangle with fractional edges, and
 * by averaging whole boxes of pixels. The resampler builds one set of fixed-point weights per
 * direction, scales source rows horizontally as they are first needed, keeps the latest ones in a
 * ring of row sums and combines those vertically into each output row. The box reducer works on a
 * stream: begin sets the factors, each addBand call yields one output row, and take hands over the
 * result once all rows are there.
 */
#include "graphics/gfx_scale.h"

#include "core/DebugLog.h"
#include "graphics/gfx_pixmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// Like the other filters, it receives a distance that is never negative, because makeWeights
// passes the absolute value.
float boxFilter(float t)
{
    return t < 0.5f ? 1.0f : 0.0f;
}
float triangleFilter(float t)
{
    return t < 1 ? 1 - t : 0;
}
// Falls smoothly from 1 at t = 0 through 0.5 at t = 0.5 to 0 at t = 1 and never goes below zero,
// which the unsigned sums in gfx_pixmap_scale depend on.
float cubicFilter(float t)
{
    return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}
float lanczos(float t, float a)
{
    // The formula would be 0 / 0 here; its limit is 1.
    if (t == 0)
        return 1;
    if (t >= a)
        return 0;
    return std::sin(kPi * t / a) * std::sin(kPi * t) / ((kPi * t) * (kPi * t / a));
}
float lanczos2Filter(float t)
{
    return lanczos(t, 2);
}
float lanczos3Filter(float t)
{
    return lanczos(t, 3);
}
// The two pieces meet at t = 1 with the value 1/18, and the second reaches 0 at t = 2 after
// dipping slightly below zero.
float mitchellFilter(float t)
{
    if (t < 1)
        return ((21 * t - 36) * t * t + 16) / 18;
    if (t < 2)
        return (((36 - 7 * t) * t - 60) * t + 32) / 18;
    return 0;
}

// Weights of one direction: for output pixel i, the source pixels first[i] ..
// first[i] + len[i] - 1 with weights in 8.8 fixed point at weights[offset[i]].
struct Weights
{
    // The records lie back to back in weights, in the order of the output pixels; a record of
    // length 0 means that the pixel receives nothing.
    std::vector<int> first, len, offset, weights;
    int span = 0; // longest record
};

// Builds the weights of one direction; false when the sizes are out of reach.
bool makeWeights(Weights &wt, int S, float f, float D, const gfx_scale_filter_t &filter, int N)
{
    // S is the source size, N the number of output pixels, D the unrounded output size and f the
    // gap between the first pixel's edge and the rectangle's. The negated test on D also rejects a
    // not-a-number.
    if (S <= 0 || N <= 0 || !(D > 0) || !std::isfinite(D) || !std::isfinite(f))
        return false;
    const bool reducing = float(S) > D;
    const float F = reducing ? D / float(S) : 1.0f;
    const float G = reducing ? 1.0f : float(S) / D;
    // When reducing, the filter is stretched over the source: S = 100 and D = 25 give F = 0.25, so
    // a filter of width 1 reaches 4 source pixels to each side. When enlarging, F stays 1 and G
    // turns output distances into source pixels instead.
    const float half = float(filter.width) / F;
    // Largest possible record, the window of the filter in source pixels.
    const double window = std::ceil(2.0 * half) + 2;
    // Bounds both the memory and the time that an extreme ratio could demand.
    if (double(N) * window > 1e8)
        return false;
    wt.first.assign(size_t(N), 0);
    wt.len.assign(size_t(N), 0);
    wt.offset.assign(size_t(N), 0);
    wt.weights.clear();
    wt.weights.reserve(size_t(double(N) * std::min(window, 64.0)));
    std::vector<double> fw;
    for (int i = 0; i < N; ++i) {
        const double pos = (double(i) - f) + 0.5;
        // Maps the output pixel's centre to a source index; the half pixels are there because
        // index j has its centre at j + 0.5. The window around it is then cut to the source, so
        // border pixels see fewer samples.
        const double centre = pos * S / D - 0.5;
        const int left = std::max(int(std::ceil(centre - half)), 0);
        const int right = std::min(int(std::floor(centre + half)), S - 1);
        fw.clear();
        double total = 0;
        for (int j = left; j <= right; ++j) {
            const double dist = (pos - (j + 0.5) * D / S) * G;
            const double w = double(filter.fn(float(std::fabs(dist)))) * F;
            fw.push_back(w);
            total += w;
        }
        // Whole pixels weigh 256 in all; a first or last pixel that the rectangle covers
        // only in part keeps its smaller sum unless that edge is aligned.
        bool partial = false;
        if (i == 0 && f >= 0.0001f)
            partial = true;
        if (i == N - 1 && double(N) - D >= 0.0001)
            partial = true;
        const int target = partial ? std::min(256, int(total * 256 + 0.5)) : 256;
        // Cumulative rounding: the 8.8 weights sum to the target exactly, even when every
        // single weight is below 1/256 (strong reductions).
        const size_t start = wt.weights.size();
        int first = -1;
        int last = -1;
        double cum = 0;
        int given = 0;
        // Example: S = 4, D = 2, f = 0, i = 0 with the cubic filter gives 0.421875, 0.421875 and
        // 0.078125. The running sums scale to 117, 234 and 256, so the stored weights are 117, 117
        // and 22. A total of 0 skips the loop and with it the division.
        for (size_t k = 0; k < fw.size() && total > 0; ++k) {
            cum += fw[k];
            const int upto = int(cum / total * target + 0.5);
            const int w = upto - given;
            given = upto;
            // Leading zeros are skipped, and first moves along so that it matches the first stored
            // weight. Zeros inside the record must stay, because weights are found by position.
            if (w == 0 && first < 0)
                continue;
            if (first < 0)
                first = left + int(k);
            wt.weights.push_back(w);
            if (w != 0)
                last = int(wt.weights.size() - start);
        }
        // Cuts the trailing zeros; last counts the weights up to the last non-zero one, or is -1
        // if there is none.
        wt.weights.resize(start + size_t(std::max(last, 0)));
        const int len = int(wt.weights.size() - start);
        // An empty record still needs a valid index, because scaleRow and the row cache compute
        // positions from it.
        wt.first[size_t(i)] = len > 0 ? first : std::clamp(int(std::floor(centre)), 0, S - 1);
        wt.len[size_t(i)] = len;
        wt.offset[size_t(i)] = int(start);
        wt.span = std::max(wt.span, len);
    }
    return true;
}

// Scales one source row horizontally into 32-bit sums, mirrored when asked.
template<int N>
void scaleRow(uint32_t *out, const unsigned char *src, const Weights &wt, int nRun, int outW,
              bool mirror)
{
    const int n = N ? N : nRun;
    for (int i = 0; i < outW; ++i) {
        // With N = 0 the component count is known only at run time; the caller's limit of 64 keeps
        // it within this array.
        uint32_t sum[N ? N : 64];
        for (int c = 0; c < n; ++c)
            sum[c] = 0;
        const int *w = wt.weights.data() + wt.offset[size_t(i)];
        const unsigned char *s = src + size_t(wt.first[size_t(i)]) * size_t(n);
        const int len = wt.len[size_t(i)];
        for (int k = 0; k < len; ++k, s += n) {
            const uint32_t wk = uint32_t(w[k]);
            for (int c = 0; c < n; ++c)
                sum[c] += wk * s[c];
        }
        // Mirroring only changes where the result is stored, so weight record 0 then belongs to
        // the rightmost output pixel. A sum is at most 255 * 256 = 65280.
        uint32_t *o = out + size_t(mirror ? outW - 1 - i : i) * size_t(n);
        for (int c = 0; c < n; ++c)
            o[c] = sum[c];
    }
}

void scaleRowAny(uint32_t *out, const unsigned char *src, const Weights &wt, int n, int outW,
                 bool mirror)
{
    switch (n) {
    case 1:
        scaleRow<1>(out, src, wt, n, outW, mirror);
        break;
    case 2:
        scaleRow<2>(out, src, wt, n, outW, mirror);
        break;
    case 4:
        scaleRow<4>(out, src, wt, n, outW, mirror);
        break;
    default:
        scaleRow<0>(out, src, wt, n, outW, mirror);
        break;
    }
}

} // namespace

// The number is the filter's reach to each side, from which makeWeights sizes its window. The
// order must agree with the gfx_scale_ constants used as indices.
const gfx_scale_filter_t gfx_scale_filters[6] = {
    {1, boxFilter},      {1, triangleFilter}, {1, cubicFilter},
    {2, lanczos2Filter}, {3, lanczos3Filter}, {2, mitchellFilter},
};

gfx_pixmap_t *gfx_pixmap_scale(const gfx_pixmap_t *src, float x, float y, float w, float h)
{
    if (!src || src->w <= 0 || src->h <= 0 || src->n <= 0 || src->n > 64)
        return nullptr;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return nullptr;
    // Placement in whole pixels; the fractional offsets are measured at the start of the
    // rectangle horizontally and at its end vertically.
    bool mirrorX = false;
    double dx, dw, fx;
    if (w >= 0) {
        // x = 10.25 and w = 4.5 give dx = 10, fx = 0.25 and dw = 5.
        dx = std::floor(x);
        fx = x - dx;
        dw = std::ceil(fx + w);
    } else {
        // x = 10.25 and w = -4.5 cover 5.75 to 10.25, so dx = 5 and dw = 6. fx = 0.75 is measured
        // from the right edge, where the mirrored row starts.
        dx = std::floor(x + w);
        dw = std::ceil(x) - dx;
        fx = std::ceil(x) - x;
        mirrorX = true;
        w = -w;
    }
    bool mirrorY = false;
    double dy, end;
    if (h >= 0) {
        dy = std::floor(y);
        end = double(y) + h;
    } else {
        dy = std::floor(y + h);
        end = y;
        mirrorY = true;
        h = -h;
    }
    const double dh = std::ceil(end) - dy;
    const double fy = std::ceil(end) - end;
    if (dw < 1 || dh < 1 || dw > INT_MAX / 2 || dh > INT_MAX / 2 || std::fabs(dx) > INT_MAX / 2
        || std::fabs(dy) > INT_MAX / 2)
        return nullptr;
    const int outW = int(dw);
    const int outH = int(dh);

    // A filter with negative parts cannot simply be put here: a negative total would wrap in the
    // unsigned sums and come out as 255.
    const gfx_scale_filter_t &filter = gfx_scale_filters[gfx_scale_cubic];
    Weights cols;
    Weights rows;
    if (!makeWeights(cols, src->w, float(fx), w, filter, outW)
        || !makeWeights(rows, src->h, float(fy), h, filter, outH)) {
        debugLog("gfx_pixmap_scale: weights out of range");
        return nullptr;
    }
    const int n = src->n;
    const long long W = (long long)n * outW;
    // The ring holds as many rows as the longest vertical record, so the rows of one output line
    // never displace each other.
    const int R = std::max(rows.span, 1);
    if (W > INT_MAX || W * R > INT_MAX) {
        debugLog("gfx_pixmap_scale: row cache too large");
        return nullptr;
    }
    gfx_pixmap_t *dst = gfx_pixmap_create(src->colorspace, outW, outH);
    if (!dst)
        return nullptr;
    dst->x = int(dx);
    dst->y = int(dy);
    dst->interpolate = src->interpolate;
    dst->src_bpc = src->src_bpc;

    std::vector<uint32_t> cache(size_t(W) * size_t(R));
    std::vector<uint32_t> acc(static_cast<size_t>(W));
    // Source row r (in weight order) lives in slot r mod R; next is the first not scaled.
    int next = 0;
    const size_t srcStride = size_t(src->w) * size_t(n);
    for (int j = 0; j < outH; ++j) {
        const int first = rows.first[size_t(j)];
        const int len = rows.len[size_t(j)];
        if (first + len > next) {
            // Source rows that have already left the window are skipped without being scaled. This
            // relies on the windows moving only forwards from one output row to the next.
            next = std::max(next, first + len - R);
            for (; next < first + len; ++next) {
                const int row = mirrorY ? src->h - 1 - next : next;
                scaleRowAny(cache.data() + size_t(next % R) * size_t(W),
                            src->samples + size_t(row) * srcStride, cols, n, outW, mirrorX);
            }
        }
        unsigned char *out = dst->samples + size_t(j) * size_t(W);
        const int *wts = rows.weights.data() + rows.offset[size_t(j)];
        if (len == 0) {
            std::memset(out, 0, size_t(W));
            continue;
        }
        // Weights are non-negative and sum to at most 256 per direction, so the sums fit
        // 32 bits.
        std::fill(acc.begin(), acc.end(), 0x8000u);
        for (int k = 0; k < len; ++k) {
            const uint32_t wk = uint32_t(wts[k]);
            const uint32_t *line = cache.data() + size_t((first + k) % R) * size_t(W);
            for (long long v = 0; v < W; ++v)
                acc[size_t(v)] += wk * line[v];
        }
        for (long long v = 0; v < W; ++v)
            out[v] = static_cast<unsigned char>(std::min<uint32_t>(255, acc[size_t(v)] >> 16));
    }
    return dst;
}

gfx_pixmap_t *gfx_pixmap_scale_snapped(const gfx_pixmap_t *src, float x, float y, float w, float h,
                                       int snap)
{
    if (snap) {
        // Moves both edges outwards to whole pixels and keeps the sign of a non-zero size, so
        // mirroring survives. Position 10.25 with size 4.5 becomes 10 and 5; with size -4.5 it
        // becomes 11 and -6, again covering 5 to 11.
        const auto snapAxis = [](float &pos, float &size) {
            if (size > 0) {
                const float p = std::floor(pos);
                size = std::ceil(size + (pos - p));
                pos = p;
            } else {
                const float p = std::ceil(pos);
                size = std::floor(size - (p - pos));
                pos = p;
            }
        };
        snapAxis(x, w);
        snapAxis(y, h);
    }
    return gfx_pixmap_scale(src, x, y, w, h);
}

int gfx_reduction_factor(int size, double wanted)
{
    if (size <= 1 || !(wanted > 0) || !std::isfinite(wanted))
        return 1;
    // Rounded down so that the reduced size does not fall below the wanted one: 1000 for a wanted
    // 300 gives 3, which leaves about 334. A result of 1 means no reduction.
    const double f = std::floor(double(size) / std::max(wanted, 1.0));
    return f >= 2 ? int(std::min<double>(f, size)) : 1;
}

gfx_box_reducer::~gfx_box_reducer()
{
    gfx_pixmap_drop(m_out);
}

// Can be called again at any time and discards an unfinished result. n must equal the sample count
// that gfx_pixmap_create derives from cs, because addBand lays out its rows by n.
bool gfx_box_reducer::begin(gfx_colorspace_t *cs, int w, int h, int n, int fx, int fy)
{
    gfx_pixmap_drop(m_out);
    m_out = nullptr;
    if (w <= 0 || h <= 0 || n <= 0 || n > 64 || fx <= 0 || fy <= 0)
        return false;
    m_w = w;
    m_h = h;
    m_n = n;
    m_fx = std::min(fx, w);
    m_fy = std::min(fy, h);
    // A box's sum of samples of 255 stays within 32 bits.
    constexpr long long maxBox = 0xFFFFFFFFLL / 255;
    // Factors of 10000 by 10000 exceed the limit of 16843009 pixels, so m_fy falls to 1684. Bands
    // must therefore follow m_fy, which can be smaller than the fy passed in.
    if ((long long)m_fx * m_fy > maxBox)
        m_fy = int(std::max(1LL, maxBox / m_fx));
    m_row = 0;
    // Rounded up, so a remainder gets its own narrower box: w = 10 with m_fx = 4 gives 3 columns,
    // the last one covering 2 pixels.
    const int outW = int((w + (long long)m_fx - 1) / m_fx);
    const int outH = int((h + (long long)m_fy - 1) / m_fy);
    m_out = gfx_pixmap_create(cs, outW, outH);
    if (!m_out)
        return false;
    m_sums.assign(size_t(outW) * size_t(n), 0);
    return true;
}

void gfx_box_reducer::addBand(const unsigned char *samples, int rows)
{
    if (!m_out || !samples || rows <= 0 || m_row >= m_out->h)
        return;
    // One call makes one output row, so rows beyond m_fy are ignored and do not carry over to the
    // next call.
    rows = std::min(rows, m_fy);
    const int outW = m_out->w;
    const int n = m_n;
    const size_t stride = size_t(m_w) * size_t(n);
    std::fill(m_sums.begin(), m_sums.end(), 0u);
    for (int r = 0; r < rows; ++r) {
        const unsigned char *s = samples + size_t(r) * stride;
        unsigned *sum = m_sums.data();
        if (n == 1) {
            for (int ox = 0; ox < outW; ++ox) {
                const int x0 = ox * m_fx;
                const int x1 = std::min(x0 + m_fx, m_w);
                unsigned t = 0;
                for (int x = x0; x < x1; ++x)
                    t += s[x];
                sum[ox] += t;
            }
        } else {
            for (int ox = 0; ox < outW; ++ox) {
                const int x1 = std::min((ox + 1) * m_fx, m_w);
                for (int x = ox * m_fx; x < x1; ++x)
                    for (int c = 0; c < n; ++c)
                        sum[size_t(ox) * size_t(n) + size_t(c)]
                            += s[size_t(x) * size_t(n) + size_t(c)];
            }
        }
    }
    unsigned char *out = m_out->samples + size_t(m_row) * size_t(outW) * size_t(n);
    for (int ox = 0; ox < outW; ++ox) {
        const unsigned cols = unsigned(std::min((ox + 1) * m_fx, m_w) - ox * m_fx);
        // Divides by the pixels actually summed, so the narrower last column and a short last band
        // are not darkened.
        const unsigned count = cols * unsigned(rows);
        for (int c = 0; c < n; ++c) {
            const unsigned long long v = m_sums[size_t(ox) * size_t(n) + size_t(c)];
            // Adding half the count rounds to nearest: 10 and 11 give (21 + 1) / 2 = 11. The sum
            // is widened to 64 bits first so that this addition cannot overflow.
            out[size_t(ox) * size_t(n) + size_t(c)]
                = static_cast<unsigned char>(std::min(255ULL, (v + count / 2) / count));
        }
    }
    ++m_row;
}

gfx_pixmap_t *gfx_box_reducer::take()
{
    // A result with rows still missing is discarded, since its samples were never cleared.
    if (!m_out || m_row < m_out->h) {
        gfx_pixmap_drop(m_out);
        m_out = nullptr;
        return nullptr;
    }
    // Ownership passes to the caller, who must drop the pixmap; clearing m_out keeps the
    // destructor from dropping it too.
    gfx_pixmap_t *out = m_out;
    m_out = nullptr;
    return out;
}
