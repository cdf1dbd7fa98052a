/*
 * Shows the properties of one selected object in a stack of tables and reports edits by signal.
 * Loading functions such as setShape() fill the boxes of the page for the object's type and note
 * in m_shown what the boxes then display; getters read the boxes, and the Edited functions compare
 * them with m_shown. The shared flag busy silences the handlers while setShape() loads values or a
 * handler such as editingFinished() emits. The tables are built at first need, so code that may
 * run earlier has to call ensureTables() before it touches their controls.
 */
#include "panels/ObjectInspector.h"

#include "panels/LongTextField.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <utility>

// Qt emits editingFinished on Enter or loss of focus. Emitting it after each step as well makes an
// arrow click or wheel step take effect at once. The signal comes again when the box loses focus,
// so receivers must cope with an unchanged value, as geometryChanged() does.
void SpinBox::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    emit editingFinished();
}

void DoubleSpinBox::stepBy(int steps)
{
    QDoubleSpinBox::stepBy(steps);
    emit editingFinished();
}

namespace {

// Builds a rich-text tooltip with a bold heading. Both strings go in by one arg() call, so a %2
// inside the title is not taken for the place of the text. They are inserted as HTML, unescaped.
QString tip(const QString &title, const QString &text)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">%1</span>"
                          "</p><p>%2</p></body></html>")
        .arg(title, text);
}

// A default QPen is a solid black line, so a pen that was never assigned counts as a stroke. A
// default QBrush has the style NoBrush and counts as no fill.
bool hasPen(const QPen &pen)
{
    return !(pen == QPen(Qt::NoPen)) && pen.style() != Qt::NoPen;
}

bool hasBrush(const QBrush &brush)
{
    return !(brush == QBrush(Qt::NoBrush)) && brush.style() != Qt::NoBrush;
}

// A colour as the boxes compare it: alpha apart, in RGB.
QColor opaque(const QColor &c)
{
    if (!c.isValid())
        return c;
    QColor o = c.toRgb();
    o.setAlpha(255);
    return o;
}

} // namespace

// Rounds to the nearest percent. Several alphas share one percent, so an alpha may not come back:
// 127 gives 49.8, shown as 50, and percentToAlpha(50) gives 128.
int ObjectInspector::alphaToPercent(int alpha)
{
    return int(std::floor(alpha / 255.0 * 100.0 + 0.5));
}

// Rounds to the nearest alpha, 50 giving 127.5 and so 128. One percent spans 2.55 alphas, so every
// whole percent from 0 to 100 survives being turned into an alpha and back.
int ObjectInspector::percentToAlpha(int percent)
{
    return int(std::floor(percent / 100.0 * 255.0 + 0.5));
}

// Builds just the empty page. The tables with their many controls wait for ensureTables(), so an
// inspector that shows no object does not pay for them.
ObjectInspector::ObjectInspector(QWidget *parent)
    : QWidget(parent)
{
    setObjectName("ObjectInspector");
    resize(356, 557);
    auto *grid = new QGridLayout(this);
    grid->setObjectName("gridLayout");
    grid->setContentsMargins(1, 1, 1, 1);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName("stackedWidget");
    grid->addWidget(stackedWidget, 0, 0);
    buildEmptyPage();
    busy = false;
    stackedWidget->setCurrentIndex(0);
}

// fontTable doubles as the sign that the tables exist. buildTables() sets it near its start, so
// the nested call from refillFontCombo() does not build them again. The function is const because
// the getters that call it are, hence the const_cast.
void ObjectInspector::ensureTables() const
{
    if (!fontTable)
        const_cast<ObjectInspector *>(this)->buildTables();
}

ObjectInspector::~ObjectInspector() = default;

// Fills a page with a bold heading above a two-column table and returns the table; the heading
// goes out through titleLabel for the caller to name or retitle. With inner set, both sit in an
// extra holder widget inside the page's layout, otherwise directly on the page.
QTableWidget *ObjectInspector::newTable(QWidget *page, const QString &title, QLabel **titleLabel,
                                        int rows, bool inner)
{
    auto *outer = new QGridLayout(page);
    outer->setContentsMargins(1, 1, 1, 1);
    QWidget *holder = page;
    QGridLayout *layout = outer;
    if (inner) {
        holder = new QWidget(page);
        layout = new QGridLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(holder, 0, 0);
    }
    auto *heading = new QLabel(title, holder);
    heading->setFixedHeight(25);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setAlignment(Qt::AlignCenter);
    *titleLabel = heading;
    auto *t = new QTableWidget(rows, 2, holder);
    t->setHorizontalHeaderLabels({tr("Property"), tr("Value")});
    t->horizontalHeader()->setVisible(true);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(24);
    QFont small = t->font();
    small.setPointSize(9);
    t->setFont(small);
    t->setAlternatingRowColors(true);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(heading, 0, 0);
    layout->addWidget(t, 1, 0);
    return t;
}

// The table takes ownership of the item and of the control, which is why the controls are created
// without a parent. A null control gives a row with a name only.
void ObjectInspector::setRow(QTableWidget *t, int row, const QString &property, QWidget *control)
{
    t->setItem(row, 0, new QTableWidgetItem(property));
    if (control) {
        // The table's grid already outlines the cell, so the control's own frame is turned off.
        // Check boxes and buttons match none of the casts and go in unchanged.
        if (auto *frame = qobject_cast<QAbstractSpinBox *>(control))
            frame->setFrame(false);
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            combo->setFrame(false);
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            edit->setFrame(false);
        t->setCellWidget(row, 1, control);
    }
}

// Leaves the signals unconnected, because callers need different slots. QDoubleSpinBox keeps two
// decimals by default, so setValue(100.126) is held and returned as 100.13.
DoubleSpinBox *ObjectInspector::newDouble(double min, double max)
{
    auto *box = new DoubleSpinBox;
    box->setRange(min, max);
    return box;
}

SpinBox *ObjectInspector::newPercent()
{
    auto *box = new SpinBox;
    box->setRange(0, 100);
    box->setSuffix("%");
    connect(box, &SpinBox::editingFinished, this, &ObjectInspector::editingFinished);
    return box;
}

QtColorComboBox *ObjectInspector::newColorBox(const QString &tooltip)
{
    auto *box = new QtColorComboBox(nullptr, true);
    box->setEditable(true);
    box->addStandardColorSet();
    box->enableMoreItem(true);
    if (!tooltip.isEmpty())
        box->setToolTip(tooltip);
    connect(box, qOverload<const QColor &>(&QtColorComboBox::activated), this,
            &ObjectInspector::colorChange);
    return box;
}

void ObjectInspector::buildEmptyPage()
{
    auto *empty = new QWidget;
    empty->setObjectName("widget");
    auto *emptyLayout = new QGridLayout(empty);
    label = new QLabel(tr("No Properties\nThere is no object selections."), empty);
    label->setObjectName("label");
    label->setFrameShape(QFrame::StyledPanel);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    emptyLayout->addWidget(label, 0, 0);
    stackedWidget->addWidget(empty);
    // The colour of the tables' light rows, which the tables take from the application.
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window,
                     QApplication::palette("QTableWidget").color(QPalette::Light));
    label->setPalette(palette);
}

// Creates the five table pages and their controls. The order of the addWidget() calls fixes the
// page numbers used elsewhere: 1 text, 2 image, 3 path, 4 form, 5 markup, after the empty page 0.
// Moving a page means changing table(), setShape() and the tests of currentIndex() too. The row
// counts given to newTable() must cover the rows set below, or the extra rows do not appear.
void ObjectInspector::buildTables()
{
    QLabel *heading = nullptr;
    auto *textPage = new QWidget;
    textPage->setObjectName("pageFont");
    fontTable = newTable(textPage, tr("Text"), &heading, 13, true);
    fontTable->setObjectName("fontTable");
    heading->setObjectName("label_4");
    stackedWidget->addWidget(textPage);
    auto *imagePage = new QWidget;
    imagePage->setObjectName("pageImage");
    imageTable = newTable(imagePage, tr("Image"), &heading, 5, true);
    imageTable->setObjectName("imageTable");
    heading->setObjectName("label_3");
    stackedWidget->addWidget(imagePage);
    auto *pathPage = new QWidget;
    pathPage->setObjectName("pagePath");
    pathTable = newTable(pathPage, tr("Path"), &heading, 11, true);
    pathTable->setObjectName("pathTable");
    heading->setObjectName("label_2");
    stackedWidget->addWidget(pathPage);
    auto *formPage = new QWidget;
    formPage->setObjectName("pageForm");
    formTable = newTable(formPage, tr("Form Field"), &label_form, 9, false);
    formTable->setObjectName("formTable");
    label_form->setObjectName("label_form");
    stackedWidget->addWidget(formPage);
    auto *markupPage = new QWidget;
    markupPage->setObjectName("pageMarkup");
    markupTable = newTable(markupPage, tr("Annotation"), &label_markup, 4, false);
    markupTable->setObjectName("markupTable");
    const char *markupRows[] = {"Color", "Opacity", "Author", "Contents"};
    for (int i = 0; i < 4; ++i) {
        markupEdits[i] = new QLineEdit;
        markupEdits[i]->setReadOnly(true);
        setRow(markupTable, i, tr(markupRows[i]), markupEdits[i]);
    }
    stackedWidget->addWidget(markupPage);

    // Text page.
    textLine = new QLineEdit;
    textLine->setReadOnly(true);
    showLongTextFromStart(textLine);
    setRow(fontTable, 0, tr("Text"), textLine);
    textLeft = newDouble(-10000, 10000);
    textTop = newDouble(-10000, 10000);
    connect(textLeft, &DoubleSpinBox::editingFinished, this, &ObjectInspector::valueChangedLeft);
    connect(textTop, &DoubleSpinBox::editingFinished, this, &ObjectInspector::valueChangedTop);
    setRow(fontTable, 1, tr("Left"), textLeft);
    setRow(fontTable, 2, tr("Top"), textTop);
    fontFamilyBox = new QtFontComboBox;
    fontFamilyBox->setMaxVisibleItems(20);
    fontFamilyBox->setToolTip(tip(tr("Font family"), tr("Change the font family")));
    connect(fontFamilyBox, &QtFontComboBox::activatedFont, this,
            &ObjectInspector::textFamilyChange);
    setRow(fontTable, 3, tr("Font Family"), fontFamilyBox);
    boldBox = new QCheckBox(tr("Bold"));
    italicBox = new QCheckBox(tr("Italic"));
    connect(boldBox, &QCheckBox::stateChanged, this, &ObjectInspector::stateChanged);
    connect(italicBox, &QCheckBox::stateChanged, this, &ObjectInspector::stateChanged);
    setRow(fontTable, 4, QString(), boldBox);
    setRow(fontTable, 5, QString(), italicBox);
    sizeBox = newDouble(0, 200000);
    connect(sizeBox, &DoubleSpinBox::editingFinished, this, &ObjectInspector::editingFinished);
    setRow(fontTable, 6, tr("Size"), sizeBox);
    textModeBox = new QComboBox;
    textModeBox->setEditable(true);
    // The item order is the render mode number: setShape() uses m_textRenderMode as the index and
    // styleChange() switches on it.
    textModeBox->addItems({"Full text", "Stroke text", "Full and Stroke", "Invisible"});
    textModeBox->setToolTip(tip(tr("Text Mode"), tr("Change the text mode")));
    connect(textModeBox, qOverload<int>(&QComboBox::activated), this,
            &ObjectInspector::styleChange);
    setRow(fontTable, 7, tr("Type"), textModeBox);
    textFillBox = newColorBox(tip(tr("Font color"), tr("Change the font color")));
    textStrokeBox = newColorBox(tip(tr("Font Stroke color"), tr("Change the font stroke color")));
    setRow(fontTable, 8, tr("Fill Color"), textFillBox);
    setRow(fontTable, 9, tr("Stroke Color"), textStrokeBox);
    textLineWidthBox = newDouble(0, 100);
    // Connected to textChanged, so the width is reported with each typed character, where the
    // path's line width waits for the end of editing.
    connect(textLineWidthBox, &DoubleSpinBox::textChanged, this, &ObjectInspector::valueChanged);
    setRow(fontTable, 10, tr("Line width"), textLineWidthBox);
    textOpacityBox = newPercent();
    setRow(fontTable, 11, tr("Opacity"), textOpacityBox);
    textClipButton = new QPushButton(tr("Remove"));
    connect(textClipButton, &QPushButton::clicked, this, &ObjectInspector::clicked);
    setRow(fontTable, 12, tr("Clipping path"), textClipButton);

    // Image, path and form pages share the geometry rows.
    const char *geometry[] = {"Left", "Top", "Width", "Height"};
    // Adds the four geometry rows and stores their boxes in the given array. Positions may be
    // negative, sizes may not. All three pages can use the same slots, because shapeRect() picks
    // the boxes of the page on view.
    auto geometryRows = [&](QTableWidget *t, DoubleSpinBox **boxes) {
        for (int i = 0; i < 4; ++i) {
            boxes[i] = i < 2 ? newDouble(-10000, 10000) : newDouble(0, 10000);
            setRow(t, i, tr(geometry[i]), boxes[i]);
        }
        connect(boxes[0], &DoubleSpinBox::editingFinished, this,
                &ObjectInspector::valueChangedLeft);
        connect(boxes[1], &DoubleSpinBox::editingFinished, this, &ObjectInspector::valueChangedTop);
        connect(boxes[2], &DoubleSpinBox::editingFinished, this,
                &ObjectInspector::valueChangedWidth);
        connect(boxes[3], &DoubleSpinBox::editingFinished, this,
                &ObjectInspector::valueChangedHeight);
    };
    geometryRows(imageTable, imageBoxes);
    imageClipButton = new QPushButton(tr("Remove"));
    connect(imageClipButton, &QPushButton::clicked, this, &ObjectInspector::clicked);
    setRow(imageTable, 4, tr("Clipping path"), imageClipButton);

    geometryRows(pathTable, pathBoxes);
    pathModeBox = new QComboBox;
    pathModeBox->setEditable(true);
    pathModeBox->addItems({"Full", "Stroke", "Full and Stroke"});
    connect(pathModeBox, qOverload<int>(&QComboBox::activated), this,
            &ObjectInspector::styleChange);
    setRow(pathTable, 4, tr("Type"), pathModeBox);
    pathFillBox = newColorBox(QString());
    pathStrokeBox = newColorBox(QString());
    setRow(pathTable, 5, tr("Fill Color"), pathFillBox);
    setRow(pathTable, 6, tr("Stroke Color"), pathStrokeBox);
    pathLineWidthBox = newDouble(0, 3000);
    connect(pathLineWidthBox, &DoubleSpinBox::editingFinished, this,
            &ObjectInspector::editingFinished);
    setRow(pathTable, 7, tr("Line width"), pathLineWidthBox);
    fillOpacityBox = newPercent();
    strokeOpacityBox = newPercent();
    setRow(pathTable, 8, tr("Fill Opacity"), fillOpacityBox);
    setRow(pathTable, 9, tr("Stroke Opacity"), strokeOpacityBox);
    pathClipButton = new QPushButton(tr("Remove"));
    connect(pathClipButton, &QPushButton::clicked, this, &ObjectInspector::clicked);
    setRow(pathTable, 10, tr("Clipping path"), pathClipButton);

    geometryRows(formTable, formBoxes);
    nameEdit = new QLineEdit;
    exportEdit = new QLineEdit;
    valueEdit = new QLineEdit;
    // These report each typed character; setFormShape() raises busy while it fills them, or
    // loading a field would look like an edit.
    for (QLineEdit *edit : {nameEdit, exportEdit, valueEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &ObjectInspector::valueChanged);
        showLongTextFromStart(edit);
    }
    setRow(formTable, 4, tr("Name"), nameEdit);
    setRow(formTable, 5, tr("Export Item"), exportEdit);
    setRow(formTable, 6, tr("Text"), valueEdit);
    actionTypeBox = new QComboBox;
    actionTypeBox->setEditable(true);
    // The index picks the action in actionChange(), actionEditingFinished() and setFormShape(), so
    // a new entry has to be added to all three.
    actionTypeBox->addItems({tr("Goto a Page View"), tr("Open/execute a File"),
                             tr("Open a web link"), tr("Reset form"), tr("Show/Hide fields"),
                             tr("Submit a form"), tr("Run a JavaScript")});
    connect(actionTypeBox, qOverload<int>(&QComboBox::activated), this,
            &ObjectInspector::actionChange);
    setRow(formTable, 7, tr("Action type"), actionTypeBox);
    actionValueEdit = new QLineEdit;
    showLongTextFromStart(actionValueEdit);
    connect(actionValueEdit, &QLineEdit::editingFinished, this,
            &ObjectInspector::actionEditingFinished);
    setRow(formTable, 8, QString(), actionValueEdit);

    // The font lists given before the tables were built.
    if (fontList)
        refillFontCombo();
    // Takes the queue and leaves the member empty, so the names are added once, after the font
    // list has filled the box.
    for (const QString &name : std::exchange(pendingFontNames, {}))
        comboFindOrAppend(fontFamilyBox, name);
}

QTableWidget *ObjectInspector::table(int page) const
{
    ensureTables();
    switch (page) {
    case 1:
        return fontTable;
    case 2:
        return imageTable;
    case 3:
        return pathTable;
    case 4:
        return formTable;
    case 5:
        return markupTable;
    default:
        return nullptr;
    }
}

QWidget *ObjectInspector::control(int page, int row) const
{
    QTableWidget *t = table(page);
    return t ? t->cellWidget(row, 1) : nullptr;
}

// Keeps the pointer, not a copy. The list may be read only later, when the tables are built, so it
// has to stay alive. Names queued by addFontName() before this call are dropped and have to be
// added after it.
void ObjectInspector::setFontList(const QList<sys_font_list_t> *fonts)
{
    fontList = fonts;
    pendingFontNames.clear();
    if (fontTable)
        refillFontCombo();
}

// Raises busy and then restores its former value, so this can run inside another load without
// ending that load's protection. A null list is passed on as an empty one.
void ObjectInspector::refillFontCombo()
{
    ensureTables();
    const bool was = busy;
    busy = true;
    fillFontCombo(fontFamilyBox, fontList ? *fontList : QList<sys_font_list_t>());
    busy = was;
}

void ObjectInspector::addFontName(const QString &name)
{
    if (fontTable)
        comboFindOrAppend(fontFamilyBox, name);
    else
        pendingFontNames.append(name);
}

// Page 0 needs no tables. For the others they are built before the range check, since the stack
// holds a single page until then and would refuse a valid index such as 3. Indexes out of range
// are ignored.
void ObjectInspector::setPage(int index)
{
    if (index > 0)
        ensureTables();
    if (index >= 0 && index < stackedWidget->count())
        stackedWidget->setCurrentIndex(index);
}

int ObjectInspector::page() const
{
    return stackedWidget->currentIndex();
}

// Loads a page object into the controls for its type. busy stays raised throughout, so the signals
// caused by filling the boxes are not taken for edits. storedRect receives the exact rectangle,
// m_shown the values that the boxes show afterwards.
void ObjectInspector::setShape(const PdfShape &shape, const QString &fontName)
{
    ensureTables();
    busy = true;
    const QRectF r = shape.m_pageRect;
    const bool clip = shape.m_clipPath.elementCount() > 0;
    switch (shape.type()) {
    case PdfShape::None:
        stackedWidget->setCurrentIndex(0);
        break;
    case PdfShape::Text: {
        stackedWidget->setCurrentIndex(1);
        textLeft->setValue(r.x());
        textTop->setValue(r.y());
        textLine->setText(shape.m_text);
        textClipButton->setVisible(clip);
        textClipButton->setEnabled(clip);
        textFillBox->selectColor(shape.m_fillColor);
        textStrokeBox->selectColor(shape.m_strokeColor);
        storedRect[0] = r.x();
        storedRect[1] = r.y();
        // The text page has no boxes for the size, so shapeRect() hands out these stored values.
        storedRect[2] = r.width();
        storedRect[3] = r.height();
        textLineWidthBox->setValue(shape.m_strokeWidth);
        const int mode = shape.m_textRenderMode;
        if (mode >= 0 && mode <= 3) {
            textModeBox->setCurrentIndex(mode);
            // With busy raised this only sets which controls are enabled. It also unchecks Bold
            // for modes 0 and 1, so it must run before the shape's own bold flag is put into the
            // box.
            styleChange(mode);
        } else {
            textModeBox->setCurrentIndex(-1);
        }
        textOpacityBox->setValue(alphaToPercent(shape.m_opacity));
        sizeBox->setValue(shape.m_fontSize);
        boldBox->setChecked(shape.m_bold);
        italicBox->setChecked(shape.m_italic);
        comboSelectText(fontFamilyBox, fontName);
        for (QWidget *w : {static_cast<QWidget *>(boldBox), static_cast<QWidget *>(italicBox),
                           static_cast<QWidget *>(textModeBox)})
            w->setEnabled(!shape.m_isType3);
        const bool hasText = !shape.m_text.isEmpty();
        textLeft->setEnabled(hasText);
        textTop->setEnabled(hasText);
        textOpacityBox->setEnabled(hasText);
        // Read back from the boxes, because they round and clamp: an x of 12.344 is shown and
        // remembered as 12.34. This has to follow all the setValue() calls.
        m_shown.left = textLeft->value();
        m_shown.top = textTop->value();
        m_shown.textFill = textFillBox->colorOfCurrentItem();
        m_shown.textStroke = textStrokeBox->colorOfCurrentItem();
        m_shown.textMode = textModeBox->currentIndex();
        m_shown.textLine = textLineWidthBox->value();
        m_shown.opacity = textOpacityBox->value();
        m_shown.size = sizeBox->value();
        break;
    }
    case PdfShape::Image:
        stackedWidget->setCurrentIndex(2);
        imageBoxes[0]->setValue(r.x());
        imageBoxes[1]->setValue(r.y());
        imageBoxes[2]->setValue(r.width());
        imageBoxes[3]->setValue(r.height());
        storedRect[0] = r.x();
        storedRect[1] = r.y();
        storedRect[2] = r.width();
        storedRect[3] = r.height();
        imageClipButton->setVisible(clip);
        imageClipButton->setEnabled(clip);
        m_shown.left = imageBoxes[0]->value();
        m_shown.top = imageBoxes[1]->value();
        m_shown.width = imageBoxes[2]->value();
        m_shown.height = imageBoxes[3]->value();
        break;
    case PdfShape::Path: {
        pathClipButton->setVisible(clip);
        pathClipButton->setEnabled(clip);
        stackedWidget->setCurrentIndex(3);
        pathBoxes[0]->setValue(r.x());
        pathBoxes[1]->setValue(r.y());
        pathBoxes[2]->setValue(r.width());
        pathBoxes[3]->setValue(r.height());
        storedRect[0] = r.x();
        storedRect[1] = r.y();
        storedRect[2] = r.width();
        storedRect[3] = r.height();
        const bool brush = hasBrush(shape.m_brush);
        const bool pen = hasPen(shape.m_pen);
        // Fill and stroke give 2, fill alone 0, stroke alone 1, matching the items of the box; a
        // path with neither shows no selection.
        pathModeBox->setCurrentIndex(brush && pen ? 2 : brush ? 0 : pen ? 1 : -1);
        fillOpacityBox->setValue(100);
        strokeOpacityBox->setValue(100);
        // Black at 100 percent waits in the disabled controls: when the user then picks a mode
        // with a fill, styleChange() enables them and fillColor() returns opaque black.
        if (!brush) {
            pathFillBox->selectColor(Qt::black);
            pathFillBox->setEnabled(false);
            fillOpacityBox->setEnabled(false);
        } else {
            pathFillBox->selectColor(opaque(shape.m_brush.color()));
            pathFillBox->setEnabled(true);
            fillOpacityBox->setEnabled(true);
            // The colour box was given no alpha, so the brush's alpha goes to the percent box, and
            // fillColor() joins the two again.
            fillOpacityBox->setValue(alphaToPercent(shape.m_brush.color().alpha()));
        }
        if (!pen) {
            pathStrokeBox->selectColor(Qt::black);
            pathStrokeBox->setEnabled(false);
            pathLineWidthBox->setValue(0);
            pathLineWidthBox->setEnabled(false);
            strokeOpacityBox->setEnabled(false);
        } else {
            pathStrokeBox->setEnabled(true);
            pathLineWidthBox->setEnabled(true);
            pathStrokeBox->selectColor(opaque(shape.m_pen.color()));
            pathLineWidthBox->setValue(shape.m_pen.widthF());
            strokeOpacityBox->setEnabled(true);
            strokeOpacityBox->setValue(alphaToPercent(shape.m_pen.color().alpha()));
        }
        // Two elements make at most one straight segment, which encloses no area to fill, so the
        // mode cannot be switched.
        pathModeBox->setEnabled(shape.m_path.elementCount() != 2);
        m_shown.left = pathBoxes[0]->value();
        m_shown.top = pathBoxes[1]->value();
        m_shown.width = pathBoxes[2]->value();
        m_shown.height = pathBoxes[3]->value();
        m_shown.pathFill = pathFillBox->colorOfCurrentItem();
        m_shown.pathStroke = pathStrokeBox->colorOfCurrentItem();
        m_shown.pathMode = pathModeBox->currentIndex();
        m_shown.pathLine = pathLineWidthBox->value();
        m_shown.fillOpacity = fillOpacityBox->value();
        m_shown.strokeOpacity = strokeOpacityBox->value();
        break;
    }
    // Other types, such as form fields, have loading functions of their own; the page on view
    // stays.
    default:
        break;
    }
    busy = false;
}

// Fills the read-only annotation page and shows it last. It leaves busy, storedRect and m_shown
// alone, as its edits are connected to no slot.
void ObjectInspector::setMarkupShape(const PdfShape &record)
{
    ensureTables();
    const pdf_annot_props_t &a = record.m_annot;
    const QString kind = a.subtype.isEmpty() ? PdfShape::typeName(record.type()) : a.subtype;
    label_markup->setText(kind == QLatin1String("Text") ? tr("Note") : kind);
    const QColor c = a.backgroundColor;
    QLineEdit *colour = markupEdits[0];
    colour->setText(c.isValid() ? c.name(QColor::HexRgb).toUpper() : tr("None"));
    QPalette palette = colour->palette();
    palette.setColor(QPalette::Base,
                     c.isValid() ? c.toRgb() : QApplication::palette().color(QPalette::Base));
    // White text keeps the code readable on dark colours: #000080 has a lightness of about 0.25
    // and gets white, #FFFF80 has about 0.75 and gets black.
    palette.setColor(QPalette::Text,
                     c.isValid() && c.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black));
    colour->setPalette(palette);
    // NaN or infinity counts as fully opaque, and other values are held between 0 and 1; 0.333 is
    // shown as 33%.
    const double opacity = std::isfinite(a.opacity) ? std::clamp(a.opacity, 0.0, 1.0) : 1.0;
    markupEdits[1]->setText(QString::number(qRound(opacity * 100)) + "%");
    markupEdits[2]->setText(a.author);
    setMarkupContents(a.contents);
    stackedWidget->setCurrentIndex(5);
}

// Shows the contents on one line and keeps the original, line breaks included, in the tooltip.
// Each break character becomes its own space, so a CR LF pair leaves two. Before the tables exist
// the call does nothing rather than build them.
void ObjectInspector::setMarkupContents(const QString &text)
{
    if (!markupEdits[3])
        return;
    markupEdits[3]->setText(QString(text).replace('\r', ' ').replace('\n', ' '));
    markupEdits[3]->setToolTip(text);
    markupEdits[3]->setCursorPosition(0);
}

void ObjectInspector::setValueLabel(const QString &text)
{
    ensureTables();
    formTable->setItem(8, 0, new QTableWidgetItem(text));
}

// Loads a form field or link into the form page. A call while busy is ignored: when a receiver of
// this inspector's own signal reloads the field, the text being typed is not overwritten and the
// cursor stays put.
void ObjectInspector::setFormShape(const PdfShape &shape)
{
    ensureTables();
    if (busy)
        return;
    busy = true;
    stackedWidget->setCurrentIndex(4);
    label_form->setText(shape.m_name);
    const QRectF r = shape.m_pageRect;
    const double values[4] = {r.x(), r.y(), r.width(), r.height()};
    for (int i = 0; i < 4; ++i) {
        storedRect[i] = values[i];
        formBoxes[i]->setValue(values[i]);
    }
    m_shown.left = formBoxes[0]->value();
    m_shown.top = formBoxes[1]->value();
    m_shown.width = formBoxes[2]->value();
    m_shown.height = formBoxes[3]->value();
    nameEdit->setText(shape.m_annot->fieldName);
    // Switches a row on with its text, or off and blank, so no value of the field shown before
    // lingers in it.
    auto use = [](QLineEdit *edit, bool on, const QString &text) {
        edit->setText(on ? text : QString());
        edit->setEnabled(on);
    };
    switch (shape.type()) {
    case PdfShape::CheckBox:
    case PdfShape::RadioBox:
        label_form->setText(shape.type() == PdfShape::CheckBox ? tr("CheckBox Properties")
                                                               : tr("RadioButton Properties"));
        use(exportEdit, true, shape.m_annot->exportValue);
        use(valueEdit, false, QString());
        break;
    case PdfShape::TextField:
        label_form->setText(tr("TextField Properties"));
        use(exportEdit, false, QString());
        use(valueEdit, true, shape.m_annot->value);
        break;
    case PdfShape::PushButton:
        label_form->setText(tr("PushButton Properties"));
        use(exportEdit, false, QString());
        // For a push button the row labelled Text holds the contents, not the value.
        use(valueEdit, true, shape.m_annot->contents);
        break;
    case PdfShape::ComboBox:
    case PdfShape::ListBox:
    case PdfShape::Link:
    case PdfShape::Sig: {
        const char *titles[] = {"ComboBox Properties", "ListBox Properties", "Link Properties",
                                "Signature Properties"};
        const int t = shape.type() == PdfShape::ComboBox ? 0
            : shape.type() == PdfShape::ListBox          ? 1
            : shape.type() == PdfShape::Link             ? 2
                                                         : 3;
        label_form->setText(tr(titles[t]));
        use(exportEdit, false, QString());
        use(valueEdit, false, QString());
        break;
    }
    default:
        break;
    }
    actionValueEdit->setEnabled(true);
    actionValueEdit->clear();
    // Only the first action is shown and edited. Without one, a blank action with trigger A and no
    // kind is kept, so that actionChange() has something to fill in.
    if (!shape.m_annot->actions.isEmpty()) {
        storedAction = shape.m_annot->actions.first();
    } else {
        storedAction = newPdfAction();
        storedAction.trigger = "A";
        storedAction.kind.clear();
    }
    const QString kind = storedAction.kind;
    if (kind == "GoTo") {
        actionTypeBox->setCurrentIndex(0);
        setValueLabel("Page No");
        // Shown as stored, with no offset added; actionEditingFinished() reads it back the same
        // way.
        actionValueEdit->setText(QString::number(storedAction.page));
    } else if (kind == "Launch") {
        actionTypeBox->setCurrentIndex(1);
        setValueLabel("File");
        actionValueEdit->setText(storedAction.file);
    } else if (kind == "URI") {
        actionTypeBox->setCurrentIndex(2);
        setValueLabel("URL");
        actionValueEdit->setText(storedAction.uri);
    } else if (kind == "ResetForm" || kind == "Hide" || kind == "SubmitForm") {
        actionTypeBox->setCurrentIndex(kind == "ResetForm" ? 3 : kind == "Hide" ? 4 : 5);
        setValueLabel(QString());
        actionValueEdit->setEnabled(false);
    } else if (kind == "JavaScript") {
        actionTypeBox->setCurrentIndex(6);
        setValueLabel("Text");
        actionValueEdit->setText(storedAction.javaScript);
    } else {
        actionTypeBox->setCurrentIndex(-1);
        setValueLabel(QString());
        actionValueEdit->setEnabled(false);
    }
    busy = false;
}

// Changes the box without reporting an edit. The former busy is restored and not simply cleared,
// because a handler that has raised it may be what led here.
void ObjectInspector::setFontFamily(const QString &family)
{
    ensureTables();
    const bool was = busy;
    busy = true;
    comboSelectText(fontFamilyBox, family);
    busy = was;
}

// Silent like setFontFamily(). m_shown keeps the colour from the last setShape(), so
// fillColorEdited() on the text page still compares with that one.
void ObjectInspector::setTextColor(const QColor &color)
{
    ensureTables();
    const bool was = busy;
    busy = true;
    textFillBox->selectColor(color);
    busy = was;
}

void ObjectInspector::setFontSize(double size)
{
    ensureTables();
    const bool was = busy;
    busy = true;
    sizeBox->setValue(size);
    busy = was;
}

void ObjectInspector::setBold(bool on)
{
    ensureTables();
    boldBox->setChecked(on);
}

void ObjectInspector::setItalic(bool on)
{
    ensureTables();
    italicBox->setChecked(on);
}

QString ObjectInspector::fontFamily() const
{
    ensureTables();
    return comboFontName(fontFamilyBox);
}

// On the text page the colour comes without the opacity, which textOpacity() gives apart. On other
// pages it is the path's fill with its percent as alpha, 50 giving 128. An invalid colour is
// returned as it is.
QColor ObjectInspector::fillColor() const
{
    ensureTables();
    if (stackedWidget->currentIndex() == 1)
        return textFillBox->colorOfCurrentItem();
    QColor c = pathFillBox->colorOfCurrentItem();
    if (c.isValid())
        c.setAlpha(percentToAlpha(fillOpacityBox->value()));
    return c;
}

QColor ObjectInspector::strokeColor() const
{
    ensureTables();
    if (stackedWidget->currentIndex() == 1)
        return textStrokeBox->colorOfCurrentItem();
    QColor c = pathStrokeBox->colorOfCurrentItem();
    if (c.isValid())
        c.setAlpha(percentToAlpha(strokeOpacityBox->value()));
    return c;
}

int ObjectInspector::textMode() const
{
    ensureTables();
    return textModeBox->currentIndex();
}

int ObjectInspector::pathMode() const
{
    ensureTables();
    return pathModeBox->currentIndex();
}

double ObjectInspector::textLineWidth() const
{
    ensureTables();
    return textLineWidthBox->value();
}

double ObjectInspector::pathLineWidth() const
{
    ensureTables();
    return pathLineWidthBox->value();
}

int ObjectInspector::textOpacity() const
{
    ensureTables();
    return textOpacityBox->value();
}

// setShape() enables the button when the object has a clipping path, and clicked() disables it
// before emitting, so a receiver sees false after Remove. Pages without the button give false too.
bool ObjectInspector::isClipButtonEnabled() const
{
    ensureTables();
    switch (stackedWidget->currentIndex()) {
    case 1:
        return textClipButton->isEnabled();
    case 2:
        return imageClipButton->isEnabled();
    case 3:
        return pathClipButton->isEnabled();
    default:
        return false;
    }
}

// Reads the rectangle of the page on view. Text takes its size from storedRect, image and path use
// their own boxes, and all other pages, even the empty one, read the form boxes. The four pointers
// must not be null.
void ObjectInspector::shapeRect(double *left, double *top, double *width, double *height) const
{
    ensureTables();
    switch (stackedWidget->currentIndex()) {
    case 1:
        *left = textLeft->value();
        *top = textTop->value();
        *width = storedRect[2];
        *height = storedRect[3];
        return;
    case 2:
    case 3: {
        DoubleSpinBox *const *boxes = stackedWidget->currentIndex() == 2 ? imageBoxes : pathBoxes;
        *left = boxes[0]->value();
        *top = boxes[1]->value();
        *width = boxes[2]->value();
        *height = boxes[3]->value();
        return;
    }
    default:
        *left = formBoxes[0]->value();
        *top = formBoxes[1]->value();
        *width = formBoxes[2]->value();
        *height = formBoxes[3]->value();
    }
}

double ObjectInspector::fontSize() const
{
    ensureTables();
    return sizeBox->value();
}

bool ObjectInspector::isBold() const
{
    ensureTables();
    return boldBox->isChecked();
}

bool ObjectInspector::isItalic() const
{
    ensureTables();
    return italicBox->isChecked();
}

QString ObjectInspector::fieldName() const
{
    ensureTables();
    return nameEdit->text();
}

QString ObjectInspector::exportValue() const
{
    ensureTables();
    return exportEdit->text();
}

QString ObjectInspector::fieldValue() const
{
    ensureTables();
    return valueEdit->text();
}

// Compares with the colour and percent as loaded, not with the shape, whose alpha may not survive
// the rounding: 127 loads as 50 percent and leaves fillColor() as 128. Emitting does not renew
// these members of m_shown, so the answer stays true until the next setShape() or until the value
// is put back.
bool ObjectInspector::fillColorEdited() const
{
    ensureTables();
    if (stackedWidget->currentIndex() == 1)
        return textFillBox->colorOfCurrentItem() != m_shown.textFill;
    return pathFillBox->colorOfCurrentItem() != m_shown.pathFill
        || fillOpacityBox->value() != m_shown.fillOpacity;
}

bool ObjectInspector::strokeColorEdited() const
{
    ensureTables();
    if (stackedWidget->currentIndex() == 1)
        return textStrokeBox->colorOfCurrentItem() != m_shown.textStroke;
    return pathStrokeBox->colorOfCurrentItem() != m_shown.pathStroke
        || strokeOpacityBox->value() != m_shown.strokeOpacity;
}

bool ObjectInspector::textModeEdited() const
{
    ensureTables();
    return textModeBox->currentIndex() != m_shown.textMode;
}

bool ObjectInspector::pathModeEdited() const
{
    ensureTables();
    return pathModeBox->currentIndex() != m_shown.pathMode;
}

bool ObjectInspector::lineWidthEdited() const
{
    ensureTables();
    if (stackedWidget->currentIndex() == 1)
        return textLineWidthBox->value() != m_shown.textLine;
    return pathLineWidthBox->value() != m_shown.pathLine;
}

bool ObjectInspector::opacityEdited() const
{
    ensureTables();
    return textOpacityBox->value() != m_shown.opacity;
}

bool ObjectInspector::fontSizeEdited() const
{
    ensureTables();
    return sizeBox->value() != m_shown.size;
}

void ObjectInspector::textFamilyChange(const QString &)
{
    if (busy)
        return;
    busy = true;
    emit setShapeFontFamily();
    busy = false;
}

// Enables the controls that the chosen mode uses, for the text and path pages at once, as both
// mode boxes lead here. setShape() sets the path states afresh, so a text mode does not carry over
// to the next path.
void ObjectInspector::styleChange(int index)
{
    auto enable = [](std::initializer_list<QWidget *> widgets, bool on) {
        for (QWidget *w : widgets)
            w->setEnabled(on);
    };
    switch (index) {
    case 0:
        enable({textFillBox, pathFillBox, fillOpacityBox}, true);
        enable({textStrokeBox, textLineWidthBox, pathStrokeBox, pathLineWidthBox, strokeOpacityBox},
               false);
        // Bold goes off with plain fill and plain stroke, but is left as it is in mode 2.
        boldBox->setChecked(false);
        break;
    case 1:
        enable({textFillBox, pathFillBox, fillOpacityBox}, false);
        enable({textStrokeBox, textLineWidthBox, pathStrokeBox, pathLineWidthBox, strokeOpacityBox},
               true);
        boldBox->setChecked(false);
        break;
    case 2:
        enable({textFillBox, textStrokeBox, textLineWidthBox, pathFillBox, fillOpacityBox,
                pathStrokeBox, pathLineWidthBox, strokeOpacityBox},
               true);
        break;
    case 3:
        enable({textFillBox, textStrokeBox, textLineWidthBox}, false);
        break;
    default:
        break;
    }
    // setShape() calls this under busy just for the enabled states, and then nothing must be
    // reported.
    if (!busy)
        emit optionsShapeChange();
}

// This slot and the two below differ only in the argument they accept; each drops it and goes on
// to editingFinished().
void ObjectInspector::colorChange(const QColor &)
{
    editingFinished();
}

void ObjectInspector::valueChanged(const QString &)
{
    editingFinished();
}

void ObjectInspector::stateChanged(int)
{
    editingFinished();
}

// Common end of style, opacity and form text edits. The signal carries no value, so a receiver has
// to read the getters. busy is raised meanwhile, so a receiver may call setters such as
// setFontSize() without starting another round.
void ObjectInspector::editingFinished()
{
    if (busy)
        return;
    busy = true;
    emit optionsShapeChange();
    busy = false;
}

// Handles Remove on all three pages. The buttons are turned off before the signal, because
// isClipButtonEnabled() reports the removal by their state. Only one page is on view, so turning
// off all three needs no test of the page.
void ObjectInspector::clicked()
{
    if (busy)
        return;
    busy = true;
    for (QPushButton *b : {textClipButton, imageClipButton, pathClipButton}) {
        b->setEnabled(false);
        b->setVisible(false);
    }
    emit optionsShapeChange();
    busy = false;
}

// Reports a change of one side. The index follows the order of shapeRect(): 0 left, 1 top, 2
// width, 3 height.
void ObjectInspector::geometryChanged(int which, PdfShape::AlignObject what)
{
    if (busy)
        return;
    busy = true;
    double values[4];
    shapeRect(&values[0], &values[1], &values[2], &values[3]);
    // Compared with what loading showed, not with the shape's exact value: a box shows two
    // decimals, and finishing an untouched box must not move the object by the rounding.
    const double shownValues[4] = {m_shown.left, m_shown.top, m_shown.width, m_shown.height};
    if (values[which] != shownValues[which]) {
        // Storing the new value here and in m_shown makes it the next reference: after an arrow
        // step the box emits again on losing focus, finds no difference and the change is not
        // reported twice.
        storedRect[which] = values[which];
        switch (which) {
        case 0:
            m_shown.left = values[0];
            break;
        case 1:
            m_shown.top = values[1];
            break;
        case 2:
            m_shown.width = values[2];
            break;
        default:
            m_shown.height = values[3];
        }
        emit changeShapeRect(what);
    }
    busy = false;
}

void ObjectInspector::valueChangedLeft()
{
    geometryChanged(0, PdfShape::AlignX);
}

void ObjectInspector::valueChangedTop()
{
    geometryChanged(1, PdfShape::AlignY);
}

void ObjectInspector::valueChangedWidth()
{
    geometryChanged(2, PdfShape::AlignWidth);
}

void ObjectInspector::valueChangedHeight()
{
    geometryChanged(3, PdfShape::AlignHeight);
}

// Switches the action type. The kind is stored at once, but the action is sent only when complete:
// picking a web link with no address just opens an empty field, and actionEditingFinished() sends
// the action once an address is entered. Each kind with a value keeps it in its own member of
// storedAction, so going back to an earlier type brings its value back.
void ObjectInspector::actionChange(int index)
{
    if (busy)
        return;
    busy = true;
    bool complete = false;
    auto valueRow = [&](const char *kind, const char *labelText, const QString &value) {
        storedAction.kind = QLatin1String(kind);
        setValueLabel(QLatin1String(labelText));
        actionValueEdit->setEnabled(true);
        actionValueEdit->setText(value);
    };
    switch (index) {
    case 0:
        valueRow("GoTo", "Page No", QString::number(storedAction.page));
        complete = storedAction.page >= 0;
        break;
    case 1:
        valueRow("Launch", "File", storedAction.file);
        complete = !actionValueEdit->text().isEmpty();
        break;
    case 2:
        valueRow("URI", "URL", storedAction.uri);
        complete = !actionValueEdit->text().isEmpty();
        break;
    case 3:
    case 4:
    case 5:
        // Same order as the items of actionTypeBox. These need no value and are sent straight
        // away.
        storedAction.kind = index == 3 ? "ResetForm" : index == 4 ? "Hide" : "SubmitForm";
        setValueLabel(QString());
        actionValueEdit->clear();
        actionValueEdit->setEnabled(false);
        complete = true;
        break;
    case 6:
        valueRow("JavaScript", "Text", storedAction.javaScript);
        complete = !actionValueEdit->text().isEmpty();
        break;
    default:
        setValueLabel(QString());
        break;
    }
    if (complete)
        emit optionsActionChange(storedAction);
    busy = false;
}

// Stores the text as the value of the chosen action type and emits only if it differs from the
// stored one, since a line edit also ends editing when it merely loses focus.
void ObjectInspector::actionEditingFinished()
{
    if (busy)
        return;
    busy = true;
    bool changed = false;
    const QString text = actionValueEdit->text();
    switch (actionTypeBox->currentIndex()) {
    case 0: {
        storedAction.kind = "GoTo";
        bool ok = false;
        int number = text.toInt(&ok);
        // Anything but a whole number counts as 0, and the field is rewritten to show what was
        // stored: abc becomes 0, 007 becomes 7.
        if (!ok)
            number = 0;
        changed = number != storedAction.page;
        storedAction.page = number;
        actionValueEdit->setText(QString::number(number));
        break;
    }
    case 1:
        storedAction.kind = "Launch";
        changed = text != storedAction.file;
        storedAction.file = text;
        break;
    case 2:
        storedAction.kind = "URI";
        changed = text != storedAction.uri;
        storedAction.uri = text;
        break;
    case 6:
        storedAction.kind = "JavaScript";
        changed = text != storedAction.javaScript;
        storedAction.javaScript = text;
        break;
    default:
        break;
    }
    if (changed)
        emit optionsActionChange(storedAction);
    busy = false;
}
