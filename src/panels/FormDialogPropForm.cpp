// The window of the form-field properties dialog: its tabs, the option pages of the field
// kinds, every control with its object name, texts and range, the connections of the
// controls to the handlers, the tab sizes and the retranslation.

#include "panels/FormDialogProp.h"

#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"
#include "panels/WindowFade.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The parent owns the new widget; a null parent is used for tab pages, which addTab takes over.
// The object name matters beyond debugging, since control() and retranslateUi find widgets by it.
template<typename T> T *make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// The combo boxes' items, refilled on a language change.
struct ComboItems
{
    // The object name given in setupUi, not the member name: the member comboBox_linestyle_ is
    // listed as "comboBox_linestyle".
    const char *combo;
    // Untranslated source texts; retranslateUi passes each through tr() when it fills the box.
    std::initializer_list<const char *> items;
};

// The position in a list is the index a connected handler receives, so "Dashed" reaches
// comboBox_linestyle as 1. Reordering or inserting an item changes what an index means. The check
// and radio styles must stay in the same order, because both boxes report to one handler.
const ComboItems kComboItems[] = {
    {"comboBox_orientation", {"0 Degrees", "90 Degrees", "180 Degrees", "270 Degrees"}},
    {"comboBox_linestyle", {"Solid", "Dashed", "Underline", "Beveled", "Inset"}},
    {"comboBox_thickness", {"Thin", "Medium", "Thick"}},
    {"comboBox_button_behavior", {"None", "Push", "Outline", "Invert"}},
    {"comboBox_textfiled_aligment", {"Left", "Center", "Right"}},
    {"comboBox_Check_style", {"Check", "Circle", "Cross", "Diamond", "Square", "Star"}},
    {"comboBox_Radio_style", {"Check", "Circle", "Cross", "Diamond", "Square", "Star"}},
    {"comboBox_link_linestyle", {"Solid", "Dashed", "Underline"}},
    {"comboBox_link_highlight", {"None", "Invert", "OutLine", "Insert"}},
    {"comboBox_trigger",
     {"Mouse Up", "Mouse Down", "Mouse Enter", "Mouse Exit", "On Receive Focus", "On Lose Focus"}},
    {"comboBox_action",
     {"Goto a Page View", "Open/execute a File", "Open a web link", "Reset form",
      "Show/Hide fields", "Submit a form", "Run a JavaScript"}},
};

} // namespace

// The steps depend on each other: setupUi makes the widgets and layouts, retranslateUi fills the
// combo boxes, the pickers then go into those layouts, and connectControls comes last because it
// needs both the items and the pickers. No record is set yet, so idle() holds throughout.
FormDialogProp::FormDialogProp(QWidget *parent)
    : QDialog(parent)
{
    setupUi();
    // Must come before connectControls, which selects item 1 in three combo boxes; on an empty box
    // that selection would be lost.
    retranslateUi();

    // The pickers the form does not hold.
    auto makePicker = [this](const char *name, bool transparent) {
        auto *picker = new QtColorComboBox(this, true);
        picker->setObjectName(QLatin1String(name));
        picker->addStandardColorSet();
        picker->enableMoreItem(true);
        // Appended at the current item count, so it lands after the standard colours and shifts
        // none of them. The text colour is the one picker made without this entry.
        if (transparent)
            picker->addColorEntry(picker->colorItemCount(), QColor(Qt::transparent),
                                  QStringLiteral("Transparent"));
        return picker;
    };
    comboColorFill = makePicker("comboColorFill", true);
    comboColorBorder = makePicker("comboColorBorder", true);
    comboColorLink = makePicker("comboColorLink", true);
    comboColorFont = makePicker("comboColorFont", false);
    comboFont = new QtFontComboBox(this);
    comboFont->setObjectName("comboFont");
    // The pickers fill cells that setupUi left free beside their labels; this one takes columns 1
    // to 3 of the row that label_10 starts. Adding a picker to a layout also moves it from the
    // dialog to the widget that owns the layout.
    textLayout->addWidget(comboFont, 1, 1, 1, 3);
    // Rows 2 and 3 of this grid hold only label_6 and label_7 until now, so the fill and border
    // pickers must keep these row numbers to match their texts.
    bordersLayout->addWidget(comboColorFill, 2, 1);
    bordersLayout->addWidget(comboColorBorder, 3, 1);
    textLayout->addWidget(comboColorFont, 0, 3);
    linkLayout->addWidget(comboColorLink, 1, 1);
    // An explicitly hidden widget stays hidden when its page appears, so the link picker shows
    // only after a show() or setVisible(true) of its own.
    comboColorLink->hide();

    connectControls();
    tabWidget->setCurrentIndex(0);
    // The first tab is already current, so setting index 0 emits no signal and tabCurrentChanged
    // does not run. The size is therefore given here, equal to that method's size for the first
    // tab; it replaces the one set in setupUi.
    resize(455, 380);
    // The action tree starts without a chosen item, so there is nothing yet for Edit or Delete to
    // work on.
    pushButton_action_edit_->setEnabled(false);
    pushButton_action_delete_->setEnabled(false);
}

// The controls are children of the dialog and go with it. The record behind m_props belongs to the
// caller and is not freed.
FormDialogProp::~FormDialogProp() = default;

// Builds the static part of the window without visible texts: labels, buttons and group titles
// stay empty until retranslateUi runs. The order in which tabs and stack pages are added fixes
// their indices, and other methods address the tabs by index. Must run once only, as it creates
// every widget anew.
void FormDialogProp::setupUi()
{
    setObjectName("FormDialogProp");
    resize(588, 468);
    auto *outer = new QVBoxLayout(this);
    tabWidget = make<QTabWidget>(this, "tabWidget");
    outer->addWidget(tabWidget);
    frame = make<QFrame>(this, "frame");
    // The fixed height keeps the strip with Locked and Close constant, so that a change of window
    // size between tabs goes to the tab area above it.
    frame->setFixedHeight(60);
    frame->setFrameShape(QFrame::NoFrame);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(12, 6, 12, 6);
    checkBox_locked_ = make<QCheckBox>(frame, "checkBox_locked");
    frameLayout->addWidget(checkBox_locked_);
    frameLayout->addStretch();
    pushButton_close = make<QPushButton>(frame, "pushButton_close");
    pushButton_close->setMinimumSize(101, 24);
    // Push buttons in a QDialog are auto-default, so Enter typed in a line edit could press one.
    // Switching that off keeps Enter from closing the dialog.
    pushButton_close->setAutoDefault(false);
    frameLayout->addWidget(pushButton_close);
    outer->addWidget(frame);

    // ---- General ----
    auto *tab = make<QWidget>(nullptr, "tab");
    auto *tabLayout = new QVBoxLayout(tab);
    auto *groupBox_3 = make<QGroupBox>(tab, "groupBox_3");
    tabLayout->addWidget(groupBox_3);
    // The stretch takes the spare height, so the group keeps its natural size at the top of the
    // tab.
    tabLayout->addStretch();
    auto *general = new QGridLayout(groupBox_3);
    auto *label = make<QLabel>(groupBox_3, "label");
    general->addWidget(label, 0, 0);
    lineEdit_name = make<QLineEdit>(groupBox_3, "lineEdit_name");
    lineEdit_name->setMinimumWidth(283);
    // The name and tooltip edits span columns 1 to 3, while the rows below use those columns
    // separately for the check boxes.
    general->addWidget(lineEdit_name, 0, 1, 1, 3);
    auto *label_2 = make<QLabel>(groupBox_3, "label_2");
    general->addWidget(label_2, 1, 0);
    lineEdit_tooltip = make<QLineEdit>(groupBox_3, "lineEdit_tooltip");
    lineEdit_tooltip->setMinimumWidth(283);
    general->addWidget(lineEdit_tooltip, 1, 1, 1, 3);
    // This group's title serves as the label of the orientation box, so the combo box needs no
    // QLabel of its own.
    auto *groupBox_6 = make<QGroupBox>(groupBox_3, "groupBox_6");
    groupBox_6->setMinimumWidth(191);
    auto *orientationLayout = new QVBoxLayout(groupBox_6);
    comboBox_orientation_ = make<QComboBox>(groupBox_6, "comboBox_orientation");
    orientationLayout->addWidget(comboBox_orientation_);
    general->addWidget(groupBox_6, 2, 0, 1, 2);
    ch_readonly_ = make<QCheckBox>(groupBox_3, "ch_readonly");
    general->addWidget(ch_readonly_, 2, 3);
    ch_visible_ = make<QCheckBox>(groupBox_3, "ch_visible");
    general->addWidget(ch_visible_, 3, 0);
    ch_print_ = make<QCheckBox>(groupBox_3, "ch_print");
    general->addWidget(ch_print_, 3, 1);
    ch_required_ = make<QCheckBox>(groupBox_3, "ch_required");
    general->addWidget(ch_required_, 3, 3);
    // Gives the tab widget ownership of the page, which was made without a parent. The empty title
    // is filled by retranslateUi, which counts on this being tab 0.
    tabWidget->addTab(tab, QString());

    // ---- Appearance ----
    auto *tab_4 = make<QWidget>(nullptr, "tab_4");
    auto *appearance = new QVBoxLayout(tab_4);
    groupBox = make<QGroupBox>(tab_4, "groupBox");
    // Kept as a member, like textLayout and linkLayout, because the constructor adds the colour
    // pickers after this method has returned.
    bordersLayout = new QGridLayout(groupBox);
    auto *label_4 = make<QLabel>(groupBox, "label_4");
    bordersLayout->addWidget(label_4, 0, 0);
    comboBox_linestyle_ = make<QComboBox>(groupBox, "comboBox_linestyle");
    bordersLayout->addWidget(comboBox_linestyle_, 0, 1);
    auto *label_5 = make<QLabel>(groupBox, "label_5");
    bordersLayout->addWidget(label_5, 1, 0);
    comboBox_thickness_ = make<QComboBox>(groupBox, "comboBox_thickness");
    bordersLayout->addWidget(comboBox_thickness_, 1, 1);
    auto *label_6 = make<QLabel>(groupBox, "label_6");
    bordersLayout->addWidget(label_6, 2, 0);
    auto *label_7 = make<QLabel>(groupBox, "label_7");
    bordersLayout->addWidget(label_7, 3, 0);
    appearance->addWidget(groupBox);
    groupBox_2 = make<QGroupBox>(tab_4, "groupBox_2");
    textLayout = new QGridLayout(groupBox_2);
    auto *label_8 = make<QLabel>(groupBox_2, "label_8");
    textLayout->addWidget(label_8, 0, 0);
    spinBox_fontsize_ = make<QSpinBox>(groupBox_2, "spinBox_fontsize");
    // Zero is the minimum on purpose: QSpinBox shows its special text, "Auto", only at the
    // minimum. Raising the lower bound would put "Auto" on a real font size.
    spinBox_fontsize_->setRange(0, 99);
    textLayout->addWidget(spinBox_fontsize_, 0, 1);
    auto *label_9 = make<QLabel>(groupBox_2, "label_9");
    // Column 3 of this row is left for the text colour picker, and the row that label_10 starts
    // for the font picker.
    textLayout->addWidget(label_9, 0, 2);
    auto *label_10 = make<QLabel>(groupBox_2, "label_10");
    textLayout->addWidget(label_10, 1, 0);
    appearance->addWidget(groupBox_2);
    appearance->addStretch();
    tabWidget->addTab(tab_4, QString());

    // ---- Options: one page per field kind ----
    auto *tab_2 = make<QWidget>(nullptr, "tab_2");
    auto *optionsLayout = new QVBoxLayout(tab_2);
    // A page's index is its place in the order of the addWidget calls below: page is 0, page_2 is
    // 1, and so on to page_8 at 7.
    stackedWidget = make<QStackedWidget>(tab_2, "stackedWidget");
    stackedWidget->setFrameShape(QFrame::NoFrame);
    optionsLayout->addWidget(stackedWidget);

    auto *page = make<QWidget>(stackedWidget, "page");
    auto *buttonLayout = new QGridLayout(page);
    auto *label_14 = make<QLabel>(page, "label_14");
    buttonLayout->addWidget(label_14, 0, 0);
    auto *label_15 = make<QLabel>(page, "label_15");
    buttonLayout->addWidget(label_15, 0, 1);
    lineEdit_label = make<QLineEdit>(page, "lineEdit_label");
    buttonLayout->addWidget(lineEdit_label, 1, 0);
    comboBox_button_behavior_ = make<QComboBox>(page, "comboBox_button_behavior");
    buttonLayout->addWidget(comboBox_button_behavior_, 1, 1);
    label_13 = make<QLabel>(page, "label_13");
    buttonLayout->addWidget(label_13, 2, 0);
    lineEdit_label_down = make<QLineEdit>(page, "lineEdit_label_down");
    buttonLayout->addWidget(lineEdit_label_down, 3, 0);
    label_16 = make<QLabel>(page, "label_16");
    buttonLayout->addWidget(label_16, 4, 0);
    lineEdit_label_roll = make<QLineEdit>(page, "lineEdit_label_roll");
    buttonLayout->addWidget(lineEdit_label_roll, 5, 0);
    // The empty last row takes the spare height, so the labels and edits above stay together at
    // the top of the page.
    buttonLayout->setRowStretch(6, 1);
    stackedWidget->addWidget(page);

    // One page for both choice kinds. In the flags code, sorting and immediate commit are read for
    // kinds 5 and 6 alike, multiple selection only for 6 and custom text only for 5.
    auto *page_2 = make<QWidget>(stackedWidget, "page_2");
    auto *listLayout = new QGridLayout(page_2);
    auto *label_27 = make<QLabel>(page_2, "label_27");
    listLayout->addWidget(label_27, 0, 0);
    lineEdit_listbox_ = make<QLineEdit>(page_2, "lineEdit_listbox");
    listLayout->addWidget(lineEdit_listbox_, 0, 1);
    pushButton_ListBox_AddItem_ = make<QPushButton>(page_2, "pushButton_ListBox_AddItem");
    pushButton_ListBox_AddItem_->setFixedWidth(81);
    listLayout->addWidget(pushButton_ListBox_AddItem_, 0, 2);
    auto *label_28 = make<QLabel>(page_2, "label_28");
    listLayout->addWidget(label_28, 1, 0);
    lineEdit_listbox_export_ = make<QLineEdit>(page_2, "lineEdit_listbox_export");
    listLayout->addWidget(lineEdit_listbox_export_, 1, 1);
    pushButton_ListBox_DeleteItem_ = make<QPushButton>(page_2, "pushButton_ListBox_DeleteItem");
    pushButton_ListBox_DeleteItem_->setMaximumWidth(81);
    listLayout->addWidget(pushButton_ListBox_DeleteItem_, 1, 2);
    listWidget_listbox = make<QListWidget>(page_2, "listWidget_listbox");
    // The list covers rows 2 to 4 and columns 0 and 1, which leaves column 2 of rows 3 and 4 for
    // the Up and Down buttons beside it.
    listLayout->addWidget(listWidget_listbox, 2, 0, 3, 2);
    pushButton_ListBox_UpItem_ = make<QPushButton>(page_2, "pushButton_ListBox_UpItem");
    pushButton_ListBox_UpItem_->setMinimumWidth(81);
    listLayout->addWidget(pushButton_ListBox_UpItem_, 3, 2);
    pushButton_ListBox_DownItem_ = make<QPushButton>(page_2, "pushButton_ListBox_DownItem");
    pushButton_ListBox_DownItem_->setMinimumWidth(81);
    listLayout->addWidget(pushButton_ListBox_DownItem_, 4, 2);
    checkBox_listbox_sort = make<QCheckBox>(page_2, "checkBox_listbox_sort");
    listLayout->addWidget(checkBox_listbox_sort, 5, 0);
    checkBox_listbox_mselect = make<QCheckBox>(page_2, "checkBox_listbox_mselect");
    listLayout->addWidget(checkBox_listbox_mselect, 5, 1);
    checkBox_listbox_commit = make<QCheckBox>(page_2, "checkBox_listbox_commit");
    listLayout->addWidget(checkBox_listbox_commit, 6, 0, 1, 2);
    checkBox_ComBox_text = make<QCheckBox>(page_2, "checkBox_ComBox_text");
    listLayout->addWidget(checkBox_ComBox_text, 7, 0, 1, 2);
    stackedWidget->addWidget(page_2);

    // An empty page that holds index 2. Without it page_4 would move from 3 to 2 and every later
    // page would shift down with it.
    stackedWidget->addWidget(make<QWidget>(stackedWidget, "page_3"));

    auto *page_4 = make<QWidget>(stackedWidget, "page_4");
    auto *page4Layout = new QVBoxLayout(page_4);
    auto *groupBox_7 = make<QGroupBox>(page_4, "groupBox_7");
    page4Layout->addWidget(groupBox_7);
    auto *textFieldLayout = new QGridLayout(groupBox_7);
    auto *label_21 = make<QLabel>(groupBox_7, "label_21");
    textFieldLayout->addWidget(label_21, 0, 0);
    comboBox_textfiled_aligment_ = make<QComboBox>(groupBox_7, "comboBox_textfiled_aligment");
    textFieldLayout->addWidget(comboBox_textfiled_aligment_, 1, 0);
    auto *label_22 = make<QLabel>(groupBox_7, "label_22");
    textFieldLayout->addWidget(label_22, 2, 0);
    plainTextEdit_textfield = make<QPlainTextEdit>(groupBox_7, "plainTextEdit_textfield");
    // Spans seven rows, 3 to 9, so the editor stands beside the seven option boxes stacked in
    // column 1. Another option row needs a larger span as well.
    textFieldLayout->addWidget(plainTextEdit_textfield, 3, 0, 7, 1);
    checkBox_AllowRichText = make<QCheckBox>(groupBox_7, "checkBox_AllowRichText");
    textFieldLayout->addWidget(checkBox_AllowRichText, 3, 1);
    checkBox_MultipleLineText = make<QCheckBox>(groupBox_7, "checkBox_MultipleLineText");
    textFieldLayout->addWidget(checkBox_MultipleLineText, 4, 1);
    checkBox_Password = make<QCheckBox>(groupBox_7, "checkBox_Password");
    textFieldLayout->addWidget(checkBox_Password, 5, 1);
    checkBox_ScrollLongText = make<QCheckBox>(groupBox_7, "checkBox_ScrollLongText");
    textFieldLayout->addWidget(checkBox_ScrollLongText, 6, 1);
    checkBox_spelling = make<QCheckBox>(groupBox_7, "checkBox_spelling");
    textFieldLayout->addWidget(checkBox_spelling, 7, 1);
    checkBox_maxchar = make<QCheckBox>(groupBox_7, "checkBox_maxchar");
    textFieldLayout->addWidget(checkBox_maxchar, 8, 1);
    spinBox_maxchar = make<QSpinBox>(groupBox_7, "spinBox_maxchar");
    // Zero stands for no length chosen: calculateTextFieldCheckBoxes replaces it with the length
    // of the default text when the limit is ticked, and returns to it when the limit is cleared.
    spinBox_maxchar->setRange(0, 99);
    spinBox_maxchar->setEnabled(false);
    textFieldLayout->addWidget(spinBox_maxchar, 8, 2);
    auto *label_25 = make<QLabel>(groupBox_7, "label_25");
    textFieldLayout->addWidget(label_25, 8, 3);
    checkBox_comb_char = make<QCheckBox>(groupBox_7, "checkBox_comb_char");
    textFieldLayout->addWidget(checkBox_comb_char, 9, 1);
    spinBox_maxchar_comb_ = make<QSpinBox>(groupBox_7, "spinBox_maxchar_comb");
    spinBox_maxchar_comb_->setRange(0, 99);
    // Disabled until its check box is ticked. Both length spin boxes feed the same maxLength, so
    // the flags code enables at most one of them at a time.
    spinBox_maxchar_comb_->setEnabled(false);
    textFieldLayout->addWidget(spinBox_maxchar_comb_, 9, 2);
    auto *label_24 = make<QLabel>(groupBox_7, "label_24");
    textFieldLayout->addWidget(label_24, 9, 3);
    stackedWidget->addWidget(page_4);

    auto *page_5 = make<QWidget>(stackedWidget, "page_5");
    auto *checkLayout = new QGridLayout(page_5);
    auto *label_37 = make<QLabel>(page_5, "label_37");
    label_37->setMinimumWidth(141);
    checkLayout->addWidget(label_37, 0, 0);
    comboBox_Check_style = make<QComboBox>(page_5, "comboBox_Check_style");
    checkLayout->addWidget(comboBox_Check_style, 0, 1);
    auto *label_29 = make<QLabel>(page_5, "label_29");
    checkLayout->addWidget(label_29, 1, 0);
    // This edit, the radio page's and the list page's export edit are all connected to
    // lineEdit_listbox_export, so that handler cannot tell from its argument which one was typed
    // in.
    lineEdit_checkbox_export_ = make<QLineEdit>(page_5, "lineEdit_checkbox_export");
    lineEdit_checkbox_export_->setMinimumWidth(160);
    checkLayout->addWidget(lineEdit_checkbox_export_, 1, 1);
    checkBox_Check_Def_ = make<QCheckBox>(page_5, "checkBox_Check_Def");
    checkLayout->addWidget(checkBox_Check_Def_, 2, 0);
    checkLayout->setRowStretch(3, 1);
    stackedWidget->addWidget(page_5);

    // Has the same three controls as the check box page and shares its handlers, but as separate
    // widgets. Its fields sit in column 2, so code that loads a value must fill the widget of the
    // right page.
    auto *page_6 = make<QWidget>(stackedWidget, "page_6");
    auto *radioLayout = new QGridLayout(page_6);
    auto *label_36 = make<QLabel>(page_6, "label_36");
    label_36->setMinimumWidth(141);
    radioLayout->addWidget(label_36, 0, 0);
    comboBox_Radio_style = make<QComboBox>(page_6, "comboBox_Radio_style");
    radioLayout->addWidget(comboBox_Radio_style, 0, 2);
    auto *label_35 = make<QLabel>(page_6, "label_35");
    label_35->setMinimumWidth(141);
    radioLayout->addWidget(label_35, 1, 0);
    lineEdit_radiobox_export = make<QLineEdit>(page_6, "lineEdit_radiobox_export");
    lineEdit_radiobox_export->setMinimumWidth(181);
    radioLayout->addWidget(lineEdit_radiobox_export, 1, 2);
    checkBox_Radio_Def = make<QCheckBox>(page_6, "checkBox_Radio_Def");
    radioLayout->addWidget(checkBox_Radio_Def, 2, 0);
    radioLayout->setRowStretch(3, 1);
    stackedWidget->addWidget(page_6);

    auto *page_7 = make<QWidget>(stackedWidget, "page_7");
    // Row 1, column 1 stays free here; the constructor puts the link colour picker there, next to
    // label_30.
    linkLayout = new QGridLayout(page_7);
    auto *label_31 = make<QLabel>(page_7, "label_31");
    linkLayout->addWidget(label_31, 0, 0);
    spinBox_link_ = make<QSpinBox>(page_7, "spinBox_link");
    spinBox_link_->setRange(0, 12);
    linkLayout->addWidget(spinBox_link_, 0, 1);
    auto *label_30 = make<QLabel>(page_7, "label_30");
    linkLayout->addWidget(label_30, 1, 0);
    auto *label_32 = make<QLabel>(page_7, "label_32");
    linkLayout->addWidget(label_32, 2, 0);
    comboBox_link_linestyle_ = make<QComboBox>(page_7, "comboBox_link_linestyle");
    linkLayout->addWidget(comboBox_link_linestyle_, 2, 1);
    auto *label_33 = make<QLabel>(page_7, "label_33");
    linkLayout->addWidget(label_33, 3, 0);
    comboBox_link_highlight_ = make<QComboBox>(page_7, "comboBox_link_highlight");
    linkLayout->addWidget(comboBox_link_highlight_, 3, 1);
    linkLayout->setRowStretch(4, 1);
    stackedWidget->addWidget(page_7);

    auto *page_8 = make<QWidget>(stackedWidget, "page_8");
    auto *label_34 = make<QLabel>(page_8, "label_34");
    // This page has no layout, so the label keeps a fixed rectangle of 271 by 51 pixels. A longer
    // translated text would need a larger one.
    label_34->setGeometry(0, 0, 271, 51);
    // Its text is HTML assembled in retranslateUi from two translated parts. It is found there by
    // object name and is for that reason absent from m_texts.
    label_34->setTextFormat(Qt::RichText);
    stackedWidget->addWidget(page_8);
    tabWidget->addTab(tab_2, QString());

    // ---- Actions ----
    auto *tab_3 = make<QWidget>(nullptr, "tab_3");
    auto *actionsTab = new QVBoxLayout(tab_3);
    auto *groupBox_4 = make<QGroupBox>(tab_3, "groupBox_4");
    auto *addLayout = new QGridLayout(groupBox_4);
    auto *label_11 = make<QLabel>(groupBox_4, "label_11");
    addLayout->addWidget(label_11, 0, 0);
    comboBox_trigger = make<QComboBox>(groupBox_4, "comboBox_trigger");
    addLayout->addWidget(comboBox_trigger, 0, 1);
    auto *label_12 = make<QLabel>(groupBox_4, "label_12");
    addLayout->addWidget(label_12, 1, 0);
    comboBox_action = make<QComboBox>(groupBox_4, "comboBox_action");
    addLayout->addWidget(comboBox_action, 1, 1);
    pushButton_addAction_ = make<QPushButton>(groupBox_4, "pushButton_addAction");
    pushButton_addAction_->setMinimumWidth(121);
    // Same reason as for Close: Enter in a text field must not add an action by accident.
    pushButton_addAction_->setAutoDefault(false);
    addLayout->addWidget(pushButton_addAction_, 1, 2);
    actionsTab->addWidget(groupBox_4);
    auto *groupBox_5 = make<QGroupBox>(tab_3, "groupBox_5");
    auto *listActions = new QGridLayout(groupBox_5);
    treeWidget_action = make<QTreeWidget>(groupBox_5, "treeWidget_action");
    // A single column with the header hidden makes the tree look like a plain list of headings
    // with their actions below.
    treeWidget_action->setColumnCount(1);
    treeWidget_action->header()->hide();
    listActions->addWidget(treeWidget_action, 0, 0, 1, 3);
    pushButton_action_edit_ = make<QPushButton>(groupBox_5, "pushButton_action_edit");
    pushButton_action_edit_->setAutoDefault(false);
    // Edit and Delete take columns 1 and 2. The tree spans three columns, so the empty column 0
    // pushes the buttons to the right.
    listActions->addWidget(pushButton_action_edit_, 1, 1);
    pushButton_action_delete_ = make<QPushButton>(groupBox_5, "pushButton_action_delete");
    pushButton_action_delete_->setAutoDefault(false);
    listActions->addWidget(pushButton_action_delete_, 1, 2);
    actionsTab->addWidget(groupBox_5);
    tabWidget->addTab(tab_3, QString());

    // The pairs of widget and source text that retranslateUi walks. Many labels are locals of this
    // method, so this list is the only handle kept on them. A label, button or group box left out
    // stays blank. Combo items, tab titles, the "Auto" text and the signature note are set
    // separately.
    m_texts = {
        {checkBox_locked_, "Locked"},
        {pushButton_close, "Close"},
        {label, "Name"},
        {label_2, "ToolTip"},
        {groupBox_6, "Orientation"},
        {ch_readonly_, "Read Only"},
        {ch_visible_, "Visible"},
        {ch_print_, "Printable"},
        {ch_required_, "Required"},
        {groupBox, "Borders and Colors"},
        {label_4, "Line Style"},
        {label_5, "Line Thickness"},
        {label_6, "Fill Color"},
        {label_7, "Border Color"},
        {groupBox_2, "Text"},
        {label_8, "Size"},
        {label_9, "Color"},
        {label_10, "Font"},
        {label_14, "Up Label"},
        {label_15, "Behavior"},
        {label_13, "Down Label"},
        {label_16, "RollOver Label"},
        {label_27, "Item"},
        {pushButton_ListBox_AddItem_, "Add"},
        {label_28, "Export Value"},
        {pushButton_ListBox_DeleteItem_, "Delete"},
        {pushButton_ListBox_UpItem_, "Up"},
        {pushButton_ListBox_DownItem_, "Down"},
        {checkBox_listbox_sort, "Sort Items"},
        {checkBox_listbox_mselect, "Multiple selection"},
        {checkBox_listbox_commit, "Commit selected value immediately"},
        {checkBox_ComBox_text, "Allow user to enter custom text"},
        {label_21, "Alignment"},
        {label_22, "Default Value"},
        {checkBox_AllowRichText, "Allow Rich Text formatting"},
        {checkBox_MultipleLineText, "Multi-line"},
        {checkBox_Password, "Password"},
        {checkBox_ScrollLongText, "Scrollable"},
        {checkBox_spelling, "Check spelling"},
        {checkBox_maxchar, "Limit to"},
        {label_25, "chars"},
        {checkBox_comb_char, "Split into"},
        {label_24, "cells"},
        {label_37, "Style"},
        {label_29, "Export Value"},
        {checkBox_Check_Def_, "Checked by Default"},
        {label_36, "Style"},
        {label_35, "Export Value"},
        {checkBox_Radio_Def, "Checked by Default"},
        {label_31, "Line Thickness"},
        {label_30, "Border Color"},
        {label_32, "Line Style"},
        {label_33, "Highlight"},
        {groupBox_4, "Add an Action"},
        {label_11, "Trigger"},
        {label_12, "Action"},
        {pushButton_addAction_, "Add"},
        {groupBox_5, "Actions"},
        {pushButton_action_edit_, "Edit"},
        {pushButton_action_delete_, "Delete"},
    };

    // First state: stack page 0; the behaviour on "Push", the radio style on "Circle", the
    // link highlight on "Invert" (set after the items are filled by retranslateUi).
    stackedWidget->setCurrentIndex(0);

    // Keyboard order: the tabs, General, the frame, Appearance, the option pages, Actions.
    QWidget *order[] = {tabWidget,
                        lineEdit_name,
                        lineEdit_tooltip,
                        comboBox_orientation_,
                        ch_readonly_,
                        ch_visible_,
                        ch_print_,
                        ch_required_,
                        checkBox_locked_,
                        pushButton_close,
                        comboBox_linestyle_,
                        comboBox_thickness_,
                        spinBox_fontsize_,
                        lineEdit_label,
                        comboBox_button_behavior_,
                        lineEdit_label_down,
                        lineEdit_label_roll,
                        lineEdit_listbox_,
                        pushButton_ListBox_AddItem_,
                        lineEdit_listbox_export_,
                        pushButton_ListBox_DeleteItem_,
                        listWidget_listbox,
                        pushButton_ListBox_UpItem_,
                        pushButton_ListBox_DownItem_,
                        checkBox_listbox_sort,
                        checkBox_listbox_mselect,
                        checkBox_listbox_commit,
                        checkBox_ComBox_text,
                        comboBox_textfiled_aligment_,
                        plainTextEdit_textfield,
                        checkBox_AllowRichText,
                        checkBox_MultipleLineText,
                        checkBox_Password,
                        checkBox_ScrollLongText,
                        checkBox_spelling,
                        checkBox_maxchar,
                        spinBox_maxchar,
                        checkBox_comb_char,
                        spinBox_maxchar_comb_,
                        comboBox_Check_style,
                        lineEdit_checkbox_export_,
                        checkBox_Check_Def_,
                        comboBox_Radio_style,
                        lineEdit_radiobox_export,
                        checkBox_Radio_Def,
                        spinBox_link_,
                        comboBox_link_linestyle_,
                        comboBox_link_highlight_,
                        comboBox_trigger,
                        comboBox_action,
                        pushButton_addAction_,
                        treeWidget_action,
                        pushButton_action_edit_,
                        pushButton_action_delete_};
    // Links each widget to the one before it, which is why the loop starts at 1. Qt requires both
    // widgets of a pair to be in the same window, so this must follow the addTab calls that bring
    // the pages into the dialog. The pickers are not in the chain because they do not exist yet.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Runs in the constructor and again on each language change, so every step must be repeatable and
// must leave the user's selections alone.
void FormDialogProp::retranslateUi()
{
    // Remembered and put back at the end instead of being cleared, so that a call made during
    // loading does not end the loading state early.
    const bool wasLoading = m_loading;
    // Refilling the combo boxes moves their indices: no handler may take that for an edit.
    m_loading = true;
    // Once a record is set the title is left as it stands, so a language change does not overwrite
    // it with the general one.
    if (!m_props)
        setWindowTitle(tr("Properties"));
    for (const auto &[widget, source] : std::as_const(m_texts)) {
        const QString text = tr(source);
        // QLabel, QAbstractButton and QGroupBox have no common text setter, hence the casts. A
        // widget of another type in m_texts would be passed over silently.
        if (auto *l = qobject_cast<QLabel *>(widget))
            l->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(widget))
            b->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(widget))
            g->setTitle(text);
    }
    for (const ComboItems &c : kComboItems) {
        auto *box = findChild<QComboBox *>(QLatin1String(c.combo));
        // A name in the table that matches no object is skipped without a message, so a renamed
        // combo box would simply stay empty.
        if (!box)
            continue;
        // On the first run the box is empty and this gives -1; QComboBox then selects item 0
        // itself when the first item is added. On a later run a box standing on "Beveled" gives 3
        // and is set back to 3 after the refill.
        const int current = box->count() ? box->currentIndex() : -1;
        // clear() and the refill would otherwise emit index changes such as -1, then 0, then the
        // restored one. The blocker keeps them from the handlers altogether and ends with each
        // pass of the loop.
        const QSignalBlocker block(box);
        box->clear();
        for (const char *item : c.items)
            box->addItem(tr(item));
        if (current >= 0)
            box->setCurrentIndex(current);
    }
    if (auto *signature = findChild<QLabel *>("label_34"))
        signature->setText("<p style=\"font-size:10pt\">" + tr("Signature.")
                           + "</p><p style=\"font-size:10pt\">" + tr("No available options")
                           + "</p>");
    // Shown in place of the number while the value is 0, the minimum set in setupUi.
    spinBox_fontsize_->setSpecialValueText(tr("Auto"));
    // Titles are assigned by index and must follow the order of the addTab calls in setupUi.
    tabWidget->setTabText(0, tr("General"));
    tabWidget->setTabText(1, tr("Appearance"));
    tabWidget->setTabText(2, tr("Options"));
    tabWidget->setTabText(3, tr("Actions"));
    m_loading = wasLoading;
}

// Connects each control once, after the first states are set, so those selections reach no
// handler. Check, combo and spin boxes and the text editor also signal when code changes them;
// their handlers rely on idle() to tell loading from editing.
void FormDialogProp::connectControls()
{
    // First state of the combo boxes that do not start on their first item.
    comboBox_button_behavior_->setCurrentIndex(1);
    comboBox_Radio_style->setCurrentIndex(1);
    comboBox_link_highlight_->setCurrentIndex(1);

    connect(pushButton_close, &QPushButton::clicked, this, &FormDialogProp::CloseForm);
    connect(tabWidget, &QTabWidget::currentChanged, this, &FormDialogProp::tabCurrentChanged);
    connect(comboBox_button_behavior_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_button_behavior);
    connect(comboBox_Radio_style, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_Radio_Style);
    // Both style boxes use one handler. That works because their item lists are identical: index 1
    // is "Circle" in either.
    connect(comboBox_Check_style, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_Radio_Style);
    // Any of these boxes triggers a full recomputation. calculate_Ff_field ignores the state it is
    // given and reads all boxes of the field's kind, so the result does not depend on which one
    // changed.
    for (QCheckBox *box :
         {checkBox_comb_char, checkBox_maxchar, checkBox_Password, checkBox_MultipleLineText,
          checkBox_ScrollLongText, checkBox_spelling, checkBox_AllowRichText, checkBox_ComBox_text,
          checkBox_listbox_sort, checkBox_listbox_mselect, checkBox_listbox_commit})
        connect(box, &QCheckBox::stateChanged, this, &FormDialogProp::calculate_Ff_field);
    connect(checkBox_Check_Def_, &QCheckBox::stateChanged, this,
            &FormDialogProp::checkBox_Check_Def);
    // The radio page's default box shares the check box page's handler; the state passed along is
    // all that handler receives from the signal.
    connect(checkBox_Radio_Def, &QCheckBox::stateChanged, this,
            &FormDialogProp::checkBox_Check_Def);
    connect(checkBox_locked_, &QCheckBox::stateChanged, this, &FormDialogProp::checkBox_locked);
    connect(ch_print_, &QCheckBox::stateChanged, this, &FormDialogProp::ch_print);
    connect(ch_visible_, &QCheckBox::stateChanged, this, &FormDialogProp::ch_visible);
    connect(ch_required_, &QCheckBox::stateChanged, this, &FormDialogProp::ch_required);
    connect(ch_readonly_, &QCheckBox::stateChanged, this, &FormDialogProp::ch_readonly);
    connect(pushButton_addAction_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_addAction);
    connect(pushButton_action_edit_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_action_edit);
    connect(pushButton_action_delete_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_action_delete);
    connect(pushButton_ListBox_AddItem_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_ListBox_AddItem);
    connect(pushButton_ListBox_DeleteItem_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_ListBox_DeleteItem);
    connect(pushButton_ListBox_UpItem_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_ListBox_UpItem);
    connect(pushButton_ListBox_DownItem_, &QPushButton::clicked, this,
            &FormDialogProp::pushButton_ListBox_DownItem);
    connect(treeWidget_action, &QTreeWidget::itemClicked, this, &FormDialogProp::itemClicked);
    // Clicked and pressed both lead to listItemActivated, so an ordinary click calls it twice, on
    // press and again on release. The handler must therefore give the same result when repeated
    // for the same item.
    connect(listWidget_listbox, &QListWidget::itemClicked, this,
            &FormDialogProp::listItemActivated);
    connect(listWidget_listbox, &QListWidget::itemPressed, this,
            &FormDialogProp::listItemActivated);
    // textEdited is emitted for typing only, not for setText. Filling the line edits from code
    // therefore never reaches these handlers, unlike the signals of the check and combo boxes.
    connect(lineEdit_name, &QLineEdit::textEdited, this,
            &FormDialogProp::textChanged_lineEdit_name);
    connect(lineEdit_tooltip, &QLineEdit::textEdited, this,
            &FormDialogProp::textChanged_lineEdit_tooltip);
    connect(lineEdit_label, &QLineEdit::textEdited, this,
            &FormDialogProp::textChanged_lineEdit_label);
    connect(lineEdit_label_down, &QLineEdit::textEdited, this,
            &FormDialogProp::textChanged_lineEdit_label_down);
    connect(lineEdit_label_roll, &QLineEdit::textEdited, this,
            &FormDialogProp::textChanged_lineEdit_label_roll);
    connect(lineEdit_listbox_, &QLineEdit::textEdited, this, &FormDialogProp::lineEdit_listbox);
    // One handler for the export value of all three pages; a field shows only one of these pages
    // at a time.
    for (QLineEdit *edit :
         {lineEdit_listbox_export_, lineEdit_checkbox_export_, lineEdit_radiobox_export})
        connect(edit, &QLineEdit::textEdited, this, &FormDialogProp::lineEdit_listbox_export);
    connect(comboBox_orientation_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_orientation);
    connect(comboBox_linestyle_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_linestyle);
    connect(comboBox_thickness_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_thickness);
    connect(comboBox_link_linestyle_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_link_linestyle);
    connect(comboBox_link_highlight_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_link_highlight);
    connect(comboBox_textfiled_aligment_, &QComboBox::currentIndexChanged, this,
            &FormDialogProp::comboBox_textfiled_aligment);
    connect(spinBox_link_, &QSpinBox::valueChanged, this, &FormDialogProp::spinBox_link);
    connect(spinBox_fontsize_, &QSpinBox::valueChanged, this, &FormDialogProp::spinBox_fontsize);
    connect(spinBox_maxchar_comb_, &QSpinBox::valueChanged, this,
            &FormDialogProp::spinBox_maxchar_comb);
    // The second length spin box uses the same slot, because the comb and the plain limit are both
    // stored in maxLength. The last one to change wins until calcTextFieldFlags reads the active
    // box.
    connect(spinBox_maxchar, &QSpinBox::valueChanged, this, &FormDialogProp::spinBox_maxchar_comb);
    // This signal also fires when code sets the text, so the handler depends on idle() while a
    // field is being loaded.
    connect(plainTextEdit_textfield, &QPlainTextEdit::textChanged, this,
            &FormDialogProp::plainTextEdit_textfield_textChanged);
    // The four colour slots are named after highlighting but are connected to activated, which
    // hands them the chosen colour directly.
    connect(comboColorLink, &QtColorComboBox::activated, this,
            &FormDialogProp::comboColorLink_highlighted);
    connect(comboColorFill, &QtColorComboBox::activated, this,
            &FormDialogProp::comboColorFill_highlighted);
    connect(comboColorBorder, &QtColorComboBox::activated, this,
            &FormDialogProp::comboColorBorder_highlighted);
    connect(comboColorFont, &QtColorComboBox::activated, this,
            &FormDialogProp::comboColorFont_highlighted);
}

// Gives the window a fixed size for each tab. For a field of kind 4, going from General to Options
// shrinks it from 455 by 380 to 450 by 250, and going on to Actions makes it 460 by 495.
void FormDialogProp::tabCurrentChanged(int index)
{
    QSize size(455, 380);
    // Without a record the kind is -1, which matches no test below and gives the Options tab the
    // general 455 by 450.
    const int kind = m_props ? m_props->kind : -1;
    switch (index) {
    case 1:
        size = QSize(455, 450);
        break;
    case 2:
        // The Options tab depends on the kind because each kind shows a different stack page. The
        // text page is the widest, with its editor and option boxes side by side; the check and
        // radio pages have only three rows.
        if (kind == 5 || kind == 6)
            size = QSize(500, 460);
        else if (kind == 1)
            size = QSize(570, 460);
        else if (kind == 3 || kind == 4)
            size = QSize(450, 250);
        else if (kind == 0)
            size = QSize(355, 375);
        else
            size = QSize(455, 450);
        break;
    case 3:
        size = QSize(460, 495);
        break;
    // General, and any index without a case, keeps the size set at the top.
    default:
        break;
    }
    // Equal minimum and maximum sizes stop the user from resizing the window. Both must be set
    // anew at every change of tab, or the limits of the previous tab would hold back the resize.
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
}

// The argument is the button's checked state from clicked and has no use here. Nothing is
// committed on the way out, because each handler has already written its change to the record.
void FormDialogProp::CloseForm(bool)
{
    close();
}

// Qt sends LanguageChange when a translator is installed or removed. The base class handles the
// event first, then the texts are looked up again; other change events need nothing more.
void FormDialogProp::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

// The base class runs first so that QDialog finishes its own preparation for showing before the
// fade starts. This happens at every show, not just the first.
void FormDialogProp::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fadeWindowIn(this);
}
