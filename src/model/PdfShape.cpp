/*
 * Handles the geometry, text styling and annotation record of one editable page object. Geometry
 * is kept twice, in page units (m_pageRect, m_pagePath, m_pageClipPath) and as view copies scaled
 * by m_zoom; glyph positions have no view copy. Zooming normally rebuilds the view copies from the
 * page ones, so rounding errors do not add up, while moving and turning must change both sides
 * alike. A change of m_rect has to be followed by updateHitRect, because the resize handles are
 * placed from m_hitRect. Annotation records may be shared between copies and are separated before
 * a write.
 */
#include "model/PdfShape.h"

#include "graphics/font_face_type3.h"
#include "graphics/sys_font_list.h"
#include "pdf/PdfObjectGraph.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

QRectF scaledRect(const QRectF &r, double z)
{
    return QRectF(QPointF(r.left() * z, r.top() * z), QPointF(r.right() * z, r.bottom() * z));
}

// The zoom copy of a page-unit path: every point times the zoom, element kinds kept. The
// path is scaled in one pass over its elements (a copy of the page path that shares its
// data at zoom 1).
QPainterPath scaledPath(const QPainterPath &pagePath, double zoom, Qt::FillRule rule)
{
    // The fill rule is taken from the old zoom copy, which may differ from the page path's.
    QPainterPath out = QTransform::fromScale(zoom, zoom).map(pagePath);
    if (out.fillRule() != rule)
        out.setFillRule(rule);
    return out;
}

// Qt's rounding of a QRectF to a QRect, for any values: coordinates from a broken file may
// be far outside the int range, where converting them directly is undefined.
QRect roundedRect(const QRectF &r)
{
    static constexpr double limit = 1e9;
    // NaN and infinity become 0. With the limit at 1e9, a far edge (position plus size) reaches
    // 2e9 at most, which still fits an int with the margin updateHitRect adds.
    const auto clamp
        = [](double v) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0; };
    return QRectF(clamp(r.x()), clamp(r.y()), clamp(r.width()), clamp(r.height())).toRect();
}

// Turns about the origin and then shifts the result back onto the page. The width and height must
// be those of the page after the turn: a 600 by 800 page turned by 90 needs width 800, and its
// point (100, 50) goes to (800 - 50, 100) = (750, 100).
QTransform pageRotation(double width, double height, int angle)
{
    QTransform rotation;
    rotation.rotate(angle);
    QTransform shift;
    if (angle == 90)
        shift.translate(width, 0);
    else if (angle == 270)
        shift.translate(0, height);
    else if (angle == 180)
        shift.translate(width, height);
    // QTransform applies the left operand first, so the shift acts on the turned coordinates.
    return rotation * shift;
}

} // namespace

PdfAnnotRecord &PdfAnnotRecord::operator=(const pdf_annot_props_t &record)
{
    // A record this shape alone holds is overwritten in place; a shared one is left to the
    // copies that share it (and stays alive while `record` may be a reference into it).
    if (!d || d->ref.loadRelaxed() != 1)
        d = new Data;
    d->record = record;
    return *this;
}

PdfAnnotRecord &PdfAnnotRecord::operator=(pdf_annot_props_t &&record)
{
    // The same sharing rule as in the copy assignment: a record other shapes hold is replaced
    // here, not overwritten, so they keep their value.
    if (!d || d->ref.loadRelaxed() != 1)
        d = new Data;
    d->record = std::move(record);
    return *this;
}

// Gives this shape a record of its own to change, making one if it holds none. Callers that must
// not create a record check isHeld first, as rotate does.
pdf_annot_props_t &PdfAnnotRecord::edit()
{
    if (!d)
        d = new Data;
    else
        d.detach();
    return d->record;
}

const pdf_annot_props_t &PdfAnnotRecord::defaults()
{
    static const pdf_annot_props_t record;
    return record;
}

PdfShape::PdfShape(Type type, const QColor &color, const QString &text, const QRectF &rect)
    : m_text(text)
    , m_fillColor(color)
    , m_type(type)
    , m_brush(Qt::NoBrush)
    , m_rect(rect)
    , m_pageRect(rect)
{
    // Both rectangles start equal, which is the state at zoom 1, and the hit rectangle needs
    // m_rect set.
    updateHitRect();
}

QString PdfShape::typeName(Type type)
{
    // The names are looked up by the numeric value of Type, so their order must follow the
    // enumeration.
    static const char *const names[] = {
        "None",     "Path",      "Text",    "ClipImageText", "Image",      "CheckBox",
        "RadioBox", "ComboBox",  "ListBox", "TextField",     "PushButton", "Link",
        "Sig",      "Highlight", "Popup",   "Attach",
    };
    const int index = int(type);
    if (index < 0 || index >= int(std::size(names)))
        return QString(QLatin1String(""));
    return QString::fromLatin1(names[index]);
}

// The source counts only while the shape still shows the picture made from it. QImage gives
// changed pixels a new cache key, so an image that was replaced, or turned by rotate, no longer
// matches and null is returned.
const pdf_shading_source_t *PdfShape::keptShadingSource() const
{
    return m_shadingSource && !m_image.isNull() && !m_imageMask
            && m_image.cacheKey() == m_shadingSource->imageKey
        ? m_shadingSource.get()
        : nullptr;
}

void PdfShape::setPath(const QPainterPath &path)
{
    // The view copy is unscaled here; at a zoom other than 1 it fits again after setZoom or
    // applyZoom.
    m_path = path;
    m_pagePath = path;
    // The indices counted subpaths of the path just replaced.
    m_openSubpaths.clear();
}

void PdfShape::setClipPath(const QPainterPath &path)
{
    m_clipPath = path;
    m_pageClipPath = path;
}

void PdfShape::setImage(const QImage &image)
{
    // A narrower source rectangle set before is lost: the whole new picture is shown.
    m_imageSourceRect = image.rect();
    m_image = image;
}

void PdfShape::setTextMatrix(float a, float b, float c, float d, float e, float f)
{
    m_textMatrix[0] = a;
    m_textMatrix[1] = b;
    m_textMatrix[2] = c;
    m_textMatrix[3] = d;
    m_textMatrix[4] = e;
    m_textMatrix[5] = f;
}

void PdfShape::setFont(FT_Face face, int index)
{
    if (m_isType3) {
        // Leaving a Type 3 font: its glyph-space scale moves into a plain text matrix.
        const type3_font_t *font = type3Font();
        // The face must be read before m_isType3 is cleared and m_fontFace replaced. The larger of
        // the two scales is kept: a font scale of 0.001 with a text scale of 12 gives 12. Any
        // turn, slant or offset of the old matrix is dropped.
        const float fontScale = font ? font->fontMatrix.a : 0.0f;
        const float s = std::max(fontScale, m_textMatrix[0]);
        setTextMatrix(s, 0, 0, s, 0, 0);
        m_isType3 = false;
    }
    m_fontFace = face;
    m_fontIndex = index;
}

void PdfShape::setRect(const QRectF &rect)
{
    m_rect = rect;
    m_pageRect = rect;
    updateHitRect();
}

// Copies the stroke state with its lengths multiplied by the factor: dashes 3 and 1 with phase 1
// become 6 and 2 with phase 2 at factor 2. The miter limit is a ratio and stays as it is.
void PdfShape::setLineStyle(const gfx_stroke_state_t &state, double factor)
{
    m_lineStyle.startCap = state.start_cap;
    m_lineStyle.dashCap = state.dash_cap;
    m_lineStyle.endCap = state.end_cap;
    m_lineStyle.lineJoin = state.line_join;
    m_lineStyle.lineWidth = float(double(state.line_width) * factor);
    m_lineStyle.miterLimit = state.miter_limit;
    m_lineStyle.dashPhase = float(double(state.dash_phase) * factor);
    // The dash count comes from the graphics state; never read past the dash array.
    const int count = qBound(0, int(state.dash_count), line_style_t::maxDashes);
    // Entries beyond the count are zeroed, so that no dash of an earlier style remains.
    m_lineStyle.dashCount = count;
    for (int i = 0; i < line_style_t::maxDashes; ++i)
        m_lineStyle.dashes[i] = i < count ? float(double(state.dash_list[i]) * factor) : 0.0f;
}

// m_fontFace holds either kind of face and m_isType3 tells which, so the flag and the pointer must
// change together.
FT_Face PdfShape::ftFace() const
{
    return m_isType3 ? nullptr : static_cast<FT_Face>(m_fontFace);
}

const type3_font_t *PdfShape::type3Font() const
{
    return m_isType3 ? static_cast<const type3_font_t *>(m_fontFace) : nullptr;
}

// Adds 5 pixels on each side. QRect's right and bottom are inclusive: a shape at (100, 100) sized
// 50 by 20 ends at (149, 119), and its hit rectangle runs from (95, 95) to (154, 124).
void PdfShape::updateHitRect()
{
    const QRect r = roundedRect(m_rect);
    m_hitRect = QRect(QPoint(r.left() - 5, r.top() - 5), QPoint(r.right() + 5, r.bottom() + 5));
}

void PdfShape::setZoom(double value, bool relative, bool rescalePosition)
{
    if (value == 0)
        return;
    if (relative) {
        // The value is a step here: 0.25 takes a zoom of 1.5 to 1.75.
        m_zoom += value;
        m_rect = scaledRect(m_pageRect, m_zoom);
    } else if (value != m_zoom) {
        m_zoom = value;
        if (rescalePosition) {
            m_rect = scaledRect(m_pageRect, value);
        } else {
            // The position is already in view coordinates; the size is in page units.
            m_rect = QRectF(m_rect.left(), m_rect.top(), m_pageRect.width() * value,
                            m_pageRect.height() * value);
            // Until now the page rectangle held the view position too, as setRect leaves it. With
            // (200, 100) sized 50 by 20 and zoom 2, the view gets (200, 100) sized 100 by 40 and
            // the page (100, 50) sized 50 by 20.
            m_pageRect = QRectF(m_pageRect.left() / value, m_pageRect.top() / value,
                                m_pageRect.width(), m_pageRect.height());
        }
    }
    updateHitRect();
    rebuildScaledPaths();
}

// Unlike setZoom, recomputes the view rectangle even when the zoom does not change, which brings
// it back in line with the page rectangle.
void PdfShape::applyZoom(double value)
{
    m_zoom = value;
    m_rect = scaledRect(m_pageRect, value);
    updateHitRect();
    rebuildScaledPaths();
}

void PdfShape::rebuildScaledPaths()
{
    // An empty zoom copy stays empty: the page-unit twin is not consulted then.
    const auto rebuild = [this](QPainterPath &zoomed, const QPainterPath &page) {
        // One without elements already is that (most shapes have no clip).
        if (zoomed.elementCount() == 0)
            return;
        // QPainterPath also calls a path with a lone move-to empty; it is replaced by one without
        // elements that keeps the fill rule.
        if (zoomed.isEmpty()) {
            QPainterPath empty;
            empty.setFillRule(zoomed.fillRule());
            zoomed = empty;
        } else {
            zoomed = scaledPath(page, m_zoom, zoomed.fillRule());
        }
    };
    rebuild(m_path, m_pagePath);
    rebuild(m_clipPath, m_pageClipPath);
}

// Each handle is 5 by 5 pixels, as both corners are included. With the hit rectangle starting at
// 95 it covers 95 to 99, just outside a shape that starts at 100.
QRect PdfShape::handleTopLeft() const
{
    const QRect &h = m_hitRect;
    return QRect(QPoint(h.left(), h.top()), QPoint(h.left() + 4, h.top() + 4));
}

QRect PdfShape::handleTopMiddle() const
{
    const QRect &h = m_hitRect;
    // Computed from m_rect, which is not clamped as the hit rectangle is, hence the saturating
    // conversion. The result is the handle's right edge: left 100 and width 50 give 127, so it
    // covers 123 to 127.
    const int m = gfx_float_to_int_saturated(m_rect.width() * 0.5 + m_rect.left() + 2);
    return QRect(QPoint(m - 4, h.top()), QPoint(m, h.top() + 4));
}

QRect PdfShape::handleTopRight() const
{
    const QRect &h = m_hitRect;
    return QRect(QPoint(h.right() - 4, h.top()), QPoint(h.right(), h.top() + 4));
}

QRect PdfShape::handleRightMiddle() const
{
    const QRect &h = m_hitRect;
    const int mid = (h.top() + h.bottom()) / 2;
    return QRect(QPoint(h.right() - 4, mid - 2), QPoint(h.right(), mid + 2));
}

QRect PdfShape::handleBottomRight() const
{
    const QRect &h = m_hitRect;
    return QRect(QPoint(h.right() - 4, h.bottom() - 4), QPoint(h.right(), h.bottom()));
}

QRect PdfShape::handleBottomMiddle() const
{
    const QRect &h = m_hitRect;
    // For a hit rectangle from 95 to 154 the middle is 124 and the handle covers 122 to 126.
    const int mid = (h.left() + h.right()) / 2;
    return QRect(QPoint(mid - 2, h.bottom() - 4), QPoint(mid + 2, h.bottom()));
}

QRect PdfShape::handleBottomLeft() const
{
    const QRect &h = m_hitRect;
    return QRect(QPoint(h.left(), h.bottom() - 4), QPoint(h.left() + 4, h.bottom()));
}

QRect PdfShape::handleLeftMiddle() const
{
    const QRect &h = m_hitRect;
    const int mid = (h.top() + h.bottom()) / 2;
    return QRect(QPoint(h.left(), mid - 2), QPoint(h.left() + 4, mid + 2));
}

void PdfShape::rotatePath(double width, double height, int angle, QPainterPath &path)
{
    path = pageRotation(width, height, angle).map(path);
}

void PdfShape::rotateGlyphPositions(QList<glyph_pos_t> &glyphs, double width, double height,
                                    int angle)
{
    // Only the glyph origins move here; rotate turns the letters themselves through the text
    // matrix.
    const QTransform transform = pageRotation(width, height, angle);
    for (glyph_pos_t &glyph : glyphs) {
        const QPointF p = transform.map(QPointF(glyph.x, glyph.y));
        glyph.x = p.x();
        glyph.y = p.y();
    }
}

// Takes the size of the turned page in page units, as pageRotation does. On a page then 800 wide,
// a rectangle at (100, 50) sized 200 by 30 turned by 90 lands at (800 - 80, 100) = (720, 100)
// sized 30 by 200.
void PdfShape::rotate(int angle, double width, double height)
{
    const double x = m_pageRect.left();
    const double y = m_pageRect.top();
    const double w = m_pageRect.width();
    const double h = m_pageRect.height();
    if (angle == 90)
        m_pageRect = QRectF(width - (y + h), x, h, w);
    else if (angle == 180)
        m_pageRect = QRectF(width - (x + w), height - (y + h), w, h);
    else if (angle == 270)
        m_pageRect = QRectF(y, height - (x + w), h, w);
    m_rect = scaledRect(m_pageRect, m_zoom);
    updateHitRect();
    // An appearance kept as read is drawn on the page written upright by a form that turns
    // it as the page turned: a turn of the page adds to that of the page it was read on.
    // A shape that holds no record has no kept appearance to turn.
    if ((angle == 90 || angle == 180 || angle == 270) && m_annot.isHeld())
        m_annot.edit().keptPageTurn = (m_annot->keptPageTurn + angle) % 360;

    if (!m_image.isNull()) {
        QTransform turn;
        turn.rotate(angle);
        m_image = m_image.transformed(turn, Qt::FastTransformation);
        // A quarter turn swaps the picture's width and height, so the old source rectangle no
        // longer fits.
        m_imageSourceRect = m_image.rect();
    }
    // The view paths are in zoomed coordinates, so the shift that follows the turn needs the
    // zoomed page size.
    const double zoomedWidth = width * m_zoom;
    const double zoomedHeight = height * m_zoom;
    if (m_path.elementCount() > 0) {
        rotatePath(zoomedWidth, zoomedHeight, angle, m_path);
        rotatePath(width, height, angle, m_pagePath);
    }
    if (m_clipPath.elementCount() > 0) {
        rotatePath(zoomedWidth, zoomedHeight, angle, m_clipPath);
        rotatePath(width, height, angle, m_pageClipPath);
    }
    if (!m_glyphs.isEmpty()) {
        rotateGlyphPositions(m_glyphs, width, height, angle);
        const gfx_matrix_t old = {m_textMatrix[0], m_textMatrix[1], m_textMatrix[2],
                                  m_textMatrix[3], m_textMatrix[4], m_textMatrix[5]};
        // The sign is opposite to pageRotation's, which works in page coordinates with y
        // downwards.
        const gfx_matrix_t m = gfx_matrix_concat(old, gfx_matrix_rotate(float(-angle)));
        setTextMatrix(m.a, m.b, m.c, m.d, m.e, m.f);
    }
}

void PdfShape::setBold(bool bold, bool apply)
{
    m_bold = bold;
    if (!apply)
        return;
    if (bold) {
        m_strokeColor = m_fillColor;
        m_textRenderMode = 2;
        // Bold is imitated by stroking the outlines in the fill colour, 3% of the scaled font size
        // wide and kept within 0.02 to 3: scale 1 and size 12 give 0.36.
        const double width = double(m_textMatrix[0]) * m_fontSize / 10.0 * 0.3;
        m_strokeWidth = std::min(std::max(width, 0.02), 3.0);
    } else {
        // The stroke colour and width stay set, but mode 0 only fills.
        m_textRenderMode = 0;
    }
}

void PdfShape::setItalic(bool italic, bool apply)
{
    // The tangent of 15 degrees, about 0.268.
    const float t = std::tan(0.2617993877991494f);
    const float a = m_textMatrix[0];
    const float c = m_textMatrix[2];
    const float v = c != 0.0f ? c : a;
    if (apply) {
        if (italic && !m_italic) {
            // An upright matrix with scale 12 gets a slant of about 3.2; an existing entry, say 2,
            // is multiplied to about 0.54 instead.
            m_textMatrix[2] = v * t;
        } else if (!italic && m_italic) {
            const float slanted = a * t;
            // Undoes whichever case applied: a slant equal to scale times tangent goes back to 0,
            // any other is divided by the tangent again.
            m_textMatrix[2] = v == slanted ? 0.0f : v / t;
        }
    }
    // Updated last, since the tests above need the old state to avoid slanting twice.
    m_italic = italic;
}

void PdfShape::updateBoundsFromPath()
{
    if (m_pagePath.elementCount() == 0)
        return;
    // Includes the control points of curves, so the box may be larger than the curve drawn.
    const QRectF r = m_pagePath.controlPointRect();
    const int p = m_pen.width();
    const int d = (p + 1) / 2;
    // Makes room for the pen: width 3 gives a margin of 2, so a path box at (10, 10) sized 100 by
    // 50 becomes (8, 8) sized 104 by 54. Even with pen width 0 a straight line gets a box 1 unit
    // thick.
    m_pageRect = QRectF(r.left() - d, r.top() - d, r.width() + p + 1, r.height() + p + 1);
    m_rect = scaledRect(m_pageRect, m_zoom);
    updateHitRect();
}

void PdfShape::setFontSizeScaled(double size)
{
    if (m_fontSize == 0 || !std::isfinite(size / m_fontSize)) {
        // No old size to scale from: keep the box and the glyphs where they are.
        m_fontSize = size;
        return;
    }
    const double f = size / m_fontSize;
    const double px = m_pageRect.left();
    const double py = m_pageRect.top();
    m_pageRect.setWidth(m_pageRect.width() * f);
    m_pageRect.setHeight(m_pageRect.height() * f);
    m_rect.setWidth(m_pageRect.width() * m_zoom);
    m_rect.setHeight(m_pageRect.height() * m_zoom);
    updateHitRect();
    m_fontSize = size;
    for (glyph_pos_t &glyph : m_glyphs) {
        // Scales about the box's top left corner, which stays put: going from size 12 to 18, a
        // glyph at 40 in a box starting at 10 moves to 30 * 1.5 + 10 = 55.
        glyph.x = (glyph.x - px) * f + px;
        glyph.y = (glyph.y - py) * f + py;
    }
}

void PdfShape::translateGlyphs(double dx, double dy)
{
    for (glyph_pos_t &glyph : m_glyphs) {
        glyph.x += dx;
        glyph.y += dy;
    }
}

// The offsets are in page units: 10 at zoom 2 moves the view copies by 20. The zoom passed must be
// the one the view copies were made with, or the two sides drift apart.
void PdfShape::translateBy(double zoom, double dx, double dy)
{
    m_rect.translate(zoom * dx, zoom * dy);
    m_pageRect.translate(dx, dy);
    if (m_type == Text)
        translateGlyphs(dx, dy);
    if (m_type == Path) {
        m_path.translate(zoom * dx, zoom * dy);
        m_pagePath.translate(dx, dy);
    }
    // The clip moves with a shape of any type, unlike the glyphs and the path.
    if (!m_clipPath.isEmpty()) {
        m_clipPath.translate(zoom * dx, zoom * dy);
        m_pageClipPath.translate(dx, dy);
    }
    updateHitRect();
}

// Qt needs these types registered before queued signals can carry them between threads.
void registerPdfShapeMetaTypes()
{
    registerPdfRecordMetaTypes();
    registerSysFontListMetaTypes();
    qRegisterMetaType<PdfShape>("PdfShape");
    qRegisterMetaType<PdfShape::Type>("PdfShape::Type");
    qRegisterMetaType<QList<PdfShape>>("QList<PdfShape>");
    qRegisterMetaType<glyph_pos_t>("glyph_pos_t");
}
