/*
 * Turns painter paths, rectangles, images and glyph positions with a page, all through the one
 * transform built by pageRotationTransform, so they stay aligned. Where both sizes are passed, the
 * height comes before the width.
 */
#include "graphics/device/PageRotation.h"

namespace {

bool turned(int rotation)
{
    return rotation == 90 || rotation == 180 || rotation == 270;
}

} // namespace

QTransform pageRotationTransform(double pageHeight, double pageWidth, int rotation)
{
    QTransform t;
    // QTransform applies the operation added last to a point first, so the point is rotated about
    // the origin and then shifted back onto the page: at 90, (x, y) becomes (-y, x), then (H - y,
    // x).
    if (rotation == 90)
        t.translate(pageHeight, 0);
    else if (rotation == 180)
        t.translate(pageWidth, pageHeight);
    else if (rotation == 270)
        t.translate(pageWidth - pageHeight, pageHeight);
    else
        return t;
    t.rotate(rotation);
    return t;
}

void rotatePainterPath(double pageHeight, double pageWidth, int rotation, QPainterPath &path)
{
    if (!turned(rotation))
        return;
    path = pageRotationTransform(pageHeight, pageWidth, rotation).map(path);
}

QRectF pageRotatedRect(const QRectF &rect, double pageHeight, double pageWidth, int rotation)
{
    if (!turned(rotation))
        return rect;
    return pageRotationTransform(pageHeight, pageWidth, rotation).mapRect(rect);
}

QRectF pageRotatedImage(const QRectF &rect, double pageHeight, double pageWidth, int rotation,
                        QImage &image)
{
    if (!turned(rotation))
        return rect;
    const QTransform t = pageRotationTransform(pageHeight, pageWidth, rotation);
    // QImage::transformed ignores the translation, so only the turn reaches the pixels; the
    // position is carried by the returned rectangle.
    if (!image.isNull())
        image = image.transformed(t, Qt::FastTransformation);
    return t.mapRect(rect);
}

void rotatePositionsAndBox(double pageHeight, double pageWidth, int rotation,
                           QList<glyph_pos_t> &positions, QRect &box)
{
    if (!turned(rotation))
        return;
    const QTransform t = pageRotationTransform(pageHeight, pageWidth, rotation);
    for (glyph_pos_t &g : positions)
        t.map(g.x, g.y, &g.x, &g.y);
    box = t.mapRect(box);
}
