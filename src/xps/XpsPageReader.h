#pragma once

// Walks the element tree of one loaded FixedPage and turns its content into calls of the page
// device: Canvas and Path elements with their clips and transforms, brushes, and glyph runs.
// Unknown elements and attributes are skipped without a message.
//
// The class is implemented in three files by topic: XpsPageReader.cpp (page walk, Canvas,
// Path), XpsPageReaderBrushes.cpp and XpsPageReaderGlyphs.cpp.

#include "core/gfx_geometry.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

struct xml_node_t;
struct xps_document_t;
struct xps_page_entry_t;
struct xps_resource_t;
struct gfx_path_t;
struct gfx_text_span_t;
struct gfx_stroke_state_t;
struct gfx_font_t;
struct gfx_shading_t;
struct package_part_t;
class XpsPackage;
class XpsPageDevice;

// One stop of a gradient: offset, red, green, blue, alpha (DeviceRGB, 0..1).
struct xps_gradient_stop_t
{
    float offset, r, g, b, a;
};

// Lays a glyph run out from its Indices and UnicodeString texts with the font's advances;
// returns a new span (positions in the Glyphs element's space).
gfx_text_span_t *layoutGlyphs(gfx_font_t *font, float size, float originX, float originY,
                              bool sideways, int bidiLevel, const char *indices,
                              const char *unicode);
// De-obfuscates an ".odttf" part in place when its file name holds 32 hexadecimal digits
// (a GUID) and it is long enough; otherwise leaves the bytes alone.
void deobfuscateFont(package_part_t *part);
// Replaces the bytes of a font collection entry (a "ttcf" file) by a font program of the
// face at faceIndex alone; false, the bytes unchanged, when the entry is no collection or
// the face is not in it whole.
bool extractCollectionFace(package_part_t *part, int faceIndex);
void selectPreferredCharmap(gfx_font_t *font);
int glyphIndexForChar(gfx_font_t *font, int unicode);
// Indices readers; each returns the position after what it read.
const char *readClusterMap(const char *s, int *codeCount, int *glyphCount);
const char *readGlyphIndex(const char *s, int *index);
const char *readGlyphMetrics(const char *s, float *advance, float *uOffset, float *vOffset);
const char *readIndicesNumber(const char *s, float *value);

// Reads the gradient stops from the first stop on into stops (capacity >= 4) and normalises
// them to run from offset 0 to offset 1; returns the count.
int readGradientStops(xml_node_t *first, xps_gradient_stop_t *stops, int capacity);
// Fills the 256-entry colour table of a shading from the stops.
void buildGradientTable(gfx_shading_t *shading, const xps_gradient_stop_t *stops, int count);

class XpsPageReader
{
public:
    XpsPageReader(XpsPackage *package, XpsPageDevice *device);

    void renderFixedPage(xps_document_t *doc, xps_page_entry_t *page);
    void drawCanvas(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                    xml_node_t *element);
    void drawPath(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                  xml_node_t *element);
    void drawGlyphs(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                    xml_node_t *element);
    void drawElement(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                     xml_node_t *element);
    void pushClipGeometry(const gfx_matrix_t &ctm, xps_resource_t *dict, const char *clipText,
                          xml_node_t *clipElement);
    void applyBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                    xps_resource_t *dict, xml_node_t *brush);

    // Called with every glyph run as it is laid out: the span, the element matrix and the
    // font's part name (for the probe and tests).
    std::function<void(const gfx_text_span_t *, const gfx_matrix_t &, const char *)> onGlyphRun;

    // Deepest nesting of Canvas and visual-brush levels drawn; deeper content is skipped.
    static constexpr int kMaxNesting = 64;
    // Deepest nesting of visual brushes inside visual brushes.
    static constexpr int kMaxVisualNesting = 4;
    // Most tiles one brush paints; a brush that needs more is painted as one fill in its
    // average colour.
    static constexpr long long kMaxTiles = 65536;
    // What the brushes of one page may cost together, in square page units: every tile
    // costs the area it draws, and at least kMinTileCost (the work of a draw apart from its
    // pixels); every element a visual brush draws costs kMinTileCost. Nested brushes
    // multiply their tile counts, so without a page-wide figure a few levels of a few
    // thousand tiles each would keep a page from ever finishing. A brush whose tiles would
    // pass it is painted as one fill in its average colour, with one log line per page;
    // elements of a visual past it are skipped.
    static constexpr double kMinTileCost = 256;
    static constexpr double kMaxBrushCost = double(1 << 24);

private:
    void drawGradientBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                           xps_resource_t *dict, xml_node_t *element, bool linear);
    void drawLinearGradient(const gfx_matrix_t &ctm, const xps_gradient_stop_t *stops, int count,
                            xml_node_t *element);
    void drawRadialGradient(const gfx_matrix_t &ctm, const xps_gradient_stop_t *stops, int count,
                            xml_node_t *element);
    void makeShading(const gfx_matrix_t &ctm, const xps_gradient_stop_t *stops, int count, int type,
                     const float *coords);
    void drawImageBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                        xps_resource_t *dict, xml_node_t *element);
    void drawVisualBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                         xps_resource_t *dict, xml_node_t *element);
    void drawTiles(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                   xps_resource_t *dict, xml_node_t *element, xml_node_t *visual,
                   const QImage *image);
    // Counts a cost against the page's brush budget; false (nothing counted) when it does
    // not fit.
    bool takeBrushCost(double cost);
    // Paints the brush's area (the fill under the clip in force, the stroke or the glyph
    // run being painted) with one colour, the average of the image or of the solid colours
    // of the visual: what a brush too costly to tile paints instead.
    void fillWithAverageColour(const gfx_rect_t &area, xml_node_t *visual, const QImage *image);
    void drawTileFlipped(const gfx_matrix_t &ctm, const gfx_rect_t &viewbox, int mode,
                         const char *base, xps_resource_t *dict, xml_node_t *visual,
                         const QImage *image);
    void drawImageTile(const gfx_matrix_t &ctm, const QImage &image);
    void drawVisualTile(const gfx_matrix_t &ctm, const gfx_rect_t &viewbox, const char *base,
                        xps_resource_t *dict, xml_node_t *visual);
    static QImage decodeImage(const QByteArray &bytes);
    // The image of a part, decoded once per page: brushes that share an image part (tiles,
    // flipped copies) share one decode and one copy of the pixels.
    QImage pageImage(const char *partName);
    gfx_font_t *loadFont(const char *partName, int faceIndex);
    // A hyperlink over the area an element painted: its own FixedPage.NavigateUri, else the
    // one of the Canvas it stands in. Elements drawn inside a visual brush make none.
    void noteLink(const xml_node_t *element, const gfx_rect_t &area);

    XpsPackage *m_package;
    XpsPageDevice *m_device;
    xps_document_t *m_doc = nullptr;
    xps_page_entry_t *m_page = nullptr;
    int m_depth = 0;
    int m_visualDepth = 0;
    QByteArray m_canvasLink; // the NavigateUri of the Canvas being drawn
    // The page's hyperlinks, made once the page is drawn: like a PDF page's links they lie
    // over everything the page draws, whichever element comes later.
    QList<QPair<gfx_rect_t, QString>> m_links;
    double m_brushCost = 0; // what the tiles and visual elements of this page cost
    // What the brush being applied paints, for the average-colour fill: a stroke (with its
    // outline, stroke state and matrix) or a glyph run; neither for a fill, which the caller
    // clips to its geometry.
    struct brush_target_t
    {
        const gfx_path_t *outline = nullptr;
        const gfx_stroke_state_t *stroke = nullptr;
        const gfx_text_span_t *span = nullptr;
        gfx_matrix_t matrix = {1, 0, 0, 1, 0, 0};
    };
    brush_target_t m_brushTarget;
    QList<const xml_node_t *> m_visualStack; // the visual brushes being drawn, outermost first
    bool m_budgetLogged = false; // one line per page for each refusal
    bool m_selfBrushLogged = false;
    QHash<QByteArray, QImage> m_images; // by part name, for the page being read
};
