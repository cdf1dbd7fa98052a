// Colour operators: colour spaces by name, colour values, patterns and shadings as paint,
// and the device colour shorthands (G, g, RG, rg, K, k).
#include "core/DebugLog.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_shading.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfColourSource.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Gives the paint by reference, so callers change the current graphics state in place. Any
// non-zero stroke picks the stroke paint and 0 the fill paint; the same 1 or 0 runs through all
// the setters below.
pdf_paint_t &material(pdf_content_state_t *state, int stroke)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    return stroke ? gs.strokeMaterial : gs.fillMaterial;
}

} // namespace

// Starts a paint afresh in a new colour space: the kind becomes plain colour, the kept-space index
// is cleared and the components go back to a start value. The paint takes its own reference to cs,
// so the caller still has to drop the one it holds.
void QPDFParser::setMaterialColorSpace(pdf_content_state_t *state, int stroke, gfx_colorspace_t *cs)
{
    // Pending text is flushed before the paint is touched, so that it does not pick up the new
    // colour. The other setters start the same way.
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    gfx_colorspace_t *old = m.colorspace;
    // The new space is kept before the old one is dropped. When cs is the space already set, the
    // other order could free it in between.
    m.colorspace = gfx_colorspace_keep(cs);
    gfx_colorspace_drop(old);
    m.kind = pdf_paint_color;
    // The index belongs to the space just replaced. Left in place, it would make colourSourceOf
    // describe the new colour by the old space; setColorSpaceByName fills it in again afterwards
    // where there is something to keep.
    m.keptSpace = 0;
    // Zeros with a one in the fourth place are black in each device space: 0 in gray, 0 0 0 in RGB
    // and 0 0 0 1 in CMYK.
    m.color[0] = 0.0f;
    m.color[1] = 0.0f;
    m.color[2] = 0.0f;
    m.color[3] = 1.0f;
    // A colourant space starts at its full tint in every colourant.
    if (cs && (std::strcmp(cs->name, "Separation") == 0 || std::strcmp(cs->name, "DeviceN") == 0))
        std::fill(m.color, m.color + std::clamp(cs->n, 0, 32), 1.0f);
}

// Only the shading and the kind change. The colour space and components stay in the paint, but
// setMaterialColor ignores the paint until its kind is colour or pattern again.
void QPDFParser::setMaterialShading(pdf_content_state_t *state, int stroke, gfx_shading_t *shading)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    gfx_shading_t *old = m.shading;
    m.shading = gfx_object_keep(shading);
    gfx_shading_drop(old);
    m.kind = pdf_paint_shading;
}

// Writes as many components as the paint's colour space has, at most 32, and fills those past
// count with zero. With three components and the single value 0.5 the colour becomes 0.5 0 0. A
// paint without a colour space is left as it is.
void QPDFParser::setMaterialColor(pdf_content_state_t *state, int stroke, const float *values,
                                  int count)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    // Pattern paints are let through because setMaterialPattern hands its tint values to this
    // method after it has switched the kind.
    if (m.kind != pdf_paint_color && m.kind != pdf_paint_pattern)
        return;
    const int n = m.colorspace ? std::min(m.colorspace->n, 32) : 0;
    for (int k = 0; k < n; ++k)
        m.color[k] = k < count ? values[k] : 0.0f;
}

// Makes a tiling pattern the paint, with its own reference to it. A null values pointer means that
// no tint came with the pattern, and the components in the paint stay.
void QPDFParser::setMaterialPattern(pdf_content_state_t *state, int stroke, pdf_pattern_t *pattern,
                                    const float *values, int count)
{
    flushText(state);
    pdf_paint_t &m = material(state, stroke);
    pdf_pattern_t *old = m.pattern;
    m.pattern = pdf_pattern_keep(pattern);
    pdf_pattern_release(old);
    // The kind has to change before the tint is set: a paint that was a shading until now would
    // make setMaterialColor return without writing.
    m.kind = pdf_paint_pattern;
    if (values)
        setMaterialColor(state, stroke, values, count);
}

// Looks the name up in three steps: the bare name Pattern, then the device spaces, then the
// ColorSpace resources. A device name is therefore never looked up as a resource of the same name.
// On failure it returns -1 before the paint is changed.
int QPDFParser::setColorSpaceByName(pdf_content_state_t *state, PdfObject *resources, int stroke)
{
    const QString name = QString::fromLatin1(state->name);
    if (name == "Pattern") {
        flushText(state);
        pdf_paint_t &m = material(state, stroke);
        // No pattern is chosen yet, so the old one is released and the pointer cleared. The
        // paint's colour space stays, and setMaterialColor counts the components of a later tint
        // by it.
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
        // Resolved only to find out whether the entry leads to an object. The loader below gets
        // the entry itself, which may be a reference.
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
    // The paint holds a reference of its own by now, so the local one is given back.
    gfx_colorspace_drop(cs);
    // Asks again by name which way the space was found. A device space may be replaced by a
    // default from the resources; a space from the resources is noted so that the device can be
    // told its source.
    if (gfx_colorspace_find_device(state->name))
        applyDefaultColourSpace(state, resources, stroke);
    else {
        ResolvedObject dict(state->parser, PdfObject::Lookup(resources, "ColorSpace"));
        material(state, stroke).keptSpace
            = keepColourSpace(state, PdfObject::Lookup(dict.get(), name));
    }
    return 0;
}

// Replaces a device space just set by the DefaultGray, DefaultRGB or DefaultCMYK entry of the
// resources. Whenever there is no usable entry, the device space stays and no error is reported.
void QPDFParser::applyDefaultColourSpace(pdf_content_state_t *state, PdfObject *resources,
                                         int stroke)
{
    pdf_paint_t &m = material(state, stroke);
    // The device spaces are recognised by pointer, so this works only while the paint holds the
    // shared device object itself. After a replacement none of the three matches.
    const char *key = m.colorspace == gfx_colorspace_device_gray() ? "DefaultGray"
        : m.colorspace == gfx_colorspace_device_rgb()              ? "DefaultRGB"
        : m.colorspace == gfx_colorspace_device_cmyk()             ? "DefaultCMYK"
                                                                   : nullptr;
    if (!key || !resources || m.kind != pdf_paint_color)
        return;
    ResolvedObject dict(state->parser, PdfObject::Lookup(resources, "ColorSpace"));
    PdfObject *entry = PdfObject::Lookup(dict.get(), QString::fromLatin1(key));
    if (!entry)
        return;
    gfx_colorspace_t *cs = nullptr;
    if (loadColorSpace(state, &cs, entry) != 0 || !cs)
        return;
    // The components already in the paint are read by position, so the replacement must take the
    // same number. A DefaultRGB entry with four components is refused, since the device space has
    // three.
    if (cs->n != m.colorspace->n) {
        debugLog(QString("QPDFParser::applyDefaultColourSpace: /%1 has another number of "
                         "components")
                     .arg(QLatin1String(key)));
        gfx_colorspace_drop(cs);
        return;
    }
    gfx_colorspace_t *old = m.colorspace;
    // The reference from loadColorSpace passes to the paint, which is why cs is not dropped on
    // this path.
    m.colorspace = cs;
    gfx_colorspace_drop(old);
    m.keptSpace = keepColourSpace(state, entry);
}

// Returns a one-based index into m_keptSpaces, or 0 when nothing is kept. The first space kept is
// appended, the list size becomes 1 and 1 is returned; colourSourceOf then reads it at position 0.
int QPDFParser::keepColourSpace(pdf_content_state_t *state, PdfObject *entry)
{
    if (!entry || !state->parser || !m_device || !m_pageOpen || m_trace
        || !m_device->wantsImageSources())
        return 0;
    // References name the same object all through the file; a direct entry is told by its
    // text (references in it included).
    const QByteArray key = pdfSerialized(entry);
    // The default of -1 tells an entry never seen from one stored with 0, which was tried and
    // could not be kept.
    if (const int known = m_keptSpaceIndex.value(key, -1); known >= 0)
        return known;
    int index = 0;
    {
        // A pattern space is no colour of its own: its cells bring theirs.
        ResolvedObject resolved(state->parser, entry);
        const PdfObject *value = resolved.get();
        const bool pattern = PdfObject::IsArray(value)
            && PdfObject::TextOf(value->GetItem(0)) == QLatin1String("Pattern");
        PdfKeptValue kept = pattern || !value
            ? PdfKeptValue()
            : PdfKeptObjects::collect(state->parser, {{QString(), entry}}, nullptr, 64,
                                      qint64(8) << 20);
        if (kept && kept->root()) {
            m_keptSpaces.append(kept);
            index = int(m_keptSpaces.size());
        }
    }
    // A result of 0 is stored as well, so the same entry is not collected again at its next use.
    m_keptSpaceIndex.insert(key, index);
    return index;
}

// Describes a plain colour for a device that asks for sources: the space, the components and the
// RGB shown. Null means there is no description, as for patterns, shadings and spaces that are
// neither kept nor a device space.
std::shared_ptr<const pdf_colour_source_t>
QPDFParser::colourSourceOf(const pdf_paint_t &paint, const pdf_graphics_state_t &gs,
                           bool stroke) const
{
    if (paint.kind != pdf_paint_color || !paint.colorspace || !m_device || !m_pageOpen || m_trace
        || !m_device->wantsImageSources())
        return nullptr;
    gfx_colorspace_t *cs = paint.colorspace;
    auto source = std::make_shared<pdf_colour_source_t>();
    // The kept space is asked for first. A default space that replaced a device space no longer
    // matches the device pointers below and can be described only by its index.
    if (paint.keptSpace > 0 && paint.keptSpace <= m_keptSpaces.size())
        source->space = m_keptSpaces.at(paint.keptSpace - 1);
    else if (cs == gfx_colorspace_device_gray())
        source->device = "DeviceGray";
    else if (cs == gfx_colorspace_device_rgb())
        source->device = "DeviceRGB";
    else if (cs == gfx_colorspace_device_cmyk())
        source->device = "DeviceCMYK";
    else
        return nullptr;
    source->count = std::clamp(cs->n, 0, pdf_colour_source_t::maxComponents);
    std::copy(paint.color, paint.color + source->count, source->components);
    // The RGB the device shows it as (SplashQPainter::colourOf).
    float rgb[3] = {0, 0, 0};
    if (cs == gfx_colorspace_device_rgb())
        std::copy(paint.color, paint.color + 3, rgb);
    else
        gfx_color_convert(cs, paint.color, gfx_colorspace_device_rgb(), rgb);
    // Rounds to the nearest step and then limits the result to a byte: 0.5 gives 127.5 and so 128,
    // and 1.2 gives 306 and so 255.
    const auto byte = [](float v) { return std::clamp(int(std::lround(v * 255)), 0, 255); };
    source->shown = qRgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    source->overprint = stroke ? gs.overprintStroke : gs.overprintFill;
    source->overprintMode = gs.overprintMode;
    // Index 0 stands for no known intent, as pdfIntentIndex returns it, and leaves the field at
    // its default.
    if (gs.intent > 0 && gs.intent < 5)
        source->intent = pdf_intent_names[gs.intent];
    return source;
}

// A null fill or stroke hands the device a null source for that side, so both sides are set at
// each call and nothing from an earlier one is left.
void QPDFParser::setDeviceColourSources(const pdf_graphics_state_t &gs, const pdf_paint_t *fill,
                                        const pdf_paint_t *stroke)
{
    if (!m_device)
        return;
    m_device->setColourSources(fill ? colourSourceOf(*fill, gs, false) : nullptr,
                               stroke ? colourSourceOf(*stroke, gs, true) : nullptr);
}

// Handles SCN and scn. Without a name the operands are colour components; with a name they are the
// tint of a pattern found in the Pattern resources. A tiling pattern and a shading pattern each
// take their own setter.
int QPDFParser::setColorOperands(pdf_content_state_t *state, PdfObject *resources, int stroke)
{
    pdf_paint_t &m = material(state, stroke);
    const int count = std::clamp(int(state->top), 0, pdf_max_operands);
    // A name operand makes this a pattern whatever the paint was before, so a pattern can be
    // selected while the kind is still plain colour.
    const int kind = state->name[0] ? int(pdf_paint_pattern) : m.kind;
    if (kind == pdf_paint_color) {
        // More operands than the colour space has components name no colour of it: the
        // operator is left out and the colour stays, as poppler draws such a file.
        if (m.colorspace && m.colorspace->n > 0 && count > m.colorspace->n) {
            // Four operands in a three-component space end here. The result is 0, so the caller
            // does not see a failure.
            debugLog("QPDFParser::setColorOperands: more operands than colour components");
            return 0;
        }
        // Operands are read by position: missing ones are the stack's zeros.
        setMaterialColor(state, stroke, state->stack, pdf_max_operands);
        return 0;
    }
    // Reached without a name when the paint is a pattern or a shading: plain numbers do not select
    // a pattern.
    if (kind != pdf_paint_pattern || !state->name[0])
        return -1;
    ResolvedObject patterns(state->parser, PdfObject::Lookup(resources, "Pattern"));
    PdfObject *entry = PdfObject::Lookup(patterns.get(), QString::fromLatin1(state->name));
    ResolvedObject pattern(state->parser, entry);
    if (!pattern.get())
        return -1;
    const int type = PdfObject::IntOf(PdfObject::Lookup(pattern.get(), "PatternType"));
    // Only an entry given by reference has an object number to remember. For a direct pattern both
    // numbers are 0.
    const bool byReference = entry && entry->IsReference();
    const int32_t patternObject = byReference ? entry->objectNumber : 0;
    const int32_t patternGeneration = byReference ? std::max(entry->generation, 0) : 0;
    if (type == 1) {
        pdf_pattern_t *tiling = nullptr;
        if (loadTilingPattern(state, &tiling, pattern.get()) != 0)
            return -1;
        if (entry && entry->IsReference())
            tiling->objectNumber = entry->objectNumber;
        // With no operands null is passed and the components stay. Otherwise the whole stack is
        // offered and setMaterialColor takes what the colour space needs.
        setMaterialPattern(state, stroke, tiling, count > 0 ? state->stack : nullptr,
                           pdf_max_operands);
        // The paint keeps its own reference, so the one from the loader is released here; the
        // shading branch does the same.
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
    // The space must come before the values: it sets the kind to plain colour, which ends a
    // pattern or shading paint, and it decides how many components are read. The other shorthands
    // rely on the same order.
    setMaterialColorSpace(state, 1, gfx_colorspace_device_gray());
    setMaterialColor(state, 1, state->stack, pdf_max_operands);
}

void QPDFParser::run_cmd_g(pdf_content_state_t *state)
{
    // For 0.2 g the gray space has one component, so only the first one is written and becomes
    // 0.2.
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
    // For 0 0 0 1 k all four components are taken from the stack, replacing the start value set by
    // this call.
    setMaterialColorSpace(state, 0, gfx_colorspace_device_cmyk());
    setMaterialColor(state, 0, state->stack, pdf_max_operands);
}
