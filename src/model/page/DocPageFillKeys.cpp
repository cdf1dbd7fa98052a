// Filling forms by keys while fields are locked: Tab and Shift+Tab go from field to field in
// the page's tab order (its /Tabs entry, else the order of its widgets), a text field opens
// its editor when it gets the focus, Space switches a check box or radio button and opens a
// combo box's list. The field with the focus has a dotted frame.

#include "model/page/DocPage.h"
#include "model/page/DocPageFieldKinds.h"

#include <QKeyEvent>

#include <algorithm>

namespace {

// The fields a user fills by keys: visible, not read-only, of a kind that takes a value.
bool takesKeyboardFocus(const PdfShape &s)
{
    return pagefields::takesValue(s) && s.m_annot->visible && !pagefields::isReadOnlyField(s);
}

} // namespace

QList<int> DocPage::fieldTabOrder() const
{
    QList<int> order;
    for (int i = 0; i < shapes.size(); ++i) {
        if (takesKeyboardFocus(shapes.at(i)))
            order << i;
    }
    // Rows: top to bottom, then left to right; columns: left to right, then top to bottom
    // (widget rectangles are in page pixels, y growing downwards). Ties keep widget order.
    const auto top = [this](int i) { return shapes.at(i).m_rect.top(); };
    const auto left = [this](int i) { return shapes.at(i).m_rect.left(); };
    if (tabOrder == QLatin1String("R")) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return top(a) != top(b) ? top(a) < top(b) : left(a) < left(b);
        });
    } else if (tabOrder == QLatin1String("C")) {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return left(a) != left(b) ? left(a) < left(b) : top(a) < top(b);
        });
    }
    return order;
}

bool DocPage::moveFieldFocus(int from, bool forward)
{
    const QList<int> order = fieldTabOrder();
    if (order.isEmpty())
        return false;
    const int at = int(order.indexOf(from));
    int next;
    if (at < 0)
        next = forward ? 0 : int(order.size()) - 1;
    else
        next = int((at + (forward ? 1 : order.size() - 1)) % order.size());
    const int index = order.at(next);
    if (focusedField >= 0 && focusedField < shapes.size())
        update(shapes.at(focusedField).m_hitRect.adjusted(-3, -3, 3, 3));
    focusedField = index;
    const PdfShape &s = shapes.at(index);
    if (s.m_type == PdfShape::TextField || pagefields::isEditableCombo(s)) {
        editTextField(index);
    } else {
        setFocus(Qt::TabFocusReason);
        update(s.m_hitRect.adjusted(-3, -3, 3, 3));
    }
    return true;
}

bool DocPage::focusNextPrevChild(bool next)
{
    if (loaded && lockFields && !selectTextMode && editedIndex < 0
        && moveFieldFocus(focusedField, next))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void DocPage::keyPressEvent(QKeyEvent *event)
{
    const bool fieldKey = event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
    if (!fieldKey || !loaded || !lockFields || focusedField < 0 || focusedField >= shapes.size()
        || !takesKeyboardFocus(shapes.at(focusedField))) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const PdfShape &s = shapes.at(focusedField);
    if (s.m_type == PdfShape::CheckBox || s.m_type == PdfShape::RadioBox) {
        toggleButtonField(focusedField);
        emit runAction(shapes.at(focusedField));
    } else if (s.m_type == PdfShape::ComboBox) {
        const PdfShape copy = s; // the list's choice may change the page's shapes
        showComboBoxPopup(copy);
    }
}
