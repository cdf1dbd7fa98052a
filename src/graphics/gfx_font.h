#pragma once

#include "core/gfx_geometry.h"
#include "graphics/gfx_object.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// A font of the graphics core: a FreeType face (none for Type 3 fonts) with the names,
// box and Type 3 data the interpreter and the drawing device need. Counted:
// gfx_object_keep adds a reference and gfx_font_drop removes one; every keep, including
// the one a text span takes, is matched by one drop.
struct gfx_font_t
{
    int refs;
    char name[32]; // "NULL" when created without a name
    char second_name[1024]; // the PDF font name or the resource name; empty at creation
    int size; // the last font size set with the font, truncated
    int object_number; // object number of the font dictionary
    FT_Face face;
    int substitute; // 1 when the face comes from a Droid substitute file
    unsigned char *data; // the font program the face was opened from; owned (malloc)
    int data_length;
    float bbox[4]; // x0, y0, x1, y1 in thousandths of an em
    gfx_matrix_t t3matrix; // FontMatrix of a Type 3 font
    int t3; // 1 for Type 3 fonts, drawn glyph by glyph
    float *t3widths; // 256 widths by character code, owned (malloc), or none
};

// A new font with one reference, the name cut to 31 characters ("NULL" for none), box
// {0, 0, 1000, 1000} and every other field 0 or none.
gfx_font_t *gfx_font_create(const char *name);
// Opens face `index` of the font program in data through the shared FreeType library.
// 0 with *out set, or -1 (no font). The data is not copied: it must outlive the face, and
// the caller hands it over by storing it in the font's data field.
int gfx_font_create_from_memory(gfx_font_t **out, const unsigned char *data, int length, int index);
// Removes one reference; the last closes the face (and the shared library with the last
// open face) and frees the font data, the Type 3 widths and the record. None is ignored.
void gfx_font_drop(gfx_font_t *font);
using gfx_font_handle = gfx_handle<gfx_font_t, gfx_font_drop>;

// Number of faces currently open through the shared library (for tests and diagnostics).
int gfx_font_open_face_count();

// The interpreter's counted font record. Its release is defined with the font records; it
// drops one reference and the last one drops the record's gfx_font_t and CMaps and frees
// its tables.
struct pdf_font_info_t;
void pdf_font_info_release(pdf_font_info_t *info);
