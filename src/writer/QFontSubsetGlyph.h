#pragma once

// One glyph of the subset font program: a path in font units (y downwards, lines and cubic
// curves) becomes a TrueType simple-glyph description at 2048 units per em, y upwards, with
// the cubic curves approximated by quadratic pieces through integer halving.

#include <QByteArray>
#include <QList>
#include <QPainterPath>

#include <ft2build.h>
#include FT_FREETYPE_H

// Point flags: 1 on curve; 2 x is one byte; 4 y is one byte; 16 x repeats the previous x, or
// (with 2) the one-byte x is positive; 32 likewise for y.
struct ttf_point_t
{
    qint16 x = 0;
    qint16 y = 0;
    quint8 flags = 0;
};

struct ttf_glyph_t
{
    quint16 index = 0; // subset number
    qint16 xMin = 0;
    qint16 xMax = 0;
    qint16 yMin = 0;
    qint16 yMax = 0;
    quint16 advanceWidth = 0;
    qint16 lsb = 0;
    quint16 numContours = 0;
    quint16 numPoints = 0;
    QByteArray data; // the glyph description
};

// Coordinates of the program stay within this magnitude, so that the difference of any two
// is a valid 16-bit delta.
inline constexpr int kSubsetCoordinateLimit = 16383;

// The nearest integer, halves going up (2.5 gives 3, -2.5 gives -2).
int subsetRound(double v);

// The glyph description of a path; advance, lsb and the path are in font units of an em of
// `em` units. A path of at most one element gives an empty glyph.
ttf_glyph_t makeSubsetGlyph(int index, const QPainterPath &path, double advance, double lsb,
                            double em);
// The glyph description of points already quadratic (on-curve flag 1, off-curve 0, y up, in
// 2048 units per em), as a TrueType outline reads: no conversion, so a glyph saved again
// keeps every coordinate.
ttf_glyph_t makeSubsetGlyph(int index, QList<ttf_point_t> points, const QList<int> &contourEnds,
                            double advance, double em);
// The points of a FreeType outline of only lines and quadratic arcs (a TrueType glyph), in
// units of `unitsPerPoint` per outline unit scaled to 2048 per em of `em` units; false (and
// nothing appended) for an outline with cubic arcs or broken contours.
bool quadraticOutlinePoints(const FT_Outline &outline, double unitsPerPoint, double em,
                            QList<ttf_point_t> &points, QList<int> &contourEnds);
// Appends the path's points (scaled to 2048 units per em, y flipped, cubic curves as quadratic
// pieces) and the index of each contour's last point.
void pathToTrueTypePoints(const QPainterPath &path, QList<ttf_point_t> &points,
                          QList<int> &contourEnds, double em);
// Rewrites the points into deltas with their flags; returns the byte size of the x and y
// coordinate arrays.
int encodePointDeltas(QList<ttf_point_t> &points);
// Fills the glyph's description, contour and point counts.
void packGlyphData(ttf_glyph_t &glyph, const QList<ttf_point_t> &points,
                   const QList<int> &contourEnds, int coordinateSize);
