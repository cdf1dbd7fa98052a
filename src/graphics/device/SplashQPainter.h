#pragma once

// The page draw device: the content interpreter draws one page at a time into it.
//
// In edit mode each path, image, image mask, shading and text run becomes one shape of the
// page slot through the ShapeSink, so that the loaded page is editable. What cannot become
// a shape (content under a non-rectangular clip's raster buffer, inside a blended group or
// under a soft mask) is drawn in raster mode into buffers of the raster stack; a buffer
// holding raster content that reaches page level becomes one Image shape.
//
// Raster-only mode (setRasterOnly) draws everything, text included (from its outlines), into
// pixels: buffers popped at page level are composited into the page pixmap, which then holds
// the rendered page.
//
// Matrices and rectangles are taken by reference: the device writes the page-space value back
// into them, so callers pass copies of anything they keep.
//
// Every push (clipPath, clipStrokePath, clipImageMask, clipText, endMask's applied soft mask)
// is closed by one popClip, and every beginGroup by one endGroup; each pop undoes exactly what
// its push did, including pushes the full raster stack refused.

#include "core/gfx_geometry.h"
#include "graphics/device/gfx_raster_state.h"
#include "graphics/font_face_type3.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QRect>

#include <memory>
#include <vector>

class ShapeSink;
class TileReplay;
struct gfx_colorspace_t;
struct gfx_font_t;
struct gfx_path_t;
struct gfx_pixmap_t;
struct gfx_shading_t;
struct gfx_stroke_state_t;
struct gfx_text_span_t;
struct pdf_object_graph_t;
struct pdf_shading_source_t;
struct pdf_colour_source_t;
struct pdf_layer_t;

// One edit-mode clip level: the group alpha (1 for clips) and the clip path in page units,
// not turned with the page; empty when the clip has no path of positive size.
struct clip_state_t
{
    float alpha = 1;
    QPainterPath path;
};

// One pending text clip: a clone of the span (owned) and the CTM of the text.
struct clip_text_t
{
    gfx_text_span_t *span = nullptr;
    gfx_matrix_t ctm = gfx_identity;
};

class SplashQPainter : public QObject
{
    Q_OBJECT

public:
    explicit SplashQPainter(QObject *parent = nullptr);
    ~SplashQPainter() override;
    SplashQPainter(const SplashQPainter &) = delete;
    SplashQPainter &operator=(const SplashQPainter &) = delete;

    // ---- set-up ----
    void setDocument(ShapeSink *document) { m_document = document; }
    ShapeSink *document() const { return m_document; }
    // Annotation pass: path fills and strokes become shapes, images are rasterised.
    void setAnnotationMode(bool on) { m_annotationMode = on; }
    bool annotationMode() const { return m_annotationMode; }
    // 1 while the appearance of a Highlight annotation is drawn.
    void setHighlight(int on) { m_highlight = on; }
    int highlight() const { return m_highlight; }
    // Number given to path shapes of the annotation pass; -1 outside it.
    void setAnnotationNumber(int number) { m_annotNumber = number; }
    int annotationNumber() const { return m_annotNumber; }
    // Everything drawn becomes pixels of the page pixmap; no shapes are made. Off by default.
    void setRasterOnly(bool on) { m_rasterOnly = on; }
    bool rasterOnly() const { return m_rasterOnly; }
    // Content of a layer that is off: what becomes shapes still does (the document keeps
    // them hidden, for saving), but nothing is drawn into pixels, where it would show.
    void setHiddenContent(bool on) { m_hiddenContent = on; }
    bool hiddenContent() const { return m_hiddenContent; }
    // The layer being read. A raster buffer pushed while its content is hidden (a soft mask,
    // a clip that is no rectangle, a group, a pattern cell) belongs to that layer: hidden
    // content is drawn into it, and when it reaches the page as a picture, the picture is a
    // shape of that layer (kept hidden, for saving); it never becomes pixels that show.
    void setContentLayer(std::shared_ptr<const pdf_layer_t> layer)
    {
        m_contentLayer = std::move(layer);
    }
    // Whether images drawn now may become shapes, which keep the object they were read from.
    bool wantsImageSources() const { return m_document && !m_rasterOnly; }
    // The colours, as the file gave them, of the fill and the stroke the next drawing call
    // paints (null: none, or not kept): the path and text shapes made of it keep them.
    void setColourSources(std::shared_ptr<const pdf_colour_source_t> fill,
                          std::shared_ptr<const pdf_colour_source_t> stroke)
    {
        m_fillColourSource = std::move(fill);
        m_strokeColourSource = std::move(stroke);
    }
    // The file object of the image the next fillImage or fillImageMask draws (null after
    // it): an image shape that shows its pixels as they are keeps it, for the writer.
    void setImageSource(std::shared_ptr<const pdf_object_graph_t> source)
    {
        m_imageSource = std::move(source);
    }
    // The shading the next fillShading paints, as the file holds it (null after it): an
    // image shape made of it keeps the shading and where it was painted, for the writer.
    void setShadingSource(std::shared_ptr<const pdf_shading_source_t> source)
    {
        m_shadingSource = std::move(source);
    }
    // The soft mask or group level just opened shows this XObject (matrices in user space)
    // as painted by Do: when the level becomes one picture and no shape was made inside it,
    // the picture keeps the source, in page units, for the writer.
    void keepLevelSource(std::shared_ptr<const pdf_shading_source_t> source);

    // ---- page ----
    // A DeviceRGB pixmap over the page (0, 0, width, height) with every byte 255 (white and
    // opaque), or null when it cannot be allocated. The caller owns it.
    static gfx_pixmap_t *createPagePixmap(float width, float height);
    // Whether pixels made by createPagePixmap have the box it would make for this size.
    static bool pagePixmapFits(const gfx_pixmap_t *pixels, float width, float height);
    // Makes page pixels white again, as createPagePixmap gives them.
    static void clearPagePixmap(gfx_pixmap_t *pixels);
    // Page pixels drawn as a transparency group over the paper: they start transparent, so
    // that blend modes at page level blend with what was painted rather than with the white
    // paper (a Difference over an empty page shows the colour painted), and
    // putPagePixmapOnPaper composites them onto white once the page is drawn.
    static void clearPagePixmapTransparent(gfx_pixmap_t *pixels);
    static void putPagePixmapOnPaper(gfx_pixmap_t *pixels);
    // Starts a page that draws into the page pixmap (kept by the device until the page ends;
    // null rasterises nothing). rect gives the page width and height; rotation is 0, 90, 180
    // or 270.
    void beginPage(gfx_pixmap_t *pagePixmap, const gfx_rect_t &rect, int rotation);
    // Sets the page slot that receives the shapes and releases pending text clips.
    void resetTextClips(int pageSlot);
    // Ends the page: releases every buffer still pushed and the raster state.
    void freeRasterState();

    // ---- drawing ----
    void fillPath(const gfx_path_t *path, bool evenOdd, gfx_matrix_t &ctm, gfx_colorspace_t *cs,
                  const float *colour, float alpha);
    void strokePath(const gfx_path_t *path, const gfx_stroke_state_t *stroke, gfx_matrix_t &ctm,
                    gfx_colorspace_t *cs, const float *colour, float alpha);
    void fillImage(gfx_pixmap_t *image, gfx_matrix_t &matrix, float alpha);
    // Whether an image filled now becomes an image shape of its own (rather than pixels of a
    // buffer): then an image with its own mask is best handed to fillImage with the mask,
    // which becomes the shape's alpha at the image's resolution.
    bool imageBecomesShape() const;
    // Whether a shading drawn now becomes a shape rather than pixels of the current buffer.
    bool shadingBecomesShape() const;
    // Whether only path clips are open, at least one that is no rectangle, and their
    // buffers hold nothing yet: what is drawn now may become a shape clipped by their outline.
    bool inEmptyPathClips() const;
    void fillImageMask(gfx_pixmap_t *mask, gfx_matrix_t &matrix, gfx_colorspace_t *cs,
                       const float *colour, float alpha);
    void fillShading(const gfx_shading_t *shading, gfx_matrix_t &ctm, float alpha);
    // Render modes: 0 fill, 1 stroke, 2 fill and stroke, 3 neither.
    void fillText(gfx_rect_t &bounds, const gfx_text_span_t *span, gfx_matrix_t &ctm,
                  gfx_colorspace_t *fillCs, gfx_colorspace_t *strokeCs, const float *fillColour,
                  const float *strokeColour, float fillAlpha, float strokeAlpha,
                  const gfx_stroke_state_t *stroke, int renderMode);
    void fillType3Text(gfx_rect_t &bounds, const gfx_text_span_t *span, gfx_matrix_t &ctm,
                       gfx_colorspace_t *fillCs, gfx_colorspace_t *strokeCs,
                       const float *fillColour, const float *strokeColour, float fillAlpha,
                       float strokeAlpha, const gfx_stroke_state_t *stroke, int renderMode,
                       QList<type3_glyph_t> &glyphs);

    // ---- clips, groups and soft masks ----
    void clipPath(const gfx_path_t *path, bool evenOdd, gfx_matrix_t &ctm);
    // area, when given, limits the clip (user space; written back in page space).
    void clipStrokePath(const gfx_path_t *path, gfx_rect_t *area, const gfx_stroke_state_t *stroke,
                        gfx_matrix_t &ctm);
    void clipImageMask(gfx_pixmap_t *mask, gfx_rect_t *area, gfx_matrix_t &matrix);
    // Text used as a clip. accumulate 0 or 1 opens a new text-clip level (closed by one
    // popClip); 2 adds the span to the newest level when that is the newest push, so that
    // the spans of one text object clip together.
    void clipText(const gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate);
    // The text object that made the newest text clip has ended: shapes drawn from now on
    // are clipped by its glyphs.
    void endTextClip();
    void popClip();
    void beginGroup(gfx_rect_t &area, int isolated, int knockout, int blendMode, float alpha);
    void endGroup();
    // backdropCs null counts as DeviceGray. transfer, when given, maps each of the 256 mask
    // values (the mask's /TR). Beyond the area the mask holds the backdrop's gray (after the
    // transfer), as other readers give it.
    void beginMask(gfx_rect_t &area, int luminosity, gfx_colorspace_t *backdropCs,
                   const float *backdrop, const unsigned char *transfer = nullptr);
    void endMask();
    // Pattern cell hooks: the cell's content is drawn once through the ordinary operations,
    // between beginTile and endTile, with every push it makes closed before endTile. area is
    // the region to cover and view the cell's box, both in pattern space; matrix maps pattern
    // space to user space. When more than one cell meets the area, the cell is drawn into a
    // buffer of its own and endTile repeats it every xstep and ystep across the area; a cell
    // that alone covers the area is drawn in place, except at page level in edit mode, where
    // it is buffered like repeated cells so that the area's shape keeps the pattern.
    void beginTile(const gfx_rect_t &area, const gfx_rect_t &view, float xstep, float ystep,
                   const gfx_matrix_t &matrix);
    void endTile();
    // The range of cells (i, j), whose box moved by (i * xstep, j * ystep) meets the area
    // (both in pattern space). An empty box stands for the step rectangle. False when the
    // steps are 0 or not finite, or no cell meets the area.
    static bool tileCellRange(const gfx_rect_t &area, const gfx_rect_t &view, float xstep,
                              float ystep, double &i0, double &i1, double &j0, double &j1);

    // ---- state, for the loader, tests and the probe ----
    gfx_pixmap_t *pagePixmap() const { return m_pagePixmap; }
    const gfx_raster_state_t *rasterState() const { return m_raster; }
    int rasterDepth() const;
    int clipDepth() const { return int(m_clipStates.size()); }
    float clipAlpha() const { return m_clipAlpha; }
    // The clip path every edit-mode shape receives (page units, turned with the page).
    const QPainterPath &currentClipPath() const { return m_currentClipPath; }
    bool clipVisible() const { return m_clipVisible; }
    bool inMask() const { return m_inMask; }
    bool maskApplied() const { return m_maskApplied; }
    int pendingTextClips() const { return int(m_textClips.size()); }
    int pageSlot() const { return m_pageSlot; }
    // Shapes made so far (a run that became a shape adds one).
    long long shapesAdded() const { return m_shapesAdded; }
    int pageRotation() const { return m_rotation; }
    double pageWidth() const { return m_pageWidth; }
    double pageHeight() const { return m_pageHeight; }
    const gfx_matrix_t &pageMatrix() const { return m_pageMatrix; }

private:
    // What one push did, so that its pop undoes exactly that.
    struct push_record_t
    {
        enum Kind { Clip, ImageMaskClip, TextClip, SoftMask, Group };
        Kind kind = Clip;
        bool clipState = false; // a clip state was appended
        bool rasterEntry = false; // a raster entry was pushed
        int textClips = 0; // pending text clips this level holds
        // The shape count when a text object's clip began right after its invisible run was
        // added (-1: not so): that run made the clip.
        long long clipRunShapes = -1;
        QPainterPath pendingOutline; // a text clip's glyphs, until its text object ends
        bool pendingRaster = false; // a raster text clip waits for its text object's end
        // An edit-mode text clip opened inside a buffer (a group's, a clip's): besides the clip
        // path its shapes take, its glyphs clip the buffer's pixels from the text object's end.
        bool pendingCoverage = false;
        int blendMode = 0; // a group's blend mode
        bool isolated = false; // a group that is isolated
        bool knockout = false; // a knockout group whose buffer is on m_knockouts
        // What a picture of this level shows as painted (keepLevelSource), and the count of
        // shapes made before the level opened.
        std::shared_ptr<const pdf_shading_source_t> keptSource;
        long long shapesBefore = 0;
        // For a source handed up from a level drawn into this one: the raster drawings made
        // up to then, so that anything drawn after it into the buffer is noticed (-1: none).
        long long marksBefore = -1;
    };
    // The running intersection of the clip states up to one level, so that a push costs one
    // intersection and a pop none.
    struct clip_running_t
    {
        QPainterPath path; // page units, not turned
        QPainterPath turned; // the same turned with the page
        float alpha = 1;
        bool visible = true;
    };

    // SplashQPainter.cpp: state, stacks and the mode rule
    bool pageSized(const gfx_pixmap_t *pix) const;
    // Whether a clip pushed now may draw into the current buffer rather than one of its own.
    bool canShareBuffer() const;
    // When the stack holds all the pixmaps it may: composites what the current clip buffer
    // holds into the buffer below, as ending its levels would, and empties it, so that the
    // next clip can share it. False (nothing done) when the buffer is not a clip's in
    // raster-only drawing.
    bool flushClipBuffer();
    // Masks the buffer in place with a shared clip level's coverage, as the level's end does.
    // False when the coverage could not be made (the buffer is then cleared).
    // Only the box drawn is masked: the rest of the buffer is transparent.
    bool applySharedMask(gfx_pixmap_t *buffer, const gfx_raster_entry_t &e,
                         const gfx_irect_t &drawn);
    bool drawingDisabled() const;
    bool forceRaster() const;
    bool editModeForPath() const;
    // The blend mode of the innermost open group that has one other than normal: path shapes
    // drawn in it are composited with it, as the page below them is not in the group's buffer.
    int shapeBlendMode() const;
    // Whether the innermost group with a blend mode other than normal lies inside an isolated
    // group: its content blends with that group's own content, not with the page, so it is
    // drawn as pixels of the group's buffer rather than as shapes blended onto the page.
    bool blendInsideIsolatedGroup() const;
    // Text is drawn as pixels because a soft mask applies (outside the annotation pass), or
    // because it paints under a blend mode into a level whose picture keeps it as read: a
    // text shape would be painted without the mode.
    bool textUnderSoftMask() const
    {
        return (m_maskApplied || blendLevelKept()) && !m_annotationMode;
    }
    bool blendLevelKept() const;
    void updateClipPath();
    void pushClipState(float alpha, const QPainterPath &path);
    // The clip path a state records: the path, or empty when it has no positive size.
    static QPainterPath statePath(const QPainterPath &q);
    void popClipState();
    bool pushRasterEntry(int kind, gfx_pixmap_t *mask, gfx_pixmap_t *newDest,
                         gfx_pixmap_t *newShape, const gfx_irect_t &scissor, float alpha,
                         int luminosity, int blend);
    void popLevel();
    void popRasterLevel();
    // Notes raster content drawn into the current destination, within the scissor or box.
    void markContent();
    void markContent(const gfx_irect_t &box);

    // SplashQPainterClip.cpp
    // An open knockout group with a buffer: each element drawn into it is composited against
    // the group's initial backdrop (transparent, or a copy of what lay below a group that is
    // not isolated), not against the elements drawn before it.
    struct knockout_level_t
    {
        gfx_pixmap_t *buffer = nullptr; // the group's buffer (owned by the raster stack)
        gfx_pixmap_t *backdrop = nullptr; // owned; null for a transparent backdrop
        // In edit mode a group that is not isolated has no backdrop in its buffer (what lies
        // below is shapes): its elements go in as they are, and the picture is composited
        // with the blend mode they share (-1: none drawn yet, -2: more than one).
        bool modeFromElements = false;
        int elementMode = -1;
    };
    std::vector<knockout_level_t> m_knockouts; // innermost last
    void popKnockout();
    // Notes the blend mode of an element put into the innermost knockout group.
    void noteKnockoutElement(int mode);
    // The blend mode the knockout group being popped takes from its elements (0: its own).
    int m_knockoutMode = 0;
    // A pixmap over box holding the group's initial backdrop (transparent when it has none),
    // or null.
    static gfx_pixmap_t *knockoutBackdrop(const knockout_level_t &k, const gfx_irect_t &box);
    // The innermost knockout group when what is drawn now lands directly in its buffer.
    const knockout_level_t *knockoutTarget() const;
    // While it lives, the raster primitives draw into an element buffer of their own, which
    // its end puts into the knockout group's buffer; does nothing outside a knockout group.
    class KnockoutElement
    {
    public:
        KnockoutElement(SplashQPainter *device, float opacity);
        ~KnockoutElement();
        KnockoutElement(const KnockoutElement &) = delete;
        KnockoutElement &operator=(const KnockoutElement &) = delete;

    private:
        SplashQPainter *m_device;
        float m_opacity;
        gfx_pixmap_t *m_element = nullptr;
        gfx_pixmap_t *m_dest = nullptr;
        gfx_pixmap_t *m_shape = nullptr;
        bool m_content = false;
        gfx_irect_t m_contentBox = gfx_empty_irect;
    };
    // Puts one element into a knockout group's buffer over box: `composite` holds the
    // element composited onto the backdrop (null: the element over the backdrop with normal
    // blending), `element` the element alone, whose alpha divided by `opacity` is its shape.
    static void knockoutMerge(gfx_pixmap_t *group, const gfx_pixmap_t *backdrop,
                              const gfx_pixmap_t *composite, const gfx_pixmap_t *element,
                              const gfx_pixmap_t *coverage, float opacity, const gfx_irect_t &box);
    // The kind of the level popRasterLevel is ending.
    push_record_t::Kind m_poppingKind = push_record_t::Clip;
    bool pushPathClip(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &m,
                      const gfx_stroke_state_t *stroke, const gfx_irect_t *limit,
                      const char *caller, bool wholeScissor = false);
    bool pushCoverageClip(gfx_pixmap_t *coverage, const gfx_irect_t &box);
    // `clipped`: the picture is shown through the clip in force (it was not drawn into it).
    void addBufferImageShape(gfx_pixmap_t *buffer, gfx_pixmap_t *maskOrShape, float alpha,
                             const gfx_irect_t &box, bool blended, int blendMode, int isolated,
                             bool clipped = false);

    // SplashQPainterEdit.cpp
    QColor colourOf(gfx_colorspace_t *cs, const float *colour) const;
    void fillPathShape(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &m,
                       gfx_colorspace_t *cs, const float *colour, float alpha);
    void strokePathShape(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                         const gfx_matrix_t &m, gfx_colorspace_t *cs, const float *colour,
                         float alpha);
    void renderImageToShape(gfx_pixmap_t *image, const gfx_matrix_t &userMatrix, float alpha);
    void imageMaskToShape(gfx_pixmap_t *mask, const gfx_matrix_t &userMatrix, gfx_colorspace_t *cs,
                          const float *colour, float alpha);
    void renderShadingToShape(const gfx_shading_t *shading, const gfx_matrix_t &m,
                              const gfx_irect_t &box, float alpha);
    void addImageWithTextClips(const QRectF &rect, const QImage &image,
                               const gfx_matrix_t &imageMatrix, const QPainterPath &clip);

    // SplashQPainterRaster.cpp
    bool colourBytes(gfx_colorspace_t *cs, const float *colour, float alpha,
                     unsigned char *out) const;
    void rasterFillPath(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &m,
                        gfx_colorspace_t *cs, const float *colour, float alpha);
    void rasterStrokePath(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                          const gfx_matrix_t &m, gfx_colorspace_t *cs, const float *colour,
                          float alpha);
    void rasterImage(gfx_pixmap_t *image, const gfx_matrix_t &m, float alpha);
    void rasterImageMask(gfx_pixmap_t *mask, const gfx_matrix_t &m, gfx_colorspace_t *cs,
                         const float *colour, float alpha);
    void rasterShading(const gfx_shading_t *shading, const gfx_matrix_t &m, const gfx_irect_t &box,
                       float alpha);

    // SplashQPainterTile.cpp
    // One open pattern cell.
    struct tile_level_t
    {
        bool tiled = false; // the cell is drawn into its own buffer and repeated at endTile
        int rasterDepth = 0; // raster depth with the cell buffer pushed
        size_t pushes = 0; // size of m_pushes at beginTile
        gfx_matrix_t matrix = gfx_identity; // pattern space to device
        gfx_rect_t area = {0, 0, 0, 0};
        gfx_rect_t view = {0, 0, 0, 0};
        float xstep = 0;
        float ystep = 0;
        gfx_matrix_t pageMatrix = gfx_identity; // m_pageMatrix before the cell moved it
        bool recording = false; // the cell's calls are kept in m_replay
    };
    void paintTiles(gfx_pixmap_t *cell, const tile_level_t &tile,
                    std::shared_ptr<TileReplay> replay);
    // The Image shape just made of tiles (or of a stencil painted with them) keeps the tiling
    // pattern they were read from; `pageMatrix` is the device's page matrix of the pattern.
    void keepTilingSource(const gfx_matrix_t &pageMatrix, const QRectF &rect, const QImage &image,
                          double alpha);
    // The tiling source set around the cell with its matrices carried onto the page (null
    // when none is set).
    std::shared_ptr<pdf_shading_source_t> placedTilingSource(const gfx_matrix_t &pageMatrix) const;
    // The calls of a page-level cell whose tiles become an Image shape, kept while they are
    // plain fills, strokes and clips; anything else drawn in the cell drops them.
    std::shared_ptr<TileReplay> m_replay;
    bool recordingCell() const { return m_replay && m_tiling == 1; }
    void dropReplay()
    {
        if (m_tiling > 0)
            m_replay.reset();
    }
    void recordCellCall(int kind, const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &ctm,
                        const gfx_stroke_state_t *stroke, gfx_colorspace_t *cs, const float *colour,
                        float alpha);
    // A stroke of level and upright straight segments thinner than a pixel, drawn in a
    // pattern cell, as a device-space path whose lines sit on pixel centres, to be stroked
    // one pixel wide; null for any other stroke.
    static gfx_path_t *cellHairline(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                                    const gfx_matrix_t &m);

    // SplashQPainterText.cpp
    void addImageClippedText(const clip_text_t &clip, const QRect &rect, const QImage &image,
                             const gfx_matrix_t &imageMatrix);
    int fontFaceIndex(gfx_font_t *font);
    // The glyph outlines of a span in user space. With a device matrix, each glyph origin
    // is first moved onto the device grid (a quarter pixel across, a whole pixel down), so
    // that a glyph looks the same wherever it falls on the page.
    // With `strokes`, the stroke outlines of Type 3 glyphs instead of their outlines.
    gfx_path_t *textOutlines(const gfx_text_span_t *span, const QList<type3_glyph_t> *glyphs,
                             const gfx_matrix_t *device = nullptr, bool strokes = false);
    void rasterText(const gfx_text_span_t *span, const gfx_matrix_t &ctm, gfx_colorspace_t *fillCs,
                    gfx_colorspace_t *strokeCs, const float *fillColour, const float *strokeColour,
                    float fillAlpha, float strokeAlpha, const gfx_stroke_state_t *stroke,
                    int renderMode, const QList<type3_glyph_t> *glyphs);
    void rasterType3Text(const gfx_text_span_t *span, const QList<type3_glyph_t> &glyphs,
                         const gfx_matrix_t &m, gfx_colorspace_t *fillCs,
                         gfx_colorspace_t *strokeCs, const float *fillColour,
                         const float *strokeColour, float fillAlpha, float strokeAlpha);
    // Paints the picture of a Type 3 glyph drawn by an image; imageMatrix maps the unit square
    // to user space, m user space to the device.
    void rasterImageGlyph(const type3_glyph_t &glyph, const gfx_matrix_t &imageMatrix,
                          const gfx_matrix_t &m, gfx_colorspace_t *fillCs, const float *fillColour,
                          float fillAlpha);

    std::vector<clip_text_t> m_textClips; // newest last
    int m_highlight = 0;
    int m_annotNumber = -1;
    bool m_annotationMode = false;
    int m_rotation = 0;
    std::vector<clip_state_t> m_clipStates; // oldest first
    // Glyph outlines of raster text clips whose text object has not ended, each with the
    // depth (size of m_pushes) of the level it belongs to.
    struct pending_clip_path_t
    {
        gfx_path_t *path;
        gfx_matrix_t matrix;
        size_t owner;
    };
    std::vector<pending_clip_path_t> m_pendingClipPaths;
    // Pushes the coverage clip of the pending outlines of the level at depth `owner` (the
    // newest level); whether a raster entry was pushed.
    bool pushTextCoverage(size_t owner);
    // Frees the pending outlines of the levels at depth fromOwner and above (0: all).
    void freePendingClipPaths(size_t fromOwner = 0);
    std::vector<clip_running_t> m_running; // one per clip state
    float m_clipAlpha = 1;
    bool m_inMask = false;
    bool m_maskApplied = false;
    // An image-mask clip with a raster buffer is open: its mask has no clip path, so what is
    // drawn under it goes into that buffer.
    bool m_imageMaskClipped = false;
    bool m_rasterised = false;
    QPainterPath m_currentClipPath;
    int m_pageSlot = 0;
    gfx_matrix_t m_pageMatrix = gfx_identity;
    double m_pageWidth = 0;
    double m_pageHeight = 0;
    ShapeSink *m_document = nullptr;
    gfx_raster_state_t *m_raster = nullptr;
    bool m_clipVisible = true;
    bool m_rasterOnly = false;
    bool m_hiddenContent = false;
    std::shared_ptr<const pdf_layer_t> m_contentLayer;
    // Buffers on the raster stack pushed in hidden content, with their layer.
    struct hidden_buffer_t
    {
        const gfx_pixmap_t *buffer;
        std::shared_ptr<const pdf_layer_t> layer;
    };
    std::vector<hidden_buffer_t> m_hiddenBuffers;
    // The record of a buffer pushed in hidden content, null for any other.
    const hidden_buffer_t *hiddenBuffer(const gfx_pixmap_t *buffer) const;
    // Hidden content is being drawn, and the buffer it would go to is none of its own.
    bool hiddenDrawingRefused();
    // The layer of hidden content refused in a buffer that shows since the last picture at
    // page level: such a picture that keeps the XObject painted there as read (its marked
    // sections with it) is kept for that layer even when nothing of it shows.
    std::shared_ptr<const pdf_layer_t> m_refusedLayer;
    // Takes the record of a buffer off the list (when the buffer is popped); its layer, or
    // null when it was no hidden buffer.
    std::shared_ptr<const pdf_layer_t> takeHiddenBuffer(const gfx_pixmap_t *buffer, bool *was);
    // Whether tiles painted now become an Image shape rather than pixels of a buffer.
    bool tilesBecomeShape() const;
    // While it lives, the shapes the sink makes are shapes of `layer`; then the sink is
    // given back the layer being read. Does nothing for a null sink.
    class ShapeLayerScope
    {
    public:
        ShapeLayerScope(ShapeSink *sink, const std::shared_ptr<const pdf_layer_t> &layer,
                        const std::shared_ptr<const pdf_layer_t> &current);
        ~ShapeLayerScope();
        ShapeLayerScope(const ShapeLayerScope &) = delete;
        ShapeLayerScope &operator=(const ShapeLayerScope &) = delete;

    private:
        ShapeSink *m_sink;
        std::shared_ptr<const pdf_layer_t> m_current;
    };
    std::shared_ptr<const pdf_object_graph_t> m_imageSource;
    std::shared_ptr<const pdf_shading_source_t> m_shadingSource;
    std::shared_ptr<const pdf_colour_source_t> m_fillColourSource;
    std::shared_ptr<const pdf_colour_source_t> m_strokeColourSource;
    // Shapes made so far, and the source of the level being popped while it may become a
    // picture (null otherwise).
    long long m_shapesAdded = 0;
    long long m_invisibleRunShapes = -1; // the shape count after the last invisible run added
    std::shared_ptr<const pdf_shading_source_t> m_poppedSource;
    // Raster drawings made so far; whether the level being popped opened over an empty
    // buffer, and whether its source went to a picture.
    long long m_rasterMarks = 0;
    // The image shape made last, and the count of shapes it made: a blend-mode group that
    // holds only it lets it keep the group's source.
    struct last_image_shape_t
    {
        QImage image;
        QRectF rect;
        long long at = 0;
    } m_lastImageShape;
    bool m_poppedOntoEmpty = false;
    bool m_poppedUsed = false;
    // A popped level's source whose buffer went into the buffer of a clip level that was
    // empty: the clip level's picture shows only it, clipped, so it takes the source.
    void handSourceUp(const std::shared_ptr<const pdf_shading_source_t> &source);
    gfx_pixmap_t *m_pagePixmap = nullptr; // counted reference held during the page
    std::vector<push_record_t> m_pushes; // clip, soft mask and group levels, oldest first
    std::vector<bool> m_maskDefinitions; // open soft mask definitions: raster entry pushed
    // What each open definition's mask becomes: its values mapped by the transfer, and the
    // value it has beyond its area.
    struct mask_values_t
    {
        bool mapped = false;
        unsigned char transfer[256] = {};
        unsigned char outside = 0;
    };
    std::vector<mask_values_t> m_maskValues; // one per entry of m_maskDefinitions
    std::vector<tile_level_t> m_tiles; // open pattern cells, oldest first
    int m_tiling = 0; // open cells drawn into a buffer of their own

    // Images and image masks converted for shapes, newest last. An image drawn many times
    // (the loader hands out the same decoded pixmap for each draw) becomes shapes that share
    // one QImage instead of one copy each; the pixmap is held, so that its address keeps
    // naming it. Kept across pages, a few entries and a bounded number of bytes.
    struct shape_image_t
    {
        gfx_pixmap_t *pixmap = nullptr;
        int alpha = 255;
        bool mask = false;
        QRgb colour = 0;
        QImage image;
    };
    std::vector<shape_image_t> m_shapeImages;
    // The QImage of an image (maskColour null) or of an image mask painted in *maskColour.
    QImage shapeImage(gfx_pixmap_t *pixmap, int alpha, const QColor *maskColour);
    void dropShapeImages();
};
