#pragma once

// Receives the drawing calls of the XPS page reader for one page at a time and turns each
// into a shape of the document page at the current slot: filled and stroked paths become
// Path shapes, images and rendered gradients Image shapes, glyph runs Text shapes with their
// font registered with the document. Keeps the page's clip stack. Coordinates are page units
// (the 1/96-inch units of the markup).

#include "core/gfx_geometry.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>

#include <functional>

struct gfx_path_t;
struct gfx_stroke_state_t;
struct gfx_shading_t;
struct gfx_text_span_t;
struct gfx_colorspace_t;
class DocumentSink;

class XpsPageDevice
{
public:
    XpsPageDevice() = default;

    void setDocument(DocumentSink *document) { m_document = document; }
    DocumentSink *document() const { return m_document; }

    // Starts a page at the slot: empties the clip stack. The page size bounds what a
    // shading paints.
    void beginPage(int slot, double width = 816, double height = 1056);

    void pushClip(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &matrix);
    void popClip();
    int clipDepth() const { return int(m_clipStack.size()); }
    // False when the clips in force leave nothing visible.
    bool clipVisible() const { return m_clipStack.isEmpty() || !m_clip.isEmpty(); }
    const QPainterPath &clip() const { return m_clip; }

    void fillPath(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &matrix,
                  const gfx_colorspace_t *colorspace, const float *components, float alpha);
    void strokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                    const gfx_matrix_t &matrix, const gfx_colorspace_t *colorspace,
                    const float *components, float alpha);
    void drawImage(const QImage &image, const gfx_matrix_t &imageMatrix, float alpha);
    void fillShading(const gfx_shading_t *shading, const gfx_matrix_t &matrix, float alpha);
    void drawGlyphRun(const gfx_text_span_t *span, const gfx_matrix_t &matrix,
                      const gfx_colorspace_t *colorspace, const float *components, float alpha);

    // A hyperlink over the area (page units): a link shape that goes to a page of the
    // document (a target the resolver finds) or opens the address (one with a scheme). A
    // target that names neither makes no link.
    void addLink(const gfx_rect_t &area, const QString &target);
    // Maps a link target of the package ("../FixedDocument.fdoc#name", "#name",
    // "Pages/2.fpage") to its page, 1 for the first; 0 when it names none.
    void setLinkResolver(std::function<int(const QString &)> resolver)
    {
        m_linkResolver = std::move(resolver);
    }

    // Shapes made since beginPage.
    int shapeCount() const { return m_shapes; }
    // Largest number of shapes one page may make; later drawing calls are dropped.
    static constexpr int kMaxShapesPerPage = 200000;
    // Most samples of one rendered gradient (2048 x 2048); a larger area is rendered at a
    // lower resolution and its image scaled to the area.
    static constexpr double kMaxShadingSamples = 2048.0 * 2048.0;

    // The face name under which a glyph run's font is registered: the file name of its part,
    // without a last ".odttf".
    static QString faceNameOf(const char *partName);

private:
    bool admit();

    DocumentSink *m_document = nullptr;
    int m_slot = 0;
    double m_pageWidth = 816;
    double m_pageHeight = 1056;
    QPainterPath m_clip;
    struct ClipLevel
    {
        QPainterPath clip; // in force at this level
        QList<QPolygonF> polygons; // its figures flattened, made when a rectangle first cuts it
        bool flattened = false;
    };
    QList<ClipLevel> m_clipStack;
    int m_shapes = 0;
    bool m_overflowLogged = false;
    std::function<int(const QString &)> m_linkResolver;
};
