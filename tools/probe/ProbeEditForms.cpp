// The edit script's verbs over form fields, as a user fills them with the mouse while fields
// are locked: presses on the widgets (check boxes, radio buttons, list rows), the option
// menu of a combo box and the in-place field editor. No action of a field runs.
#include "ProbeEdit.h"

#include "model/Document.h"
#include "model/edit/QPDFLineEdit.h"
#include "model/page/DocPage.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

constexpr int kReadOnlyFlag = 0x1;
constexpr int kComboEditFlag = 0x40000;

struct Widget
{
    DocPage *page = nullptr;
    int pageIndex = -1;
    int index = -1;
    PdfShape &shape() const { return page->shapes[index]; }
};

// Every widget of the field, in page order; every page is read first.
QList<Widget> fieldWidgets(EditSession &s, const QString &name)
{
    QList<Widget> out;
    for (int i = 0; i < s.doc->pageCount(); ++i) {
        if (!s.ensureLoaded(i))
            continue;
        DocPage *p = s.doc->page(i);
        for (int j = 0; j < p->shapes.size(); ++j) {
            const PdfShape &shape = p->shapes.at(j);
            if (shape.m_isAnnotation && shape.m_annotNumber < 0 && shape.m_type != PdfShape::Link
                && shape.m_annot->fieldName == name)
                out.append({p, i, j});
        }
    }
    return out;
}

// A point of the widget where a press finds it.
bool pressPoint(const Widget &w, QPoint *out)
{
    const QRect r = w.shape().m_hitRect;
    for (const QPoint &q : {r.center(), r.topLeft() + QPoint(2, 2), r.bottomRight() - QPoint(2, 2)})
        if (w.page->shapeAt(q) == w.index) {
            *out = q;
            return true;
        }
    return false;
}

bool click(EditSession &s, const Widget &w, const QPoint &at)
{
    s.doc->activatePage(w.pageIndex);
    sendMouse(w.page, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(w.page, QEvent::MouseButtonRelease, at, Qt::NoButton);
    return true;
}

bool clickWidget(EditSession &s, const Widget &w)
{
    QPoint at;
    if (!pressPoint(w, &at))
        return s.fail(QString("the widget of %1 cannot be reached: another object covers it")
                          .arg(w.shape().m_annot->fieldName));
    return click(s, w, at);
}

bool fillButtons(EditSession &s, const QList<Widget> &widgets, const QString &value)
{
    const bool radio = widgets.first().shape().m_type == PdfShape::RadioBox;
    // The widget to be on: the one exporting the value ("on" names a single check box);
    // "off" switches every widget off.
    int target = -1;
    if (value != "off") {
        for (int k = 0; k < widgets.size(); ++k) {
            if (widgets.at(k).shape().m_annot->exportValue == value) {
                target = k;
                break;
            }
        }
        if (target < 0 && value == "on" && !radio && widgets.size() == 1)
            target = 0;
        if (target < 0)
            return s.fail(QString("%1 has no state %2")
                              .arg(widgets.first().shape().m_annot->fieldName, value));
    }
    if (target >= 0) {
        // A press on a widget that is off switches it on and its siblings off.
        if (!widgets.at(target).shape().m_annot->checked)
            return clickWidget(s, widgets.at(target));
        return true;
    }
    for (const Widget &w : widgets) {
        if (w.shape().m_annot->checked)
            return clickWidget(s, w);
    }
    return true;
}

// Types the value into the page's open field editor and closes it committing the text, as
// leaving the field does.
bool typeIntoEditor(EditSession &s, const Widget &w, const QString &value)
{
    const pdf_annot_props_t &a = w.shape().m_annot;
    if (w.shape().m_type == PdfShape::TextField && a.maxLength > 0 && value.size() > a.maxLength)
        return s.fail(QString("%1 takes at most %2 characters").arg(a.fieldName).arg(a.maxLength));
    QPDFLineEdit *editor = w.page->fieldEditWidget;
    if (!editor)
        return s.fail("the field editor did not open");
    if (editor->plainEdit())
        editor->plainEdit()->setPlainText(value);
    else
        editor->lineEdit()->setText(value);
    w.page->closeEditor(3);
    return true;
}

bool fillText(EditSession &s, const Widget &w, const QString &value)
{
    if (!clickWidget(s, w))
        return false;
    return typeIntoEditor(s, w, value);
}

bool fillCombo(EditSession &s, const Widget &w, const QString &value)
{
    const pdf_annot_props_t &a = w.shape().m_annot;
    const bool option = a.optionTexts.contains(value);
    if (!option && !(a.fieldFlags & kComboEditFlag))
        return s.fail(QString("%1 has no option %2").arg(a.fieldName, value));
    const QRect r = w.shape().m_hitRect;
    if (!option) {
        // Typed text: a press left of the arrow zone opens the editor.
        const QPoint at(r.left() + qMax(1, (r.width() - 25) / 2), r.center().y());
        if (w.page->shapeAt(at) != w.index)
            return s.fail("the combo box's text cannot be reached");
        click(s, w, at);
        return typeIntoEditor(s, w, value);
    }
    // The option menu opens modally on the press: the option is chosen in it.
    bool chosen = false;
    QTimer::singleShot(0, w.page, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text() == value) {
                action->trigger();
                chosen = true;
                break;
            }
        }
        menu->close();
    });
    const QPoint at(r.right() - 5, r.center().y());
    if (w.page->shapeAt(at) != w.index)
        return s.fail("the combo box's arrow cannot be reached");
    click(s, w, at);
    if (!chosen)
        return s.fail("the option menu did not open");
    return true;
}

bool fillList(EditSession &s, const Widget &w, const QString &value)
{
    const pdf_annot_props_t &a = w.shape().m_annot;
    const int row = int(a.optionTexts.indexOf(value));
    if (row < 0)
        return s.fail(QString("%1 has no option %2").arg(a.fieldName, value));
    const int rowHeight = fieldListRowHeight(a, w.page->zoom);
    const QRect box = w.shape().m_rect.toRect();
    const QPoint at(box.center().x(), box.top() + row * rowHeight + rowHeight / 2);
    if (at.y() >= box.bottom() || w.page->shapeAt(at) != w.index)
        return s.fail(QString("the row %1 of %2 is not shown").arg(value, a.fieldName));
    return click(s, w, at);
}

bool runFill(EditSession &s, const QStringList &args)
{
    const QString name = args.at(0);
    const QString value = args.mid(1).join(' ');
    const QList<Widget> widgets = fieldWidgets(s, name);
    if (widgets.isEmpty())
        return s.fail(QString("no field %1").arg(name));
    const PdfShape &first = widgets.first().shape();
    for (const Widget &w : widgets) {
        if (!w.shape().m_annot->visible)
            return s.fail(QString("%1 is hidden").arg(name));
        if (w.shape().m_annot->fieldFlags & kReadOnlyFlag)
            return s.fail(QString("%1 is read-only").arg(name));
    }
    s.doc->setLockFields(true);
    switch (first.m_type) {
    case PdfShape::CheckBox:
    case PdfShape::RadioBox:
        return fillButtons(s, widgets, value);
    case PdfShape::TextField:
        return fillText(s, widgets.first(), value);
    case PdfShape::ComboBox:
        return fillCombo(s, widgets.first(), value);
    case PdfShape::ListBox:
        return fillList(s, widgets.first(), value);
    default:
        return s.fail(QString("%1 cannot be filled (a push button or signature)").arg(name));
    }
}

[[maybe_unused]] const bool kFormVerbs = registerEditVerbs({
    {"fill", "fill FIELD VALUE", 2, runFill},
});

} // namespace
