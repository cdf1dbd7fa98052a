#pragma once

// A DocumentSink that keeps page slots and their objects in memory, for tests and for the
// probe: slots with their size, crop box and loaded mark, the finished objects the loader
// adds, the shapes the drawing device makes (in call order with the objects; text without
// its font), and every drawing-device call with the fonts it registers (the recording of
// RecordingShapeSink, whose records() this class shares). It never paints.

#include "graphics/device/RecordingShapeSink.h"
#include "model/DocumentSink.h"
#include "model/PdfShape.h"

#include <QList>

#include <functional>

class RecordingDocument : public DocumentSink, public RecordingShapeSink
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

    QList<Slot> pages;
    QList<int> inserts;
    QList<int> loadedCalls;
    QList<QPair<int, QRectF>> annotRects;
    int layouts = 0;
    // Called for every finished object; its result is kept in the slot's tags.
    std::function<int()> tagShape;

protected:
    // A shape the draw device made goes to its slot like a finished object (tag -1).
    void recorded(const Record &record) override;

private:
    void addDeviceShape(PdfShape &&shape, int slot);
};
