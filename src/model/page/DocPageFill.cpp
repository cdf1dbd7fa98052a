// Filling forms with the mouse while fields are locked: a press acts on the field, link or
// annotation under it (switching buttons, opening the field editor, a list row or a combo
// box's options, running actions) or starts a drag of the view or a text selection.

#include "model/page/DocPage.h"
#include "model/page/DocPageFieldKinds.h"

#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"

#include <QMouseEvent>

namespace {

using pagefields::isFormField;
using pagefields::isReadOnlyField;
using pagefields::kComboEditFlag;

// The arrow zone at the right of a combo box: a press there opens the option menu.
constexpr int kComboArrowWidth = 25;

// A field the user cannot see is no field for the mouse: a press there is a press on the
// page.
bool isHiddenField(const PdfShape &s)
{
    return isFormField(s) && !s.m_annot->visible;
}

} // namespace

void DocPage::pressInFillMode(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    int i = shapeAt(p);
    unSelectShapes();
    if (i >= 0 && isHiddenField(shapes.at(i)))
        i = -1;
    if (i >= 0) {
        PdfShape &s = shapes[i];
        if (s.m_annotNumber >= 0) {
            openAnnotationPopup(i);
            unSelectShapes();
            return;
        }
        // A read-only field runs its actions and changes nothing.
        if (isReadOnlyField(s) && s.m_type != PdfShape::PushButton) {
            emit runAction(s);
            return;
        }
        switch (s.m_type) {
        case PdfShape::Link:
        case PdfShape::PushButton:
            if (s.m_type == PdfShape::PushButton) {
                pressedButtonIndex = i;
                repaint(s.m_hitRect);
                setCursor(Qt::PointingHandCursor);
            }
            emit runAction(s);
            return;
        case PdfShape::RadioBox:
        case PdfShape::CheckBox:
            focusedField = i;
            toggleButtonField(i);
            setCursor(Qt::PointingHandCursor);
            emit runAction(shapes.at(i));
            return;
        case PdfShape::Sig:
            emit showSignatureDialog(s, i);
            return;
        case PdfShape::TextField:
            focusedField = i;
            editTextField(i);
            return;
        case PdfShape::ListBox:
            listBoxFieldMouseDown(s, p, i, event->modifiers());
            emit runAction(shapes.at(i));
            return;
        case PdfShape::ComboBox: {
            pressedIndex = i;
            const QRect hit = s.m_hitRect;
            const PdfShape copy = s;
            if ((s.m_annot->fieldFlags & kComboEditFlag) && p.x() <= hit.right() - kComboArrowWidth)
                editTextField(i);
            else
                showComboBoxPopup(copy);
            emit runAction(copy);
            return;
        }
        case PdfShape::Text:
            if (!selectTextMode) {
                textDragActive = true;
                setCursor(Qt::IBeamCursor);
                bandStart = p;
            }
            break;
        default:
            break;
        }
    }
    if (!textDragActive) {
        if (selectTextMode) {
            bandStart = p;
            setCursor(Qt::CrossCursor);
        } else {
            setCursor(Qt::ClosedHandCursor);
        }
    }
    rubberBandActive = true;
}

void DocPage::toggleButtonField(int index)
{
    PdfShape &s = shapes[index];
    pendingUndo.clear();
    pendingUndo.append(index, s, 0);
    s.m_annot.edit().checked = !s.m_annot->checked;
    if (s.m_annot->checked)
        switchOffSameNameButtons(s.m_annot->fieldName, index);
    pushPendingUndo();
    repaint(shapes.at(index).m_hitRect);
}

void DocPage::switchOffSameNameButtons(const QString &name, int index)
{
    for (int j = 0; j < shapes.size(); ++j) {
        PdfShape &s = shapes[j];
        if (j == index || (s.m_type != PdfShape::CheckBox && s.m_type != PdfShape::RadioBox)
            || s.m_annot->fieldName != name)
            continue;
        pendingUndo.append(j, s, 0);
        s.m_annot.edit().checked = false;
        repaint(s.m_hitRect);
    }
}

void DocPage::dragMove(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (rubberBandActive && !textDragActive && !selectTextMode) {
        emit moveDoc(bandEnd.x() - pressPoint.x(), bandEnd.y() - pressPoint.y());
        hoverIndex = -1;
        return;
    }
    if (rubberBandActive && textDragActive) {
        selectTextByDrag(p);
        return;
    }
    if (rubberBandActive) {
        selectTextInRect(p);
        return;
    }
    int i = shapeAt(p);
    if (i >= 0 && isHiddenField(shapes.at(i)))
        i = -1;
    const Qt::CursorShape idle = selectTextMode ? Qt::CrossCursor : Qt::OpenHandCursor;
    if (i < 0) {
        hoverIndex = -1;
        setCursor(idle);
        return;
    }
    const PdfShape &s = shapes.at(i);
    Qt::CursorShape cursor = idle;
    if (s.m_type == PdfShape::PushButton || s.m_annotNumber >= 0 || s.m_type == PdfShape::Link
        || s.m_type == PdfShape::Sig || s.m_type == PdfShape::RadioBox
        || s.m_type == PdfShape::CheckBox || s.m_type == PdfShape::ListBox) {
        cursor = Qt::PointingHandCursor;
    } else if (s.m_type == PdfShape::Text) {
        cursor = selectTextMode ? Qt::CrossCursor : Qt::IBeamCursor;
    } else if (s.m_type == PdfShape::ComboBox) {
        const bool arrow = p.x() > s.m_hitRect.right() - kComboArrowWidth;
        cursor = (s.m_annot->fieldFlags & kComboEditFlag) && !arrow ? Qt::IBeamCursor
                                                                    : Qt::PointingHandCursor;
    } else if (s.m_type == PdfShape::TextField) {
        cursor = Qt::IBeamCursor;
    }
    if (!(s.m_type == PdfShape::Text && selectTextMode))
        hoverIndex = i;
    setCursor(cursor);
    if (s.m_annotNumber >= 0)
        showNoteConnector(s.m_annotNumber);
}

void DocPage::releaseInFillMode(QMouseEvent *event)
{
    Q_UNUSED(event);
    if (pressedButtonIndex >= 0 && pressedButtonIndex < shapes.size()) {
        const QRect hit = shapes.at(pressedButtonIndex).m_hitRect;
        pressedButtonIndex = -1;
        repaint(hit);
    }
    pressedButtonIndex = -1;
    pressedIndex = -1;
    hoverIndex = -1;
    rubberBandActive = false;
    if (!selectionRects.isEmpty())
        emit isSelectedText();
}

namespace {

// The record of a field put back to its default value: the /DV it was read with, or the
// one its properties set (a new field's is empty); never a value filled in.
void resetFieldValue(pdf_annot_props_t &a, PdfShape::Type type)
{
    const QString &dv = a.defaultValue;
    switch (type) {
    case PdfShape::TextField:
        a.value = dv;
        break;
    case PdfShape::CheckBox:
    case PdfShape::RadioBox: {
        // On when the default names the button's own on state (a button without an export
        // value is on under the name Yes).
        const QString on = a.exportValue.isEmpty() || a.exportValue == QLatin1String("Off")
            ? QStringLiteral("Yes")
            : a.exportValue;
        // A default its properties set means this button whatever its export value.
        a.checked = !dv.isEmpty() && dv != QLatin1String("Off") && (dv == on || a.defaultEdited);
        break;
    }
    case PdfShape::ComboBox:
    case PdfShape::ListBox: {
        // The option the default value names, else none.
        int option = dv.isEmpty() ? -1 : int(a.optionValues.indexOf(dv));
        if (option < 0 && !dv.isEmpty())
            option = int(a.optionTexts.indexOf(dv));
        a.selectedIndices.clear();
        a.selectedIndex = option;
        a.value = option >= 0 ? a.optionTexts.at(option) : QString();
        if (option >= 0 && option < a.optionValues.size())
            a.exportValue = a.optionValues.at(option);
        if (option >= 0 && (a.fieldFlags & 0x200000))
            a.selectedIndices = {option};
        break;
    }
    default:
        break;
    }
}

} // namespace

bool DocPage::resetFormFields(const std::function<bool(const QString &)> &named)
{
    pendingUndo.clear();
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        if (!s.m_isAnnotation || s.m_annotNumber >= 0 || !isFormField(s)
            || !named(s.m_annot->fieldName))
            continue;
        pdf_annot_props_t reset = s.m_annot;
        resetFieldValue(reset, s.m_type);
        if (fieldValueKey(reset) == fieldValueKey(s.m_annot))
            continue;
        pendingUndo.append(i, s, 0);
        s.m_annot = std::move(reset);
        update(s.m_hitRect);
    }
    if (pendingUndo.isEmpty())
        return false;
    pushPendingUndo();
    return true;
}

bool DocPage::hideFormFields(const std::function<bool(const QString &)> &named, bool hide)
{
    pendingUndo.clear();
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        if (!s.m_isAnnotation || s.m_annotNumber >= 0 || !isFormField(s)
            || s.m_annot->visible == !hide || !named(s.m_annot->fieldName))
            continue;
        pendingUndo.append(i, s, 0);
        s.m_annot.edit().visible = !hide;
        update(s.m_hitRect);
    }
    if (pendingUndo.isEmpty())
        return false;
    pushPendingUndo();
    return true;
}
