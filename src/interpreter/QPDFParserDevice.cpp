// Device forwarders: the interpreter's one way to the drawing device. Each forwarder
// records the call into the content trace when one is set.
//
// The drawing device is not wired yet: until it is, the calls reach only the trace.

#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"

void QPDFParser::deviceFillPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm,
                                gfx_colorspace_t *cs, const float *color, float alpha)
{
    if (m_trace)
        m_trace->fillPath(path, evenOdd, ctm, cs, color, alpha);
}

void QPDFParser::deviceStrokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                                  const gfx_matrix_t &ctm, gfx_colorspace_t *cs, const float *color,
                                  float alpha)
{
    if (m_trace)
        m_trace->strokePath(path, stroke, ctm, cs, color, alpha);
}

void QPDFParser::deviceClipPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->clipPath(path, evenOdd, ctm);
}

void QPDFParser::deviceClipStrokePath(const gfx_path_t *path, const gfx_rect_t *area,
                                      const gfx_stroke_state_t &stroke, const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->clipStrokePath(path, area, stroke, ctm);
}

void QPDFParser::deviceFillText(const gfx_rect_t &bounds, gfx_text_span_t *span,
                                const gfx_matrix_t &ctm, gfx_colorspace_t *fillCs,
                                gfx_colorspace_t *strokeCs, const float *fillColor,
                                const float *strokeColor, float fillAlpha, float strokeAlpha,
                                const gfx_stroke_state_t &stroke, int renderMode)
{
    if (m_trace)
        m_trace->fillText(bounds, ctm, fillCs, fillColor, fillAlpha, renderMode);
    Q_UNUSED(span);
    Q_UNUSED(strokeCs);
    Q_UNUSED(strokeColor);
    Q_UNUSED(strokeAlpha);
    Q_UNUSED(stroke);
}

void QPDFParser::deviceClipText(gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate)
{
    if (m_trace)
        m_trace->clipText(span, ctm, accumulate);
}

void QPDFParser::devicePopClip()
{
    if (m_trace)
        m_trace->popClip();
}

void QPDFParser::deviceFillShading(gfx_shading_t *shading, const gfx_matrix_t &ctm, float alpha)
{
    if (m_trace)
        m_trace->fillShading(shading, ctm, alpha);
}

void QPDFParser::deviceFillImage(gfx_pixmap_t *image, const gfx_matrix_t &ctm, float alpha)
{
    if (m_trace)
        m_trace->fillImage(image, ctm, alpha);
}

void QPDFParser::deviceFillImageMask(gfx_pixmap_t *mask, const gfx_matrix_t &ctm,
                                     gfx_colorspace_t *cs, const float *color, float alpha)
{
    if (m_trace)
        m_trace->fillImageMask(mask, ctm, cs, color, alpha);
}

void QPDFParser::deviceClipImageMask(gfx_pixmap_t *mask, const gfx_rect_t *area,
                                     const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->clipImageMask(mask, area, ctm);
}

void QPDFParser::deviceBeginMask(const gfx_rect_t &area, int luminosity, gfx_colorspace_t *cs,
                                 const float *backdrop)
{
    if (m_trace)
        m_trace->beginMask(area, luminosity, cs, backdrop);
}

void QPDFParser::deviceEndMask()
{
    if (m_trace)
        m_trace->endMask();
}

void QPDFParser::deviceBeginGroup(const gfx_rect_t &area, int isolated, int knockout, int blendMode,
                                  float alpha)
{
    if (m_trace)
        m_trace->beginGroup(area, isolated, knockout, blendMode, alpha);
}

void QPDFParser::deviceEndGroup()
{
    if (m_trace)
        m_trace->endGroup();
}

void QPDFParser::deviceBeginTile(const gfx_rect_t &area, const gfx_rect_t &cell, float xStep,
                                 float yStep, const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->beginTile(area, cell, xStep, yStep, ctm);
}

void QPDFParser::deviceEndTile()
{
    if (m_trace)
        m_trace->endTile();
}
