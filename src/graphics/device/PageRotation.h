#pragma once

// Turning page-unit geometry with a page rotated by 90, 180 or 270 degrees. pageHeight and
// pageWidth are the page's integer size before the turn; any other rotation changes nothing.
// The transform moves (x, y) to (H - y, x) for 90, (W - x, H - y) for 180 and
// (y + W - H, H - x) for 270.

#include "graphics/device/glyph_pos.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QTransform>

QTransform pageRotationTransform(int pageHeight, int pageWidth, int rotation);
void rotatePainterPath(int pageHeight, int pageWidth, int rotation, QPainterPath &path);
QRectF pageRotatedRect(const QRectF &rect, int pageHeight, int pageWidth, int rotation);
// The rectangle turned, and the image turned with it.
QRectF pageRotatedImage(const QRectF &rect, int pageHeight, int pageWidth, int rotation,
                        QImage &image);
void rotatePositionsAndBox(int pageHeight, int pageWidth, int rotation,
                           QList<glyph_pos_t> &positions, QRect &box);
