/*
 * Builds the form for exporting pages as images in code, keeps its controls consistent with each
 * other and checks the target folder before it closes. The constructor creates the widgets, lets
 * retranslate() fill in texts and lists, and connects signals last, so the slots don't run during
 * setup. A format's radio button leads to a slot that records m_format and decides which of the
 * JPEG, TIFF, multipage and transparency controls may be used. setValues() calls those same slots
 * by hand, because a radio button's clicked signal isn't sent for setChecked(). The pixel size
 * shown is derived from the page size in points and m_resolution.
 */
#include "dialogs/SaveImageDialog.h"

#include "model/edit/FileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression.
template<typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// Texts are left out here and set by retranslate(), which touches nearly every widget and so has
// to come after the whole form exists.
SaveImageDialog::SaveImageDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName("SaveImageDialog");
    resize(558, 542);
    auto *grid = named(new QGridLayout(this), "gridLayout_5");

    groupBox = named(new QGroupBox(this), "groupBox");
    auto *fileRow = new QHBoxLayout(groupBox);
    le_filename = named(new QLineEdit(groupBox), "le_filename");
    pb_filename_button = named(new QToolButton(groupBox), "pb_filename");
    fileRow->addWidget(le_filename);
    fileRow->addWidget(pb_filename_button);
    grid->addWidget(groupBox, 0, 0);

    groupBox_2 = named(new QGroupBox(this), "groupBox_2");
    auto *rangeRow = new QHBoxLayout(groupBox_2);
    // Radio buttons with the same parent exclude each other. The range choices and the format
    // choices therefore sit in separate group boxes, or picking a format would clear the range.
    rb_all_button = named(new QRadioButton(groupBox_2), "rb_all");
    rb_all_button->setChecked(true);
    rb_all_button->setMinimumWidth(121);
    rb_select_button = named(new QRadioButton(groupBox_2), "rb_select");
    rb_select_button->setMinimumWidth(101);
    sp_from = named(new QSpinBox(groupBox_2), "sp_from");
    label_2 = named(new QLabel(groupBox_2), "label_2");
    label_2->setAlignment(Qt::AlignCenter);
    sp_to = named(new QSpinBox(groupBox_2), "sp_to");
    // Disabled because All Pages starts checked; rb_select() enables them. The limit of 500 stands
    // until setPageCount() gives the real number of pages.
    for (QSpinBox *box : {sp_from, sp_to}) {
        box->setRange(1, 500);
        box->setEnabled(false);
    }
    rangeRow->addWidget(rb_all_button);
    rangeRow->addWidget(rb_select_button);
    rangeRow->addWidget(sp_from);
    rangeRow->addWidget(label_2);
    rangeRow->addWidget(sp_to);
    grid->addWidget(groupBox_2, 1, 0);

    groupBox_3 = named(new QGroupBox(this), "groupBox_3");
    auto *formatGrid = new QGridLayout(groupBox_3);
    rb_bmp_button = named(new QRadioButton(groupBox_3), "rb_bmp");
    rb_png_button = named(new QRadioButton(groupBox_3), "rb_png");
    label_6 = named(new QLabel(groupBox_3), "label_6");
    label_7 = named(new QLabel(groupBox_3), "label_7");
    ch_transparent = named(new QCheckBox(groupBox_3), "ch_transparent");
    rb_jpg_button = named(new QRadioButton(groupBox_3), "rb_jpg");
    rb_tif_button = named(new QRadioButton(groupBox_3), "rb_tif");
    // Matches the initial m_format, "tif". The button and the field are separate state and have to
    // agree.
    rb_tif_button->setChecked(true);
    sp_q_jpg = named(new QSpinBox(groupBox_3), "sp_q_jpg");
    sp_q_jpg->setRange(1, 100);
    sp_q_jpg->setFixedWidth(95);
    cb_tif = named(new QComboBox(groupBox_3), "cb_tif");
    cb_tif->setMaximumWidth(85);
    ch_multipage = named(new QCheckBox(groupBox_3), "ch_multipage");
    formatGrid->addWidget(rb_bmp_button, 0, 0);
    formatGrid->addWidget(rb_png_button, 0, 1);
    formatGrid->addWidget(label_6, 0, 2);
    formatGrid->addWidget(label_7, 0, 3);
    formatGrid->addWidget(ch_transparent, 0, 4);
    formatGrid->addWidget(rb_jpg_button, 1, 0);
    formatGrid->addWidget(rb_tif_button, 1, 1);
    formatGrid->addWidget(sp_q_jpg, 1, 2);
    formatGrid->addWidget(cb_tif, 1, 3);
    formatGrid->addWidget(ch_multipage, 1, 4);
    grid->addWidget(groupBox_3, 2, 0);

    groupBox_4 = named(new QGroupBox(this), "groupBox_4");
    auto *sizeGrid = new QGridLayout(groupBox_4);
    label_3 = named(new QLabel(groupBox_4), "label_3");
    label_4 = named(new QLabel(groupBox_4), "label_4");
    label_5 = named(new QLabel(groupBox_4), "label_5");
    lineEdit = named(new QLineEdit(groupBox_4), "lineEdit");
    lineEdit_2 = named(new QLineEdit(groupBox_4), "lineEdit_2");
    for (QLineEdit *e : {lineEdit, lineEdit_2}) {
        e->setReadOnly(true);
        e->setFixedWidth(95);
    }
    comboBox_dpi = named(new QComboBox(groupBox_4), "comboBox_dpi");
    comboBox_dpi->setFixedWidth(85);
    sizeGrid->addWidget(label_3, 0, 0);
    sizeGrid->addWidget(label_4, 0, 1);
    sizeGrid->addWidget(label_5, 0, 2);
    sizeGrid->addWidget(lineEdit, 1, 0);
    sizeGrid->addWidget(lineEdit_2, 1, 1);
    sizeGrid->addWidget(comboBox_dpi, 1, 2);
    grid->addWidget(groupBox_4, 3, 0);

    ch_antialiasing = named(new QCheckBox(this), "ch_antialiasing");
    grid->addWidget(ch_antialiasing, 4, 0);
    buttonBox = named(new QDialogButtonBox(this), "buttonBox");
    buttonBox->setMaximumHeight(71);
    // Both buttons start with empty texts, which retranslate() fills in. Their roles decide
    // whether the box sends rejected or accepted.
    cancelButton = buttonBox->addButton(QString(), QDialogButtonBox::RejectRole);
    saveButton = buttonBox->addButton(QString(), QDialogButtonBox::AcceptRole);
    grid->addWidget(buttonBox, 5, 0);

    setTabOrder(le_filename, pb_filename_button);
    setTabOrder(pb_filename_button, rb_all_button);
    setTabOrder(rb_all_button, rb_select_button);
    setTabOrder(rb_select_button, sp_from);
    setTabOrder(sp_from, sp_to);
    setTabOrder(sp_to, rb_jpg_button);
    setTabOrder(rb_jpg_button, rb_bmp_button);
    setTabOrder(rb_bmp_button, rb_png_button);

    // Page sizes are in points: at the chosen resolution a page is width / 72 inches wide,
    // whatever the screen's resolution.
    m_baseResolution = 72;
    retranslate();
    // The first run shows TIFF with the JPEG quality disabled until JPEG compression is
    // chosen, and no transparency.
    setJpegEnabled(false);
    ch_transparent->setEnabled(false);
    ch_transparent->setChecked(false);
    // Resolutions are found by their text, so the list can change without touching an index here.
    // The slot isn't connected yet, so m_resolution is set by hand to match; otherwise it would
    // keep the 72 that retranslate() read from the first entry.
    const int at300 = comboBox_dpi->findText("300");
    comboBox_dpi->setCurrentIndex(at300);
    m_resolution = 300;

    askFileName = [](QWidget *parentWidget, const QString &caption, const QString &start,
                     const QString &filter) {
        return filedialogs::saveFileName(parentWidget, caption, start, filter);
    };
    showMessage = [](QWidget *parentWidget, const QString &title, const QString &text) {
        QMessageBox::warning(parentWidget, title, text);
    };

    // Connected once the starting values are in place, so that setting them up doesn't run the
    // slots.
    connect(pb_filename_button, &QToolButton::clicked, this, &SaveImageDialog::pb_filename);
    connect(comboBox_dpi, &QComboBox::currentTextChanged, this,
            &SaveImageDialog::dpi_currentIndexChanged);
    connect(cb_tif, &QComboBox::currentIndexChanged, this,
            &SaveImageDialog::tif_currentIndexChanged);
    connect(rb_bmp_button, &QRadioButton::clicked, this, &SaveImageDialog::rb_bmp);
    connect(rb_all_button, &QRadioButton::clicked, this, &SaveImageDialog::rb_all);
    connect(rb_select_button, &QRadioButton::clicked, this, &SaveImageDialog::rb_select);
    connect(rb_jpg_button, &QRadioButton::clicked, this, &SaveImageDialog::rb_jpg);
    connect(rb_png_button, &QRadioButton::clicked, this, &SaveImageDialog::rb_png);
    connect(rb_tif_button, &QRadioButton::clicked, this, &SaveImageDialog::rb_tif);
    // Goes to pb_ok() and not straight to accept(), so a target that fails the check keeps the
    // dialog open.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &SaveImageDialog::pb_ok);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(sp_from, &QSpinBox::valueChanged, this, &SaveImageDialog::valueChangedFrom);
    connect(sp_to, &QSpinBox::valueChanged, this, &SaveImageDialog::valueChangedTo);
}

SaveImageDialog::~SaveImageDialog() = default;

// Clearing and refilling a combo box changes its current entry, which would run the compression
// and resolution slots halfway through, so both boxes are silenced until the function returns. The
// caller has to bring the dependent state up to date itself.
void SaveImageDialog::fillLists()
{
    const QSignalBlocker blockTif(cb_tif);
    const QSignalBlocker blockDpi(comboBox_dpi);
    cb_tif->clear();
    // The order matters: tiffCompression() returns the index as the result, and index 4, JPEG, is
    // what turns the quality box on. A new entry placed before JPEG would shift both.
    cb_tif->addItems({tr("LZW"), tr("ZIP"), tr("CCITT FAX 3"), tr("CCITT FAX 4"), tr("JPEG")});
    comboBox_dpi->clear();
    // Not translated, because the texts are parsed as numbers.
    comboBox_dpi->addItems({"72", "96", "120", "150", "200", "240", "300", "400", "500", "600"});
}

// Runs once from the constructor and again for each language change. Refilling the lists puts
// compression back to LZW and resolution back to 72.
void SaveImageDialog::retranslate()
{
    setWindowTitle(tr("Export to Image"));
    groupBox->setTitle(tr("File Name"));
    pb_filename_button->setText(tr("..."));
    groupBox_2->setTitle(tr("Page Range"));
    rb_all_button->setText(tr("All Pages"));
    rb_select_button->setText(tr("Pages from"));
    label_2->setText(tr("to:"));
    groupBox_3->setTitle(tr("Format"));
    rb_bmp_button->setText(tr("BMP"));
    rb_png_button->setText(tr("PNG"));
    rb_jpg_button->setText(tr("JPEG"));
    rb_tif_button->setText(tr("TIFF"));
    label_6->setText(tr("JPEG Quality"));
    label_7->setText(tr("TIFF Compression"));
    ch_transparent->setText(tr("Transparent"));
    ch_multipage->setText(tr("MultiPage"));
    groupBox_4->setTitle(tr("Size"));
    label_3->setText(tr("Width"));
    label_4->setText(tr("Height"));
    label_5->setText(tr("DPI"));
    ch_antialiasing->setText(tr("Antialiasing"));
    cancelButton->setText(tr("Cancel"));
    saveButton->setText(tr("Save"));
    // The lists are filled anew and select their first entries.
    fillLists();
    cb_tif->setCurrentIndex(0);
    comboBox_dpi->setCurrentIndex(0);
    // The first entry is already current after the refill, so the line above sends no signal and
    // the slot doesn't run. The number is read from the text here instead.
    m_resolution = comboBox_dpi->currentText().toInt();
    // The first compression is LZW, which has no quality setting. With the JPEG format chosen, the
    // quality box must stay enabled, hence the test.
    if (m_format == "tif")
        setJpegEnabled(false);
    updatePixelSize();
}

// The groupBox test skips an event that arrives before the form has been started, when the widget
// pointers are still null. The base class gets the event in either case.
void SaveImageDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && groupBox)
        retranslate();
    QDialog::changeEvent(event);
}

// Label and box change together, so the label is greyed along with the quality it describes.
void SaveImageDialog::setJpegEnabled(bool on)
{
    label_6->setEnabled(on);
    sp_q_jpg->setEnabled(on);
}

void SaveImageDialog::setTiffEnabled(bool on)
{
    label_7->setEnabled(on);
    cb_tif->setEnabled(on);
}

// Converts points to pixels: size / 72 * resolution, rounded. A page 595 points wide at 300 DPI
// shows 595 / 72 * 300 = 2479.2, so 2479. The base is a double, which keeps the division from
// being cut to whole inches. A base that is not positive is replaced by 96, so there is no
// division by zero.
void SaveImageDialog::updatePixelSize()
{
    const double base = m_baseResolution > 0 ? m_baseResolution : 96;
    lineEdit->setText(QString::number(qRound(m_pageWidth / base * m_resolution)));
    lineEdit_2->setText(QString::number(qRound(m_pageHeight / base * m_resolution)));
}

// The maximum is raised before the value is set, since a spin box cuts a value to its range. A
// count of 12 gives a range of 1 to 12 with "to" at 12; a count of 0 is treated as one page, so
// the range is never empty. The "to" maximum also serves getPageRange() as the page count.
void SaveImageDialog::setPageCount(int count)
{
    sp_from->setMaximum(std::max(count, 1));
    sp_to->setMaximum(std::max(count, 1));
    sp_to->setValue(std::max(count, 1));
}

// Presets the form. The plain fields come first and the format's slot afterwards, because that
// slot has the last word on what is enabled and reads both m_presetTransparent and the compression
// index.
void SaveImageDialog::setValues(const QString &fileName, const QString &format, int tiffCompression,
                                int jpegQuality, bool transparent, bool antialiasing)
{
    ch_antialiasing->setChecked(antialiasing);
    m_presetTransparent = transparent;
    ch_transparent->setChecked(transparent);
    setJpegEnabled(false);
    setTiffEnabled(false);
    sp_q_jpg->setValue(jpegQuality);
    // With five entries, 7 becomes 4 and -1 becomes 0, so a stored value outside the list still
    // selects something.
    cb_tif->setCurrentIndex(qBound(0, tiffCompression, cb_tif->count() - 1));
    m_format = format;
    if (format == "bmp") {
        rb_bmp_button->setChecked(true);
        rb_bmp();
    } else if (format == "png") {
        rb_png_button->setChecked(true);
        rb_png();
    } else if (format == "jpg") {
        rb_jpg_button->setChecked(true);
        rb_jpg();
    } else {
        // Any format other than the three above ends up here, and rb_tif() replaces the text in
        // m_format with "tif". That slot also clears the multipage box, so the tick has to follow
        // the call.
        rb_tif();
        ch_multipage->setEnabled(true);
        ch_multipage->setChecked(true);
    }
    le_filename->setText(fileName);
}

// The field shows the bare width for now. Call setPageHeight() afterwards: it recomputes both
// fields at the current resolution.
void SaveImageDialog::setPageWidth(int width)
{
    m_pageWidth = width;
    lineEdit->setText(QString::number(width));
}

void SaveImageDialog::setPageHeight(int height)
{
    m_pageHeight = height;
    updatePixelSize();
}

QString SaveImageDialog::fileName() const
{
    return le_filename->text();
}

// Pages count from 1 and both ends are included. For all pages the end is the box's maximum, not
// its value, so the result follows setPageCount().
void SaveImageDialog::getPageRange(int &first, int &last) const
{
    if (rb_all_button->isChecked()) {
        first = 1;
        last = sp_to->maximum();
    } else {
        first = sp_from->value();
        last = sp_to->value();
    }
}

// The index in the order of fillLists(): 0 LZW, 1 ZIP, 2 CCITT FAX 3, 3 CCITT FAX 4, 4 JPEG. It is
// returned for the other formats too, so it means something only when format() is "tif".
int SaveImageDialog::tiffCompression() const
{
    return cb_tif->currentIndex();
}

int SaveImageDialog::jpegQuality() const
{
    return sp_q_jpg->value();
}

bool SaveImageDialog::isTransparent() const
{
    return ch_transparent->isChecked();
}

bool SaveImageDialog::isAntialiasing() const
{
    return ch_antialiasing->isChecked();
}

bool SaveImageDialog::isMultiPage() const
{
    return ch_multipage->isChecked();
}

// An empty answer, as from a cancelled dialog or when no askFileName is set, keeps the name
// already typed.
void SaveImageDialog::pb_filename()
{
    const QString answer = askFileName
        ? askFileName(this, tr("Save As Image"), le_filename->text(), tr("All Files (*)"))
        : QString();
    if (!answer.isEmpty())
        le_filename->setText(answer);
}

// A text that isn't a positive number leaves the last good resolution in use, so dpi() never takes
// a zero from here.
void SaveImageDialog::dpi_currentIndexChanged(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok && value > 0)
        m_resolution = value;
    updatePixelSize();
}

// Index 4 is JPEG, the one compression with a quality. For the other formats the slots below have
// already settled the box, and a change of this list must not undo that.
void SaveImageDialog::tif_currentIndexChanged(int index)
{
    if (m_format == "tif")
        setJpegEnabled(index == 4);
}

// BMP has none of the options, so they are cleared as well as disabled: the getters read the check
// marks and don't look at whether a box is enabled.
void SaveImageDialog::rb_bmp()
{
    m_format = "bmp";
    setJpegEnabled(false);
    setTiffEnabled(false);
    ch_multipage->setChecked(false);
    ch_multipage->setEnabled(false);
    ch_transparent->setChecked(false);
    ch_transparent->setEnabled(false);
}

// The tick returns to the preset given to setValues(), because the other formats clear it. A tick
// the user set by hand before switching away is not remembered.
void SaveImageDialog::rb_png()
{
    m_format = "png";
    setJpegEnabled(false);
    setTiffEnabled(false);
    ch_multipage->setChecked(false);
    ch_multipage->setEnabled(false);
    ch_transparent->setEnabled(true);
    ch_transparent->setChecked(m_presetTransparent);
}

// The quality box is on regardless of the TIFF compression list, which is disabled here.
void SaveImageDialog::rb_jpg()
{
    m_format = "jpg";
    setJpegEnabled(true);
    setTiffEnabled(false);
    ch_multipage->setChecked(false);
    ch_multipage->setEnabled(false);
    ch_transparent->setChecked(false);
    ch_transparent->setEnabled(false);
}

// The quality box depends on the compression already selected, so coming back to TIFF with JPEG
// compression enables it again. Multipage is offered but starts unticked.
void SaveImageDialog::rb_tif()
{
    m_format = "tif";
    setJpegEnabled(cb_tif->currentIndex() == 4);
    setTiffEnabled(true);
    ch_multipage->setEnabled(true);
    ch_multipage->setChecked(false);
    ch_transparent->setChecked(false);
    ch_transparent->setEnabled(false);
}

// Opens the range to its full width before locking the boxes. Moving the ends outwards doesn't
// trip the checks in valueChangedFrom() and valueChangedTo().
void SaveImageDialog::rb_all()
{
    sp_from->setValue(1);
    sp_to->setValue(sp_to->maximum());
    sp_from->setEnabled(false);
    sp_to->setEnabled(false);
}

// The values are kept, so the user starts from the range currently shown.
void SaveImageDialog::rb_select()
{
    sp_from->setEnabled(true);
    sp_to->setEnabled(true);
}

// Keeps "from" at or below "to" by pulling back the box being edited: with "to" at 5, entering 8
// in "from" gives 5. The nested signal then finds 5 and 5 and stops.
void SaveImageDialog::valueChangedFrom(int value)
{
    if (sp_to->value() < value)
        sp_from->setValue(sp_to->value());
}

// The mirror case: with "from" at 4, entering 2 in "to" gives 4.
void SaveImageDialog::valueChangedTo(int value)
{
    if (value < sp_from->value())
        sp_to->setValue(sp_from->value());
}

// Accepts the dialog only when a file could be created in the target folder; otherwise it reports
// the failure and stays open with the entries kept.
void SaveImageDialog::pb_ok()
{
    // The export writes files named after this one into its folder: the check makes a
    // scratch file there, so that an existing file of the chosen name is never touched.
    const QString name = le_filename->text();
    bool writable = false;
    // The second test rejects a path that ends in a slash, which names a folder and no file.
    if (!name.trimmed().isEmpty() && !QFileInfo(name).fileName().isEmpty()) {
        const QFileInfo folder(QFileInfo(name).absolutePath());
        // The XXXXXX is replaced by characters that make the name unique, and the file is removed
        // when probe goes out of scope at the end of this block. A relative name is resolved
        // against the current directory.
        QTemporaryFile probe(folder.absoluteFilePath() + "/.scrivet-check-XXXXXX");
        // The folder is tested first, so no file is attempted in a path that isn't a directory.
        writable = folder.isDir() && probe.open();
    }
    if (!writable) {
        if (showMessage)
            showMessage(this, QCoreApplication::applicationName(),
                        tr("Can't save to the file:") + name
                            + tr("\nThe file may be read-only or used by another application."));
        return;
    }
    accept();
}
