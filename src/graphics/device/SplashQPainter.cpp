#include "graphics/device/SplashQPainter.h"

#include "graphics/gfx_edge.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_text_span.h"

#include <cstring>

SplashQPainter::SplashQPainter(QObject *parent)
    : QObject(parent)
{
}

SplashQPainter::~SplashQPainter()
{
    freeRasterState();
    resetTextClips(m_pageSlot);
}

gfx_pixmap_t *SplashQPainter::createPagePixmap(float width, float height)
{
    const gfx_matrix_t page
        = gfx_matrix_concat(gfx_matrix_translate(0, -height), gfx_matrix_scale(1, -1));
    const gfx_irect_t box = gfx_rect_round_out(gfx_rect_transform(page, {0, 0, width, height}));
    gfx_pixmap_t *pix = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), box);
    if (pix)
        gfx_pixmap_clear_with_value(pix, 255);
    return pix;
}

void SplashQPainter::beginPage(gfx_pixmap_t *pagePixmap, const gfx_rect_t &rect, int rotation)
{
    freeRasterState();
    m_raster = new gfx_raster_state_t();
    m_raster->edges = gfx_edge_list_create();
    m_pagePixmap = pagePixmap ? gfx_object_keep(pagePixmap) : nullptr;
    m_raster->dest = m_pagePixmap;
    m_raster->scissor = m_pagePixmap ? gfx_pixmap_box(m_pagePixmap) : gfx_empty_irect;
    m_pageMatrix = gfx_matrix_concat(gfx_matrix_translate(0, -rect.y1), gfx_matrix_scale(1, -1));
    m_pageWidth = gfx_float_to_int_saturated(rect.x1 - rect.x0);
    m_pageHeight = gfx_float_to_int_saturated(rect.y1 - rect.y0);
    m_clipStates.clear();
    m_pushes.clear();
    m_rotation = rotation;
    m_inMask = m_maskApplied = m_rasterised = false;
    m_annotationMode = false;
    m_highlight = 0;
    m_annotNumber = -1;
    m_clipVisible = true;
    m_clipAlpha = 1;
    m_currentClipPath = QPainterPath();
}

void SplashQPainter::resetTextClips(int pageSlot)
{
    m_pageSlot = pageSlot;
    while (!m_textClips.empty()) {
        gfx_text_span_free(m_textClips.back().span);
        m_textClips.pop_back();
    }
    m_clipVisible = true;
}

void SplashQPainter::freeRasterState()
{
    if (m_raster) {
        gfx_edge_list_free(m_raster->edges);
        delete m_raster;
        m_raster = nullptr;
    }
    if (m_pagePixmap) {
        gfx_pixmap_drop(m_pagePixmap);
        m_pagePixmap = nullptr;
    }
}

int SplashQPainter::rasterDepth() const
{
    return m_raster ? m_raster->depth : 0;
}

// Drawing operations: filled in by the edit, raster, clip and text parts.
void SplashQPainter::fillPath(const gfx_path_t *, bool, gfx_matrix_t &, gfx_colorspace_t *,
                              const float *, float)
{
}
void SplashQPainter::strokePath(const gfx_path_t *, const gfx_stroke_state_t *, gfx_matrix_t &,
                                gfx_colorspace_t *, const float *, float)
{
}
void SplashQPainter::fillImage(gfx_pixmap_t *, gfx_matrix_t &, float) { }
void SplashQPainter::fillImageMask(gfx_pixmap_t *, gfx_matrix_t &, gfx_colorspace_t *,
                                   const float *, float)
{
}
void SplashQPainter::fillShading(const gfx_shading_t *, gfx_matrix_t &, float) { }
void SplashQPainter::fillText(gfx_rect_t &, const gfx_text_span_t *, gfx_matrix_t &,
                              gfx_colorspace_t *, gfx_colorspace_t *, const float *, const float *,
                              float, float, const gfx_stroke_state_t *, int)
{
}
void SplashQPainter::fillType3Text(gfx_rect_t &, const gfx_text_span_t *, gfx_matrix_t &,
                                   gfx_colorspace_t *, gfx_colorspace_t *, const float *,
                                   const float *, float, float, const gfx_stroke_state_t *, int,
                                   QList<type3_glyph_t> &)
{
}
void SplashQPainter::clipPath(const gfx_path_t *, bool, gfx_matrix_t &) { }
void SplashQPainter::clipStrokePath(const gfx_path_t *, gfx_rect_t *, const gfx_stroke_state_t *,
                                    gfx_matrix_t &)
{
}
void SplashQPainter::clipImageMask(gfx_pixmap_t *, gfx_rect_t *, gfx_matrix_t &) { }
void SplashQPainter::clipText(const gfx_text_span_t *, const gfx_matrix_t &, int) { }
void SplashQPainter::popClip() { }
void SplashQPainter::beginGroup(gfx_rect_t &, int, int, int, float) { }
void SplashQPainter::endGroup() { }
void SplashQPainter::beginMask(gfx_rect_t &, int, gfx_colorspace_t *, const float *) { }
void SplashQPainter::endMask() { }
void SplashQPainter::beginTile(const gfx_rect_t &, const gfx_rect_t &, float, float,
                               const gfx_matrix_t &)
{
}
void SplashQPainter::endTile() { }
