/*
 * Renders drawing calls and content operands as lines of text and, side by side with that,
 * measures the area that receives ink. Text passes through writeLine(), while measuring passes
 * from a device call through mark() to markWithin(), which grows a single union rectangle. What
 * mark() does depends on state that the clip, mask and tile calls change, so these must arrive
 * nested and in paint order, with a popClip() for each clip and each finished mask. enableBounds()
 * has to run before the calls that are to be measured. In list-only use, operands pile up in
 * m_operands until op(), inlineImage() or stopped() empties it.
 */
#include "interpreter/ContentTrace.h"

#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"
#include "pdf/PdfObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Marks are measured through the edge list at this many units per point, so that its
// whole-pixel bounds are fine enough.
constexpr float kBoundsScale = 8.0f;

// An infinite operand leaves the other one unchanged. Disjoint boxes give a zero rectangle and
// never an inverted one: x ranges 0..10 and 20..30 would give x0 = 20, x1 = 10, which the last
// test catches.
gfx_rect_t intersect(const gfx_rect_t &a, const gfx_rect_t &b)
{
    if (gfx_rect_is_infinite(a))
        return b;
    if (gfx_rect_is_infinite(b))
        return a;
    gfx_rect_t r
        = {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x1 < r.x0 || r.y1 < r.y0)
        return {0, 0, 0, 0};
    return r;
}

// Zero width or height counts as empty, so boxes that only touch leave no ink. Infinity is tested
// first, so the answer does not depend on how it is stored.
bool isEmpty(const gfx_rect_t &r)
{
    return !gfx_rect_is_infinite(r) && (r.x0 >= r.x1 || r.y0 >= r.y1);
}

// A null colour space prints "cs=none c=[]", and a null colour prints the name with empty
// brackets.
QByteArray colorText(const gfx_colorspace_t *cs, const float *color)
{
    QByteArray out = "cs=";
    out += cs ? QByteArray(cs->name) : QByteArray("none");
    out += " c=[";
    // The clamp bounds how far color is read: a negative count prints nothing and a count above 32
    // stops at 32.
    const int n = cs ? std::clamp(cs->n, 0, 32) : 0;
    for (int i = 0; i < n && color; ++i) {
        if (i)
            out += ' ';
        out += ContentTrace::number(color[i]);
    }
    out += ']';
    return out;
}

// Paint that leaves no visible mark on a white page.
bool isPureWhite(const gfx_colorspace_t *cs, const float *color)
{
    // A colour that cannot be converted counts as ink, so the measured bounds err on the large
    // side.
    if (!cs || !color || cs->n < 1 || cs->n > 32)
        return false;
    float rgb[3] = {0, 0, 0};
    gfx_color_convert(cs, color, gfx_colorspace_device_rgb(), rgb);
    // The margin absorbs rounding in the conversion: 0.9995 in all three channels is still white,
    // 0.998 in one of them is ink.
    return rgb[0] >= 0.999f && rgb[1] >= 0.999f && rgb[2] >= 0.999f;
}

QByteArray shadingKind(const gfx_shading_t *shading)
{
    if (!shading)
        return "none";
    switch (shading->type) {
    case gfx_shading_axial:
        return "axial";
    case gfx_shading_radial:
        return "radial";
    case gfx_shading_mesh:
        return "mesh";
    default:
        return "unknown";
    }
}

// Whole triangles of a mesh shading; axial and radial shadings have none.
int triangleCount(const gfx_shading_t *shading)
{
    if (!shading || shading->type != gfx_shading_mesh || shading->mesh_len <= 0)
        return 0;
    const int stride = gfx_shading_vertex_stride(shading);
    // Integer division drops an incomplete triangle at the end: with a stride of 5 and mesh_len
    // 32, 32 / 15 gives 2. The stride test prevents a division by zero.
    return stride > 0 ? shading->mesh_len / (3 * stride) : 0;
}

// '#' is escaped along with blanks and bytes outside printable ASCII, so the escapes stay
// unambiguous: "A B#" becomes "/A#20B#23".
QByteArray nameText(const QByteArray &name)
{
    QByteArray out = "/";
    for (const char ch : name) {
        // Plain char may be signed; without the cast a byte such as 0xe9 would be negative and
        // print as more than two hex digits.
        const auto c = (unsigned char)ch;
        if (c < '!' || c > '~' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

QByteArray hexText(const QByteArray &bytes)
{
    return "<" + bytes.toHex() + ">";
}

// Whole values print without a decimal point, so 12.0f gives "12" and negative zero gives "0".
// Others get the shortest text that reads back as the same float, so 0.1f gives "0.1" and not its
// double expansion.
QByteArray floatText(float v)
{
    // The magnitude limit keeps the cast to qint64 in range; NaN and infinity fail this test and
    // go to to_chars.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e9f)
        return QByteArray::number(qint64(v));
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    return QByteArray(buf, int(res.ptr - buf));
}

} // namespace

ContentTrace::ContentTrace() = default;

// The edge list exists only after enableBounds(). This object owns it, which is why copying is
// deleted.
ContentTrace::~ContentTrace()
{
    if (m_edges)
        gfx_edge_list_free(m_edges);
}

QByteArray ContentTrace::number(double v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    QByteArray s = QByteArray::number(v, 'f', 3);
    // Zeros are cut only behind a point, and the loop stops at it: "10.000" becomes "10." and then
    // "10", keeping the zero of the ten.
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    // A small negative value such as -0.0004 rounds to "-0.000" and is cut to "-0"; dropping the
    // sign keeps rounding noise out of the trace.
    if (s == "-0")
        s = "0";
    return s;
}

QByteArray ContentTrace::matrixText(const gfx_matrix_t &m)
{
    return "[" + number(m.a) + ' ' + number(m.b) + ' ' + number(m.c) + ' ' + number(m.d) + ' '
        + number(m.e) + ' ' + number(m.f) + ']';
}

QByteArray ContentTrace::rectText(const gfx_rect_t &r)
{
    if (gfx_rect_is_infinite(r))
        return "infinite";
    return "[" + number(r.x0) + ' ' + number(r.y0) + ' ' + number(r.x1) + ' ' + number(r.y1) + ']';
}

// Recurses into arrays and dictionaries but prints a reference as "12 0 R" without following it,
// so objects that refer to each other cannot cause endless recursion. A null pointer and a null
// object print the same.
QByteArray ContentTrace::objectText(const PdfObject *object)
{
    if (!object)
        return "null";
    switch (object->type) {
    case PdfTypeNull:
        return "null";
    case PdfTypeBoolean:
        return static_cast<const PdfBoolean *>(object)->value ? "true" : "false";
    case PdfTypeNumber: {
        const auto *n = static_cast<const PdfNumber *>(object);
        // Integers skip the narrowing to float, which would lose digits above 2^24. Other numbers
        // take the same route as operandNumber(), so both print alike.
        return n->integer ? QByteArray::number(qint64(n->value)) : floatText(float(n->value));
    }
    case PdfTypeString:
        return hexText(static_cast<const PdfString *>(object)->bytes);
    case PdfTypeName:
        return nameText(static_cast<const PdfName *>(object)->text.toLatin1());
    case PdfTypeArray: {
        QByteArray out = "[";
        const auto &items = static_cast<const PdfArray *>(object)->items;
        for (int i = 0; i < items.size(); ++i) {
            if (i)
                out += ' ';
            out += objectText(items[i]);
        }
        return out + "]";
    }
    case PdfTypeDictionary: {
        QByteArray out = "<<";
        const auto &entries = static_cast<const PdfDictionary *>(object)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            out += ' ' + nameText(it.key().toLatin1()) + ' ' + objectText(it.value());
        return out + " >>";
    }
    case PdfTypeReference:
        return QByteArray::number(object->objectNumber) + ' '
            + QByteArray::number(std::max(object->generation, 0)) + " R";
    default:
        return "?";
    }
}

void ContentTrace::writeLine(const QByteArray &line)
{
    // Switching recording off silences the sink too, not just the kept list.
    if (!m_recordLines)
        return;
    if (m_sink)
        m_sink(line);
    else
        m_lines.append(line);
}

// Can be called again for another page: clips, mask depth, tiles and the union start afresh and
// the edge list is reused. Counts and kept lines are not reset.
void ContentTrace::enableBounds(const gfx_rect_t &page)
{
    m_bounds = true;
    m_page = page;
    m_clips.clear();
    m_clips.append(page);
    m_maskDepth = 0;
    m_tiles.clear();
    m_marked = false;
    if (!m_edges)
        m_edges = gfx_edge_list_create();
}

// out is left untouched when the result is false.
bool ContentTrace::bounds(gfx_rect_t *out) const
{
    if (!m_marked)
        return false;
    *out = m_union;
    return true;
}

// Each level stores the clip already intersected with those below, so a pop needs no
// recalculation. On a page 0..600 wide, clips 100..300 and then 200..400 store 100..300 and
// 200..300.
void ContentTrace::pushClip(const gfx_rect_t &box)
{
    if (!m_bounds)
        return;
    const gfx_rect_t current = m_clips.isEmpty() ? m_page : m_clips.last();
    m_clips.append(intersect(current, box));
}

void ContentTrace::mark(const gfx_rect_t &box)
{
    // What is drawn between beginMask() and endMask() shapes a mask and puts no ink on the page.
    if (!m_bounds || m_maskDepth > 0)
        return;
    // Inside a tile only the innermost entry is flagged; endTile() later turns the flag into an
    // area.
    if (!m_tiles.isEmpty()) {
        m_tiles.last().inked = true;
        return;
    }
    markWithin(box, m_clips.isEmpty() ? m_page : m_clips.last());
}

void ContentTrace::markWithin(const gfx_rect_t &box, const gfx_rect_t &clip)
{
    const gfx_rect_t r = intersect(clip, box);
    // The intersection is infinite only when both clip and box are; such a mark is left out
    // because it would make the union meaningless.
    if (gfx_rect_is_infinite(r) || isEmpty(r))
        return;
    // The first mark replaces m_union instead of joining it. Joined with the initial zeros, a mark
    // at 100..200 would give 0..200.
    if (!m_marked) {
        m_union = r;
        m_marked = true;
        return;
    }
    m_union = {std::min(m_union.x0, r.x0), std::min(m_union.y0, r.y0), std::max(m_union.x1, r.x1),
               std::max(m_union.y1, r.y1)};
}

// Flattens the path into edges on a grid eight times finer than device space, then scales the
// pixel bounds back. Needs m_edges, so callers test m_bounds first. A zero rectangle means nothing
// is covered: as a mark it is ignored, as a clip it hides all that follows until the pop.
gfx_rect_t ContentTrace::pathBounds(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                                    const gfx_matrix_t &ctm)
{
    const gfx_matrix_t m = gfx_matrix_concat(ctm, gfx_matrix_scale(kBoundsScale, kBoundsScale));
    gfx_rect_t limit = m_page;
    if (gfx_rect_is_infinite(limit))
        limit = {-1e6f, -1e6f, 1e6f, 1e6f};
    // One unit of margin is kept around the page: a page 0..600 wide gives the edge list -8..4808.
    gfx_irect_t clip
        = gfx_rect_round_out({(limit.x0 - 1) * kBoundsScale, (limit.y0 - 1) * kBoundsScale,
                              (limit.x1 + 1) * kBoundsScale, (limit.y1 + 1) * kBoundsScale});
    // Drops the edges of the previous path, which would otherwise widen this result.
    gfx_edge_list_reset(m_edges, clip);
    if (stroke) {
        float flatness = 0, width = 0;
        if (!gfx_stroke_device_params(m, stroke->line_width, &flatness, &width))
            return {0, 0, 0, 0};
        if (stroke->dash_count > 0)
            gfx_path_stroke_dashed(m_edges, path, stroke, m, flatness, width);
        else
            gfx_path_stroke(m_edges, path, stroke, m, flatness, width);
    } else {
        const float e = gfx_matrix_expansion(m);
        // Written as a negation so that NaN is rejected as well as zero, before e is used as a
        // divisor.
        if (!(e > 0) || !std::isfinite(e))
            return {0, 0, 0, 0};
        // The tolerance is 0.3 of a fine pixel, converted to path units: at an expansion of 8 it
        // is 0.0375.
        gfx_path_flatten(m_edges, path, m, 0.3f / e);
    }
    const gfx_irect_t b = gfx_edge_list_bounds(m_edges);
    if (b.x0 >= b.x1 || b.y0 >= b.y1)
        return {0, 0, 0, 0};
    return {b.x0 / kBoundsScale, b.y0 / kBoundsScale, b.x1 / kBoundsScale, b.y1 / kBoundsScale};
}

// For operators that are really run. op() and inlineImage() count their own, so passing one
// operator through both would count it twice.
void ContentTrace::countOperator(bool text)
{
    ++counts.ops;
    if (text)
        ++counts.text;
}

void ContentTrace::event(const QByteArray &line)
{
    writeLine(line);
}

// Each operand ends in a space, so op() can append the keyword directly: 10, 20 and "m" give "10
// 20 m".
void ContentTrace::operandNumber(float v)
{
    m_operands += floatText(v) + ' ';
}

void ContentTrace::operandName(const QByteArray &name)
{
    m_operands += nameText(name) + ' ';
}

void ContentTrace::operandString(const QByteArray &bytes)
{
    m_operands += hexText(bytes) + ' ';
}

void ContentTrace::operandObject(const PdfObject *object)
{
    m_operands += objectText(object) + ' ';
}

void ContentTrace::op(const QByteArray &keyword)
{
    ++counts.ops;
    writeLine(m_operands + keyword);
    // Cleared even when recording is off, or these operands would appear before the next operator.
    m_operands.clear();
}

void ContentTrace::inlineImage(const PdfObject *dict, int count)
{
    ++counts.ops;
    ++counts.images;
    writeLine(m_operands + "BI " + objectText(dict) + " ID n=" + QByteArray::number(count) + " EI");
    m_operands.clear();
}

void ContentTrace::stopped(int offset)
{
    stoppedRun = true;
    // Operands of an operator that never came are dropped, so they cannot leak into a later line.
    m_operands.clear();
    writeLine("stop " + QByteArray::number(offset));
}

void ContentTrace::fillPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm,
                            const gfx_colorspace_t *cs, const float *color, float alpha)
{
    ++counts.paths;
    const gfx_rect_t box = gfx_path_bounds(path, nullptr, ctm);
    if (m_recordLines)
        writeLine("fill-path ctm=" + matrixText(ctm) + " box=" + rectText(box) + ' '
                  + colorText(cs, color) + " alpha=" + number(alpha)
                  + (evenOdd ? " rule=eo" : " rule=nz"));
    // Testing m_bounds first saves the colour conversion and keeps pathBounds() from running
    // without an edge list. White fills are still counted and logged.
    if (m_bounds && !isPureWhite(cs, color))
        mark(pathBounds(path, nullptr, ctm));
}

void ContentTrace::strokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                              const gfx_matrix_t &ctm, const gfx_colorspace_t *cs,
                              const float *color, float alpha)
{
    ++counts.paths;
    if (m_recordLines) {
        const gfx_rect_t box = gfx_path_bounds(path, &stroke, ctm);
        QByteArray dash;
        if (stroke.dash_count > 0) {
            dash = " dash=[";
            // The second limit keeps the loop within the fixed capacity of the dash list.
            for (int i = 0; i < stroke.dash_count && i < gfx_max_dash_count; ++i)
                dash += (i ? " " : "") + number(stroke.dash_list[i]);
            dash += "] phase=" + number(stroke.dash_phase);
        }
        writeLine("stroke-path ctm=" + matrixText(ctm) + " box=" + rectText(box) + ' '
                  + colorText(cs, color) + " alpha=" + number(alpha) + " width="
                  + number(stroke.line_width) + " cap=" + QByteArray::number(stroke.start_cap)
                  + " join=" + QByteArray::number(stroke.line_join)
                  + " miter=" + number(stroke.miter_limit) + dash);
    }
    if (m_bounds && !isPureWhite(cs, color))
        mark(pathBounds(path, &stroke, ctm));
}

void ContentTrace::clipPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm)
{
    const gfx_rect_t box = gfx_path_bounds(path, nullptr, ctm);
    writeLine("clip-path ctm=" + matrixText(ctm) + " box=" + rectText(box)
              + (evenOdd ? " rule=eo" : " rule=nz"));
    // An empty box is pushed as well, so the stack depth stays in step with popClip().
    if (m_bounds)
        pushClip(pathBounds(path, nullptr, ctm));
}

void ContentTrace::clipStrokePath(const gfx_path_t *path, const gfx_rect_t *area,
                                  const gfx_stroke_state_t &stroke, const gfx_matrix_t &ctm)
{
    const gfx_rect_t box = gfx_path_bounds(path, &stroke, ctm);
    writeLine("clip-stroke-path ctm=" + matrixText(ctm) + " box=" + rectText(box));
    if (m_bounds)
        pushClip(pathBounds(path, &stroke, ctm));
    Q_UNUSED(area);
}

void ContentTrace::fillText(const gfx_rect_t &bounds, const gfx_matrix_t &ctm,
                            const gfx_colorspace_t *cs, const float *color, float alpha,
                            int renderMode)
{
    writeLine("fill-text ctm=" + matrixText(ctm) + " box=" + rectText(bounds) + ' '
              + colorText(cs, color) + " alpha=" + number(alpha)
              + " mode=" + QByteArray::number(renderMode));
    // In PDF, text render mode 3 is invisible and mode 7 only adds to the clip, so neither leaves
    // ink.
    if (renderMode != 3 && renderMode != 7)
        mark(bounds);
}

void ContentTrace::clipText(const gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate)
{
    const gfx_rect_t box = span ? gfx_text_span_bounds(span, ctm) : gfx_rect_t {0, 0, 0, 0};
    writeLine("clip-text ctm=" + matrixText(ctm) + " box=" + rectText(box)
              + " accumulate=" + QByteArray::number(accumulate));
    pushClip(box);
}

void ContentTrace::popClip()
{
    writeLine("pop-clip");
    // The bottom entry is the page itself and stays, even if pops outnumber pushes.
    if (m_bounds && m_clips.size() > 1)
        m_clips.removeLast();
}

void ContentTrace::fillShading(const gfx_shading_t *shading, const gfx_matrix_t &ctm, float alpha)
{
    ++counts.shadings;
    // Without a shading the box is infinite, so the mark covers the whole current clip.
    const gfx_rect_t box = shading ? gfx_shading_bounds(shading, ctm) : gfx_infinite_rect;
    writeLine("fill-shading ctm=" + matrixText(ctm) + " box=" + rectText(box) + " kind="
              + shadingKind(shading) + " triangles=" + QByteArray::number(triangleCount(shading))
              + " alpha=" + number(alpha));
    mark(box);
}

void ContentTrace::fillImage(const gfx_pixmap_t *image, const gfx_matrix_t &ctm, float alpha)
{
    ++counts.images;
    // Images fill the unit square, so a ctm of [200 0 0 100 50 60] gives the box [50 60 250 160].
    const gfx_rect_t box = gfx_rect_transform(ctm, gfx_unit_rect);
    writeLine("fill-image ctm=" + matrixText(ctm) + " box=" + rectText(box)
              + " w=" + QByteArray::number(image ? image->w : 0)
              + " h=" + QByteArray::number(image ? image->h : 0) + " alpha=" + number(alpha));
    mark(box);
}

void ContentTrace::fillImageMask(const gfx_pixmap_t *mask, const gfx_matrix_t &ctm,
                                 const gfx_colorspace_t *cs, const float *color, float alpha)
{
    ++counts.images;
    const gfx_rect_t box = gfx_rect_transform(ctm, gfx_unit_rect);
    writeLine("fill-image-mask ctm=" + matrixText(ctm) + " box=" + rectText(box)
              + " w=" + QByteArray::number(mask ? mask->w : 0)
              + " h=" + QByteArray::number(mask ? mask->h : 0) + ' ' + colorText(cs, color)
              + " alpha=" + number(alpha));
    // The mask is painted in the current colour, so white leaves no ink. Otherwise the whole box
    // is marked, whichever pixels the mask sets.
    if (!isPureWhite(cs, color))
        mark(box);
}

void ContentTrace::clipImageMask(const gfx_pixmap_t *mask, const gfx_rect_t *area,
                                 const gfx_matrix_t &ctm)
{
    ++counts.images;
    const gfx_rect_t box = gfx_rect_transform(ctm, gfx_unit_rect);
    writeLine("clip-image-mask ctm=" + matrixText(ctm) + " box=" + rectText(box));
    pushClip(box);
    Q_UNUSED(mask);
    Q_UNUSED(area);
}

void ContentTrace::beginMask(const gfx_rect_t &area, int luminosity, const gfx_colorspace_t *cs,
                             const float *backdrop)
{
    ++counts.masks;
    // A depth and not a flag, since masks can nest: marks count again only after the outermost one
    // ends.
    ++m_maskDepth;
    writeLine("begin-mask box=" + rectText(area) + " luminosity=" + QByteArray::number(luminosity)
              + ' ' + colorText(cs, backdrop));
}

// The infinite box pushed at the end leaves the clip rectangle as it was and only adds the level
// that a later popClip() removes.
void ContentTrace::endMask()
{
    writeLine("end-mask");
    if (m_maskDepth > 0)
        --m_maskDepth;
    // The finished mask stays on the device as a clip until the matching pop.
    pushClip(gfx_infinite_rect);
}

// Groups touch neither clips nor mask depth, so marks inside them are measured as usual.
void ContentTrace::beginGroup(const gfx_rect_t &area, int isolated, int knockout, int blendMode,
                              float alpha)
{
    ++counts.groups;
    writeLine("begin-group box=" + rectText(area) + " isolated=" + QByteArray::number(isolated)
              + " knockout=" + QByteArray::number(knockout)
              + " blend=" + QByteArray::number(blendMode) + " alpha=" + number(alpha));
}

void ContentTrace::endGroup()
{
    writeLine("end-group");
}

void ContentTrace::beginTile(const gfx_rect_t &area, const gfx_rect_t &cell, float xStep,
                             float yStep, const gfx_matrix_t &ctm)
{
    ++counts.patterns;
    writeLine("begin-tile box=" + rectText(area) + " cell=" + rectText(cell) + " step=["
              + number(xStep) + ' ' + number(yStep) + "] ctm=" + matrixText(ctm));
    if (m_bounds)
        m_tiles.append({area, m_clips.isEmpty() ? m_page : m_clips.last(), false});
}

void ContentTrace::endTile()
{
    writeLine("end-tile");
    if (!m_bounds || m_tiles.isEmpty())
        return;
    // Taken off before the checks below, so that last() then means the enclosing tile.
    const Tile tile = m_tiles.takeLast();
    if (!tile.inked || m_maskDepth > 0)
        return;
    if (!m_tiles.isEmpty())
        m_tiles.last().inked = true; // a tile inside another tile's cell
    else
        markWithin(tile.area, tile.clip);
}
