/*
 * Keeps pages as a list of slots addressed by position, and logs some of the calls beside them.
 * Finished objects come in through addShape, while drawing-device calls come in as records through
 * recorded, which rebuilds a shape from the record and passes it to addDeviceShape. Both paths
 * append to the same slot, so its shapes stand in call order, and both append a tag with the
 * shape, so the two lists share their indexes.
 */
#include "model/RecordingDocument.h"

#include "model/Document.h"

bool RecordingDocument::isPageLoaded(int slot) const
{
    return slot >= 0 && slot < pages.size() && pages.at(slot).loaded;
}

void RecordingDocument::insertPage(double width, double height, const gfx_rect_t &cropBox,
                                   int index)
{
    // The clamped index is what gets logged: with 3 pages, 7 is stored as 3 and appends, -2 as 0.
    index = qBound(0, index, int(pages.size()));
    Slot s;
    s.width = width;
    s.height = height;
    s.cropBox = cropBox;
    pages.insert(index, s);
    inserts << index;
}

void RecordingDocument::addPage(double width, double height, const gfx_rect_t &cropBox)
{
    Slot s;
    s.width = width;
    s.height = height;
    s.cropBox = cropBox;
    pages.append(s);
}

void RecordingDocument::pageLoaded(int slot)
{
    if (slot >= 0 && slot < pages.size())
        pages[slot].loaded = true;
    // Logged even when no such slot exists.
    loadedCalls << slot;
}

void RecordingDocument::addShape(const PdfShape &shape, int slot)
{
    if (slot < 0 || slot >= pages.size())
        return;
    pages[slot].shapes.append(shape);
    // The tagger runs after the range check, so a dropped shape uses up no tag.
    pages[slot].tags.append(tagShape ? tagShape() : -1);
}

void RecordingDocument::setAnnotationRect(int annotNumber, int slot, const QRectF &rect)
{
    annotRects << qMakePair(annotNumber, rect);
    if (slot < 0 || slot >= pages.size())
        return;
    // Several shapes may carry the same annotation number, and each of them takes the rectangle.
    for (PdfShape &s : pages[slot].shapes) {
        if (s.m_annotNumber == annotNumber)
            s.setRect(rect);
    }
}

void RecordingDocument::addDeviceShape(PdfShape &&shape, int slot)
{
    if (slot < 0 || slot >= pages.size())
        return;
    pages[slot].shapes.append(std::move(shape));
    pages[slot].tags.append(-1);
}

void RecordingDocument::recorded(const Record &r)
{
    PdfShape s;
    switch (r.call) {
    case PathShape:
        s = Document::buildPathShape(r.hasStroke ? &r.stroke : nullptr, r.factor, r.annotNumber,
                                     r.path, r.clipPath, r.brush, r.pen);
        break;
    case ImageShape:
        s = PdfShape(PdfShape::Image, Qt::black, QString(), r.rect);
        s.setClipPath(r.clipPath);
        s.setImage(r.image);
        break;
    case PDFImageData:
        // Returning here skips addDeviceShape, so the slot gets no empty shape.
        if (r.image.isNull())
            return;
        // The image as it came: only the listing of shapes reads it here.
        s = PdfShape(PdfShape::Image, r.colour, QString(), r.rect);
        s.m_imageMask = r.isMask;
        s.setImage(r.image);
        s.setClipPath(r.clipPath);
        break;
    case TextShape:
    case Type3TextShape:
        Document::buildText(s, r.clipPath, r.strokeWidth, r.textMatrix, r.box, r.text, r.fillColour,
                            r.strokeColour, r.fontIndex, r.fontSize, r.positions, r.glyphIds,
                            r.opacity, r.renderMode);
        s.m_glyphSnap = r.glyphSnap;
        // Set after the build, since buildText is not told which kind of run it makes.
        if (r.call == Type3TextShape)
            s.m_isType3 = true;
        break;
    case ClipImageTextShape:
        if (r.image.isNull())
            return;
        s = PdfShape(PdfShape::ClipImageText, QColor(), QString(), r.rect);
        s.setClipPath(r.clipPath);
        s.setImage(r.image);
        s.setFontSize(r.fontSize);
        s.setText(r.text);
        break;
    }
    addDeviceShape(std::move(s), r.page);
}
