/*
 * Lets the user enter a page size, four content margins and the pages to change, and outlines the
 * result over an image of the page. The entered values live in the widgets: getLayout turns the
 * margins into box edges, and both the preview and the check on OK read them through it. A change
 * in a size or margin box runs editingFinished, which hands the new layout to the preview. Call
 * setValues first to fill the boxes, then setPreviewImage, which fixes the scale and redraws.
 */
#include "dialogs/PageLayoutDialog.h"

#include "dialogs/DialogPrompts.h"
#include "dialogs/PageRangeBoxes.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

// ---- preview ----

pageGraphicsView::pageGraphicsView(QWidget *parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Window);
}

// Stores how many page units one image pixel covers: a page 420 wide shown 210 pixels wide gives
// 420 / 210 = 2. It neither resizes nor repaints the widget, so setContentRect has to follow.
void pageGraphicsView::setImage(const QImage &image, double pageWidth, double pageHeight)
{
    // The negated test also catches NaN, for which both comparisons are false.
    if (image.isNull() || !(pageWidth >= 1 && pageHeight >= 1)) {
        m_ready = false;
        return;
    }
    m_image = image;
    m_scaleX = pageWidth / image.width();
    m_scaleY = pageHeight / image.height();
    m_ready = true;
}

void pageGraphicsView::setContentRect(double pageWidth, double pageHeight, const gfx_rect_t &box)
{
    if (!m_ready)
        return;
    // Dividing by the scale turns page units into preview pixels: at a scale of 2, an entered
    // width of 500 gives an outline 250 pixels wide.
    m_pageWidth = pageWidth / m_scaleX;
    m_pageHeight = pageHeight / m_scaleY;
    m_content = QRectF(box.x0 / m_scaleX, box.y0 / m_scaleY, (double(box.x1) - box.x0) / m_scaleX,
                       (double(box.y1) - box.y0) / m_scaleY);
    // The widget has to hold both the image and the outline, so the larger one wins and a page
    // entered smaller than the image does not crop it. The cap at 1e6 comes before the rounding,
    // which keeps the result within an int.
    const int w = std::max(m_image.width(), int(std::lround(std::min(m_pageWidth, 1e6))));
    const int h = std::max(m_image.height(), int(std::lround(std::min(m_pageHeight, 1e6))));
    setFixedSize(w, h);
    update();
}

void pageGraphicsView::paintEvent(QPaintEvent *)
{
    if (!m_ready)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawImage(0, 0, m_image);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRect(QPoint(0, 0), QPoint(int(m_pageWidth) - 1, int(m_pageHeight) - 1)));
    painter.setPen(QPen(Qt::red, 1));
    painter.drawRect(m_content.toRect());
}

// ---- dialog ----

namespace {

QSpinBox *sizeSpin(const char *name, QWidget *parent, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The range has to come before the value: a new QSpinBox ends at 99 and would cut 420 down to
    // that.
    spin->setRange(0, 10000);
    spin->setValue(value);
    spin->setSuffix(QCoreApplication::translate("PageLayoutDialog", " pt"));
    return spin;
}

// A size of the file, cut toward zero and held within the spin boxes' range.
int spinValue(double v)
{
    // Written as a negation so that NaN gives 0 as well as negative sizes.
    if (!(v > 0))
        return 0;
    // The limit is tested before the cast because converting a double beyond the range of int is
    // undefined. A size of 595.28 becomes 595.
    return v >= 10000 ? 10000 : int(v);
}

} // namespace

PageLayoutDialog::PageLayoutDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("PageLayoutDialog");
    setWindowTitle(tr("Page Layout"));
    resize(691, 345);

    frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *frameGrid = new QGridLayout(frame);
    frameGrid->setSpacing(0);
    frameGrid->setContentsMargins(0, 0, 0, 0);
    m_preview = new pageGraphicsView(frame);
    frameGrid->addWidget(m_preview);

    groupBox = new QGroupBox(tr("Page Size"), this);
    groupBox->setObjectName("groupBox");
    groupBox->setMaximumHeight(71);
    sp_width = sizeSpin("sp_width", groupBox, 420);
    sp_height = sizeSpin("sp_height", groupBox, 595);
    auto *size = new QGridLayout(groupBox);
    auto *widthLabel = new QLabel(tr("Width"), groupBox);
    widthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *heightLabel = new QLabel(tr("Height"), groupBox);
    heightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->addWidget(widthLabel, 0, 0);
    size->addWidget(sp_width, 0, 1);
    size->addWidget(heightLabel, 0, 2);
    size->addWidget(sp_height, 0, 3);

    groupBox_2 = new QGroupBox(tr("Contents Size"), this);
    groupBox_2->setObjectName("groupBox_2");
    // While the group is unticked Qt disables the margin boxes in it, and getLayout ignores their
    // values and uses the whole page.
    groupBox_2->setCheckable(true);
    groupBox_2->setChecked(false);
    spinBox = sizeSpin("spinBox", groupBox_2, 0);
    spinBox_2 = sizeSpin("spinBox_2", groupBox_2, 0);
    spinBox_3 = sizeSpin("spinBox_3", groupBox_2, 0);
    spinBox_4 = sizeSpin("spinBox_4", groupBox_2, 0);
    auto *margins = new QGridLayout(groupBox_2);
    // The list is in reading order, two label and box pairs to a row, so spinBox_3 comes before
    // spinBox_2. Entry 3, the bottom margin, lands in row 3 / 2 = 1, columns 2 and 3.
    const QList<QPair<QString, QSpinBox *>> cells = {{tr("Left margin"), spinBox},
                                                     {tr("Right margin"), spinBox_3},
                                                     {tr("Top margin"), spinBox_2},
                                                     {tr("Bottom margin"), spinBox_4}};
    for (int i = 0; i < cells.size(); ++i) {
        auto *label = new QLabel(cells.at(i).first, groupBox_2);
        label->setAlignment(Qt::AlignCenter);
        margins->addWidget(label, i / 2, (i % 2) * 2);
        margins->addWidget(cells.at(i).second, i / 2, (i % 2) * 2 + 1);
    }

    groupBox_3 = new QGroupBox(tr("Page Range"), this);
    groupBox_3->setObjectName("groupBox_3");
    allRadio = new QRadioButton(tr("All Pages"), groupBox_3);
    allRadio->setObjectName("rb_all");
    selectRadio = new QRadioButton(tr("Pages from"), groupBox_3);
    selectRadio->setObjectName("rb_select");
    currentRadio = new QRadioButton(tr("Current Page"), groupBox_3);
    currentRadio->setObjectName("rb_current");
    currentRadio->setChecked(true);
    sp_from = pagerange::pageBox("sp_from", groupBox_3);
    sp_to = pagerange::pageBox("sp_to", groupBox_3);
    auto *toLabel = new QLabel(tr("to:"), groupBox_3);
    toLabel->setAlignment(Qt::AlignCenter);
    auto *range = new QGridLayout(groupBox_3);
    range->addWidget(allRadio, 0, 0);
    range->addWidget(selectRadio, 0, 1);
    range->addWidget(currentRadio, 1, 0);
    range->addWidget(sp_from, 1, 1);
    range->addWidget(toLabel, 1, 2);
    range->addWidget(sp_to, 1, 3);

    dialogButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                           Qt::Horizontal, this);
    dialogButtonBox->setObjectName("dialogButtonBox");

    auto *grid = new QGridLayout(this);
    grid->addWidget(frame, 0, 0, 4, 1);
    grid->addWidget(groupBox, 0, 1);
    grid->addWidget(groupBox_2, 1, 1);
    grid->addWidget(groupBox_3, 2, 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 1);
    grid->addWidget(dialogButtonBox, 4, 0, 1, 2);

    // OK goes through checkAndAccept instead of straight to accept, so a refused layout leaves the
    // dialog open with its values.
    connect(dialogButtonBox, &QDialogButtonBox::accepted, this, &PageLayoutDialog::checkAndAccept);
    connect(dialogButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(sp_from, &QSpinBox::valueChanged, this, &PageLayoutDialog::valueChangedFrom);
    connect(sp_to, &QSpinBox::valueChanged, this, &PageLayoutDialog::valueChangedTo);
    // The clicked signal comes from the user's choice and not from setChecked, so code that
    // selects a radio button has to set the state of the page boxes itself.
    connect(currentRadio, &QRadioButton::clicked, this, &PageLayoutDialog::rb_current);
    connect(selectRadio, &QRadioButton::clicked, this, &PageLayoutDialog::rb_select);
    connect(allRadio, &QRadioButton::clicked, this, &PageLayoutDialog::rb_all);
    for (QSpinBox *spin : {sp_width, sp_height, spinBox, spinBox_2, spinBox_3, spinBox_4})
        connect(spin, &QSpinBox::valueChanged, this, &PageLayoutDialog::editingFinished);
    // As clicked is not sent for setChecked, the tick made in setValues does not redraw the
    // preview; setPreviewImage does that.
    connect(groupBox_2, &QGroupBox::clicked, this, &PageLayoutDialog::rb_groupBox);
    // Matches the boxes to the initial "Current Page" choice, which was made without a click.
    pagerange::enableRange(sp_from, sp_to, false);
}

// Turns box edges into margins measured from the page's sides: on a 595 x 842 page, a box of 50,
// 60, 545, 800 gives left 50, top 60, right 50 and bottom 42. The margins are filled in even when
// the group stays unticked.
void PageLayoutDialog::setValues(double width, double height, const gfx_rect_t &box, int pageCount,
                                 bool contents)
{
    sp_width->setValue(spinValue(width));
    sp_height->setValue(spinValue(height));
    spinBox->setValue(spinValue(box.x0));
    spinBox_2->setValue(spinValue(box.y0));
    spinBox_3->setValue(spinValue(width - double(box.x1)));
    spinBox_4->setValue(spinValue(height - double(box.y1)));
    // The group is ticked just for a box that says something: one shrunk to a point, or equal to
    // the whole page, counts as no content box. The test uses the sizes as passed, before
    // spinValue cuts them.
    if (contents) {
        const bool point = box.x0 == box.x1 && box.y0 == box.y1;
        const bool whole = double(box.x0) == 0 && double(box.y0) == 0 && double(box.x1) == width
            && double(box.y1) == height;
        if (!point && !whole)
            groupBox_2->setChecked(true);
    }
    pagerange::setPageCount(sp_from, sp_to, pageCount);
}

// Changes the suffix alone; the numbers in the boxes are not converted, so they must already be in
// this unit.
void PageLayoutDialog::setUnitsPerInch(int units)
{
    // PDF pages measure in points; XPS pages in 1/96 inch, a pixel at 96 dpi.
    const QString suffix = units == 96 ? tr(" px") : tr(" pt");
    for (QSpinBox *spin : {sp_width, sp_height, spinBox, spinBox_2, spinBox_3, spinBox_4})
        spin->setSuffix(suffix);
}

// The width and height here set the scale, while the outlines come from the boxes, so both must be
// in the same unit.
void PageLayoutDialog::setPreviewImage(const QImage &image, double width, double height)
{
    m_preview->setImage(image, width, height);
    editingFinished(0);
}

// Right and bottom margins are taken off the page size: a width of 420 with a right margin of 20
// puts x1 at 400. Nothing is checked here, so margins that are too large give an inverted box,
// which checkAndAccept refuses.
bool PageLayoutDialog::getLayout(double &width, double &height, gfx_rect_t &box) const
{
    width = sp_width->value();
    height = sp_height->value();
    if (groupBox_2->isChecked())
        box = {float(spinBox->value()), float(spinBox_2->value()),
               float(width - spinBox_3->value()), float(height - spinBox_4->value())};
    else
        box = {0, 0, float(width), float(height)};
    return currentRadio->isChecked();
}

// The boxes are read whatever is chosen, so test the result first: on true they do not name the
// current page. "All Pages" needs no case of its own because rb_all has put the whole range into
// them.
bool PageLayoutDialog::getPageRange(int &from, int &to) const
{
    from = sp_from->value();
    to = sp_to->value();
    return currentRadio->isChecked();
}

void PageLayoutDialog::rb_all()
{
    pagerange::wholeRange(sp_from, sp_to);
}

void PageLayoutDialog::rb_current()
{
    pagerange::enableRange(sp_from, sp_to, false);
}

void PageLayoutDialog::rb_select()
{
    pagerange::enableRange(sp_from, sp_to, true);
}

// Correcting the box sends valueChanged again from inside this slot; the second call finds the two
// equal and stops.
void PageLayoutDialog::valueChangedFrom(int value)
{
    pagerange::keepFromAtMostTo(sp_from, sp_to, value);
}

void PageLayoutDialog::valueChangedTo(int value)
{
    pagerange::keepToAtLeastFrom(sp_from, sp_to, value);
}

// Connected to valueChanged, so the outlines follow each change of value. The argument is unused
// because all six boxes are read again.
void PageLayoutDialog::editingFinished(int)
{
    double width, height;
    gfx_rect_t box;
    getLayout(width, height, box);
    m_preview->setContentRect(width, height, box);
}

void PageLayoutDialog::rb_groupBox()
{
    editingFinished(0);
}

void PageLayoutDialog::checkAndAccept()
{
    double width, height;
    gfx_rect_t box;
    getLayout(width, height, box);
    // The size is tested first, because a page of width 0 also has an empty content box and would
    // otherwise get the message about margins.
    if (!(width >= 1 && height >= 1)) {
        dialogPrompts().message(this, tr("The page size must be at least 1 x 1 point."));
        return;
    }
    // Margins that just meet are refused too: on a width of 420, left 200 and right 220 put both
    // edges at 200.
    if (!(box.x1 > box.x0 && box.y1 > box.y0)) {
        dialogPrompts().message(this, tr("The content box is empty: its margins leave no room."));
        return;
    }
    accept();
}
