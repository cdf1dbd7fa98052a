#pragma once

// The interpreter's font record: a FreeType face (through gfx_font_t) with the maps from
// character codes to CIDs, glyphs and Unicode values, and the horizontal and vertical
// metrics by CID. Counted; pdf_font_info_release (declared with gfx_font_t) drops one
// reference.

#include "graphics/gfx_font.h"

#include <cstdint>

struct cmap_table_t;

struct pdf_width_entry_t
{
    uint16_t first;
    uint16_t last;
    float width; // thousandths of text space, as the font gives it (fractions kept)
};

struct pdf_vertical_entry_t
{
    uint16_t first;
    uint16_t last;
    int16_t x;
    int16_t y;
    int16_t w;
};

struct pdf_font_info_t
{
    enum Flags {
        FixedPitch = 0x1,
        Serif = 0x2,
        Symbolic = 0x4,
        Italic = 0x40,
        ForceBold = 0x40000,
    };

    int refs;
    gfx_font_t *font;
    int flags;
    float italicAngle;
    float ascent;
    float descent;
    float capHeight;
    float xHeight;
    float missingWidth;
    int fileSubstitute; // the face was read from a substitute font file
    cmap_table_t *encoding; // codes to CIDs
    cmap_table_t *unicodeGlyphMap; // CIDs to Unicode, for a substitute face of a CID font
    // A second substitute face for the characters the first lacks (the CJK substitute has
    // no Latin letters), reached through unicodeGlyphMap; null when there is none.
    gfx_font_t *fallbackFont;
    int cidToGlyphLength;
    uint16_t *cidToGlyph;
    cmap_table_t *toUnicode;
    int codeToUnicodeLength;
    uint16_t *codeToUnicode;
    int wmode;
    int hmtxCount;
    int hmtxCapacity;
    pdf_width_entry_t hmtxDefault;
    pdf_width_entry_t *hmtx;
    int vmtxCount;
    int vmtxCapacity;
    pdf_vertical_entry_t vmtxDefault;
    pdf_vertical_entry_t *vmtx;
    int embedded; // the face is the document's own font program
};

pdf_font_info_t *pdf_font_info_create();
void pdf_font_info_keep(pdf_font_info_t *info);
void pdf_font_info_add_width_range(pdf_font_info_t *info, int first, int last, float width);
// A width the file gives, as a finite number of sane size (0 for none).
float pdf_font_info_width_value(double value);
void pdf_font_info_add_vertical_range(pdf_font_info_t *info, int first, int last, int x, int y,
                                      int w);
// Sorts the horizontal (vertical = false) or vertical entries by first CID.
void pdf_font_info_sort_metrics(pdf_font_info_t *info, bool vertical);
pdf_width_entry_t pdf_font_info_width_of(const pdf_font_info_t *info, int cid);
pdf_vertical_entry_t pdf_font_info_vertical_of(const pdf_font_info_t *info, int cid);
// The glyph index of a CID: through the Unicode glyph map, else the CID-to-glyph table (0
// at or past its length), else the CID itself.
int pdf_font_info_glyph_of(const pdf_font_info_t *info, int cid);
// The glyph of a CID in the fallback face, found through its Unicode value; 0 when there is
// no fallback face or it lacks the character.
int pdf_font_info_fallback_glyph_of(const pdf_font_info_t *info, int cid);

// The glyph of a Unicode value in the face's current charmap: u, else 0xF000 + u, else (for
// U+22EF) the glyph of U+2026; 0 when none.
int fontCharIndexOf(FT_Face face, int unicode);
