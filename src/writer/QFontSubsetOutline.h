#pragma once

// Glyph outlines from FreeType faces for the subset font program: outline glyphs as paths in
// font units (quadratic arcs become cubic curves) and one-bit bitmap glyphs traced into
// contours along their pixel edges. Paths run y downwards, one subpath per contour, and every
// contour ends on its start point.

#include <QPainterPath>
#include <QPointF>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

// Scales the slot's outline (relative to units_per_EM x 64, which leaves it unchanged), checks
// it and appends it to the path at origin, y downwards. Returns the number of contours; 0 when
// the slot holds no outline or a broken one (logged).
int outlineToPath(FT_Face face, FT_GlyphSlot slot, const QPointF &origin, QPainterPath &path,
                  FT_Long xScale, FT_Long yScale);

// Traces the set pixels of a one-bit bitmap (rows of `pitch` bytes, most significant bit
// first, from the top) into closed contours along the pixel edges, offset by (x0, y0):
// filled areas clockwise in y-down coordinates, holes the other way.
void bitmapToPath(double x0, double y0, const uchar *bits, int pitch, int width, int height,
                  QPainterPath &path);

// Follows the edge flags of the corner grid ((width + 1) x (height + 1) corners; bit 1 edge to
// the right, 2 down, 4 left, 8 up) from one corner around one contour, clearing every flag it
// follows, and appends the contour to the path.
void traceBitmapContour(double x0, double y0, std::vector<int> &grid, int column, int row,
                        int width, int height, QPainterPath &path);
