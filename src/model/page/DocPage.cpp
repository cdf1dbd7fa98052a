/*
 * Keeps one page's shapes and runs the modes, selection, context menu and note popups that work on
 * them. Shapes enter through addShape or addHiddenShape and live in two lists; a hidden shape
 * first remembers its place as a count of visible shapes and, once anchorHiddenShapes has run, by
 * its neighbours' names, from which contentOrder merges both lists again. The index of the current
 * shape and the selection flags on the shapes decide what the menu offers. The loaded flag holds
 * back focus changes, menus and shifts of the live shapes while the page has no content.
 */
#include "model/page/DocPage.h"

#include "model/edit/FileDialogs.h"
#include "model/edit/QPDFLineEdit.h"
#include "model/edit/QPDFTextWidget.h"

#include "core/DebugLog.h"
#include "graphics/font_face.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHash>
#include <QMenu>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

// Converting a double outside the int range is undefined, so the ends are tested first: 3e9 gives
// 2147483647 and NaN gives 0. Values in range are cut toward zero, so -2.7 gives -2.
int saturatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Rounds halves away from zero before the range check: 2.5 gives 3 and -2.5 gives -3.
int saturatedRound(double value)
{
    if (std::isnan(value))
        return 0;
    return saturatedInt(std::round(value));
}

DocPage::DocPage(QWidget *parent, double width, double height, const QString &appDir,
                 FontFaceList *fontFaces, bool readOnly)
    : QWidget(parent)
    , fontFaces(fontFaces)
    , pageWidth(width)
    , pageHeight(height)
    , readOnly(readOnly)
    , appDir(appDir)
{
    // The crop box starts as the whole page with its origin at 0,0, so setShowCropped has nothing
    // to shift until another box is set.
    cropBox = {0, 0, float(width), float(height)};
    setFocusPolicy(Qt::ClickFocus);
    setGeometry(0, 0, saturatedInt(width), saturatedInt(height));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setMouseTracking(true);

    // The context menu's actions are made when a menu is first asked for: a long document
    // has a page object for every page, and most pages never show a menu.
}

void DocPage::createContextActions()
{
    // actPaste stands for the whole set. All actions are made and connected in one pass, so
    // returning here keeps a second menu from connecting them twice.
    if (actPaste)
        return;
    const auto makeAction = [this](const char *text) { return new QAction(tr(text), this); };
    actSaveImage = makeAction("Save Image to file");
    actEditText = makeAction("Edit text");
    actCut = makeAction("Cut");
    actCopy = makeAction("Copy");
    actSendToBack = makeAction("Send To Back");
    actBringToFront = makeAction("Bring To Front");
    actDelete = makeAction("Delete");
    actUndo = makeAction("Undo");
    actProperties = makeAction("Object Properties...");
    actSelectAll = makeAction("Select All");
    actUnSelect = makeAction("UnSelect");
    actPaste = makeAction("Paste");
    actFitToPage = makeAction("Set Fit to Page");
    connect(actUnSelect, &QAction::triggered, this, &DocPage::unSelectShapes);
    connect(actPaste, &QAction::triggered, this, &DocPage::NeedPasteFromClipboard);
    connect(actUndo, &QAction::triggered, this, [this] { emit undoRequested(pageId); });
    connect(actSelectAll, &QAction::triggered, this, &DocPage::selectAllShapes);
    connect(actCut, &QAction::triggered, this, &DocPage::cutToClipboard);
    connect(actCopy, &QAction::triggered, this, &DocPage::copyToClipboard);
    connect(actDelete, &QAction::triggered, this, &DocPage::deleteAllSelectShapes);
    connect(actSendToBack, &QAction::triggered, this, &DocPage::send_to_BackCurrent);
    connect(actBringToFront, &QAction::triggered, this, &DocPage::bring_to_FrontCurrent);
    connect(actFitToPage, &QAction::triggered, this, &DocPage::setFitToPageShape);
    connect(actSaveImage, &QAction::triggered, this, &DocPage::saveImagetoFile);
    connect(actProperties, &QAction::triggered, this, [this] { showFormProperties(false); });
    connect(actEditText, &QAction::triggered, this, &DocPage::editText);
}

DocPage::~DocPage()
{
    unloadPage();
    delete fieldEditWidget;
    fieldEditWidget = nullptr;
}

// ---- modes ----

void DocPage::setToolMode(ToolMode mode)
{
    clearTextSelection(true);
    bandStart = QPoint(-1, -1);
    toolMode = mode;
    setCursor(Qt::CrossCursor);
}

void DocPage::clearToolMode()
{
    toolMode = None;
}

void DocPage::setHighlightFields(bool on)
{
    highlightFields = on;
    clearTextSelection(false);
    repaint();
}

void DocPage::setLockFields(bool on)
{
    closeEditor(3);
    lockFields = on;
    // Locking drops the selection and shows the open hand, except in text selection mode, where
    // the arrow cursor and the current shape stay.
    if (on && !selectTextMode) {
        pageCursor = QCursor(Qt::OpenHandCursor);
        currentIndex = -1;
        pressedIndex = -1;
        unSelectShapes();
    } else {
        pageCursor = QCursor(Qt::ArrowCursor);
    }
    setCursor(pageCursor);
    clearTextSelection(true);
    repaint();
}

void DocPage::setEditTextMode(bool on)
{
    closeEditor(3);
    currentIndex = -1;
    pressedIndex = -1;
    unSelectShapes();
    editTextMode = on;
    pageCursor = QCursor(Qt::ArrowCursor);
    setCursor(pageCursor);
}

void DocPage::setSelectTextMode(bool on)
{
    closeEditor(3);
    selectTextMode = on;
    pageCursor = QCursor(Qt::ArrowCursor);
    setCursor(pageCursor);
}

void DocPage::setAntialiasing(bool on)
{
    if (on == antialiasing)
        return;
    antialiasing = on;
    if (isVisible())
        update();
}

void DocPage::clearTextSelection(bool emitSignal)
{
    // The text is dropped even when there are no rectangles, but in that case nothing is repainted
    // and isUnSelected is not emitted.
    selectedText.clear();
    if (selectionRects.isEmpty())
        return;
    // Starting from the opposite extremes lets the first rectangle set all four edges. QRect's
    // right and bottom are inclusive, and so are the corners its two-point constructor takes, so
    // the union loses no pixel row or column.
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min(), bottom = std::numeric_limits<int>::min();
    for (const QRect &r : selectionRects) {
        left = std::min(left, r.left());
        top = std::min(top, r.top());
        right = std::max(right, r.right());
        bottom = std::max(bottom, r.bottom());
    }
    selectionRects.clear();
    const QRect b(QPoint(left, top), QPoint(right, bottom));
    if (!b.isNull())
        update(b);
    if (emitSignal)
        emit isUnSelected();
}

void DocPage::unSelectShapes()
{
    pendingUndo.clear();
    multiSelection = false;
    for (PdfShape &s : shapes) {
        if (s.m_selected) {
            s.m_selected = false;
            update(s.m_hitRect);
        }
    }
    // The current shape may not carry the selected flag, so it gets its own repaint. The range
    // check covers an index that no longer fits the list.
    if (currentIndex >= 0 && currentIndex < shapes.size())
        update(shapes.at(currentIndex).m_hitRect);
    currentIndex = -1;
}

void DocPage::NeedPasteFromClipboard()
{
    emit isPasteFromClipboard();
}

void DocPage::showMessage(const QString &text)
{
    emit ShowMessage(text);
}

// ---- shape list ----

QString DocPage::addShape(PdfShape &shape, bool makeCurrent)
{
    // The caller's shape gets the name of the copy, as callers look the shape up by it.
    shape.m_name = addShape(PdfShape(shape), makeCurrent);
    return shape.m_name;
}

void DocPage::addHiddenShape(const PdfShape &shape)
{
    addHiddenShape(PdfShape(shape));
}

// The page gives every added shape a fresh name, replacing the one it came with; hidden shape
// anchors and popups find shapes by that name later. The name is kept in a local because the shape
// is moved into the list before it is returned.
QString DocPage::addShape(PdfShape &&shape, bool makeCurrent)
{
    QString name = nextShapeName();
    shape.m_name = name;
    shapes.append(std::move(shape));
    lastAddedHidden = false;
    if (makeCurrent)
        currentIndex = int(shapes.size()) - 1;
    return name;
}

void DocPage::addHiddenShape(PdfShape &&shape)
{
    // The number stored is the count of visible shapes so far, which is the index the next visible
    // one will get. A hidden shape added after three visible ones stores 3 and so belongs between
    // shapes[2] and whatever follows.
    hiddenShapes.append({qint32(shapes.size()), std::move(shape)});
    lastAddedHidden = true;
}

// Turns each stored count into the names of the visible neighbours, so that the place survives
// later moves and deletions. With A, B, C and a count of 2, the next neighbour is C and the
// previous one B; with a count of 3 the next name is empty and the previous one is C. Entries
// already anchored are left alone, since their count may no longer match the list.
void DocPage::anchorHiddenShapes()
{
    for (hidden_shape_t &h : hiddenShapes) {
        if (h.anchored)
            continue;
        const qsizetype at = std::clamp<qsizetype>(h.before, 0, shapes.size());
        h.beforeName = at < shapes.size() ? shapes.at(at).m_name : QString();
        h.afterName = at > 0 ? shapes.at(at - 1).m_name : QString();
        h.anchored = true;
    }
}

// Merges visible and hidden shapes into one sequence. The result points into the two lists
// themselves, so it must not be used after either list gains, loses or reorders entries.
QList<PdfShape *> DocPage::contentOrder()
{
    const qsizetype count = shapes.size();
    QHash<QString, qsizetype> byName;
    byName.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        byName.insert(shapes.at(i).m_name, i);
    // The hidden shapes that go before and after each visible one, in their own order.
    QList<QList<PdfShape *>> before(count), after(count);
    QList<PdfShape *> atStart, atEnd;
    const auto byIndex = [&](qsizetype at, PdfShape *shape) {
        at = std::clamp<qsizetype>(at, 0, count);
        (at < count ? before[at] : atEnd).append(shape);
    };
    for (hidden_shape_t &h : hiddenShapes) {
        if (!h.anchored) {
            byIndex(h.before, &h.shape);
            continue;
        }
        // The following neighbour wins over the preceding one. A shape anchored between B and C
        // goes right before C, even if C was moved; once C is deleted it goes right after B. Empty
        // names mean there was no neighbour on that side, and two empty names mean the page had no
        // visible shapes when it was anchored, so it goes to the very start.
        const auto next = h.beforeName.isEmpty() ? byName.cend() : byName.constFind(h.beforeName);
        const auto previous = h.afterName.isEmpty() ? byName.cend() : byName.constFind(h.afterName);
        if (next != byName.cend())
            before[next.value()].append(&h.shape);
        else if (previous != byName.cend())
            after[previous.value()].append(&h.shape);
        else if (h.beforeName.isEmpty() && h.afterName.isEmpty())
            atStart.append(&h.shape);
        else
            // Both neighbours were deleted: the place the file had, as near as it is left.
            byIndex(h.before, &h.shape);
    }
    QList<PdfShape *> order;
    order.reserve(count + hiddenShapes.size());
    order += atStart;
    for (qsizetype i = 0; i < count; ++i) {
        order += before.at(i);
        order.append(&shapes[i]);
        order += after.at(i);
    }
    order += atEnd;
    return order;
}

// lastAddedHidden tells which list received the latest shape. The pointer goes straight into that
// list, so the next addition may invalidate it; null means the list is empty.
PdfShape *DocPage::lastAddedShape()
{
    if (lastAddedHidden)
        return hiddenShapes.isEmpty() ? nullptr : &hiddenShapes.last().shape;
    return shapes.isEmpty() ? nullptr : &shapes.last();
}

bool DocPage::moveLastShapeBack(int count)
{
    // Moves the newest visible shape count places toward the start: with five shapes and a count
    // of 2, index 4 goes to index 2. It refuses when the newest shape is hidden or there are not
    // enough shapes before it.
    const qsizetype last = shapes.size() - 1;
    if (lastAddedHidden || count <= 0 || count > last)
        return false;
    const qsizetype to = last - count;
    // A hidden shape without an anchor is placed by index alone. If it stores 3 and a shape is
    // inserted at 2, index 3 names a different shape and the hidden one would change places with
    // it, so the move is refused. Anchored ones go by name and are unaffected.
    for (const hidden_shape_t &h : std::as_const(hiddenShapes)) {
        if (!h.anchored && h.before > to)
            return false;
    }
    shapes.move(last, to);
    return true;
}

void DocPage::clearShapes()
{
    shapes.clear();
    hiddenShapes.clear();
    lastAddedHidden = false;
}

void DocPage::setRectOfShapeNumber(int annotNumber, const QRectF &rect)
{
    // Both rectangles get the new value before updateHitRect runs, so the hit area is not
    // refreshed from a half-changed shape.
    const auto set = [&](PdfShape &s) {
        if (s.m_annotNumber == annotNumber) {
            s.m_rect = rect;
            s.m_pageRect = rect;
            s.updateHitRect();
        }
    };
    for (PdfShape &s : shapes)
        set(s);
    // An annotation of a hidden layer is kept with the hidden shapes.
    for (hidden_shape_t &h : hiddenShapes)
        set(h.shape);
}

void DocPage::clearInsertedMarks()
{
    for (PdfShape &s : shapes)
        s.m_newShapeMark = false;
}

void DocPage::moveInsertedShapes(const QPoint &offset)
{
    for (PdfShape &s : shapes) {
        if (s.m_newShapeMark)
            moveShapeTo(s, s.m_hitRect.translated(offset), true);
    }
}

// Works on the shapes that still carry the insertion mark, so it has to run before
// clearInsertedMarks. Each is put in the undo record before it is flagged as selected, and the
// whole import becomes one undo step.
void DocPage::selectInsertedShapes()
{
    pendingUndo.clear();
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        if (!s.m_newShapeMark)
            continue;
        pendingUndo.append(i, s, 1);
        s.m_selected = true;
    }
    multiSelection = true;
    // An import that added nothing is no step.
    if (!pendingUndo.isEmpty()) {
        undoStack.push(pendingUndo);
        emit addUndo(pageId);
    }
}

void DocPage::shiftShapes(double dx, double dy)
{
    for (PdfShape &s : shapes)
        s.translateBy(zoom, dx, dy);
    for (hidden_shape_t &h : hiddenShapes)
        h.shape.translateBy(zoom, dx, dy);
}

void DocPage::setShowCropped(bool show, bool force)
{
    // Without force, only a real change goes on. With force, only switching to the cropped view
    // goes on, even if that view is already set.
    if ((show == showMediaBox && !force) || (show && force))
        return;
    showMediaBox = show;
    const double ox = cropBox.x0, oy = cropBox.y0;
    if (ox == 0 && oy == 0)
        return;
    // The two directions cancel out: with a crop origin of 20,30, showing the full page shifts by
    // 20,30 and hiding it again by -20,-30.
    const double dx = show ? ox : -ox, dy = show ? oy : -oy;
    // The copies in the undo and redo records must stay in the geometry of the live shapes
    // they replace (also while the page is not loaded: its steps outlive its content).
    shiftRecords(dx, dy);
    // A reading thread may be filling an unloaded page: its shapes get the shift when the
    // page is marked loaded (setLoaded), which reads the flag stored above.
    if (!loaded)
        return;
    shiftShapes(dx, dy);
}

void DocPage::shiftRecords(double dx, double dy)
{
    for (QStack<undo_st_t> *stack : {&undoStack, &redoStack}) {
        for (undo_st_t &record : *stack) {
            // A record's copy keeps the zoom it was taken at.
            for (PdfShape &s : record.shapes)
                s.translateBy(s.m_zoom, dx, dy);
        }
    }
}

// ---- context menu and focus ----

void DocPage::focusInEvent(QFocusEvent *event)
{
    event->accept();
    // A page without content takes the event but does not become the active page.
    if (!loaded)
        return;
    active = true;
    emit activatePage(position);
    update();
}

void DocPage::focusOutEvent(QFocusEvent *event)
{
    event->accept();
    if (!loaded)
        return;
    active = false;
    update();
}

// Fills the list in menu order, with a null entry for a separator. Selected text comes first, then
// a multiple selection, then the page without a current shape, and last a single current shape.
void DocPage::buildContextMenu(QList<QAction *> &entries)
{
    createContextActions();
    const auto add = [&entries](QAction *a) { entries.append(a); };
    const auto separator = [&entries] { entries.append(nullptr); };
    // The actions are shared by all menus of this page, so a state left by the previous menu must
    // be undone first.
    for (QAction *a :
         {actPaste, actSelectAll, actUnSelect, actEditText, actCut, actCopy, actSaveImage,
          actSendToBack, actBringToFront, actDelete, actUndo, actProperties, actFitToPage})
        a->setEnabled(true);

    if (!selectionRects.isEmpty()) {
        add(actCopy);
    } else if (multiSelection) {
        add(actCut);
        add(actCopy);
        add(actPaste);
        separator();
        add(actSelectAll);
        add(actUnSelect);
        separator();
        add(actDelete);
        actDelete->setEnabled(true);
    } else if (currentIndex < 0 || currentIndex >= shapes.size()) {
        add(actPaste);
        separator();
        add(actSelectAll);
        separator();
        add(actUndo);
        separator();
        actProperties->setEnabled(false);
        actSendToBack->setEnabled(false);
        actBringToFront->setEnabled(false);
        actDelete->setEnabled(false);
        actUndo->setEnabled(!undoStack.isEmpty());
    } else {
        const PdfShape &s = shapes.at(currentIndex);
        // Type 3 text gets no edit entry, but the general entries below still apply to it.
        if (s.m_type == PdfShape::Text && !s.m_isType3) {
            add(actEditText);
            separator();
        } else if (s.m_type == PdfShape::Image) {
            add(actSaveImage);
            separator();
        }
        add(actCut);
        add(actCopy);
        add(actPaste);
        add(actDelete);
        separator();
        if (s.m_type == PdfShape::Path || s.m_type == PdfShape::Image || s.m_isAnnotation)
            add(actFitToPage);
        add(actSendToBack);
        add(actBringToFront);
        separator();
        add(actSelectAll);
        separator();
        add(actUndo);
        separator();
        if (s.m_isAnnotation || s.m_annotNumber >= 0)
            add(actProperties);
        actUndo->setEnabled(!undoStack.isEmpty());
    }
    // Comes last so that it overrides whatever the branches above enabled. Copy stays available.
    if (readOnly) {
        for (QAction *a :
             {actCut, actPaste, actDelete, actSendToBack, actBringToFront, actSelectAll})
            a->setEnabled(false);
    }
}

void DocPage::contextMenuEvent(QContextMenuEvent *event)
{
    // While a shape is being edited no menu opens, and ignoring the event lets it go on to the
    // parent widget.
    if (editedIndex >= 0) {
        event->ignore();
        return;
    }
    // With a tool active, the menu request cancels the tool instead of opening a menu; the next
    // request gets the menu.
    if (toolMode != None) {
        toolMode = None;
        emit canselSesionAddNewshape();
        event->ignore();
        return;
    }
    event->accept();
    lastMenuActions.clear();
    if (!loaded)
        return;
    buildContextMenu(lastMenuActions);
    QMenu menu;
    // The page owns the actions and the menu merely shows them, so they outlive this local menu
    // and can be used again.
    for (QAction *a : std::as_const(lastMenuActions)) {
        if (a)
            menu.addAction(a);
        else
            menu.addSeparator();
    }
    // Tests drive the page without a user to close a modal menu; they set this property.
    if (!property("scrivetNoMenuExec").toBool())
        menu.exec(event->globalPos());
}

// ---- annotation popups ----

void DocPage::openNotePopup(PdfShape &shape)
{
    // This kind goes to the save dialog and never opens a note window.
    if (shape.m_annot->kind == 7) {
        saveAttachmentAs(this, shape);
        return;
    }
    // The open flag limits each shape to one window; a second request does nothing.
    if (shape.m_popupOpen || !noteWindowFactory || !connectorHost)
        return;
    QWidget *host = connectorHost->popupParent();
    NoteWindow *window = host ? noteWindowFactory(host) : nullptr;
    if (!window)
        return;
    const pdf_annot_props_t &a = shape.m_annot;
    window->setNote(a.backgroundColor, a.contents, a.author, a.fieldName, a.opacity, a.locked, true,
                    shape.m_name);
    const QPoint corner(shape.m_hitRect.right() + 20, shape.m_hitRect.bottom() + 20);
    QPoint place = host->mapFromGlobal(mapToGlobal(corner));
    // The window is a child of the view: beside a note near the view's right or bottom edge
    // it would be cut off there, so it is kept inside the view as far as it fits.
    const QSize size = window->windowGeometry().size();
    if (size.isValid()) {
        // In a view 800 wide, a window 300 wide wanted at 700 is pulled back to 500. If the window
        // is wider than the view the limit turns negative, and the outer max puts it at 0 so that
        // its left edge stays visible.
        place.setX(std::max(0, std::min(place.x(), host->width() - size.width())));
        place.setY(std::max(0, std::min(place.y(), host->height() - size.height())));
    }
    window->moveTo(place);
    connect(window, &NoteWindow::IsClose, this, &DocPage::IsClose);
    connect(window, &NoteWindow::isAccept, this, &DocPage::isAccept);
    connect(window, &NoteWindow::isNeedDrawArrow, this, &DocPage::isNeedDrawArrow);
    connect(window, &NoteWindow::textEdited, this, &DocPage::editedTextChanged);
    shape.m_popupOpen = true;
    // The caller may pass a shape that is not the list's own element, so the flag is also set on
    // the entry found by name.
    const int index = indexOfShape(shape.m_name);
    if (index >= 0)
        shapes[index].m_popupOpen = true;
    window->showWindow();
    notePopups.append({shape.m_name, window});
}

void DocPage::movePopupWindows(int dy)
{
    if (notePopups.isEmpty())
        return;
    // The highlight belongs to the old window positions, so it is taken down before the windows
    // move.
    connectorName.clear();
    if (connectorHost)
        connectorHost->setHighlightVisible(false);
    for (const NotePopupEntry &e : std::as_const(notePopups)) {
        if (e.window)
            e.window->moveTo(e.window->position() + QPoint(0, dy));
    }
}

void DocPage::saveAttachmentAs(QWidget *parent, const PdfShape &shape)
{
    // The stored name comes from the file: offer its last part only, never a path, in the
    // document's folder.
    const QString suggested
        = filedialogs::inDocumentFolder(attachmentFileName(shape.m_annot->fileName));
    const QString path
        = filedialogs::saveFileName(parent, tr("Save As..."), suggested, tr("ALL Files (*)"));
    // An empty path ends the save quietly, without an error message.
    if (path.isEmpty())
        return;
    if (!writeAttachmentFile(path, shape.m_annot->fileData))
        emit ShowMessage(tr("Cannot save file :\n") + path);
}

bool DocPage::writeAttachmentFile(const QString &path, const QByteArray &data)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an existing file at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        debugLog("DocPage::saveAttachmentAs: cannot open " + path);
        return false;
    }
    // A short write skips the commit, and cancelWriting then discards the partial data.
    if (file.write(data) != data.size() || !file.commit()) {
        debugLog("DocPage::saveAttachmentAs: cannot write " + path);
        file.cancelWriting();
        return false;
    }
    return true;
}

void DocPage::showComboBoxPopup(const PdfShape &shape)
{
    QMenu menu;
    for (const QString &text : shape.m_annot->optionTexts)
        menu.addAction(text);
    // The name is stored before exec because the menu's triggered signal arrives while exec is
    // still running.
    m_comboShapeName = shape.m_name;
    connect(&menu, &QMenu::triggered, this, &DocPage::setComboBoxPopup);
    // The list drops down under the field, as wide as the field, wherever the press was
    // (a key opens it too).
    const QRect field = shape.m_hitRect;
    menu.setMinimumWidth(field.width());
    // QRect's bottom is the last row inside the field, so one more is the first row below it: a
    // field at 100 with height 20 ends at 119 and the list starts at 120.
    menu.exec(mapToGlobal(QPoint(field.left(), field.bottom() + 1)));
}
