#pragma once

// Conversions between graphics-core records and Qt values: pixmaps to QImage, paths to
// QPainterPath, and the reduction of an image to the pixels it covers.

#include "core/gfx_geometry.h"

struct gfx_stroke_state_t;

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QVector>

struct gfx_path_t;
struct gfx_pixmap_t;

// The image reduced to the device pixels that the matrix maps it onto, or null when it
// cannot be reduced. Upright and quarter-turned matrices are snapped to whole pixels (when
// snap is set) and rewritten to map the reduced pixmap exactly; other matrices reduce the
// image to w x h pixels and are left as they are.
gfx_pixmap_t *scaleImageForMatrix(const gfx_pixmap_t *image, gfx_matrix_t &matrix, int w, int h,
                                  int snap);

// A QImage of the pixmap at a constant alpha 0..255. Colour spaces other than DeviceGray and
// DeviceRGB are converted to RGB first. A mask travelling with the pixmap gives the alpha,
// resampled to the image's size when the sizes differ. visible (when given) tells whether
// any pixel can be seen. A null image only when the RGB copy cannot be made.
QImage pixmapToImage(const gfx_pixmap_t *pixmap, bool *visible, int alpha);

// Pictures made of a file's content (pixmapToImage marks every one) carry this text key:
// a save writes them losslessly whatever the compression settings, which are for images the
// user inserted or changed. Copies and conversions of a marked image keep the mark.
inline constexpr char kReadPictureKey[] = "ScrivetReadPicture";
void markReadPicture(QImage &image);
bool isReadPicture(const QImage &image);

// A QImage of an image with the mask that travels with it, at the larger of the two sizes
// along each side: a mask finer than its image keeps its edges (the colours are repeated to
// its size), a coarser one is resampled to the image's. Without a mask, pixmapToImage.
QImage maskedPixmapToImage(const gfx_pixmap_t *pixmap, int alpha);

// A two-colour image of an alpha-only mask: non-zero samples show the colour at the alpha,
// zero samples are transparent.
QImage maskPixmapToImage(const gfx_pixmap_t *mask, int alpha, const QColor &colour);

// The path with every point mapped through the matrix. An empty path, or one that does not
// start with a move to, gives an empty QPainterPath. Qt's default fill rule. With openEnds,
// it receives the subpaths (counted by the QPainterPath's move-to elements, from 0) that end
// where they began without being closed: QPainterPath keeps no close, and a writer that
// closes every subpath ending at its start would change how readers fill and stroke these.
QPainterPath pathToPainterPath(const gfx_path_t *path, const gfx_matrix_t &matrix,
                               QList<qint32> *openEnds = nullptr);

// The points, mapped through the matrix, of the subpaths that never leave their first point
// but have a segment or a close: a stroke with round caps draws each as a dot as wide as the
// line, where Qt's stroker draws nothing.
QList<QPointF> pointSubpaths(const gfx_path_t *path, const gfx_matrix_t &matrix);

// The rectangle a path of four corners draws when it is one, edges along the axes, whichever
// corner it starts at and whichever way it turns.
bool axisRectangle(const QPainterPath &path, QRectF *rect);

// A stroke's dash lengths as a Qt pen takes them: in units of the pen width (one device pixel
// for a width of 0), an even count (an odd list repeats, as in PDF). Dashes of length 0 are dots
// under round and square caps, which Qt draws only for a dash of some length: they get a tiny
// one. Empty for a solid line: no lengths, a negative or non-finite one, a pattern of zeros, or
// dashes so fine against the path's length that the outline would be made of millions of them.
QVector<qreal> penDashPattern(const QVector<qreal> &lengths, double width, double pathLength,
                              Qt::PenCapStyle cap);

// The pen that strokes like the stroke state once its lengths are multiplied by factor (the
// scale of the stroke's matrix): width (a hairline below 0.01), join and miter limit, cap, and
// the dash pattern with its phase. A dashed stroke takes the dash cap, which is also every
// other cap in PDF; a triangular cap, which Qt lacks, is drawn round. The colour is left to
// the caller.
QPen strokePen(const gfx_stroke_state_t &stroke, double factor, double pathLength);

// Sets every colour sample of the pixmap to the value and every alpha sample to 0.
void gfx_pixmap_clear_transparent(gfx_pixmap_t *pixmap, int value);
