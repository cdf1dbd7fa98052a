// Tiling patterns (loading, and painting their cell into a clipped area) and the sh
// operator.
#include "core/DebugLog.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_internal.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_shading.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

pdf_pattern_t *pdf_pattern_keep(pdf_pattern_t *pattern)
{
    if (pattern)
        ++pattern->refs;
    return pattern;
}

void pdf_pattern_release(pdf_pattern_t *pattern)
{
    if (!pattern || --pattern->refs > 0)
        return;
    pdf_content_reader_free(&pattern->contents);
    pattern->contents.~pdf_content_reader_t();
    std::free(pattern);
}

int QPDFParser::loadTilingPattern(pdf_content_state_t *state, pdf_pattern_t **out,
                                  PdfObject *stream)
{
    *out = nullptr;
    ResolvedObject resolved(state->parser, stream);
    QByteArray data;
    int number = -1;
    if (!readStreamData(state, stream, data, &number))
        return -1;
    PdfObject *dict = resolved.get();
    auto *pattern
        = static_cast<pdf_pattern_t *>(gfx_internal::allocZeroed(1, sizeof(pdf_pattern_t)));
    new (&pattern->contents) pdf_content_reader_t();
    pattern->refs = 1;
    pattern->uncolored = PdfObject::IntOf(PdfObject::Lookup(dict, "PaintType")) == 2 ? 1 : 0;
    ResolvedObject xStep(state->parser, PdfObject::Lookup(dict, "XStep"));
    ResolvedObject yStep(state->parser, PdfObject::Lookup(dict, "YStep"));
    pattern->xStep = xStep.get() && xStep.get()->IsNumber() ? float(xStep.get()->NumberOf()) : 0;
    pattern->yStep = yStep.get() && yStep.get()->IsNumber() ? float(yStep.get()->NumberOf()) : 0;
    ResolvedObject bbox(state->parser, PdfObject::Lookup(dict, "BBox"));
    pattern->bbox = bbox.isArray() ? PdfObject::RectOf(bbox.get()) : gfx_rect_t {0, 0, 0, 0};
    ResolvedObject matrix(state->parser, PdfObject::Lookup(dict, "Matrix"));
    pattern->matrix = matrix.isArray() && matrix.length() == 6 ? PdfObject::MatrixOf(matrix.get())
                                                               : gfx_identity;
    pattern->objectNumber = number;
    pdf_content_reader_fill(&pattern->contents, data);
    *out = pattern;
    return 0;
}

// Clips to a rectangle in the current user space: the clip belongs to the state pushed for
// the cell or form and goes with it; the rectangle's path is dropped without painting.
void QPDFParser::clipToRect(pdf_content_state_t *state, const gfx_rect_t &b)
{
    gfx_path_t *saved = state->path;
    state->path = gfx_path_create();
    gfx_path_move_to(state->path, b.x0, b.y0);
    gfx_path_line_to(state->path, b.x1, b.y0);
    gfx_path_line_to(state->path, b.x1, b.y1);
    gfx_path_line_to(state->path, b.x0, b.y1);
    gfx_path_close(state->path);
    applyClip(state, 0);
    showPath(state, 0, 0, 0, 0);
    gfx_path_free(state->path);
    state->path = saved;
}

// Clips the cell to the pattern's box (in pattern space, under the current ctm): what the
// cell's contents draw outside it does not belong to the pattern. A missing or empty box leaves
// the cell unclipped.
void QPDFParser::clipToPatternBox(pdf_content_state_t *state, const gfx_rect_t &b)
{
    if (!(b.x1 > b.x0) || !(b.y1 > b.y0))
        return;
    clipToRect(state, b);
}

int QPDFParser::pdfShowPattern(pdf_content_state_t *state, pdf_pattern_t *pattern,
                               const gfx_rect_t &area, int side)
{
    if (!state || !pattern)
        return -1;
    const int top = beginNestedRun(state, pattern->objectNumber, "QPDFParser::pdfShowPattern");
    if (top < 0)
        return -1;
    // The cell's contents may restore states saved before the pattern was set (more Q than
    // q); the pattern they are read from must outlive them.
    pdf_pattern_keep(pattern);
    pdf_graphics_state_t &gs = pdf_current_gstate(state);

    // The cell is painted in the colour of the paint that used the pattern.
    auto toColour = [](pdf_paint_t &m) {
        if (m.kind != pdf_paint_pattern)
            return;
        pdf_pattern_release(m.pattern);
        m.pattern = nullptr;
        m.kind = pdf_paint_color;
    };
    if (pattern->uncolored) {
        toColour(gs.fillMaterial);
        toColour(gs.strokeMaterial);
        pdf_paint_t &from = side == 0 ? gs.fillMaterial : gs.strokeMaterial;
        pdf_paint_t &to = side == 0 ? gs.strokeMaterial : gs.fillMaterial;
        pdf_paint_drop(&to);
        to = from;
        pdf_paint_keep(&to);
    } else {
        toColour(side == 0 ? gs.fillMaterial : gs.strokeMaterial);
    }
    pdf_xobject_release(gs.softMask);
    gs.softMask = nullptr;

    int result = 0;
    bool invertible = false;
    gfx_matrix_t ptm = gfx_matrix_concat(pattern->matrix, state->baseMatrix);
    // The pattern as the file places it: a save fills with it, whichever cell is drawn.
    const gfx_matrix_t filePtm = ptm;
    const gfx_matrix_t inverse = gfx_matrix_invert(ptm, &invertible);
    gfx_rect_t cellArea = invertible ? gfx_rect_transform(inverse, area) : gfx_empty_rect;
    // The cells that meet the area; in double, as huge and infinite areas must not overflow an
    // integer. A pattern whose matrix cannot be inverted has no cells to place.
    double i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    const bool cells = invertible
        && SplashQPainter::tileCellRange(cellArea, pattern->bbox, pattern->xStep, pattern->yStep,
                                         i0, i1, j0, j1);
    if (cells && i0 == i1 && j0 == j1 && (i0 != 0 || j0 != 0)) {
        // One cell covers the area: it is drawn where it falls.
        ptm = gfx_matrix_concat(
            gfx_matrix_translate(float(i0 * pattern->xStep), float(j0 * pattern->yStep)), ptm);
        cellArea = gfx_rect_transform(gfx_matrix_invert(ptm, &invertible), area);
    }
    // The cell's box clip and whatever its contents leave pushed belong to a state of their
    // own, restored before the cell ends: the device tiles the cell once its pushes are closed.
    if (cells && invertible && state->gtop < pdf_max_gstates - 1) {
        deviceBeginTile(cellArea, pattern->bbox, pattern->xStep, pattern->yStep, ptm);
        const int cellTop = state->gtop;
        run_cmd_q(state);
        pdf_graphics_state_t &cell = pdf_current_gstate(state);
        cell.ctm = ptm;
        // The cell's text starts from the text state a content stream starts with, not from
        // that of the painting using the pattern: text filled and stroked through a pattern
        // whose cell shows text fills that text.
        cell.charSpacing = 0;
        cell.wordSpacing = 0;
        cell.scale = 1;
        cell.leading = 0;
        cell.renderMode = 0;
        cell.rise = 0;
        clipToPatternBox(state, pattern->bbox);
        PdfObjectHolder object(pattern->objectNumber > 0 && state->parser
                                   ? state->parser->GetObject(pattern->objectNumber)
                                   : nullptr);
        ResolvedObject resources(state->parser,
                                 object ? PdfObject::Lookup(object.get(), "Resources") : nullptr);
        // A cell without resources runs like a page without them.
        if (runNestedContents(state, resources.get(), &pattern->contents, ptm) != 0) {
            debugLog("QPDFParser::pdfShowPattern error run buffer");
            result = -1;
        }
        flushText(state);
        while (state->gtop > cellTop)
            run_cmd_Q(state);
        // The tiles the device makes of the cell may become a picture of the page: it keeps
        // the pattern as the file holds it, so that a save fills with the pattern again.
        const auto source = tilingSource(state, pattern, filePtm, side);
        if (source)
            m_device->setShadingSource(source);
        deviceEndTile();
        if (source)
            m_device->setShadingSource(nullptr);
    }
    endNestedRun(state, top, pattern->objectNumber);
    pdf_pattern_release(pattern);
    return result;
}

std::shared_ptr<const pdf_shading_source_t> QPDFParser::tilingSource(pdf_content_state_t *state,
                                                                     const pdf_pattern_t *pattern,
                                                                     const gfx_matrix_t &ptm,
                                                                     int side)
{
    if (!state->parser || pattern->objectNumber <= 0 || !m_device)
        return nullptr;
    PdfObjectHolder object(state->parser->GetObject(pattern->objectNumber));
    if (!object)
        return nullptr;
    // The pattern stream and what it refers to (its resources: images, fonts, forms), shared
    // with the shading copies of the same file.
    PdfIndirectReference entry(pattern->objectNumber, std::max(object.get()->generation, 0));
    auto read = shadingSource(state->parser, &entry, true);
    if (!read)
        return nullptr;
    auto source = std::make_shared<pdf_shading_source_t>(*read);
    // Pattern space to the space the device's page matrix maps onto the page: the device
    // adds the rest.
    const float m[6] = {ptm.a, ptm.b, ptm.c, ptm.d, ptm.e, ptm.f};
    std::copy(m, m + 6, source->matrix);
    // An uncoloured cell takes the colour of the paint that used the pattern.
    const pdf_paint_t &paint = side == 0 ? pdf_current_gstate(state).fillMaterial
                                         : pdf_current_gstate(state).strokeMaterial;
    if (pattern->uncolored) {
        float rgb[3] = {0, 0, 0};
        gfx_color_convert(paint.colorspace ? paint.colorspace : gfx_colorspace_device_gray(),
                          paint.color, gfx_colorspace_device_rgb(), rgb);
        for (int k = 0; k < 3; ++k)
            source->colour[k] = std::clamp(double(rgb[k]), 0.0, 1.0);
        source->uncoloured = true;
    }
    return source;
}

void QPDFParser::paintShading(pdf_content_state_t *state, gfx_shading_t *shading)
{
    const gfx_matrix_t ctm = pdf_current_gstate(state).ctm;
    // A shading painted by sh under a soft mask or blend mode becomes one picture of the
    // level that applies them: that picture keeps the shading with the state, so that a
    // save paints it again under the same mask.
    const pdf_graphics_state_t &now = pdf_current_gstate(state);
    if ((now.softMask || now.blendMode != 0) && !m_trace && m_device) {
        for (const auto &[kept, from] : state->shadingSources) {
            if (kept.get() != shading || !from || !from->shading || from->patternFill)
                continue;
            auto masked = std::make_shared<pdf_shading_source_t>(*from);
            if (keepPaintState(state, state->parser, *masked)) {
                const gfx_matrix_t m = gfx_matrix_concat(shading->matrix, ctm);
                const double values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
                std::copy(values, values + 6, masked->matrix);
                m_doSource = std::move(masked);
            }
            break;
        }
    }
    const int opened = beginPaintGroup(state, gfx_shading_bounds(shading, ctm));
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    fillShadingKept(state, shading, gs.ctm, gs.fillMaterial.alpha);
    endPaintGroup(state, opened);
}

void QPDFParser::fillShadingKept(pdf_content_state_t *state, gfx_shading_t *shading,
                                 const gfx_matrix_t &ctm, float alpha)
{
    std::shared_ptr<const pdf_shading_source_t> source;
    for (const auto &[kept, from] : state->shadingSources)
        if (kept.get() == shading)
            source = from;
    if (source)
        m_device->setShadingSource(source);
    deviceFillShading(shading, ctm, alpha);
    if (source)
        m_device->setShadingSource(nullptr);
}

int QPDFParser::run_cmd_sh(pdf_content_state_t *state, PdfObject *resources)
{
    ResolvedObject shadings(state->parser, PdfObject::Lookup(resources, "Shading"));
    PdfObject *entry = PdfObject::Lookup(shadings.get(), QString::fromLatin1(state->name));
    if (!entry)
        return -1;
    flushText(state);
    gfx_shading_t *shading = nullptr;
    if (loadShadingPattern(state, &shading, entry) != 0)
        return -1;
    // sh paints the shading alone: its /Background is only for fills with a shading pattern.
    shading->use_background = 0;
    paintShading(state, shading);
    gfx_shading_drop(shading);
    return 0;
}
