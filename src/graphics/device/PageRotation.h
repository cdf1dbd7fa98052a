#pragma once

// Turning page-unit geometry with a page rotated by 90, 180 or 270 degrees. pageHeight and
// pageWidth are the page's size before the turn, as read (fractions included: a turned
// page keeps every position exactly); any other rotation changes nothing.
// The transform moves (x, y) to (H - y, x) for 90, (W - x, H - y) for 180 and
// (y + W - H, H - x) for 270.

#include "graphics/device/glyph_pos.h"

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QTransform>

QTransform pageRotationTransform(double pageHeight, double pageWidth, int rotation);
void rotatePainterPath(double pageHeight, double pageWidth, int rotation, QPainterPath &path);
QRectF pageRotatedRect(const QRectF &rect, double pageHeight, double pageWidth, int rotation);
// The rectangle turned, and the image turned with it.
QRectF pageRotatedImage(const QRectF &rect, double pageHeight, double pageWidth, int rotation,
                        QImage &image);
void rotatePositionsAndBox(double pageHeight, double pageWidth, int rotation,
                           QList<glyph_pos_t> &positions, QRect &box);
