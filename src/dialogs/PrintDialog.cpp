/*
 * Lays out the print preview and keeps the widgets, the caller's printer and the previewed sheet
 * in step. Printer, orientation and range changes go straight into the printer; the four drawing
 * options go to the view and reach the settings in print(). A change of paper, zoom or page ends
 * in updatePreview(), which sizes the sheet from the printer's rectangles. Range changes pass
 * through setRange() to showPage(), which asks the renderer for a page.
 */
#include "dialogs/PrintDialog.h"

#include "dialogs/PrintSetup.h"
#include "dialogs/PrinterView.h"
#include "model/Document.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The printer is kept as a plain pointer and edited in place, so it has to outlive the dialog. The
// width and height decide the first orientation and the scale at 100 % until a rendered page
// replaces them.
PrintDialog::PrintDialog(QWidget *parent, QPrinter *printerToSet, const QImage &image, double width,
                         double height, int pageCount, int current)
    : QDialog(parent)
    , printer(printerToSet)
    , pageWidth(width)
    , pageHeight(height)
    , currentPage(current)
{
    setObjectName("PrintDialog");
    setWindowTitle(tr("Print Preview"));
    resize(826, 601);
    auto *grid = new QGridLayout(this);
    grid->setObjectName("gridLayout_7");

    auto *printerGroup = new QGroupBox(tr("Printer"));
    printerGroup->setObjectName("groupBox");
    printerGroup->setMaximumWidth(311);
    auto *printerLayout = new QHBoxLayout(printerGroup);
    comboBoxPrinter = new QComboBox;
    comboBoxPrinter->setObjectName("comboBoxPrinter");
    pb_properties = new QPushButton(tr("Properties"));
    pb_properties->setObjectName("pb_properties");
    printerLayout->addWidget(comboBoxPrinter, 1);
    printerLayout->addWidget(pb_properties);
    grid->addWidget(printerGroup, 0, 0);

    auto *rangeGroup = new QGroupBox(tr("Page Range"));
    rangeGroup->setObjectName("groupBox_3");
    auto *rangeLayout = new QGridLayout(rangeGroup);
    rb_all = new QRadioButton(tr("All Pages"));
    rb_all->setObjectName("rb_all");
    rb_all->setChecked(true);
    rb_select = new QRadioButton(tr("Pages from"));
    rb_select->setObjectName("rb_select");
    rb_current = new QRadioButton(tr("Current Page"));
    rb_current->setObjectName("rb_current");
    sp_from = new QSpinBox;
    sp_from->setObjectName("sp_from");
    sp_to = new QSpinBox;
    sp_to->setObjectName("sp_to");
    for (QSpinBox *box : {sp_from, sp_to}) {
        box->setRange(1, 500);
        box->setEnabled(false);
    }
    auto *toLabel = new QLabel(tr("to:"));
    toLabel->setObjectName("label_7");
    toLabel->setAlignment(Qt::AlignCenter);
    // One choice a row; the page boxes on the row of "Pages from" that they belong to.
    rangeLayout->addWidget(rb_all, 0, 0, 1, 4);
    rangeLayout->addWidget(rb_current, 1, 0, 1, 4);
    rangeLayout->addWidget(rb_select, 2, 0);
    rangeLayout->addWidget(sp_from, 2, 1);
    rangeLayout->addWidget(toLabel, 2, 2);
    rangeLayout->addWidget(sp_to, 2, 3);
    grid->addWidget(rangeGroup, 1, 0);

    // The copies are left to the print system's own dialog: the group is kept hidden.
    auto *copiesGroup = new QGroupBox;
    copiesGroup->setObjectName("groupBox_2");
    auto *copiesLayout = new QHBoxLayout(copiesGroup);
    auto *copiesLabel = new QLabel(tr("Number of copies"));
    copiesLabel->setObjectName("label");
    auto *copies = new QSpinBox;
    copies->setObjectName("sp_copies");
    copies->setValue(1);
    auto *collate = new QCheckBox(tr("Collate"));
    collate->setObjectName("ch_collate");
    copiesLayout->addWidget(copiesLabel);
    copiesLayout->addWidget(copies);
    copiesLayout->addWidget(collate);
    grid->addWidget(copiesGroup, 2, 0);
    copiesGroup->hide();

    auto *optionsGroup = new QGroupBox;
    optionsGroup->setObjectName("groupBox_4");
    auto *optionsLayout = new QVBoxLayout(optionsGroup);
    auto *aspectGroup = new QGroupBox(tr("Aspect Ratio"));
    aspectGroup->setObjectName("groupBox_5");
    auto *aspectLayout = new QVBoxLayout(aspectGroup);
    cb_aspectRatio = new QComboBox;
    cb_aspectRatio->setObjectName("cb_aspectRatio");
    cb_aspectRatio->addItems(
        {tr("Ignore aspect ratio"), tr("Keep aspect ratio"), tr("Keep aspect ratio by expanding")});
    aspectLayout->addWidget(cb_aspectRatio);
    optionsLayout->addWidget(aspectGroup);
    ch_grayscale = new QCheckBox(tr("Print as Grayscale"));
    ch_grayscale->setObjectName("ch_grayscale");
    ch_antialiasing = new QCheckBox(tr("Antialiasing"));
    ch_antialiasing->setObjectName("ch_antialiasing");
    ch_center = new QCheckBox(tr("Center"));
    ch_center->setObjectName("ch_center");
    optionsLayout->addWidget(ch_grayscale);
    optionsLayout->addWidget(ch_antialiasing);
    optionsLayout->addWidget(ch_center);
    grid->addWidget(optionsGroup, 3, 0);

    auto *orientationGroup = new QGroupBox(tr("Orientation"));
    orientationGroup->setObjectName("groupBox_6");
    auto *orientationLayout = new QHBoxLayout(orientationGroup);
    rb_portrait = new QRadioButton(tr("Portrait"));
    rb_portrait->setObjectName("rb_portrait");
    rb_landscape = new QRadioButton(tr("Landscape"));
    rb_landscape->setObjectName("rb_landscape");
    orientationLayout->addWidget(rb_portrait);
    orientationLayout->addWidget(rb_landscape);
    grid->addWidget(orientationGroup, 5, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttonBox->setObjectName("buttonBox");
    grid->addWidget(buttonBox, 7, 0, 1, 2);

    auto *frame = new QFrame;
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto *frameLayout = new QGridLayout(frame);
    frameLayout->setObjectName("gridLayout_8");
    grid->addWidget(frame, 0, 1, 7, 1);
    grid->setColumnStretch(1, 1);

    // Above the sheet: the page shown, within the print range, and the zoom.
    auto *controls = new QHBoxLayout;
    pb_previousPage = new QToolButton;
    pb_previousPage->setObjectName("pb_previousPage");
    pb_previousPage->setArrowType(Qt::LeftArrow);
    pb_previousPage->setToolTip(tr("Previous Page"));
    sp_page = new QSpinBox;
    sp_page->setObjectName("sp_page");
    sp_page->setRange(1, std::max(1, pageCount));
    label_pageOf = new QLabel;
    label_pageOf->setObjectName("label_pageOf");
    pb_nextPage = new QToolButton;
    pb_nextPage->setObjectName("pb_nextPage");
    pb_nextPage->setArrowType(Qt::RightArrow);
    pb_nextPage->setToolTip(tr("Next Page"));
    cb_zoom = new QComboBox;
    cb_zoom->setObjectName("cb_zoom");
    // The preview opens with the whole sheet in sight; the percentages are at the page
    // image's size.
    cb_zoom->addItem(tr("Fit Page"), 0);
    // Each item carries its percentage as data, which zoomFactor() divides by 100; the 0 of Fit
    // Page marks the fitted mode, so nothing depends on the translated text.
    for (int percent : {50, 75, 100, 150, 200, 300})
        cb_zoom->addItem(QString::number(percent) + "%", percent);
    cb_zoom->setCurrentIndex(0);
    auto *pageLabel = new QLabel(tr("Page"));
    controls->addWidget(pb_previousPage);
    controls->addWidget(pageLabel);
    controls->addWidget(sp_page);
    controls->addWidget(label_pageOf);
    controls->addWidget(pb_nextPage);
    controls->addStretch();
    controls->addWidget(new QLabel(tr("Zoom")));
    controls->addWidget(cb_zoom);
    frameLayout->addLayout(controls, 0, 0);

    // The sheet is centred, and scrolls when the zoom makes it larger than the frame.
    auto *scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setObjectName("previewScroll");
    scroll->viewport()->installEventFilter(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *sheetHolder = new QWidget;
    auto *sheetLayout = new QGridLayout(sheetHolder);
    view = new PrinterView(sheetHolder);
    sheetLayout->addWidget(view, 0, 0, Qt::AlignCenter);
    scroll->setWidget(sheetHolder);
    frameLayout->addWidget(scroll, 1, 0);
    frameLayout->setRowStretch(1, 1);
    view->setImage(image);
    view->setReady(true);

    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    int selected = printers.isEmpty() ? -1 : 0;
    for (int i = 0; i < printers.size(); ++i) {
        comboBoxPrinter->addItem(QIcon(), printers[i].printerName());
        if (printers[i].printerName() == defaultName)
            selected = i;
    }
    comboBoxPrinter->setCurrentIndex(selected);

    // Runs before the connections below, so restoring the widgets calls none of this dialog's
    // slots; loadSettings() hands the options to the view and the orientation to the printer
    // itself.
    loadSettings();

    sp_from->setValue(1);
    sp_from->setMaximum(std::max(1, pageCount));
    // The maximum has to be set before the value, as a spin box clamps its value: with 600 pages
    // and the provisional limit of 500, setting the value first would leave the range ending at
    // 500.
    sp_to->setMaximum(std::max(1, pageCount));
    sp_to->setValue(pageCount);
    // No renderer is set yet, so this fills in the printer's range and the page controls but
    // leaves the image given at construction in place.
    setRange(1, pageCount);

    printButton = buttonBox->addButton(tr("Print"), QDialogButtonBox::AcceptRole);
    printButton->setObjectName("printButton");

    connect(comboBoxPrinter, &QComboBox::currentIndexChanged, this, &PrintDialog::PrinterChanged);
    connect(pb_properties, &QPushButton::pressed, this, &PrintDialog::pressedInfo);
    connect(ch_antialiasing, &QCheckBox::toggled, this, &PrintDialog::ch_antialiasing_changed);
    connect(ch_center, &QCheckBox::toggled, this, &PrintDialog::ch_center_changed);
    connect(ch_grayscale, &QCheckBox::toggled, this, &PrintDialog::ch_grayscale_changed);
    // The radio buttons use clicked rather than toggled: setChecked() does not emit it, and
    // neither does the button that loses its mark.
    connect(rb_all, &QRadioButton::clicked, this, &PrintDialog::rb_all_clicked);
    connect(rb_select, &QRadioButton::clicked, this, &PrintDialog::rb_select_clicked);
    connect(rb_current, &QRadioButton::clicked, this, &PrintDialog::rb_current_clicked);
    connect(cb_aspectRatio, &QComboBox::currentIndexChanged, this,
            &PrintDialog::cb_aspectRatio_changed);
    connect(sp_from, &QSpinBox::valueChanged, this, &PrintDialog::valueChangedFrom);
    connect(sp_to, &QSpinBox::valueChanged, this, &PrintDialog::valueChangedTo);
    connect(rb_landscape, &QRadioButton::clicked, this, &PrintDialog::rb_landscape_clicked);
    connect(rb_portrait, &QRadioButton::clicked, this, &PrintDialog::rb_portrait_clicked);
    connect(sp_page, &QSpinBox::valueChanged, this, &PrintDialog::showPage);
    connect(pb_previousPage, &QToolButton::clicked, this, [this] { showPage(m_shownPage - 1); });
    connect(pb_nextPage, &QToolButton::clicked, this, [this] { showPage(m_shownPage + 1); });
    connect(cb_zoom, &QComboBox::currentIndexChanged, this, &PrintDialog::zoomChanged);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &PrintDialog::print);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void PrintDialog::loadSettings()
{
    const QString name = PrintSetup::storedPrinterName();
    if (!name.isEmpty()) {
        const int index
            = comboBoxPrinter->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            comboBoxPrinter->setCurrentIndex(index);
    }
    const Document::PrintOptions options = Document::storedPrintOptions();
    // The numbers 0 to 2 are Qt's ignore, keep and keep-by-expanding modes, in the order of the
    // combo box items, so an index can be cast directly. Another stored number leaves the view's
    // mode alone.
    if (options.aspectRatioMode >= 0 && options.aspectRatioMode <= 2)
        view->setAspectRatioMode(Qt::AspectRatioMode(options.aspectRatioMode));
    cb_aspectRatio->setCurrentIndex(options.aspectRatioMode);
    ch_center->setChecked(options.centre);
    ch_antialiasing->setChecked(options.antialias);
    ch_grayscale->setChecked(options.grayscale);
    view->setCenter(ch_center->isChecked());
    view->setAntialias(ch_antialiasing->isChecked());
    view->setGrayscale(ch_grayscale->isChecked());
    // The page's shape decides the orientation at each opening, not a stored choice: 792 x 612
    // gives landscape, a square page portrait.
    if (pageWidth > pageHeight) {
        rb_landscape->setChecked(true);
        printer->setPageOrientation(QPageLayout::Landscape);
    } else {
        rb_portrait->setChecked(true);
        printer->setPageOrientation(QPageLayout::Portrait);
    }
    updatePreview();
}

void PrintDialog::saveSettings()
{
    QSettings().setValue("Printer Name", printer->printerName());
    Document::PrintOptions options;
    options.aspectRatioMode = cb_aspectRatio->currentIndex();
    options.centre = ch_center->isChecked();
    options.antialias = ch_antialiasing->isChecked();
    options.grayscale = ch_grayscale->isChecked();
    PrintSetup::storeOptions(options);
}

double PrintDialog::zoomFactor() const
{
    // 150 gives 1.5. Fit Page gives 0, as does a box without a current item, so the result has to
    // be tested before dividing by it.
    return std::max(0, cb_zoom->currentData().toInt()) / 100.0;
}

bool PrintDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A fitted sheet follows the room the preview has.
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize
        && zoomFactor() <= 0)
        updatePreview();
    return QDialog::eventFilter(watched, event);
}

// The ratio is the number of printer pixels to one preview pixel. Paper and printable area are
// divided by the same ratio, which keeps the margins in proportion.
void PrintDialog::updatePreview()
{
    QRectF page = printer->pageRect(QPrinter::DevicePixel);
    QRectF sheet = printer->paperRect(QPrinter::DevicePixel);
    auto scaled = [](const QRectF &r, double ratio) {
        return QRect(int(r.x() / ratio), int(r.y() / ratio), int(r.width() / ratio),
                     int(r.height() / ratio));
    };
    // At 100 % the sheet fits within the page image's size; the zoom scales that. Fit Page
    // fits the whole sheet into the preview's room.
    double ratio = 1;
    const double zoom = zoomFactor();
    // 24 pixels of each dimension stay free around the fitted sheet. A viewport no larger than
    // that leaves no room, and the fitted mode then falls through to the other branch and is drawn
    // as at 100 %.
    const QSize room = m_scroll ? m_scroll->viewport()->size() - QSize(24, 24) : QSize();
    if (zoom <= 0 && room.width() > 0 && room.height() > 0 && sheet.width() > 0
        && sheet.height() > 0) {
        // The larger quotient wins, so that both sides fit. A sheet of 5100 x 6600 in a viewport
        // of 534 x 724 has a room of 510 x 700: 10 against about 9.43, so the ratio is 10 and the
        // sheet is drawn 510 x 660.
        ratio = std::max(sheet.width() / room.width(), sheet.height() / room.height());
    } else {
        if (sheet.width() > pageWidth && sheet.height() > pageHeight && pageWidth > 0
            && pageHeight > 0)
            ratio = std::max(sheet.height() / pageHeight, sheet.width() / pageWidth);
        // Dividing the ratio enlarges the sheet: 5100 x 6600 for a page of 612 x 792 gives about
        // 8.33, at 200 % about 4.17, and so a sheet near 1224 x 1584. A zoom of 0 counts as 1
        // here, which avoids dividing by it.
        ratio /= zoom > 0 ? zoom : 1.0;
    }
    QRect printable = page.toRect();
    QRect paper = sheet.toRect();
    if (ratio != 1) {
        printable = scaled(page, ratio);
        paper = scaled(sheet, ratio);
    }
    view->setRects(printable, paper);
    view->setFixedSize(std::max(0, paper.width()), std::max(0, paper.height()));
    view->update();
}

void PrintDialog::setRange(int from, int to)
{
    // The printer wants an ordered range; the spin boxes are kept in order as they change.
    const int first = std::min(from, to);
    const int last = std::max(from, to);
    printer->setFromTo(first, last);
    // The preview moves to the first page the range prints.
    {
        // New limits can push the box to another page. With page 9 shown and a new range of 1 to 3
        // its value becomes 3, and without the blocker page 3 would be rendered just before page
        // 1.
        const QSignalBlocker block(sp_page);
        sp_page->setRange(first, last);
    }
    label_pageOf->setText(tr("in %1-%2").arg(first).arg(last));
    showPage(first);
}

void PrintDialog::setPageRenderer(std::function<QImage(int)> render)
{
    renderPage = std::move(render);
    // A printer without a range reports 0 as its first page; page 1 is used then.
    const int first = printer->fromPage() > 0 ? printer->fromPage() : 1;
    // 0 is no page number, so showPage() cannot take the page for one already shown. Otherwise the
    // image from construction would stay for page 1, because m_shownPage starts at 1.
    m_shownPage = 0;
    showPage(first);
}

void PrintDialog::showPage(int page)
{
    const int first = sp_page->minimum();
    const int last = sp_page->maximum();
    page = std::clamp(page, first, last);
    {
        // The box calls this slot when its value changes; the blocker keeps an arrow click from
        // entering it a second time.
        const QSignalBlocker block(sp_page);
        sp_page->setValue(page);
    }
    pb_previousPage->setEnabled(renderPage && page > first);
    pb_nextPage->setEnabled(renderPage && page < last);
    sp_page->setEnabled(bool(renderPage) && last > first);
    if (page == m_shownPage || !renderPage)
        return;
    // Recorded before rendering, so a page that yields no image still counts as shown: the arrows
    // go on from it while the previous image stays.
    m_shownPage = page;
    const QImage image = renderPage(page - 1);
    if (image.isNull())
        return;
    view->setImage(image);
    // The 100 % scale is relative to the image, so its size is taken over before the sheet is
    // measured again. The orientation is left alone.
    pageWidth = image.width();
    pageHeight = image.height();
    updatePreview();
}

void PrintDialog::zoomChanged(int)
{
    updatePreview();
}

void PrintDialog::PrinterChanged(int index)
{
    if (index < 0)
        return;
    printer->setPrinterName(comboBoxPrinter->itemText(index));
    // The orientation is set again after the switch, so that the printer agrees with the radio
    // buttons whatever layout it starts with.
    printer->setPageOrientation(rb_portrait->isChecked() ? QPageLayout::Portrait
                                                         : QPageLayout::Landscape);
    updatePreview();
}

void PrintDialog::pressedInfo()
{
    // The page setup dialog edits the printer itself, so on acceptance the orientation is read
    // back from it for the radio buttons, and the preview picks up the new paper and margins.
    QPageSetupDialog setup(printer, nullptr);
    if (setup.exec() == QDialog::Accepted) {
        const bool landscape = printer->pageLayout().orientation() == QPageLayout::Landscape;
        (landscape ? rb_landscape : rb_portrait)->setChecked(true);
        printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        updatePreview();
    }
}

void PrintDialog::ch_antialiasing_changed(bool)
{
    view->setAntialias(ch_antialiasing->isChecked());
    view->update();
}

void PrintDialog::ch_center_changed(bool)
{
    view->setCenter(ch_center->isChecked());
    view->update();
}

void PrintDialog::ch_grayscale_changed(bool)
{
    view->setGrayscale(ch_grayscale->isChecked());
    view->update();
}

void PrintDialog::cb_aspectRatio_changed(int index)
{
    if (index < 0 || index > 2)
        return;
    view->setAspectRatioMode(Qt::AspectRatioMode(index));
    view->update();
}

void PrintDialog::rb_all_clicked()
{
    sp_from->setEnabled(false);
    sp_to->setEnabled(false);
    // The box's maximum is the page count. Its value may come from an earlier choice and is kept,
    // so that going back to "Pages from" brings the same numbers back.
    setRange(1, sp_to->maximum());
}

void PrintDialog::rb_select_clicked()
{
    sp_from->setEnabled(true);
    sp_to->setEnabled(true);
    setRange(sp_from->value(), sp_to->value());
}

void PrintDialog::rb_current_clicked()
{
    sp_from->setEnabled(false);
    sp_to->setEnabled(false);
    // This is the page given at construction, not the one being previewed; a range of one page
    // also turns both arrows off.
    setRange(currentPage, currentPage);
}

void PrintDialog::valueChangedFrom(int value)
{
    // A first page past the last one moves the last one along (and it sets the range).
    if (value > sp_to->value()) {
        // With 3 to 5 set, entering 8 makes the last page 8, and valueChangedTo(8) then sets the
        // range 8 to 8; returning here saves a second pass. Both boxes share one maximum, so the
        // value is not cut off.
        sp_to->setValue(value);
        return;
    }
    setRange(value, sp_to->value());
}

void PrintDialog::valueChangedTo(int value)
{
    if (value < sp_from->value()) {
        // The mirror case: from 3 to 5, a last page of 2 pulls the first down, and
        // valueChangedFrom(2) sets the range.
        sp_from->setValue(value);
        return;
    }
    setRange(sp_from->value(), value);
}

void PrintDialog::rb_landscape_clicked()
{
    printer->setPageOrientation(QPageLayout::Landscape);
    updatePreview();
}

void PrintDialog::rb_portrait_clicked()
{
    printer->setPageOrientation(QPageLayout::Portrait);
    updatePreview();
}

void PrintDialog::print()
{
    // Stored before the dialog closes, so that the options are in place once the run returns.
    // Cancel skips this, but changes already made to the printer remain in it.
    saveSettings();
    accept();
}
