// Device forwarders: the interpreter's one way to the drawing device. Each forwarder
// records the call into the content trace when one is set, and passes the device copies
// of its matrix and rectangle arguments (the device writes page-space values into them).

#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"

// The trace and the device are independent: a trace records even when there is no device or no
// page is open, and the device is called whether or not a trace is set. Most forwarders below
// follow this pattern.
void QPDFParser::deviceFillPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm,
                                gfx_colorspace_t *cs, const float *color, float alpha)
{
    if (m_trace)
        m_trace->fillPath(path, evenOdd, ctm, cs, color, alpha);
    if (m_device && m_pageOpen) {
        // The device gets a local matrix, so the caller's ctm is still in user space when the same
        // path is painted again, for instance filled and then stroked.
        gfx_matrix_t m = ctm;
        m_device->fillPath(path, evenOdd != 0, m, cs, color, alpha);
    }
}

void QPDFParser::deviceStrokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                                  const gfx_matrix_t &ctm, gfx_colorspace_t *cs, const float *color,
                                  float alpha)
{
    if (m_trace)
        m_trace->strokePath(path, stroke, ctm, cs, color, alpha);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        // The stroke state goes on by address and is not copied, unlike the matrix.
        m_device->strokePath(path, &stroke, m, cs, color, alpha);
    }
}

// Opens a clip that devicePopClip has to close. deviceFillShading shows the pairing: clip, paint,
// pop.
void QPDFParser::deviceClipPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->clipPath(path, evenOdd, ctm);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        m_device->clipPath(path, evenOdd != 0, m);
    }
}

void QPDFParser::deviceClipStrokePath(const gfx_path_t *path, const gfx_rect_t *area,
                                      const gfx_stroke_state_t &stroke, const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->clipStrokePath(path, area, stroke, ctm);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        // A null area means no limit and must reach the device as null. The infinite rectangle
        // only gives the local copy a defined value; the call below still tests area itself.
        gfx_rect_t a = area ? *area : gfx_infinite_rect;
        m_device->clipStrokePath(path, area ? &a : nullptr, &stroke, m);
    }
}

// Text whose font has Type 3 data goes to the device together with its glyph records; all other
// text goes through the plain call. A null span or a span without a font also takes the plain
// call.
void QPDFParser::deviceFillText(const gfx_rect_t &bounds, gfx_text_span_t *span,
                                const gfx_matrix_t &ctm, gfx_colorspace_t *fillCs,
                                gfx_colorspace_t *strokeCs, const float *fillColor,
                                const float *strokeColor, float fillAlpha, float strokeAlpha,
                                const gfx_stroke_state_t &stroke, int renderMode)
{
    // The trace is given only the fill side, the bounds and the render mode, not the span or the
    // stroke values.
    if (m_trace)
        m_trace->fillText(bounds, ctm, fillCs, fillColor, fillAlpha, renderMode);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        gfx_rect_t b = bounds;
        if (span && span->font && span->font->t3) {
            // A Type 3 span is drawn with the glyphs of its own font, which is not always the
            // font selected last (a Q may bring back an earlier one). The device may turn the
            // records it is given, so it gets a copy.
            const QList<type3_glyph_t> *cached = m_pageFonts.glyphsOf(span->font);
            // When the page font cache has no list for this font, the glyphs in m_type3Glyphs are
            // used. In both cases the list is a local copy that ends with this call.
            QList<type3_glyph_t> glyphs = cached ? *cached : m_type3Glyphs;
            m_device->fillType3Text(b, span, m, fillCs, strokeCs, fillColor, strokeColor, fillAlpha,
                                    strokeAlpha, &stroke, renderMode, glyphs);
        } else {
            m_device->fillText(b, span, m, fillCs, strokeCs, fillColor, strokeColor, fillAlpha,
                               strokeAlpha, &stroke, renderMode);
        }
    }
}

// The accumulate value is handed on unchanged to the trace and the device, and so is the matrix.
void QPDFParser::deviceClipText(gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate)
{
    if (m_trace)
        m_trace->clipText(span, ctm, accumulate);
    if (m_device && m_pageOpen)
        m_device->clipText(span, ctm, accumulate);
}

// Goes to the device only; the trace gets no call for the end of a text clip.
void QPDFParser::deviceEndTextClip()
{
    if (m_device && m_pageOpen)
        m_device->endTextClip();
}

void QPDFParser::devicePopClip()
{
    if (m_trace)
        m_trace->popClip();
    if (m_device && m_pageOpen)
        m_device->popClip();
}

// Paints a shading, inside its own box if it has one. The clip and the pop go through the
// forwarders above, so a trace with a boxed shading shows three calls in order: clipPath,
// fillShading, popClip.
void QPDFParser::deviceFillShading(gfx_shading_t *shading, const gfx_matrix_t &ctm, float alpha)
{
    // A shading with a box of its own paints only inside it: the box clips like a path
    // around the shading.
    gfx_path_t *box = nullptr;
    if (shading && shading->use_bbox) {
        box = gfx_path_create();
        const gfx_rect_t &b = shading->bbox;
        // Walks the four corners in turn. A box from 0 0 to 10 20 gives 0 0, then 10 0, 10 20 and
        // 0 20, and is closed back to the start.
        gfx_path_move_to(box, b.x0, b.y0);
        gfx_path_line_to(box, b.x1, b.y0);
        gfx_path_line_to(box, b.x1, b.y1);
        gfx_path_line_to(box, b.x0, b.y1);
        gfx_path_close(box);
        // The box is given in the shading's own coordinates, so its matrix is combined with the
        // ctm here. The fill below gets the plain ctm along with the shading, which carries its
        // matrix itself.
        deviceClipPath(box, 0, gfx_matrix_concat(shading->matrix, ctm));
    }
    if (m_trace)
        m_trace->fillShading(shading, ctm, alpha);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        m_device->fillShading(shading, m, alpha);
    }
    // The pop must follow the fill, or the shading would paint outside its box. It must also
    // happen whenever the clip was set, or later content would stay clipped.
    if (box) {
        devicePopClip();
        gfx_path_free(box);
    }
}

void QPDFParser::deviceFillImage(gfx_pixmap_t *image, const gfx_matrix_t &ctm, float alpha)
{
    if (m_trace)
        m_trace->fillImage(image, ctm, alpha);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        m_device->fillImage(image, m, alpha);
    }
}

void QPDFParser::deviceFillImageMask(gfx_pixmap_t *mask, const gfx_matrix_t &ctm,
                                     gfx_colorspace_t *cs, const float *color, float alpha)
{
    if (m_trace)
        m_trace->fillImageMask(mask, ctm, cs, color, alpha);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        m_device->fillImageMask(mask, m, cs, color, alpha);
    }
}

// A null area is handled as in deviceClipStrokePath: the trace sees the caller's pointer, the
// device null or the address of a copy.
void QPDFParser::deviceClipImageMask(gfx_pixmap_t *mask, const gfx_rect_t *area,
                                     const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->clipImageMask(mask, area, ctm);
    if (m_device && m_pageOpen) {
        gfx_matrix_t m = ctm;
        gfx_rect_t a = area ? *area : gfx_infinite_rect;
        m_device->clipImageMask(mask, area ? &a : nullptr, m);
    }
}

// The transfer table goes to the device only; the trace records the area, the kind of mask, the
// space and the backdrop.
void QPDFParser::deviceBeginMask(const gfx_rect_t &area, int luminosity, gfx_colorspace_t *cs,
                                 const float *backdrop, const uint8_t *transfer)
{
    if (m_trace)
        m_trace->beginMask(area, luminosity, cs, backdrop);
    if (m_device && m_pageOpen) {
        gfx_rect_t a = area;
        m_device->beginMask(a, luminosity, cs, backdrop, transfer);
    }
}

void QPDFParser::deviceEndMask()
{
    if (m_trace)
        m_trace->endMask();
    if (m_device && m_pageOpen)
        m_device->endMask();
}

// Opens a group and attaches the source noted in m_doSource, if there is one, to it. The note is
// used up by the first group begun after it was made.
void QPDFParser::deviceBeginGroup(const gfx_rect_t &area, int isolated, int knockout, int blendMode,
                                  float alpha)
{
    if (m_trace)
        m_trace->beginGroup(area, isolated, knockout, blendMode, alpha);
    // A group that an image opens around itself (an image with a mask of its own under a
    // blend mode) shows what Do noted for it.
    std::shared_ptr<pdf_shading_source_t> kept = std::move(m_doSource);
    // The note is taken and cleared outside the device test. Otherwise a group begun without an
    // open page would leave it behind for a later group that it does not describe.
    m_doSource = nullptr;
    if (m_device && m_pageOpen) {
        gfx_rect_t a = area;
        m_device->beginGroup(a, isolated, knockout, blendMode, alpha);
        // Comes after beginGroup, so that the source is noted when the group is already open.
        keepPaintSource(std::move(kept));
    }
}

void QPDFParser::deviceEndGroup()
{
    if (m_trace)
        m_trace->endGroup();
    if (m_device && m_pageOpen)
        m_device->endGroup();
}

// The area, cell, steps and matrix are passed on as they came, without local copies. deviceEndTile
// closes the tile.
void QPDFParser::deviceBeginTile(const gfx_rect_t &area, const gfx_rect_t &cell, float xStep,
                                 float yStep, const gfx_matrix_t &ctm)
{
    if (m_trace)
        m_trace->beginTile(area, cell, xStep, yStep, ctm);
    if (m_device && m_pageOpen)
        m_device->beginTile(area, cell, xStep, yStep, ctm);
}

void QPDFParser::deviceEndTile()
{
    if (m_trace)
        m_trace->endTile();
    if (m_device && m_pageOpen)
        m_device->endTile();
}
