// Clips, transparency groups and soft masks: the clip states that give edit-mode shapes their
// clip path, and the raster stack whose buffers receive what cannot become a shape.

#include "graphics/device/SplashQPainter.h"

#include "core/DebugLog.h"
#include "graphics/device/PageRotation.h"
#include "graphics/device/QtConversions.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/gfx_blend.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"
#include "graphics/gfx_unpack.h"
#include "pdf/PdfObjectGraph.h"

#include <QPainterPathStroker>
#include <QScopeGuard>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

gfx_irect_t unionBox(const gfx_irect_t &a, const gfx_irect_t &b)
{
    if (gfx_irect_is_empty(a))
        return b;
    if (gfx_irect_is_empty(b))
        return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

gfx_pixmap_t *clearedPixmap(gfx_colorspace_t *cs, const gfx_irect_t &box)
{
    gfx_pixmap_t *pix = gfx_pixmap_create_for_box(cs, box);
    if (pix)
        gfx_pixmap_clear(pix);
    return pix;
}

} // namespace

QPainterPath SplashQPainter::statePath(const QPainterPath &q)
{
    const QRectF r = q.controlPointRect();
    if (r.width() > 0 && r.height() > 0)
        return q;
    return QPainterPath();
}

bool SplashQPainter::pushCoverageClip(gfx_pixmap_t *coverage, const gfx_irect_t &box)
{
    gfx_raster_state_t *rs = m_raster;
    if (!rs->dest) {
        gfx_pixmap_drop(coverage);
        return pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, gfx_empty_irect, 1, 0,
                               rs->blend);
    }
    if (rs->buffers >= gfx_raster_max_buffers && !canShareBuffer())
        flushClipBuffer();
    if (rs->buffers >= gfx_raster_max_buffers
        && (!canShareBuffer() || rs->buffers >= 2 * gfx_raster_max_buffers)) {
        // Deep nesting that can take no more pixmaps: clip to the box only.
        debugLog("SplashQPainter::pushCoverageClip: many buffers on stack; clipping to its box");
        gfx_pixmap_drop(coverage);
        return pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, box, 1, 0, rs->blend);
    }
    if (canShareBuffer()) {
        pushRasterEntry(gfx_raster_masked, coverage, gfx_object_keep(rs->dest), nullptr, box, 1, 0,
                        rs->blend | gfx_raster_isolated);
        rs->entries[rs->depth - 1].shared = true;
        return true;
    }
    gfx_pixmap_t *dest = clearedPixmap(rs->dest->colorspace, box);
    gfx_pixmap_t *shape = nullptr;
    if (rs->shape)
        shape = clearedPixmap(nullptr, box);
    if (!dest || (rs->shape && !shape)) {
        // No memory for the buffer: clip to the box only.
        debugLog("SplashQPainter::pushCoverageClip: no clip buffer; clipping to its box");
        gfx_pixmap_drop(dest);
        gfx_pixmap_drop(shape);
        gfx_pixmap_drop(coverage);
        return pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, box, 1, 0, rs->blend);
    }
    return pushRasterEntry(gfx_raster_masked, coverage, dest, shape, box, 1, 0,
                           rs->blend | gfx_raster_isolated);
}

bool SplashQPainter::canShareBuffer() const
{
    // Only in raster-only drawing, where a popped buffer always becomes pixels (never an
    // image shape), and only over an empty buffer that a group or clip pushed (never the
    // page, which is not transparent) without a shape pixmap of its own.
    const gfx_raster_state_t *rs = m_raster;
    if (!m_rasterOnly || !rs || rs->content || rs->shape || !rs->dest)
        return false;
    for (int i = rs->depth - 1; i >= 0; --i) {
        const int kind = rs->entries[i].kind;
        if (kind != gfx_raster_scissor)
            return kind == gfx_raster_masked || kind == gfx_raster_group;
    }
    return false;
}

bool SplashQPainter::flushClipBuffer()
{
    // The buffer drawn into belongs to the nearest level below that is not shared; the shared
    // clip levels above it draw into it too. Only a clip level's buffer is flushed: a group's
    // alpha or blend mode applies to its content as a whole, which compositing it in two parts
    // would not give.
    gfx_raster_state_t *rs = m_raster;
    if (!m_rasterOnly || !rs || !rs->dest || rs->shape || !rs->content)
        return false;
    int owner = rs->depth - 1;
    while (owner >= 0
           && (rs->entries[size_t(owner)].kind == gfx_raster_scissor
               || rs->entries[size_t(owner)].shared))
        --owner;
    if (owner < 0 || rs->entries[size_t(owner)].kind != gfx_raster_masked
        || !rs->entries[size_t(owner)].dest)
        return false;
    // What each shared level would do when it ends, innermost first, then what the owner
    // would do: the content so far reaches the buffer below, clipped by every level. Later
    // content is clipped again by the same levels when they end, so the buffer starts over
    // empty.
    gfx_pixmap_t *buffer = rs->dest;
    gfx_irect_t drawn = gfx_irect_intersect(rs->contentBox, gfx_pixmap_box(buffer));
    for (int i = rs->depth - 1; i > owner; --i) {
        const gfx_raster_entry_t &e = rs->entries[size_t(i)];
        if (e.kind != gfx_raster_masked)
            continue;
        if (!applySharedMask(buffer, e, drawn))
            return false;
    }
    gfx_raster_entry_t &o = rs->entries[size_t(owner)];
    gfx_pixmap_paint_mask(o.dest, buffer, o.mask, &drawn);
    o.contentBox = o.content ? unionBox(o.contentBox, drawn) : drawn;
    o.content = true;
    gfx_pixmap_clear_rect(buffer, drawn);
    rs->content = false;
    rs->contentBox = gfx_empty_irect;
    m_rasterised = true;
    return true;
}

bool SplashQPainter::applySharedMask(gfx_pixmap_t *buffer, const gfx_raster_entry_t &e,
                                     const gfx_irect_t &drawn)
{
    if (!e.edges) {
        gfx_pixmap_apply_mask(buffer, e.mask, &drawn);
        return true;
    }
    const gfx_irect_t box = gfx_irect_intersect(e.maskBox, drawn);
    if (gfx_irect_is_empty(box))
        return true;
    // The buffer was empty when the level began: without the coverage, none of what it holds
    // may show.
    gfx_pixmap_t *coverage = clearedPixmap(nullptr, box);
    if (!coverage) {
        debugLog("SplashQPainter::applySharedMask: no clip coverage; level dropped");
        gfx_pixmap_clear(buffer);
        return false;
    }
    gfx_edge_list_fill(e.edges, e.evenOdd, box, coverage, nullptr);
    gfx_pixmap_apply_mask(buffer, coverage);
    gfx_pixmap_drop(coverage);
    return true;
}

// Raster side of a path or stroke-outline clip. False when the full stack refuses it.
bool SplashQPainter::pushPathClip(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &m,
                                  const gfx_stroke_state_t *stroke, const gfx_irect_t *limit,
                                  const char *caller, bool wholeScissor)
{
    gfx_raster_state_t *rs = m_raster;
    if (!rs)
        return false;
    if (rs->depth >= gfx_raster_max_depth) {
        debugLog(QString("SplashQPainter::%1: many buffers on stack").arg(caller));
        return false;
    }
    const float e = gfx_matrix_expansion(m);
    if (!rs->dest || !(e > 0) || !std::isfinite(e) || !gfx_matrix_is_finite(m)) {
        // Nothing can be drawn through a degenerate clip.
        return pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, gfx_empty_irect, 1, 0,
                               rs->blend);
    }
    gfx_edge_list_reset(rs->edges, rs->scissor);
    if (stroke) {
        float flatness = 0, width = 0;
        if (gfx_stroke_device_params(m, stroke->line_width, &flatness, &width)) {
            if (stroke->dash_count > 0)
                gfx_path_stroke_dashed(rs->edges, path, stroke, m, flatness, width);
            else
                gfx_path_stroke(rs->edges, path, stroke, m, flatness, width);
        }
    } else {
        gfx_path_flatten(rs->edges, path, m, 0.3f / e);
    }
    gfx_edge_list_sort(rs->edges);
    gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(rs->edges), rs->scissor);
    if (limit)
        box = gfx_irect_intersect(box, *limit);
    if (wholeScissor)
        box = rs->scissor;
    if (gfx_irect_is_empty(box))
        box = gfx_empty_irect;
    if (!stroke && !wholeScissor && (gfx_irect_is_empty(box) || gfx_edge_list_is_rect(rs->edges)))
        return pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, box, 1, 0, rs->blend);
    if (!wholeScissor && !gfx_irect_is_empty(box) && rs->dest
        && rs->buffers >= gfx_raster_max_buffers && !canShareBuffer())
        flushClipBuffer();
    if (!wholeScissor && !gfx_irect_is_empty(box) && rs->dest && canShareBuffer()) {
        // Masked in place when the level ends: only the outline is kept until then.
        pushRasterEntry(gfx_raster_masked, nullptr, gfx_object_keep(rs->dest), nullptr, box, 1, 0,
                        rs->blend | gfx_raster_isolated);
        gfx_raster_entry_t &e = rs->entries[size_t(rs->depth - 1)];
        --rs->buffers; // holds no pixmap
        e.shared = true;
        e.edges = gfx_edge_list_clone(rs->edges);
        e.evenOdd = stroke ? 0 : int(evenOdd);
        e.maskBox = box;
        return true;
    }
    gfx_pixmap_t *coverage = clearedPixmap(nullptr, box);
    if (coverage && !gfx_irect_is_empty(box))
        gfx_edge_list_fill(rs->edges, stroke ? 0 : int(evenOdd), box, coverage, nullptr);
    if (!coverage)
        return pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, box, 1, 0, rs->blend);
    return pushCoverageClip(coverage, box);
}

void SplashQPainter::clipPath(const gfx_path_t *path, bool evenOdd, gfx_matrix_t &ctm)
{
    if (recordingCell())
        recordCellCall(2, path, evenOdd, ctm, nullptr, nullptr, nullptr, 1);
    if (m_clipStates.empty())
        m_rasterised = false;
    const gfx_matrix_t m = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = m;
    QPainterPath q = pathToPainterPath(path, m);
    q.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    push_record_t rec;
    rec.kind = push_record_t::Clip;
    pushClipState(1, statePath(q));
    rec.clipState = true;
    rec.rasterEntry = pushPathClip(path, evenOdd, m, nullptr, nullptr, "clipPath");
    m_pushes.push_back(rec);
}

void SplashQPainter::clipStrokePath(const gfx_path_t *path, gfx_rect_t *area,
                                    const gfx_stroke_state_t *stroke, gfx_matrix_t &ctm)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    const gfx_matrix_t m = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = m;
    gfx_irect_t limit = gfx_infinite_irect;
    if (area) {
        *area = gfx_rect_transform(m_pageMatrix, *area);
        limit = gfx_rect_round_out(*area);
    }
    gfx_stroke_state_t fallback = gfx_stroke_state_default();
    if (!stroke)
        stroke = &fallback;
    // Shapes under the clip are clipped to the stroke's outline, not to the area the path
    // encloses.
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(0.01, double(stroke->line_width) * gfx_matrix_expansion(m)));
    stroker.setCapStyle(stroke->start_cap == gfx_cap_round        ? Qt::RoundCap
                            : stroke->start_cap == gfx_cap_square ? Qt::SquareCap
                                                                  : Qt::FlatCap);
    stroker.setJoinStyle(stroke->line_join == gfx_join_round       ? Qt::RoundJoin
                             : stroke->line_join == gfx_join_bevel ? Qt::BevelJoin
                                                                   : Qt::MiterJoin);
    QPainterPath outline = stroker.createStroke(pathToPainterPath(path, m));
    outline.setFillRule(Qt::WindingFill);
    push_record_t rec;
    rec.kind = push_record_t::Clip;
    pushClipState(1, statePath(outline));
    rec.clipState = true;
    rec.rasterEntry
        = pushPathClip(path, false, m, stroke, area ? &limit : nullptr, "clipStrokePath");
    m_pushes.push_back(rec);
}

void SplashQPainter::clipImageMask(gfx_pixmap_t *mask, gfx_rect_t *area, gfx_matrix_t &matrix)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    gfx_irect_t limit = gfx_infinite_irect;
    if (area) {
        *area = gfx_rect_transform(m_pageMatrix, *area);
        limit = gfx_rect_round_out(*area);
    }
    const gfx_matrix_t m = gfx_matrix_concat(matrix, m_pageMatrix);
    matrix = m;
    push_record_t rec;
    rec.kind = push_record_t::ImageMaskClip;
    gfx_raster_state_t *rs = m_raster;
    if (!rs) {
        m_pushes.push_back(rec);
        return;
    }
    if (rs->depth >= gfx_raster_max_depth) {
        debugLog("SplashQPainter::clipImageMask: many buffers on stack");
        m_pushes.push_back(rec);
        return;
    }
    rec.rasterEntry = true;
    m_imageMaskClipped = true;
    gfx_irect_t box = gfx_irect_intersect(gfx_rect_round_out(gfx_rect_transform(m, gfx_unit_rect)),
                                          rs->scissor);
    if (area)
        box = gfx_irect_intersect(box, limit);
    if (!mask || mask->w <= 0 || mask->h <= 0 || !rs->dest || gfx_irect_is_empty(box)
        || !gfx_matrix_is_finite(m)) {
        pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, gfx_empty_irect, 1, 0,
                        rs->blend);
        m_pushes.push_back(rec);
        return;
    }
    gfx_pixmap_t *coverage = clearedPixmap(nullptr, box);
    if (!coverage) {
        pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr, box, 1, 0, rs->blend);
        m_pushes.push_back(rec);
        return;
    }
    gfx_matrix_t pm = m;
    const int dx = int(std::sqrt(double(m.a) * m.a + double(m.b) * m.b));
    const int dy = int(std::sqrt(double(m.c) * m.c + double(m.d) * m.d));
    gfx_pixmap_t *reduced = nullptr;
    if (dx < mask->w && dy < mask->h) {
        reduced = scaleImageForMatrix(mask, pm, dx, dy, 1);
        if (!reduced)
            reduced = gfx_pixmap_scale(mask, float(mask->x), float(mask->y), float(std::max(dx, 1)),
                                       float(std::max(dy, 1)));
    }
    gfx_pixmap_paint_image_alpha(coverage, box, nullptr, reduced ? reduced : mask, pm, 255);
    gfx_pixmap_drop(reduced);
    pushCoverageClip(coverage, box);
    m_pushes.push_back(rec);
}

void SplashQPainter::beginGroup(gfx_rect_t &area, int isolated, int knockout, int blendMode,
                                float alpha)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    if (m_clipStates.empty())
        m_rasterised = false;
    area = gfx_rect_transform(m_pageMatrix, area);
    const gfx_irect_t ibox = gfx_rect_round_out(area);
    QPainterPath path;
    if (!gfx_irect_is_empty(ibox))
        path.addRect(QRectF(ibox.x0, ibox.y0, ibox.x1 - ibox.x0, ibox.y1 - ibox.y0));
    push_record_t rec;
    rec.kind = push_record_t::Group;
    rec.blendMode = (blendMode >= 0 && blendMode < gfx_blend_mode_count) ? blendMode : 0;
    rec.isolated = isolated != 0;
    pushClipState(alpha, path);
    rec.clipState = true;

    gfx_raster_state_t *rs = m_raster;
    if (rs && (rs->depth >= gfx_raster_max_depth || rs->buffers >= gfx_raster_max_buffers)) {
        debugLog("SplashQPainter::beginGroup: many buffers on stack");
    } else if (rs) {
        rec.rasterEntry = true;
        const int mode = (blendMode >= 0 && blendMode < gfx_blend_mode_count) ? blendMode : 0;
        gfx_irect_t box = gfx_irect_intersect(ibox, rs->scissor);
        if (gfx_irect_is_empty(box))
            box = gfx_empty_irect;
        // A group that is not isolated, composited with normal blending and full opacity,
        // gives what drawing its content onto the backdrop gives: its buffer starts as a copy
        // of the backdrop, so that blend modes inside it blend with what lies below. Only in
        // raster-only drawing, where the backdrop is all in the destination; an element of a
        // knockout group has that group's initial backdrop instead, and stays isolated.
        const bool inPlace = m_rasterOnly && !isolated && mode == gfx_bm_normal && alpha == 1
            && rs->dest && rs->dest->colorspace && !gfx_irect_is_empty(box) && !knockoutTarget();
        gfx_pixmap_t *dest = rs->dest ? clearedPixmap(rs->dest->colorspace, box) : nullptr;
        if (dest && inPlace) {
            gfx_irect_t b = box;
            gfx_pixmap_copy_rect(dest, rs->dest, b);
        }
        gfx_pixmap_t *shape = rs->shape;
        bool ownShape = false;
        if (mode != gfx_bm_normal || alpha != 1) {
            shape = clearedPixmap(nullptr, box);
            ownShape = true;
        }
        // Elements of a knockout group are drawn into its buffer one by one (see
        // KnockoutElement).
        const bool knockoutBuffer = knockout != 0;
        gfx_pixmap_t *backdrop = nullptr;
        if (dest && knockoutBuffer && inPlace) {
            backdrop = gfx_pixmap_create_for_box(dest->colorspace, box);
            if (backdrop) {
                gfx_irect_t b = box;
                gfx_pixmap_copy_rect(backdrop, dest, b);
            }
        }
        if (!dest || (ownShape && !shape) || (knockoutBuffer && inPlace && !backdrop)) {
            if (rs->dest)
                debugLog("SplashQPainter::beginGroup: no group buffer; drawing directly");
            gfx_pixmap_drop(dest);
            gfx_pixmap_drop(backdrop);
            if (ownShape)
                gfx_pixmap_drop(shape);
            pushRasterEntry(gfx_raster_scissor, nullptr, nullptr, nullptr,
                            rs->dest ? rs->scissor : gfx_empty_irect, 1, 0, rs->blend);
        } else {
            pushRasterEntry(gfx_raster_group, nullptr, dest, shape, box, alpha, 0,
                            mode | (inPlace ? gfx_raster_in_place : gfx_raster_isolated));
            if (inPlace) {
                // The buffer is not empty: no clip may share it as an empty one.
                rs->content = true;
                rs->contentBox = box;
            }
            if (knockoutBuffer) {
                const bool fromElements
                    = !m_rasterOnly && !isolated && mode == gfx_bm_normal && alpha == 1;
                m_knockouts.push_back({dest, backdrop, fromElements, -1});
                rec.knockout = true;
            }
        }
    }
    m_pushes.push_back(rec);
}

gfx_pixmap_t *SplashQPainter::knockoutBackdrop(const knockout_level_t &k, const gfx_irect_t &box)
{
    gfx_pixmap_t *over = clearedPixmap(k.buffer->colorspace, box);
    if (!over) {
        debugLog("SplashQPainter::knockoutBackdrop: no pixmap for a knockout element");
        return nullptr;
    }
    if (k.backdrop) {
        gfx_irect_t b = box;
        gfx_pixmap_copy_rect(over, k.backdrop, b);
    }
    return over;
}

const SplashQPainter::knockout_level_t *SplashQPainter::knockoutTarget() const
{
    if (m_knockouts.empty() || !m_raster || m_raster->dest != m_knockouts.back().buffer)
        return nullptr;
    return &m_knockouts.back();
}

void SplashQPainter::noteKnockoutElement(int mode)
{
    if (m_knockouts.empty())
        return;
    int &m = m_knockouts.back().elementMode;
    m = (m == -1 || m == mode) ? mode : -2;
}

void SplashQPainter::popKnockout()
{
    if (m_knockouts.empty())
        return;
    const knockout_level_t &k = m_knockouts.back();
    m_knockoutMode = k.modeFromElements && k.elementMode > 0 ? k.elementMode : 0;
    gfx_pixmap_drop(m_knockouts.back().backdrop);
    m_knockouts.pop_back();
}

void SplashQPainter::knockoutMerge(gfx_pixmap_t *group, const gfx_pixmap_t *backdrop,
                                   const gfx_pixmap_t *composite, const gfx_pixmap_t *element,
                                   const gfx_pixmap_t *coverage, float opacity,
                                   const gfx_irect_t &area)
{
    gfx_irect_t box = gfx_irect_intersect(area, gfx_pixmap_box(group));
    box = gfx_irect_intersect(box, gfx_pixmap_box(element));
    if (composite)
        box = gfx_irect_intersect(box, gfx_pixmap_box(composite));
    if (gfx_irect_is_empty(box))
        return;
    const int n = group->n;
    if (element->n != n || (composite && composite->n != n) || (backdrop && backdrop->n != n))
        return;
    const auto at = [](const gfx_pixmap_t *p, int x, int y) {
        return p->samples + ((long long)(y - p->y) * p->w + (x - p->x)) * p->n;
    };
    const gfx_irect_t cbox = coverage ? gfx_pixmap_box(coverage) : gfx_empty_irect;
    const gfx_irect_t bbox = backdrop ? gfx_pixmap_box(backdrop) : gfx_empty_irect;
    const float scale = opacity > 0 ? 1.0f / (opacity * 255.0f) : 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const unsigned char *e = at(element, x, y);
            // The element's shape: its alpha without its opacity, within the coverage.
            float f = opacity > 0 ? std::min(1.0f, e[n - 1] * scale) : (e[n - 1] ? 1.0f : 0);
            if (coverage) {
                const bool inside = x >= cbox.x0 && x < cbox.x1 && y >= cbox.y0 && y < cbox.y1;
                f *= inside ? at(coverage, x, y)[0] / 255.0f : 0;
            }
            if (f <= 0)
                continue;
            const bool onBackdrop
                = backdrop && x >= bbox.x0 && x < bbox.x1 && y >= bbox.y0 && y < bbox.y1;
            const unsigned char *b = onBackdrop ? at(backdrop, x, y) : nullptr;
            const unsigned char *c = composite ? at(composite, x, y) : nullptr;
            unsigned char *d = at(group, x, y);
            for (int k = 0; k < n; ++k) {
                const int under = b ? b[k] : 0;
                // The element over the backdrop, then what the earlier elements left where
                // the element's shape does not reach.
                const int over = c ? c[k] : e[k] + gfx_mul255(under, 255 - e[n - 1]);
                const float v = over + (1 - f) * float(d[k] - under);
                d[k] = static_cast<unsigned char>(std::clamp(int(std::lround(v)), 0, 255));
            }
        }
    }
}

SplashQPainter::KnockoutElement::KnockoutElement(SplashQPainter *device, float opacity)
    : m_device(device)
    , m_opacity(opacity)
{
    gfx_raster_state_t *rs = device->m_raster;
    if (!device->knockoutTarget() || !rs->dest || !rs->dest->colorspace)
        return;
    const gfx_irect_t box = gfx_irect_intersect(rs->scissor, gfx_pixmap_box(rs->dest));
    if (gfx_irect_is_empty(box))
        return;
    m_element = clearedPixmap(rs->dest->colorspace, box);
    if (!m_element) {
        debugLog("SplashQPainter::KnockoutElement: no element buffer; drawing directly");
        return;
    }
    m_dest = rs->dest;
    m_shape = rs->shape;
    m_content = rs->content;
    m_contentBox = rs->contentBox;
    rs->dest = m_element;
    rs->shape = nullptr;
    rs->content = false;
    rs->contentBox = gfx_empty_irect;
}

SplashQPainter::KnockoutElement::~KnockoutElement()
{
    if (!m_element)
        return;
    gfx_raster_state_t *rs = m_device->m_raster;
    const bool drawn = rs->content;
    const gfx_irect_t box = gfx_irect_intersect(rs->contentBox, gfx_pixmap_box(m_element));
    rs->dest = m_dest;
    rs->shape = m_shape;
    rs->content = m_content;
    rs->contentBox = m_contentBox;
    if (drawn && !gfx_irect_is_empty(box)) {
        const knockout_level_t &k = m_device->m_knockouts.back();
        knockoutMerge(m_dest, k.backdrop, nullptr, m_element, nullptr, m_opacity, box);
        m_device->noteKnockoutElement(gfx_bm_normal);
        m_device->markContent(box);
    }
    gfx_pixmap_drop(m_element);
}

void SplashQPainter::beginMask(gfx_rect_t &area, int luminosity, gfx_colorspace_t *backdropCs,
                               const float *backdrop, const unsigned char *transfer)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    m_inMask = true;
    // Beyond its area the mask holds the backdrop's gray, mapped by the transfer like every
    // other value of the mask.
    mask_values_t values;
    float backdropGray = 0;
    if (backdrop) {
        gfx_colorspace_t *cs = backdropCs ? backdropCs : gfx_colorspace_device_gray();
        gfx_color_convert(cs, backdrop, gfx_colorspace_device_gray(), &backdropGray);
    }
    const int outside = std::isfinite(backdropGray)
        ? std::clamp(int(std::lround(backdropGray * 255)), 0, 255)
        : 0;
    values.mapped = transfer != nullptr;
    if (transfer)
        std::copy(transfer, transfer + 256, values.transfer);
    values.outside = static_cast<unsigned char>(transfer ? transfer[outside] : outside);
    m_maskValues.push_back(values);
    area = gfx_rect_transform(m_pageMatrix, area);
    gfx_raster_state_t *rs = m_raster;
    if (!rs || rs->depth >= gfx_raster_max_depth || rs->buffers >= gfx_raster_max_buffers) {
        if (rs)
            debugLog("SplashQPainter::beginMask: many buffers on stack");
        m_maskDefinitions.push_back(false);
        return;
    }
    gfx_irect_t box = gfx_irect_intersect(gfx_rect_round_out(area), rs->scissor);
    if (gfx_irect_is_empty(box))
        box = gfx_empty_irect;
    gfx_pixmap_t *buffer = gfx_pixmap_create_for_box(gfx_colorspace_device_gray(), box);
    if (!buffer) {
        debugLog("SplashQPainter::beginMask: no mask buffer");
        m_maskDefinitions.push_back(false);
        return;
    }
    if (luminosity) {
        float gray = 0;
        if (backdrop) {
            gfx_colorspace_t *cs = backdropCs ? backdropCs : gfx_colorspace_device_gray();
            gfx_color_convert(cs, backdrop, gfx_colorspace_device_gray(), &gray);
        }
        const int g = std::clamp(int(gray * 255), 0, 255);
        const long long count = (long long)buffer->w * buffer->h;
        for (long long i = 0; i < count; ++i) {
            buffer->samples[i * 2] = static_cast<unsigned char>(g);
            buffer->samples[i * 2 + 1] = 255;
        }
    } else {
        gfx_pixmap_clear(buffer);
    }
    pushRasterEntry(gfx_raster_mask_definition, nullptr, buffer, nullptr, box, 1,
                    luminosity ? 1 : 0, rs->blend);
    m_maskDefinitions.push_back(true);
}

void SplashQPainter::endMask()
{
    // The applied soft mask is closed by one popClip, so a level is recorded even for an
    // endMask without its beginMask.
    const bool pushed = !m_maskDefinitions.empty() && m_maskDefinitions.back();
    if (!m_maskDefinitions.empty())
        m_maskDefinitions.pop_back();
    mask_values_t values;
    if (!m_maskValues.empty()) {
        values = m_maskValues.back();
        m_maskValues.pop_back();
    }
    m_inMask = !m_maskDefinitions.empty();

    // The soft mask now applies until the matching popClip.
    push_record_t rec;
    rec.kind = push_record_t::SoftMask;
    gfx_raster_state_t *rs = m_raster;
    if (pushed && rs && rs->depth > 0
        && rs->entries[rs->depth - 1].kind == gfx_raster_mask_definition) {
        const gfx_raster_entry_t e = gfx_raster_pop_entry(rs);
        gfx_pixmap_t *buffer = rs->dest;
        if (rs->shape != e.shape)
            gfx_pixmap_drop(rs->shape);
        gfx_raster_restore_entry(rs, e);
        gfx_pixmap_t *soft = gfx_pixmap_extract_mask(buffer, e.luminosity);
        bool hiddenDefinition = false;
        takeHiddenBuffer(buffer, &hiddenDefinition);
        gfx_pixmap_drop(buffer);
        if (soft && values.mapped) {
            const long long count = (long long)soft->w * soft->h;
            for (long long i = 0; i < count; ++i)
                soft->samples[i] = values.transfer[soft->samples[i]];
        }
        if (soft && values.outside != 0 && !gfx_irect_is_empty(rs->scissor)) {
            // The mask reaches beyond its area with the backdrop's value: the coverage
            // spans the whole scissor.
            gfx_pixmap_t *whole = gfx_pixmap_create_for_box(nullptr, rs->scissor);
            if (whole) {
                std::fill(whole->samples, whole->samples + (long long)whole->w * whole->h,
                          values.outside);
                const gfx_irect_t inner = gfx_irect_intersect(gfx_pixmap_box(soft), rs->scissor);
                for (int y = inner.y0; y < inner.y1; ++y) {
                    const unsigned char *from
                        = soft->samples + (long long)(y - soft->y) * soft->w + (inner.x0 - soft->x);
                    unsigned char *to = whole->samples + (long long)(y - whole->y) * whole->w
                        + (inner.x0 - whole->x);
                    std::copy(from, from + (inner.x1 - inner.x0), to);
                }
                gfx_pixmap_drop(soft);
                soft = whole;
            } else {
                debugLog("SplashQPainter::endMask: no pixmap for the mask beyond its area");
            }
        }
        if (soft) {
            gfx_irect_t box = gfx_irect_intersect(gfx_pixmap_box(soft), rs->scissor);
            if (gfx_irect_is_empty(box))
                box = gfx_empty_irect;
            rec.rasterEntry = pushCoverageClip(soft, box);
        } else {
            debugLog("SplashQPainter::endMask: the soft mask could not be made");
        }
    }
    m_pushes.push_back(rec);
    m_maskApplied = m_maskApplied || rec.rasterEntry;
}

void SplashQPainter::popRasterLevel()
{
    gfx_raster_state_t *rs = m_raster;
    if (!rs || rs->depth == 0)
        return;
    const gfx_raster_entry_t e = gfx_raster_pop_entry(rs);
    m_poppedOntoEmpty = !e.content;
    if (e.kind == gfx_raster_scissor) {
        rs->scissor = e.scissor;
        rs->blend = e.blend;
        return;
    }
    gfx_pixmap_t *s = rs->dest;
    gfx_pixmap_t *h = rs->shape;
    bool hiddenLevel = false;
    const std::shared_ptr<const pdf_layer_t> hiddenLayer
        = s != e.dest ? takeHiddenBuffer(s, &hiddenLevel) : nullptr;
    bool content = rs->content;
    // How many shapes had been made when the level's buffer got its first content: those
    // made since lie above that content.
    const long long contentShapes = rs->contentShapes;
    const long long marksBefore = m_rasterMarks;
    const long long shapesBefore = m_shapesAdded;
    // Outside this box the level's buffer is transparent: masking or compositing it there
    // changes nothing.
    const gfx_irect_t drawn
        = s ? gfx_irect_intersect(rs->contentBox, gfx_pixmap_box(s)) : gfx_empty_irect;
    // A knockout group in edit mode may take the blend mode its elements share.
    const int mode = (rs->blend & 0xf) == gfx_bm_normal && e.kind == gfx_raster_group
        ? m_knockoutMode
        : rs->blend & 0xf;
    m_knockoutMode = 0;
    const int isolated = (rs->blend & gfx_raster_isolated) ? 1 : 0;
    const bool inPlace = (rs->blend & gfx_raster_in_place) != 0;
    gfx_raster_restore_entry(rs, e);
    gfx_pixmap_t *d = e.dest;
    // A buffer popped into a soft mask's definition feeds the mask, never the page, and one
    // popped under an applied soft mask must be masked with what else is drawn there: both
    // stay pixels of the buffer below. So does one popped inside a pattern cell that repeats.
    // Inside a knockout group everything stays pixels of its buffer, which becomes one
    // picture.
    const bool pageLevel
        = !m_rasterOnly && !m_inMask && !m_maskApplied && m_tiling == 0 && m_knockouts.empty();
    // A level that keeps what was painted in it, popped into the buffer of path clips that are
    // no rectangle and hold nothing yet, becomes its picture shown through their outline,
    // as a fill there becomes a clipped shape: a save writes that content under the clip.
    const bool throughClip = pageLevel && !pageSized(d) && m_poppedSource && !m_imageMaskClipped
        && e.kind != gfx_raster_scissor && inEmptyPathClips();
    const bool toShape = pageLevel && (pageSized(d) || throughClip);
    // Hidden content becomes a picture of its layer, or pixels of a buffer of hidden content
    // below; never pixels of a buffer that shows.
    if (hiddenLevel && !toShape && !hiddenBuffer(d))
        content = false;
    ShapeLayerScope layerScope(toShape && hiddenLevel ? m_document : nullptr, hiddenLayer,
                               m_contentLayer);
    // Hidden content refused below is answered by the picture made at page level now.
    const auto refusedAnswered = qScopeGuard([this, toShape] {
        if (toShape)
            m_refusedLayer.reset();
    });
    // A level that drew nothing that shows still makes its picture when that keeps the
    // XObject in which hidden content was refused (see addBufferImageShape).
    const bool keepHidden = toShape && m_refusedLayer && m_poppedSource && m_poppedSource->xobject;
    // So does a level that painted nothing at all but keeps the XObject painted in it (an
    // empty group under a soft mask whose group holds images): a save paints it again as
    // read, with its mask.
    const bool keepEmpty = toShape && m_poppedSource && m_poppedSource->xobject;

    if (e.kind == gfx_raster_masked && e.shared) {
        // The level drew into the buffer below it, which was empty: masking it in place
        // leaves what compositing a buffer of its own would have.
        if (content && s) {
            applySharedMask(s, e, drawn);
            markContent(e.mask ? gfx_irect_intersect(drawn, gfx_pixmap_box(e.mask))
                               : gfx_irect_intersect(drawn, e.maskBox));
        }
    } else if (e.kind == gfx_raster_masked) {
        if ((content || keepHidden || keepEmpty) && s && d) {
            if (toShape) {
                addBufferImageShape(s, e.mask, 1, gfx_pixmap_box(s), false, 0, 0, throughClip);
                m_rasterised = false;
            } else if (const knockout_level_t *k = knockoutTarget()) {
                // One element of a knockout group: masked onto the group's initial backdrop.
                // A clip's coverage limits the element's shape; a soft mask only its alpha.
                gfx_pixmap_t *over = knockoutBackdrop(*k, drawn);
                if (over) {
                    gfx_pixmap_paint_mask(over, s, e.mask, &drawn);
                    knockoutMerge(d, k->backdrop, over, s,
                                  m_poppingKind == push_record_t::SoftMask ? nullptr : e.mask, 1,
                                  drawn);
                    gfx_pixmap_drop(over);
                }
                noteKnockoutElement(gfx_bm_normal);
                markContent(drawn);
            } else {
                gfx_pixmap_paint_mask(d, s, e.mask, &drawn);
                markContent(drawn);
            }
        }
        if (h && h != e.shape) {
            if (e.shape && (content || !hiddenLevel))
                gfx_pixmap_paint_mask(e.shape, h, e.mask);
            gfx_pixmap_drop(h);
        }
    } else if (e.kind == gfx_raster_group) {
        const int a = std::clamp(int(e.alpha * 255), 0, 255);
        if ((content || keepHidden || keepEmpty) && s && d) {
            if (toShape) {
                addBufferImageShape(s, h != e.shape ? h : nullptr, e.alpha, gfx_pixmap_box(s), true,
                                    mode, isolated, throughClip);
                m_rasterised = false;
            } else if (inPlace) {
                // The buffer began as the backdrop: it now holds the backdrop with the
                // group's content drawn onto it.
                gfx_irect_t b = gfx_pixmap_box(s);
                gfx_pixmap_copy_rect(d, s, b);
                markContent(b);
            } else if (const knockout_level_t *k = knockoutTarget()) {
                // One element of a knockout group: composited onto the group's initial
                // backdrop, its shape that of the group's content.
                const gfx_irect_t b = gfx_pixmap_box(s);
                gfx_pixmap_t *over = knockoutBackdrop(*k, b);
                if (over) {
                    gfx_pixmap_blend(over, s, a, mode, isolated, h != e.shape ? h : nullptr);
                    knockoutMerge(d, k->backdrop, over, s, nullptr, 1, b);
                    gfx_pixmap_drop(over);
                }
                noteKnockoutElement(mode);
                markContent(b);
            } else {
                if (mode == gfx_bm_normal && h == e.shape)
                    gfx_pixmap_paint_alpha(d, s, a);
                else
                    gfx_pixmap_blend(d, s, a, mode, isolated, h != e.shape ? h : nullptr);
                markContent(gfx_pixmap_box(s));
            }
        }
        if (h && h != e.shape) {
            if (e.shape && (content || !hiddenLevel))
                gfx_pixmap_paint_alpha(e.shape, h, a);
            gfx_pixmap_drop(h);
        }
    } else if (h && h != e.shape) {
        gfx_pixmap_drop(h);
    }
    // The level's picture holds what was drawn into its buffer, which began below the shapes
    // made inside the level since then (a stamp's shaded face below its lettering, a ruler's
    // body below its ticks): it goes below those shapes, not above them.
    if (toShape && m_document && contentShapes >= 0 && contentShapes < shapesBefore
        && m_shapesAdded == shapesBefore + 1)
        m_document->moveLastShapeBack(m_pageSlot, int(shapesBefore - contentShapes));
    // The level's content went into the buffer below: that buffer's content began no later
    // than the level's did.
    if (m_rasterMarks != marksBefore && contentShapes >= 0
        && (rs->contentShapes < 0 || contentShapes < rs->contentShapes))
        rs->contentShapes = contentShapes;
    gfx_pixmap_drop(e.mask);
    gfx_edge_list_free(e.edges);
    gfx_pixmap_drop(s);
}

void SplashQPainter::addBufferImageShape(gfx_pixmap_t *s, gfx_pixmap_t *maskOrShape, float alpha,
                                         const gfx_irect_t &box, bool blended, int blendMode,
                                         int isolated, bool clipped)
{
    if (!m_clipVisible || !m_document || gfx_irect_is_empty(box))
        return;
    const QRectF r(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    const int a = std::clamp(int(alpha * 255), 0, 255);
    // The buffer is composited onto a transparent pixmap: fully transparent samples are all
    // 0, so that premultiplied edges keep their colour.
    gfx_pixmap_t *tmp = gfx_pixmap_create_for_box(s->colorspace, box);
    if (!tmp) {
        debugLog("SplashQPainter::addBufferImageShape: no pixmap for the buffer's image");
        return;
    }
    gfx_pixmap_clear(tmp);
    if (blended)
        gfx_pixmap_blend(tmp, s, a, blendMode, isolated, maskOrShape);
    else if (maskOrShape)
        gfx_pixmap_paint_mask(tmp, s, maskOrShape);
    else
        gfx_pixmap_paint_alpha(tmp, s, 255);
    bool visible = false;
    QImage image = pixmapToImage(tmp, &visible, blended ? 255 : a);
    gfx_pixmap_drop(tmp);
    // A buffer in which only hidden content painted shows nothing, but the XObject it
    // shows as read holds that content: the picture is kept as a shape of its layer, which a
    // save writes as that XObject inside the layer's marked section.
    std::optional<ShapeLayerScope> hiddenScope;
    if (!visible && !image.isNull() && m_refusedLayer && m_poppedSource
        && m_poppedSource->xobject) {
        hiddenScope.emplace(m_document, m_refusedLayer, m_contentLayer);
        visible = true;
    }
    // A level that keeps the XObject or content painted in it is written as that, even when
    // nothing of it shows here (a mask that hides all of it at this resolution): the file's
    // content is kept, and its images in the mask with it.
    if (!visible && !image.isNull() && m_poppedSource && m_poppedSource->xobject)
        visible = true;
    // So is a stencil painted with a tiling pattern that shows nothing here: the save writes
    // the stencil and the pattern as read.
    if (!visible && !image.isNull() && m_shadingSource && m_shadingSource->stencil && !blended)
        visible = true;
    if (!visible || image.isNull())
        return;
    const QRectF turned = pageRotatedImage(r, m_pageHeight, m_pageWidth, m_rotation, image);
    // Under a text clip that is kept as glyphs (not as pixels) the buffer is clipped by the
    // glyphs like an image drawn there.
    for (auto it = m_pushes.rbegin(); it != m_pushes.rend(); ++it) {
        if (it->kind == push_record_t::TextClip && it->textClips > 0) {
            const gfx_matrix_t m = {float(turned.width()), 0, 0, float(turned.height()), 0, 0};
            addImageWithTextClips(turned, image, m, m_currentClipPath);
            return;
        }
    }
    ++m_shapesAdded;
    m_document->addImageShape(clipped ? m_currentClipPath : QPainterPath(), turned, image,
                              m_pageSlot, false);
    // A group with a blend mode was composited here onto nothing: the picture is composited
    // onto the page with that mode when it is painted.
    if (blended && blendMode != 0)
        m_document->setShapeBlendMode(m_pageSlot, blendMode);
    // A stencil painted with a tiling pattern: the picture keeps both as read.
    if (m_shadingSource && m_shadingSource->stencil && !blended)
        keepTilingSource(m_pageMatrix, turned, image, alpha);
    // The picture of a level that shows one XObject as painted keeps it, with the clip in
    // force (a clip that cannot be written as a path leaves the picture as it is).
    // A source handed up from a level inside brings the clip it was painted under.
    m_poppedUsed = m_poppedSource != nullptr;
    if (m_poppedSource
        && (m_poppedSource->clipped || m_clipStates.empty() || !m_currentClipPath.isEmpty())) {
        auto kept = std::make_shared<pdf_shading_source_t>(*m_poppedSource);
        kept->rect = turned;
        kept->imageKey = image.cacheKey();
        if (!kept->clipped && !m_clipStates.empty()) {
            kept->clipped = true;
            kept->clip = m_currentClipPath;
        }
        m_document->setShadingSource(m_pageSlot, image, std::move(kept));
    }
}

void SplashQPainter::handSourceUp(const std::shared_ptr<const pdf_shading_source_t> &source)
{
    gfx_raster_state_t *rs = m_raster;
    if (!rs || source->clipped || m_clipStates.empty() || m_currentClipPath.isEmpty())
        return;
    // The buffer drawn into belongs to the nearest level below with a buffer of its own;
    // path clips in between only narrow the scissor, and their paths are in the clip.
    int depth = rs->depth;
    push_record_t *owner = nullptr;
    for (auto it = m_pushes.rbegin(); it != m_pushes.rend() && !owner; ++it) {
        if (it->kind != push_record_t::Clip)
            return;
        if (!it->rasterEntry)
            continue;
        if (depth <= 0)
            return;
        const gfx_raster_entry_t &e = rs->entries[size_t(--depth)];
        if (e.kind == gfx_raster_masked && !e.shared)
            owner = &*it;
        else if (e.kind != gfx_raster_scissor)
            return;
    }
    if (!owner || owner->keptSource)
        return;
    auto kept = std::make_shared<pdf_shading_source_t>(*source);
    kept->clipped = true;
    kept->clip = m_currentClipPath;
    owner->keptSource = std::move(kept);
    owner->shapesBefore = m_shapesAdded;
    owner->marksBefore = m_rasterMarks;
}

void SplashQPainter::keepLevelSource(std::shared_ptr<const pdf_shading_source_t> source)
{
    if (!source || m_pushes.empty() || !m_document || m_rasterOnly || m_annotationMode)
        return;
    push_record_t &rec = m_pushes.back();
    if ((rec.kind != push_record_t::SoftMask && rec.kind != push_record_t::Group)
        || !rec.rasterEntry)
        return;
    // User space to page units, turned with the page as the picture is.
    const gfx_matrix_t &p = m_pageMatrix;
    const QTransform toPage = QTransform(p.a, p.b, p.c, p.d, p.e, p.f)
        * pageRotationTransform(m_pageHeight, m_pageWidth, m_rotation);
    const auto place = [&toPage](double *v) {
        const QTransform t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) * toPage;
        const double values[6] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
        std::copy(values, values + 6, v);
    };
    auto kept = std::make_shared<pdf_shading_source_t>(*source);
    place(kept->matrix);
    place(kept->softMaskMatrix);
    rec.keptSource = std::move(kept);
    rec.shapesBefore = m_shapesAdded;
}
