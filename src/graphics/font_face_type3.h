#pragma once

// Type 3 fonts of a document: glyph procedures kept as outlines or images, and the
// transforms that move them with a rotated page. Also the two small Qt transforms that text
// and path objects share: a QPainterPath through an affine matrix, and an image turned by an
// angle.

#include "core/gfx_geometry.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPair>
#include <QString>

#include <memory>

struct pdf_object_graph_t;

// One area a glyph procedure that chooses its own colours paints, in painting order: the
// area in glyph space (with the fill rule it is painted with) and its colour. An invalid
// colour stands for the text's fill colour, or its stroking colour when `stroke` is set.
struct type3_layer_t
{
    QPainterPath area;
    QColor colour;
    bool stroke = false;
};

// One rendered glyph procedure of a Type 3 font.
struct type3_glyph_t
{
    int code = 0; // character code the text objects use
    QString name; // glyph name, used in the font's encoding when written
    QPainterPath path; // outline in glyph space; empty for an image glyph
    // Areas the glyph procedure strokes, as outlines in glyph space to be filled with the
    // nonzero rule in the stroking colour; empty when the procedure strokes nothing.
    QPainterPath strokePath;
    QImage image; // picture; null for an outline glyph
    // The areas of a glyph procedure that sets its own colours, each with its colour, in
    // painting order; also those of a glyph in the text's colours (each colour invalid) that
    // fills areas overlapping each other, which one outline under one fill rule does not
    // carry. Empty otherwise. `path` and `strokePath` still hold all of them.
    QList<type3_layer_t> layers;
    bool mirrored = false; // the image was flipped vertically when it was read
    gfx_matrix_t matrix = gfx_identity; // the glyph's image matrix
    float d1[6] = {0, 0, 0, 0, 0, 0}; // wx, wy, llx, lly, urx, ury
    // The procedure began with d0 (it may paint in colours of its own): a glyph written
    // from its outline says d0 as well, so that readers draw it as they drew the file's
    // (without a cached bitmap of the glyph's box).
    bool coloured = false;
    // The advance the font declares for the glyph's code (its /Widths entry), in glyph space.
    float advance = 0;
    // The procedure as the file holds it, kept when it paints pictures (image XObjects or
    // inline images) or names resources of the font's own (fonts, patterns, graphics states,
    // shadings, colour spaces, forms): the outline and picture above carry neither a coloured
    // picture nor a pattern's or a nested font's paint, so a save writes this. Empty
    // otherwise.
    QByteArray procedure;
    // The images a kept procedure paints, each a copy of the file's object under its
    // resource name: what a save writes when the font's resources cannot be copied whole.
    QList<QPair<QByteArray, std::shared_ptr<const pdf_object_graph_t>>> procedureImages;
    // A copy of the font's /Resources (shared by its glyphs) for a kept procedure, which a
    // save writes as the font's resources; null when it names none or they were not copied.
    std::shared_ptr<const pdf_object_graph_t> procedureResources;
    // The procedure names resources that the font's own /Resources do not hold (a font
    // without them names the page's): the file's font cannot draw it on another page.
    bool namesOtherResources = false;
};

// One Type 3 font of the document. Text objects point at it, so the document keeps each
// font at a stable address.
struct type3_font_t
{
    QString name;
    QString lookupName;
    gfx_matrix_t fontMatrix = {0.001f, 0, 0, 0.001f, 0, 0};
    gfx_rect_t bbox = gfx_empty_rect;
    bool temporary = false;
    int fontId = -1;
    QList<type3_glyph_t> glyphs;

    // The record that carries the code (the last one when several do), or null.
    const type3_glyph_t *glyphForCode(int code) const;
};

// A copy of the path with every point mapped through the matrix (x' = a*x + c*y + e,
// y' = b*x + d*y + f). Element kinds and order are kept; the result has Qt's default
// odd-even fill rule.
QPainterPath transformPainterPath(const QPainterPath &path, const gfx_matrix_t &matrix);

// The image turned by the angle in degrees (fast transformation).
QImage rotateImage(int angle, const QImage &image);

// Turns every glyph of a Type 3 font with a page rotated by 90, 180 or 270 degrees: outlines
// and images are turned, and each glyph's matrix and the font matrix are followed by a
// rotation by minus the angle.
void rotateGlyphRecords(QList<type3_glyph_t> &records, int angle, gfx_matrix_t &matrix);
