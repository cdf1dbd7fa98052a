// Fills, strokes and text runs painted under a soft mask or blend mode: the device draws
// each into one picture, as it must to show the mask. So that a save writes the content and
// not the picture, the painting is written out here as a small form of its own (the path or
// the run's codes in user space, with its colours and line state, and the run's font as the
// file holds it), which the picture keeps with the state that applied, as it keeps an
// XObject that Do painted there. Painting a form that is no group under that state is
// painting its content under it.

#include "interpreter/QPDFParser.h"

#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/PdfFontInfo.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"

#include <algorithm>
#include <cmath>

namespace {

// Paths and runs of more than this many bytes of content stay pictures.
constexpr qsizetype kMaxPaintContent = qsizetype(4) << 20;

void appendNumbers(QByteArray &out, std::initializer_list<double> values)
{
    for (const double v : values) {
        out += pdfNumberText(std::isfinite(v) ? v : 0.0);
        out += ' ';
    }
}

// Single-precision values read from the file, each with the file's own digits
// (pdfFloatText): a text matrix written so places its glyphs where the file's did to the last
// bit, and text extraction, which compares glyph edges exactly, finds the same words.
void appendFloats(QByteArray &out, std::initializer_list<float> values)
{
    for (const float v : values) {
        out += pdfFloatText(v);
        out += ' ';
    }
}

// Sets the colour of one side (stroke true: RG, G, K): the device spaces by their own
// operators, any other space as the RGB it shows.
void appendColour(QByteArray &out, const pdf_paint_t &paint, bool stroke)
{
    gfx_colorspace_t *cs = paint.colorspace ? paint.colorspace : gfx_colorspace_device_gray();
    const float *c = paint.color;
    if (cs == gfx_colorspace_device_gray()) {
        appendNumbers(out, {c[0]});
        out += stroke ? "G\n" : "g\n";
    } else if (cs == gfx_colorspace_device_cmyk()) {
        appendNumbers(out, {c[0], c[1], c[2], c[3]});
        out += stroke ? "K\n" : "k\n";
    } else {
        float rgb[3] = {0, 0, 0};
        if (cs == gfx_colorspace_device_rgb())
            std::copy(c, c + 3, rgb);
        else
            gfx_color_convert(cs, c, gfx_colorspace_device_rgb(), rgb);
        appendNumbers(out, {rgb[0], rgb[1], rgb[2]});
        out += stroke ? "RG\n" : "rg\n";
    }
}

void appendLineState(QByteArray &out, const gfx_stroke_state_t &s)
{
    appendNumbers(out, {s.line_width});
    out += "w ";
    appendNumbers(out, {double(std::clamp(s.start_cap, 0, 2))});
    out += "J ";
    appendNumbers(out, {double(std::clamp(s.line_join, 0, 2))});
    out += "j ";
    appendNumbers(out, {s.miter_limit});
    out += "M [ ";
    for (int i = 0; i < std::clamp(s.dash_count, 0, gfx_max_dash_count); ++i)
        appendNumbers(out, {s.dash_list[i]});
    out += "] ";
    appendNumbers(out, {s.dash_phase});
    out += "d\n";
}

// The dictionary under `key` in `resources`, made when there is none.
PdfDictionary *subDictionary(PdfDictionary &resources, const QString &key)
{
    PdfObject *&entry = resources.entries[key];
    if (!entry)
        entry = new PdfDictionary;
    return static_cast<PdfDictionary *>(entry);
}

// Sets a pattern or shading paint of one side by the file's pattern object, named /P0 for
// the fill and /P1 for the stroke in the form's resources; an uncoloured tiling pattern takes
// the paint's colour, as RGB through a pattern colour space of the resources. False when
// the paint names no pattern object of the file.
bool appendPatternPaint(QByteArray &out, PdfDictionary &resources, const pdf_paint_t &paint,
                        bool stroke)
{
    const bool tiling = paint.kind == pdf_paint_pattern;
    if (paint.patternObject <= 0 || (tiling ? !paint.pattern : !paint.shading))
        return false;
    const QString name = stroke ? QStringLiteral("P1") : QStringLiteral("P0");
    subDictionary(resources, QStringLiteral("Pattern"))
        ->entries.insert(name,
                         new PdfIndirectReference(paint.patternObject, paint.patternGeneration));
    if (tiling && paint.pattern->uncolored) {
        const QString space = stroke ? QStringLiteral("CS1") : QStringLiteral("CS0");
        auto *array = new PdfArray;
        array->Append(new PdfName(QStringLiteral("Pattern")));
        array->Append(new PdfName(QStringLiteral("DeviceRGB")));
        subDictionary(resources, QStringLiteral("ColorSpace"))->entries.insert(space, array);
        float rgb[3] = {0, 0, 0};
        gfx_color_convert(paint.colorspace ? paint.colorspace : gfx_colorspace_device_gray(),
                          paint.color, gfx_colorspace_device_rgb(), rgb);
        out += "/" + space.toLatin1() + (stroke ? " CS " : " cs ");
        appendNumbers(out,
                      {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
                       std::clamp(rgb[2], 0.0f, 1.0f)});
    } else {
        out += stroke ? "/Pattern CS " : "/Pattern cs ";
    }
    out += "/" + name.toLatin1() + (stroke ? " SCN\n" : " scn\n");
    return true;
}

// The colours a painting uses, and for a stroke the line state, as operators; a pattern or
// shading paint names the file's pattern in `resources`. False when a paint cannot be set.
bool appendPaintState(QByteArray &out, PdfDictionary &resources, const pdf_graphics_state_t &gs,
                      bool fill, bool stroke)
{
    auto side = [&](const pdf_paint_t &paint, bool isStroke) {
        if (paint.kind == pdf_paint_color) {
            appendColour(out, paint, isStroke);
            return true;
        }
        return appendPatternPaint(out, resources, paint, isStroke);
    };
    if (fill && !side(gs.fillMaterial, false))
        return false;
    if (stroke) {
        if (!side(gs.strokeMaterial, true))
            return false;
        appendLineState(out, gs.stroke);
    }
    return true;
}

// Whether a painting uses a pattern or shading paint.
bool patternPainted(const pdf_graphics_state_t &gs, bool fill, bool stroke)
{
    return (fill && gs.fillMaterial.kind != pdf_paint_color)
        || (stroke && gs.strokeMaterial.kind != pdf_paint_color);
}

// The path's operators in user space; false when the path holds an unknown command.
bool appendPath(QByteArray &out, const gfx_path_t *path)
{
    const gfx_path_cell_t *cells = path->cells;
    int i = 0;
    while (i < path->count) {
        const int k = cells[i].k;
        const int size = k == gfx_path_cmd_move_to || k == gfx_path_cmd_line_to ? 3
            : k == gfx_path_cmd_curve_to                                        ? 7
            : k == gfx_path_cmd_close                                           ? 1
                                                                                : 0;
        if (size == 0 || i + size > path->count)
            return false;
        for (int j = i + 1; j < i + size; ++j)
            appendNumbers(out, {cells[j].v});
        out += k == gfx_path_cmd_move_to ? "m\n"
            : k == gfx_path_cmd_line_to  ? "l\n"
            : k == gfx_path_cmd_curve_to ? "c\n"
                                         : "h\n";
        i += size;
        if (out.size() > kMaxPaintContent)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<pdf_shading_source_t> QPDFParser::contentPaintSource(pdf_content_state_t *state,
                                                                     const QByteArray &content,
                                                                     const gfx_rect_t &bbox,
                                                                     PdfDictionary *resources)
{
    std::unique_ptr<PdfDictionary> ownResources(resources);
    PdfParser *parser = state ? state->parser : nullptr;
    if (!parser || content.isEmpty() || !(bbox.x1 > bbox.x0) || !(bbox.y1 > bbox.y0))
        return nullptr;
    auto *dict = new PdfDictionary;
    dict->entries.insert(QStringLiteral("Type"), new PdfName(QStringLiteral("XObject")));
    dict->entries.insert(QStringLiteral("Subtype"), new PdfName(QStringLiteral("Form")));
    auto *box = new PdfArray;
    for (const float v : {bbox.x0, bbox.y0, bbox.x1, bbox.y1})
        box->Append(new PdfNumber(double(v)));
    dict->entries.insert(QStringLiteral("BBox"), box);
    dict->entries.insert(QStringLiteral("Resources"),
                         ownResources ? ownResources.release() : new PdfDictionary);
    auto kept = std::make_shared<pdf_shading_source_t>();
    kept->xobject = pdfCopyDirectStreamGraph(parser, dict, content);
    if (!kept->xobject || !keepPaintState(state, parser, *kept))
        return nullptr;
    return kept;
}

std::shared_ptr<pdf_shading_source_t> QPDFParser::pathPaintSource(pdf_content_state_t *state,
                                                                  const gfx_path_t *path, bool fill,
                                                                  bool stroke, bool evenOdd)
{
    if (!state || !path || path->count == 0 || (!fill && !stroke) || !state->parser || !m_device
        || !m_pageOpen || m_trace || !m_device->wantsImageSources())
        return nullptr;
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    if (!gs.softMask && gs.blendMode == 0 && !patternPainted(gs, fill, stroke))
        return nullptr;
    auto resources = std::make_unique<PdfDictionary>();
    QByteArray content;
    if (!appendPaintState(content, *resources, gs, fill, stroke) || !appendPath(content, path))
        return nullptr;
    content += fill && stroke ? (evenOdd ? "B*\n" : "B\n")
        : fill                ? (evenOdd ? "f*\n" : "f\n")
                              : "S\n";
    // The box in user space, wide enough for the stroke and for the edge pixels.
    gfx_rect_t bbox = gfx_path_bounds(path, stroke ? &gs.stroke : nullptr, gfx_identity);
    const float margin = 1.0f + 0.01f * std::max(bbox.x1 - bbox.x0, bbox.y1 - bbox.y0);
    bbox = {bbox.x0 - margin, bbox.y0 - margin, bbox.x1 + margin, bbox.y1 + margin};
    return patternSpacePaintSource(state, content, bbox, resources.release(),
                                   patternPainted(gs, fill, stroke));
}

std::shared_ptr<pdf_shading_source_t>
QPDFParser::patternSpacePaintSource(pdf_content_state_t *state, QByteArray content, gfx_rect_t bbox,
                                    PdfDictionary *resources, bool patterned)
{
    std::unique_ptr<PdfDictionary> ownResources(resources);
    // A pattern's space is the space the content that uses it started in, not the user space
    // it paints in: with a pattern paint the form is painted in that base space, and its
    // content moves on to the user space first, so that the file's pattern object fits it.
    const gfx_matrix_t base = state->baseMatrix;
    bool invertible = false;
    const gfx_matrix_t inverse = gfx_matrix_invert(base, &invertible);
    if (patterned) {
        if (!invertible)
            return nullptr;
        const gfx_matrix_t m = gfx_matrix_concat(pdf_current_gstate(state).ctm, inverse);
        QByteArray move;
        appendNumbers(move, {m.a, m.b, m.c, m.d, m.e, m.f});
        content.prepend(move + "cm\n");
        bbox = gfx_rect_transform(m, bbox);
    }
    auto kept = contentPaintSource(state, content, bbox, ownResources.release());
    if (kept && patterned) {
        const double values[6] = {base.a, base.b, base.c, base.d, base.e, base.f};
        std::copy(values, values + 6, kept->matrix);
    }
    return kept;
}

std::shared_ptr<pdf_shading_source_t>
QPDFParser::textPaintSource(pdf_content_state_t *state, const gfx_text_span_t *span, int mode)
{
    if (!state || !span || span->count == 0 || mode < 0 || mode > 2 || !state->parser || !m_device
        || !m_pageOpen || m_trace || !m_device->wantsImageSources())
        return nullptr;
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    const bool fill = mode != 1;
    const bool stroke = mode != 0;
    // A run painted with a pattern or shading is drawn through its glyphs as a clip, which
    // makes one picture of it as a soft mask or blend mode does.
    if (!gs.softMask && gs.blendMode == 0 && !patternPainted(gs, fill, stroke))
        return nullptr;
    // The run is written with the file's font and codes, as a kept run is: horizontal text in
    // a font the file names by reference, with a code for every glyph.
    const pdf_font_info_t *font = state->spanFont;
    if (!font || !font->font || font->font->t3 || font->wmode != 0 || span->wmode != 0
        || state->spanCodeEnds.size() != span->count)
        return nullptr;
    const PageFontCache::Entry *entry = m_pageFonts.entryOf(font);
    if (!entry || entry->objectNumber <= 0)
        return nullptr;
    auto resources = std::make_unique<PdfDictionary>();
    QByteArray content;
    if (!appendPaintState(content, *resources, gs, fill, stroke))
        return nullptr;
    content += "BT\n/F0 1 Tf ";
    appendNumbers(content, {double(mode)});
    content += "Tr\n";
    // The span's matrix holds the size and scaling, the items their origins. Glyphs on one
    // baseline are one TJ from the first origin, each moved to its own origin by the
    // adjustment after the advance its font declares, so that a later reading finds one run
    // again; others each take a text matrix of their own. A glyph that follows the one before
    // in the same string of the file stays in that string: readers paint a pattern through
    // each shown string's glyphs as one clip, and poppler takes a clip of one glyph that is a
    // rectangle (an "l", an "I") to whole pixels, so a string split into glyphs draws stems a
    // pixel wider than the file's.
    const gfx_matrix_t &m = span->matrix;
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    const bool widths = state->spanWidths.size() == span->count;
    QByteArray run;
    bool oneLine = widths && std::abs(det) > 1e-9;
    bool first = true;
    double previousEnd = 0;
    int start = 0;
    qsizetype nextStart = 0;
    for (int i = 0; i < span->count; ++i) {
        bool stringStart = false;
        while (nextStart < state->spanStringStarts.size()
               && state->spanStringStarts[nextStart] <= i)
            stringStart = state->spanStringStarts[nextStart++] == i;
        const gfx_glyph_item_t &item = span->items[i];
        const int end = state->spanCodeEnds[i];
        if (end < start || end > state->spanCodes.size())
            return nullptr;
        if (item.glyph != gfx_glyph_continuation && end > start) {
            const QByteArray code = "<" + state->spanCodes.mid(start, end - start).toHex() + ">";
            appendFloats(content, {m.a, m.b, m.c, m.d, item.x, item.y});
            content += "Tm " + code + " Tj\n";
            if (oneLine) {
                // The origin in text space, from the first glyph's.
                const double dx = double(item.x) - span->items[0].x;
                const double dy = double(item.y) - span->items[0].y;
                const double u = (dx * m.d - dy * m.c) / det;
                const double v = (dy * m.a - dx * m.b) / det;
                oneLine = std::abs(v) < 1e-3 && std::isfinite(u);
                const QByteArray hex = state->spanCodes.mid(start, end - start).toHex();
                if (first) {
                    appendFloats(run, {m.a, m.b, m.c, m.d, item.x, item.y});
                    run += "Tm [<";
                    previousEnd = u;
                } else {
                    // In thousandths rounded to tenths, from the pen as a reader moves it:
                    // single-precision origins leave noise a few millionths of an em wide,
                    // which as a number would open gaps that text extraction reads as word
                    // breaks.
                    const double adjust = std::round((previousEnd - u) * 10000.0) / 10.0;
                    if (adjust != 0 || stringStart) {
                        run += "> ";
                        if (adjust != 0)
                            appendNumbers(run, {adjust});
                        run += "<";
                    }
                    previousEnd -= adjust / 1000.0;
                }
                run += hex;
                previousEnd += double(state->spanWidths[i]) / 1000.0;
                first = false;
            }
        }
        start = end;
        if (content.size() > kMaxPaintContent)
            return nullptr;
    }
    if (oneLine && !first) {
        // Only the header (colours, font and mode) is kept before the run.
        content.truncate(content.indexOf("Tr\n") + 3);
        content += run + ">] TJ\n";
    }
    content += "ET\n";
    subDictionary(*resources, QStringLiteral("Font"))
        ->entries.insert(QStringLiteral("F0"),
                         new PdfIndirectReference(entry->objectNumber, entry->generation));
    gfx_rect_t bbox = gfx_text_span_bounds(span, gfx_identity);
    const float margin = 1.0f + 0.05f * std::max(bbox.x1 - bbox.x0, bbox.y1 - bbox.y0);
    bbox = {bbox.x0 - margin, bbox.y0 - margin, bbox.x1 + margin, bbox.y1 + margin};
    return patternSpacePaintSource(state, content, bbox, resources.release(),
                                   patternPainted(gs, fill, stroke));
}
