// Edit mode: paths, images, image masks and shadings become shapes of the page slot, and the
// drawing operations choose between edit and raster mode.

#include "graphics/device/SplashQPainter.h"

#include "core/DebugLog.h"
#include "graphics/device/PageRotation.h"
#include "graphics/device/QtConversions.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_object.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_shade.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"
#include "pdf/PdfObjectGraph.h"

#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// A colour or opacity component 0..1 as a byte, rounded to the nearest: the writer writes
// byte/255 with four decimals, and truncating that text on the next reading would lower the
// byte by one, so that every further save drifts.
int unitToByte(double v)
{
    return std::clamp(int(std::lround(v * 255)), 0, 255);
}

double expansion(const gfx_matrix_t &m)
{
    return std::sqrt(std::fabs(double(m.a) * m.d - double(m.c) * m.b));
}

} // namespace

QColor SplashQPainter::colourOf(gfx_colorspace_t *cs, const float *colour) const
{
    if (!colour)
        return QColor(Qt::black);
    float rgb[3] = {0, 0, 0};
    gfx_colorspace_t *rgbSpace = gfx_colorspace_device_rgb();
    if (cs == rgbSpace) {
        std::copy(colour, colour + 3, rgb);
    } else {
        gfx_color_convert(cs ? cs : gfx_colorspace_device_gray(), colour, rgbSpace, rgb);
    }
    return QColor(unitToByte(rgb[0]), unitToByte(rgb[1]), unitToByte(rgb[2]), 255);
}

void SplashQPainter::fillPath(const gfx_path_t *path, bool evenOdd, gfx_matrix_t &ctm,
                              gfx_colorspace_t *cs, const float *colour, float alpha)
{
    if (recordingCell() && path && !drawingDisabled())
        recordCellCall(0, path, evenOdd, ctm, nullptr, cs, colour, alpha);
    const gfx_matrix_t m = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = m;
    if (drawingDisabled() || !path)
        return;
    if (!forceRaster() && editModeForPath()) {
        fillPathShape(path, evenOdd, m, cs, colour, alpha);
        return;
    }
    if (!forceRaster() && (m_inMask || m_maskApplied))
        m_rasterised = true;
    rasterFillPath(path, evenOdd, m, cs, colour, alpha);
}

void SplashQPainter::strokePath(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                                gfx_matrix_t &ctm, gfx_colorspace_t *cs, const float *colour,
                                float alpha)
{
    if (recordingCell() && path && !drawingDisabled())
        recordCellCall(1, path, false, ctm, stroke, cs, colour, alpha);
    const gfx_matrix_t m = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = m;
    if (drawingDisabled() || !path)
        return;
    gfx_stroke_state_t fallback = gfx_stroke_state_default();
    if (!stroke)
        stroke = &fallback;
    if (!forceRaster() && editModeForPath()) {
        strokePathShape(path, stroke, m, cs, colour, alpha);
        return;
    }
    rasterStrokePath(path, stroke, m, cs, colour, alpha);
}

void SplashQPainter::fillPathShape(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &m,
                                   gfx_colorspace_t *cs, const float *colour, float alpha)
{
    QColor c = colourOf(cs, colour);
    QList<qint32> openEnds;
    QPainterPath q = pathToPainterPath(path, m, &openEnds);
    q.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    double a = alpha;
    if (!m_clipStates.empty())
        a *= m_clipAlpha;
    // An opaque highlight painted normally would hide the text below it; one with a blend
    // mode (a multiplying highlight) leaves it visible as it is.
    const int blend = shapeBlendMode();
    if (m_highlight && a > 0.9 && blend == 0)
        a *= 0.6;
    if (a <= 0.01 || !m_clipVisible || !m_document)
        return;
    c.setAlpha(unitToByte(a));
    QPen pen;
    pen.setStyle(Qt::NoPen);
    rotatePainterPath(m_pageHeight, m_pageWidth, m_rotation, q);
    ++m_shapesAdded;
    m_document->addPathShape(nullptr, expansion(m), m_annotNumber, q, m_currentClipPath,
                             QBrush(c, Qt::SolidPattern), pen, m_pageSlot, blend);
    if (!openEnds.isEmpty())
        m_document->setOpenSubpaths(m_pageSlot, openEnds);
    if (m_fillColourSource)
        m_document->setShapeColourSources(m_pageSlot, m_fillColourSource, nullptr);
}

void SplashQPainter::strokePathShape(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                                     const gfx_matrix_t &m, gfx_colorspace_t *cs,
                                     const float *colour, float alpha)
{
    QColor c = colourOf(cs, colour);
    double a = alpha;
    if (!m_clipStates.empty())
        a *= m_clipAlpha;
    if (a <= 0.01 || !m_clipVisible || !m_document)
        return;
    QList<qint32> openEnds;
    QPainterPath q = pathToPainterPath(path, m, &openEnds);
    c.setAlpha(unitToByte(a));
    const double f = expansion(m);
    // The pen draws the stroke's own dashes; the shape's line style keeps them for saving.
    QPen pen = strokePen(*stroke, f, q.length());
    pen.setBrush(QBrush(c, Qt::SolidPattern));
    const double width = double(stroke->line_width) * f;
    rotatePainterPath(m_pageHeight, m_pageWidth, m_rotation, q);
    ++m_shapesAdded;
    m_document->addPathShape(stroke, f, m_annotNumber, q, m_currentClipPath, QBrush(Qt::NoBrush),
                             pen, m_pageSlot, shapeBlendMode());
    if (!openEnds.isEmpty())
        m_document->setOpenSubpaths(m_pageSlot, openEnds);
    if (m_strokeColourSource)
        m_document->setShapeColourSources(m_pageSlot, nullptr, m_strokeColourSource);
    // Subpaths that stay on one point are dots under round caps: Qt's pen draws nothing for
    // them, so they become one filled shape of discs drawn over the stroke.
    if (stroke->start_cap == 1 && width > 0.01) {
        const QList<QPointF> points = pointSubpaths(path, m);
        if (!points.isEmpty()) {
            QPainterPath dots;
            for (const QPointF &p : points)
                dots.addEllipse(p, width / 2, width / 2);
            rotatePainterPath(m_pageHeight, m_pageWidth, m_rotation, dots);
            QPen none;
            none.setStyle(Qt::NoPen);
            ++m_shapesAdded;
            m_document->addPathShape(nullptr, f, m_annotNumber, dots, m_currentClipPath,
                                     QBrush(c, Qt::SolidPattern), none, m_pageSlot,
                                     shapeBlendMode());
            if (m_strokeColourSource)
                m_document->setShapeColourSources(m_pageSlot, m_strokeColourSource, nullptr);
        }
    }
}

void SplashQPainter::fillImage(gfx_pixmap_t *image, gfx_matrix_t &matrix, float alpha)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    const gfx_matrix_t user = matrix;
    const gfx_matrix_t m = gfx_matrix_concat(matrix, m_pageMatrix);
    matrix = m;
    if (drawingDisabled() || !image)
        return;
    if (imageBecomesShape()) {
        // An annotation's image at page level would be drawn into the page pixmap, which is
        // never shown: it becomes a shape like the page's own images.
        m_rasterised = false;
        renderImageToShape(image, user, alpha);
        return;
    }
    rasterImage(image, m, alpha);
}

bool SplashQPainter::imageBecomesShape() const
{
    const bool atPage = m_raster && m_raster->dest == m_pagePixmap;
    // Under an image-mask clip or a soft mask the image is drawn into the clip's or mask's
    // buffer, which becomes an image shape when it is popped: a shape of its own would not be
    // masked.
    const bool masked = (m_imageMaskClipped || m_maskApplied) && !m_annotationMode;
    // Blended inside an isolated group, it blends with the group's content: pixels too.
    const bool blended = !m_annotationMode && blendInsideIsolatedGroup();
    return !forceRaster() && !masked && !blended && (!m_annotationMode || atPage);
}

bool SplashQPainter::shadingBecomesShape() const
{
    // Whether the shading can become a shape depends on where it would be drawn: a shading
    // drawn at page level (with any alpha) would otherwise be lost in the page pixmap. Under a
    // soft mask or an image-mask clip it is drawn into their buffer, which then reaches the
    // page with the mask applied.
    const gfx_raster_state_t *rs = m_raster;
    if (forceRaster() || m_maskApplied || m_imageMaskClipped || !rs)
        return false;
    if (pageSized(rs->dest))
        return true;
    // Inside clips that are no rectangle it is drawn into their buffers, which become one
    // picture when they end. While those hold nothing yet and only path clips are open, the
    // shading becomes a shape clipped by their outline instead, as fills do; content drawn
    // into them before would land above it.
    return inEmptyPathClips();
}

bool SplashQPainter::inEmptyPathClips() const
{
    const gfx_raster_state_t *rs = m_raster;
    if (!rs || m_clipStates.empty() || m_currentClipPath.isEmpty() || rs->content)
        return false;
    for (const push_record_t &p : m_pushes)
        if (p.kind != push_record_t::Clip)
            return false;
    for (int i = 0; i < rs->depth; ++i) {
        const gfx_raster_entry_t &e = rs->entries[size_t(i)];
        if (e.kind != gfx_raster_scissor
            && (e.kind != gfx_raster_masked || (e.content && !pageSized(e.dest))))
            return false;
    }
    return true;
}

void SplashQPainter::fillImageMask(gfx_pixmap_t *mask, gfx_matrix_t &matrix, gfx_colorspace_t *cs,
                                   const float *colour, float alpha)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    const gfx_matrix_t user = matrix;
    const gfx_matrix_t m = gfx_matrix_concat(matrix, m_pageMatrix);
    matrix = m;
    if (drawingDisabled() || !mask)
        return;
    // Inside path clips that are no rectangle, while their buffers hold nothing yet, the
    // stencil becomes a shape clipped by their outline, as a shading there does: the
    // file's stencil then stays a stencil.
    if (!forceRaster() && !m_maskApplied && !m_imageMaskClipped && m_raster
        && ((pageSized(m_raster->dest) && !m_raster->shape) || shadingBecomesShape())) {
        imageMaskToShape(mask, user, cs, colour, alpha);
        return;
    }
    rasterImageMask(mask, m, cs, colour, alpha);
}

void SplashQPainter::fillShading(const gfx_shading_t *shading, gfx_matrix_t &ctm, float alpha)
{
    dropReplay(); // the cell draws more than fills, strokes and clips
    const gfx_matrix_t m = gfx_matrix_concat(ctm, m_pageMatrix);
    ctm = m;
    if (drawingDisabled() || !shading || !m_raster)
        return;
    gfx_raster_state_t *rs = m_raster;
    gfx_irect_t box = gfx_rect_round_out(gfx_shading_bounds(shading, m));
    box = gfx_irect_intersect(box, rs->scissor);
    if (gfx_irect_is_empty(box))
        return;
    if (!rs->dest || !rs->dest->colorspace) {
        debugLog("SplashQPainter::fillShading: cannot render shading");
        return;
    }
    if (shadingBecomesShape()) {
        if (rs->shape) {
            gfx_irect_t b = box;
            gfx_pixmap_clear_rect_with_value(rs->shape, 255, b);
        }
        renderShadingToShape(shading, m, box, alpha);
        m_rasterised = false;
        return;
    }
    rasterShading(shading, m, box, alpha);
}

void SplashQPainter::addImageWithTextClips(const QRectF &rect, const QImage &image,
                                           const gfx_matrix_t &imageMatrix,
                                           const QPainterPath &clip)
{
    // Text clips of the innermost text-clip level clip every image and shading drawn in it,
    // one ClipImageText shape per span, newest first; they stay until the level is popped.
    int count = 0;
    for (auto it = m_pushes.rbegin(); it != m_pushes.rend(); ++it) {
        if (it->kind == push_record_t::TextClip && it->textClips > 0) {
            count = it->textClips;
            break;
        }
    }
    if (count == 0) {
        ++m_shapesAdded;
        m_document->addPDFImageData(clip, rect, image, m_pageSlot, imageMatrix, false,
                                    QColor(Qt::black));
        m_lastImageShape = {image, rect, m_shapesAdded};
        return;
    }
    const QRect r = rect.toRect();
    const int n = int(m_textClips.size());
    for (int i = n - 1; i >= n - count && i >= 0; --i)
        addImageClippedText(m_textClips[size_t(i)], r, image.copy(), imageMatrix);
}

// Where an image's unit square, mapped onto the page by `unitToPage`, lies in the rectangle
// of its shape: the same map followed by the one that takes the rectangle onto the unit
// square. Turned with the page as the shape's picture is.
static QTransform imagePlacement(const QTransform &unitToPage, double pageHeight, double pageWidth,
                                 int rotation, const QRectF &rect)
{
    QTransform m = unitToPage;
    const QTransform turn = pageRotationTransform(pageHeight, pageWidth, rotation);
    if (!turn.isIdentity())
        m *= turn;
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return QTransform(0, 0, 0, 0, 0, 0);
    m = m * QTransform::fromTranslate(-rect.x(), -rect.y())
        * QTransform::fromScale(1.0 / rect.width(), 1.0 / rect.height());
    // The rectangle is held in single precision: entries within its rounding of 0 or 1 are
    // those numbers, so that an upright image stays upright and whole sizes stay whole.
    double v[6] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
    for (double &x : v) {
        const double whole = std::round(x);
        if (std::abs(x - whole) < 1e-5)
            x = whole + 0.0;
    }
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

void SplashQPainter::renderImageToShape(gfx_pixmap_t *image, const gfx_matrix_t &userMatrix,
                                        float alpha)
{
    if (!m_clipVisible || !m_document || image->w <= 0 || image->h <= 0)
        return;
    const gfx_rect_t b
        = gfx_rect_transform(m_pageMatrix, gfx_rect_transform(userMatrix, gfx_unit_rect));
    QRectF r(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    const int opacity = unitToByte(alpha);
    QImage img = shapeImage(image, opacity, nullptr);
    if (img.isNull())
        return;
    r = pageRotatedImage(r, m_pageHeight, m_pageWidth, m_rotation, img);
    const long long before = m_shapesAdded;
    addImageWithTextClips(r, img, userMatrix, m_currentClipPath);
    // Under a blend mode the picture is composited with it, as a path there is.
    if (const int blend = shapeBlendMode(); blend != 0 && m_shapesAdded == before + 1)
        m_document->setShapeBlendMode(m_pageSlot, blend);
    if (!image->interpolate && m_shapesAdded == before + 1)
        m_document->setImageUnsmoothed(m_pageSlot);
    // The file's object shows the same thing drawn with the drawing's opacity, which the
    // shape keeps with it; drawn mirrored or turned (also with the page), it is written so.
    if (m_imageSource) {
        const gfx_matrix_t &u = userMatrix;
        const gfx_matrix_t &p = m_pageMatrix;
        const QTransform unitToPage
            = QTransform(u.a, u.b, u.c, u.d, u.e, u.f) * QTransform(p.a, p.b, p.c, p.d, p.e, p.f);
        m_document->setImageSource(
            m_pageSlot, img, m_imageSource,
            imagePlacement(unitToPage, m_pageHeight, m_pageWidth, m_rotation, r), opacity);
    }
}

QImage SplashQPainter::shapeImage(gfx_pixmap_t *pixmap, int alpha, const QColor *maskColour)
{
    const bool mask = maskColour != nullptr;
    const QRgb colour = mask ? maskColour->rgba() : 0;
    for (auto it = m_shapeImages.begin(); it != m_shapeImages.end(); ++it) {
        if (it->pixmap == pixmap && it->alpha == alpha && it->mask == mask
            && it->colour == colour) {
            // The newest last, so that the entry least recently drawn goes first.
            std::rotate(it, it + 1, m_shapeImages.end());
            return m_shapeImages.back().image;
        }
    }
    QImage img
        = mask ? maskPixmapToImage(pixmap, alpha, *maskColour) : maskedPixmapToImage(pixmap, alpha);
    // Only a pixmap someone else holds as well (the loader's image cache) can be drawn again;
    // one that only this draw holds is converted and let go.
    if (img.isNull() || pixmap->refs < 2)
        return img;
    constexpr size_t kEntries = 16;
    constexpr qint64 kBytes = qint64(64) << 20;
    auto bytes = [](const shape_image_t &e) {
        return e.image.sizeInBytes() + qint64(gfx_pixmap_size(e.pixmap));
    };
    const shape_image_t entry {pixmap, alpha, mask, colour, img};
    qint64 held = bytes(entry);
    if (held > kBytes)
        return img;
    for (const shape_image_t &e : m_shapeImages)
        held += bytes(e);
    while (!m_shapeImages.empty() && (m_shapeImages.size() >= kEntries || held > kBytes)) {
        held -= bytes(m_shapeImages.front());
        gfx_pixmap_drop(m_shapeImages.front().pixmap);
        m_shapeImages.erase(m_shapeImages.begin());
    }
    m_shapeImages.push_back(entry);
    m_shapeImages.back().pixmap = gfx_object_keep(pixmap);
    return img;
}

void SplashQPainter::dropShapeImages()
{
    for (shape_image_t &e : m_shapeImages)
        gfx_pixmap_drop(e.pixmap);
    m_shapeImages.clear();
}

void SplashQPainter::imageMaskToShape(gfx_pixmap_t *mask, const gfx_matrix_t &userMatrix,
                                      gfx_colorspace_t *cs, const float *colour, float alpha)
{
    if (!m_clipVisible || !m_document || mask->w <= 0 || mask->h <= 0)
        return;
    // Placed by the page matrix, as pictures are: the page's height need not be whole.
    const gfx_rect_t b
        = gfx_rect_transform(m_pageMatrix, gfx_rect_transform(userMatrix, gfx_unit_rect));
    QRectF r(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    if (r.width() < 1 || r.height() < 1) {
        r.setWidth(std::max(1, int(r.width())));
        r.setHeight(std::max(1, int(r.height())));
    }
    const QColor c = colour ? colourOf(cs, colour) : QColor(Qt::black);
    const int opacity = unitToByte(alpha);
    QImage img = shapeImage(mask, opacity, &c);
    if (img.isNull())
        return;
    r = pageRotatedImage(r, m_pageHeight, m_pageWidth, m_rotation, img);
    ++m_shapesAdded;
    m_document->addPDFImageData(m_currentClipPath, r, img, m_pageSlot, userMatrix, true, c);
    if (!mask->interpolate)
        m_document->setImageUnsmoothed(m_pageSlot);
    if (m_imageSource && opacity == 255) {
        // The page's y axis points up; the shape's down.
        const gfx_matrix_t &u = userMatrix;
        const gfx_matrix_t &p = m_pageMatrix;
        const QTransform unitToPage
            = QTransform(u.a, u.b, u.c, u.d, u.e, u.f) * QTransform(p.a, p.b, p.c, p.d, p.e, p.f);
        m_document->setImageSource(
            m_pageSlot, img, m_imageSource,
            imagePlacement(unitToPage, m_pageHeight, m_pageWidth, m_rotation, r));
    }
}

void SplashQPainter::renderShadingToShape(const gfx_shading_t *shading, const gfx_matrix_t &m,
                                          const gfx_irect_t &box, float alpha)
{
    if (!m_clipVisible || !m_document)
        return;
    QRectF r(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    gfx_pixmap_t *pix = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), box);
    if (!pix) {
        debugLog("SplashQPainter::renderShadingToShape: no pixmap for the shading");
        return;
    }
    gfx_pixmap_clear(pix);
    if (shading->use_background) {
        float rgb[3] = {0, 0, 0};
        gfx_color_convert(shading->colorspace, shading->background, gfx_colorspace_device_rgb(),
                          rgb);
        const long long count = (long long)pix->w * pix->h;
        for (long long i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k)
                pix->samples[i * 4 + k] = gfx_color_byte(rgb[k]);
            pix->samples[i * 4 + 3] = 255;
        }
    }
    gfx_matrix_t pm = m;
    gfx_shading_paint(shading, pm, pix, box);
    double a = alpha;
    if (!m_clipStates.empty())
        a *= m_clipAlpha;
    bool visible = false;
    QImage img = pixmapToImage(pix, &visible, unitToByte(a));
    gfx_pixmap_drop(pix);
    if (img.isNull())
        return;
    r = pageRotatedImage(r, m_pageHeight, m_pageWidth, m_rotation, img);
    const gfx_matrix_t im = {float(r.width()), 0, 0, float(r.height()), 0, 0};
    addImageWithTextClips(r, img, im, m_currentClipPath);
    // The file's shading paints the same thing while the picture is unfaded: the shape
    // keeps it with the matrix it was painted under, turned with the page as the shape is.
    if (m_shadingSource && m_shadingSource->shading && a >= 1.0) {
        const gfx_matrix_t f = gfx_matrix_concat(shading->matrix, m);
        const QTransform t = QTransform(f.a, f.b, f.c, f.d, f.e, f.f)
            * pageRotationTransform(m_pageHeight, m_pageWidth, m_rotation);
        auto kept = std::make_shared<pdf_shading_source_t>(*m_shadingSource);
        const double values[6] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
        std::copy(values, values + 6, kept->matrix);
        kept->rect = r;
        const gfx_irect_t whole = gfx_rect_round_out(gfx_shading_bounds(shading, m));
        kept->beyondRect
            = whole.x0 < box.x0 || whole.y0 < box.y0 || whole.x1 > box.x1 || whole.y1 > box.y1;
        kept->imageKey = img.cacheKey();
        m_document->setShadingSource(m_pageSlot, img, std::move(kept));
    }
}
