/*
 * Asks for the size, content margins, number and position of pages, either to insert them or to
 * start a new document. The size and margin boxes hold values in the unit given by `shownUnit`;
 * reading the options first switches them back to points. Page size, orientation and the two size
 * boxes drive one another through their signals: a preset fills the boxes, and a changed box
 * selects "Custom page size". The `applying` flag breaks that loop while a preset is being
 * applied.
 */
#include "dialogs/NewPageDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include <cmath>

namespace {

// A standard sheet in points, upright, so width is the smaller side. applyPageSizePreset makes
// landscape by swapping the two.
struct page_size_preset_t
{
    const char *name;
    double width;
    double height;
};

// The combo box is filled in this order, so its index is also an index into this table.
const page_size_preset_t kPresets[] = {
    {QT_TRANSLATE_NOOP("NewPageDialog", "A0"), 2383.9, 3370.4},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A1"), 1683.8, 2383.9},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A2"), 1190.6, 1683.5},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A3"), 841.9, 1190.6},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A4"), 595.3, 841.9},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A5"), 419.5, 595.3},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A6"), 298, 420},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A7"), 210, 298},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A8"), 147, 210},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A9"), 105, 147},
    {QT_TRANSLATE_NOOP("NewPageDialog", "A10"), 74, 105},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Letter"), 612, 792},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Tabloid"), 792, 1224},
    {QT_TRANSLATE_NOOP("NewPageDialog", "B0"), 2834.6, 4008.2},
    {QT_TRANSLATE_NOOP("NewPageDialog", "B1"), 2004.1, 2834.6},
    {QT_TRANSLATE_NOOP("NewPageDialog", "B2"), 1417.3, 2004.1},
    {QT_TRANSLATE_NOOP("NewPageDialog", "B3"), 1005, 1417.3},
    {QT_TRANSLATE_NOOP("NewPageDialog", "B4"), 708.7, 1005},
    {QT_TRANSLATE_NOOP("NewPageDialog", "B5"), 515.9, 708.7},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Statement"), 396, 612},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Executive"), 522, 756},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Folio"), 612, 936},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Quarto"), 609.4, 779.5},
    {QT_TRANSLATE_NOOP("NewPageDialog", "Note"), 612, 792},
    {QT_TRANSLATE_NOOP("NewPageDialog", "ANSI C"), 1224, 1584},
    {QT_TRANSLATE_NOOP("NewPageDialog", "ANSI D"), 1584, 2448},
    {QT_TRANSLATE_NOOP("NewPageDialog", "ANSI E"), 2448, 3168},
    {QT_TRANSLATE_NOOP("NewPageDialog", "ANSI F"), 2016, 2880},
};
// The 28 presets take indexes 0 to 27, so the custom entry added after them is 28.
const int kCustom = int(std::size(kPresets));
// A0 to A10 take 0 to 10. This index is written by hand and must move if a preset is inserted
// before Letter.
const int kLetter = 11;

// 72 points per inch divided by 25.4 millimetres per inch.
const double kPointsPerMm = 2.83464567;
// Points per unit: points, inches, millimetres.
const double kUnitPoints[3] = {1.0, 72.0, kPointsPerMm};
// Decimals shown per unit, in the order of kUnitPoints and comboBox_inch. Inches get a third digit
// as the coarsest unit: 0.001 inch is 0.072 points.
const int kDecimals[3] = {2, 3, 2};

} // namespace

// Starts with Letter in points. The signals are connected after the widgets are filled, so that
// filling them does not run the handlers.
NewPageDialog::NewPageDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("NewPageDialog");
    resize(523, 560);
    setWindowTitle("Dialog");
    auto *grid = new QGridLayout(this);
    grid->setObjectName("gridLayout_5");

    auto *sizeGroup = new QGroupBox(tr("Page Size"));
    sizeGroup->setObjectName("groupBox");
    auto *sizeGrid = new QGridLayout(sizeGroup);
    cb_pageSize = new QComboBox;
    cb_pageSize->setObjectName("cb_pageSize");
    for (const page_size_preset_t &p : kPresets)
        cb_pageSize->addItem(tr(p.name));
    cb_pageSize->addItem(tr("Custom page size"));
    cb_pageSize->setCurrentIndex(kLetter);
    cb_orientation = new QComboBox;
    cb_orientation->setObjectName("cb_orientation");
    cb_orientation->addItems({tr("Portrait"), tr("Landscape")});
    comboBox_inch = new QComboBox;
    comboBox_inch->setObjectName("comboBox_inch");
    comboBox_inch->setMinimumWidth(141);
    comboBox_inch->addItems({tr("points"), tr("inch"), tr("millimeter")});
    sp_width = new QDoubleSpinBox;
    sp_width->setObjectName("sp_width");
    sp_height = new QDoubleSpinBox;
    sp_height->setObjectName("sp_height");
    // A QDoubleSpinBox stops at 99.99 by default, so the range must be widened before 612 and 792
    // are set. The limit of 10000 counts in whichever unit is shown.
    for (QDoubleSpinBox *box : {sp_width, sp_height})
        box->setRange(0, 10000);
    sp_width->setValue(612);
    sp_height->setValue(792);
    auto *widthLabel = new QLabel(tr("Width"));
    widthLabel->setObjectName("label");
    widthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *heightLabel = new QLabel(tr("Height"));
    heightLabel->setObjectName("label_2");
    heightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeGrid->addWidget(cb_pageSize, 0, 0);
    sizeGrid->addWidget(widthLabel, 0, 1);
    sizeGrid->addWidget(sp_width, 0, 2);
    sizeGrid->addWidget(cb_orientation, 1, 0);
    sizeGrid->addWidget(heightLabel, 1, 1);
    sizeGrid->addWidget(sp_height, 1, 2);
    sizeGrid->addWidget(comboBox_inch, 2, 2);
    grid->addWidget(sizeGroup, 0, 0);

    groupBox_2 = new QGroupBox(tr("Contents Size"));
    groupBox_2->setObjectName("groupBox_2");
    groupBox_2->setCheckable(true);
    // While unchecked, the group disables its margin boxes and readOptions returns the whole page
    // as the content box.
    groupBox_2->setChecked(false);
    auto *marginGrid = new QGridLayout(groupBox_2);
    const char *marginNames[4] = {"spinBox", "spinBox_2", "spinBox_3", "spinBox_4"};
    const char *labelNames[4] = {"label_3", "label_4", "label_5", "label_6"};
    const QString labelTexts[4]
        = {tr("Left margin"), tr("Top margin"), tr("Right margin"), tr("Bottom margin")};
    // The index order is left, top, right, bottom, and readOptions relies on it. The right margin,
    // i = 2, gets its label at row 0, column 2 and its box in column 3.
    for (int i = 0; i < 4; ++i) {
        margins[i] = new QDoubleSpinBox;
        margins[i]->setObjectName(marginNames[i]);
        margins[i]->setRange(0, 10000);
        auto *l = new QLabel(labelTexts[i]);
        l->setObjectName(labelNames[i]);
        l->setAlignment(Qt::AlignCenter);
        // Left and right on the first line, top and bottom on the second.
        const int row = i % 2, column = (i / 2) * 2;
        marginGrid->addWidget(l, row, column);
        marginGrid->addWidget(margins[i], row, column + 1);
    }
    grid->addWidget(groupBox_2, 1, 0);

    groupBox_position = new QGroupBox(tr("Position"));
    groupBox_position->setObjectName("groupBox_position");
    auto *positionGrid = new QGridLayout(groupBox_position);
    const QString positionTexts[4] = {tr("Before current page"), tr("After current page"),
                                      tr("Before first page"), tr("After last page")};
    // Button i stands for position i + 1 in getInsertOptions. The buttons share one parent, which
    // makes them exclusive.
    for (int i = 0; i < 4; ++i) {
        positions[i] = new QRadioButton(positionTexts[i]);
        positions[i]->setObjectName(QString("radioButton_%1").arg(i + 1));
        positionGrid->addWidget(positions[i], i % 2, i / 2);
    }
    positions[0]->setChecked(true);
    grid->addWidget(groupBox_position, 2, 0);

    auto *countGroup = new QGroupBox(tr("Number of pages"));
    countGroup->setObjectName("groupBox_4");
    countGroup->setMaximumHeight(89);
    auto *countGrid = new QGridLayout(countGroup);
    countGrid->setObjectName("gridLayout");
    sp_num_pages = new QSpinBox;
    sp_num_pages->setObjectName("sp_num_pages");
    sp_num_pages->setRange(1, 10000);
    auto *create = new QLabel(tr("Create"));
    create->setObjectName("label_7");
    auto *pages = new QLabel(tr("Page(s)"));
    pages->setObjectName("label_8");
    countGrid->addWidget(create, 0, 0);
    countGrid->addWidget(sp_num_pages, 0, 1);
    countGrid->addWidget(pages, 0, 2);
    countGrid->setColumnStretch(3, 1);
    grid->addWidget(countGroup, 3, 0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttonBox->setObjectName("buttonBox");
    buttonBox->setMinimumHeight(71);
    grid->addWidget(buttonBox, 4, 0);

    // setTabOrder links pairs, so the calls follow the chain from its first widget to its last.
    // The widgets must already be in the same window, so this comes after the layouts are filled.
    setTabOrder(sp_width, sp_height);
    setTabOrder(sp_height, positions[0]);
    for (int i = 0; i < 3; ++i)
        setTabOrder(positions[i], positions[i + 1]);
    setTabOrder(positions[3], groupBox_2);
    setTabOrder(groupBox_2, margins[0]);
    setTabOrder(margins[0], margins[1]);
    setTabOrder(margins[1], margins[2]);
    setTabOrder(margins[2], margins[3]);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &NewPageDialog::pb_ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cb_orientation, &QComboBox::currentIndexChanged, this,
            &NewPageDialog::cb_orientation_changed);
    connect(cb_pageSize, &QComboBox::currentIndexChanged, this,
            &NewPageDialog::cb_pageSize_changed);
    connect(comboBox_inch, &QComboBox::currentIndexChanged, this,
            &NewPageDialog::comboBox_inch_changed);
    connect(sp_width, &QDoubleSpinBox::valueChanged, this, &NewPageDialog::valueChange);
    connect(sp_height, &QDoubleSpinBox::valueChanged, this, &NewPageDialog::valueChange);
    // This first run has a factor of 1, so the numbers stay the same; it gives the boxes two
    // decimals and the points suffix.
    shownUnit = 0;
    comboBox_inch_changed(0);
}

// Suits a caller that uses getNewDocumentOptions, which returns no position. The hidden buttons
// keep their checked state.
void NewPageDialog::hidePosition()
{
    groupBox_position->hide();
}

// The widgets keep their values after the dialog closes, so the options can be read then.
void NewPageDialog::pb_ok()
{
    accept();
}

// Writes the selected preset into the size boxes, in the shown unit and orientation. `applying` is
// set meanwhile, or valueChange would take the new numbers for a custom size; each way out has to
// clear it again.
void NewPageDialog::applyPageSizePreset()
{
    applying = true;
    const int index = cb_pageSize->currentIndex();
    // The custom entry has no stored size: the boxes keep their numbers, and the orientation is
    // cleared because there is no preset to swap.
    if (index < 0 || index >= kCustom) {
        cb_orientation->setCurrentIndex(-1);
        cb_orientation->setEnabled(false);
        applying = false;
        return;
    }
    double w = kPresets[index].width, h = kPresets[index].height;
    if (cb_orientation->currentIndex() == 1)
        std::swap(w, h);
    // A4 in millimetres: 595.3 / 2.83464567 is 210.0086, rounded to two decimals 210.01, and the
    // height 841.9 becomes 297. Letter in inches gives 8.5 x 11.
    const double scale = kUnitPoints[shownUnit];
    const double round = std::pow(10.0, kDecimals[shownUnit]);
    sp_width->setValue(std::round(w / scale * round) / round);
    sp_height->setValue(std::round(h / scale * round) / round);
    applying = false;
}

// Runs when the user picks a size and when valueChange selects the custom entry. Leaving the
// custom entry brings the orientation back as Portrait, while a chosen Landscape carries over from
// one preset to the next. For the custom entry, applyPageSizePreset disables the orientation
// again.
void NewPageDialog::cb_pageSize_changed(int)
{
    if (applying)
        return;
    // Without the flag, restoring the orientation would run applyPageSizePreset through
    // cb_orientation_changed, ahead of the call below.
    applying = true;
    cb_orientation->setEnabled(true);
    if (cb_orientation->currentIndex() < 0)
        cb_orientation->setCurrentIndex(0);
    applying = false;
    applyPageSizePreset();
}

// Refills the boxes from the preset instead of swapping their contents, so rounding does not build
// up.
void NewPageDialog::cb_orientation_changed(int)
{
    if (applying)
        return;
    applyPageSizePreset();
}

// Selecting the custom entry runs cb_pageSize_changed, which ends in the custom branch of
// applyPageSizePreset. That branch leaves the boxes alone, so the number just entered stays.
void NewPageDialog::valueChange(double)
{
    if (applying)
        return;
    cb_pageSize->setCurrentIndex(kCustom);
    cb_orientation->setCurrentIndex(-1);
    cb_orientation->setEnabled(false);
}

// Converts the size and margin boxes from the old unit to the new one. `shownUnit` must keep the
// old unit until the factor and decimals have been compared, so it is updated last.
void NewPageDialog::comboBox_inch_changed(int index)
{
    if (index < 0 || index > 2)
        return;
    QDoubleSpinBox *boxes[6]
        = {sp_width, sp_height, margins[0], margins[1], margins[2], margins[3]};
    // Goes through points: from inches to millimetres it is 72 / 2.83464567 = 25.4.
    const double factor = kUnitPoints[shownUnit] / kUnitPoints[index];
    // More decimals first when the new unit has more, so that no digit is lost on the way.
    if (kDecimals[index] >= kDecimals[shownUnit]) {
        for (QDoubleSpinBox *box : boxes)
            box->setDecimals(kDecimals[index]);
    }
    for (QDoubleSpinBox *box : boxes)
        box->setValue(box->value() * factor);
    const QString suffixes[3] = {tr(" pt"), tr(" in"), tr(" mm")};
    // When the new unit has fewer decimals, they are cut here, after the conversion: 8.268 in
    // becomes 595.296 and then 595.3 pt. Cutting first would make it 8.27 in and so 595.44 pt.
    for (QDoubleSpinBox *box : boxes) {
        box->setDecimals(kDecimals[index]);
        box->setSuffix(suffixes[index]);
    }
    shownUnit = index;
}

// Selecting entry 0 runs comboBox_inch_changed at once, so the boxes hold points before they are
// read. The dialog is left showing points.
void NewPageDialog::readOptions(int &width, int &height, QRect &contentBox, int &pageCount)
{
    if (shownUnit != 0)
        comboBox_inch->setCurrentIndex(0);
    // int() drops the fraction: A4, 595.3 x 841.9 points, comes out as 595 x 841.
    width = int(sp_width->value());
    height = int(sp_height->value());
    if (groupBox_2->isChecked()) {
        const int left = int(margins[0]->value());
        const int top = int(margins[1]->value());
        const int right = int(width - margins[2]->value());
        const int bottom = int(height - margins[3]->value());
        contentBox = QRect(left, top, right, bottom);
    } else {
        contentBox = QRect(0, 0, width, height);
    }
    pageCount = sp_num_pages->value();
}

// Maps the checked button to 1 to 4. The last case needs no test: one button is checked from the
// start and they are exclusive, so the fourth is what remains.
void NewPageDialog::getInsertOptions(int &position, int &width, int &height, QRect &contentBox,
                                     int &pageCount)
{
    if (shownUnit != 0)
        comboBox_inch->setCurrentIndex(0);
    position = positions[0]->isChecked() ? 1
        : positions[1]->isChecked()      ? 2
        : positions[2]->isChecked()      ? 3
                                         : 4;
    readOptions(width, height, contentBox, pageCount);
}

// The same reading without a position. Mind the argument order: pageCount comes before contentBox
// here and after it in getInsertOptions.
void NewPageDialog::getNewDocumentOptions(int &width, int &height, int &pageCount,
                                          QRect &contentBox)
{
    readOptions(width, height, contentBox, pageCount);
}
