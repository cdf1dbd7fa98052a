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
    m_clipStack.append(p);
    recomputeClip();
}

void XpsPageDevice::popClip()
{
    if (m_clipStack.isEmpty())
        return;
    m_clipStack.removeLast();
    recomputeClip();
}

void XpsPageDevice::recomputeClip()
{
    m_clip = QPainterPath();
    if (m_clipStack.isEmpty())
        return;
    m_clip = m_clipStack.first();
    for (qsizetype i = 1; i < m_clipStack.size() && !m_clip.isEmpty(); ++i)
        m_clip = m_clip.intersected(m_clipStack.at(i));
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
    QPen pen(c);
    pen.setWidthF(stroke.line_width);
    const QPainterPath p = pathToPainterPath(path, matrix);
    m_document->addPathShape(&stroke, scaleFactor(matrix), -1, p, m_clip, QBrush(Qt::NoBrush), pen,
                             m_slot);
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
    gfx_irect_t box;
    box.x0 = int(std::floor(cr.left()));
    box.y0 = int(std::floor(cr.top()));
    box.x1 = int(std::ceil(cr.right()));
    box.y1 = int(std::ceil(cr.bottom()));
    if (box.x1 <= box.x0 || box.y1 <= box.y0 || !admit())
        return;
    gfx_pixmap_t *pix = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), box);
    if (!pix)
        return;
    gfx_pixmap_clear_transparent(pix, std::clamp(int(alpha * 255), 0, 255));
    gfx_matrix_t m = matrix;
    gfx_shading_paint(shading, m, pix, box);
    const QImage img = pixmapToImage(pix, nullptr, 255);
    gfx_pixmap_drop(pix);
    if (img.isNull())
        return;
    const QRectF rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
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
