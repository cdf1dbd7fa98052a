// The popup windows of markup annotations on one page: opening the popup of an annotation,
// taking what the user typed back into the annotation as one undo step, closing popups,
// keeping them at the height of their annotations and pointing the connector at them.

#include "model/page/DocPage.h"

#include "pdf/crypt/PdfDocumentId.h"

namespace {

bool isNoteRecord(const PdfShape &s)
{
    return s.m_type == PdfShape::Popup || s.m_type == PdfShape::Highlight;
}

// A note's values as its popup window exchanges them.
struct NoteValues
{
    QColor color;
    QString contents;
    QString author;
    QString subject;
    double opacity = 1;
    bool locked = false;

    bool operator==(const NoteValues &) const = default;
};

NoteValues storedNote(const pdf_annot_props_t &a)
{
    return {a.backgroundColor, a.contents, a.author, a.fieldName, a.opacity, a.locked};
}

// What the window shows; starting from the stored values, a window that gives nothing back
// changes nothing.
NoteValues shownNote(const NoteWindow &window, const pdf_annot_props_t &a)
{
    NoteValues v = storedNote(a);
    window.getNote(v.color, v.contents, v.author, v.subject, v.opacity, v.locked);
    return v;
}

} // namespace

void DocPage::openAnnotationPopup(int index)
{
    if (index < 0 || index >= shapes.size())
        return;
    const int n = shapes.at(index).m_annotNumber;
    if (n < 0)
        return;
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        if (s.m_annotNumber != n)
            continue;
        if (isNoteRecord(s)) {
            openNotePopup(s);
            return;
        }
        if (s.m_type == PdfShape::Attach) {
            saveAttachmentAs(this, s);
            return;
        }
    }
}

void DocPage::acceptNotePopup(PdfShape &record, bool closeAfter)
{
    int entry = -1;
    for (int k = 0; k < notePopups.size(); ++k) {
        if (notePopups.at(k).name == record.m_name) {
            entry = k;
            break;
        }
    }
    if (entry < 0)
        return;
    const QPointer<NoteWindow> window = notePopups.at(entry).window;
    if (window) {
        const NoteValues shown = shownNote(*window, record.m_annot);
        const QColor &color = shown.color;
        // Closing a popup accepts it again (its close button accepts, then its hiding does):
        // values that equal the stored ones are no change, no step and no new date.
        if (shown != storedNote(record.m_annot)) {
            const int n = record.m_annotNumber;
            pendingUndo.clear();
            for (int i = 0; i < shapes.size(); ++i) {
                if (n >= 0 ? shapes.at(i).m_annotNumber == n : shapes.at(i).m_name == record.m_name)
                    pendingUndo.append(i, shapes.at(i), 0);
            }
            // Changed after the step took its copies, which then keep the record as it was.
            pdf_annot_props_t &a = record.m_annot.edit();
            a.backgroundColor = color;
            a.contents = shown.contents;
            a.author = shown.author;
            a.fieldName = shown.subject;
            a.opacity = shown.opacity;
            a.locked = shown.locked;
            if (a.creationDate.isEmpty())
                a.creationDate = pdfCurrentDate();
            a.value = pdfCurrentDate();
            if (a.subtype != QLatin1String("Stamp")) {
                for (PdfShape &s : shapes) {
                    if (n < 0 || s.m_annotNumber != n || !s.m_drawn)
                        continue;
                    if (s.m_brush.style() == Qt::NoBrush) {
                        s.m_pen = QPen(color);
                    } else {
                        QColor c = color;
                        c.setAlpha(s.m_brush.color().alpha());
                        s.m_brush.setColor(c);
                    }
                    update(s.m_hitRect);
                    break;
                }
            }
            if (!pendingUndo.isEmpty()) {
                pushPendingUndo();
                emit currentShapeChanged(record);
            }
            pendingUndo.clear();
        }
    }
    if (closeAfter) {
        if (window)
            window->deleteLater();
        notePopups.removeAt(entry);
    }
}

bool DocPage::notePopupHoldsTypedText() const
{
    for (const NotePopupEntry &e : notePopups) {
        const int i = e.window ? indexOfShape(e.name) : -1;
        if (i >= 0
            && shownNote(*e.window, shapes.at(i).m_annot) != storedNote(shapes.at(i).m_annot))
            return true;
    }
    return false;
}

void DocPage::isAccept(const QString &name)
{
    const int i = indexOfShape(name);
    if (i < 0 || !shapes.at(i).m_popupOpen)
        return;
    acceptNotePopup(shapes[i], false);
}

void DocPage::acceptAllNotePopups()
{
    const QVector<NotePopupEntry> popups = notePopups;
    for (const NotePopupEntry &e : popups)
        isAccept(e.name);
}

void DocPage::closeNotePopup(const QString &name)
{
    for (int k = 0; k < notePopups.size(); ++k) {
        if (notePopups.at(k).name != name)
            continue;
        const QPointer<NoteWindow> window = notePopups.at(k).window;
        if (window)
            disconnect(window, nullptr, this, nullptr);
        isAccept(name);
        if (window) {
            window->closeWindow();
            window->deleteLater();
        }
        // Accepting does not touch the list; find the entry again all the same.
        for (int j = 0; j < notePopups.size(); ++j) {
            if (notePopups.at(j).name == name) {
                notePopups.removeAt(j);
                break;
            }
        }
        break;
    }
    const int i = indexOfShape(name);
    if (i >= 0)
        shapes[i].m_popupOpen = false;
    // Text typed and typed away again leaves no step: the window's mark follows all the same.
    emit editedTextChanged();
}

void DocPage::closeAllNotePopups()
{
    const QVector<NotePopupEntry> popups = notePopups;
    for (const NotePopupEntry &e : popups) {
        if (e.window)
            disconnect(e.window, nullptr, this, nullptr);
        isAccept(e.name);
        if (e.window) {
            e.window->closeWindow();
            e.window->deleteLater();
        }
    }
    notePopups.clear();
    for (PdfShape &s : shapes)
        s.m_popupOpen = false;
    if (!popups.isEmpty())
        emit editedTextChanged();
    if (!connectorName.isEmpty()) {
        connectorName.clear();
        if (connectorHost)
            connectorHost->setHighlightVisible(false);
        update();
    }
}

void DocPage::IsClose(const QString &name)
{
    const int i = indexOfShape(name);
    if (i < 0 || !shapes.at(i).m_popupOpen)
        return;
    closeNotePopup(name);
    const int again = indexOfShape(name);
    if (again >= 0)
        shapes[again].m_popupOpen = false;
    connectorName.clear();
    if (connectorHost)
        connectorHost->setHighlightVisible(false);
    connectorRect = QRect();
    update();
}

void DocPage::isNeedDrawArrow(const QString &name, const QRect &rect)
{
    if (name.isEmpty() && connectorHost)
        connectorHost->setHighlightVisible(false);
    connectorName = name;
    connectorRect = rect;
    update();
}

void DocPage::showNoteConnector(int annotNumber)
{
    for (const PdfShape &s : std::as_const(shapes)) {
        if (s.m_annotNumber != annotNumber || !isNoteRecord(s))
            continue;
        if (!s.m_popupOpen)
            return;
        for (const NotePopupEntry &e : std::as_const(notePopups)) {
            if (e.name != s.m_name || !e.window)
                continue;
            connectorRect = e.window->windowGeometry();
            connectorName = s.m_name;
            update();
            return;
        }
        return;
    }
}

void DocPage::repositionNotePopups()
{
    if (notePopups.isEmpty())
        return;
    connectorName.clear();
    if (connectorHost)
        connectorHost->setHighlightVisible(false);
    QWidget *host = connectorHost ? connectorHost->popupParent() : nullptr;
    if (!host)
        return;
    for (const NotePopupEntry &e : std::as_const(notePopups)) {
        const int i = indexOfShape(e.name);
        if (i < 0 || !shapes.at(i).m_popupOpen)
            return;
        if (!e.window)
            continue;
        // Popups follow their annotations vertically and keep their horizontal place.
        const int x = e.window->position().x();
        const QPoint top = host->mapFromGlobal(mapToGlobal(shapes.at(i).m_hitRect.topLeft()));
        e.window->moveTo(QPoint(x, top.y()));
    }
}
