#include "xps/XpsPageDevice.h"

#include "core/DebugLog.h"
#include "graphics/device/QtConversions.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_shade.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"
#include "model/DocumentSink.h"
#include "model/PdfShape.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace {

QColor colourOf(const gfx_colorspace_t *cs, const float *components)
{
    float rgb[3] = {0, 0, 0};
    if (cs)
        gfx_color_convert(cs, components, gfx_colorspace_device_rgb(), rgb);
    auto byte = [](float v) {
        if (!(v > 0))
            return 0;
        return v >= 1 ? 255 : int(v * 255);
    };
    return QColor(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
}

bool pathFinite(const gfx_path_t *path)
{
    for (int i = 0; i < path->count;) {
        const int cmd = path->cells[i].k;
        const int n = cmd == gfx_path_cmd_curve_to ? 6 : cmd == gfx_path_cmd_close ? 0 : 2;
        for (int k = 1; k <= n && i + k < path->count; ++k) {
            if (!std::isfinite(path->cells[i + k].v))
                return false;
        }
        i += 1 + n;
    }
    return true;
}

// A path whose numbers, or whose numbers on the page, are not all finite is not drawn.
bool drawable(const gfx_path_t *path, const gfx_matrix_t &m)
{
    if (!path || !pathFinite(path) || !gfx_matrix_is_finite(m))
        return false;
    const gfx_rect_t b = gfx_path_bounds(path, nullptr, m);
    return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

// A polygon cut by a rectangle, one side at a time.
QPolygonF cutByRectangle(const QPolygonF &in, const QRectF &r)
{
    QPolygonF poly = in;
    QPolygonF out;
    for (int side = 0; side < 4 && poly.size() > 0; ++side) {
        const auto inside = [&](const QPointF &p) {
            switch (side) {
            case 0:
                return p.x() >= r.left();
            case 1:
                return p.x() <= r.right();
            case 2:
                return p.y() >= r.top();
            default:
                return p.y() <= r.bottom();
            }
        };
        const auto crossing = [&](const QPointF &a, const QPointF &b) {
            if (side < 2) {
                const double x = side == 0 ? r.left() : r.right();
                const double t = (x - a.x()) / (b.x() - a.x());
                return QPointF(x, a.y() + t * (b.y() - a.y()));
            }
            const double y = side == 2 ? r.top() : r.bottom();
            const double t = (y - a.y()) / (b.y() - a.y());
            return QPointF(a.x() + t * (b.x() - a.x()), y);
        };
        out.clear();
        QPointF prev = poly.last();
        bool prevIn = inside(prev);
        for (const QPointF &p : std::as_const(poly)) {
            const bool in = inside(p);
            if (in != prevIn)
                out << crossing(prev, p);
            if (in)
                out << p;
            prev = p;
            prevIn = in;
        }
        poly.swap(out);
    }
    return poly;
}

// True when an edge of the polygon reaches into the rectangle or a corner lies in it (a
// point on its border counts).
bool reachesInto(const QPolygonF &poly, const QRectF &r)
{
    for (qsizetype i = 0; i < poly.size(); ++i) {
        const QPointF a = poly.at(i);
        const QPointF b = poly.at((i + 1) % poly.size());
        // The segment clipped to the rectangle's slab in x, then in y.
        double t0 = 0, t1 = 1;
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4]
            = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
        bool outside = false;
        for (int k = 0; k < 4 && !outside; ++k) {
            if (p[k] == 0) {
                outside = q[k] < 0;
                continue;
            }
            const double t = q[k] / p[k];
            if (p[k] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            outside = t0 > t1;
        }
        if (!outside)
            return true;
    }
    return false;
}

// Whether a point is inside the polygons under the fill rule.
bool insidePolygons(const QList<QPolygonF> &polys, Qt::FillRule rule, const QPointF &pt)
{
    int winding = 0;
    for (const QPolygonF &poly : polys) {
        for (qsizetype i = 0; i < poly.size(); ++i) {
            const QPointF a = poly.at(i);
            const QPointF b = poly.at((i + 1) % poly.size());
            if ((a.y() <= pt.y()) == (b.y() <= pt.y()))
                continue;
            const double x = a.x() + (pt.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            if (x > pt.x())
                winding += b.y() > a.y() ? 1 : -1;
        }
    }
    return rule == Qt::OddEvenFill ? (winding & 1) != 0 : winding != 0;
}

QPainterPath rectanglePath(const QRectF &r, Qt::FillRule rule)
{
    QPainterPath box;
    box.setFillRule(rule);
    box.addRect(r);
    return box;
}

// A clip (as its figures flattened to polygons) cut by a rectangle: the parts of its
// figures inside the rectangle. When no figure's edge reaches into the rectangle, the clip
// covers it evenly: all of it or none.
QPainterPath clipByRectangle(const QList<QPolygonF> &polys, Qt::FillRule rule, const QRectF &r)
{
    QList<const QPolygonF *> near;
    bool reached = false;
    for (const QPolygonF &poly : polys) {
        if (poly.size() < 3 || !poly.boundingRect().intersects(r))
            continue;
        near << &poly;
        reached = reached || reachesInto(poly, r);
    }
    if (!reached)
        return insidePolygons(polys, rule, r.center()) ? rectanglePath(r, rule) : QPainterPath();
    QPainterPath out;
    out.setFillRule(rule);
    for (const QPolygonF *poly : std::as_const(near)) {
        const QPolygonF cut = cutByRectangle(*poly, r);
        if (cut.size() >= 3)
            out.addPolygon(cut);
    }
    return out;
}

double scaleFactor(const gfx_matrix_t &m)
{
    return std::sqrt(std::fabs(double(m.a) * m.d - double(m.b) * m.c));
}

} // namespace

QString XpsPageDevice::faceNameOf(const char *partName)
{
    QString name = QString::fromUtf8(partName);
    name = name.mid(name.lastIndexOf('/') + 1);
    const qsizetype odttf = name.lastIndexOf(".odttf");
    if (odttf >= 0)
        name.remove(odttf, 6);
    return name;
}

void XpsPageDevice::beginPage(int slot, double width, double height)
{
    m_slot = slot;
    m_pageWidth = width > 0 ? width : 816;
    m_pageHeight = height > 0 ? height : 1056;
    m_clip = QPainterPath();
    m_clipStack.clear();
    m_shapes = 0;
    m_overflowLogged = false;
}

bool XpsPageDevice::admit()
{
    if (!m_document)
        return false;
    if (m_shapes >= kMaxShapesPerPage) {
        if (!m_overflowLogged)
            debugLog("XpsPageDevice: too many shapes on one page, the rest is dropped");
        m_overflowLogged = true;
        return false;
    }
    ++m_shapes;
    return true;
}

void XpsPageDevice::pushClip(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &matrix)
{
    QPainterPath p;
    if (drawable(path, matrix)) {
        p = pathToPainterPath(path, matrix);
        p.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
        const QRectF r = p.controlPointRect();
        if (!(r.width() > 0) || !(r.height() > 0))
            p = QPainterPath();
    }
    // Each level keeps the clip in force with it, so that a push makes one intersection and
    // a pop none. A rectangle (a tile's box: a tiled brush pushes hundreds a page) cuts the
    // clip's figures, flattened once per level, directly.
    QRectF box;
    if (m_clipStack.isEmpty()) {
        m_clip = p;
    } else if (!m_clip.isEmpty() && axisRectangle(p, &box)) {
        ClipLevel &below = m_clipStack.last();
        if (!below.flattened) {
            below.polygons = below.clip.toSubpathPolygons();
            below.flattened = true;
        }
        m_clip = clipByRectangle(below.polygons, below.clip.fillRule(), box);
    } else if (!m_clip.isEmpty()) {
        m_clip = m_clip.intersected(p);
    }
    m_clipStack.append(ClipLevel {m_clip, {}, false});
}

void XpsPageDevice::popClip()
{
    if (m_clipStack.isEmpty())
        return;
    m_clipStack.removeLast();
    m_clip = m_clipStack.isEmpty() ? QPainterPath() : m_clipStack.last().clip;
}

void XpsPageDevice::fillPath(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &matrix,
                             const gfx_colorspace_t *colorspace, const float *components,
                             float alpha)
{
    if (alpha == 0 || !clipVisible() || !drawable(path, matrix) || !admit())
        return;
    QColor c = colourOf(colorspace, components);
    c.setAlpha(std::clamp(int(std::lround(alpha * 255)), 0, 255));
    QPainterPath p = pathToPainterPath(path, matrix);
    p.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    m_document->addPathShape(nullptr, scaleFactor(matrix), -1, p, m_clip, QBrush(c),
                             QPen(Qt::NoPen), m_slot);
}

void XpsPageDevice::strokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                               const gfx_matrix_t &matrix, const gfx_colorspace_t *colorspace,
                               const float *components, float alpha)
{
    if (alpha == 0 || !clipVisible() || !drawable(path, matrix) || !std::isfinite(stroke.line_width)
        || !admit())
        return;
    QColor c = colourOf(colorspace, components);
    c.setAlpha(std::clamp(int(std::lround(alpha * 255)), 0, 255));
    const QPainterPath p = pathToPainterPath(path, matrix);
    // The stroke's lengths are in the units of its element; the path is already on the page.
    const double factor = scaleFactor(matrix);
    QPen pen = strokePen(stroke, factor, p.length());
    pen.setBrush(QBrush(c, Qt::SolidPattern));
    m_document->addPathShape(&stroke, factor, -1, p, m_clip, QBrush(Qt::NoBrush), pen, m_slot);
}

void XpsPageDevice::drawImage(const QImage &image, const gfx_matrix_t &imageMatrix, float alpha)
{
    if (image.isNull() || !clipVisible() || !gfx_matrix_is_finite(imageMatrix) || !admit())
        return;
    const gfx_irect_t r = gfx_rect_round_out(gfx_rect_transform(imageMatrix, gfx_unit_rect));
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return;
    QImage img = image;
    if (alpha < 1) {
        img = img.convertToFormat(QImage::Format_ARGB32);
        const int a = std::clamp(int(alpha * 255), 0, 255);
        for (int y = 0; y < img.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), a);
        }
    }
    // The image keeps the clip in force, so that a tile never shows past its path.
    m_document->addImageShape(m_clip, QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0), img, m_slot,
                              false);
}

void XpsPageDevice::fillShading(const gfx_shading_t *shading, const gfx_matrix_t &matrix,
                                float alpha)
{
    if (!shading || m_clipStack.isEmpty() || !clipVisible() || !gfx_matrix_is_finite(matrix))
        return;
    // The clip's box, within the page: a shading never paints more than the page shows.
    const QRectF cr
        = m_clip.controlPointRect().intersected(QRectF(0, 0, m_pageWidth, m_pageHeight));
    if (cr.isEmpty())
        return;
    // The gradient is rendered at one sample per page unit, fewer when the area is large (a
    // page may declare any size): a smooth gradient loses nothing it shows when its image
    // is scaled up, while one sample per unit of a huge page would take gigabytes.
    const double area = cr.width() * cr.height();
    const double scale = area > kMaxShadingSamples ? std::sqrt(kMaxShadingSamples / area) : 1.0;
    gfx_irect_t box;
    box.x0 = int(std::floor(cr.left() * scale));
    box.y0 = int(std::floor(cr.top() * scale));
    box.x1 = int(std::ceil(cr.right() * scale));
    box.y1 = int(std::ceil(cr.bottom() * scale));
    if (box.x1 <= box.x0 || box.y1 <= box.y0 || !admit())
        return;
    gfx_pixmap_t *pix = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), box);
    if (!pix)
        return;
    gfx_pixmap_clear_transparent(pix, std::clamp(int(alpha * 255), 0, 255));
    gfx_matrix_t m = gfx_matrix_concat(matrix, gfx_matrix_scale(float(scale), float(scale)));
    gfx_shading_paint(shading, m, pix, box);
    const QImage img = pixmapToImage(pix, nullptr, 255);
    gfx_pixmap_drop(pix);
    if (img.isNull())
        return;
    const QRectF rect(box.x0 / scale, box.y0 / scale, (box.x1 - box.x0) / scale,
                      (box.y1 - box.y0) / scale);
    m_document->addImageShape(m_clip, rect, img, m_slot, false);
}

void XpsPageDevice::drawGlyphRun(const gfx_text_span_t *span, const gfx_matrix_t &matrix,
                                 const gfx_colorspace_t *colorspace, const float *components,
                                 float alpha)
{
    if (!span || span->count <= 0 || !span->font || !clipVisible() || !gfx_matrix_is_finite(matrix)
        || !gfx_matrix_is_finite(span->matrix))
        return;
    gfx_font_t *font = span->font;
    const gfx_rect_t b = gfx_text_span_bounds(span, matrix);
    const QRect box(int(b.x0), int(b.y0), int(b.x1) - int(b.x0), int(b.y1) - int(b.y0));
    QList<glyph_pos_t> positions;
    QList<int> ids;
    QString text;
    for (int i = 0; i < span->count; ++i) {
        const gfx_glyph_item_t &g = span->items[i];
        const gfx_point_t p = gfx_point_transform(matrix, g.x, g.y);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        glyph_pos_t pos;
        pos.x = p.x;
        pos.y = p.y;
        positions.append(pos);
        ids.append(g.glyph);
        // One UTF-16 unit per glyph: characters beyond the basic plane show as U+FFFD.
        const int u = (g.unicode <= 0 || g.unicode > 0xFFFF) ? 0xFFFD : g.unicode;
        text.append(QChar(char16_t(u)));
    }
    QColor c = colourOf(colorspace, components);
    c.setAlpha(std::clamp(int(alpha * 255), 0, 255));
    const QString faceName = faceNameOf(font->second_name);
    const QString family = font->face && font->face->family_name
        ? QString::fromUtf8(font->face->family_name)
        : QString();
    if (!m_document || !admit())
        return;
    int face = m_document->findFontFace(faceName, family, -1);
    if (face < 0 && font->data && font->data_length > 0)
        face = m_document->addFontFaceFromMemoryDirect(font->data, font->data_length, faceName,
                                                       family, true, -1);
    if (face < 0)
        return;
    // Glyph space to page: the span's matrix, then the element's. The document draws glyphs
    // with y upwards and turns the result onto the y-down page, so the vertical column of
    // the matrix is handed over negated, with the em size taken out exactly.
    const gfx_matrix_t full = gfx_matrix_concat(span->matrix, matrix);
    gfx_matrix_t t = {full.a, -full.b, full.c, -full.d, 0, 0};
    const double size = std::hypot(double(t.c), double(t.d));
    if (!(size > 0) || !std::isfinite(size))
        return;
    t.a = float(t.a / size);
    t.b = float(t.b / size);
    t.c = float(t.c / size);
    t.d = float(t.d / size);
    m_document->addTextShape(m_clip, 1, t, box, text, c, c, face, size, positions, ids,
                             std::clamp(double(alpha), 0.0, 1.0), m_slot, 0, GlyphSnap::Nearest);
}

void XpsPageDevice::addLink(const gfx_rect_t &area, const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    pdf_action_t action = newPdfAction();
    action.trigger = QStringLiteral("A");
    if (scheme.match(target).hasMatch()) {
        action.kind = QStringLiteral("URI");
        action.uri = target;
    } else {
        const int page = m_linkResolver ? m_linkResolver(target) : 0;
        if (page < 1) {
            debugLog("XpsPageDevice::addLink: the link target " + target + " names no page");
            return;
        }
        action.kind = QStringLiteral("GoTo");
        action.page = page;
    }
    if (!admit())
        return;
    const QRectF rect(area.x0, area.y0, double(area.x1) - area.x0, double(area.y1) - area.y0);
    PdfShape shape(PdfShape::None, QColor(), QString(), QRectF());
    shape.m_isAnnotation = true;
    shape.m_type = PdfShape::Link;
    pdf_annot_props_t props;
    props.kind = 0;
    props.backgroundColor = QColor(Qt::transparent);
    props.borderColor = QColor(Qt::transparent);
    props.linkBorderWidth = 0;
    props.visible = true;
    props.printable = true;
    props.rect = rect;
    props.actions.append(action);
    shape.setRect(rect);
    shape.m_annot = std::move(props);
    shape.m_selected = false;
    m_document->addShape(shape, m_slot);
}
