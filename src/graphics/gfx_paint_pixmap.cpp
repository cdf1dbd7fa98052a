/*
 * Combines pixmaps that lie at their own origins in one shared coordinate space. Each operation
 * first intersects the boxes, then walks the common rows, either handing them to the span painters
 * or scaling the samples in place. Null pixmaps, unsuitable sample counts and an empty
 * intersection leave the destination unchanged.
 */
#include "graphics/gfx_paint.h"

#include "core/DebugLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The point must lie inside the pixmap's box, since a negative offset would wrap in size_t. Rows
// are packed without padding: with origin (10, 20), w 100 and n 4, point (12, 21) is at byte (1 *
// 100 + 2) * 4 = 408.
inline unsigned char *pixelAt(const gfx_pixmap_t *p, int x, int y)
{
    return p->samples + ((size_t(y - p->y) * size_t(p->w)) + size_t(x - p->x)) * size_t(p->n);
}

} // namespace

void gfx_pixmap_paint_alpha(gfx_pixmap_t *dst, const gfx_pixmap_t *src, int alpha)
{
    if (!dst || !src || dst->n != src->n || alpha <= 0)
        return;
    const gfx_irect_t b = gfx_irect_intersect(gfx_pixmap_box(dst), gfx_pixmap_box(src));
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return;
    for (int y = b.y0; y < b.y1; ++y)
        gfx_paint_span_alpha(pixelAt(dst, b.x0, y), pixelAt(src, b.x0, y), src->n, b.x1 - b.x0,
                             alpha);
}

void gfx_pixmap_apply_mask(gfx_pixmap_t *dst, const gfx_pixmap_t *mask, const gfx_irect_t *limit)
{
    if (!dst || !mask || mask->n != 1)
        return;
    gfx_irect_t b = gfx_irect_intersect(gfx_pixmap_box(dst), gfx_pixmap_box(mask));
    if (limit)
        b = gfx_irect_intersect(b, *limit);
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return;
    const int n = dst->n;
    const int count = b.x1 - b.x0;
    for (int y = b.y0; y < b.y1; ++y) {
        unsigned char *d = pixelAt(dst, b.x0, y);
        const unsigned char *m = pixelAt(mask, b.x0, y);
        int i = 0;
        while (i < count) {
            // A clip's coverage is mostly whole runs of full (nothing to do) or empty (the
            // pixels become transparent) values: eight mask bytes are tested at once.
            if (i + 8 <= count) {
                // The bound above keeps the read inside the row; memcpy allows any alignment, so a
                // run may start at any pixel.
                uint64_t word;
                std::memcpy(&word, m + i, 8);
                if (word == ~uint64_t(0) || word == 0) {
                    if (word == 0)
                        std::memset(d, 0, size_t(8 * n));
                    i += 8;
                    d += 8 * n;
                    continue;
                }
            }
            // Full coverage expands to 256 and needs no work. Coverage 128 becomes 129, taking a
            // sample of 200 to 100; alpha is scaled with the colours, so the pixel stays
            // premultiplied.
            const int v = gfx_expand(m[i]);
            if (v != 256) {
                for (int k = 0; k < n; ++k)
                    d[k] = static_cast<unsigned char>((v * d[k]) >> 8);
            }
            ++i;
            d += n;
        }
    }
}

void gfx_pixmap_paint_mask(gfx_pixmap_t *dst, const gfx_pixmap_t *src, const gfx_pixmap_t *mask,
                           const gfx_irect_t *limit)
{
    if (!dst || !src || !mask || dst->n != src->n || mask->n != 1)
        return;
    gfx_irect_t b = gfx_irect_intersect(gfx_pixmap_box(dst), gfx_pixmap_box(src));
    b = gfx_irect_intersect(b, gfx_pixmap_box(mask));
    if (limit)
        b = gfx_irect_intersect(b, *limit);
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return;
    // Each pointer is found separately because the three pixmaps may differ in origin and width.
    for (int y = b.y0; y < b.y1; ++y)
        gfx_paint_span_mask(pixelAt(dst, b.x0, y), pixelAt(src, b.x0, y), pixelAt(mask, b.x0, y),
                            src->n, b.x1 - b.x0);
}
