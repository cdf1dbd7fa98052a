// Undo and redo on one page. A step holds copies of the shapes a change touched, taken
// before it (only the names of those it added), and finds them again by their unique names;
// entries are applied from the last to the first, so a step recorded while shapes were
// removed one after the other puts every shape back where it was.

#include "model/page/DocPage.h"

#include "model/page/PositionTree.h"

#include <QMultiHash>

#include <cstring>
#include <vector>

namespace {

// A file-attachment annotation that comes back lists its file in the attachments panel again.
void addAttachmentBack(AttachmentsPanelHost *panel, const PdfShape &s)
{
    if (s.m_type != PdfShape::Attach || !panel)
        return;
    pdf_attachment_t a;
    a.name = s.m_annot->fileName;
    a.description = s.m_annot->contents;
    a.sizeText = attachmentSizeText(s.m_annot->fileData.size());
    a.fileData = s.m_annot->fileData;
    a.documentLevel = false;
    a.key = qint32(s.m_annot->quadding);
    panel->addAttachment(a);
}

// Exchanges two shapes byte for byte. A shape may be moved by copying its bytes (see its
// Q_DECLARE_TYPEINFO), which is one copy of the bytes instead of moving each member.
void exchangeShapes(PdfShape &a, PdfShape &b)
{
    alignas(PdfShape) unsigned char held[sizeof(PdfShape)];
    std::memcpy(held, static_cast<void *>(&a), sizeof(PdfShape));
    std::memcpy(static_cast<void *>(&a), static_cast<const void *>(&b), sizeof(PdfShape));
    std::memcpy(static_cast<void *>(&b), held, sizeof(PdfShape));
}

} // namespace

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
// so the entries are worked through on a tree of positions instead of on the shapes
// themselves, and the page's list is built once at the end: a step over thousands of shapes
// would otherwise move the whole list once per shape, and looking a shape up by name would
// search it. The order of the result and the inverse step are those of the entry-by-entry
// walk below. Shapes are moved, not copied: the stretch of the list that keeps its place stays
// where it is (a step that only edits shapes replaces them in place, so that a reference to a
// shape stays good across it as it did), and the rest is built once.
void DocPage::applyRecordInOnePass(undo_st_t &record, undo_st_t &inverse, bool deselect, int n)
{
    const int count = int(shapes.size());
    PositionTree order(count);
    // The page's shapes that the step takes away are moved into the inverse step, and the
    // step's copies onto the page, each straight from the step's list.
    PdfShape *page = shapes.data();
    PdfShape *copies = record.shapes.data();
    // Items below count are the page's shapes, the others the copies put in by the step:
    // item count + j is the step's copy addedFrom[j].
    std::vector<int> addedFrom;
    addedFrom.reserve(size_t(n));
    const auto added = [&](int j) -> PdfShape & { return copies[addedFrom[size_t(j)]]; };
    std::vector<char> flagCleared(size_t(count), 0);
    const auto shapeOf = [&](int item) -> const PdfShape & {
        return item < count ? page[item] : added(item - count);
    };
    // The items of each name, made on the first look-up that misses the recorded index.
    QMultiHash<QString, int> byName;
    bool named = false;
    const auto nameIndex = [&] {
        if (named)
            return;
        named = true;
        byName.reserve(order.size() + n);
        for (const int item : order.sequence())
            byName.insert(shapeOf(item).m_name, item);
    };
    // The first position holding the name, or -1.
    const auto first = [&](const QString &name) {
        nameIndex();
        int best = -1;
        for (auto [it, end] = byName.equal_range(name); it != end; ++it) {
            const int pos = order.positionOf(it.value());
            if (best < 0 || pos < best)
                best = pos;
        }
        return best;
    };
    const auto find = [&](int t, const QString &name) {
        if (t >= 0 && t < order.size() && shapeOf(order.at(t)).m_name == name)
            return t;
        return first(name);
    };
    // Closing a popup clears the flag of the first shape of that name; the shape at `taken`
    // leaves the page with the flag it had.
    const auto clearPopupFlag = [&](const QString &name, int taken) {
        const int pos = first(name);
        if (pos < 0 || pos == taken)
            return;
        const int item = order.at(pos);
        if (item < count)
            flagCleared[size_t(item)] = 1;
        else
            added(item - count).m_popupOpen = false;
    };
    // Takes the shape at a position off the page into the inverse step.
    const auto takeAt = [&](int pos) {
        const int item = order.at(pos);
        PdfShape &shape = item < count ? page[item] : added(item - count);
        if (named)
            byName.remove(shape.m_name, item);
        order.erase(pos);
        if (item < count && flagCleared[size_t(item)])
            shape.m_popupOpen = false;
        inverse.append(pos, std::move(shape), 0);
    };
    // Puts the last of the added copies at a position.
    const auto insertAt = [&](int pos) {
        const int item = order.insert(pos);
        if (named)
            byName.insert(copies[addedFrom.back()].m_name, item);
    };
    for (int k = n - 1; k >= 0; --k) {
        const QString name = record.nameAt(k);
        const int t = record.indices.at(k);
        const bool created = record.created.at(k) != 0;
        const int e = find(t, name);
        if (created) {
            if (e < 0)
                continue;
            clearPopupFlag(name, e);
            const PdfShape &gone = shapeOf(order.at(e));
            if (gone.m_type == PdfShape::Attach && attachmentsPanel)
                attachmentsPanel->removeAttachmentByKey(int(gone.m_annot->quadding));
            takeAt(e);
            continue;
        }
        const int slot = record.places.at(k);
        addedFrom.push_back(slot);
        PdfShape &s = copies[slot];
        if (s.m_zoom != zoom)
            s.setZoom(zoom, false, true);
        if (deselect) {
            s.m_selected = false;
            s.m_popupOpen = false;
        }
        if (e < 0) {
            addAttachmentBack(attachmentsPanel, s);
            const int to = t >= 0 && t < order.size() ? t : order.size();
            inverse.append(to, s, 1);
            insertAt(to);
        } else if (e == t) {
            takeAt(e);
            insertAt(e);
        } else {
            clearPopupFlag(s.m_name, e);
            takeAt(e);
            const int to = t >= 0 && t < order.size() ? t : order.size();
            insertAt(to);
        }
    }
    // The shapes that keep their place at the start and at the end of the list (or whose
    // place the step's copy takes) stay where they are; only the stretch between is built again.
    const std::vector<int> result = order.sequence();
    const int total = int(result.size());
    std::vector<char> kept(size_t(count), 0);
    for (const int item : result) {
        if (item < count)
            kept[size_t(item)] = 1;
    }
    // Whether position `pos` of the result can stay in slot `slot` of the page's list.
    const auto stays = [&](int pos, int slot) {
        const int item = result[size_t(pos)];
        return item == slot || (item >= count && !kept[size_t(slot)]);
    };
    int prefix = 0;
    while (prefix < count && prefix < total && stays(prefix, prefix))
        ++prefix;
    int suffix = 0;
    while (suffix < count - prefix && suffix < total - prefix
           && stays(total - 1 - suffix, count - 1 - suffix))
        ++suffix;
    const auto place = [&](int pos, PdfShape &slot) {
        const int item = result[size_t(pos)];
        if (item >= count)
            slot = std::move(added(item - count));
        else if (flagCleared[size_t(item)])
            slot.m_popupOpen = false;
    };
    for (int i = 0; i < prefix; ++i)
        place(i, page[i]);
    for (int j = 0; j < suffix; ++j)
        place(total - 1 - j, page[count - 1 - j]);
    // The stretch between, taken out first: its slots hold shapes it still moves.
    QList<PdfShape> middle;
    middle.reserve(total - prefix - suffix);
    for (int i = prefix; i < total - suffix; ++i) {
        const int item = result[size_t(i)];
        if (item >= count) {
            middle.append(std::move(added(item - count)));
        } else {
            middle.append(std::move(page[item]));
            if (flagCleared[size_t(item)])
                middle.last().m_popupOpen = false;
        }
    }
    const int oldMiddle = count - prefix - suffix;
    const int newMiddle = int(middle.size());
    if (prefix == 0 && suffix == 0) {
        shapes = std::move(middle);
    } else if (suffix == 0) {
        shapes.resize(prefix);
        if (shapes.capacity() < total) {
            // A list's reserve() copies every shape it holds into the new room: the kept
            // start is moved into a list of the whole size instead.
            QList<PdfShape> all;
            all.reserve(total);
            for (PdfShape &s : shapes)
                all.append(std::move(s));
            shapes = std::move(all);
        }
        shapes.append(std::move(middle));
    } else {
        if (newMiddle < oldMiddle)
            shapes.remove(prefix + newMiddle, oldMiddle - newMiddle);
        else if (newMiddle > oldMiddle)
            shapes.insert(prefix + oldMiddle, newMiddle - oldMiddle, PdfShape());
        page = shapes.data();
        for (int i = 0; i < newMiddle; ++i)
            page[prefix + i] = std::move(middle[i]);
    }
    if (currentIndex >= shapes.size())
        currentIndex = -1;
    pressedIndex = hoverIndex = -1;
}

bool DocPage::applyRecordInPlace(undo_st_t &record, undo_st_t &inverse, bool deselect, int n)
{
    const int count = int(shapes.size());
    if (n == 0 || !inverse.isEmpty() || !record.names.isEmpty() || record.indices.size() != n
        || record.created.size() != n || record.places.size() != n || record.shapes.size() != n)
        return false;
    std::vector<char> seen(size_t(count), 0), used(size_t(n), 0);
    for (int k = 0; k < n; ++k) {
        const int t = record.indices.at(k);
        const int slot = record.places.at(k);
        if (record.created.at(k) != 0 || t < 0 || t >= count || seen[size_t(t)] || slot < 0
            || slot >= n || used[size_t(slot)]
            || shapes.at(t).m_name != record.shapes.at(slot).m_name)
            return false;
        seen[size_t(t)] = 1;
        used[size_t(slot)] = 1;
    }
    PdfShape *page = shapes.data();
    PdfShape *copies = record.shapes.data();
    for (int k = 0; k < n; ++k) {
        PdfShape &s = copies[record.places.at(k)];
        if (s.m_zoom != zoom)
            s.setZoom(zoom, false, true);
        if (deselect) {
            s.m_selected = false;
            s.m_popupOpen = false;
        }
        exchangeShapes(page[record.indices.at(k)], s);
    }
    inverse = std::move(record);
    record.clear();
    if (currentIndex >= shapes.size())
        currentIndex = -1;
    pressedIndex = hoverIndex = -1;
    return true;
}

void DocPage::applyRecord(undo_st_t &record, undo_st_t &inverse, bool deselect)
{
    const auto stillAt = [this](int index, const QString &name) {
        return index >= 0 && index < shapes.size() && shapes.at(index).m_name == name;
    };
    const int n = record.size();
    // An open note popup is accepted when its shape goes, which may record a step of its own
    // and change the shapes: such a step is applied entry by entry.
    if (notePopups.isEmpty()) {
        if (applyRecordInPlace(record, inverse, deselect, n))
            return;
        inverse.indices.reserve(inverse.indices.size() + n);
        inverse.created.reserve(inverse.created.size() + n);
        inverse.places.reserve(inverse.places.size() + n);
        // Most entries of a step are of one kind: room for the copies is made at once, and
        // given back when the inverse holds mostly names.
        inverse.shapes.reserve(inverse.shapes.size() + n);
        applyRecordInOnePass(record, inverse, deselect, n);
        if (inverse.shapes.capacity() > 2 * inverse.shapes.size())
            inverse.shapes.squeeze();
        return;
    }
    for (int k = n - 1; k >= 0; --k) {
        const QString name = record.nameAt(k);
        const int t = record.indices.at(k);
        const bool created = record.created.at(k) != 0;
        // Most entries still stand at their index: look there before searching the list.
        const int e = stillAt(t, name) ? t : indexOfShape(name);
        if (created) {
            // The step made this shape: it goes, and the inverse puts it back.
            if (e < 0)
                continue;
            inverse.append(e, shapes.at(e), 0);
            closeNotePopup(name);
            // Closing a popup leaves the list as it was, mostly: look where the shape stood
            // before searching the whole page (a step over many shapes would search once
            // per shape).
            const int again = stillAt(e, name) ? e : indexOfShape(name);
            if (again < 0)
                continue;
            if (shapes.at(again).m_type == PdfShape::Attach && attachmentsPanel)
                attachmentsPanel->removeAttachmentByKey(int(shapes.at(again).m_annot->quadding));
            shapes.removeAt(again);
            continue;
        }
        PdfShape s = record.shapes.at(record.places.at(k));
        // A copy taken at another zoom is brought to the page's (rebuilding its zoom copies
        // only then: that is most of the cost of a step over many shapes).
        if (s.m_zoom != zoom)
            s.setZoom(zoom, false, true);
        if (deselect) {
            s.m_selected = false;
            s.m_popupOpen = false;
        }
        if (e < 0) {
            // The step removed it: it comes back where it was, and the inverse removes it.
            addAttachmentBack(attachmentsPanel, s);
            const int at = t >= 0 && t < shapes.size() ? t : int(shapes.size());
            shapes.insert(at, s);
            inverse.append(at, s, 1);
        } else if (e == t) {
            inverse.append(e, shapes.at(e), 0);
            shapes[e] = s;
        } else {
            inverse.append(e, shapes.at(e), 0);
            closeNotePopup(name);
            const int again = stillAt(e, name) ? e : indexOfShape(name);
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
    // The step is applied from a list of its own (a popup accepted on the way records into
    // the pending list), and nothing is left pending.
    undo_st_t step = undoStack.pop();
    pendingUndo.clear();
    applyRecord(step, inverseUndo, true);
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
    undo_st_t step = redoStack.pop();
    pendingUndo.clear();
    applyRecord(step, inverseUndo, false);
    if (!inverseUndo.isEmpty()) {
        undoStack.push(inverseUndo);
        emit addUndo(pageId);
    }
    update();
    emit reloadDoc();
}
