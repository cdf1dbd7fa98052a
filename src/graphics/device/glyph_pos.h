#pragma once

#include "graphics/gfx_text_span.h"

#include <QMetaType>
#include <QtGlobal>

// One glyph of a text object. An entry whose glyph id is gfx_glyph_continuation stands at the
// place of the glyph before it and carries one more of that glyph's characters.
struct glyph_pos_t
{
    double x = 0; // origin, page units
    double y = 0; // origin on the baseline, page units (y downwards)
    qint32 width = 0; // advance the PDF font declares, thousandths of an em; <= 0: none
    qint32 bitmapTop = 0; // baseline to top of the rendered glyph, page units
    qint32 bitmapRows = 0; // height of the rendered glyph, page units
    qint32 bitmapWidth = 0; // width of the rendered glyph, page units
    qint32 bitmapLeft = 0; // origin to left edge of the rendered glyph, page units
};

Q_DECLARE_METATYPE(glyph_pos_t)

// How the glyph origins of a text object meet the device's pixel grid when its glyphs are
// painted from rendered bitmaps.
//   Floor: the baseline lies on the pixel row its origin falls in, and the origin moves left
//     to the quarter pixel it falls in (the bitmap is rendered at that quarter), which is how
//     the raster device places glyph outlines; PDF pages, whose peers draw text the same way.
//   Nearest: the origin is rounded to the nearest whole pixel both ways, as XPS viewers
//     place glyphs; XPS pages.
enum class GlyphSnap : quint8 { Floor = 0, Nearest = 1 };
