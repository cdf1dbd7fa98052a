#pragma once

// A paint device whose engine turns drawing through a QPainter into page objects: every
// rectangle, line, ellipse or path call becomes one Path object, every pixmap or image one
// Image object and every text item one Text object bound to a face of the font-face list.
// Widgets that draw themselves (a signature's look, a form's appearance) paint onto it to
// get editable objects in device coordinates (page units at zoom 1).
//
// The painter's transformation, clipping, opacity and composition are not recorded: the
// engine declares every feature, so the painter hands each call over as given, and only
// the pen and the brush are read when an object is made. GUI thread only.

#include "graphics/sys_font_list.h"
#include "model/PdfShape.h"

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRect>
#include <QSize>
#include <QString>

class FontFaceList;

class PDFPaintEngine : public QPaintEngine
{
public:
    PDFPaintEngine(PaintEngineFeatures features, QRect pageRect, QList<PdfShape> *shapes,
                   FontFaceList *fontFaces, double zoom, const QString &defaultFontName,
                   const SysFontList *systemFonts);
    ~PDFPaintEngine() override;

    bool begin(QPaintDevice *device) override;
    bool end() override;
    void updateState(const QPaintEngineState &state) override;
    void drawRects(const QRect *rects, int rectCount) override;
    void drawRects(const QRectF *rects, int rectCount) override;
    void drawLines(const QLine *lines, int lineCount) override;
    void drawLines(const QLineF *lines, int lineCount) override;
    void drawEllipse(const QRectF &rect) override;
    void drawEllipse(const QRect &rect) override;
    void drawPath(const QPainterPath &path) override;
    void drawPoints(const QPointF *points, int pointCount) override;
    void drawPoints(const QPoint *points, int pointCount) override;
    void drawPolygon(const QPointF *points, int pointCount, PolygonDrawMode mode) override;
    void drawPolygon(const QPoint *points, int pointCount, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override;
    void drawTextItem(const QPointF &p, const QTextItem &textItem) override;
    void drawTiledPixmap(const QRectF &r, const QPixmap &pixmap, const QPointF &s) override;
    void drawImage(const QRectF &r, const QImage &pm, const QRectF &sr,
                   Qt::ImageConversionFlags flags) override;
    Type type() const override;

    // Completes a Path object from the painter's pen and brush and appends it.
    void addPathShape(PdfShape &shape);

private:
    // The face registered for a family (by its installed file, else by name), or -1.
    int faceIndexFor(const QString &family, bool bold, bool italic);
    void addImageShape(const QRectF &rect, const QImage &image);

    QString m_defaultFontName;
    const SysFontList *m_systemFonts = nullptr;
    FontFaceList *m_fontFaces = nullptr;
    QRect m_pageRect;
    QList<PdfShape> *m_shapes = nullptr;
    double m_zoom = 1.0;
};

class PDFPaintDevice : public QPaintDevice
{
public:
    PDFPaintDevice(QSize size, QRect pageRect, QList<PdfShape> *shapes, FontFaceList *fontFaces,
                   double zoom, const QString &defaultFontName, const SysFontList *systemFonts);
    ~PDFPaintDevice() override;
    PDFPaintDevice(const PDFPaintDevice &) = delete;
    PDFPaintDevice &operator=(const PDFPaintDevice &) = delete;

    QPaintEngine *paintEngine() const override;
    int metric(PaintDeviceMetric metric) const override;

private:
    PDFPaintEngine *m_engine = nullptr;
    QSize m_size;
};
