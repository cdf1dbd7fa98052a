#pragma once

// What a document loader asks of the document it fills: page slots, finished page objects,
// annotation rectangles and the loaded mark of each page. `Document` implements it; tests and
// the probe implement it with recording sinks.
//
// The drawing device's own shape-creation calls (paths, text runs, images, fonts) come from
// the device's ShapeSink, which this class extends (as a virtual base, so that a recording
// sink of those calls can be mixed in).

#include "core/gfx_geometry.h"
#include "graphics/device/ShapeSink.h"
#include "pdf/PdfKeptObjects.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>

class PdfShape;
struct pdf_object_graph_t;
struct pdf_text_source_t;

class DocumentSink : public virtual ShapeSink
{
public:
    ~DocumentSink() override = default;

    // Number of page slots.
    virtual int pageCount() const = 0;
    // The loaded mark of a slot; false outside the page list.
    virtual bool isPageLoaded(int slot) const = 0;

    // Creates an empty page slot of the given size (points) with the crop box (points from
    // the top left of the slot) at index; the document's current page size becomes it.
    virtual void insertPage(double width, double height, const gfx_rect_t &cropBox, int index) = 0;
    // The same, appended after the last slot.
    virtual void addPage(double width, double height, const gfx_rect_t &cropBox) = 0;
    // Marks a slot built: applies the zoom, clears the selection, sets the loaded mark.
    virtual void pageLoaded(int slot) = 0;
    // Stacks the pages at their zoomed size again.
    virtual void layoutPages() = 0;

    // Adds a copy of a finished object to the slot (-1: the current page) under a new name.
    virtual void addShape(const PdfShape &shape, int slot) = 0;
    // Every object of the slot that carries the annotation number takes the rectangle (page
    // units, y downwards).
    virtual void setAnnotationRect(int annotNumber, int slot, const QRectF &rect) = 0;
    // Whether push buttons need their pictures (the appearance and icon drawn into pixels for
    // the view, printing and exports). A PDF save, which writes what the file drew, does not.
    virtual bool wantsFieldPictures() const { return true; }
    // The 1-based document page that the open file's 1-based page became after pages were
    // deleted or moved: 0 when it is gone; numbers below 1 as given.
    virtual int documentPageOfFilePage(int filePage) const { return filePage; }
    // The pages [firstFilePage, firstFilePage + count) of the file known by `file` (0-based)
    // are now the document pages from index `firstSlot` on (pages of another file imported).
    virtual void filePagesPlaced(quint64 file, int firstFilePage, int count, int firstSlot)
    {
        Q_UNUSED(file);
        Q_UNUSED(firstFilePage);
        Q_UNUSED(count);
        Q_UNUSED(firstSlot);
    }
    // The slot's field order for the keyboard, from the page's /Tabs entry (empty: the
    // order of its widgets). Sinks without keyboard filling ignore it.
    virtual void setPageTabOrder(int slot, const QString &order)
    {
        Q_UNUSED(slot);
        Q_UNUSED(order);
    }
    // The page's media box as read, moved as its content was moved into the slot, which a
    // save writes again while the slot keeps its size. Sinks that never save ignore it.
    virtual void setPageMediaBox(int slot, const gfx_rect_t &box)
    {
        Q_UNUSED(slot);
        Q_UNUSED(box);
    }
    // The page's trim, bleed and art boxes as read (all zero for one the page has not),
    // moved as the media box is; a save writes them with the media box as read.
    virtual void setPagePrintBoxes(int slot, const std::array<gfx_rect_t, 3> &boxes)
    {
        Q_UNUSED(slot);
        Q_UNUSED(boxes);
    }
    // The page's additional actions (/AA: open and close) as read, which a save writes
    // again unchanged; null when the page has none. Sinks that never save ignore them.
    virtual void setPageActions(int slot, const PdfKeptValue &actions)
    {
        Q_UNUSED(slot);
        Q_UNUSED(actions);
    }
    // The page's entries no editor touches (its transparency group, its preferred zoom) as
    // read, which a save writes again; null when it has none. Sinks that never save ignore
    // them.
    virtual void setPageEntries(int slot, const PdfKeptValue &entries)
    {
        Q_UNUSED(slot);
        Q_UNUSED(entries);
    }
    // The embedded fonts the page's resources list, whether or not its content shows text
    // with them, each as the file holds it, which a save keeps in the page's resources. Sinks that
    // never save ignore them.
    virtual void setPageKeptFonts(int slot,
                                  const QList<std::shared_ptr<const pdf_object_graph_t>> &fonts)
    {
        Q_UNUSED(slot);
        Q_UNUSED(fonts);
    }
    // The file's font and codes of the text run the device just added to the slot (-1: the
    // current page), which a save writes again while the run is unchanged; the shape fills
    // in what it holds. Sinks that never save ignore it.
    virtual void setTextSource(int slot, const std::shared_ptr<pdf_text_source_t> &source)
    {
        Q_UNUSED(slot);
        Q_UNUSED(source);
    }
    // The kept appearance of the signed signature field, or the kept annotation, whose
    // appearance the shapes added from now on draw (null: none). A save that writes that
    // appearance again leaves those shapes out of the page's content. Sinks that never save
    // ignore it.
    virtual void setShapeSignedAppearance(const PdfKeptValue &appearance) { Q_UNUSED(appearance); }
    // How many shapes the sink has taken so far (-1: it does not count): a tagged section
    // in which the count did not change is empty.
    virtual qint64 shapesTaken() const { return -1; }
    // A tagged section of the page content that took no shape, in its place among the
    // page's shapes: a save writes it again, so that its content id stays on the page.
    virtual void addEmptyTaggedSection(int slot, const std::shared_ptr<const pdf_layer_t> &section)
    {
        Q_UNUSED(slot);
        Q_UNUSED(section);
    }
};
