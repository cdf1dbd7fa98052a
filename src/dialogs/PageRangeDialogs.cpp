/*
 * Implements the dialogs that ask which pages to delete, rotate or move, on top of a base class
 * that owns the page range group and the buttons. Each dialog's constructor calls buildRange
 * first, places the shared widgets in its own layout and ends with retranslate, which fills in the
 * texts. The caller then sets the page limits and reads the choice back as 1-based pages, or as
 * negative codes: -1 for the current page, -2 for the selected ones.
 */
#include "dialogs/PageRangeDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *rangeSpin(const char *name, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, 500);
    // Starts disabled because no range is chosen yet; rb_stateChanged enables the box once "Pages
    // from" is.
    spin->setEnabled(false);
    return spin;
}

} // namespace

// ---- the shared range group ----

PageRangeDialog::PageRangeDialog(QWidget *parent)
    : QDialog(parent)
{
}

// Creates the shared widgets without texts or a layout, which the derived constructors add. It has
// to run before they touch groupBox_2, the radio buttons or buttonBox.
void PageRangeDialog::buildRange()
{
    groupBox_2 = new QGroupBox(this);
    groupBox_2->setObjectName("groupBox_2");
    rb_current = new QRadioButton(groupBox_2);
    rb_current->setObjectName("rb_current");
    rb_select = new QRadioButton(groupBox_2);
    rb_select->setObjectName("rb_select");
    sp_from = rangeSpin("sp_from", groupBox_2);
    sp_to = rangeSpin("sp_to", groupBox_2);
    label_2 = new QLabel(groupBox_2);
    label_2->setObjectName("label_2");
    label_2->setAlignment(Qt::AlignCenter);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                     Qt::Horizontal, this);
    buttonBox->setObjectName("buttonBox");
    // OK accepts without a check, since the two valueChanged slots already keep from at or below
    // to.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(sp_from, &QSpinBox::valueChanged, this, &PageRangeDialog::valueChangedFrom);
    connect(sp_to, &QSpinBox::valueChanged, this, &PageRangeDialog::valueChangedTo);
    connectRadio(rb_current);
    connectRadio(rb_select);
}

// Uses toggled, not clicked, so a choice made in code with setChecked also updates the page boxes.
void PageRangeDialog::connectRadio(QRadioButton *button)
{
    connect(button, &QRadioButton::toggled, this, &PageRangeDialog::rb_stateChanged);
}

void PageRangeDialog::setRangeTexts()
{
    groupBox_2->setTitle(tr("Page Range"));
    rb_current->setText(tr("Current Page"));
    rb_select->setText(tr("Pages from"));
    label_2->setText(tr("to:"));
}

// Sets the texts again when the application's language changes while the dialog exists; the
// constructors call retranslate themselves for the first texts.
void PageRangeDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

// With to at 5, entering 8 here moves to up to 8. That sends valueChangedTo(8), which finds the
// boxes equal and stops. The pagerange functions work the other way round and hold back the edited
// box.
void PageRangeDialog::valueChangedFrom(int value)
{
    // The box being edited keeps what was typed; the other one follows.
    if (value > sp_to->value())
        sp_to->setValue(value);
}

void PageRangeDialog::valueChangedTo(int value)
{
    if (value < sp_from->value())
        sp_from->setValue(value);
}

// Switching the choice toggles two buttons and so can call this twice. It reads rb_select instead
// of the argument, so the last call leaves the right state.
void PageRangeDialog::rb_stateChanged(bool)
{
    const bool range = rb_select->isChecked();
    sp_from->setEnabled(range);
    sp_to->setEnabled(range);
}

// Writes -1 to both values for the current page, so callers must test for it before using them as
// page numbers. Otherwise from is not above to.
void PageRangeDialog::rangeResult(int &from, int &to) const
{
    if (rb_current->isChecked()) {
        from = to = -1;
        return;
    }
    from = sp_from->value();
    to = sp_to->value();
}

// ---- delete ----

DialogDeletePages::DialogDeletePages(QWidget *parent)
    : PageRangeDialog(parent)
{
    setObjectName("DialogDeletePages");
    resize(459, 248);
    buildRange();
    rb_select_2 = new QRadioButton(groupBox_2);
    rb_select_2->setObjectName("rb_select_2");
    rb_select_2->setChecked(true);
    connectRadio(rb_select_2);
    auto *grid = new QGridLayout(groupBox_2);
    // Spans all five columns that the row below uses for the two radio buttons, the boxes and the
    // label.
    grid->addWidget(rb_select_2, 0, 0, 1, 5);
    grid->addWidget(rb_current, 1, 0);
    grid->addWidget(rb_select, 1, 1);
    grid->addWidget(sp_from, 1, 2);
    grid->addWidget(label_2, 1, 3);
    grid->addWidget(sp_to, 1, 4);
    label = new QLabel(this);
    label->setObjectName("label");
    label->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupBox_2);
    layout->addWidget(label);
    layout->addStretch();
    layout->addWidget(buttonBox);
    // Comes last because it sets texts on label and rb_select_2, which must exist by then.
    retranslate();
}

void DialogDeletePages::retranslate()
{
    setWindowTitle(tr("Delete Page(s)"));
    setRangeTexts();
    rb_select_2->setText(tr("Selected pages"));
    label->setText(tr("The removed page(s) cannot be recovered with undo operation."));
}

// Takes the current page 1-based but the selected pages 0-based, hence the i + 1 below.
void DialogDeletePages::setPages(int currentPage, int pageCount, const QList<int> &selected)
{
    // The to box is finished before the from box is touched. The other way round, moving from to
    // page 600 would push to against its old limit of 500, and that would pull from back to 500.
    sp_to->setMaximum(pageCount);
    sp_to->setValue(currentPage);
    sp_from->setMaximum(pageCount);
    sp_from->setValue(currentPage);
    // Fewer than two selected pages count as the current page; checking rb_current unchecks
    // rb_select_2, as they share a parent. With two or more, the constructor's choice of
    // rb_select_2 stands.
    if (selected.size() < 2) {
        rb_current->setChecked(true);
        return;
    }
    QStringList numbers;
    for (int i : selected)
        numbers << QString::number(i + 1);
    // Indices 1 and 4 give "Selected pages( 2, 5 )" in the untranslated text.
    rb_select_2->setText(rb_select_2->text() + "( " + numbers.join(", ") + " )");
}

// The code -2 tells the caller to use its own list of selected pages. It is tested here because
// rangeResult does not know this third button.
void DialogDeletePages::getPageRange(int &from, int &to) const
{
    if (rb_select_2->isChecked()) {
        from = to = -2;
        return;
    }
    rangeResult(from, to);
}

// ---- rotate ----

DialogRotatePage::DialogRotatePage(QWidget *parent)
    : PageRangeDialog(parent)
{
    setObjectName("DialogRotatePage");
    resize(389, 293);
    buildRange();
    rb_current->setChecked(true);
    groupBox = new QGroupBox(this);
    groupBox->setObjectName("groupBox");
    comboBox = new QComboBox(groupBox);
    comboBox->setObjectName("comboBox");
    auto *direction = new QHBoxLayout(groupBox);
    direction->addWidget(comboBox);
    direction->addStretch();
    auto *row = new QHBoxLayout(groupBox_2);
    row->addWidget(rb_current);
    row->addWidget(rb_select);
    row->addWidget(sp_from);
    row->addWidget(label_2);
    row->addWidget(sp_to);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupBox);
    layout->addWidget(groupBox_2);
    layout->addStretch();
    layout->addWidget(buttonBox);
    retranslate();
}

void DialogRotatePage::retranslate()
{
    setWindowTitle(tr("Rotate Pages"));
    setRangeTexts();
    groupBox->setTitle(tr("Direction"));
    // Without the clear, a second call would add the three entries again. Refilling the empty box
    // selects entry 0, the clockwise turn.
    comboBox->clear();
    comboBox->addItems(
        {tr("Clockwise 90 degrees"), tr("180 degrees"), tr("Counterclockwise 90 degrees")});
}

// Prepares the full range for "Pages from" but leaves "Current Page" chosen, so the boxes stay
// disabled until the user switches.
void DialogRotatePage::setPageCount(int pageCount)
{
    sp_to->setMaximum(pageCount);
    sp_to->setValue(pageCount);
    sp_from->setMaximum(pageCount);
    sp_from->setValue(1);
}

// Returns the position in the direction list: 0 clockwise, 1 for 180 degrees, 2 counterclockwise.
// The order of the entries in retranslate is therefore part of the result.
int DialogRotatePage::getValues(int &from, int &to) const
{
    rangeResult(from, to);
    return comboBox->currentIndex();
}

// ---- move ----

MovePagesDlg::MovePagesDlg(QWidget *parent)
    : PageRangeDialog(parent)
{
    setObjectName("MovePagesDlg");
    resize(439, 254);
    buildRange();
    rb_current->setChecked(true);
    auto *range = new QGridLayout(groupBox_2);
    range->addWidget(rb_current, 0, 0);
    range->addWidget(rb_select, 1, 0);
    range->addWidget(sp_from, 1, 1);
    range->addWidget(label_2, 1, 2);
    range->addWidget(sp_to, 1, 3);

    groupBox = new QGroupBox(this);
    groupBox->setObjectName("groupBox");
    label_3 = new QLabel(groupBox);
    label_3->setObjectName("label_3");
    // These buttons have groupBox as parent and the range buttons have groupBox_2, so Qt keeps the
    // two choices independent.
    pageRadio = new QRadioButton(groupBox);
    pageRadio->setObjectName("rb_page");
    pageRadio->setChecked(true);
    firstRadio = new QRadioButton(groupBox);
    firstRadio->setObjectName("rb_first");
    lastRadio = new QRadioButton(groupBox);
    lastRadio->setObjectName("rb_last");
    sp_to_2 = new QSpinBox(groupBox);
    sp_to_2->setObjectName("sp_to_2");
    sp_to_2->setRange(1, 500);
    sp_to_2->setValue(1);
    auto *destination = new QGridLayout(groupBox);
    destination->addWidget(label_3, 0, 0);
    destination->addWidget(pageRadio, 0, 1);
    destination->addWidget(sp_to_2, 0, 2);
    destination->addWidget(firstRadio, 1, 1);
    destination->addWidget(lastRadio, 1, 2);
    connect(pageRadio, &QRadioButton::toggled, this, &MovePagesDlg::rb_page);
    connect(firstRadio, &QRadioButton::toggled, this, &MovePagesDlg::rb_first);
    connect(lastRadio, &QRadioButton::toggled, this, &MovePagesDlg::rb_last);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupBox_2);
    layout->addWidget(groupBox);
    layout->addStretch();
    layout->addWidget(buttonBox);
    retranslate();
}

void MovePagesDlg::retranslate()
{
    setWindowTitle(tr("Move Pages"));
    setRangeTexts();
    groupBox->setTitle(tr("Destination"));
    label_3->setText(tr("To:"));
    pageRadio->setText(tr("Page"));
    firstRadio->setText(tr("First"));
    lastRadio->setText(tr("Last"));
}

// Runs when "Page" is switched on and also when it is switched off. Qt unchecks the old button
// before the new one reports its own change, so the slot of the new choice runs last and decides
// whether sp_to_2 is enabled.
void MovePagesDlg::rb_page(bool)
{
    sp_to_2->setEnabled(true);
}

void MovePagesDlg::rb_first(bool)
{
    sp_to_2->setEnabled(false);
}

void MovePagesDlg::rb_last(bool)
{
    sp_to_2->setEnabled(false);
}

void MovePagesDlg::setPages(int currentPage, int pageCount)
{
    // All three limits are set before the values, so a current page above 500 is not cut off. The
    // destination keeps its value of 1.
    sp_to->setMaximum(pageCount);
    sp_to_2->setMaximum(pageCount);
    sp_from->setMaximum(pageCount);
    sp_to->setValue(currentPage);
    sp_from->setValue(currentPage);
}

// The destination is a 1-based page. "Last" reads the maximum of sp_to_2, which is the page count
// only after setPages has run; until then it is 500.
void MovePagesDlg::getValues(int &from, int &to, int &destination) const
{
    rangeResult(from, to);
    if (lastRadio->isChecked())
        destination = sp_to_2->maximum();
    else if (firstRadio->isChecked())
        destination = 1;
    else
        destination = sp_to_2->value();
}
