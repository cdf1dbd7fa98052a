// Loading a field's record into the properties dialog and writing each control's change
// back into it: the item list of combo and list boxes and the field's action list as well.

#include "panels/FormDialogProp.h"

#include "graphics/sys_font_list.h"
#include "panels/ActionTree.h"
#include "panels/EditActionForm.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// A letter's position is its row in the line style combos, for loading and for writing back. The
// field combo uses all five entries and the link combo only the first three, so reordering the
// table changes what both write.
const char *const kStyleLetters[] = {"S", "D", "U", "B", "I"};
// Row numbers of the check box and radio button style combos map to these entries in both
// directions.
const char *const kGlyphs[] = {"4", "l", "8", "u", "n", "H"};
// Indexed by the row of the trigger combo when an action is added; the range check there must
// match the number of entries.
const char *const kTriggers[] = {"A", "D", "E", "X", "Fo", "Bl"};

// The match is exact and case-sensitive, and only the first count entries are searched. "U" gives
// 2; "B" gives 3 with a count of 5 but -1 with a count of 3. Callers take -1 as a reason to leave
// the combo alone.
int indexOfText(const char *const *table, int count, const QString &text)
{
    for (int i = 0; i < count; ++i) {
        if (text == QLatin1String(table[i]))
            return i;
    }
    return -1;
}

bool ticked(int state)
{
    // A partially checked state counts as ticked.
    return state != Qt::Unchecked;
}

} // namespace

// ---- loading ----

void FormDialogProp::setFieldNames(const QStringList &names)
{
    // The names are read only when an action is added or edited, so they may be set after setShape
    // but must be there before the user reaches those buttons.
    m_fieldNames = names;
}

void FormDialogProp::selectFontName()
{
    const QString name = m_props->fontName;
    for (int i = 0; i < comboFont->count(); ++i) {
        if (comboFont->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            comboFont->setCurrentIndex(i);
            // While loading the record keeps its own spelling; a user's choice writes it.
            return;
        }
    }
    // A font that is not in the list is appended, so the combo shows the record's real font
    // instead of some other row. An empty name leaves the selection as it is.
    if (!name.isEmpty()) {
        comboFont->addItem(name);
        comboFont->setCurrentIndex(comboFont->count() - 1);
    }
}

// Keeps the pointer: from here on the handlers write straight into the caller's record, which must
// therefore outlive the dialog's use. The font combo is filled before the null check, so a call
// without a record still gives it its fonts.
void FormDialogProp::setShape(const QList<sys_font_list_t> &fonts, pdf_annot_props_t *props)
{
    fillFontCombo(comboFont, fonts);
    // The unique connection keeps a repeated call from running the slot twice per change.
    connect(comboFont, &QComboBox::currentIndexChanged, this, &FormDialogProp::change_comboBox_font,
            Qt::UniqueConnection);
    if (!props)
        return;
    // Loading shows the record; no handler writes it until loading is over, so a value a
    // control cannot show (a border width of 4, a font size of 150) stays as it was.
    m_loading = true;
    m_props = props;
    pdf_annot_props_t &a = *props;

    auto fontPart = [&] {
        spinBox_fontsize_->setValue(a.fontSize);
        selectFontName();
        comboColorFont->selectColor(a.textColor);
    };
    // Combo and list boxes share this page. The list is cleared first so that loading again does
    // not double the rows, and a selectedIndex of -1 leaves no row current.
    auto listPart = [&] {
        stackedWidget->setCurrentIndex(1);
        listWidget_listbox->clear();
        for (const QString &label : std::as_const(a.optionTexts))
            listWidget_listbox->addItem(label);
        listWidget_listbox->setCurrentRow(a.selectedIndex);
    };
    auto itemPart = [&] {
        lineEdit_listbox_->setText(a.value);
        lineEdit_listbox_export_->setText(a.exportValue);
        fontPart();
    };

    // The kind picks the page, but page numbers do not follow kind numbers: kind 0 opens page 6,
    // kind 1 page 3, kind 2 page 0, and kinds 5 and 6 both page 1. The controls after the switch
    // are loaded for every kind.
    switch (a.kind) {
    case 0:
        setWindowTitle(tr("Link Properties"));
        stackedWidget->setCurrentIndex(6);
        comboColorLink->show();
        // A link works on the third tab alone, so the first two are disabled.
        tabWidget->setTabEnabled(0, false);
        tabWidget->setTabEnabled(1, false);
        tabWidget->setCurrentIndex(2);
        resize(455, 420);
        spinBox_link_->setValue(a.linkBorderWidth);
        comboBox_link_highlight_->setCurrentIndex(int(a.highlightMode));
        // A style beyond the first three letters finds no row here; the combo then keeps its row
        // and the record its style.
        if (const int i = indexOfText(kStyleLetters, 3, a.borderStyle); i >= 0)
            comboBox_link_linestyle_->setCurrentIndex(i);
        comboColorLink->selectColor(a.borderColor);
        break;
    case 1:
        setWindowTitle(tr("TextField Properties"));
        stackedWidget->setCurrentIndex(3);
        comboBox_textfiled_aligment_->setCurrentIndex(int(a.quadding));
        plainTextEdit_textfield->setPlainText(a.value);
        loadFlags();
        fontPart();
        calculateTextFieldCheckBoxes();
        break;
    case 2:
        setWindowTitle(tr("PushButton Properties"));
        ch_required_->setEnabled(false);
        stackedWidget->setCurrentIndex(0);
        comboBox_button_behavior_->setCurrentIndex(int(a.highlightMode));
        // Called directly because setCurrentIndex emits nothing when the row is already current,
        // and the caption fields would then keep their old visibility.
        comboBox_button_behavior(int(a.highlightMode));
        fontPart();
        break;
    case 3:
    case 4: {
        const bool check = a.kind == 3;
        // These two kinds load only the text colour; font and size are switched off and not filled
        // from the record.
        spinBox_fontsize_->setEnabled(false);
        comboFont->setEnabled(false);
        setWindowTitle(check ? tr("CheckBox Properties") : tr("RadioButton Properties"));
        stackedWidget->setCurrentIndex(check ? 4 : 5);
        (check ? checkBox_Check_Def_ : checkBox_Radio_Def)->setChecked(a.checked);
        (check ? lineEdit_checkbox_export_ : lineEdit_radiobox_export)->setText(a.exportValue);
        comboColorFont->selectColor(a.textColor);
        break;
    }
    case 5:
        // Kinds 5 and 6 share one page, so each hides the check box that belongs to the other.
        checkBox_listbox_mselect->hide();
        setWindowTitle(tr("ComboBox Properties"));
        listPart();
        loadFlags();
        itemPart();
        break;
    case 6:
        checkBox_ComBox_text->hide();
        ch_required_->setEnabled(false);
        setWindowTitle(tr("ListBox Properties"));
        listPart();
        loadFlags();
        itemPart();
        break;
    case 7:
        setWindowTitle(tr("Signature Properties"));
        stackedWidget->setCurrentIndex(7);
        selectFontName();
        break;
    default:
        break;
    }

    lineEdit_name->setText(a.fieldName);
    lineEdit_tooltip->setText(a.tooltip);
    // The normal caption of a push button is its contents.
    lineEdit_label->setText(a.contents);
    lineEdit_label_down->setText(a.downCaption);
    lineEdit_label_roll->setText(a.rolloverCaption);
    comboColorBorder->selectColor(a.borderColor);
    comboColorFill->selectColor(a.backgroundColor);
    // Rows 0 to 2 stand for widths 1 to 3, so width 2 selects row 1. Any other width selects no
    // row, and comboBox_thickness ignores the resulting -1.
    comboBox_thickness_->setCurrentIndex(
        a.borderWidth >= 1 && a.borderWidth <= 3 ? a.borderWidth - 1 : -1);
    if (const int i = indexOfText(kStyleLetters, 5, a.borderStyle); i >= 0)
        comboBox_linestyle_->setCurrentIndex(i);
    checkBox_locked_->setChecked(a.locked);
    ch_print_->setChecked(a.printable);
    ch_visible_->setChecked(a.visible);
    ch_readonly_->setChecked(a.fieldFlags & FfReadOnly);
    ch_required_->setChecked(a.fieldFlags & FfRequired);
    // Only quarter turns have a row: 270 gives row 3. Another angle leaves the combo alone and
    // stays in the record.
    switch (a.rotation) {
    case 0:
    case 90:
    case 180:
    case 270:
        comboBox_orientation_->setCurrentIndex(int(a.rotation / 90));
        break;
    default:
        break;
    }
    if (a.kind == 3 || a.kind == 4) {
        // Both combos get the same row, since check boxes and radio buttons keep their style in
        // the same styleChar.
        if (const int i = indexOfText(kGlyphs, 6, a.styleChar); i >= 0) {
            comboBox_Radio_style->setCurrentIndex(i);
            comboBox_Check_style->setCurrentIndex(i);
        }
    }
    fillActionTree();
    // Must come last: once it is false, a control that is set counts as a user's change.
    m_loading = false;
}

// ---- applying ----

void FormDialogProp::textChanged_lineEdit_name(const QString &text)
{
    // The handlers dereference m_props as soon as idle() is false, so idle() has to be true both
    // during loading and while there is no record.
    if (!idle())
        m_props->fieldName = text;
}

void FormDialogProp::textChanged_lineEdit_tooltip(const QString &text)
{
    if (!idle())
        m_props->tooltip = text;
}

void FormDialogProp::textChanged_lineEdit_label(const QString &text)
{
    if (!idle())
        m_props->contents = text;
}

void FormDialogProp::textChanged_lineEdit_label_down(const QString &text)
{
    if (!idle())
        m_props->downCaption = text;
}

void FormDialogProp::textChanged_lineEdit_label_roll(const QString &text)
{
    if (!idle())
        m_props->rolloverCaption = text;
}

void FormDialogProp::comboBox_orientation(int index)
{
    // Reverses the division in setShape: row 3 gives 270. The lower bound keeps the -1 of an empty
    // selection from becoming a huge unsigned angle.
    if (!idle() && index >= 0 && index <= 3)
        m_props->rotation = quint32(index * 90);
}

void FormDialogProp::change_comboBox_font(int)
{
    if (!idle())
        m_props->fontName = comboFont->currentText();
}

void FormDialogProp::spinBox_fontsize(int value)
{
    if (!idle())
        m_props->fontSize = value;
}

void FormDialogProp::checkBox_locked(int state)
{
    if (!idle())
        m_props->locked = ticked(state);
}

void FormDialogProp::ch_print(int state)
{
    if (!idle())
        m_props->printable = ticked(state);
}

void FormDialogProp::ch_visible(int state)
{
    if (!idle())
        m_props->visible = ticked(state);
}

void FormDialogProp::ch_required(int)
{
    calculate_Ff_field(0);
}

void FormDialogProp::ch_readonly(int)
{
    calculate_Ff_field(0);
}

void FormDialogProp::checkBox_Check_Def(int state)
{
    if (idle())
        return;
    // Checked by default: the button's state now, and the one a form reset returns it to.
    m_props->checked = ticked(state);
    m_props->defaultValue = m_props->checked ? QStringLiteral("Yes") : QStringLiteral("Off");
    m_props->defaultEdited = true;
}

void FormDialogProp::plainTextEdit_textfield_textChanged()
{
    if (idle())
        return;
    // The default value: the field's text now, and the one a form reset returns it to.
    m_props->value = plainTextEdit_textfield->toPlainText();
    m_props->defaultValue = m_props->value;
    m_props->defaultEdited = true;
}

void FormDialogProp::comboBox_textfiled_aligment(int index)
{
    // An empty selection arrives as -1, which would wrap to 4294967295 in the unsigned field.
    if (!idle() && index >= 0)
        m_props->quadding = quint32(index);
}

void FormDialogProp::comboBox_linestyle(int index)
{
    if (!idle() && index >= 0 && index < 5)
        m_props->borderStyle = QLatin1String(kStyleLetters[index]);
}

void FormDialogProp::comboBox_link_linestyle(int index)
{
    if (!idle() && index >= 0 && index < 3)
        m_props->borderStyle = QLatin1String(kStyleLetters[index]);
}

void FormDialogProp::comboBox_thickness(int index)
{
    // Row 0 is width 1. Without the check, an empty selection would write width 0.
    if (!idle() && index >= 0)
        m_props->borderWidth = index + 1;
}

void FormDialogProp::comboColorFill_highlighted(const QColor &color)
{
    if (!idle())
        m_props->backgroundColor = color;
}

void FormDialogProp::comboColorBorder_highlighted(const QColor &color)
{
    if (!idle())
        m_props->borderColor = color;
}

void FormDialogProp::comboColorLink_highlighted(const QColor &color)
{
    // Shares borderColor with the field's border picker; setShape loads both pickers from it.
    if (!idle())
        m_props->borderColor = color;
}

void FormDialogProp::comboColorFont_highlighted(const QColor &color)
{
    if (!idle())
        m_props->textColor = color;
}

void FormDialogProp::comboBox_Radio_Style(int index)
{
    if (!idle() && index >= 0 && index < 6)
        m_props->styleChar = QLatin1String(kGlyphs[index]);
}

void FormDialogProp::comboBox_button_behavior(int index)
{
    // The visibility is set before idle() is asked, so the direct call from setShape takes effect
    // during loading while the record stays unwritten. Only row 1 shows the down and rollover
    // captions.
    const bool push = index == 1;
    for (QWidget *w :
         {static_cast<QWidget *>(label_13), static_cast<QWidget *>(lineEdit_label_down),
          static_cast<QWidget *>(label_16), static_cast<QWidget *>(lineEdit_label_roll)})
        w->setVisible(push);
    if (!idle() && index >= 0)
        m_props->highlightMode = quint32(index);
}

void FormDialogProp::comboBox_link_highlight(int index)
{
    if (!idle() && index >= 0)
        m_props->highlightMode = quint32(index);
}

void FormDialogProp::spinBox_link(int value)
{
    // The link's width is held apart from borderWidth, which the thickness combo writes.
    if (!idle())
        m_props->linkBorderWidth = value;
}

// ---- item list of combo and list boxes ----

void FormDialogProp::lineEdit_listbox(const QString &text)
{
    if (idle())
        return;
    // The editor holds the label of an item to add: the field's value stays the chosen
    // item's, so that value, selected row and what the field shows agree. A combo box
    // without items takes the text as its value.
    if (m_props->optionTexts.isEmpty())
        m_props->value = text;
    // Clearing the editor can call lineEdit_listbox_export in turn. The flag makes it return
    // before it could write an empty export value to the chosen item. In a field without items
    // that handler writes before it looks at the flag, so there the export value is emptied too.
    m_itemEditing = true;
    lineEdit_listbox_export_->clear();
    m_itemEditing = false;
}

void FormDialogProp::lineEdit_listbox_export(const QString &text)
{
    if (idle())
        return;
    const bool choice = m_props->kind == 5 || m_props->kind == 6;
    // A check box's or radio button's on-state name; a choice field without items keeps
    // the text as its export value.
    if (!choice || m_props->optionTexts.isEmpty()) {
        m_props->exportValue = text;
        return;
    }
    if (m_itemEditing)
        return;
    // The chosen item's export value changes with the editor, but only while the item editor
    // shows that item: an export value typed for a new item (before Add) must not overwrite
    // the export value of the item that happens to be chosen, nor the field's.
    const int row = m_props->selectedIndex;
    // With row 1 chosen and labelled "Red", typing "r" while the label editor shows "Red" stores
    // "r" in row 1; with "Blue" in the label editor nothing is stored. Both lists are
    // bounds-checked because their lengths may differ.
    if (row >= 0 && row < m_props->optionValues.size() && row < m_props->optionTexts.size()
        && m_props->optionTexts.at(row) == lineEdit_listbox_->text()) {
        m_props->optionValues[row] = text;
        m_props->exportValue = text;
    }
}

void FormDialogProp::lineEdit_checkbox_export(const QString &text)
{
    if (!idle())
        m_props->exportValue = text;
}

void FormDialogProp::listItemActivated(QListWidgetItem *item)
{
    if (idle() || !item)
        return;
    // Filling the label editor may empty the export editor through lineEdit_listbox, so the export
    // value has to be filled in afterwards.
    lineEdit_listbox_->setText(item->text());
    m_props->value = item->text();
    // The row comes from the list, not from the item passed in, so that item must already be the
    // current one. It is stored before the export editor is filled, because
    // lineEdit_listbox_export writes to the row in selectedIndex.
    const int row = listWidget_listbox->currentRow();
    m_props->selectedIndex = row;
    lineEdit_listbox_export_->setText(
        row >= 0 && row < m_props->optionValues.size() ? m_props->optionValues.at(row) : QString());
    m_props->exportValue = lineEdit_listbox_export_->text();
}

void FormDialogProp::pushButton_ListBox_AddItem(bool)
{
    if (idle() || lineEdit_listbox_->text().isEmpty())
        return;
    const QString label = lineEdit_listbox_->text();
    // An item without an export value of its own exports its label.
    if (lineEdit_listbox_export_->text().isEmpty())
        lineEdit_listbox_export_->setText(label);
    // Label, export value and list row are appended together so that one row number addresses all
    // three. With two items present, the new one becomes row 2 in each.
    m_props->optionTexts.append(label);
    m_props->optionValues.append(lineEdit_listbox_export_->text());
    listWidget_listbox->addItem(label);
    listWidget_listbox->setCurrentRow(listWidget_listbox->count() - 1);
    // The new item is the list's current row, as the user sees it: it is the chosen one.
    chooseItem(int(m_props->optionTexts.size()) - 1);
    // With the label selected, the next typing replaces it and lineEdit_listbox empties the export
    // editor, so items can be added one after another.
    lineEdit_listbox_->selectAll();
    lineEdit_listbox_->setFocus();
}

void FormDialogProp::chooseItem(int row)
{
    // A row outside the labels changes nothing. idle() is not asked here, so the caller must have
    // made sure that there is a record.
    if (row < 0 || row >= m_props->optionTexts.size())
        return;
    m_props->selectedIndex = row;
    m_props->selectedIndices.clear();
    m_props->value = m_props->optionTexts.at(row);
    // A row without a stored export value falls back to its label.
    m_props->exportValue
        = row < m_props->optionValues.size() ? m_props->optionValues.at(row) : m_props->value;
}

void FormDialogProp::pushButton_ListBox_DeleteItem(bool)
{
    if (idle())
        return;
    const int row = listWidget_listbox->currentRow();
    m_props->selectedIndex = row;
    if (row < 0)
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete listWidget_listbox->takeItem(row);
    // Each list is checked by itself, since one may be shorter than the other.
    if (row < m_props->optionTexts.size())
        m_props->optionTexts.removeAt(row);
    if (row < m_props->optionValues.size())
        m_props->optionValues.removeAt(row);
    m_props->selectedIndex = 0;
    if (listWidget_listbox->count() > 0) {
        // The first remaining item becomes the chosen one, whichever was deleted. It must be made
        // current before listItemActivated, which reads the row from the list.
        listWidget_listbox->setCurrentRow(0);
        listItemActivated(listWidget_listbox->item(0));
    } else {
        m_props->value.clear();
        m_props->exportValue.clear();
    }
}

void FormDialogProp::pushButton_ListBox_UpItem(bool)
{
    if (idle())
        return;
    const int row = listWidget_listbox->currentRow();
    m_props->selectedIndex = row;
    if (row <= 0 || listWidget_listbox->count() < 2)
        return;
    // Labels, export values and list rows have to move alike. From A, B, C with row 2 current the
    // result is A, C, B with row 1 chosen; value and exportValue stay, as the same item is still
    // chosen.
    if (row < m_props->optionTexts.size())
        m_props->optionTexts.swapItemsAt(row, row - 1);
    if (row < m_props->optionValues.size())
        m_props->optionValues.swapItemsAt(row, row - 1);
    QListWidgetItem *item = listWidget_listbox->takeItem(row);
    listWidget_listbox->insertItem(row - 1, item);
    // Taking the item out moved the current row elsewhere; this puts it back on the moved item.
    listWidget_listbox->setCurrentRow(row - 1);
    m_props->selectedIndex = row - 1;
}

void FormDialogProp::pushButton_ListBox_DownItem(bool)
{
    if (idle())
        return;
    const int row = listWidget_listbox->currentRow();
    m_props->selectedIndex = row;
    // Stops with no current row and on the last one, which has nothing below it to swap with.
    if (row < 0 || row >= listWidget_listbox->count() - 1)
        return;
    // The larger index, row + 1, is the one checked, as both positions must exist. Moving row 0 of
    // A, B gives B, A with row 1 chosen.
    if (row + 1 < m_props->optionTexts.size())
        m_props->optionTexts.swapItemsAt(row, row + 1);
    if (row + 1 < m_props->optionValues.size())
        m_props->optionValues.swapItemsAt(row, row + 1);
    QListWidgetItem *item = listWidget_listbox->takeItem(row);
    listWidget_listbox->insertItem(row + 1, item);
    listWidget_listbox->setCurrentRow(row + 1);
    m_props->selectedIndex = row + 1;
}

// ---- actions ----

void FormDialogProp::addActionItem(QTreeWidgetItem *heading, const pdf_action_t &action)
{
    actiontree::addItem(heading, action);
}

void FormDialogProp::fillActionTree()
{
    // The tree is rebuilt from the record, which drops the current item and the expanded state;
    // hence the expandAll at the end. Without a record it stays empty.
    treeWidget_action->clear();
    if (!m_props)
        return;
    actiontree::fill(
        treeWidget_action, m_props->actions,
        [](const char *text) { return QString::fromLatin1(text); },
        [this](QTreeWidgetItem *heading, const pdf_action_t &action) {
            addActionItem(heading, action);
        });
    treeWidget_action->expandAll();
}

void FormDialogProp::itemClicked(QTreeWidgetItem *item, int)
{
    // With a null target the call only tells whether the row holds an action, so a click on a
    // heading disables both buttons.
    const bool action = actiontree::itemAction(item, nullptr);
    pushButton_action_edit_->setEnabled(action);
    pushButton_action_delete_->setEnabled(action);
}

void FormDialogProp::pushButton_addAction(bool)
{
    if (!m_props)
        return;
    // The new action is built in a local copy, so cancelling the form leaves the record's list as
    // it was. If the combo's row yields no kind, the one from newPdfAction stays.
    pdf_action_t action = newPdfAction();
    const QString kind = actiontree::kindOfRow(comboBox_action->currentIndex());
    if (!kind.isEmpty())
        action.kind = kind;
    const int trigger = comboBox_trigger->currentIndex();
    if (trigger >= 0 && trigger < 6)
        action.trigger = QLatin1String(kTriggers[trigger]);
    if (!editActionWithForm(action, m_fieldNames))
        return;
    // The id is taken only after the form was accepted and before the action joins the list it is
    // drawn from.
    action.id = actiontree::nextId(m_props->actions);
    m_props->actions.append(action);
    fillActionTree();
}

void FormDialogProp::pushButton_action_edit(bool)
{
    QTreeWidgetItem *item = treeWidget_action->currentItem();
    if (!item || !m_props)
        return;
    // The form edits a copy taken from the tree row, so a cancelled edit changes neither the row
    // nor the record.
    pdf_action_t action;
    if (!actiontree::itemAction(item, &action) || !editActionWithForm(action, m_fieldNames))
        return;
    // Both places need the new values: the next edit starts from the row's data, while the record
    // is what the caller gets back.
    item->setData(0, Qt::UserRole, QVariant::fromValue(action));
    actiontree::replace(m_props->actions, action);
}

void FormDialogProp::pushButton_action_delete(bool)
{
    QTreeWidgetItem *item = treeWidget_action->currentItem();
    if (item && m_props)
        actiontree::removeItem(item, m_props->actions);
    // Disabled whether or not something was removed; a click on an action's row enables them
    // again.
    pushButton_action_edit_->setEnabled(false);
    pushButton_action_delete_->setEnabled(false);
}

// ---- the page's host ----

void FormDialogHost::editField(QWidget *, const SysFontList *systemFonts, pdf_annot_props_t &props,
                               const QStringList &otherFieldNames)
{
    FormDialogProp dialog;
    const SysFontList none;
    // The font list must be complete before setShape fills the combo from it. Without a list, an
    // empty one is used and the combo gets only the record's own font.
    if (systemFonts)
        systemFonts->waitUntilBuilt();
    dialog.setShape(systemFonts ? *systemFonts : none, &props);
    dialog.setFieldNames(otherFieldNames);
    // The result of exec is not used, as the handlers have already written the changes into props
    // while the dialog was open.
    dialog.exec();
}

FormDialogHost *FormDialogHost::instance()
{
    // Created on the first call and shared by later ones; callers must not delete the returned
    // pointer.
    static FormDialogHost host;
    return &host;
}
