// Colour operators: colour spaces by name, colour values, patterns and shadings as paint,
// and the device colour shorthands (G, g, RG, rg, K, k).
#include "core/DebugLog.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_shading.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <algorithm>

namespace {

pdf_paint_t &material(pdf_content_state_t *state, int stroke)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    return stroke ? gs.strokeMaterial : gs.fillMaterial;
}

} // namespace

void QPDFParser::setMaterialColorSpace(pdf_content_state_t *state, int stroke, gfx_colorspace_t *cs)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    gfx_colorspace_t *old = m.colorspace;
    m.colorspace = gfx_colorspace_keep(cs);
    gfx_colorspace_drop(old);
    m.kind = pdf_paint_color;
    m.color[0] = 0.0f;
    m.color[1] = 0.0f;
    m.color[2] = 0.0f;
    m.color[3] = 1.0f;
}

void QPDFParser::setMaterialShading(pdf_content_state_t *state, int stroke, gfx_shading_t *shading)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    gfx_shading_t *old = m.shading;
    m.shading = gfx_object_keep(shading);
    gfx_shading_drop(old);
    m.kind = pdf_paint_shading;
}

void QPDFParser::setMaterialColor(pdf_content_state_t *state, int stroke, const float *values,
                                  int count)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    if (m.kind != pdf_paint_color && m.kind != pdf_paint_pattern)
        return;
    const int n = m.colorspace ? std::min(m.colorspace->n, 32) : 0;
    for (int k = 0; k < n; ++k)
        m.color[k] = k < count ? values[k] : 0.0f;
}

void QPDFParser::setMaterialPattern(pdf_content_state_t *state, int stroke, pdf_pattern_t *pattern,
                                    const float *values, int count)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    pdf_pattern_t *old = m.pattern;
    m.pattern = pdf_pattern_keep(pattern);
    pdf_pattern_release(old);
    m.kind = pdf_paint_pattern;
    if (values)
        setMaterialColor(state, stroke, values, count);
}

int QPDFParser::setColorSpaceByName(pdf_content_state_t *state, PdfObject *resources, int stroke)
{
    const QString name = QString::fromLatin1(state->name);
    if (name == "Pattern") {
        flushText(state);
        pdf_paint_t &m = material(state, stroke);
        m.kind = pdf_paint_pattern;
        pdf_pattern_release(m.pattern);
        m.pattern = nullptr;
        return 0;
    }
    gfx_colorspace_t *cs = gfx_colorspace_find_device(state->name);
    if (!cs) {
        ResolvedObject dict(state->parser, PdfObject::Lookup(resources, "ColorSpace"));
        if (!dict.get()) {
            debugLog("cannot find ColorSpace dictionary");
            return -1;
        }
        PdfObject *entry = PdfObject::Lookup(dict.get(), name);
        ResolvedObject resolved(state->parser, entry);
        if (!resolved.get()) {
            debugLog("cannot load ColorSpace by name");
            return -1;
        }
        if (loadColorSpace(state, &cs, entry) != 0) {
            debugLog("cannot load colorspace");
            return -1;
        }
    }
    setMaterialColorSpace(state, stroke, cs);
    gfx_colorspace_drop(cs);
    return 0;
}

int QPDFParser::setColorOperands(pdf_content_state_t *state, PdfObject *resources, int stroke)
{
    pdf_paint_t &m = material(state, stroke);
    const int count = std::clamp(int(state->top), 0, pdf_max_operands);
    const int kind = state->name[0] ? int(pdf_paint_pattern) : m.kind;
    if (kind == pdf_paint_color) {
        // More operands than the colour space has components name no colour of it: the
        // operator is left out and the colour stays, as poppler draws such a file.
        if (m.colorspace && m.colorspace->n > 0 && count > m.colorspace->n) {
            debugLog("QPDFParser::setColorOperands: more operands than colour components");
            return 0;
        }
        // Operands are read by position: missing ones are the stack's zeros.
        setMaterialColor(state, stroke, state->stack, pdf_max_operands);
        return 0;
    }
    if (kind != pdf_paint_pattern || !state->name[0])
        return -1;
    ResolvedObject patterns(state->parser, PdfObject::Lookup(resources, "Pattern"));
    PdfObject *entry = PdfObject::Lookup(patterns.get(), QString::fromLatin1(state->name));
    ResolvedObject pattern(state->parser, entry);
    if (!pattern.get())
        return -1;
    const int type = PdfObject::IntOf(PdfObject::Lookup(pattern.get(), "PatternType"));
    const bool byReference = entry && entry->IsReference();
    const int32_t patternObject = byReference ? entry->objectNumber : 0;
    const int32_t patternGeneration = byReference ? std::max(entry->generation, 0) : 0;
    if (type == 1) {
        pdf_pattern_t *tiling = nullptr;
        if (loadTilingPattern(state, &tiling, pattern.get()) != 0)
            return -1;
        if (entry && entry->IsReference())
            tiling->objectNumber = entry->objectNumber;
        setMaterialPattern(state, stroke, tiling, count > 0 ? state->stack : nullptr,
                           pdf_max_operands);
        pdf_pattern_release(tiling);
        material(state, stroke).patternObject = patternObject;
        material(state, stroke).patternGeneration = patternGeneration;
        return 0;
    }
    if (type == 2) {
        gfx_shading_t *shading = nullptr;
        if (loadShadingPattern(state, &shading, pattern.get()) != 0)
            return -1;
        setMaterialShading(state, stroke, shading);
        gfx_shading_drop(shading);
        material(state, stroke).patternObject = patternObject;
        material(state, stroke).patternGeneration = patternGeneration;
        return 0;
    }
    return -1;
}

int QPDFParser::run_cmd_CS(pdf_content_state_t *state, PdfObject *resources)
{
    return setColorSpaceByName(state, resources, 1);
}

int QPDFParser::run_cmd_cs(pdf_content_state_t *state, PdfObject *resources)
{
    return setColorSpaceByName(state, resources, 0);
}

int QPDFParser::run_cmd_SCN(pdf_content_state_t *state, PdfObject *resources)
{
    return setColorOperands(state, resources, 1);
}

int QPDFParser::run_cmd_scn(pdf_content_state_t *state, PdfObject *resources)
{
    return setColorOperands(state, resources, 0);
}

void QPDFParser::run_cmd_G(pdf_content_state_t *state)
{
    setMaterialColorSpace(state, 1, gfx_colorspace_device_gray());
    setMaterialColor(state, 1, state->stack, pdf_max_operands);
}

void QPDFParser::run_cmd_g(pdf_content_state_t *state)
{
    setMaterialColorSpace(state, 0, gfx_colorspace_device_gray());
    setMaterialColor(state, 0, state->stack, pdf_max_operands);
}

void QPDFParser::run_cmd_RG(pdf_content_state_t *state)
{
    setMaterialColorSpace(state, 1, gfx_colorspace_device_rgb());
    setMaterialColor(state, 1, state->stack, pdf_max_operands);
}

void QPDFParser::run_cmd_rg(pdf_content_state_t *state)
{
    setMaterialColorSpace(state, 0, gfx_colorspace_device_rgb());
    setMaterialColor(state, 0, state->stack, pdf_max_operands);
}

void QPDFParser::run_cmd_K(pdf_content_state_t *state)
{
    setMaterialColorSpace(state, 1, gfx_colorspace_device_cmyk());
    setMaterialColor(state, 1, state->stack, pdf_max_operands);
}

void QPDFParser::run_cmd_k(pdf_content_state_t *state)
{
    setMaterialColorSpace(state, 0, gfx_colorspace_device_cmyk());
    setMaterialColor(state, 0, state->stack, pdf_max_operands);
}
