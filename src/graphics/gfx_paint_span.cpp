#include "graphics/gfx_paint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Whether eight coverage bytes are all full, read as one word.
inline bool allFull(const unsigned char *cov)
{
    uint64_t word;
    std::memcpy(&word, cov, 8);
    return word == ~uint64_t(0);
}

// N > 0: a fixed component count; N = 0: the count n given at run time.
template<int N>
void colorMask(unsigned char *dst, const unsigned char *cov, int nRun, int count,
               const unsigned char *colour)
{
    const int n = N ? N : nRun;
    const int ca = gfx_expand(colour[n - 1]);
    if (ca == 0)
        return;
    if (N == 4 && ca == 256) {
        // An opaque colour: fully covered pixels take the whole pixel in one store.
        unsigned char opaque[4] = {colour[0], colour[1], colour[2], 255};
        uint32_t pixel;
        std::memcpy(&pixel, opaque, 4);
        int i = 0;
        while (i < count) {
            const int v = cov[i];
            if (v == 255) {
                // A run of fully covered pixels (the inside of a fill) is one plain store
                // loop, which the compiler widens.
                int end = i + 1;
                while (end + 8 <= count && allFull(cov + end))
                    end += 8;
                while (end < count && cov[end] == 255)
                    ++end;
                unsigned char *d = dst + size_t(i) * 4;
                for (int k = i; k < end; ++k, d += 4)
                    std::memcpy(d, &pixel, 4);
                i = end;
                continue;
            }
            if (v != 0) {
                unsigned char *d = dst + size_t(i) * 4;
                const int c = gfx_expand(v);
                for (int k = 0; k < 3; ++k)
                    d[k] = static_cast<unsigned char>(gfx_lerp(d[k], colour[k], c));
                d[3] = static_cast<unsigned char>(gfx_lerp(d[3], 255, c));
            }
            ++i;
        }
        return;
    }
    for (int i = 0; i < count; ++i, dst += n) {
        const int v = cov[i];
        if (v == 0)
            continue;
        const int c = (ca * gfx_expand(v)) >> 8;
        if (c == 256) {
            std::memcpy(dst, colour, size_t(n - 1));
            dst[n - 1] = 255;
            continue;
        }
        for (int k = 0; k < n - 1; ++k)
            dst[k] = static_cast<unsigned char>(gfx_lerp(dst[k], colour[k], c));
        dst[n - 1] = static_cast<unsigned char>(gfx_lerp(dst[n - 1], 255, c));
    }
}

// colorMask for count pixels of one coverage value v: the same arithmetic, pixel for pixel.
template<int N>
void colorConst(unsigned char *dst, int v, int nRun, int count, const unsigned char *colour)
{
    const int n = N ? N : nRun;
    const int ca = gfx_expand(colour[n - 1]);
    if (ca == 0 || v == 0 || count <= 0)
        return;
    if (N == 4 && ca == 256) {
        if (v == 255) {
            // Whole pixels of an opaque colour: a plain fill of 32-bit words, which the
            // compiler turns into wide stores (pixel rows start on 4-byte boundaries).
            unsigned char opaque[4] = {colour[0], colour[1], colour[2], 255};
            uint32_t pixel;
            std::memcpy(&pixel, opaque, 4);
            std::fill_n(reinterpret_cast<uint32_t *>(dst), count, pixel);
            return;
        }
        const int c = gfx_expand(v);
        for (int i = 0; i < count; ++i, dst += 4) {
            for (int k = 0; k < 3; ++k)
                dst[k] = static_cast<unsigned char>(gfx_lerp(dst[k], colour[k], c));
            dst[3] = static_cast<unsigned char>(gfx_lerp(dst[3], 255, c));
        }
        return;
    }
    const int c = (ca * gfx_expand(v)) >> 8;
    for (int i = 0; i < count; ++i, dst += n) {
        if (c == 256) {
            std::memcpy(dst, colour, size_t(n - 1));
            dst[n - 1] = 255;
            continue;
        }
        for (int k = 0; k < n - 1; ++k)
            dst[k] = static_cast<unsigned char>(gfx_lerp(dst[k], colour[k], c));
        dst[n - 1] = static_cast<unsigned char>(gfx_lerp(dst[n - 1], 255, c));
    }
}

template<int N>
void spanAlpha(unsigned char *dst, const unsigned char *src, int nRun, int count, int alpha)
{
    const int n = N ? N : nRun;
    if (N == 1 && alpha >= 255) {
        // One sample: an opaque source gives r = 0 and so takes its own value, which lets
        // the loop go without a branch (clip masks and shape pixmaps).
        for (int i = 0; i < count; ++i) {
            const int r = 256 - gfx_expand(src[i]);
            dst[i] = static_cast<unsigned char>(src[i] + ((dst[i] * r) >> 8));
        }
        return;
    }
    if (alpha >= 255) {
        for (int i = 0; i < count; ++i, dst += n, src += n) {
            const int sa = src[n - 1];
            if (sa == 255) {
                std::memcpy(dst, src, size_t(n));
                continue;
            }
            const int r = 256 - gfx_expand(sa);
            for (int k = 0; k < n; ++k)
                dst[k] = static_cast<unsigned char>(src[k] + ((dst[k] * r) >> 8));
        }
        return;
    }
    const int ea = gfx_expand(alpha);
    for (int i = 0; i < count; ++i, dst += n, src += n) {
        const int c = (ea * src[n - 1]) >> 8;
        if (c == 0)
            continue;
        for (int k = 0; k < n; ++k)
            dst[k] = static_cast<unsigned char>(gfx_lerp(dst[k], src[k], c));
    }
}

template<int N>
void spanMask(unsigned char *dst, const unsigned char *src, const unsigned char *mask, int nRun,
              int count)
{
    const int n = N ? N : nRun;
    for (int i = 0; i < count; ++i, dst += n, src += n) {
        const int m = gfx_expand(mask[i]);
        if (m == 0)
            continue;
        const int c = (m * src[n - 1]) >> 8;
        const int r = 255 - c;
        const int rr = r + (r >> 7);
        for (int k = 0; k < n; ++k)
            dst[k] = static_cast<unsigned char>(((dst[k] * rr) >> 8) + ((m * src[k]) >> 8));
    }
}

// Calls `f` with the sample count as a constant for the common counts (one, two and four
// samples a pixel, so that the loops unroll), or with 0 for any other positive count.
template<typename F> void byComponents(int n, F f)
{
    switch (n) {
    case 1:
        f(std::integral_constant<int, 1>());
        break;
    case 2:
        f(std::integral_constant<int, 2>());
        break;
    case 4:
        f(std::integral_constant<int, 4>());
        break;
    default:
        if (n > 0)
            f(std::integral_constant<int, 0>());
        break;
    }
}

} // namespace

void gfx_paint_span_color_mask(unsigned char *dst, const unsigned char *coverage, int n, int count,
                               const unsigned char *colour)
{
    byComponents(n,
                 [&](auto k) { colorMask<decltype(k)::value>(dst, coverage, n, count, colour); });
}

void gfx_paint_span_color_const(unsigned char *dst, int coverage, int n, int count,
                                const unsigned char *colour)
{
    byComponents(n,
                 [&](auto k) { colorConst<decltype(k)::value>(dst, coverage, n, count, colour); });
}

void gfx_paint_span_coverage_const(unsigned char *dst, int coverage, int count)
{
    // v + d * (256 - expand(v)) / 256: unchanged for 0, 255 for 255.
    if (coverage <= 0 || count <= 0)
        return;
    if (coverage >= 255) {
        std::memset(dst, 255, size_t(count));
        return;
    }
    const int r = 256 - gfx_expand(coverage);
    for (int i = 0; i < count; ++i)
        dst[i] = static_cast<unsigned char>(coverage + ((dst[i] * r) >> 8));
}

void gfx_paint_span_alpha(unsigned char *dst, const unsigned char *src, int n, int count, int alpha)
{
    if (alpha <= 0)
        return;
    byComponents(n, [&](auto k) { spanAlpha<decltype(k)::value>(dst, src, n, count, alpha); });
}

void gfx_paint_span_mask(unsigned char *dst, const unsigned char *src, const unsigned char *mask,
                         int n, int count)
{
    byComponents(n, [&](auto k) { spanMask<decltype(k)::value>(dst, src, mask, n, count); });
}
