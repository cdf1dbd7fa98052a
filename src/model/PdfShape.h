#pragma once

// One editable page object: a path, a run of text, an image, text that clips an image, a
// form field, a link or the record of a markup annotation. Pages keep their content as a
// list of these values; undo records, the shape clipboard, signals, panels and writers pass
// them by value.
//
// Geometry is held twice: in page units (points, y downwards) and at the current view zoom,
// so that painting and hit testing never scale on the fly. The page-unit members are the
// truth; the zoom copies are derived from them by the zoom operations.

#include "core/gfx_geometry.h"
#include "graphics/device/glyph_pos.h"
#include "graphics/gfx_stroke.h"
#include "pdf/PdfRecords.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QRectF>
#include <QSharedData>
#include <QString>
#include <QTransform>

#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

class QPainter;
struct type3_font_t;

// How a view paints form fields: its zoom and its form highlighting. The PDF writer paints
// field appearances with the defaults (zoom 1, no highlighting).
struct field_view_t
{
    double zoom = 1.0;
    bool highlightFields = false;
    QColor highlightColor;
    QColor requiredColor;
};

// Stroke parameters of a path object, in the order of the graphics core's stroke state.
struct line_style_t
{
    static constexpr int maxDashes = gfx_max_dash_count;

    qint32 startCap = 0; // 0 butt, 1 round, 2 square, 3 triangle; written as the line cap
    qint32 dashCap = 0;
    qint32 endCap = 0;
    qint32 lineJoin = 0; // 0 miter, 1 round, 2 bevel
    float lineWidth = 0;
    float miterLimit = 10.0f;
    float dashPhase = 0;
    qint32 dashCount = 0; // valid entries of dashes; 0 = solid
    float dashes[maxDashes] = {};
};

class TileReplay;
struct pdf_object_graph_t;
struct pdf_shading_source_t;
struct pdf_text_source_t;
struct pdf_colour_source_t;

// The annotation or field record of a shape, held apart from it. Most shapes of a page
// (paths, text runs, images) are neither and hold no record: they read one with the
// defaults of a new record, and the shape stays small, so that lists of shapes, undo steps
// and the clipboard do not carry the record's kilobyte for each of them. Copies of a shape
// share its record until one of them changes it.
class PdfAnnotRecord
{
public:
    PdfAnnotRecord() = default;
    PdfAnnotRecord(const pdf_annot_props_t &record) { *this = record; }
    PdfAnnotRecord(pdf_annot_props_t &&record) { *this = std::move(record); }
    PdfAnnotRecord &operator=(const pdf_annot_props_t &record);
    PdfAnnotRecord &operator=(pdf_annot_props_t &&record);

    // The record, read only: the defaults of a new record while the shape holds none.
    const pdf_annot_props_t &get() const { return d ? d->record : defaults(); }
    const pdf_annot_props_t *operator->() const { return &get(); }
    const pdf_annot_props_t &operator*() const { return get(); }
    operator const pdf_annot_props_t &() const { return get(); }
    // The record to change: a shape that holds none gets one with the defaults, and a record
    // still shared with a copy of the shape is copied first. References taken from get()
    // before may then point at the old record.
    pdf_annot_props_t &edit();
    // Whether the shape holds a record of its own (one was set or changed).
    bool isHeld() const { return bool(d); }

private:
    struct Data : QSharedData
    {
        pdf_annot_props_t record;
    };
    static const pdf_annot_props_t &defaults();
    QExplicitlySharedDataPointer<Data> d;
};

class PdfShape
{
    Q_GADGET

public:
    enum Type : qint32 {
        None = 0,
        Path = 1,
        Text = 2,
        ClipImageText = 3,
        Image = 4,
        CheckBox = 5,
        RadioBox = 6,
        ComboBox = 7,
        ListBox = 8,
        TextField = 9,
        PushButton = 10,
        Link = 11,
        Sig = 12,
        Highlight = 13,
        Popup = 14,
        Attach = 15,
    };
    Q_ENUM(Type)

    // Which rectangle value of the selected objects the object inspector changes.
    enum AlignObject : qint32 { AlignX = 0, AlignWidth = 1, AlignY = 2, AlignHeight = 3 };
    Q_ENUM(AlignObject)

    explicit PdfShape(Type type = None, const QColor &color = QColor(),
                      const QString &text = QString(), const QRectF &rect = QRectF());

    // ---- record and simple accessors ----
    Type type() const { return m_type; }
    static QString typeName(Type type);
    QString text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    // The characters of a text run, one per glyph entry: entry i is what glyph i shows. A
    // character above U+FFFF is one entry here and two UTF-16 units of text(); a glyph of
    // several characters (a ligature) shows the first, and each further one has an entry of
    // its own whose glyph id is gfx_glyph_continuation. Whoever pairs glyphs with characters
    // (ToUnicode maps, code maps, re-layout) reads this list.
    QList<uint> glyphCharacters() const { return m_text.toUcs4(); }
    QString name() const { return m_name; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) { m_fontSize = size; }
    QPainterPath path() const { return m_path; }
    void setPath(const QPainterPath &path);
    QPainterPath clipPath() const { return m_clipPath; }
    void setClipPath(const QPainterPath &path);
    QPen pen() const { return m_pen; }
    QBrush brush() const { return m_brush; }
    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    void setTextMatrix(float a, float b, float c, float d, float e, float f);
    // Sets the face pointer only (Type 3 text passes its type3_font_t here).
    void setFontFace(void *face) { m_fontFace = face; }
    // Binds a document face; a Type 3 text object leaves its Type 3 font.
    void setFont(FT_Face face, int index);
    void setRect(const QRectF &rect);
    void setPageRect(const QRectF &rect) { m_pageRect = rect; }
    // Copies a stroke state of the graphics core (caps, join, width, miter limit, dash
    // phase and dashes), scaling the lengths by the factor.
    void setLineStyle(const gfx_stroke_state_t &state, double factor);

    // The FreeType face of a text object (null for Type 3 text or no font).
    FT_Face ftFace() const;
    // The Type 3 font of Type 3 text, else null.
    const type3_font_t *type3Font() const;
    // Loads a glyph into the face's slot at a 1024-pixel em under the matrix (26.6 size and
    // 16.16 transform as the painters use them); false for an outline too large to render,
    // which must then be left empty. The caller holds the face's FontFaceLocker.
    static bool loadCappedGlyph(FT_Face face, FT_UInt glyphId, const FT_Matrix &matrix);
    // Recomputes m_hitRect from m_rect: rounded, grown by 5 on every side.
    void updateHitRect();

    // ---- geometry ----
    void setZoom(double value, bool relative, bool rescalePosition);
    void applyZoom(double value);
    void rebuildScaledPaths();
    QRect handleTopLeft() const;
    QRect handleTopMiddle() const;
    QRect handleTopRight() const;
    QRect handleRightMiddle() const;
    QRect handleBottomRight() const;
    QRect handleBottomMiddle() const;
    QRect handleBottomLeft() const;
    QRect handleLeftMiddle() const;
    // Turns the object with its page; width and height are the page's size after the turn.
    void rotate(int angle, double width, double height);
    static void rotatePath(double width, double height, int angle, QPainterPath &path);
    static void rotateGlyphPositions(QList<glyph_pos_t> &glyphs, double width, double height,
                                     int angle);
    void setBold(bool bold, bool apply);
    void setItalic(bool italic, bool apply);
    void updateBoundsFromPath();
    void updateTextBounds();
    void layoutGlyphs(int fontIndex);
    void setFontSizeScaled(double size);
    void translateGlyphs(double dx, double dy);
    // Moves the shape by (dx, dy) page units: its boxes, glyphs, path and clip, the widget
    // geometry at the given zoom.
    void translateBy(double zoom, double dx, double dy);

    // ---- painting ----
    void paintText(QPainter *painter);
    void paintGlyphBitmaps(QPainter *painter);
    void paintImageGlyphs(QPainter *painter);
    void updateImageGlyphBounds();
    QImage renderClipImageText(bool antialias);
    // What the text render mode paints: the glyphs' inside (modes 0, 2, 4, 6) and their
    // outline (modes 1, 2, 5, 6); modes 3 and 7 paint nothing (text kept for search).
    bool textFills() const;
    bool textStrokes() const;
    // The glyph outlines of FreeType text in page units, for writers that stroke them;
    // empty for Type 3 text, bitmap faces and text without a face.
    QPainterPath textOutline() const;

    // ---- form fields, painted from their properties ----
    // The page view and the PDF writer's appearance streams share these painters, so a
    // saved field looks as it does on screen. Rectangles are in the painter's coordinates.
    // The frame: background brush and border pen of the field, then its border by style.
    // Beveled, inset and unknown styles hand back a grown rectangle (see the body).
    void paintAppearanceFrame(QPainter &painter, QRectF &rect, bool pressed,
                              const field_view_t &view = field_view_t()) const;
    // Frame, icon and caption of a push button; pressed shows the down caption of a
    // push-mode button. A button read from a file that still shows what it was read with is
    // drawn from its normal appearance instead. iconPlace, when given, receives where the
    // icon's box goes (empty when no icon is drawn). Saves and restores the painter.
    void paintPushButtonAppearance(QPainter &painter, QRectF &rect, bool pressed = false,
                                   const field_view_t &view = field_view_t(),
                                   QRectF *iconPlace = nullptr) const;
    // Frame, rows and selection bar of a list box; font sizes are multiplied by scale.
    void paintListBoxAppearance(QPainter &painter, QRectF &rect, double scale,
                                const field_view_t &view = field_view_t()) const;

    // ---- members, in declared order ----
    QList<glyph_pos_t> m_glyphs;
    QList<int> m_glyphIds;
    bool m_isAnnotation = false;
    // Read with m_annot->..., changed with m_annot.edit()....
    PdfAnnotRecord m_annot;
    bool m_popupOpen = false;
    bool m_selected = false;
    qint32 m_annotNumber = -1;
    bool m_isType3 = false;
    bool m_drawn = true;
    qint32 m_textRenderMode = 0;
    // How the glyphs meet the pixel grid when painted (the rule of the format they came from).
    GlyphSnap m_glyphSnap = GlyphSnap::Floor;
    bool m_bold = false;
    bool m_italic = false;
    QRect m_imageSourceRect;
    QString m_text;
    QImage m_image;
    bool m_boundsPending = true;
    line_style_t m_lineStyle;
    double m_strokeWidth = double(0.3f);
    QColor m_strokeColor = QColor(Qt::black);
    QColor m_fillColor;
    double m_zoom = 1.0;
    Type m_type = None;
    QBrush m_brush;
    QPen m_pen;
    QString m_name;
    // For a run an edit split off because its characters come from a fallback font: the name
    // of the run it belongs to, whose text shows them (empty otherwise).
    QString m_fallbackOf;
    bool m_imageMask = false;
    // Tiles of a pattern cell: drawn again at the painter's scale while the shape keeps the
    // image and rectangle they were made with (an edit that replaces either drops them).
    std::shared_ptr<const TileReplay> m_tiles;
    // The file object the image was read from, with the picture and role it was read as: a
    // save writes the object itself while the shape still shows that picture in that role.
    std::shared_ptr<const pdf_object_graph_t> m_imageSource;
    qint64 m_imageSourceKey = 0;
    bool m_imageSourceMask = false;
    // Where the object's unit square lies in the shape's rectangle, as a map onto the
    // rectangle's unit square (y down): upright unless the image was drawn mirrored or
    // turned, when the shape's picture is the turned one and the object is written turned.
    QTransform m_imageSourcePlacement = QTransform(1, 0, 0, -1, 0, 1);
    // The fill opacity (0..255) the object was drawn with: the picture shows it faded so.
    int m_imageSourceOpacity = 255;
    // The picture that came from a file's image without /Interpolate (0: none): while the
    // shape holds it, enlarged more than twice it is painted without smoothing.
    qint64 m_unsmoothedImageKey = 0;
    // The object the image was read from while the shape still holds that picture as read,
    // else null.
    const pdf_object_graph_t *keptImageSource() const
    {
        return m_imageSource && !m_image.isNull() && m_image.cacheKey() == m_imageSourceKey
                && m_imageMask == m_imageSourceMask
            ? m_imageSource.get()
            : nullptr;
    }
    // The shading the picture was painted from: a save paints the shading itself while the
    // shape still shows that picture (moved or resized, but not changed).
    std::shared_ptr<const pdf_shading_source_t> m_shadingSource;
    const pdf_shading_source_t *keptShadingSource() const;
    // The colours of the fill (a path's brush, a run's fill) and of the stroke as the file
    // gave them: a save writes them in the file's colour space while the shape still shows
    // the RGB they were read as (a colour the user picks replaces them).
    std::shared_ptr<const pdf_colour_source_t> m_fillColourSource;
    std::shared_ptr<const pdf_colour_source_t> m_strokeColourSource;
    // The file's font and codes the run was read with: a save writes the run with them while
    // the shape still shows that text in that font and size (moved or recoloured, but not
    // changed).
    std::shared_ptr<const pdf_text_source_t> m_textSource;
    const pdf_text_source_t *keptTextSource() const;
    // For an invisible run read from text that only clips: the clip the shapes after it were
    // read under (empty: none). A save writes the run as a clip again while every content
    // shape after it still holds exactly this clip, so the glyphs clip them as in the file.
    QPainterPath m_textClipResult;
    qint64 m_tilesImageKey = 0;
    QRectF m_tilesPageRect;
    // The optional content the shape was read inside, null for none (shapes the user adds
    // are in no layer). A save writes the shape inside the same marked section.
    std::shared_ptr<const pdf_layer_t> m_layer;
    // The kept appearance of the signed signature field whose appearance drew the shape when
    // read, or the kept annotation (of a kind the program does not edit) whose appearance
    // did, else null: a save that writes that appearance again in the widget or annotation
    // leaves the shape out, so that it is not drawn twice.
    PdfKeptValue m_signedAppearance;
    // In a layer that the file's default configuration turns off: kept for saving only.
    bool hiddenByLayer() const { return m_layer && m_layer->hidden; }
    double m_fontSize = 1.0;
    QPainterPath m_path;
    QPainterPath m_pagePath;
    QPainterPath m_clipPath;
    QPainterPath m_pageClipPath;
    // Subpaths of the path (numbered by their move-to elements, from 0) that end where they
    // began without being closed, as the file drew them: a save leaves them open. A new path
    // (setPath) has none.
    QList<qint32> m_openSubpaths;
    quint8 m_opacity = 255;
    // How a Path shape is composited with what is painted below it (gfx_bm_*, 0 normal):
    // content drawn in a group with a blend mode keeps it as an editable path.
    quint8 m_blendMode = 0;
    qint32 m_fontIndex = -1;
    void *m_fontFace = nullptr; // FT_Face, or type3_font_t when m_isType3; never owned
    float m_textMatrix[6] = {1, 0, 0, 1, 0, 0};
    QRect m_hitRect;
    QRectF m_rect;
    QRectF m_pageRect;
    bool m_newShapeMark = true;

private:
    struct RenderedGlyph;
    bool textFaceUsable() const;
    int textGlyphCount() const;
    // The transform of glyph i at the current zoom (26.6 scaled by the font size), narrowed
    // to its declared width when widthFit is set and the glyph is wider.
    FT_Matrix glyphMatrix(FT_Face face, int i, bool widthFit) const;
    bool renderGlyph(FT_Face face, int i, bool widthFit, RenderedGlyph &out,
                     QPainterPath *outline) const;
    // The glyph at index i at the current zoom as the shared glyph cache holds it, rendered
    // there first when it is not; false when the glyph is refused (too large to render).
    // `phase` moves the glyph right inside its pixel by quarters (as the key holds it).
    bool glyphBitmap(FT_Face face, int i, bool widthFit, struct cached_glyph_t &out,
                     struct glyph_key_t &key, int phase = 0) const;
};

// Every member is a Qt value with a data pointer, a plain number or an array of numbers,
// none pointing into the shape itself: lists of shapes move by copying bytes when they grow
// instead of moving each member in turn.
Q_DECLARE_TYPEINFO(PdfShape, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(PdfShape)

// The places of a push button's icon and caption inside its rectangle `box` (top-down), laid
// out by the button's icon position and fit for a caption of captionSize, the icon's box
// being zoom pixels a point: iconRect receives the icon's box (empty when the button shows
// no icon), captionRect the room the caption is centred in (empty when it shows none).
void pushButtonLayout(const pdf_annot_props_t &a, const QRectF &box, const QSizeF &captionSize,
                      double zoom, QRectF &iconRect, QRectF &captionRect);
// A field's font (by its font name) at a pixel size; sizes below 1 are raised to 1.
QFont fieldFont(const pdf_annot_props_t &a, int pixelSize);
// The row height of a list box: its font at the size times scale, 12 px for automatic size.
int fieldListRowHeight(const pdf_annot_props_t &a, double scale);
// Frame and value of a text field (automatic size, comb spacing, alignment); the frame may
// grow the rectangle. Saves and restores the painter.
void paintTextFieldAppearance(const PdfShape &shape, QPainter &painter, QRectF &rect,
                              const field_view_t &view = field_view_t());

// Registers PdfShape, PdfShape::Type, QList<PdfShape> and the value records with Qt's
// meta-type system, so that they can travel in queued signals. Safe to call more than once.
void registerPdfShapeMetaTypes();
