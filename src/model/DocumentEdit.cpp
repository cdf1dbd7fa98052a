// The editing commands of the main window, the object inspector and the font toolbar, each
// forwarded to the current page; with no pages each does nothing and returns its neutral
// value.

#include "model/Document.h"

void Document::selectAll()
{
    if (DocPage *p = page(m_currentPage))
        p->selectAllShapes();
}

void Document::deleteSelected()
{
    if (DocPage *p = page(m_currentPage))
        p->deleteAllSelectShapes();
}

void Document::sendToBack()
{
    DocPage *p = page(m_currentPage);
    // The shape to move is handed over by name. An empty name means there is none to move, so the
    // page is not asked at all.
    if (p && !p->currentShapeName().isEmpty())
        p->sendToBack(p->currentShapeName());
}

void Document::bringToFront()
{
    DocPage *p = page(m_currentPage);
    if (p && !p->currentShapeName().isEmpty())
        p->bringToFront(p->currentShapeName());
}

int Document::setSelectedAction(const pdf_action_t &action)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedAction(action);
    // The result is 0 whether or not a page took the action, so a caller cannot read success from
    // it.
    return 0;
}

PdfShape *Document::shapeAtIndex(int index)
{
    // The index is looked up on the current page alone, so the same number can stand for another
    // shape after navigation.
    DocPage *p = page(m_currentPage);
    return p ? p->shapeAtIndex(index) : nullptr;
}

int Document::selectionKind() const
{
    const DocPage *p = page(m_currentPage);
    return p ? p->selectionKind() : 0;
}

void Document::setSelectedFont(int faceIndex)
{
    // The index is resolved in the document's own face list, and the page receives both the face
    // and that index, so the two must come from the same list.
    if (DocPage *p = page(m_currentPage))
        p->setSelectedTextFont(m_fontFaces.faceAt(faceIndex), faceIndex);
}

void Document::changeShapeRect(PdfShape::AlignObject what, double value)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedGeometry(what, value);
}

void Document::alignShapes(int how)
{
    if (DocPage *p = page(m_currentPage))
        p->alignSelected(how);
}

void Document::setSelectedOpacity(int value)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedTextOpacity(value);
}

void Document::setSelectedRenderMode(int mode)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedTextRenderMode(mode);
}

void Document::removeSelectedClipPath()
{
    if (DocPage *p = page(m_currentPage))
        p->removeSelectedClipPath();
}

void Document::setSelectedTextColor(const QColor &fill, const QColor &stroke)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedTextColor(fill, stroke);
}

void Document::setFitToPageShape()
{
    if (DocPage *p = page(m_currentPage))
        p->setFitToPageShape();
}

void Document::setSelectedFontSize(double size)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedFontSize(size);
}

void Document::setSelectedBold(bool on)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedBold(on);
}

void Document::setSelectedItalic(bool on)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedItalic(on);
}

void Document::setSelectedTextStrokeWidth(double width)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedTextStrokeWidth(width);
}

void Document::setSelectedLineWidth(const QPen &pen)
{
    // The whole pen is passed on, not just its width.
    if (DocPage *p = page(m_currentPage))
        p->setSelectedLineWidth(pen);
}

void Document::setSelectedFillBrush(const QBrush &brush)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedFillBrush(brush);
}

void Document::setSelectedFieldName(const QString &text)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedFieldName(text);
}

void Document::setSelectedExportValue(const QString &text)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedExportValue(text);
}

void Document::setSelectedFieldValue(const QString &text)
{
    if (DocPage *p = page(m_currentPage))
        p->setSelectedFieldValue(text);
}

void Document::copySelection()
{
    if (DocPage *p = page(m_currentPage))
        p->copyToClipboard();
}

void Document::setAttachmentDescription(const QString &text, int number)
{
    // Pages whose widgets are not made yet are missing from m_pages. They are made first, so that
    // the walk covers the whole document and not just its beginning.
    completePages();
    // A page not loaded may be filled by a reading thread right now; an attachment the panel
    // lists lives on a page that was read and handed over.
    for (DocPage *p : std::as_const(m_pages)) {
        // The loaded test must stay on the left: it keeps the call away from a page that is still
        // being filled. The first page that reports success ends the search, and a number found
        // nowhere changes nothing.
        if (p->loaded && p->setAttachmentDescription(text, number))
            return;
    }
}

void Document::deleteAttachment(int number)
{
    completePages();
    for (DocPage *p : std::as_const(m_pages)) {
        // As in setAttachmentDescription(), pages not loaded are passed over, and at most one page
        // reports a deletion before the walk ends.
        if (p->loaded && p->deleteAttachmentShape(number))
            return;
    }
}

PdfShape Document::currentShape() const
{
    // The shape is returned by value. A caller tells the case without a page by the type None,
    // which comes with an invalid color, an empty name and a null rectangle.
    const DocPage *p = page(m_currentPage);
    return p ? p->currentShapeForInspector()
             : PdfShape(PdfShape::None, QColor(), QString(), QRectF());
}

bool Document::addImageAt(const QImage &image, const QPoint &pos)
{
    DocPage *p = page(m_currentPage);
    // A negative result of placeImage() means that the image was not placed. The tests run from
    // left to right, so a page not loaded is never given the image.
    if (!p || !p->loaded || p->placeImage(image, pos) < 0)
        return false;
    // Emitted only once the image is on the page, so a refused image causes no reload.
    emit needReloadPage(m_currentPage);
    return true;
}

bool Document::fieldNameInUse(const QString &name) const
{
    // Only loaded pages are searched, and nothing is loaded for the question: false means that no
    // loaded page holds the name.
    for (const DocPage *p : m_pages) {
        if (!p->loaded)
            continue;
        for (const PdfShape &s : p->shapes) {
            // The annotation test comes first because m_annot is read only for shapes that pass
            // it. Shapes with an annotation number of 0 or more do not count as a use of the name.
            // The comparison is exact, so "Name" and "name" are different fields.
            if (s.m_isAnnotation && s.m_annotNumber < 0 && s.m_annot->fieldName == name)
                return true;
        }
    }
    return false;
}

void Document::setFormPropertiesHost(FormPropertiesHost *host)
{
    m_formHost = host;
    // Each page holds its own copy of the pointer, so a change of host has to reach the pages as
    // well as m_formHost.
    for (DocPage *p : std::as_const(m_pages))
        p->formHost = host;
}
