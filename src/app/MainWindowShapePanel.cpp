// The object inspector and the font toolbar: filled from the current object when the
// selection changes, and their edits applied to the selected objects through the document.
// Only what the user changed is applied: the inspector tells which controls hold another
// value than loading showed, so an edit of one property never rewrites the others with the
// rounded values the controls display.

#include "app/MainWindow.h"

#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/ObjectInspector.h"
#include "panels/QThumbnailsList.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"

#include <QAction>
#include <QFontDatabase>
#include <QIcon>
#include <QTimer>
#include <QToolBar>

#include <cmath>

// The controls start disabled and empty of families: updateFontLists fills the list, and
// loadFontToolBar enables them once a text object is current.
void MainWindow::setupFontToolBar()
{
    fontToolBar = addToolBar(tr("Fonts"));
    // saveState and restoreState identify a tool bar by its object name, so changing this text
    // loses the bar's stored place.
    fontToolBar->setObjectName("fontToolBar");
    fontFamilyCombo = new QtFontComboBox;
    fontFamilyCombo->setFixedSize(220, 26);
    fontFamilyCombo->setMaxVisibleItems(10);
    fontFamilyCombo->setToolTip(tr("<html><head/><body><p><span style=\" font-weight:600;\">Font "
                                   "family</span></p><p>Change the font family</p></body></html>"));
    connect(fontFamilyCombo, &QtFontComboBox::activatedFont, this, &MainWindow::textFamily);
    fontToolBar->addWidget(fontFamilyCombo);
    fontSizeCombo = new QComboBox;
    fontSizeCombo->setEditable(true);
    for (int size : QFontDatabase::standardSizes())
        fontSizeCombo->addItem(QString::number(size));
    fontSizeCombo->setFixedWidth(90);
    // textActivated is sent for a user's choice only, so the setEditText call in loadFontToolBar
    // does not come back through textSize.
    connect(fontSizeCombo, &QComboBox::textActivated, this, &MainWindow::textSize);
    fontToolBar->addWidget(fontSizeCombo);
    fontColorCombo = new QtColorComboBox(nullptr, true);
    fontColorCombo->addStandardColorSet();
    fontColorCombo->enableMoreItem(true);
    fontColorCombo->setToolTip(tr("<html><head/><body><p><span style=\" font-weight:600;\">Font "
                                  "color</span></p><p>Change the font color</p></body></html>"));
    connect(fontColorCombo, qOverload<const QColor &>(&QtColorComboBox::activated), this,
            &MainWindow::textColor);
    fontToolBar->addWidget(fontColorCombo);
    fontBoldAction = fontToolBar->addAction(QIcon::fromTheme("format-text-bold"), tr("Font Bold"));
    fontBoldAction->setCheckable(true);
    // triggered is not sent by setChecked, so loading a shape's style into the button does not
    // start an edit. The slot reads the new state from the action itself.
    connect(fontBoldAction, &QAction::triggered, this, [this] { set_font_bold(); });
    fontItalicAction
        = fontToolBar->addAction(QIcon::fromTheme("format-text-italic"), tr("Font Italic"));
    fontItalicAction->setCheckable(true);
    connect(fontItalicAction, &QAction::triggered, this, [this] { set_font_italic(); });
    connect(fontToolBar, &QToolBar::visibilityChanged, this, &MainWindow::fonts_visibilityChanged);
    // Comes last because it touches every control created above.
    disableFontToolBar();
}

void MainWindow::setupInspector()
{
    // The font catalogue is still being built: the family lists are filled once it is
    // (updateFontLists).
    inspector = new ObjectInspector;
    // Edits travel from the inspector to the slots here and on to the document, while the
    // document's selection signals below travel back and refill the inspector. updateGuard keeps
    // the two directions from feeding each other.
    connect(inspector, &ObjectInspector::optionsShapeChange, this, &MainWindow::optionsShapeChange);
    connect(inspector, &ObjectInspector::changeShapeRect, this, &MainWindow::changeShapeRect);
    connect(inspector, &ObjectInspector::setShapeFontFamily, this, &MainWindow::setShapeFontFamily);
    connect(inspector, &ObjectInspector::optionsActionChange, this,
            &MainWindow::optionsActionChange);
    connect(document, &Document::currentShapeChanged, this, &MainWindow::currentShapeChanged);
    connect(document, &Document::isUnSelected, this, &MainWindow::IsUnSelected);
    connect(document, &Document::isSelectedText, this, &MainWindow::IsSelectedText);
}

// May be called at any time: before the catalogue is built it only sees to it that a build starts,
// and the lists are filled by a later call.
void MainWindow::updateFontLists()
{
    if (!systemFonts.isBuilt()) {
        // Filled when the catalogue is in (its build calls this again). A build not started
        // yet starts after the window's first frame, and after what is queued now, such as
        // the repaint of a page just read.
        if (firstFrameShown)
            QTimer::singleShot(0, this, [this] { systemFonts.startBuild(); });
        return;
    }
    // The system fonts go in first, then the faces the document itself holds are added to both
    // lists.
    inspector->setFontList(&systemFonts);
    // The box keeps showing the font it showed (the text being typed or selected): filling
    // the list anew would otherwise show its first entry.
    const QString shown = comboFontName(fontFamilyCombo);
    fillFontCombo(fontFamilyCombo, systemFonts);
    for (int i = 0; i < document->fontFaces().count(); ++i) {
        const QString name = document->fontFaceName(i);
        // Both lists work by name, so a face without one could not be chosen.
        if (name.isEmpty())
            continue;
        inspector->addFontName(name);
        comboFindOrAppend(fontFamilyCombo, name);
    }
    if (!shown.isEmpty())
        comboSelectText(fontFamilyCombo, shown);
}

// Copies the text of the current annotation's open note window into the inspector. Nothing happens
// when no annotation is current or its window is not open.
void MainWindow::showTypedNoteText()
{
    if (!inspector)
        return;
    const PdfShape &current = document->currentShape();
    const DocPage *page = document->page(document->currentPage());
    // A negative m_annotNumber marks a shape that belongs to no annotation.
    if (!page || current.type() == PdfShape::None || current.m_annotNumber < 0)
        return;
    for (const DocPage::NotePopupEntry &entry : page->notePopups) {
        // The entry knows its shape by name, while the current shape may be another one of the
        // same annotation, so the two are matched by annotation number. The index is tested before
        // at() uses it.
        const int index = page->indexOfShape(entry.name);
        if (!entry.window || index < 0
            || page->shapes.at(index).m_annotNumber != current.m_annotNumber)
            continue;
        // getNote fills all of these; only the text is passed on.
        QColor color;
        QString text, author, subject;
        double opacity = 1;
        bool locked = false;
        entry.window->getNote(color, text, author, subject, opacity, locked);
        inspector->setMarkupContents(text);
        return;
    }
}

// Refills the inspector and the font tool bar from the new current object. The undo and redo
// actions are refreshed first, even when the guard stops the rest.
void MainWindow::currentShapeChanged(const PdfShape &shape)
{
    enabledUndoRedoActions();
    if (updateGuard || !inspector)
        return;
    // While this is set the edit slots return at once, so signals sent by controls being filled
    // are not taken for user edits. No return may be added before the flag is cleared at the end,
    // or the controls would stop working.
    updateGuard = true;
    // Disabled for every type first; only the text branch below enables the bar again.
    disableFontToolBar();
    if (shape.type() == PdfShape::None) {
        enabledEditActions(false);
        inspector->setPage(0);
    } else {
        enabledEditActions(true);
    }
    // Relies on the form field types lying side by side in the enumeration, from CheckBox to Sig.
    // optionsShapeChange makes the same test.
    const bool field = shape.type() >= PdfShape::CheckBox && shape.type() <= PdfShape::Sig;
    // Left empty on purpose of order: the inspector's page was set to 0 above, and this keeps the
    // type out of the tests that follow.
    if (shape.type() == PdfShape::None) {
    } else if (shape.m_annotNumber >= 0 && !field) {
        // A markup annotation: its record shape holds what the inspector shows.
        const DocPage *page = document->page(document->currentPage());
        const PdfShape *record = nullptr;
        // An annotation can have several shapes with the same number. The search ends at the first
        // one of a record type, and does not start when there is no page.
        for (qsizetype i = 0; page && i < page->shapes.size() && !record; ++i) {
            const PdfShape &s = page->shapes.at(i);
            if (s.m_annotNumber == shape.m_annotNumber
                && (s.type() == PdfShape::Highlight || s.type() == PdfShape::Popup
                    || s.type() == PdfShape::Attach))
                record = &s;
        }
        // Without a record shape there is nothing to load, so page 0 is shown instead of the
        // previous object's values.
        if (record)
            inspector->setMarkupShape(*record);
        else
            inspector->setPage(0);
    } else if (shape.type() == PdfShape::Image || shape.type() == PdfShape::Path) {
        // The inspector's pages are 1 for text, 2 for an image, 3 for a path and 0 when there is
        // nothing to show.
        inspector->setPage(shape.type() == PdfShape::Image ? 2 : 3);
        inspector->setShape(shape, QString());
    } else if (shape.type() == PdfShape::Text) {
        const QString name = document->fontFaceName(shape.m_fontIndex);
        loadFontToolBar(shape, name);
        inspector->setPage(1);
        // Characters an edit drew from a fallback font show in the run's text as typed.
        PdfShape shown = shape;
        // The text is replaced in a copy, so the document's own shape keeps the text it has.
        if (const DocPage *page = document->page(document->currentPage()))
            shown.m_text = page->runTextWithFallbacks(shape);
        inspector->setShape(shown, name);
    } else if (field) {
        inspector->setFormShape(shape);
    } else {
        inspector->setPage(0);
    }
    // A selected object may be changed right away (dragged, restyled): the current page's
    // thumbnail is drawn again. An empty text changes nothing that shows.
    if (shape.type() != PdfShape::None
        && (shape.type() != PdfShape::Text || !shape.text().isEmpty()))
        thumbnails->invalidatePage(document->currentPage());
    updateGuard = false;
}

// Selected text is not a selected object, so the edit actions go off. Copy is enabled after that
// call so that it ends up on whatever the call did to it.
void MainWindow::IsSelectedText()
{
    enabledEditActions(false);
    ui->actionCopy->setEnabled(true);
}

void MainWindow::IsUnSelected()
{
    inspector->setPage(0);
    enabledEditActions(false);
}

// Fills the tool bar from a text shape. Both callers hold updateGuard while it runs.
void MainWindow::loadFontToolBar(const PdfShape &shape, const QString &fontName)
{
    for (QWidget *w :
         {static_cast<QWidget *>(fontFamilyCombo), static_cast<QWidget *>(fontColorCombo),
          static_cast<QWidget *>(fontSizeCombo)})
        w->setEnabled(true);
    fontBoldAction->setEnabled(true);
    fontItalicAction->setEnabled(true);
    // An empty name means the family box keeps what it shows; optionsShapeChange uses this after
    // edits that leave the family alone.
    if (!fontName.isEmpty())
        comboSelectText(fontFamilyCombo, fontName);
    fontColorCombo->selectColor(shape.m_fillColor);
    // At most six significant digits are shown: 12 gives "12", 10.5 gives "10.5" and 11.9999999
    // gives "12". The object's size is not changed by this rounding.
    fontSizeCombo->setEditText(QString::number(shape.m_fontSize, 'g', 6));
    fontBoldAction->setChecked(shape.m_bold);
    fontItalicAction->setChecked(shape.m_italic);
}

void MainWindow::disableFontToolBar()
{
    // The casts give the braced list one element type, which the loop needs because the three
    // boxes are of different classes.
    for (QWidget *w :
         {static_cast<QWidget *>(fontFamilyCombo), static_cast<QWidget *>(fontColorCombo),
          static_cast<QWidget *>(fontSizeCombo)})
        w->setEnabled(false);
    // The buttons are unchecked as well, so they do not go on showing the last text's style; the
    // boxes keep their last values.
    fontBoldAction->setChecked(false);
    fontBoldAction->setEnabled(false);
    fontItalicAction->setChecked(false);
    fontItalicAction->setEnabled(false);
}

void MainWindow::textColor(const QColor &color)
{
    if (updateGuard)
        return;
    // The document takes fill and stroke colour together, so the new fill goes through the
    // inspector, which supplies the stroke colour it holds.
    inspector->setTextColor(color);
    document->setSelectedTextColor(inspector->fillColor(), inspector->strokeColor());
    enabledUndoRedoActions();
}

void MainWindow::textSize(const QString &text)
{
    if (updateGuard)
        return;
    bool ok = false;
    const double size = text.toDouble(&ok);
    // The inspector's range: a size that is not a number, not positive or beyond it is
    // refused rather than reaching the text.
    if (!ok || !std::isfinite(size) || size <= 0 || size > 200000
        || size == document->currentShape().m_fontSize)
        return;
    // Keeps the inspector's size equal to the tool bar's before the document is changed.
    inspector->setFontSize(size);
    document->setSelectedFontSize(size);
    enabledUndoRedoActions();
}

void MainWindow::set_font_bold()
{
    if (updateGuard)
        return;
    // The action has already toggled when triggered arrives, so this is the wanted state, not the
    // former one.
    const bool on = fontBoldAction->isChecked();
    if (on == document->currentShape().m_bold)
        return;
    // Handed to the inspector rather than to the document: optionsShapeChange is where the
    // inspector's bold state is compared with the shape's and applied.
    inspector->setBold(on);
    enabledUndoRedoActions();
}

// Works as set_font_bold does, with the italic state.
void MainWindow::set_font_italic()
{
    if (updateGuard)
        return;
    const bool on = fontItalicAction->isChecked();
    if (on == document->currentShape().m_italic)
        return;
    inspector->setItalic(on);
    enabledUndoRedoActions();
}

void MainWindow::textFamily(const QString &family)
{
    if (updateGuard)
        return;
    // Must precede the call below, which takes no argument and reads the family from the
    // inspector. That way a choice in either place follows one path.
    inspector->setFontFamily(family);
    setShapeFontFamily();
}

void MainWindow::setShapeFontFamily()
{
    if (updateGuard)
        return;
    const int kind = document->selectionKind();
    updateGuard = true;
    int index = -1;
    // For any other selection kind the index stays -1, so no font is set and nothing is loaded
    // again.
    if (kind == 2) {
        const QString family = inspector->fontFamily();
        QString file = findSystemFontFileByDisplayName(systemFonts, family);
        comboSelectText(fontFamilyCombo, family);
        // A family without a known system file is passed on under its own name in place of a file.
        if (file.isEmpty())
            file = family;
        // A face the document already holds is used again; a new one is added only when there is
        // none.
        index = document->fontFaceIndexOf(family);
        if (index == -1)
            index = document->addFontFaceFromFile(family, file);
        // A negative index means that no face could be had, and the selection then keeps its font.
        if (index >= 0)
            document->setSelectedFont(index);
    }
    // Cleared before the reload below, because currentShapeChanged returns early while the guard
    // is set.
    updateGuard = false;
    if (index >= 0)
        currentShapeChanged(document->currentShape());
    enabledUndoRedoActions();
}

void MainWindow::optionsShapeChange()
{
    if (updateGuard)
        return;
    updateGuard = true;
    // A copy, not a reference: the calls below change the current object, and the comparisons need
    // the values from before the edit.
    const PdfShape shape = document->currentShape();
    // A shape with a clip path whose clip button is no longer enabled in the inspector is the sign
    // that the clip is to go.
    if (shape.m_clipPath.elementCount() > 0 && !inspector->isClipButtonEnabled())
        document->removeSelectedClipPath();
    const bool field = shape.type() >= PdfShape::CheckBox && shape.type() <= PdfShape::Sig;
    if (shape.type() == PdfShape::Text) {
        // Both answers are kept because they are needed again at the end of the branch, after the
        // edits have been applied.
        const bool boldChanged = inspector->isBold() != shape.m_bold;
        const bool italicChanged = inspector->isItalic() != shape.m_italic;
        if (boldChanged)
            document->setSelectedBold(inspector->isBold());
        if (italicChanged)
            document->setSelectedItalic(inspector->isItalic());
        if (inspector->fillColorEdited() || inspector->strokeColorEdited()) {
            // A colour box the user left alone keeps the object's own colour.
            const QColor fill
                = inspector->fillColorEdited() ? inspector->fillColor() : shape.m_fillColor;
            const QColor stroke
                = inspector->strokeColorEdited() ? inspector->strokeColor() : shape.m_strokeColor;
            if (fill != shape.m_fillColor || stroke != shape.m_strokeColor)
                document->setSelectedTextColor(fill, stroke);
        }
        if (inspector->textModeEdited() && inspector->textMode() >= 0
            && inspector->textMode() != shape.m_textRenderMode)
            document->setSelectedRenderMode(inspector->textMode());
        if (inspector->lineWidthEdited() && inspector->textLineWidth() != shape.m_strokeWidth)
            document->setSelectedTextStrokeWidth(inspector->textLineWidth());
        if (inspector->opacityEdited()) {
            // Compared as alpha, the unit the object uses: a percentage that comes to the alpha it
            // already has is not applied.
            const int alpha = ObjectInspector::percentToAlpha(inspector->textOpacity());
            if (alpha != shape.m_opacity)
                document->setSelectedOpacity(alpha);
        }
        // Compared with the object as it is now and not with the copy, since the calls above may
        // have altered it.
        if (inspector->fontSizeEdited() && inspector->fontSize() > 0
            && inspector->fontSize() != document->currentShape().m_fontSize)
            document->setSelectedFontSize(inspector->fontSize());
        loadFontToolBar(document->currentShape(), QString());
        // The face is looked up again from the changed object, so that the inspector names the
        // font the text has after a change of style.
        if (boldChanged || italicChanged) {
            const PdfShape now = document->currentShape();
            inspector->setShape(now, document->fontFaceName(now.m_fontIndex));
        }
    } else if (shape.type() == PdfShape::Path) {
        // Mode 0 is fill only, 1 stroke only and 2 both. A path that is only stroked and is
        // switched to 0 first gets a brush with the fill colour, then has its pen removed.
        const int mode = inspector->pathMode();
        const bool pen = shape.m_pen.style() != Qt::NoPen;
        const bool brush = shape.m_brush.style() != Qt::NoBrush;
        const QColor strokeColor
            = inspector->strokeColorEdited() ? inspector->strokeColor() : shape.m_pen.color();
        const QColor fillColor
            = inspector->fillColorEdited() ? inspector->fillColor() : shape.m_brush.color();
        // As with the colours above, a width the user left alone comes from the pen itself and not
        // from the displayed value.
        const double width
            = inspector->lineWidthEdited() ? inspector->pathLineWidth() : shape.m_pen.widthF();
        if (!pen && (mode == 1 || mode == 2))
            document->setSelectedLineWidth(QPen(strokeColor, width));
        // Covers two cases: a path without a fill that now needs one, and an existing fill that
        // changes colour.
        if ((!brush && (mode == 0 || mode == 2)) || (brush && fillColor != shape.m_brush.color()))
            document->setSelectedFillBrush(QBrush(fillColor));
        // Comes after the colour change above, which may have set a brush in this mode too; in the
        // other order the fill would come back.
        if (brush && mode == 1)
            document->setSelectedFillBrush(QBrush());
        if (pen && mode == 0)
            document->setSelectedLineWidth(QPen(Qt::NoPen));
        if (pen && (mode == 1 || mode == 2)
            && (strokeColor != shape.m_pen.color() || width != shape.m_pen.widthF())) {
            // Starting from the shape's own pen keeps its dash pattern, caps and joins; a pen made
            // from colour and width alone would lose them.
            QPen changed = shape.m_pen;
            changed.setColor(strokeColor);
            changed.setWidthF(width);
            document->setSelectedLineWidth(changed);
        }
    } else if (field) {
        if (inspector->fieldName() != shape.m_annot->fieldName)
            document->setSelectedFieldName(inspector->fieldName());
        if ((shape.type() == PdfShape::CheckBox || shape.type() == PdfShape::RadioBox)
            && inspector->exportValue() != shape.m_annot->exportValue)
            document->setSelectedExportValue(inspector->exportValue());
        // The inspector has one value for both types, but a push button's present text is in
        // contents and a text field's in value, so each is compared with its own.
        if ((shape.type() == PdfShape::PushButton
             && inspector->fieldValue() != shape.m_annot->contents)
            || (shape.type() == PdfShape::TextField
                && inspector->fieldValue() != shape.m_annot->value))
            document->setSelectedFieldValue(inspector->fieldValue());
    }
    enabledUndoRedoActions();
    updateGuard = false;
}

void MainWindow::changeShapeRect(PdfShape::AlignObject what)
{
    if (updateGuard)
        return;
    updateGuard = true;
    double left = 0, top = 0, width = 0, height = 0;
    // All four values are read, but only the edited one is sent, so the other three are not
    // rewritten with rounded numbers.
    inspector->shapeRect(&left, &top, &width, &height);
    // With the width set to 120 the document gets AlignWidth and 120. Anything other than AlignX,
    // AlignWidth and AlignY is taken as the height.
    const double value = what == PdfShape::AlignX ? left
        : what == PdfShape::AlignWidth            ? width
        : what == PdfShape::AlignY                ? top
                                                  : height;
    document->changeShapeRect(what, value);
    enabledUndoRedoActions();
    updateGuard = false;
}

// The action arrives whole from the inspector and is applied as it is, without a comparison with
// the present one.
void MainWindow::optionsActionChange(const pdf_action_t &action)
{
    document->setSelectedAction(action);
    enabledUndoRedoActions();
}
