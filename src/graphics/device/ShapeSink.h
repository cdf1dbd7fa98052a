#pragma once

// The receiver of the page objects that the draw device makes in edit mode: paths, images
// and text become shapes of one page slot, and the fonts that text refers to are registered
// once per document. The document model implements it; tests and the probe record the calls.
//
// Threads: the device calls these operations on the thread that reads the page while other
// threads may paint shapes that share the same faces and Type 3 fonts, so implementations
// guard their font lists. Geometry is in page units (points, y down, origin at the top left
// of the page slot), already turned with the page.

#include "core/gfx_geometry.h"
#include "graphics/device/glyph_pos.h"
#include "graphics/font_face_type3.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>

struct gfx_stroke_state_t;
struct pdf_layer_t;
class TileReplay;
struct pdf_object_graph_t;
struct pdf_shading_source_t;
struct pdf_colour_source_t;

class ShapeSink
{
public:
    virtual ~ShapeSink() = default;

    // A Path shape. With a stroke state the shape's line style takes its caps, join and
    // miter limit, and its width, dash phase and dashes multiplied by the factor. The
    // annotation number is -1 outside the annotation pass. page -1: the current page. The
    // blend mode (gfx_bm_*, 0 normal) is how the path is composited with what lies below.
    virtual void addPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                              const QPainterPath &path, const QPainterPath &clipPath,
                              const QBrush &brush, const QPen &pen, int page, int blendMode = 0)
        = 0;

    // The Path shape just added to the page has subpaths (numbered by their move-to elements,
    // from 0) that end where they began without being closed: a save writes them open, as
    // read, since readers fill and stroke a closed subpath differently from an open one.
    virtual void setOpenSubpaths(int page, const QList<qint32> &subpaths)
    {
        (void)page;
        (void)subpaths;
    }

    // The invisible text run just added to the page (text that only clips) made the clip
    // the shapes after it are drawn under: a save may write the run as a clip again where
    // every shape after it keeps that clip.
    virtual void setTextClipResult(int page, const QPainterPath &clip)
    {
        (void)page;
        (void)clip;
    }

    // The path or text shape just added to the page was painted in these colours as the file
    // gave them (null: a side not painted, or not kept): a save writes them so while the
    // shape still shows them.
    virtual void setShapeColourSources(int page, std::shared_ptr<const pdf_colour_source_t> fill,
                                       std::shared_ptr<const pdf_colour_source_t> stroke)
    {
        (void)page;
        (void)fill;
        (void)stroke;
    }

    // The picture just added to the page is composited with this blend mode (an image drawn
    // under a blend mode other than normal), as path shapes are given theirs.
    virtual void setShapeBlendMode(int page, int blendMode)
    {
        (void)page;
        (void)blendMode;
    }

    // The shape just added to the page was drawn below the `count` shapes added before it:
    // it moves below them.
    virtual void moveLastShapeBack(int page, int count)
    {
        (void)page;
        (void)count;
    }

    // The picture just added to the page is a file's image that does not ask to be
    // interpolated: enlarged more than twice, it shows its samples as blocks of pixels, as
    // the raster path and other readers draw it, instead of smoothing them into each other.
    virtual void setImageUnsmoothed(int page) { (void)page; }

    // The optional content the shapes added from now on belong to (null: none). A shape of
    // a hidden layer is kept for saving but never shown.
    virtual void setShapeLayer(std::shared_ptr<const pdf_layer_t> layer) { (void)layer; }

    // An Image shape in black with the image as it is (a buffer of the page's raster content).
    virtual void addImageShape(const QPainterPath &clipPath, const QRectF &rect,
                               const QImage &image, int page, bool atZoom)
        = 0;

    // The image shape just added to the page holds tiles of a pattern cell: the cell's calls,
    // to draw them again at the scale the page is painted at.
    virtual void setTileReplay(int page, std::shared_ptr<const TileReplay> replay)
    {
        (void)page;
        (void)replay;
    }

    // The image shape just added to the page shows `image` (the picture handed to
    // addPDFImageData, before it was placed) as it was read from this file object: a save may
    // write the object itself while the shape keeps that picture. `placement` maps the
    // object's unit square onto the unit square of the shape's rectangle (y down). `opacity`
    // (0..255) is the fill opacity the object was drawn with, which the picture holds.
    virtual void setImageSource(int page, const QImage &image,
                                std::shared_ptr<const pdf_object_graph_t> source,
                                const QTransform &placement, int opacity = 255)
    {
        (void)page;
        (void)image;
        (void)source;
        (void)placement;
        (void)opacity;
    }

    // The image shape just added to the page shows `image` (as handed to addPDFImageData) as
    // painted from this shading: a save may paint the shading while the shape keeps that
    // picture.
    virtual void setShadingSource(int page, const QImage &image,
                                  std::shared_ptr<const pdf_shading_source_t> source)
    {
        (void)page;
        (void)image;
        (void)source;
    }

    // An Image shape from a PDF image whose unit square the image matrix (PDF user space)
    // maps onto the rectangle; an image mask paints its set samples in the colour.
    virtual void addPDFImageData(const QPainterPath &clipPath, const QRectF &rect,
                                 const QImage &image, int page, const gfx_matrix_t &imageMatrix,
                                 bool isMask, const QColor &colour)
        = 0;

    // A Text shape drawn with the document's font face at faceIndex. The opacity is 0..1;
    // `snap` is how its glyphs meet the pixel grid (the format's own rule).
    virtual void addTextShape(const QPainterPath &clipPath, double strokeWidth,
                              const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                              const QColor &fillColour, const QColor &strokeColour, int faceIndex,
                              double fontSize, const QList<glyph_pos_t> &positions,
                              const QList<int> &glyphIds, double opacity, int page, int renderMode,
                              GlyphSnap snap)
        = 0;

    // A Text shape drawn with the document's Type 3 font at fontIndex.
    virtual void addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                                   const gfx_matrix_t &textMatrix, const QRect &box,
                                   const QString &text, const QColor &fillColour,
                                   const QColor &strokeColour, int fontIndex, int fontSize,
                                   const QList<glyph_pos_t> &positions, const QList<int> &glyphIds,
                                   double opacity, int page, int renderMode)
        = 0;

    // An image (a shading or PDF image) shown only inside the outlines of a run of text.
    virtual void addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                                       const QRectF &rect, const QImage &image, int page,
                                       const gfx_matrix_t &imageMatrix,
                                       const gfx_matrix_t &textMatrix, int fontSize,
                                       const QList<glyph_pos_t> &positions,
                                       const QList<int> &glyphIds, int faceIndex)
        = 0;

    // Registers a font program (copied) and returns its face index, or -1 when FreeType
    // cannot open it.
    virtual int addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                            const QString &secondName, const QString &name,
                                            bool fromDocument, int objectNumber)
        = 0;

    // The index of the face registered under these names and object number, or -1.
    virtual int findFontFace(const QString &secondName, const QString &name, int objectNumber) = 0;

    // Registers a Type 3 font and returns its index, or -1 when it is refused.
    virtual int addType3Font(const QList<type3_glyph_t> &glyphs, const gfx_matrix_t &fontMatrix,
                             const gfx_rect_t &bbox, const QString &secondName, const QString &name,
                             int objectNumber)
        = 0;

    // The index of the Type 3 font registered under these names and object number, or -1.
    virtual int findType3Font(const QString &secondName, const QString &name, int objectNumber) = 0;
};
