/*
 * Turns packed image rows into one byte per sample, then remaps or masks those bytes. Unpacking
 * picks a path for each row: a copy of an earlier empty row, table lookup for 1-bit
 * single-component data, a plain copy for 8-bit data, or a sample-by-sample loop that also copes
 * with rows cut short. The decode and colour-key functions then work in place on the pixmap this
 * leaves. An alpha of 0 marks a pixel that was masked or lacked data, and gfx_pixmap_decode passes
 * over it so that its zeros survive.
 */
#include "graphics/gfx_unpack.h"

#include "core/gfx_geometry.h"
#include "graphics/gfx_internal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Expansion of one byte of 1-bit samples into 8 pixels, most significant bit first: as
// 0/1 or 0/255, without or with an alpha byte of 255 after each pixel. Built at compile
// time, so every thread sees the finished tables.
struct ExpansionTables
{
    std::array<std::array<unsigned char, 8>, 256> ones {};
    std::array<std::array<unsigned char, 8>, 256> bytes {};
    std::array<std::array<unsigned char, 16>, 256> onesAlpha {};
    std::array<std::array<unsigned char, 16>, 256> bytesAlpha {};
};

// Bit 7 of v becomes the leftmost pixel: for v = 0xA0 the row in ones is 1,0,1,0,0,0,0,0 and in
// bytes 255,0,255,0,0,0,0,0.
constexpr ExpansionTables makeTables()
{
    ExpansionTables t;
    for (int v = 0; v < 256; ++v) {
        for (int b = 0; b < 8; ++b) {
            const unsigned char bit = (v >> (7 - b)) & 1;
            t.ones[v][b] = bit;
            t.bytes[v][b] = bit ? 255 : 0;
            t.onesAlpha[v][2 * b] = bit;
            t.onesAlpha[v][2 * b + 1] = 255;
            t.bytesAlpha[v][2 * b] = bit ? 255 : 0;
            t.bytesAlpha[v][2 * b + 1] = 255;
        }
    }
    return t;
}

constexpr ExpansionTables expansion = makeTables();

// One packed row; bytes past `available` read as 0.
struct Row
{
    const unsigned char *p;
    long long available;
    // A null p is paired with available 0, so it is never read; i itself is not checked for being
    // negative.
    unsigned char at(long long i) const { return i < available ? p[i] : 0; }
};

int sampleAt(const Row &row, long long j, int bpc)
{
    // The earliest sample sits in the highest bits of its byte: at 2 bits, j = 5 reads byte 1
    // shifted right by 4, which is its second pair.
    switch (bpc) {
    case 1:
        return (row.at(j >> 3) >> (7 - (j & 7))) & 1;
    case 2:
        return (row.at(j >> 2) >> (6 - 2 * (j & 3))) & 3;
    case 4:
        return (j & 1) ? (row.at(j >> 1) & 15) : (row.at(j >> 1) >> 4);
    case 8:
        return row.at(j);
    case 16:
        return row.at(2 * j);
    default:
        return 0;
    }
}

int toIntTruncated(float v)
{
    return gfx_float_to_int_saturated(double(v));
}

} // namespace

void gfx_pixmap_unpack_samples(gfx_pixmap_t *pix, const unsigned char *data, long long length,
                               int components, int bpc, long long stride, int scale)
{
    if (!pix || !pix->samples)
        return;
    const int n = pix->n;
    const bool alpha = n == components + 1;
    if (components < 1 || (n != components && !alpha)) {
        gfx_internal::log("gfx_pixmap_unpack_samples", "component count does not match");
        return;
    }
    if (!data || length < 0)
        length = 0;
    if (stride < 0)
        stride = 0;
    if (scale == 0)
        scale = bpc == 1 ? 255 : bpc == 2 ? 85 : bpc == 4 ? 17 : 1;

    const int w = pix->w;
    const long long rowSamples = (long long)w * components;
    // Rows end on whole bytes, hence the rounding up: 10 one-bit samples take (10 + 7) / 8 = 2
    // bytes.
    const long long rowBytes = (rowSamples * bpc + 7) / 8;
    const long long pixRow = (long long)w * n;
    // The first row that the data holds nothing of: every row after it comes out the same,
    // so it is copied instead of unpacked sample by sample. The work stays bounded by the
    // data an image holds, not by the rows it declares.
    long long emptyRow = -1;
    for (int r = 0; r < pix->h; ++r) {
        unsigned char *d = pix->samples + (long long)r * pixRow;
        // Rows that start beyond the data are zeros, whatever the stride.
        const long long start = stride > 0 && r > length / stride ? length : r * stride;
        // With length 10, stride 4 and 4 bytes to a row, row 2 starts at 8 and has 2 bytes
        // available, while row 3 is past 10 / 4 = 2, starts at 10 and has none. The limit of
        // rowBytes keeps the padding of a longer stride from counting as samples.
        Row row {data ? data + std::min(start, length) : nullptr,
                 std::max(0LL, std::min(rowBytes, length - start))};
        if (row.available == 0 && emptyRow >= 0) {
            std::memcpy(d, pix->samples + emptyRow * pixRow, size_t(pixRow));
            continue;
        }
        if (row.available == 0 && start >= length)
            emptyRow = r;
        const bool whole = row.available == rowBytes;

        if (whole && components == 1 && bpc == 1 && (scale == 1 || scale == 255)) {
            const long long full = w / 8;
            const int rest = w % 8;
            for (long long b = 0; b <= full; ++b) {
                if (b == full && rest == 0)
                    break;
                const int v = row.p[b];
                // The last byte may hold padding: for w = 10 it gives 2 pixels, and copying all 8
                // would run into the next row of the pixmap.
                const int count = b < full ? 8 : rest;
                if (alpha) {
                    const auto &e = scale == 1 ? expansion.onesAlpha[v] : expansion.bytesAlpha[v];
                    std::memcpy(d, e.data(), size_t(count) * 2);
                    d += count * 2;
                } else {
                    const auto &e = scale == 1 ? expansion.ones[v] : expansion.bytes[v];
                    std::memcpy(d, e.data(), size_t(count));
                    d += count;
                }
            }
            continue;
        }
        if (whole && bpc == 8) {
            if (!alpha) {
                std::memcpy(d, row.p, size_t(rowBytes));
            } else {
                const unsigned char *s = row.p;
                for (int x = 0; x < w; ++x) {
                    std::memcpy(d, s, size_t(components));
                    d[components] = 255;
                    d += n;
                    s += components;
                }
            }
            continue;
        }
        // With an alpha byte, a pixel whose samples the data do not hold in full stays
        // transparent: the page keeps what was under the image there, as in other readers.
        const long long availableBits = row.available * 8;
        long long j = 0;
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < components; ++k, ++j) {
                int v = sampleAt(row, j, bpc);
                if (bpc < 8)
                    v = std::min(255, v * scale);
                *d++ = static_cast<unsigned char>(v);
            }
            // j already points past this pixel, so j * bpc is the bit where it ends. With 3
            // components of 8 bits and 4 bytes available, pixel 0 ends at bit 24 and is kept;
            // pixel 1 ends at 48, beyond 32, and is cleared.
            if (alpha && j * bpc > availableBits) {
                std::memset(d - components, 0, size_t(components) + 1);
                ++d;
            } else if (alpha) {
                *d++ = 255;
            }
        }
    }
}

void gfx_pixmap_decode(gfx_pixmap_t *pix, const float *decode)
{
    if (!pix || !pix->samples || !decode)
        return;
    const int n = pix->n;
    // A lone sample is decoded itself; with more, the last one is taken as alpha and left out.
    const int comps = n == 1 ? 1 : n - 1;
    int lo[32], hi[32];
    bool identity = true;
    for (int k = 0; k < comps && k < 32; ++k) {
        lo[k] = toIntTruncated(decode[2 * k] * 255.0f);
        hi[k] = toIntTruncated(decode[2 * k + 1] * 255.0f);
        if (lo[k] != 0 || hi[k] != 255)
            identity = false;
    }
    // More than 32 components would overrun the tables, so such a pixmap is left unchanged.
    if (identity || comps > 32)
        return;
    // Each component's 256 results looked up: a large image has far more samples than that.
    unsigned char table[32][256];
    for (int k = 0; k < comps; ++k) {
        for (int s = 0; s < 256; ++s) {
            // Rounded division by 255 done with shifts. For an inverted array, lo = 255 and hi =
            // 0, sample 100 gives t = -25372, the shifts give -100, and v is 155. Arrays reaching
            // outside 0..1 can give values beyond a byte, hence the clamp.
            const long long t = ((long long)hi[k] - lo[k]) * s + 128;
            const long long v = lo[k] + ((t + (t >> 8)) >> 8);
            table[k][s] = static_cast<unsigned char>(std::clamp(v, 0LL, 255LL));
        }
    }
    const long long count = (long long)pix->w * pix->h;
    unsigned char *p = pix->samples;
    if (n == 1) {
        const unsigned char *t = table[0];
        for (long long i = 0; i < count; ++i)
            p[i] = t[p[i]];
        return;
    }
    // A transparent pixel (a colour key's, or one the data did not cover) stays all zeros.
    for (long long i = 0; i < count; ++i, p += n) {
        if (p[comps] == 0)
            continue;
        for (int k = 0; k < comps; ++k)
            p[k] = table[k][p[k]];
    }
}

void gfx_pixmap_decode_indexed(gfx_pixmap_t *pix, const float *decode, int maximum)
{
    if (!pix || !pix->samples || !decode || maximum <= 0)
        return;
    const int n = pix->n;
    const int comps = n - 1;
    if (comps < 1 || comps > 32)
        return;
    long long lo[32], step[32];
    bool identity = true;
    for (int k = 0; k < comps; ++k) {
        // Bounds are held as 256ths of an index and step is the change per index. For 4 bits the
        // identity 0 to 15 gives hi = 3840 and step 256; reversed, lo = 3840 and step = -256, so
        // index 4 becomes (3840 - 1024) >> 8 = 11.
        lo[k] = toIntTruncated(decode[2 * k] * 256.0f);
        const long long hi = toIntTruncated(decode[2 * k + 1] * 256.0f);
        step[k] = (hi - lo[k]) / maximum;
        if (lo[k] != 0 || hi != (long long)maximum * 256)
            identity = false;
    }
    if (identity)
        return;
    const long long count = (long long)pix->w * pix->h;
    unsigned char *p = pix->samples;
    for (long long i = 0; i < count; ++i, p += n) {
        for (int k = 0; k < comps; ++k) {
            // The index in 8.8 fixed point.
            const long long e = ((p[k] * 256LL * step[k]) >> 8) + lo[k];
            p[k] = e < 0 ? 0 : static_cast<unsigned char>(std::min(e >> 8, 255LL));
        }
    }
}

gfx_pixmap_t *gfx_pixmap_extract_mask(const gfx_pixmap_t *pix, int luminosity)
{
    if (!pix || pix->n != 2) {
        gfx_internal::log("gfx_pixmap_extract_mask", "source is not gray with alpha");
        return nullptr;
    }
    gfx_pixmap_t *mask = gfx_pixmap_create_for_box(nullptr, gfx_pixmap_box(pix));
    if (!mask || !pix->samples)
        return mask;
    const long long count = (long long)pix->w * pix->h;
    // Each pixel is gray then alpha, so the starting offset picks the channel and the step of 2
    // skips the other.
    const unsigned char *s = pix->samples + (luminosity ? 0 : 1);
    for (long long i = 0; i < count; ++i)
        mask->samples[i] = s[2 * i];
    return mask;
}

void gfx_pixmap_mask_color_key(gfx_pixmap_t *pix, int n, const int *ranges)
{
    if (!pix || !pix->samples || !ranges || n < 1 || n > pix->n)
        return;
    const long long count = (long long)pix->w * pix->h;
    const int stride = pix->n;
    unsigned char *p = pix->samples;
    for (long long i = 0; i < count; ++i, p += stride) {
        bool inside = true;
        // The test stops at the first sample out of range. n may be smaller than the pixel, which
        // leaves alpha out of the test while the clearing below still covers it.
        for (int k = 0; k < n && inside; ++k)
            inside = p[k] >= ranges[2 * k] && p[k] <= ranges[2 * k + 1];
        if (inside)
            std::memset(p, 0, size_t(stride));
    }
}
