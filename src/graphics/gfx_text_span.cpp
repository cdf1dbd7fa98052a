/*
 * Keeps runs of positioned glyphs in a growing array and computes a generous box around them.
 * Creating or cloning a span takes a font reference that freeing gives back. Glyphs are appended
 * one by one, and the bounds combine the box of their origins with the font's own box, so the
 * glyph widths are not consulted.
 */
#include "graphics/gfx_text_span.h"

#include "core/gfx_memory.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_object.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

gfx_text_span_t *gfx_text_span_create(gfx_font_t *font, const gfx_matrix_t &matrix, int wmode)
{
    auto *span = static_cast<gfx_text_span_t *>(gfx_malloc(sizeof(gfx_text_span_t)));
    span->font = gfx_object_keep(font);
    span->matrix = matrix;
    span->wmode = wmode;
    span->count = 0;
    span->capacity = 0;
    span->items = nullptr;
    return span;
}

gfx_text_span_t *gfx_text_span_clone(const gfx_text_span_t *span)
{
    auto *copy = static_cast<gfx_text_span_t *>(gfx_malloc(sizeof(gfx_text_span_t)));
    *copy = *span;
    // The record was copied whole, so the copy needs its own font reference and its own items;
    // sharing either would release it twice.
    gfx_object_keep(copy->font);
    copy->capacity = span->count;
    copy->items = static_cast<gfx_glyph_item_t *>(
        gfx_malloc_array(span->count, int(sizeof(gfx_glyph_item_t))));
    if (span->count > 0)
        std::memcpy(copy->items, span->items, sizeof(gfx_glyph_item_t) * size_t(span->count));
    return copy;
}

void gfx_text_span_add_glyph(gfx_text_span_t *span, int glyph, int unicode, float x, float y,
                             float width)
{
    // Grows while one slot is still free: capacity goes from 0 to 64 at the first glyph and to 128
    // at the 64th. The loop also serves clones, whose capacity need not be a multiple of 64: 10
    // becomes 74.
    if (span->count + 1 >= span->capacity) {
        int capacity = span->capacity;
        while (span->count + 1 >= capacity)
            capacity += 64;
        span->items = static_cast<gfx_glyph_item_t *>(
            gfx_realloc_array(span->items, capacity, int(sizeof(gfx_glyph_item_t))));
        span->capacity = capacity;
    }
    span->items[span->count++] = {x, y, width, glyph, unicode};
}

void gfx_text_span_free(gfx_text_span_t *span)
{
    if (!span)
        return;
    gfx_font_drop(span->font);
    std::free(span->items);
    std::free(span);
}

gfx_rect_t gfx_text_span_bounds(const gfx_text_span_t *span, const gfx_matrix_t &ctm)
{
    if (!span || span->count == 0)
        return gfx_empty_rect;
    gfx_rect_t o = {span->items[0].x, span->items[0].y, span->items[0].x, span->items[0].y};
    for (int i = 1; i < span->count; ++i) {
        o.x0 = std::min(o.x0, span->items[i].x);
        o.y0 = std::min(o.y0, span->items[i].y);
        o.x1 = std::max(o.x1, span->items[i].x);
        o.y1 = std::max(o.y1, span->items[i].y);
    }
    // This box covers the glyph origins only; the extent of the shapes is added below.
    const gfx_rect_t t = gfx_rect_transform(ctm, o);

    gfx_matrix_t m = gfx_matrix_concat(span->matrix, ctm);
    // The origins already carry the position, so only the scale and rotation apply to the font
    // box.
    m.e = 0;
    m.f = 0;
    const float *box = span->font ? span->font->bbox : nullptr;
    const float fx0 = box ? box[0] * 0.001f : 0, fy0 = box ? box[1] * 0.001f : 0;
    const float fx1 = box ? box[2] * 0.001f : 0, fy1 = box ? box[3] * 0.001f : 0;
    // The font box's corners under m, without the infinity test of rectangles.
    const gfx_point_t p[4] = {gfx_point_transform(m, fx0, fy0), gfx_point_transform(m, fx1, fy0),
                              gfx_point_transform(m, fx0, fy1), gfx_point_transform(m, fx1, fy1)};
    gfx_rect_t g = {p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < 4; ++i) {
        g.x0 = std::min(g.x0, p[i].x);
        g.y0 = std::min(g.y0, p[i].y);
        g.x1 = std::max(g.x1, p[i].x);
        g.y1 = std::max(g.y1, p[i].y);
    }
    // A side at exactly 0, as with no font or an empty font box, is moved out by 5 so the box
    // keeps some size.
    if (g.x0 == 0)
        g.x0 = -5;
    if (g.y0 == 0)
        g.y0 = -5;
    if (g.x1 == 0)
        g.x1 = 5;
    if (g.y1 == 0)
        g.y1 = 5;

    gfx_rect_t r;
    r.x0 = t.x0 + g.x0 - 2;
    r.x1 = t.x1 + g.x1 + 3;
    // For a glyph at (100, 100) without a font, g runs from -5 to 5, and the box is 93 to 108
    // across and 88 to 113 down in either branch.
    if (ctm.d > 0) {
        r.y0 = t.y0 + g.y0 - g.y1 - 2;
        r.y1 = t.y1 + g.y1 - g.y0 + 3;
    } else {
        r.y0 = t.y0 + 2 * g.y0 - 2;
        r.y1 = t.y1 + 2 * g.y1 + 3;
    }
    return r;
}
