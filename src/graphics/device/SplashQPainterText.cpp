// Text runs: each span becomes one Text shape carrying its characters, glyph ids, positions,
// font, matrix, colours and render mode, so that it stays editable. Text used as a clip waits
// until an image or shading is drawn under it. Where text must become pixels (raster-only
// mode, soft mask definitions) it is drawn from its glyph outlines.

#include "graphics/device/SplashQPainter.h"

#include "core/DebugLog.h"
#include "graphics/device/PageRotation.h"
#include "graphics/device/QtConversions.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/font_face.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct GlyphPass
{
    QString text;
    QList<glyph_pos_t> positions;
    QList<int> ids;
};

// Characters, positions (through p) and ids of the glyphs with an id of 0 or more, and of
// the continuation items that follow a kept glyph (its further characters): one character
// per entry, a character above U+FFFF as its surrogate pair (so the text may hold more
// UTF-16 units than there are entries); a value that is no character (a lone surrogate,
// beyond U+10FFFF) becomes U+FFFD. The text ends at the first character 0.
GlyphPass glyphPass(const gfx_text_span_t *span, const gfx_matrix_t &p)
{
    GlyphPass out;
    // One growth step rather than one per glyph: text is most of what a page load draws.
    out.positions.reserve(span->count);
    out.ids.reserve(span->count);
    out.text.reserve(span->count);
    bool ended = false;
    bool lastKept = false;
    for (int i = 0; i < span->count; ++i) {
        const gfx_glyph_item_t &g = span->items[i];
        const bool continuation = g.glyph == gfx_glyph_continuation;
        lastKept = continuation ? lastKept : g.glyph >= 0;
        if (!lastKept)
            continue;
        const gfx_point_t pt = gfx_point_transform(p, g.x, g.y);
        glyph_pos_t pos;
        pos.x = pt.x;
        pos.y = pt.y;
        pos.width = gfx_float_to_int_saturated(g.width);
        out.positions.append(pos);
        out.ids.append(g.glyph);
        if (ended)
            continue;
        const bool character = g.unicode >= 0 && g.unicode <= 0x10FFFF
            && !(g.unicode >= 0xD800 && g.unicode <= 0xDFFF);
        const char32_t u = character ? char32_t(g.unicode) : char32_t(0xFFFD);
        if (u == 0) {
            ended = true;
        } else if (QChar::requiresSurrogates(u)) {
            out.text.append(QChar(QChar::highSurrogate(u)));
            out.text.append(QChar(QChar::lowSurrogate(u)));
        } else {
            out.text.append(QChar(char16_t(u)));
        }
    }
    return out;
}

QString fontText(const char *s, size_t cap)
{
    return QString::fromUtf8(s, int(strnlen(s, cap)));
}

double strokeWidthFor(int renderMode, const gfx_stroke_state_t *stroke, const gfx_matrix_t &p)
{
    double w = 0.3;
    if (renderMode == 1 || renderMode == 2) {
        if (!stroke)
            w = 1.0;
        else
            w = std::sqrt(std::fabs(double(p.a) * p.d - double(p.b) * p.c)) * stroke->line_width;
        if (w < 0.01)
            w = 0.3;
    }
    return w;
}

QRect textBox(const gfx_rect_t &bounds, const gfx_matrix_t &page)
{
    const gfx_irect_t b = gfx_rect_round_out(gfx_rect_transform(page, bounds));
    return QRect(QPoint(b.x0 - 5, b.y0 - 5), QPoint(b.x1 + 5, b.y1 + 5));
}

// FreeType outline decomposition into a path, each point mapped by a matrix.
struct OutlineSink
{
    gfx_path_t *path;
    gfx_matrix_t m;
    double scale; // font units to glyph space
    double xScale = 1; // narrows a substitute glyph to the width the document gives it
    double cx = 0, cy = 0;

    void map(const FT_Vector *v, double &x, double &y) const
    {
        x = v->x * scale * xScale;
        y = v->y * scale;
    }
    gfx_point_t out(double x, double y) const { return gfx_point_transform(m, float(x), float(y)); }
};

int moveTo(const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    s->map(to, s->cx, s->cy);
    const gfx_point_t p = s->out(s->cx, s->cy);
    gfx_path_move_to(s->path, p.x, p.y);
    return 0;
}

int lineTo(const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    s->map(to, s->cx, s->cy);
    const gfx_point_t p = s->out(s->cx, s->cy);
    gfx_path_line_to(s->path, p.x, p.y);
    return 0;
}

int conicTo(const FT_Vector *control, const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    double qx, qy, ex, ey;
    s->map(control, qx, qy);
    s->map(to, ex, ey);
    const gfx_point_t c1
        = s->out(s->cx + 2.0 / 3.0 * (qx - s->cx), s->cy + 2.0 / 3.0 * (qy - s->cy));
    const gfx_point_t c2 = s->out(ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey));
    const gfx_point_t e = s->out(ex, ey);
    gfx_path_curve_to(s->path, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
    s->cx = ex;
    s->cy = ey;
    return 0;
}

int cubicTo(const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user)
{
    auto *s = static_cast<OutlineSink *>(user);
    double ax, ay, bx, by;
    s->map(control1, ax, ay);
    s->map(control2, bx, by);
    s->map(to, s->cx, s->cy);
    const gfx_point_t c1 = s->out(ax, ay);
    const gfx_point_t c2 = s->out(bx, by);
    const gfx_point_t e = s->out(s->cx, s->cy);
    gfx_path_curve_to(s->path, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
    return 0;
}

void addPainterPath(gfx_path_t *path, const QPainterPath &q, const gfx_matrix_t &m)
{
    for (int i = 0; i < q.elementCount(); ++i) {
        const QPainterPath::Element el = q.elementAt(i);
        const gfx_point_t p = gfx_point_transform(m, float(el.x), float(el.y));
        if (el.type == QPainterPath::MoveToElement) {
            gfx_path_move_to(path, p.x, p.y);
        } else if (el.type == QPainterPath::LineToElement) {
            gfx_path_line_to(path, p.x, p.y);
        } else if (el.type == QPainterPath::CurveToElement && i + 2 < q.elementCount()) {
            const QPainterPath::Element e2 = q.elementAt(i + 1);
            const QPainterPath::Element e3 = q.elementAt(i + 2);
            const gfx_point_t p2 = gfx_point_transform(m, float(e2.x), float(e2.y));
            const gfx_point_t p3 = gfx_point_transform(m, float(e3.x), float(e3.y));
            gfx_path_curve_to(path, p.x, p.y, p2.x, p2.y, p3.x, p3.y);
            i += 2;
        }
    }
}

} // namespace

int SplashQPainter::fontFaceIndex(gfx_font_t *font)
{
    if (!font || !m_document)
        return -1;
    const QString second = fontText(font->second_name, sizeof(font->second_name));
    const QString name = fontText(font->name, sizeof(font->name));
    int index = m_document->findFontFace(second, name, font->object_number);
    if (index == -1 && font->data && font->data_length > 0)
        index = m_document->addFontFaceFromMemoryDirect(font->data, font->data_length, second, name,
                                                        true, font->object_number);
    return index;
}

void SplashQPainter::fillText(gfx_rect_t &bounds, const gfx_text_span_t *span, gfx_matrix_t &ctm,
                              gfx_colorspace_t *fillCs, gfx_colorspace_t *strokeCs,
                              const float *fillColour, const float *strokeColour, float fillAlpha,
                              float strokeAlpha, const gfx_stroke_state_t *stroke, int renderMode)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    const gfx_matrix_t user = ctm;
    const gfx_matrix_t p = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = p;
    if (drawingDisabled())
        return;
    if (!span || span->count <= 0) {
        debugLog("SplashQPainter::fillText: error add new text");
        return;
    }
    // Text under a soft mask is drawn into the masked buffer like paths there: a text shape
    // cannot carry the mask.
    if (forceRaster() || m_imageMaskClipped || textUnderSoftMask()) {
        rasterText(span, user, fillCs, strokeCs, fillColour, strokeColour, fillAlpha, strokeAlpha,
                   stroke, renderMode, nullptr);
        return;
    }
    if (!m_clipVisible || !m_document)
        return;
    QRect box = textBox(bounds, m_pageMatrix);
    const QColor fill = colourOf(fillCs, fillColour);
    const QColor strokeColourQ
        = (strokeColour && renderMode > 0) ? colourOf(strokeCs, strokeColour) : QColor(Qt::black);
    GlyphPass g = glyphPass(span, p);
    if (g.ids.isEmpty()) {
        debugLog("SplashQPainter::fillText: error add new text");
        return;
    }
    gfx_font_t *font = span->font;
    if (font && font->second_name[0] == 0) {
        const size_t len = strnlen(font->name, sizeof(font->name));
        std::memcpy(font->second_name, font->name, len);
        font->second_name[len] = 0;
    }
    const int face = fontFaceIndex(font);
    const double strokeWidth = strokeWidthFor(renderMode, stroke, p);
    gfx_matrix_t t = gfx_matrix_concat(span->matrix, user);
    if (m_rotation == 90 || m_rotation == 180 || m_rotation == 270) {
        t = gfx_matrix_concat(t, gfx_matrix_rotate(float(-m_rotation)));
        rotatePositionsAndBox(m_pageHeight, m_pageWidth, m_rotation, g.positions, box);
    }
    double size = 1;
    if (t.a == t.d && t.b == 0 && t.c == 0) {
        size = t.a;
        t.a = t.d = 1;
    } else if (font && font->size != 0) {
        size = font->size;
        t.a = float(t.a / size);
        t.b = float(t.b / size);
        t.c = float(t.c / size);
        t.d = float(t.d / size);
    }
    if (face < 0) {
        debugLog("SplashQPainter::fillText: Erorr add text fontId = -1");
        return;
    }
    ++m_shapesAdded;
    m_document->addTextShape(m_currentClipPath, strokeWidth, t, box, g.text, fill, strokeColourQ,
                             face, size, g.positions, g.ids, fillAlpha, m_pageSlot, renderMode,
                             GlyphSnap::Floor);
    if (m_fillColourSource || m_strokeColourSource)
        m_document->setShapeColourSources(m_pageSlot, m_fillColourSource,
                                          renderMode > 0 ? m_strokeColourSource : nullptr);
    if (renderMode == 3)
        m_invisibleRunShapes = m_shapesAdded;
}

void SplashQPainter::fillType3Text(gfx_rect_t &bounds, const gfx_text_span_t *span,
                                   gfx_matrix_t &ctm, gfx_colorspace_t *fillCs,
                                   gfx_colorspace_t *strokeCs, const float *fillColour,
                                   const float *strokeColour, float fillAlpha, float strokeAlpha,
                                   const gfx_stroke_state_t *stroke, int renderMode,
                                   QList<type3_glyph_t> &glyphs)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    const gfx_matrix_t user = ctm;
    const gfx_matrix_t p = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = p;
    if (drawingDisabled())
        return;
    if (!span || span->count <= 0) {
        debugLog("SplashQPainter::fillType3Text: error add new text");
        return;
    }
    if (forceRaster() || m_imageMaskClipped || textUnderSoftMask()) {
        rasterText(span, user, fillCs, strokeCs, fillColour, strokeColour, fillAlpha, strokeAlpha,
                   stroke, renderMode, &glyphs);
        return;
    }
    if (!m_clipVisible || !m_document)
        return;
    const QColor fill = colourOf(fillCs, fillColour);
    // Glyph procedures that stroke paint in the stroking colour whatever the render mode.
    bool glyphStrokes = false;
    for (const type3_glyph_t &rec : glyphs)
        glyphStrokes = glyphStrokes || !rec.strokePath.isEmpty();
    const QColor strokeColourQ = (strokeColour && (renderMode > 0 || glyphStrokes))
        ? colourOf(strokeCs, strokeColour)
        : QColor(Qt::black);
    GlyphPass g = glyphPass(span, p);
    if (g.ids.isEmpty()) {
        debugLog("SplashQPainter::fillType3Text: error add new text");
        return;
    }
    gfx_matrix_t t = gfx_matrix_concat(span->matrix, p);
    gfx_font_t *font = span->font;
    const QString second = font ? fontText(font->second_name, sizeof(font->second_name)) : "";
    const QString name = font ? fontText(font->name, sizeof(font->name)) : "";
    const int objectNumber = font ? font->object_number : -1;
    int index = m_document->findType3Font(second, name, objectNumber);
    if (index == -1) {
        gfx_matrix_t fontMatrix = font ? font->t3matrix : gfx_identity;
        if (t.d > 0 && fontMatrix.d > 0) {
            // Glyph images are stored upright for a text matrix that turns them upside down.
            for (type3_glyph_t &rec : glyphs) {
                if (rec.image.isNull())
                    break;
                rec.image = rec.image.mirrored(false, true);
                rec.mirrored = true;
            }
        }
        if (m_rotation == 90 || m_rotation == 180 || m_rotation == 270)
            rotateGlyphRecords(glyphs, m_rotation, fontMatrix);
        const gfx_rect_t bbox = font
            ? gfx_rect_t {font->bbox[0], font->bbox[1], font->bbox[2], font->bbox[3]}
            : gfx_empty_rect;
        index = m_document->addType3Font(glyphs, fontMatrix, bbox, second, name, objectNumber);
        if (index == -1) {
            debugLog("SplashQPainter::fillType3Text: Erorr add T3 text fontId = -1");
            return;
        }
    }
    QRect box = textBox(bounds, m_pageMatrix);
    if (m_rotation == 90 || m_rotation == 180 || m_rotation == 270) {
        t = gfx_matrix_concat(t, gfx_matrix_rotate(float(-m_rotation)));
        rotatePositionsAndBox(m_pageHeight, m_pageWidth, m_rotation, g.positions, box);
    }
    const double strokeWidth = strokeWidthFor(renderMode, stroke, p);
    if (index < 0) {
        debugLog("SplashQPainter::fillType3Text: Erorr add text fontId = -1 " + g.text.toLatin1());
        return;
    }
    ++m_shapesAdded;
    m_document->addType3TextShape(m_currentClipPath, strokeWidth, t, box, g.text, fill,
                                  strokeColourQ, index, 1, g.positions, g.ids, fillAlpha,
                                  m_pageSlot, renderMode);
}

void SplashQPainter::clipText(const gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    if (!span)
        return;
    // A span joins the newest text-clip level when it continues the same text object.
    const bool join
        = accumulate >= 2 && !m_pushes.empty() && m_pushes.back().kind == push_record_t::TextClip;
    // Under a soft mask what the clip holds is drawn into buffers, so it clips pixels too.
    if (forceRaster() || m_imageMaskClipped || textUnderSoftMask()) {
        // Pixels are clipped by the glyph outlines: a coverage clip like a path clip, made when
        // the text object ends from the outlines of all its spans (endTextClip).
        if (!join) {
            push_record_t rec;
            rec.kind = push_record_t::TextClip;
            rec.pendingRaster = true;
            m_pushes.push_back(rec);
        }
        if (m_pushes.back().pendingRaster)
            m_pendingClipPaths.push_back({textOutlines(span, nullptr),
                                          gfx_matrix_concat(ctm, m_pageMatrix), m_pushes.size()});
        // A clip made to paint a pattern or shading inside the glyphs holds at once.
        if (accumulate == 0)
            endTextClip();
        return;
    }
    clip_text_t clip;
    clip.span = gfx_text_span_clone(span);
    clip.ctm = ctm;
    if (!clip.span)
        return;
    m_textClips.push_back(clip);
    // Shapes drawn under the clip (paths, shadings, text) take the glyph outlines as their
    // clip path; images become one clipped-image shape per span (addImageWithTextClips). The
    // spans of one text object clip to the union of their glyphs, from the end of the text
    // object on (endTextClip): the text that makes the clip is not clipped by it.
    const gfx_matrix_t device = gfx_matrix_concat(ctm, m_pageMatrix);
    gfx_path_t *path = textOutlines(span, nullptr);
    QPainterPath outline = pathToPainterPath(path, device);
    outline.setFillRule(Qt::WindingFill);
    if (join) {
        push_record_t &top = m_pushes.back();
        top.textClips += 1;
        top.pendingOutline.addPath(outline);
        if (top.pendingCoverage)
            m_pendingClipPaths.push_back({path, device, m_pushes.size()});
        else
            gfx_path_free(path);
        return;
    }
    push_record_t rec;
    rec.kind = push_record_t::TextClip;
    rec.textClips = 1;
    rec.pendingOutline = outline;
    // Inside a buffer, what is drawn as pixels under the clip (a shading in a group, say)
    // lands in that buffer rather than becoming a shape: the glyphs must clip those pixels
    // too, or the whole area would show.
    rec.pendingCoverage = m_raster && m_raster->dest && m_raster->dest != m_pagePixmap;
    // A text object's clip (not one made to paint a pattern inside glyphs) whose span was
    // just added as an invisible run.
    if (accumulate != 0 && m_invisibleRunShapes == m_shapesAdded)
        rec.clipRunShapes = m_shapesAdded;
    m_pushes.push_back(rec);
    if (rec.pendingCoverage)
        m_pendingClipPaths.push_back({path, device, m_pushes.size()});
    else
        gfx_path_free(path);
    // A clip made to paint a pattern or shading inside the glyphs holds at once.
    if (accumulate == 0)
        endTextClip();
}

void SplashQPainter::endTextClip()
{
    if (m_pushes.empty())
        return;
    push_record_t &top = m_pushes.back();
    if (top.kind != push_record_t::TextClip)
        return;
    if (top.pendingRaster) {
        top.pendingRaster = false;
        top.rasterEntry = pushTextCoverage(m_pushes.size());
        return;
    }
    if (top.pendingCoverage) {
        top.pendingCoverage = false;
        top.rasterEntry = pushTextCoverage(m_pushes.size());
    }
    if (top.clipState)
        return;
    // Glyphs without outlines (none found for the font) leave the clip path as it was.
    const QPainterPath outline = statePath(top.pendingOutline);
    top.pendingOutline = QPainterPath();
    if (outline.isEmpty())
        return;
    pushClipState(1, outline);
    top.clipState = true;
    // One span made this clip: its run can be written as the clip again.
    if (top.textClips == 1 && top.clipRunShapes == m_shapesAdded && m_document)
        m_document->setTextClipResult(m_pageSlot, m_currentClipPath);
}

bool SplashQPainter::pushTextCoverage(size_t owner)
{
    gfx_raster_state_t *rs = m_raster;
    // The outlines of this level's spans; a text clip whose text object has not ended yet
    // may hold others below it (a pattern painted inside its glyphs meanwhile).
    bool pushed = false;
    bool first = true;
    for (const pending_clip_path_t &pending : m_pendingClipPaths) {
        if (pending.owner != owner)
            continue;
        const gfx_path_t *path = pending.path;
        const gfx_matrix_t &m = pending.matrix;
        if (first) {
            first = false;
            // The coverage spans the whole scissor so that the other spans' outlines can be
            // added to it.
            pushed = pushPathClip(path, false, m, nullptr, nullptr, "clipText", true);
            continue;
        }
        if (!pushed || !rs || rs->depth <= 0
            || rs->entries[rs->depth - 1].kind != gfx_raster_masked)
            break;
        gfx_pixmap_t *coverage = rs->entries[rs->depth - 1].mask;
        const float e = gfx_matrix_expansion(m);
        if (!coverage || !(e > 0) || !std::isfinite(e))
            continue;
        const gfx_irect_t cbox = gfx_pixmap_box(coverage);
        gfx_edge_list_reset(rs->edges, cbox);
        gfx_path_flatten(rs->edges, path, m, 0.3f / e);
        gfx_edge_list_sort(rs->edges);
        const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(rs->edges), cbox);
        if (box.x0 < box.x1 && box.y0 < box.y1)
            gfx_edge_list_fill(rs->edges, 0, box, coverage, nullptr);
    }
    freePendingClipPaths(owner);
    return pushed;
}

void SplashQPainter::freePendingClipPaths(size_t fromOwner)
{
    const auto dropped = [fromOwner](const pending_clip_path_t &p) {
        if (p.owner < fromOwner)
            return false;
        gfx_path_free(p.path);
        return true;
    };
    m_pendingClipPaths.erase(
        std::remove_if(m_pendingClipPaths.begin(), m_pendingClipPaths.end(), dropped),
        m_pendingClipPaths.end());
}

void SplashQPainter::addImageClippedText(const clip_text_t &clip, const QRect &rect,
                                         const QImage &image, const gfx_matrix_t &imageMatrix)
{
    const int face = fontFaceIndex(clip.span->font);
    const gfx_matrix_t p = gfx_matrix_concat(clip.ctm, m_pageMatrix);
    gfx_matrix_t t = gfx_matrix_concat(clip.span->matrix, clip.ctm);
    GlyphPass g = glyphPass(clip.span, p);
    if (m_rotation == 90 || m_rotation == 180 || m_rotation == 270) {
        t = gfx_matrix_concat(t, gfx_matrix_rotate(float(-m_rotation)));
        QRect unused;
        rotatePositionsAndBox(m_pageHeight, m_pageWidth, m_rotation, g.positions, unused);
    }
    if (face < 0)
        return;
    ++m_shapesAdded;
    m_document->addClipImageTextShape(g.text, m_currentClipPath, QRectF(rect), image, m_pageSlot,
                                      imageMatrix, t, 1, g.positions, g.ids, face);
}

gfx_path_t *SplashQPainter::textOutlines(const gfx_text_span_t *span,
                                         const QList<type3_glyph_t> *glyphs,
                                         const gfx_matrix_t *device, bool strokes)
{
    gfx_font_t *font = span->font;
    bool invertible = false;
    const gfx_matrix_t back = device ? gfx_matrix_invert(*device, &invertible) : gfx_identity;
    // Type 3 glyphs are pictures of their own and land on whole pixels.
    const float across = font && font->t3 ? 1.0f : 4.0f;
    // The user-space origin of a glyph, moved so that its device position falls on the grid.
    const auto origin = [&](float x, float y) {
        if (!device || !invertible)
            return gfx_point_t {x, y};
        const gfx_point_t d = gfx_point_transform(*device, x, y);
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || std::fabs(d.x) > 1e7f
            || std::fabs(d.y) > 1e7f)
            return gfx_point_t {x, y};
        const gfx_point_t u
            = gfx_point_transform(back, std::floor(d.x * across) / across, std::floor(d.y));
        return std::isfinite(u.x) && std::isfinite(u.y) ? u : gfx_point_t {x, y};
    };
    gfx_path_t *path = gfx_path_create();
    if (!font)
        return path;
    if (glyphs || font->t3) {
        if (!glyphs)
            return path;
        for (int i = 0; i < span->count; ++i) {
            const gfx_glyph_item_t &g = span->items[i];
            const type3_glyph_t *rec = nullptr;
            for (const type3_glyph_t &r : *glyphs)
                if (r.code == g.glyph)
                    rec = &r;
            const QPainterPath &outline
                = rec ? (strokes ? rec->strokePath : rec->path) : QPainterPath();
            if (outline.isEmpty())
                continue;
            gfx_matrix_t trm = span->matrix;
            const gfx_point_t o = origin(g.x, g.y);
            trm.e = o.x;
            trm.f = o.y;
            addPainterPath(path, outline, gfx_matrix_concat(font->t3matrix, trm));
        }
        return path;
    }
    FT_Face face = font->face;
    if (!face || !FT_IS_SCALABLE(face))
        return path;
    FontFaceLocker lock(face);
    const double upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    FT_Outline_Funcs funcs = {};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    for (int i = 0; i < span->count; ++i) {
        const gfx_glyph_item_t &g = span->items[i];
        if (g.glyph < 0)
            continue;
        if (FT_Load_Glyph(face, FT_UInt(g.glyph),
                          FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            continue;
        OutlineSink sink;
        sink.path = path;
        sink.m = span->matrix;
        const gfx_point_t o = origin(g.x, g.y);
        sink.m.e = o.x;
        sink.m.f = o.y;
        sink.scale = 1.0 / upem;
        // A span carries widths only for faces read from a substitute file: a glyph wider
        // than the document's font says is narrowed to that width, as the edit-mode text
        // shapes do; a narrower one is left as it is.
        const double advance = double(face->glyph->metrics.horiAdvance) * 1000.0 / upem;
        if (g.width > 0 && advance > 0 && g.width < advance)
            sink.xScale = g.width / advance;
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
    }
    return path;
}

void SplashQPainter::rasterText(const gfx_text_span_t *span, const gfx_matrix_t &ctm,
                                gfx_colorspace_t *fillCs, gfx_colorspace_t *strokeCs,
                                const float *fillColour, const float *strokeColour, float fillAlpha,
                                float strokeAlpha, const gfx_stroke_state_t *stroke, int renderMode,
                                const QList<type3_glyph_t> *glyphs)
{
    if (hiddenDrawingRefused())
        return;
    if (renderMode == 3 || !m_raster)
        return;
    const gfx_matrix_t m = gfx_matrix_concat(ctm, m_pageMatrix);
    if (glyphs) {
        rasterType3Text(span, *glyphs, m, fillCs, strokeCs, fillColour, strokeColour, fillAlpha,
                        strokeAlpha);
        return;
    }
    gfx_path_t *path = textOutlines(span, glyphs, &m);
    if (renderMode == 0 || renderMode == 2)
        rasterFillPath(path, false, m, fillCs, fillColour, fillAlpha);
    // What Type 3 glyph procedures stroke is painted in the stroking colour.
    if (glyphs && (renderMode == 0 || renderMode == 2)) {
        bool anyStroke = false;
        for (const type3_glyph_t &g : *glyphs)
            anyStroke = anyStroke || !g.strokePath.isEmpty();
        if (anyStroke) {
            gfx_path_t *strokes = textOutlines(span, glyphs, &m, true);
            rasterFillPath(strokes, false, m, strokeCs ? strokeCs : fillCs,
                           strokeColour ? strokeColour : fillColour,
                           strokeColour ? strokeAlpha : fillAlpha);
            gfx_path_free(strokes);
        }
    }
    if (renderMode == 1 || renderMode == 2) {
        gfx_stroke_state_t fallback = gfx_stroke_state_default();
        rasterStrokePath(path, stroke ? stroke : &fallback, m, strokeCs, strokeColour, strokeAlpha);
    }
    gfx_path_free(path);
}

void SplashQPainter::rasterType3Text(const gfx_text_span_t *span,
                                     const QList<type3_glyph_t> &glyphs, const gfx_matrix_t &m,
                                     gfx_colorspace_t *fillCs, gfx_colorspace_t *strokeCs,
                                     const float *fillColour, const float *strokeColour,
                                     float fillAlpha, float strokeAlpha)
{
    if (hiddenDrawingRefused())
        return;
    // Type 3 glyphs are painted as their procedures paint them, whatever the render mode, as
    // the edit-mode text shapes paint them: the outlines in the fill colour and what the
    // procedures stroke in the stroking colour, or, for a glyph in colours of its own, each
    // of its areas in its colour.
    QList<type3_glyph_t> plain;
    bool anyStroke = false;
    bool anyColoured = false;
    bool anyImage = false;
    for (const type3_glyph_t &g : glyphs) {
        anyImage = anyImage || !g.image.isNull();
        if (!g.layers.isEmpty()) {
            anyColoured = true;
            continue;
        }
        plain.append(g);
        anyStroke = anyStroke || !g.strokePath.isEmpty();
    }
    gfx_path_t *path = textOutlines(span, &plain, &m);
    rasterFillPath(path, false, m, fillCs, fillColour, fillAlpha);
    gfx_path_free(path);
    if (anyStroke) {
        gfx_path_t *strokes = textOutlines(span, &plain, &m, true);
        rasterFillPath(strokes, false, m, strokeCs ? strokeCs : fillCs,
                       strokeColour ? strokeColour : fillColour,
                       strokeColour ? strokeAlpha : fillAlpha);
        gfx_path_free(strokes);
    }
    gfx_font_t *font = span->font;
    if ((!anyColoured && !anyImage) || !font)
        return;
    bool invertible = false;
    const gfx_matrix_t back = gfx_matrix_invert(m, &invertible);
    for (int i = 0; i < span->count; ++i) {
        const gfx_glyph_item_t &item = span->items[i];
        const type3_glyph_t *rec = nullptr;
        for (const type3_glyph_t &r : glyphs)
            if (r.code == item.glyph)
                rec = &r;
        if (!rec || (rec->layers.isEmpty() && rec->image.isNull()))
            continue;
        // The glyph lands on whole pixels, as the outlines do.
        gfx_matrix_t trm = span->matrix;
        trm.e = item.x;
        trm.f = item.y;
        const gfx_point_t d = gfx_point_transform(m, item.x, item.y);
        if (invertible && std::isfinite(d.x) && std::isfinite(d.y) && std::fabs(d.x) < 1e7f
            && std::fabs(d.y) < 1e7f) {
            const gfx_point_t u = gfx_point_transform(back, std::floor(d.x), std::floor(d.y));
            if (std::isfinite(u.x) && std::isfinite(u.y)) {
                trm.e = u.x;
                trm.f = u.y;
            }
        }
        const gfx_matrix_t glyphMatrix = gfx_matrix_concat(font->t3matrix, trm);
        if (!rec->image.isNull()) {
            rasterImageGlyph(*rec, gfx_matrix_concat(rec->matrix, glyphMatrix), m, fillCs,
                             fillColour, fillAlpha);
            continue;
        }
        for (const type3_layer_t &layer : rec->layers) {
            gfx_path_t *area = gfx_path_create();
            addPainterPath(area, layer.area, glyphMatrix);
            const bool evenOdd = layer.area.fillRule() == Qt::OddEvenFill;
            if (layer.colour.isValid()) {
                const float rgb[3] = {float(layer.colour.redF()), float(layer.colour.greenF()),
                                      float(layer.colour.blueF())};
                rasterFillPath(area, evenOdd, m, gfx_colorspace_device_rgb(), rgb, fillAlpha);
            } else if (layer.stroke && strokeColour) {
                rasterFillPath(area, evenOdd, m, strokeCs ? strokeCs : fillCs, strokeColour,
                               strokeAlpha);
            } else {
                rasterFillPath(area, evenOdd, m, fillCs, fillColour, fillAlpha);
            }
            gfx_path_free(area);
        }
    }
}

void SplashQPainter::rasterImageGlyph(const type3_glyph_t &glyph, const gfx_matrix_t &imageMatrix,
                                      const gfx_matrix_t &m, gfx_colorspace_t *fillCs,
                                      const float *fillColour, float fillAlpha)
{
    if (hiddenDrawingRefused())
        return;
    // The picture is a stencil in the fill colour, as the text shapes paint it: the pixels
    // that come out as the second colour of a one-bit copy. Records turned upside down for
    // the shapes are turned back: the matrix places the picture's first row at the top.
    const QImage picture = glyph.mirrored ? glyph.image.mirrored(false, true) : glyph.image;
    const QImage mono = picture.convertToFormat(QImage::Format_Mono);
    if (mono.isNull())
        return;
    gfx_pixmap_t *mask = gfx_pixmap_create(nullptr, mono.width(), mono.height());
    if (!mask)
        return;
    for (int y = 0; y < mono.height(); ++y) {
        unsigned char *row = mask->samples + qsizetype(y) * mask->w;
        for (int x = 0; x < mono.width(); ++x)
            row[x] = mono.pixelIndex(x, y) == 1 ? 255 : 0;
    }
    rasterImageMask(mask, gfx_matrix_concat(imageMatrix, m), fillCs, fillColour, fillAlpha);
    gfx_pixmap_drop(mask);
}
