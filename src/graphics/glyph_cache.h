#pragma once

#include <QImage>
#include <QRgb>

#include <ft2build.h>
#include FT_FREETYPE_H

// Rendered glyphs of the document's faces, kept so that a page paints each distinct glyph
// once rather than once per occurrence and per paint.
//
// A glyph is rendered by FreeType at size 1 with a 2x2 transform and no hinting, its origin
// moved right by a quarter-pixel phase, so its coverage depends on the face, the glyph index,
// the four matrix entries and the phase only: those are the key. Only faces registered in a
// FontFaceList are cached (their entry drops the face's glyphs when it closes the face, so a later
// face at the same address never finds them). The cache is shared by every thread; its size is
// bounded.

struct cached_glyph_t
{
    int left = 0; // bitmap origin relative to the glyph origin, in pixels (FreeType's
    int top = 0; // bitmap_left and bitmap_top)
    int width = 0;
    int rows = 0;
    QImage coverage; // Format_Alpha8, width x rows; null for an empty glyph
};

struct glyph_key_t
{
    FT_UInt glyphId = 0;
    FT_Fixed xx = 0, xy = 0, yx = 0, yy = 0;
    // The glyph origin's offset across inside its pixel, in quarters (0 to 3).
    int phase = 0;
    bool operator==(const glyph_key_t &o) const
    {
        return glyphId == o.glyphId && xx == o.xx && xy == o.xy && yx == o.yx && yy == o.yy
            && phase == o.phase;
    }
};

namespace glyph_cache {

// Whether glyphs of the face may be cached (a face registered in a FontFaceList).
bool cacheable(FT_Face face);
// The glyph, when cached.
bool find(FT_Face face, const glyph_key_t &key, cached_glyph_t &out);
// Keeps the glyph rendered in the face's glyph slot under the key.
cached_glyph_t store(FT_Face face, const glyph_key_t &key, const FT_GlyphSlot slot);
// The glyph's coverage as the alpha of one colour (premultiplied ARGB; the colour's own
// alpha is not used), kept for the colour last asked for that glyph.
QImage colored(FT_Face face, const glyph_key_t &key, const cached_glyph_t &glyph, QRgb color);
// The advance of a glyph at size 1000 with no transform (26.6), cached like the glyphs;
// `compute` is called once when it is not known.
FT_Pos advance(FT_Face face, FT_UInt glyphId, FT_Pos (*compute)(FT_Face, FT_UInt));
// Drops every glyph of the face; called before the face is closed.
void forgetFace(FT_Face face);

} // namespace glyph_cache
