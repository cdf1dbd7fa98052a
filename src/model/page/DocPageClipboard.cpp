// Deleting shapes, the clipboard (the document's shape clipboard and the system clipboard for
// text and images), pasting images, the form-field properties dialog and the combo-box
// choice. Deletions, pastes and new fields are undo steps.

#include "model/page/DocPage.h"

#include "core/DebugLog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QMimeData>
#include <QStringList>

void DocPage::deleteAllSelectShapes()
{
    if (editedIndex >= 0)
        return;
    int saved = currentIndex;
    pressedIndex = hoverIndex = -1;
    // The current shape counts as selected until it is let go here.
    if (currentIndex >= 0 && currentIndex < shapes.size())
        shapes[currentIndex].m_selected = true;
    currentIndex = -1;
    // Each shape is recorded at the index it has once the shapes before it are gone (as
    // if removed one after the other), and all go in one pass at the end: removing them
    // one by one would move the rest of the list once per shape.
    undo_st_t record;
    QVector<bool> removed(shapes.size(), false);
    int gone = 0;
    // With no popup open, closing one only clears the flag of the first shape of that name:
    // the first index of each name is looked up once instead of searching the page per shape.
    QHash<QString, int> firstOfName;
    if (notePopups.isEmpty()) {
        firstOfName.reserve(shapes.size());
        for (int i = int(shapes.size()) - 1; i >= 0; --i)
            firstOfName.insert(shapes.at(i).m_name, i);
    }
    for (int i = 0; i < shapes.size(); ++i) {
        if (!shapes.at(i).m_selected)
            continue;
        PdfShape &s = shapes[i];
        if (s.m_type == PdfShape::Attach && attachmentsPanel)
            attachmentsPanel->removeAttachmentByKey(int(s.m_annot->quadding));
        s.m_selected = false;
        s.m_popupOpen = false;
        ++gone;
        removed[i] = true;
        // The popup is closed without accepting its text (the shape is no longer open).
        if (notePopups.isEmpty())
            shapes[firstOfName.value(s.m_name, i)].m_popupOpen = false;
        else
            closeNotePopup(s.m_name);
        update(shapes.at(i).m_hitRect);
    }
    // The removed shapes move into the step, each at its index once those before it are gone.
    if (gone > 0) {
        QList<PdfShape> kept;
        kept.reserve(shapes.size() - gone);
        record.indices.reserve(gone);
        record.shapes.reserve(gone);
        record.created.reserve(gone);
        int before = 0;
        for (int i = 0; i < shapes.size(); ++i) {
            if (!removed.at(i))
                kept.append(std::move(shapes[i]));
            else
                record.append(i - before++, std::move(shapes[i]), 0);
        }
        shapes = std::move(kept);
    }
    if (!record.isEmpty()) {
        undoStack.push(record);
        emit addUndo(pageId);
    }
    multiSelection = false;
    if (saved >= shapes.size())
        saved = int(shapes.size()) - 1;
    if (saved >= 0)
        setCurrentShape(saved);
    emit reloadDoc();
}

void DocPage::deleteShapeForNo(int index)
{
    // Only a markup annotation's shapes share a number; a shape without one (-1) would
    // stand for every plain shape of the page.
    if (index < 0 || index >= shapes.size() || shapes.at(index).m_annotNumber < 0)
        return;
    const int number = shapes.at(index).m_annotNumber;
    int saved = currentIndex;
    pressedIndex = hoverIndex = currentIndex = -1;
    undo_st_t record;
    int i = 0;
    while (i < shapes.size()) {
        if (shapes.at(i).m_annotNumber != number) {
            ++i;
            continue;
        }
        PdfShape &s = shapes[i];
        s.m_selected = false;
        s.m_popupOpen = false;
        record.append(i, s, 0);
        const QString name = s.m_name;
        const QRect hit = s.m_hitRect;
        closeNotePopup(name);
        const int at = indexOfShape(name);
        if (at >= 0)
            shapes.removeAt(at);
        update(hit);
    }
    if (!record.isEmpty()) {
        undoStack.push(record);
        emit addUndo(pageId);
    }
    multiSelection = false;
    if (saved >= shapes.size())
        saved = int(shapes.size()) - 1;
    if (saved >= 0)
        setCurrentShape(saved);
    emit reloadDoc();
}

bool DocPage::deleteAttachmentShape(int key)
{
    for (int i = 0; i < shapes.size(); ++i) {
        const PdfShape &s = shapes.at(i);
        if (s.m_type == PdfShape::Attach && int(s.m_annot->quadding) == key) {
            deleteShapeForNo(i);
            return true;
        }
    }
    return false;
}

void DocPage::copyToClipboard()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!selectionRects.isEmpty()) {
        clipboard->setText(selectedText);
    } else if (currentIndex >= 0 && currentIndex < shapes.size()) {
        const PdfShape &s = shapes.at(currentIndex);
        if (s.m_type == PdfShape::Text)
            clipboard->setText(s.m_text);
        else if (s.m_type == PdfShape::Image)
            clipboard->setImage(s.m_image);
    }
    emit isCopyToClipboard();
}

void DocPage::cutToClipboard()
{
    if (currentIndex >= 0 && currentIndex < shapes.size()) {
        const PdfShape &s = shapes.at(currentIndex);
        if (s.m_type == PdfShape::Text)
            QApplication::clipboard()->setText(s.m_text);
        else if (s.m_type == PdfShape::Image)
            QApplication::clipboard()->setImage(s.m_image);
    }
    emit isCutToClipboard();
}

// The optional content of a layer chain without its tagged sections: a pasted copy is new
// content, which no structure element names, while it stays in the layers it was copied from.
static std::shared_ptr<const pdf_layer_t> untagged(const std::shared_ptr<const pdf_layer_t> &layer)
{
    bool tagged = false;
    int depth = 0;
    for (const pdf_layer_t *l = layer.get(); l && depth < 64; l = l->outer.get(), ++depth)
        tagged = tagged || l->isTag();
    if (!tagged)
        return layer;
    if (layer->isTag())
        return untagged(layer->outer);
    auto copy = std::make_shared<pdf_layer_t>(*layer);
    copy->outer = untagged(layer->outer);
    return copy;
}

void DocPage::pasteFromClipboard(const QList<PdfShape> &clipboard)
{
    pendingUndo.clear();
    if (clipboard.isEmpty()) {
        const QMimeData *data
            = clipboardSource ? clipboardSource() : QApplication::clipboard()->mimeData();
        if (data && data->hasImage()) {
            unSelectShapes();
            pasteImage(imageFromVariant(data->imageData()));
            emit reloadDoc();
        } else if (data && (data->hasHtml() || data->hasText())) {
            if (editedIndex < 0 || !textEditWidget) {
                unSelectShapes();
                emit addClipboardText(data->text());
            }
        } else {
            emit ShowMessage(tr("The clipboard doesn't contain an data"));
        }
        return;
    }
    unSelectShapes();
    int lastMet = -1;
    int lastNew = -1;
    bool metAny = false;
    // Each new number is the page's highest so far: it is looked up once, then counted on.
    int nextNumber = -1;
    for (const PdfShape &source : clipboard) {
        PdfShape c = source;
        c.m_layer = untagged(c.m_layer);
        if (c.m_annotNumber >= 0) {
            if (metAny && c.m_annotNumber == lastMet) {
                c.m_annotNumber = lastNew;
            } else {
                lastMet = c.m_annotNumber;
                nextNumber = nextNumber < 0 ? nextShapeNumber() : nextNumber + 1;
                lastNew = nextNumber;
                c.m_annotNumber = lastNew;
                metAny = true;
            }
        }
        // The clipboard's copies were made at the zoom of their page then: they take this
        // page's zoom, as the copies of an undo step do.
        c.setZoom(zoom, false, true);
        c.m_popupOpen = false;
        c.m_selected = true;
        c.m_name = nextShapeName();
        update(c.m_hitRect);
        pendingUndo.append(int(shapes.size()), c, 1);
        shapes.append(std::move(c));
    }
    pressedIndex = -1;
    currentIndex = int(shapes.size()) - 1;
    multiSelection = pendingUndo.indices.size() > 1;
    if (!pendingUndo.isEmpty())
        pushPendingUndo();
    emit reloadDoc();
}

int DocPage::placeImage(const QImage &image, const QPoint &pos)
{
    if (image.isNull())
        return -1;
    PdfShape s(PdfShape::Image, QColor(), QString(),
               QRectF(pos.x(), pos.y(), image.width(), image.height()));
    s.setImage(image);
    s.setZoom(zoom, false, false);
    addShape(s, false);
    const int index = int(shapes.size()) - 1;
    pendingUndo.clear();
    pendingUndo.append(index, shapes.at(index), 1);
    pushPendingUndo();
    update(shapes.at(index).m_hitRect);
    return index;
}

void DocPage::pasteImage(const QImage &image)
{
    placeImage(image, pressPoint);
}

QImage DocPage::imageFromVariant(const QVariant &value)
{
    if (value.canConvert<QImage>())
        return qvariant_cast<QImage>(value);
    return QImage();
}

void DocPage::showFormProperties(bool isNew)
{
    if (currentIndex < 0 || currentIndex >= shapes.size())
        return;
    const ToolMode saved = toolMode;
    toolMode = None;
    if (shapes.at(currentIndex).m_annotNumber >= 0) {
        openAnnotationPopup(currentIndex);
        toolMode = saved;
        return;
    }
    pendingUndo.clear();
    pendingUndo.append(currentIndex, shapes.at(currentIndex), isNew ? 1 : 0);
    pushPendingUndo();
    pdf_annot_props_t props = shapes.at(currentIndex).m_annot;
    if (formHost) {
        QStringList others;
        for (const PdfShape &s : std::as_const(shapes)) {
            const int k = s.m_annot->kind;
            if (s.m_isAnnotation && (k == 1 || (k >= 3 && k <= 6))
                && s.m_annot->fieldName != props.fieldName)
                others << s.m_annot->fieldName;
        }
        const QString name = shapes.at(currentIndex).m_name;
        formDialog = this;
        formHost->editField(this, systemFonts, props, others);
        formDialog = nullptr;
        // The dialog runs an event loop: the shape is found again by name.
        const int again = indexOfShape(name);
        if (again < 0) {
            toolMode = saved;
            return;
        }
        currentIndex = again;
        shapes[again].m_annot = props;
    }
    emit currentShapeChanged(shapes.at(currentIndex));
    toolMode = saved;
}

void DocPage::setComboBoxPopup(QAction *action)
{
    int i = pressedIndex;
    if (i < 0 && !m_comboShapeName.isEmpty())
        i = indexOfShape(m_comboShapeName);
    if (action && i >= 0 && i < shapes.size() && shapes.at(i).m_type == PdfShape::ComboBox) {
        PdfShape &s = shapes[i];
        const int k = int(s.m_annot->optionTexts.indexOf(action->text()));
        if (k < 0) {
            pressedIndex = -1;
            return;
        }
        pendingUndo.clear();
        pendingUndo.append(i, s, 0);
        pushPendingUndo();
        s.m_annot.edit().selectedIndex = k;
        s.m_annot.edit().value = action->text();
        if (k < s.m_annot->optionValues.size())
            s.m_annot.edit().exportValue = s.m_annot->optionValues.at(k);
        update(s.m_hitRect);
    }
    pressedIndex = -1;
}
