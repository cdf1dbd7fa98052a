// Undo and redo on one page. A step holds copies of the shapes a change touched, taken
// before it, and finds them again by their unique names; entries are applied from the last
// to the first, so a step recorded while shapes were removed one after the other puts every
// shape back where it was.

#include "model/page/DocPage.h"

#include <QHash>

#include <vector>

void DocPage::restoreShape(PdfShape shape, int index)
{
    shape.m_selected = false;
    shape.m_popupOpen = false;
    if (index >= 0 && index < shapes.size())
        shapes.insert(index, shape);
    else
        shapes.append(shape);
}

// With no note popup open, closing one only clears the shape's flag and touches nothing else,
// so the entries can be worked through on a list of positions instead of on the shapes
// themselves, and the page's list built once at the end. The order of the result and the
// inverse step are those of the entry-by-entry walk below; a step over thousands of shapes
// would otherwise move the whole list once per shape.
void DocPage::applyRecordInOnePass(const undo_st_t &record, undo_st_t &inverse, bool deselect,
                                   int n)
{
    QList<PdfShape> pool = shapes;
    std::vector<qsizetype> order(size_t(pool.size()));
    for (qsizetype i = 0; i < pool.size(); ++i)
        order[size_t(i)] = i;
    // How many shapes carry each name: a name not on the page needs no search.
    QHash<QString, int> present;
    present.reserve(pool.size() + n);
    for (const PdfShape &shape : std::as_const(pool))
        ++present[shape.m_name];
    const auto size = [&order]() { return int(order.size()); };
    const auto at
        = [&pool, &order](int i) -> const PdfShape & { return pool.at(order[size_t(i)]); };
    const auto find = [&](int t, const QString &name) {
        if (t >= 0 && t < size() && at(t).m_name == name)
            return t;
        if (present.value(name) <= 0)
            return -1;
        for (int i = 0; i < size(); ++i) {
            if (at(i).m_name == name)
                return i;
        }
        return -1;
    };
    // Closing a popup clears the flag of the first shape of that name; only another shape of
    // the same name can keep it.
    const auto clearPopupFlag = [&](const QString &name) {
        if (present.value(name) <= 1)
            return;
        const int i = find(-1, name);
        if (i >= 0)
            pool[order[size_t(i)]].m_popupOpen = false;
    };
    const auto removeAt = [&](int i) {
        const auto it = present.find(at(i).m_name);
        if (it != present.end() && --it.value() <= 0)
            present.erase(it);
        order.erase(order.begin() + i);
    };
    const auto insertAt = [&](int i, const PdfShape &shape) {
        ++present[shape.m_name];
        pool.append(shape);
        order.insert(order.begin() + i, pool.size() - 1);
    };
    for (int k = n - 1; k >= 0; --k) {
        PdfShape s = record.shapes.at(k);
        const int t = record.indices.at(k);
        const bool created = record.created.at(k) != 0;
        if (s.m_zoom != zoom)
            s.setZoom(zoom, false, true);
        const int e = find(t, s.m_name);
        if (created) {
            if (e < 0)
                continue;
            inverse.append(e, at(e), 0);
            clearPopupFlag(s.m_name);
            if (at(e).m_type == PdfShape::Attach && attachmentsPanel)
                attachmentsPanel->removeAttachmentByKey(int(at(e).m_annot.quadding));
            removeAt(e);
            continue;
        }
        if (deselect) {
            s.m_selected = false;
            s.m_popupOpen = false;
        }
        if (e < 0) {
            if (s.m_type == PdfShape::Attach && attachmentsPanel) {
                pdf_attachment_t a;
                a.name = s.m_annot.fileName;
                a.description = s.m_annot.contents;
                a.sizeText = attachmentSizeText(s.m_annot.fileData.size());
                a.fileData = s.m_annot.fileData;
                a.documentLevel = false;
                a.key = qint32(s.m_annot.quadding);
                attachmentsPanel->addAttachment(a);
            }
            const int to = t >= 0 && t < size() ? t : size();
            insertAt(to, s);
            inverse.append(to, s, 1);
        } else if (e == t) {
            inverse.append(e, at(e), 0);
            removeAt(e);
            insertAt(e, s);
        } else {
            inverse.append(e, at(e), 0);
            clearPopupFlag(s.m_name);
            removeAt(e);
            const int to = t >= 0 && t < size() ? t : size();
            insertAt(to, s);
        }
    }
    QList<PdfShape> result;
    result.reserve(qsizetype(order.size()));
    for (const qsizetype i : order)
        result.append(std::move(pool[i]));
    shapes = std::move(result);
    if (currentIndex >= shapes.size())
        currentIndex = -1;
    pressedIndex = hoverIndex = -1;
}

void DocPage::applyRecord(const undo_st_t &record, undo_st_t &inverse, bool deselect)
{
    const auto stillAt = [this](int index, const QString &name) {
        return index >= 0 && index < shapes.size() && shapes.at(index).m_name == name;
    };
    const int n
        = int(std::min({record.indices.size(), record.shapes.size(), record.created.size()}));
    // A small step keeps changing the shapes where they stand.
    if (n >= 64 && notePopups.isEmpty()) {
        applyRecordInOnePass(record, inverse, deselect, n);
        return;
    }
    for (int k = n - 1; k >= 0; --k) {
        PdfShape s = record.shapes.at(k);
        const int t = record.indices.at(k);
        const bool created = record.created.at(k) != 0;
        // A copy taken at another zoom is brought to the page's (rebuilding its zoom copies
        // only then: that is most of the cost of a step over many shapes).
        if (s.m_zoom != zoom)
            s.setZoom(zoom, false, true);
        // Most entries still stand at their index: look there before searching the list.
        const int e = t >= 0 && t < shapes.size() && shapes.at(t).m_name == s.m_name
            ? t
            : indexOfShape(s.m_name);
        if (created) {
            // The step made this shape: it goes, and the inverse puts it back.
            if (e < 0)
                continue;
            inverse.append(e, shapes.at(e), 0);
            closeNotePopup(s.m_name);
            // Closing a popup leaves the list as it was, mostly: look where the shape stood
            // before searching the whole page (a step over many shapes would search once
            // per shape).
            const int again = stillAt(e, s.m_name) ? e : indexOfShape(s.m_name);
            if (again < 0)
                continue;
            if (shapes.at(again).m_type == PdfShape::Attach && attachmentsPanel)
                attachmentsPanel->removeAttachmentByKey(int(shapes.at(again).m_annot.quadding));
            shapes.removeAt(again);
            continue;
        }
        if (deselect) {
            s.m_selected = false;
            s.m_popupOpen = false;
        }
        if (e < 0) {
            // The step removed it: it comes back where it was, and the inverse removes it.
            if (s.m_type == PdfShape::Attach && attachmentsPanel) {
                pdf_attachment_t a;
                a.name = s.m_annot.fileName;
                a.description = s.m_annot.contents;
                a.sizeText = attachmentSizeText(s.m_annot.fileData.size());
                a.fileData = s.m_annot.fileData;
                a.documentLevel = false;
                a.key = qint32(s.m_annot.quadding);
                attachmentsPanel->addAttachment(a);
            }
            const int at = t >= 0 && t < shapes.size() ? t : int(shapes.size());
            shapes.insert(at, s);
            inverse.append(at, s, 1);
        } else if (e == t) {
            inverse.append(e, shapes.at(e), 0);
            shapes[e] = s;
        } else {
            inverse.append(e, shapes.at(e), 0);
            closeNotePopup(s.m_name);
            const int again = stillAt(e, s.m_name) ? e : indexOfShape(s.m_name);
            if (again >= 0)
                shapes.removeAt(again);
            const int at = t >= 0 && t < shapes.size() ? t : int(shapes.size());
            shapes.insert(at, s);
        }
    }
    if (currentIndex >= shapes.size())
        currentIndex = -1;
    pressedIndex = hoverIndex = -1;
}

void DocPage::undo()
{
    if (undoStack.isEmpty())
        return;
    if (editedIndex >= 0) {
        // Undo with the in-place editor open takes back only the typing.
        closeEditor(0);
        return;
    }
    inverseUndo.clear();
    // Accepting an open popup records its text as a step of its own, which is then the one
    // undone here.
    closeAllNotePopups();
    if (undoStack.isEmpty())
        return;
    pendingUndo = undoStack.pop();
    applyRecord(pendingUndo, inverseUndo, true);
    if (!inverseUndo.isEmpty()) {
        redoStack.push(inverseUndo);
        emit addRedo(pageId);
    }
    update();
    emit reloadDoc();
}

void DocPage::redo()
{
    if (redoStack.isEmpty())
        return;
    if (editedIndex >= 0) {
        // The editor's text is applied; the step stays for the next call.
        closeEditor(3);
        return;
    }
    inverseUndo.clear();
    pendingUndo = redoStack.pop();
    applyRecord(pendingUndo, inverseUndo, false);
    if (!inverseUndo.isEmpty()) {
        undoStack.push(inverseUndo);
        emit addUndo(pageId);
    }
    update();
    emit reloadDoc();
}
