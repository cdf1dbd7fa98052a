/*
 * Edits one pdf_action_t in a modal form with five stacked pages, one of which is picked by the
 * action's kind. setAction loads the values into that page's widgets and fixes the window size;
 * buttonBox_accepted makes the same choice by kind and writes the widgets back into the action.
 * Nothing is written before OK, so cancelling leaves the action alone. setFieldNames has to come
 * before setAction, which builds the field lists from those names. editActionWithForm runs these
 * steps in order on a copy.
 */
#include "panels/EditActionForm.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The parent takes ownership, so no widget made here needs a delete; the object name lets it be
// found or styled by name.
template<typename T> T *make(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// QSpinBox pulls a value set later into its range, so 20000 shows as 10000. The page number box
// raises its minimum to 1 afterwards.
QSpinBox *spin(QWidget *parent, const char *name, const QString &suffix = {})
{
    auto *box = make<QSpinBox>(parent, name);
    box->setRange(0, 10000);
    box->setSuffix(suffix);
    return box;
}

} // namespace

// The order of the addWidget calls on stackedWidget gives the page numbers 0 to 4 that setAction
// uses, so a page put in between would shift the numbers after it.
EditActionForm::EditActionForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("EditActionForm");
    setWindowTitle(tr("Action"));
    resize(401, 279);
    auto *outer = new QGridLayout(this);
    outer->setSpacing(1);
    outer->setContentsMargins(1, 1, 1, 1);
    stackedWidget = make<QStackedWidget>(this, "stackedWidget");
    outer->addWidget(stackedWidget, 0, 0);
    buttonBox = make<QDialogButtonBox>(this, "buttonBox");
    buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setFixedHeight(35);
    outer->addWidget(buttonBox, 1, 0);

    // Page 0: the script.
    auto *page = make<QWidget>(stackedWidget, "page");
    auto *pageLayout = new QVBoxLayout(page);
    auto *groupBox_4 = make<QGroupBox>(page, "groupBox_4");
    groupBox_4->setTitle(tr("Java script editor"));
    auto *scriptLayout = new QVBoxLayout(groupBox_4);
    plainTextEdit_java = make<QPlainTextEdit>(groupBox_4, "plainTextEdit_java");
    scriptLayout->addWidget(plainTextEdit_java);
    pageLayout->addWidget(groupBox_4);
    stackedWidget->addWidget(page);

    // Page 1: a page view.
    auto *page_2 = make<QWidget>(stackedWidget, "page_2");
    auto *page2Layout = new QVBoxLayout(page_2);
    auto *groupBox_5 = make<QGroupBox>(page_2, "groupBox_5");
    groupBox_5->setTitle(tr("Goto a page"));
    auto *gotoLayout = new QGridLayout(groupBox_5);
    // Entry i is the label of column i; the four spin boxes go into row 1 below in the same order.
    const char *labels[][2] = {
        {"label", "Page Number"}, {"label_2", "Left"}, {"label_3", "Top"}, {"label_4", "Zoom (%)"}};
    for (int i = 0; i < 4; ++i) {
        auto *l = make<QLabel>(groupBox_5, labels[i][0]);
        l->setText(tr(labels[i][1]));
        gotoLayout->addWidget(l, 0, i);
    }
    // Pages are counted from 1, as everywhere the user reads a page number.
    spinBox_pageNo = spin(groupBox_5, "spinBox_pageNo");
    spinBox_pageNo->setMinimum(1);
    spinBox_pageNo->setValue(1);
    spinBox_left = spin(groupBox_5, "spinBox_left", " px");
    spinBox_top = spin(groupBox_5, "spinBox_top", " px");
    spinBox_zoom = spin(groupBox_5, "spinBox_zoom");
    spinBox_zoom->setSingleStep(25);
    // A spin box shows its special text at its minimum, so a zoom of 0 reads as "auto".
    spinBox_zoom->setSpecialValueText(tr("auto"));
    spinBox_zoom->setValue(0);
    gotoLayout->addWidget(spinBox_pageNo, 1, 0);
    gotoLayout->addWidget(spinBox_left, 1, 1);
    gotoLayout->addWidget(spinBox_top, 1, 2);
    gotoLayout->addWidget(spinBox_zoom, 1, 3);
    gotoLayout->setRowStretch(2, 1);
    page2Layout->addWidget(groupBox_5);
    stackedWidget->addWidget(page_2);

    // Page 2: a file or a web address.
    auto *page_3 = make<QWidget>(stackedWidget, "page_3");
    auto *page3Layout = new QVBoxLayout(page_3);
    // "Launch" and "URI" share this page and its line edit, so the group and label are members
    // that setAction can reword.
    groupBox_6 = make<QGroupBox>(page_3, "groupBox_6");
    groupBox_6->setTitle(tr("Open/execute a File"));
    auto *fileLayout = new QVBoxLayout(groupBox_6);
    label_5 = make<QLabel>(groupBox_6, "label_5");
    label_5->setText(tr("Edit a file"));
    fileLayout->addWidget(label_5);
    lineEdit = make<QLineEdit>(groupBox_6, "lineEdit");
    fileLayout->addWidget(lineEdit);
    fileLayout->addStretch();
    page3Layout->addWidget(groupBox_6);
    stackedWidget->addWidget(page_3);

    // Page 3: fields to show, hide or reset.
    auto *page_4 = make<QWidget>(stackedWidget, "page_4");
    auto *page4Layout = new QVBoxLayout(page_4);
    groupBox_7 = make<QGroupBox>(page_4, "groupBox_7");
    groupBox_7->setTitle(tr("Select Fields"));
    auto *fieldsLayout = new QGridLayout(groupBox_7);
    auto *label_6 = make<QLabel>(groupBox_7, "label_6");
    label_6->setText(tr("Select Fields"));
    fieldsLayout->addWidget(label_6, 0, 0);
    listWidget_forms = make<QListWidget>(groupBox_7, "listWidget_forms");
    fieldsLayout->addWidget(listWidget_forms, 1, 0);
    auto *side = new QVBoxLayout;
    auto *select = make<QPushButton>(groupBox_7, "pushButton_select");
    select->setText(tr("Select All"));
    auto *deselect = make<QPushButton>(groupBox_7, "pushButton_deselect");
    deselect->setText(tr("Deselect All"));
    // Radio buttons with the same parent exclude each other, so Hide and Show form a pair apart
    // from the format buttons on page 4.
    radioButton_hide = make<QRadioButton>(groupBox_7, "radioButton_hide");
    radioButton_hide->setText(tr("Hide"));
    radioButton_show = make<QRadioButton>(groupBox_7, "radioButton_show");
    radioButton_show->setText(tr("Show"));
    side->addWidget(select);
    side->addWidget(deselect);
    side->addStretch();
    side->addWidget(radioButton_hide);
    side->addWidget(radioButton_show);
    fieldsLayout->addLayout(side, 1, 1);
    page4Layout->addWidget(groupBox_7);
    stackedWidget->addWidget(page_4);

    // Page 4: submitting a form.
    auto *page_5 = make<QWidget>(stackedWidget, "page_5");
    auto *page5Layout = new QGridLayout(page_5);
    auto *groupBox = make<QGroupBox>(page_5, "groupBox");
    groupBox->setTitle(tr("Format"));
    auto *formatLayout = new QVBoxLayout(groupBox);
    radioButton_fdf = make<QRadioButton>(groupBox, "radioButton_fdf");
    radioButton_fdf->setText(tr("FDF"));
    radioButton_fdf->setChecked(true);
    radioButton_html = make<QRadioButton>(groupBox, "radioButton_html");
    radioButton_html->setText(tr("HTML"));
    radioButton_xfdf = make<QRadioButton>(groupBox, "radioButton_xfdf");
    radioButton_xfdf->setText(tr("XFDF"));
    radioButton_pdf = make<QRadioButton>(groupBox, "radioButton_pdf");
    radioButton_pdf->setText(tr("PDF"));
    for (QRadioButton *r : {radioButton_fdf, radioButton_html, radioButton_xfdf, radioButton_pdf})
        formatLayout->addWidget(r);
    formatLayout->addStretch();
    page5Layout->addWidget(groupBox, 0, 0);
    auto *groupBox_3 = make<QGroupBox>(page_5, "groupBox_3");
    groupBox_3->setTitle(tr("Select Fields"));
    auto *submitFields = new QGridLayout(groupBox_3);
    listWidget_forms_2 = make<QListWidget>(groupBox_3, "listWidget_forms_2");
    submitFields->addWidget(listWidget_forms_2, 0, 0, 3, 1);
    auto *select2 = make<QPushButton>(groupBox_3, "pushButton_select_2");
    select2->setText(tr("Select All"));
    auto *deselect2 = make<QPushButton>(groupBox_3, "pushButton_deselect_2");
    deselect2->setText(tr("Deselect All"));
    submitFields->addWidget(select2, 0, 1);
    submitFields->addWidget(deselect2, 1, 1);
    page5Layout->addWidget(groupBox_3, 0, 1);
    auto *groupBox_2 = make<QGroupBox>(page_5, "groupBox_2");
    groupBox_2->setTitle(tr("Method"));
    auto *methodLayout = new QVBoxLayout(groupBox_2);
    lineEdit_method = make<QLineEdit>(groupBox_2, "lineEdit_method");
    methodLayout->addWidget(lineEdit_method);
    page5Layout->addWidget(groupBox_2, 1, 0, 1, 2);
    stackedWidget->addWidget(page_5);

    // The page view stands until setAction chooses; a kind it does not know leaves this page
    // showing.
    stackedWidget->setCurrentIndex(1);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &EditActionForm::buttonBox_accepted);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(select, &QPushButton::clicked, this, &EditActionForm::pushButton_select);
    connect(deselect, &QPushButton::clicked, this, &EditActionForm::pushButton_deselect);
    connect(select2, &QPushButton::clicked, this, &EditActionForm::pushButton_select_2);
    connect(deselect2, &QPushButton::clicked, this, &EditActionForm::pushButton_deselect_2);
}

EditActionForm::~EditActionForm() = default;

void EditActionForm::setFieldNames(const QStringList &names)
{
    // A field with several widgets (the buttons of a radio group) is one field: it is
    // listed, and named by the action, once.
    m_fieldNames = names;
    m_fieldNames.removeDuplicates();
}

namespace {

// The ResetForm Include/Exclude flag: the named fields are the ones not reset.
constexpr int kResetExclude = 1;

} // namespace

// Maps the stored flags to a button; buttonBox_accepted maps the button back, so the numbers in
// both have to agree. The value is compared whole, and 0 gives the FDF button.
QRadioButton *EditActionForm::formatRadio(int submitFlags) const
{
    switch (submitFlags) {
    case 4:
        return radioButton_html;
    case 32:
        return radioButton_xfdf;
    case 256:
        return radioButton_pdf;
    default:
        return radioButton_fdf;
    }
}

// Adds a checkable entry for each field name. A tick means that the action names the field, or
// with excluding that it does not: for the offered names a, b, c and an action naming b, the ticks
// are b alone, or a and c when excluding. tickAll counts only without excluding and when the
// action names nothing; it then ticks every offered name. m_action must be set, and the list is
// not cleared first.
void EditActionForm::fillFieldList(QListWidget *list, bool tickAll, bool excluding)
{
    const QVector<QString> &named = m_action->fields;
    auto addEntry = [list](const QString &name, bool ticked) {
        auto *item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows a check box only once it has a check state, so unticked entries are
        // given one too.
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    };
    for (const QString &name : std::as_const(m_fieldNames)) {
        if (excluding)
            addEntry(name, !named.contains(name));
        else
            addEntry(name, named.contains(name) || (named.isEmpty() && tickAll));
    }
    // Names the action holds that the caller did not offer (fields of other pages, every
    // field of a bookmark's action) are listed after the offered ones, as the action has
    // them, so that OK keeps them instead of dropping them.
    QStringList extra;
    // A name the action holds twice is listed once: a, x, x with a offered adds a single x.
    for (const QString &name : named) {
        if (!m_fieldNames.contains(name) && !extra.contains(name))
            extra << name;
    }
    // The action names all of these, so they are ticked unless naming a field means leaving it
    // out.
    for (const QString &name : std::as_const(extra))
        addEntry(name, !excluding);
}

// Reads back what fillFieldList built. The names come in list order, offered ones first, which may
// differ from the order the action had.
QStringList EditActionForm::tickedNames(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            names << list->item(i)->text();
    }
    names.removeDuplicates();
    return names;
}

// Keeps the pointer without owning the action, which has to stay alive until the form closes. It
// expects one call per form: the field lists only grow, and the Hide and Show buttons, once
// hidden, are not shown again.
void EditActionForm::setAction(pdf_action_t *action)
{
    m_action = action;
    if (!m_action)
        return;
    const QString &kind = m_action->kind;
    // A kind without a branch below keeps the present size.
    QSize size = this->size();
    if (kind == QLatin1String("JavaScript")) {
        stackedWidget->setCurrentIndex(0);
        plainTextEdit_java->setPlainText(m_action->javaScript);
        size = QSize(530, 380);
    } else if (kind == QLatin1String("GoTo")) {
        stackedWidget->setCurrentIndex(1);
        // A new action (no page yet) starts at the first page.
        spinBox_pageNo->setValue(qMax(1, m_action->page));
        spinBox_zoom->setValue(m_action->zoom);
        spinBox_left->setValue(m_action->left);
        spinBox_top->setValue(m_action->top);
        size = QSize(440, 330);
    } else if (kind == QLatin1String("Launch") || kind == QLatin1String("URI")) {
        stackedWidget->setCurrentIndex(2);
        // One flag picks title, label and value together, so the line edit shows the same member,
        // file or uri, that OK writes back.
        const bool launch = kind == QLatin1String("Launch");
        groupBox_6->setTitle(launch ? tr("Open/execute a File") : tr("Open a web link"));
        label_5->setText(launch ? tr("Enter a file:") : tr("Enter a web site:"));
        lineEdit->setText(launch ? m_action->file : m_action->uri);
        size = QSize(440, 240);
    } else if (kind == QLatin1String("Hide") || kind == QLatin1String("ResetForm")) {
        stackedWidget->setCurrentIndex(3);
        if (kind == QLatin1String("Hide")) {
            groupBox_7->setTitle(tr("Show/Hide Fields"));
            (m_action->hide != 0 ? radioButton_hide : radioButton_show)->setChecked(true);
        } else {
            groupBox_7->setTitle(tr("Reset Form"));
            // Hide and Show have no part in a reset; buttonBox_accepted reads them for "Hide"
            // only.
            radioButton_hide->hide();
            radioButton_show->hide();
        }
        // A ResetForm action with the Include/Exclude flag resets every field but the ones
        // it names: those are shown unticked and every other entry ticked.
        const bool excluding
            = kind == QLatin1String("ResetForm") && (m_action->resetFlags & kResetExclude);
        fillFieldList(listWidget_forms, m_action->resetFlags == 1, excluding);
        size = QSize(465, 470);
    } else if (kind == QLatin1String("SubmitForm")) {
        stackedWidget->setCurrentIndex(4);
        formatRadio(m_action->submitFlags)->setChecked(true);
        // The line edit in the "Method" group holds the action's file value, and OK stores it
        // there again.
        lineEdit_method->setText(m_action->file);
        // With true for tickAll, a submit action that names no field shows every offered field
        // ticked.
        fillFieldList(listWidget_forms_2, true);
        size = QSize(585, 400);
    }
    resize(size);
    // Equal minimum and maximum sizes keep the user from resizing the form.
    setMinimumSize(size);
    setMaximumSize(size);
}

// Writes only the values that belong to the action's kind, so the others keep what they held.
// Without an action OK just closes the form.
void EditActionForm::buttonBox_accepted()
{
    if (m_action) {
        const QString &kind = m_action->kind;
        if (kind == QLatin1String("JavaScript")) {
            m_action->javaScript = plainTextEdit_java->toPlainText();
        } else if (kind == QLatin1String("GoTo")) {
            m_action->page = spinBox_pageNo->value();
            m_action->zoom = spinBox_zoom->value();
            m_action->left = spinBox_left->value();
            m_action->top = spinBox_top->value();
        } else if (kind == QLatin1String("Launch")) {
            m_action->file = lineEdit->text();
        } else if (kind == QLatin1String("URI")) {
            m_action->uri = lineEdit->text();
        } else if (kind == QLatin1String("Hide") || kind == QLatin1String("ResetForm")) {
            if (kind == QLatin1String("Hide"))
                m_action->hide = radioButton_hide->isChecked() ? 1 : 0;
            // The ticks become the named fields, which turns an excluding reset into a plain one:
            // with a, b, c offered and b excluded, a and c are ticked, so the action ends up
            // naming a and c. Only the exclude bit is then cleared, so resetFlags of 3 would
            // become 2.
            m_action->fields = QVector<QString>(tickedNames(listWidget_forms));
            // The ticked entries are the fields to reset: the action now names the fields it
            // resets.
            if (kind == QLatin1String("ResetForm"))
                m_action->resetFlags &= ~kResetExclude;
        } else if (kind == QLatin1String("SubmitForm")) {
            m_action->fields = QVector<QString>(tickedNames(listWidget_forms_2));
            // The reverse of formatRadio: HTML gives 4, XFDF 32, PDF 256 and FDF 0.
            m_action->submitFlags = radioButton_html->isChecked() ? 4
                : radioButton_xfdf->isChecked()                   ? 32
                : radioButton_pdf->isChecked()                    ? 256
                                                                  : 0;
            static const char *const formats[] = {"FDF", "HTML", "XFDF", "PDF"};
            // The index is worked out from the flags just stored, so number and name agree: the
            // XFDF button gives 32, then index 2, then "XFDF".
            const int f = m_action->submitFlags == 4 ? 1
                : m_action->submitFlags == 32        ? 2
                : m_action->submitFlags == 256       ? 3
                                                     : 0;
            m_action->submitFormat = QLatin1String(formats[f]);
            m_action->file = lineEdit_method->text();
        }
    }
    // Comes last, because it ends exec with Accepted and the caller then reads the action.
    accept();
}

// Changes the ticks only; the action's field list follows on OK.
void EditActionForm::pushButton_select()
{
    for (int i = 0; i < listWidget_forms->count(); ++i)
        listWidget_forms->item(i)->setCheckState(Qt::Checked);
}

// OK after this, with no entry ticked again, stores an empty field list.
void EditActionForm::pushButton_deselect()
{
    for (int i = 0; i < listWidget_forms->count(); ++i)
        listWidget_forms->item(i)->setCheckState(Qt::Unchecked);
}

// Page 4 has a list of its own, so its buttons need their own slots.
void EditActionForm::pushButton_select_2()
{
    for (int i = 0; i < listWidget_forms_2->count(); ++i)
        listWidget_forms_2->item(i)->setCheckState(Qt::Checked);
}

void EditActionForm::pushButton_deselect_2()
{
    for (int i = 0; i < listWidget_forms_2->count(); ++i)
        listWidget_forms_2->item(i)->setCheckState(Qt::Unchecked);
}

// Has the signature of BookmarksDialogProp::ActionEditor, so it can be given to setActionEditor as
// it stands.
bool editActionWithForm(pdf_action_t &action, const QStringList &fieldNames)
{
    EditActionForm form;
    // The names go in before the action, since setAction fills the lists from them at once.
    form.setFieldNames(fieldNames);
    // The form writes into this copy, so the caller's action changes only after OK and in one
    // assignment.
    pdf_action_t edited = action;
    form.setAction(&edited);
    if (form.exec() != QDialog::Accepted)
        return false;
    action = edited;
    return true;
}
