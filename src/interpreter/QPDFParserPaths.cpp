// Graphics-state and path operators: q, Q, cm, the stroke parameters, path building,
// painting and clipping.

#include "core/DebugLog.h"
#include "graphics/gfx_path.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"

#include <algorithm>

void pdf_set_dash(gfx_stroke_state_t &stroke, const PdfObject *array, float phase)
{
    const int count = std::min(PdfObject::ArrayLength(array), gfx_max_dash_count);
    stroke.dash_count = count;
    for (int i = 0; i < gfx_max_dash_count; ++i)
        stroke.dash_list[i] = i < count ? float(PdfObject::ArrayNumber(array, i)) : 0.0f;
    stroke.dash_phase = phase;
}

void QPDFParser::run_cmd_q(pdf_content_state_t *state)
{
    if (state->gtop >= pdf_max_gstates - 1) {
        // The matching Q consumes this refusal instead of popping the state below.
        ++state->refusedSaves;
        debugLog("QPDFParser::run_cmd_q: g save overflow");
        return;
    }
    pdf_graphics_state_t &next = state->gstate[state->gtop + 1];
    next = state->gstate[state->gtop];
    pdf_paint_keep(&next.strokeMaterial);
    pdf_paint_keep(&next.fillMaterial);
    pdf_xobject_keep(next.softMask);
    ++state->gtop;
}

void QPDFParser::run_cmd_Q(pdf_content_state_t *state)
{
    if (state->refusedSaves > 0) {
        --state->refusedSaves;
        return;
    }
    if (state->gtop <= 0)
        return;
    // Text pending in this state is drawn with its colour and matrix before they go.
    flushText(state);
    pdf_graphics_state_t &gs = state->gstate[state->gtop];
    pdf_paint_drop(&gs.strokeMaterial);
    pdf_paint_drop(&gs.fillMaterial);
    pdf_xobject_release(gs.softMask);
    gs.softMask = nullptr;
    const int depth = gs.clipDepth;
    --state->gtop;
    for (int i = state->gstate[state->gtop].clipDepth; i < depth; ++i)
        devicePopClip();
}

void QPDFParser::run_cmd_cm(pdf_content_state_t *state)
{
    flushText(state);
    const float *op = state->stack;
    const gfx_matrix_t m = {op[0], op[1], op[2], op[3], op[4], op[5]};
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    gs.ctm = gfx_matrix_concat(m, gs.ctm);
}

void QPDFParser::run_cmd_w(pdf_content_state_t *state)
{
    flushText(state);
    pdf_current_gstate(state).stroke.line_width = state->stack[0];
}

void QPDFParser::run_cmd_J(pdf_content_state_t *state)
{
    gfx_stroke_state_t &s = pdf_current_gstate(state).stroke;
    s.start_cap = s.dash_cap = s.end_cap = gfx_float_to_int_saturated(state->stack[0]);
}

void QPDFParser::run_cmd_j(pdf_content_state_t *state)
{
    pdf_current_gstate(state).stroke.line_join = gfx_float_to_int_saturated(state->stack[0]);
}

void QPDFParser::run_cmd_M(pdf_content_state_t *state)
{
    pdf_current_gstate(state).stroke.miter_limit = state->stack[0];
}

void QPDFParser::run_cmd_d(pdf_content_state_t *state)
{
    const PdfObject *array = PdfObject::IsArray(state->object) ? state->object : nullptr;
    pdf_set_dash(pdf_current_gstate(state).stroke, array, state->stack[0]);
}

void QPDFParser::run_cmd_m(pdf_content_state_t *state)
{
    gfx_path_move_to(state->path, state->stack[0], state->stack[1]);
}

void QPDFParser::run_cmd_l(pdf_content_state_t *state)
{
    gfx_path_line_to(state->path, state->stack[0], state->stack[1]);
}

void QPDFParser::run_cmd_c(pdf_content_state_t *state)
{
    const float *op = state->stack;
    gfx_path_curve_to(state->path, op[0], op[1], op[2], op[3], op[4], op[5]);
}

void QPDFParser::run_cmd_v(pdf_content_state_t *state)
{
    const float *op = state->stack;
    gfx_path_curve_to_v(state->path, op[0], op[1], op[2], op[3]);
}

void QPDFParser::run_cmd_y(pdf_content_state_t *state)
{
    const float *op = state->stack;
    gfx_path_curve_to_y(state->path, op[0], op[1], op[2], op[3]);
}

void QPDFParser::run_cmd_h(pdf_content_state_t *state)
{
    gfx_path_close(state->path);
}

void QPDFParser::run_cmd_re(pdf_content_state_t *state)
{
    const float x = state->stack[0], y = state->stack[1];
    const float w = state->stack[2], h = state->stack[3];
    gfx_path_move_to(state->path, x, y);
    gfx_path_line_to(state->path, x + w, y);
    gfx_path_line_to(state->path, x + w, y + h);
    gfx_path_line_to(state->path, x, y + h);
    gfx_path_close(state->path);
}

void QPDFParser::run_cmd_S(pdf_content_state_t *state)
{
    showPath(state, 0, 0, 1, 0);
}

void QPDFParser::run_cmd_s(pdf_content_state_t *state)
{
    showPath(state, 1, 0, 1, 0);
}

void QPDFParser::run_cmd_f(pdf_content_state_t *state)
{
    showPath(state, 0, 1, 0, 0);
}

void QPDFParser::run_cmd_f_star(pdf_content_state_t *state)
{
    showPath(state, 0, 1, 0, 1);
}

void QPDFParser::run_cmd_B(pdf_content_state_t *state)
{
    showPath(state, 0, 1, 1, 0);
}

void QPDFParser::run_cmd_B_star(pdf_content_state_t *state)
{
    showPath(state, 0, 1, 1, 1);
}

void QPDFParser::run_cmd_b(pdf_content_state_t *state)
{
    showPath(state, 1, 1, 1, 0);
}

void QPDFParser::run_cmd_b_star(pdf_content_state_t *state)
{
    showPath(state, 1, 1, 1, 1);
}

void QPDFParser::run_cmd_n(pdf_content_state_t *state)
{
    showPath(state, 0, 0, 0, 0);
}

// W and W* only mark the path: the clip takes the whole path as the next painting operator
// (n included) finds it, after that operator has painted. The mark is not tied to the form
// or graphics state it was set in: a W left at the end of a form clips with the caller's
// next painted path, as other readers do.
void QPDFParser::run_cmd_W(pdf_content_state_t *state)
{
    state->pendingClip = 1;
}

void QPDFParser::run_cmd_W_star(pdf_content_state_t *state)
{
    state->pendingClip = 2;
}

void QPDFParser::applyClip(pdf_content_state_t *state, int evenOdd)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    ++gs.clipDepth;
    deviceClipPath(state->path, evenOdd, gs.ctm);
}

void QPDFParser::showPath(pdf_content_state_t *state, int close, int fill, int stroke, int evenOdd)
{
    gfx_path_t *path = state->path;
    state->path = gfx_path_create();
    // Taken now, so that a pattern cell or soft mask run while painting does not use it.
    const int pendingClip = state->pendingClip;
    state->pendingClip = 0;
    if (close)
        gfx_path_close(path);
    if (fill || stroke) {
        pdf_graphics_state_t &gs = pdf_current_gstate(state);
        const gfx_rect_t bbox = gfx_path_bounds(path, stroke ? &gs.stroke : nullptr, gs.ctm);
        // Under a soft mask or blend mode the painting becomes one picture, which keeps the
        // path as content for a save.
        m_doSource = gs.softMask || gs.blendMode != 0
            ? pathPaintSource(state, path, fill, stroke, evenOdd)
            : nullptr;
        const int opened = beginPaintGroup(state, bbox);
        // The group steps may run a soft mask, which pushes and pops states: look again.
        pdf_graphics_state_t &cur = pdf_current_gstate(state);
        if (fill) {
            pdf_paint_t &m = cur.fillMaterial;
            if (m.kind == pdf_paint_color) {
                setDeviceColourSources(cur, &m, nullptr);
                deviceFillPath(path, evenOdd, cur.ctm, m.colorspace, m.color, m.alpha);
                setDeviceColourSources(cur, nullptr, nullptr);
            } else if (m.kind == pdf_paint_pattern && m.pattern) {
                deviceClipPath(path, evenOdd, cur.ctm);
                pdfShowPattern(state, m.pattern, bbox, 0);
                devicePopClip();
            } else if (m.kind == pdf_paint_shading && m.shading) {
                deviceClipPath(path, evenOdd, cur.ctm);
                fillShadingKept(state, m.shading, state->baseMatrix, m.alpha);
                devicePopClip();
            }
        }
        if (stroke) {
            pdf_paint_t &m = cur.strokeMaterial;
            if (m.kind == pdf_paint_color) {
                setDeviceColourSources(cur, nullptr, &m);
                deviceStrokePath(path, cur.stroke, cur.ctm, m.colorspace, m.color, m.alpha);
                setDeviceColourSources(cur, nullptr, nullptr);
            } else if (m.kind == pdf_paint_pattern && m.pattern) {
                deviceClipStrokePath(path, &bbox, cur.stroke, cur.ctm);
                // The stroke side: an uncoloured pattern takes the stroke colour.
                pdfShowPattern(state, m.pattern, bbox, 1);
                devicePopClip();
            } else if (m.kind == pdf_paint_shading && m.shading) {
                // Painted through the stroke's outline, the shading would be written back
                // through an outline of our making: the stroke is kept as the file's stroke
                // with its shading pattern, in a plain group whose picture holds it.
                auto run = cur.softMask || cur.blendMode != 0
                    ? nullptr
                    : pathPaintSource(state, path, false, true, evenOdd);
                const bool grouped = run != nullptr;
                if (grouped) {
                    deviceBeginGroup(bbox, 1, 0, 0, 1.0f);
                    keepPaintSource(std::move(run));
                }
                deviceClipStrokePath(path, &bbox, cur.stroke, cur.ctm);
                fillShadingKept(state, m.shading, state->baseMatrix, m.alpha);
                devicePopClip();
                if (grouped)
                    deviceEndGroup();
            }
        }
        endPaintGroup(state, opened);
    }
    if (pendingClip) {
        std::swap(path, state->path);
        applyClip(state, pendingClip == 2);
        std::swap(path, state->path);
    }
    gfx_path_free(path);
}
