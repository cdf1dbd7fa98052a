#pragma once

// A DocumentSink that keeps page slots and their objects in memory, for tests and for the
// probe: slots with their size, crop box and loaded mark, the finished objects the loader
// adds, the shapes the drawing device makes (in call order with the objects; text without
// its font), and every drawing-device call (through a RecordingShapeSink). It never paints.

#include "graphics/device/RecordingShapeSink.h"
#include "model/DocumentSink.h"
#include "model/PdfShape.h"

#include <QList>

#include <functional>

class RecordingDocument : public DocumentSink
{
public:
    struct Slot
    {
        double width = 0;
        double height = 0;
        gfx_rect_t cropBox = {0, 0, 0, 0};
        bool loaded = false;
        QList<PdfShape> shapes;
        // For each shape, what `tagShape` returned when it was added (-1 without a tagger).
        QList<int> tags;
    };

    int pageCount() const override { return int(pages.size()); }
    bool isPageLoaded(int slot) const override;
    void insertPage(double width, double height, const gfx_rect_t &cropBox, int index) override;
    void addPage(double width, double height, const gfx_rect_t &cropBox) override;
    void pageLoaded(int slot) override;
    void layoutPages() override { ++layouts; }
    void addShape(const PdfShape &shape, int slot) override;
    void setAnnotationRect(int annotNumber, int slot, const QRectF &rect) override;

    // Drawing-device calls go to `device`.
    void addPathShape(const gfx_stroke_state_t *stroke, double factor, int annotNumber,
                      const QPainterPath &path, const QPainterPath &clipPath, const QBrush &brush,
                      const QPen &pen, int page) override;
    void addImageShape(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                       int page, bool atZoom) override;
    void addPDFImageData(const QPainterPath &clipPath, const QRectF &rect, const QImage &image,
                         int page, const gfx_matrix_t &imageMatrix, bool isMask,
                         const QColor &colour) override;
    void addTextShape(const QPainterPath &clipPath, double strokeWidth,
                      const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                      const QColor &fillColour, const QColor &strokeColour, int faceIndex,
                      double fontSize, const QList<glyph_pos_t> &positions,
                      const QList<int> &glyphIds, double opacity, int page,
                      int renderMode) override;
    void addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                           const gfx_matrix_t &textMatrix, const QRect &box, const QString &text,
                           const QColor &fillColour, const QColor &strokeColour, int fontIndex,
                           int fontSize, const QList<glyph_pos_t> &positions,
                           const QList<int> &glyphIds, double opacity, int page,
                           int renderMode) override;
    void addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                               const QRectF &rect, const QImage &image, int page,
                               const gfx_matrix_t &imageMatrix, const gfx_matrix_t &textMatrix,
                               int fontSize, const QList<glyph_pos_t> &positions,
                               const QList<int> &glyphIds, int faceIndex) override;
    int addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                    const QString &secondName, const QString &name,
                                    bool fromDocument, int objectNumber) override;
    int findFontFace(const QString &secondName, const QString &name, int objectNumber) override;
    int addType3Font(const QList<type3_glyph_t> &glyphs, const gfx_matrix_t &fontMatrix,
                     const gfx_rect_t &bbox, const QString &secondName, const QString &name,
                     int objectNumber) override;
    int findType3Font(const QString &secondName, const QString &name, int objectNumber) override;

    QList<Slot> pages;
    QList<int> inserts;
    QList<int> loadedCalls;
    QList<QPair<int, QRectF>> annotRects;
    int layouts = 0;
    RecordingShapeSink device;
    // Called for every finished object; its result is kept in the slot's tags.
    std::function<int()> tagShape;

private:
    // A shape the draw device made goes to its slot like a finished object (tag -1).
    void addDeviceShape(const PdfShape &shape, int slot);
};
