#pragma once

#include "core/gfx_geometry.h"

struct gfx_font_t;

// The glyph of an item that carries a further character of the glyph before it: a glyph
// whose character is several characters (a ligature read as "fi") is one drawn item with the
// first character and, for each further one, an item of this glyph at the same place. Being
// negative, it is never drawn; it keeps one entry per character in a run's characters,
// positions and glyph ids, so that characters and glyphs stay paired one to one.
constexpr int gfx_glyph_continuation = -2;

// One positioned glyph of a text span.
struct gfx_glyph_item_t
{
    float x, y; // glyph origin in the space of the span's matrix
    float width; // advance width in thousandths of text space, or 0 when unknown
    int glyph; // glyph index in the font; negative items are not drawn
    int unicode; // Unicode value of the glyph's character
};

// A run of positioned glyphs in one font sharing one text rendering matrix (whose
// translation is 0: the glyph positions carry it). The span holds one reference to its
// font, clones included, and releases it when it is freed.
struct gfx_text_span_t
{
    gfx_font_t *font;
    gfx_matrix_t matrix;
    int wmode; // 0 horizontal, 1 vertical
    int count;
    int capacity;
    gfx_glyph_item_t *items;
};

gfx_text_span_t *gfx_text_span_create(gfx_font_t *font, const gfx_matrix_t &matrix, int wmode);
// A copy with its own reference to the same font; its capacity equals its count.
gfx_text_span_t *gfx_text_span_clone(const gfx_text_span_t *span);
void gfx_text_span_add_glyph(gfx_text_span_t *span, int glyph, int unicode, float x, float y,
                             float width);
// Frees the items and the record and releases the font reference.
void gfx_text_span_free(gfx_text_span_t *span);
// Box of the span under ctm, with margins so that it never degenerates.
gfx_rect_t gfx_text_span_bounds(const gfx_text_span_t *span, const gfx_matrix_t &ctm);
