#include "model/RecordingDocument.h"

#include "model/Document.h"

bool RecordingDocument::isPageLoaded(int slot) const
{
    return slot >= 0 && slot < pages.size() && pages.at(slot).loaded;
}

void RecordingDocument::insertPage(double width, double height, const gfx_rect_t &cropBox,
                                   int index)
{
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
    loadedCalls << slot;
}

void RecordingDocument::addShape(const PdfShape &shape, int slot)
{
    if (slot < 0 || slot >= pages.size())
        return;
    pages[slot].shapes.append(shape);
    pages[slot].tags.append(tagShape ? tagShape() : -1);
}

void RecordingDocument::setAnnotationRect(int annotNumber, int slot, const QRectF &rect)
{
    annotRects << qMakePair(annotNumber, rect);
    if (slot < 0 || slot >= pages.size())
        return;
    for (PdfShape &s : pages[slot].shapes) {
        if (s.m_annotNumber == annotNumber)
            s.setRect(rect);
    }
}

void RecordingDocument::addPathShape(const gfx_stroke_state_t *stroke, double factor,
                                     int annotNumber, const QPainterPath &path,
                                     const QPainterPath &clipPath, const QBrush &brush,
                                     const QPen &pen, int page)
{
    device.addPathShape(stroke, factor, annotNumber, path, clipPath, brush, pen, page);
    addDeviceShape(
        Document::buildPathShape(stroke, factor, annotNumber, path, clipPath, brush, pen), page);
}

void RecordingDocument::addDeviceShape(const PdfShape &shape, int slot)
{
    if (slot < 0 || slot >= pages.size())
        return;
    pages[slot].shapes.append(shape);
    pages[slot].tags.append(-1);
}

void RecordingDocument::addImageShape(const QPainterPath &clipPath, const QRectF &rect,
                                      const QImage &image, int page, bool atZoom)
{
    device.addImageShape(clipPath, rect, image, page, atZoom);
    PdfShape s(PdfShape::Image, Qt::black, QString(), rect);
    s.setClipPath(clipPath);
    s.setImage(image);
    addDeviceShape(s, page);
}

void RecordingDocument::addPDFImageData(const QPainterPath &clipPath, const QRectF &rect,
                                        const QImage &image, int page,
                                        const gfx_matrix_t &imageMatrix, bool isMask,
                                        const QColor &colour)
{
    device.addPDFImageData(clipPath, rect, image, page, imageMatrix, isMask, colour);
    if (image.isNull())
        return;
    // The image as it came: only the listing of shapes reads it here.
    PdfShape s(PdfShape::Image, colour, QString(), rect);
    s.m_imageMask = isMask;
    s.setImage(image);
    s.setClipPath(clipPath);
    addDeviceShape(s, page);
}

void RecordingDocument::addTextShape(const QPainterPath &clipPath, double strokeWidth,
                                     const gfx_matrix_t &textMatrix, const QRect &box,
                                     const QString &text, const QColor &fillColour,
                                     const QColor &strokeColour, int faceIndex, double fontSize,
                                     const QList<glyph_pos_t> &positions,
                                     const QList<int> &glyphIds, double opacity, int page,
                                     int renderMode)
{
    device.addTextShape(clipPath, strokeWidth, textMatrix, box, text, fillColour, strokeColour,
                        faceIndex, fontSize, positions, glyphIds, opacity, page, renderMode);
    PdfShape s;
    Document::buildText(s, clipPath, strokeWidth, textMatrix, box, text, fillColour, strokeColour,
                        faceIndex, fontSize, positions, glyphIds, opacity, renderMode);
    addDeviceShape(s, page);
}

void RecordingDocument::addType3TextShape(const QPainterPath &clipPath, double strokeWidth,
                                          const gfx_matrix_t &textMatrix, const QRect &box,
                                          const QString &text, const QColor &fillColour,
                                          const QColor &strokeColour, int fontIndex, int fontSize,
                                          const QList<glyph_pos_t> &positions,
                                          const QList<int> &glyphIds, double opacity, int page,
                                          int renderMode)
{
    device.addType3TextShape(clipPath, strokeWidth, textMatrix, box, text, fillColour, strokeColour,
                             fontIndex, fontSize, positions, glyphIds, opacity, page, renderMode);
    PdfShape s;
    Document::buildText(s, clipPath, strokeWidth, textMatrix, box, text, fillColour, strokeColour,
                        fontIndex, double(fontSize), positions, glyphIds, opacity, renderMode);
    s.m_isType3 = true;
    addDeviceShape(s, page);
}

void RecordingDocument::addClipImageTextShape(const QString &text, const QPainterPath &clipPath,
                                              const QRectF &rect, const QImage &image, int page,
                                              const gfx_matrix_t &imageMatrix,
                                              const gfx_matrix_t &textMatrix, int fontSize,
                                              const QList<glyph_pos_t> &positions,
                                              const QList<int> &glyphIds, int faceIndex)
{
    device.addClipImageTextShape(text, clipPath, rect, image, page, imageMatrix, textMatrix,
                                 fontSize, positions, glyphIds, faceIndex);
    if (image.isNull())
        return;
    PdfShape s(PdfShape::ClipImageText, QColor(), QString(), rect);
    s.setClipPath(clipPath);
    s.setImage(image);
    s.setFontSize(fontSize);
    s.setText(text);
    addDeviceShape(s, page);
}

int RecordingDocument::addFontFaceFromMemoryDirect(const unsigned char *data, int length,
                                                   const QString &secondName, const QString &name,
                                                   bool fromDocument, int objectNumber)
{
    return device.addFontFaceFromMemoryDirect(data, length, secondName, name, fromDocument,
                                              objectNumber);
}

int RecordingDocument::findFontFace(const QString &secondName, const QString &name,
                                    int objectNumber)
{
    return device.findFontFace(secondName, name, objectNumber);
}

int RecordingDocument::addType3Font(const QList<type3_glyph_t> &glyphs,
                                    const gfx_matrix_t &fontMatrix, const gfx_rect_t &bbox,
                                    const QString &secondName, const QString &name,
                                    int objectNumber)
{
    return device.addType3Font(glyphs, fontMatrix, bbox, secondName, name, objectNumber);
}

int RecordingDocument::findType3Font(const QString &secondName, const QString &name,
                                     int objectNumber)
{
    return device.findType3Font(secondName, name, objectNumber);
}
