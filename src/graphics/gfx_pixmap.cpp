/*
 * Creates, clears, copies, premultiplies and colour-converts reference-counted rasters of 8-bit
 * samples. The pixel at device position (x, y) starts at byte ((y - pix->y) * w + (x - pix->x)) *
 * n, with no padding between rows, so the rectangle functions first intersect their box with the
 * pixmap's own and then work row by row. The create functions end in gfx_pixmap_create_with_data,
 * which limits a pixel to 33 samples; the conversion's 32-entry buffers rely on that limit.
 * Conversion picks one of several routes by colour space and pixel count, and copies alpha
 * unchanged in each of them.
 */
#include "graphics/gfx_pixmap.h"

#include "core/LargePages.h"
#include "graphics/gfx_hash.h"
#include "graphics/gfx_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Distinct colours remembered by one conversion before misses stop being recorded: the
// cache otherwise grows with every new colour of a large photographic image.
constexpr int maxCachedColors = 65536;
constexpr int cacheSlots = 509;

// Truncates instead of rounding, so 0.5 becomes 127.5 and then 127. The negated test also sends a
// not-a-number to 0; a plain s <= 0 would let it through to an undefined cast.
unsigned char toByte(float v)
{
    const float s = v * 255.0f;
    if (!(s > 0.0f))
        return 0;
    if (s >= 255.0f)
        return 255;
    return static_cast<unsigned char>(s);
}

bool sameSize(const gfx_pixmap_t *a, const gfx_pixmap_t *b)
{
    return a->w == b->w && a->h == b->h;
}

// The box must already lie inside the pixmap and the samples must exist, as nothing is checked
// here. 255 goes to colour and alpha alike, so a row needs one memset. Other values are written
// pixel by pixel with alpha forced to 255; at n = 1 there is no colour sample and the single byte
// ends as 255 whatever the value.
void fillRows(gfx_pixmap_t *pix, const gfx_irect_t &box, int value)
{
    const int n = pix->n;
    const int width = box.x1 - box.x0;
    for (int y = box.y0; y < box.y1; ++y) {
        unsigned char *p
            = pix->samples + ((long long)(y - pix->y) * pix->w + (box.x0 - pix->x)) * n;
        if (value == 255) {
            std::memset(p, 255, size_t(width) * size_t(n));
            continue;
        }
        for (int x = 0; x < width; ++x, p += n) {
            std::memset(p, value, size_t(n - 1));
            p[n - 1] = 255;
        }
    }
}

// Conversion of colour bytes between the device spaces.
using FastPath = void (*)(const unsigned char *s, unsigned char *d);

void grayToRgbBytes(const unsigned char *s, unsigned char *d)
{
    d[0] = d[1] = d[2] = s[0];
}
void grayToCmykBytes(const unsigned char *s, unsigned char *d)
{
    d[0] = d[1] = d[2] = 0;
    d[3] = 255 - s[0];
}
// The weights add up to 255, not 256, and the added 255 makes up for it: white gives (255 * 255 +
// 255) >> 8 = 255 and black 255 >> 8 = 0.
void rgbToGrayBytes(const unsigned char *s, unsigned char *d)
{
    d[0] = static_cast<unsigned char>((77 * s[0] + 150 * s[1] + 28 * s[2] + 255) >> 8);
}
// Moves the part common to all three inks into black. RGB 200, 100, 50 gives inks 55, 155, 205, so
// k = 55 and the result is 0, 100, 150, 55.
void rgbToCmykBytes(const unsigned char *s, unsigned char *d)
{
    const int c = 255 - s[0], m = 255 - s[1], y = 255 - s[2];
    const int k = std::min(c, std::min(m, y));
    d[0] = static_cast<unsigned char>(c - k);
    d[1] = static_cast<unsigned char>(m - k);
    d[2] = static_cast<unsigned char>(y - k);
    d[3] = static_cast<unsigned char>(k);
}
void cmykToGrayBytes(const unsigned char *s, unsigned char *d)
{
    // The sum can pass 255: full cyan with full black gives 77 + 255 = 332. It is capped before
    // the subtraction so that the byte cannot wrap round to a light grey.
    const int sum = gfx_mul255(s[0], 77) + gfx_mul255(s[1], 150) + gfx_mul255(s[2], 28) + s[3];
    d[0] = static_cast<unsigned char>(255 - std::min(255, sum));
}
void cmykToRgbBytes(const unsigned char *s, unsigned char *d)
{
    const float cmyk[4] = {s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f, s[3] / 255.0f};
    float rgb[3];
    gfx_cmyk_to_rgb(cmyk, rgb);
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<unsigned char>(rgb[i] * 255.0f);
}

// Spaces are matched by address, so only the shared device objects qualify. Any other pair,
// including two equal spaces, yields nullptr and takes the general route in gfx_pixmap_convert.
FastPath fastPathFor(const gfx_colorspace_t *src, const gfx_colorspace_t *dst)
{
    const gfx_colorspace_t *gray = gfx_colorspace_device_gray();
    const gfx_colorspace_t *rgb = gfx_colorspace_device_rgb();
    const gfx_colorspace_t *cmyk = gfx_colorspace_device_cmyk();
    if (src == gray && dst == rgb)
        return grayToRgbBytes;
    if (src == gray && dst == cmyk)
        return grayToCmykBytes;
    if (src == rgb && dst == gray)
        return rgbToGrayBytes;
    if (src == rgb && dst == cmyk)
        return rgbToCmykBytes;
    if (src == cmyk && dst == gray)
        return cmykToGrayBytes;
    if (src == cmyk && dst == rgb)
        return cmykToRgbBytes;
    return nullptr;
}

// One pixel through the colour conversion of single colours.
void convertPixel(const gfx_colorspace_t *ss, const gfx_colorspace_t *ds, const float *in,
                  unsigned char *d)
{
    float out[32];
    gfx_color_convert(ss, in, ds, out);
    for (int i = 0; i < ds->n; ++i)
        d[i] = toByte(out[i]);
}

} // namespace

gfx_pixmap_t *gfx_pixmap_create_with_data(gfx_colorspace_t *cs, int w, int h,
                                          unsigned char *samples)
{
    const int n = cs ? cs->n + 1 : 1;
    if (w < 0 || h < 0 || n < 1 || n > 33 || !gfx_internal::sizeOk((long long)w * h, n)) {
        gfx_internal::log("gfx_pixmap_create_with_data", "pixmap size out of range");
        return nullptr;
    }
    // The samples of a document's image can be large enough for the system to refuse
    // them: that fails this pixmap, not the process.
    unsigned char *owned = nullptr;
    // A pixmap of zero width or height is valid. Without a caller's buffer it allocates nothing
    // and keeps a null samples pointer, which the functions below test for before they touch
    // pixels.
    const size_t bytes = size_t(w) * size_t(h) * size_t(n);
    if (!samples && bytes > 0) {
        owned = static_cast<unsigned char *>(mallocPreferLargePages(bytes));
        if (!owned) {
            gfx_internal::log("gfx_pixmap_create_with_data", "out of memory for the samples");
            return nullptr;
        }
    }
    // The samples are obtained before the header, so a refusal above leaves nothing to undo. The
    // zeroed header starts at position 0, 0 with no mask and src_bpc 0.
    auto *pix = static_cast<gfx_pixmap_t *>(gfx_internal::allocZeroed(1, sizeof(gfx_pixmap_t)));
    pix->refs = 1;
    pix->w = w;
    pix->h = h;
    pix->n = n;
    pix->interpolate = 1;
    pix->xres = 96;
    pix->yres = 96;
    pix->colorspace = gfx_colorspace_keep(cs);
    if (samples) {
        pix->samples = samples;
        pix->free_samples = 0;
    } else {
        pix->samples = owned;
        pix->free_samples = 1;
    }
    return pix;
}

gfx_pixmap_t *gfx_pixmap_create(gfx_colorspace_t *cs, int w, int h)
{
    return gfx_pixmap_create_with_data(cs, w, h, nullptr);
}

gfx_pixmap_t *gfx_pixmap_create_for_box(gfx_colorspace_t *cs, const gfx_irect_t &box)
{
    // Subtracted in 64 bits because a box from a large negative to a large positive coordinate has
    // a width beyond int.
    const long long w = (long long)box.x1 - box.x0;
    const long long h = (long long)box.y1 - box.y0;
    if (w < 0 || h < 0 || w > 2147483647 || h > 2147483647) {
        gfx_internal::log("gfx_pixmap_create_for_box", "box out of range");
        return nullptr;
    }
    gfx_pixmap_t *pix = gfx_pixmap_create_with_data(cs, int(w), int(h), nullptr);
    if (pix) {
        pix->x = box.x0;
        pix->y = box.y0;
    }
    return pix;
}

void gfx_pixmap_drop(gfx_pixmap_t *pix)
{
    // The null test also ends the recursion into the mask, which is itself a counted pixmap. A
    // buffer passed in by the caller stays untouched, since free_samples is 0 for it.
    if (!pix || --pix->refs > 0)
        return;
    gfx_pixmap_drop(pix->mask);
    gfx_colorspace_drop(pix->colorspace);
    if (pix->free_samples)
        std::free(pix->samples);
    std::free(pix);
}

long long gfx_pixmap_size(const gfx_pixmap_t *pix)
{
    return pix ? (long long)pix->w * pix->h * pix->n : 0;
}

void gfx_pixmap_clear(gfx_pixmap_t *pix)
{
    if (pix && pix->samples)
        std::memset(pix->samples, 0, size_t(gfx_pixmap_size(pix)));
}

void gfx_pixmap_clear_rect(gfx_pixmap_t *pix, const gfx_irect_t &box)
{
    if (!pix || !pix->samples)
        return;
    const gfx_irect_t b = gfx_irect_intersect(box, gfx_pixmap_box(pix));
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return;
    const size_t rowBytes = size_t(b.x1 - b.x0) * size_t(pix->n);
    for (int y = b.y0; y < b.y1; ++y)
        std::memset(pix->samples + ((long long)(y - pix->y) * pix->w + (b.x0 - pix->x)) * pix->n, 0,
                    rowBytes);
}

void gfx_pixmap_clear_with_value(gfx_pixmap_t *pix, int value)
{
    if (!pix || !pix->samples)
        return;
    // Only the low eight bits of value count, so 256 acts as 0 and -1 as 255.
    fillRows(pix, gfx_pixmap_box(pix), value & 255);
}

void gfx_pixmap_clear_rect_with_value(gfx_pixmap_t *pix, int value, gfx_irect_t &box)
{
    if (!pix)
        return;
    // Written back before the tests below, so the caller sees the narrowed box even when nothing
    // is filled. Only a null pixmap leaves it as it was.
    box = gfx_irect_intersect(box, gfx_pixmap_box(pix));
    if (box.x0 >= box.x1 || box.y0 >= box.y1 || !pix->samples)
        return;
    fillRows(pix, box, value & 255);
}

void gfx_pixmap_copy_rect(gfx_pixmap_t *dst, const gfx_pixmap_t *src, gfx_irect_t &box)
{
    if (!dst || !src)
        return;
    box = gfx_irect_intersect(box, gfx_pixmap_box(dst));
    box = gfx_irect_intersect(box, gfx_pixmap_box(src));
    // Pixmaps with different n copy nothing, although box has already been narrowed by then.
    if (box.x0 >= box.x1 || box.y0 >= box.y1 || dst->n != src->n || !dst->samples || !src->samples)
        return;
    const int n = src->n;
    const size_t rowBytes = size_t(box.x1 - box.x0) * size_t(n);
    for (int y = box.y0; y < box.y1; ++y) {
        const unsigned char *s
            = src->samples + ((long long)(y - src->y) * src->w + (box.x0 - src->x)) * n;
        unsigned char *d
            = dst->samples + ((long long)(y - dst->y) * dst->w + (box.x0 - dst->x)) * n;
        // memmove allows the two rows to overlap, as they do when source and destination share
        // their samples.
        std::memmove(d, s, rowBytes);
    }
}

gfx_irect_t gfx_pixmap_box(const gfx_pixmap_t *pix)
{
    return {pix->x, pix->y, int((long long)pix->x + pix->w), int((long long)pix->y + pix->h)};
}

gfx_rect_t gfx_pixmap_bounds(const gfx_pixmap_t *pix)
{
    const gfx_irect_t b = gfx_pixmap_box(pix);
    return {float(b.x0), float(b.y0), float(b.x1), float(b.y1)};
}

void gfx_pixmap_premultiply(gfx_pixmap_t *pix)
{
    // With n = 1 the only sample is alpha, so there is nothing to multiply.
    if (!pix || !pix->samples || pix->n < 2)
        return;
    const int n = pix->n;
    const long long count = (long long)pix->w * pix->h;
    unsigned char *p = pix->samples;
    for (long long i = 0; i < count; ++i, p += n) {
        const int a = p[n - 1];
        // A sample of 200 under alpha 128 becomes 100. Nothing records that this was done, so a
        // second call would multiply again and give 50.
        for (int k = 0; k < n - 1; ++k)
            p[k] = static_cast<unsigned char>(gfx_mul255(p[k], a));
    }
}

void gfx_pixmap_convert(const gfx_pixmap_t *src, gfx_pixmap_t *dst)
{
    if (!src || !dst)
        return;
    const gfx_colorspace_t *ss = src->colorspace;
    const gfx_colorspace_t *ds = dst->colorspace;
    if (!ss || !ds || !sameSize(src, dst) || src->n != ss->n + 1 || dst->n != ds->n + 1) {
        gfx_internal::log("gfx_pixmap_convert", "pixmaps do not match");
        return;
    }
    if (src->mask) {
        gfx_pixmap_t *old = dst->mask;
        // The new mask is kept before the old one is dropped: if both are the same object,
        // dropping first could free it. A source without a mask leaves the destination's own mask
        // in place.
        dst->mask = gfx_object_keep(src->mask);
        gfx_pixmap_drop(old);
    }
    dst->interpolate = src->interpolate;
    if (!src->samples || !dst->samples)
        return;

    const int sn = src->n, dn = dst->n;
    const int sc = sn - 1, dc = dn - 1;
    const long long count = (long long)src->w * src->h;
    const unsigned char *s = src->samples;
    unsigned char *d = dst->samples;

    // The byte functions write colour only, so alpha is copied after each call.
    if (FastPath fast = fastPathFor(ss, ds)) {
        for (long long i = 0; i < count; ++i, s += sn, d += dn) {
            fast(s, d);
            d[dc] = s[sc];
        }
        return;
    }

    float in[32] = {};
    // Lab components are not in the range 0 to 1: L is spread over 0 to 100, and a and b are
    // shifted to -128 to 127. The general route below would divide all three by 255.
    if (sc == 3 && std::strcmp(ss->name, "Lab") == 0) {
        for (long long i = 0; i < count; ++i, s += sn, d += dn) {
            in[0] = s[0] / 255.0f * 100.0f;
            in[1] = float(s[1] - 128);
            in[2] = float(s[2] - 128);
            convertPixel(ss, ds, in, d);
            d[dc] = s[sc];
        }
        return;
    }

    // Below 256 pixels each one is converted directly; the table further down would alone cost 256
    // conversions.
    if (count < 256) {
        for (long long i = 0; i < count; ++i, s += sn, d += dn) {
            for (int k = 0; k < sc; ++k)
                in[k] = s[k] / 255.0f;
            convertPixel(ss, ds, in, d);
            d[dc] = s[sc];
        }
        return;
    }

    if (sc > 1) {
        // Images hold few distinct colours as a rule: remember where each colour's
        // converted bytes were first written and copy them for every repetition.
        gfx_hash_table_t *cache = gfx_hash_table_create(cacheSlots, sc);
        for (long long i = 0; i < count; ++i, s += sn, d += dn) {
            // The key is the sc colour bytes without alpha, so pixels that differ only in alpha
            // share an entry.
            if (const auto *hit
                = static_cast<const unsigned char *>(gfx_hash_table_find(cache, s))) {
                std::memcpy(d, hit, size_t(dc));
            } else {
                for (int k = 0; k < sc; ++k)
                    in[k] = s[k] / 255.0f;
                convertPixel(ss, ds, in, d);
                // The entry points into dst itself, so it is inserted only after convertPixel has
                // filled those bytes. Once the limit is reached, new colours are still converted
                // but no longer stored.
                if (cache->load < maxCachedColors)
                    gfx_hash_table_insert(cache, s, d);
            }
            d[dc] = s[sc];
        }
        gfx_hash_table_free(cache);
        return;
    }

    // One component: a table of all 256 converted colours.
    auto *table = static_cast<unsigned char *>(gfx_internal::allocArray(256, 32));
    // Entry v starts at v * 32, which leaves room for the largest possible number of destination
    // components; only dc bytes of it are used.
    for (int v = 0; v < 256; ++v) {
        in[0] = v / 255.0f;
        convertPixel(ss, ds, in, table + v * 32);
    }
    for (long long i = 0; i < count; ++i, s += sn, d += dn) {
        if (sc == 1)
            std::memcpy(d, table + s[0] * 32, size_t(dc));
        else
            convertPixel(ss, ds, in, d); // a source without colour components
        d[dc] = s[sc];
    }
    std::free(table);
}
