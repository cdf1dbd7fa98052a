/*
 * Exercises the life of a text span: it is created on a font or on none, filled glyph by glyph,
 * cloned, measured and freed. The tests read the span's and font's fields directly, so they pin
 * reference counts, capacity steps and box margins as well as results.
 */
#include "graphics/gfx_font.h"
#include "graphics/gfx_text_span.h"

#include <gtest/gtest.h>

TEST(TextSpan, FontReferenceFollowsSpansAndClones)
{
    gfx_font_t *font = gfx_font_create("F");
    gfx_text_span_t *span = gfx_text_span_create(font, gfx_identity, 0);
    // One reference is the creator's, the other the span's.
    EXPECT_EQ(font->refs, 2);
    gfx_text_span_add_glyph(span, 3, 'a', 1, 2, 500);
    gfx_text_span_t *clone = gfx_text_span_clone(span);
    EXPECT_EQ(font->refs, 3);
    EXPECT_EQ(clone->font, font);
    // The clone is sized to its single item, not to a 64-item step.
    EXPECT_EQ(clone->capacity, 1);
    EXPECT_EQ(clone->items[0].glyph, 3);
    EXPECT_EQ(clone->items[0].width, 500);
    gfx_text_span_free(span);
    gfx_text_span_free(clone);
    // Each free gave back one reference, 3 to 1; the last is the test's own, dropped next.
    EXPECT_EQ(font->refs, 1);
    gfx_font_drop(font);

    // An empty span clones without items.
    gfx_text_span_t *empty = gfx_text_span_create(nullptr, gfx_identity, 1);
    gfx_text_span_t *emptyClone = gfx_text_span_clone(empty);
    EXPECT_EQ(emptyClone->items, nullptr);
    EXPECT_EQ(emptyClone->wmode, 1);
    gfx_text_span_free(empty);
    gfx_text_span_free(emptyClone);
}

TEST(TextSpan, GrowthInStepsOf64Items)
{
    gfx_text_span_t *span = gfx_text_span_create(nullptr, gfx_identity, 0);
    for (int i = 0; i < 63; ++i)
        gfx_text_span_add_glyph(span, i, i, float(i), 0, 0);
    EXPECT_EQ(span->capacity, 64);
    gfx_text_span_add_glyph(span, 63, 63, 63, 0, 0);
    EXPECT_EQ(span->capacity, 128); // the 64th item already makes room for the 65th
    gfx_text_span_free(span);
}

TEST(TextSpan, Bounds)
{
    gfx_font_t *font = gfx_font_create(nullptr);
    gfx_text_span_t *span = gfx_text_span_create(font, gfx_identity, 0);
    // Without glyphs the box has no width: the margins seen below are not added.
    gfx_rect_t r = gfx_text_span_bounds(span, gfx_identity);
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.x1, 0);

    font->bbox[0] = font->bbox[1] = font->bbox[2] = font->bbox[3] = 0;
    gfx_text_span_add_glyph(span, 1, 'a', 100, 200, 0);
    struct Case
    {
        gfx_matrix_t ctm;
        gfx_rect_t want;
    } cases[] = {
        {gfx_identity, {93, 188, 108, 213}},
        {gfx_matrix_scale(1, -1), {93, -212, 108, -187}},
    };
    // With an all-zero font box the glyph still gets 5 units each way in x and 10 in y, then 2 off
    // the low edges and 3 onto the high ones: 100 - 5 - 2 = 93, 200 + 10 + 3 = 213. The flip comes
    // before that last margin: -210 - 2 = -212, -190 + 3 = -187.
    for (const Case &k : cases) {
        r = gfx_text_span_bounds(span, k.ctm);
        EXPECT_EQ(r.x0, k.want.x0);
        EXPECT_EQ(r.y0, k.want.y0);
        EXPECT_EQ(r.x1, k.want.x1);
        EXPECT_EQ(r.y1, k.want.y1);
    }

    // A 10-point font box {0, -200, 1000, 800} under the identity.
    font->bbox[1] = -200;
    font->bbox[2] = 1000;
    font->bbox[3] = 800;
    // Scales the glyph box only; the glyph's position stays (100, 200).
    span->matrix = gfx_matrix_scale(10, 10);
    r = gfx_text_span_bounds(span, gfx_identity);
    EXPECT_FLOAT_EQ(r.x0, 100 - 5 - 2); // G.x0 was 0 and became -5
    EXPECT_FLOAT_EQ(r.x1, 100 + 10 + 3);
    EXPECT_FLOAT_EQ(r.y0, 200 - 2 - 8 - 2);
    EXPECT_FLOAT_EQ(r.y1, 200 + 8 + 2 + 3);
    gfx_text_span_free(span);
    gfx_font_drop(font);
}
