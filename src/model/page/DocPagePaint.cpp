// Painting a page: the white page, every shape through the painter of its type, selection
// and hover frames, the rubber band, the crop frame, the text selection, the tool's band,
// the page frame and the connector to an open annotation popup.

#include "model/page/DocPage.h"

#include "graphics/device/QtConversions.h"
#include "graphics/device/TileReplay.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <optional>

namespace {

bool isFormField(PdfShape::Type t)
{
    switch (t) {
    case PdfShape::CheckBox:
    case PdfShape::RadioBox:
    case PdfShape::TextField:
    case PdfShape::ListBox:
    case PdfShape::PushButton:
    case PdfShape::ComboBox:
    case PdfShape::Sig:
        return true;
    default:
        return false;
    }
}

// Sets the shape's zoomed clip path as the clip, or switches clipping off. A path holding
// only its initial move (what an empty path with a fill rule holds) clips nothing.
// A rectangle along the axes clips as a rectangle: the painter moves its edges to whole
// pixels, each edge the same way for every shape, so that shapes clipped to neighbouring
// rectangles meet exactly. As a path it is only taken for a rectangle when drawn clockwise
// from its top left corner; any other rectangle clipped with partial pixels along its edges,
// and the background showed through where two of them met.
void applyShapeClip(QPainter &painter, const PdfShape &shape)
{
    QRectF box;
    if (shape.m_clipPath.isEmpty())
        painter.setClipping(false);
    else if (axisRectangle(shape.m_clipPath, &box))
        painter.setClipRect(box, Qt::IntersectClip);
    else
        painter.setClipPath(shape.m_clipPath, Qt::IntersectClip);
}

// An image's target rectangle with its edges moved to whole device pixels, when the painter
// only scales and moves. Each edge rounds on its own, as the painter rounds a rectangular
// clip: two images that share an edge (the halves of a page, the tiles of a pattern, a
// gradient cut to its clip box) then meet exactly, where a fractional edge left a column
// that each side covered only in part and the background showed through. A target smaller
// than a pixel keeps its size, so that it does not vanish.
QRectF pixelAlignedTarget(const QPainter &painter, const QRectF &rect)
{
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || !t.isInvertible())
        return rect;
    const QRectF d = t.mapRect(rect);
    constexpr double kLimit = 1 << 24;
    if (!(std::fabs(d.left()) < kLimit && std::fabs(d.right()) < kLimit
          && std::fabs(d.top()) < kLimit && std::fabs(d.bottom()) < kLimit))
        return rect;
    const QRectF snapped(QPointF(std::round(d.left()), std::round(d.top())),
                         QPointF(std::round(d.right()), std::round(d.bottom())));
    if (snapped.width() < 1 || snapped.height() < 1)
        return rect;
    return t.inverted().mapRect(snapped);
}

// Rectangles whose edges are counted inclusively, as the highlight overlap test wants.
bool overlapsInclusive(const QRect &h, const QRectF &r)
{
    const double hw = h.right() - h.left() + 1;
    const double hh = h.bottom() - h.top() + 1;
    return h.x() + hw > r.x() && r.x() + r.width() > h.x() && h.y() + hh > r.y()
        && r.y() + r.height() > h.y();
}

// The shape's blend mode as the painter's composition mode: the separable blend modes have
// QPainter counterparts; the others paint normally.
void applyShapeBlendMode(QPainter &painter, const PdfShape &shape)
{
    static const QPainter::CompositionMode modes[]
        = {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Multiply,
           QPainter::CompositionMode_Screen,     QPainter::CompositionMode_Overlay,
           QPainter::CompositionMode_Darken,     QPainter::CompositionMode_Lighten,
           QPainter::CompositionMode_ColorDodge, QPainter::CompositionMode_ColorBurn,
           QPainter::CompositionMode_HardLight,  QPainter::CompositionMode_SoftLight,
           QPainter::CompositionMode_Difference, QPainter::CompositionMode_Exclusion};
    if (shape.m_blendMode > 0 && shape.m_blendMode < std::size(modes))
        painter.setCompositionMode(modes[shape.m_blendMode]);
}

} // namespace

void DocPage::paintEvent(QPaintEvent *event)
{
    if (!loaded && visibleInView && !suspended)
        emit ShowPage(position, sourcePage);
    if (!visibleInView || !loaded || suspended)
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, antialiasing);
    painter.fillRect(event->rect(), Qt::white);

    QList<QRect> highlights;
    for (PdfShape &s : shapes) {
        if (s.m_type == PdfShape::Text && s.m_boundsPending)
            s.updateTextBounds();
        if (s.m_type == PdfShape::Highlight)
            highlights.append(s.m_hitRect);
    }

    // Blended shapes meet a transparent backdrop where nothing was painted below them (see
    // hasBlendedShapes): the shapes of the region go into a transparent layer first.
    const QRect area = event->rect();
    QImage layer;
    std::optional<QPainter> layerPainter;
    if (hasBlendedShapes() && !area.isEmpty()) {
        const qreal ratio = devicePixelRatioF();
        layer = QImage(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        if (!layer.isNull()) {
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            layerPainter.emplace(&layer);
            layerPainter->setRenderHints(painter.renderHints());
            layerPainter->translate(-area.topLeft());
        }
    }
    QPainter &shapePainter = layerPainter ? *layerPainter : painter;

    QList<int> deferred;
    const QRegion region = event->region();
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        if (!region.intersects(s.m_hitRect) || i == editedIndex)
            continue;
        const QRectF r = s.m_rect;
        const bool showField = !lockFields || s.m_annot->visible;
        switch (s.m_type) {
        case PdfShape::CheckBox:
        case PdfShape::RadioBox:
            if (showField)
                paintCheckField(s, shapePainter, r);
            break;
        case PdfShape::TextField:
            if (showField)
                paintTextField(s, shapePainter, r);
            break;
        case PdfShape::ListBox:
            if (showField)
                paintListBoxField(s, shapePainter, r);
            break;
        case PdfShape::PushButton:
            if (showField)
                paintPushButton(s, shapePainter, r, i);
            break;
        case PdfShape::ComboBox:
            if (showField)
                paintComboBoxField(s, shapePainter, r);
            break;
        case PdfShape::Sig:
            if (showField)
                paintFrameOnly(s, shapePainter, r);
            break;
        case PdfShape::Link:
            paintFrameOnly(s, shapePainter, r);
            break;
        case PdfShape::Highlight:
            paintHighlight(shapePainter, s);
            break;
        case PdfShape::Image:
            paintImage(shapePainter, s, r);
            break;
        case PdfShape::Text: {
            bool defer = false;
            for (const QRect &h : std::as_const(highlights)) {
                if (overlapsInclusive(h, r)) {
                    defer = true;
                    break;
                }
            }
            if (!defer)
                paintText(shapePainter, s);
            else if (!deferred.contains(i))
                deferred.append(i);
            break;
        }
        case PdfShape::Path:
            paintPath(shapePainter, s);
            break;
        case PdfShape::ClipImageText:
            paintClipImageText(shapePainter, s, r);
            break;
        default:
            break;
        }

        const QRectF frame(r.x() - 3, r.y() - 3, r.width() + 6, r.height() + 6);
        if (s.m_drawn && (i == currentIndex || s.m_selected)) {
            paintSelectionFrame(shapePainter, s, QRectF(frame.toRect()));
        } else if (hoverFrames && i == hoverIndex && !lockFields) {
            shapePainter.save();
            shapePainter.setPen(QPen(Qt::black, 0));
            shapePainter.setBrush(Qt::NoBrush);
            shapePainter.drawRect(frame);
            shapePainter.restore();
        } else if (lockFields && i == focusedField && editedIndex < 0 && hasFocus()) {
            // The field that Space acts on.
            shapePainter.save();
            shapePainter.setPen(QPen(Qt::black, 0, Qt::DotLine));
            shapePainter.setBrush(Qt::NoBrush);
            shapePainter.drawRect(frame);
            shapePainter.restore();
        }
    }

    if (rubberBandActive && toolMode == None) {
        const int w = rubberBand.right() - rubberBand.left() + 1;
        const int h = rubberBand.bottom() - rubberBand.top() + 1;
        if (w > 5 && h > 5) {
            painter.save();
            QPen pen(Qt::blue, 0, Qt::DotLine);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rubberBand.adjusted(0, 0, -1, -1));
            painter.restore();
        }
    }

    for (int i : std::as_const(deferred))
        paintText(shapePainter, shapes[i]);
    if (layerPainter) {
        layerPainter.reset();
        painter.drawImage(area.topLeft(), layer);
    }

    const bool cropIsPage
        = cropBox.x0 == 0 && cropBox.y0 == 0 && pageWidth <= cropBox.x1 && pageHeight <= cropBox.y1;
    if (showMediaBox && !cropIsPage) {
        const double z = zoom;
        const double x0 = cropBox.x0, y0 = cropBox.y0, x1 = cropBox.x1, y1 = cropBox.y1;
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::red, 1));
        painter.drawRect(QRectF(x0 * z, y0 * z, (x1 - x0) * z, (y1 - y0) * z));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(Qt::black, Qt::Dense7Pattern));
        if (x0 != 0)
            painter.drawRect(QRectF(0, 0, x0 * z, pageHeight * z));
        if (y0 != 0)
            painter.drawRect(QRectF(0, 0, pageWidth * z, y0 * z));
        if (pageWidth > x1)
            painter.drawRect(QRectF(x1 * z, 0, pageWidth * z - x1 * z, pageHeight * z));
        if (pageHeight > y1)
            painter.drawRect(QRectF(0, y1 * z, pageWidth * z, pageHeight * z - y1 * z));
        painter.restore();
    }

    if (!selectionRects.isEmpty()) {
        painter.save();
        painter.setPen(Qt::NoPen);
        for (const QRect &r : std::as_const(selectionRects))
            painter.fillRect(r, QColor(65, 139, 212, 100));
        painter.restore();
    }

    if (toolMode != None && bandStart.x() != -1) {
        painter.save();
        painter.setBrush(Qt::NoBrush);
        const QRect band = QRect(bandStart, bandEnd).normalized();
        switch (toolMode) {
        case Line:
        case Polygon:
            painter.setPen(QPen(Qt::blue, 1));
            painter.drawLine(bandStart, bandEnd);
            break;
        case Rectangle:
        case CropPages:
            painter.setPen(QPen(Qt::blue, 1));
            painter.drawRect(band);
            break;
        case Ellipse:
            painter.setPen(QPen(Qt::blue, 1));
            painter.drawEllipse(band);
            break;
        default:
            painter.setPen(QPen(Qt::blue, 0, Qt::DotLine));
            painter.drawRect(band);
            break;
        }
        painter.restore();
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(active ? QPen(Qt::blue, 2) : QPen(Qt::black, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    if (!connectorName.isEmpty())
        paintNoteConnector(painter);
}

bool DocPage::hasBlendedShapes() const
{
    if (!loaded)
        return false;
    for (const PdfShape &s : shapes) {
        if (s.m_blendMode != 0)
            return true;
    }
    return false;
}

void DocPage::paintShapes(QPainter &painter)
{
    if (!loaded)
        return;
    for (PdfShape &s : shapes) {
        if (s.m_type == PdfShape::Text && s.m_boundsPending)
            s.updateTextBounds();
    }
    for (PdfShape &s : shapes) {
        const QRectF r = s.m_rect;
        if ((isFormField(s.m_type) || s.m_type == PdfShape::Link) && s.m_type != PdfShape::Sig
            && !s.m_annot->printable)
            continue;
        switch (s.m_type) {
        case PdfShape::Highlight:
            paintHighlight(painter, s);
            break;
        case PdfShape::CheckBox:
        case PdfShape::RadioBox:
            paintCheckField(s, painter, r);
            break;
        case PdfShape::TextField:
            paintTextField(s, painter, r);
            break;
        case PdfShape::ListBox:
            paintListBoxField(s, painter, r);
            break;
        case PdfShape::PushButton:
            paintPushButton(s, painter, r, -1);
            break;
        case PdfShape::ComboBox:
            paintComboBoxField(s, painter, r);
            break;
        case PdfShape::Link:
        case PdfShape::Sig:
            paintFrameOnly(s, painter, r);
            break;
        case PdfShape::Image:
            paintImage(painter, s, r);
            break;
        case PdfShape::Text:
            paintText(painter, s);
            break;
        case PdfShape::Path:
            paintPath(painter, s);
            break;
        case PdfShape::ClipImageText:
            paintClipImageText(painter, s, r);
            break;
        default:
            break;
        }
    }
}

void DocPage::paintHighlight(QPainter &painter, const PdfShape &shape)
{
    painter.save();
    const QColor c = shape.m_annot->borderColor;
    painter.setBrush(QBrush(c));
    painter.setPen(QPen(c, 0));
    painter.drawPath(shape.m_path);
    painter.restore();
}

void DocPage::paintPath(QPainter &painter, const PdfShape &shape)
{
    painter.save();
    applyShapeBlendMode(painter, shape);
    painter.setBrush(shape.m_brush);
    QPen pen = shape.m_pen;
    pen.setWidthF(pen.widthF() * zoom);
    painter.setPen(pen);
    applyShapeClip(painter, shape);
    painter.drawPath(shape.m_path);
    painter.restore();
}

void DocPage::paintText(QPainter &painter, PdfShape &shape)
{
    if (shape.m_fontIndex < 0 || shape.m_textRenderMode == 3)
        return;
    painter.save();
    applyShapeClip(painter, shape);
    if (shape.m_isType3)
        shape.paintImageGlyphs(&painter);
    else if (shape.m_textRenderMode != 0)
        shape.paintText(&painter);
    else
        shape.paintGlyphBitmaps(&painter);
    painter.restore();
}

void DocPage::paintClipImageText(QPainter &painter, PdfShape &shape, const QRectF &rect)
{
    if (shape.m_fontIndex < 0 || shape.m_textRenderMode == 3)
        return;
    painter.save();
    applyShapeClip(painter, shape);
    const QImage image = shape.renderClipImageText(antialiasing);
    painter.drawImage(rect.toRect(), image, image.rect());
    painter.restore();
}

void DocPage::paintImage(QPainter &painter, const PdfShape &shape, const QRectF &rect)
{
    painter.save();
    applyShapeClip(painter, shape);
    applyShapeBlendMode(painter, shape);
    // Pattern tiles are drawn again at the page's scale, so that thin lines of the cell stay
    // on whole pixels instead of being smeared by scaling the shape's image.
    if (shape.m_tiles && shape.m_tilesPageRect == shape.m_pageRect
        && shape.m_tilesImageKey == shape.m_image.cacheKey()) {
        QRect box;
        const QImage tiles = shape.m_tiles->imageAt(zoom, box);
        if (!tiles.isNull()) {
            painter.drawImage(box.topLeft(), tiles);
            painter.restore();
            return;
        }
    }
    const QRect &src = shape.m_imageSourceRect;
    const QRect source(src.left(), src.top(), src.right() - src.left() + 1,
                       src.bottom() - src.top() + 1);
    const QRectF target = pixelAlignedTarget(painter, rect);
    if (shape.m_unsmoothedImageKey != 0 && shape.m_unsmoothedImageKey == shape.m_image.cacheKey()
        && !source.isEmpty()) {
        // A file's image that does not ask to be interpolated shows its samples as blocks
        // once enlarged more than twice, as the raster path draws it.
        const QRectF device = painter.deviceTransform().mapRect(target);
        if (device.width() > 2.0 * source.width() || device.height() > 2.0 * source.height())
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    painter.drawImage(target, shape.m_image, source);
    painter.restore();
}

void DocPage::paintSelectionFrame(QPainter &painter, const PdfShape &shape, const QRectF &frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QPen pen(Qt::blue, 0, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
    if (shape.m_type != PdfShape::Text && shape.m_annotNumber < 0) {
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);
        painter.drawRect(shape.handleLeftMiddle().translated(1, 0));
        painter.drawRect(shape.handleBottomLeft().translated(1, -1));
        painter.drawRect(shape.handleTopLeft().translated(1, 1));
        painter.drawRect(shape.handleTopRight().translated(-1, 1));
        painter.drawRect(shape.handleTopMiddle().translated(0, 1));
        painter.drawRect(shape.handleBottomRight().translated(-1, -1));
        painter.drawRect(shape.handleRightMiddle().translated(-1, 0));
        painter.drawRect(shape.handleBottomMiddle().translated(0, -1));
    }
    painter.restore();
}

void DocPage::paintNoteConnector(QPainter &painter)
{
    QWidget *host = connectorHost ? connectorHost->popupParent() : nullptr;
    const QPoint topLeft = host ? mapFromGlobal(host->mapToGlobal(connectorRect.topLeft()))
                                : connectorRect.topLeft();
    const int L = topLeft.x(), T = topLeft.y();
    const int R = L + (connectorRect.right() - connectorRect.left());
    const int B = T + (connectorRect.bottom() - connectorRect.top());

    const PdfShape shape = shapeByName(connectorName);
    if (shape.m_type == PdfShape::None) {
        if (connectorHost)
            connectorHost->setHighlightVisible(false);
        return;
    }
    QColor color = shape.m_annot->backgroundColor;
    color.setAlpha(std::clamp(saturatedInt(shape.m_annot->opacity * 120), 0, 255));

    const QRect box = shape.m_rect.toRect();
    const QPoint c((box.left() + box.right()) / 2, (box.top() + box.bottom()) / 2);
    const double w = (R - L + 1) / 2.5, h = (B - T + 1) / 2.5;
    QPointF p1, p2;
    if (c.x() < R) {
        if (c.y() < T && T - c.y() > L - c.x()) {
            p1 = QPointF(L + w, T);
            p2 = QPointF(R - w, T);
        } else if (c.y() > B && c.y() - B > L - c.x()) {
            p1 = QPointF(L + w, B);
            p2 = QPointF(R - w, B);
        } else {
            p1 = QPointF(L, T + h);
            p2 = QPointF(L, B - h);
        }
    } else {
        if (c.y() < T && T - c.y() > c.x() - R) {
            p1 = QPointF(L + w, T);
            p2 = QPointF(R - w, T);
        } else if (c.y() > B && c.y() - B > c.x() - R) {
            p1 = QPointF(L + w, B);
            p2 = QPointF(R - w, B);
        } else {
            p1 = QPointF(R, T + h);
            p2 = QPointF(R, B - h);
        }
    }
    QPainterPath wedge(c);
    wedge.lineTo(p1);
    wedge.lineTo(p2);
    wedge.lineTo(c);
    painter.save();
    painter.setPen(QPen(color));
    painter.setBrush(QBrush(color));
    painter.drawPath(wedge);
    painter.restore();
    const QRect area = wedge.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area != connectorPainted || color != connectorPaintedColor) {
        // Painted in part (the note's own rectangle, after a colour change): the old wedge
        // and the new one are painted again whole at the next paint.
        update(connectorPainted.united(area));
        connectorPainted = area;
        connectorPaintedColor = color;
    }
    if (connectorHost && host)
        connectorHost->setHighlightRect(host->mapFromGlobal(mapToGlobal(c)), connectorRect, color);
}
