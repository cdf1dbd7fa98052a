// Tiling patterns (loading, and painting their cell into a clipped area) and the sh
// operator.
#include "core/DebugLog.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_internal.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_shading.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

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
    const gfx_matrix_t ptm = gfx_matrix_concat(pattern->matrix, state->baseMatrix);
    const gfx_matrix_t inverse = gfx_matrix_invert(ptm, &invertible);
    const double xStep = std::fabs(double(pattern->xStep));
    const double yStep = std::fabs(double(pattern->yStep));
    const gfx_rect_t &box = pattern->bbox;
    // A pattern whose matrix cannot be inverted has no cells to place.
    if (invertible && xStep > 0 && yStep > 0 && std::isfinite(xStep) && std::isfinite(yStep)) {
        const gfx_rect_t cellArea = gfx_rect_transform(inverse, area);
        // The cells whose box meets the area: cell (i, j) is the box moved by i x steps and j
        // y steps. Counted in double: huge and infinite areas must not overflow an integer.
        const double x0 = std::floor((double(cellArea.x0) - box.x1) / xStep);
        const double x1 = std::ceil((double(cellArea.x1) - box.x0) / xStep);
        const double y0 = std::floor((double(cellArea.y0) - box.y1) / yStep);
        const double y1 = std::ceil((double(cellArea.y1) - box.y0) / yStep);
        const double cells = (x1 - x0) * (y1 - y0);
        if (cells > 0) {
            deviceBeginTile(cellArea, box, pattern->xStep, pattern->yStep, ptm);
            PdfObjectHolder object(pattern->objectNumber > 0 && state->parser
                                       ? state->parser->GetObject(pattern->objectNumber)
                                       : nullptr);
            // A cell without resources runs like a page without them.
            ResolvedObject resources(
                state->parser, object ? PdfObject::Lookup(object.get(), "Resources") : nullptr);
            const qint64 cost = qint64(pattern->contents.length) + pdf_pattern_cell_cost;
            if (!(cells <= pdf_max_pattern_cells))
                debugLog("QPDFParser::pdfShowPattern: " + QString::number(cells)
                         + " cells, painting the first " + QString::number(pdf_max_pattern_cells));
            const int level = state->gtop;
            int painted = 0;
            for (double j = y0; j < y1 && result == 0; ++j) {
                for (double i = x0; i < x1; ++i) {
                    if (painted >= pdf_max_pattern_cells) {
                        result = 1;
                        break;
                    }
                    if (state->patternWork + cost > pdf_max_pattern_work) {
                        debugLog("QPDFParser::pdfShowPattern: pattern cells skipped, the page "
                                 "has painted its share of cells already");
                        result = 1;
                        break;
                    }
                    state->patternWork += cost;
                    ++painted;
                    // Each cell in a state of its own, clipped to its box.
                    run_cmd_q(state);
                    if (state->gtop == level) {
                        result = -1;
                        break;
                    }
                    const gfx_matrix_t cell
                        = gfx_matrix_concat(gfx_matrix_translate(float(i * double(pattern->xStep)),
                                                                 float(j * double(pattern->yStep))),
                                            ptm);
                    pdf_current_gstate(state).ctm = cell;
                    clipToPatternBox(state, box);
                    if (runNestedContents(state, resources.get(), &pattern->contents, cell) != 0) {
                        debugLog("QPDFParser::pdfShowPattern error run buffer");
                        result = -1;
                    }
                    flushText(state);
                    while (state->gtop > level)
                        run_cmd_Q(state);
                    if (result != 0)
                        break;
                }
            }
            if (result > 0)
                result = 0;
            deviceEndTile();
        }
    }
    endNestedRun(state, top, pattern->objectNumber);
    return result;
}

void QPDFParser::paintShading(pdf_content_state_t *state, gfx_shading_t *shading)
{
    const gfx_matrix_t ctm = pdf_current_gstate(state).ctm;
    const int opened = beginPaintGroup(state, gfx_shading_bounds(shading, ctm));
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    deviceFillShading(shading, gs.ctm, gs.fillMaterial.alpha);
    endPaintGroup(state, opened);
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
    paintShading(state, shading);
    gfx_shading_drop(shading);
    return 0;
}
