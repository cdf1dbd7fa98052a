// The main window's editing commands: the add-object tools, deleting, stacking and aligning
// objects, undo and redo, the clipboard, the editing modes, the image placed with the image
// tool, the import of a PDF page as objects, the actions of links and fields, and the
// enabling of these commands.

#include "app/MainWindow.h"

#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "core/DebugLog.h"
#include "interpreter/PageImport.h"
#include "model/Document.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QSettings>
#include <QUrl>

namespace {

// Largest image the image tool places, in pixels.
constexpr qint64 kMaxPlacedPixels = qint64(1) << 26;

} // namespace

// Connects the document's signals to the window and then enables the editing commands in one go.
// The document and the ui must exist by now. This must run before applyReadOnlyMode: the list
// below holds many of the actions that method disables, and running it afterwards would turn them
// on again.
void MainWindow::setupEditing()
{
    connect(document, &Document::add_new_control, this, &MainWindow::new_control);
    connect(document, &Document::insertPDF, this, &MainWindow::InsertPDF);
    connect(document, &Document::RunAction, this, &MainWindow::RunAction);
    // Both signals end in editSelectionChanged, which only brings Undo and Redo up to date.
    connect(document, &Document::AddUndo, this, &MainWindow::editSelectionChanged);
    connect(document, &Document::needReloadPage, this, &MainWindow::editSelectionChanged);
    // The states of Align Objects and Set Fit to Page are worked out just before the menu opens,
    // so no selection change has to keep them current.
    connect(ui->menuEdit, &QMenu::aboutToShow, this, &MainWindow::menuEdit_aboutToShow);
    const QList<QAction *> working = {
        ui->actionAdd_Image,
        ui->actionAdd_Formatted_Text,
        ui->actionAdd_Check_box,
        ui->actionAdd_Radio,
        ui->actionAdd_Combo_box,
        ui->actionAdd_List_box,
        ui->actionAdd_Form_field,
        ui->actionAddButton,
        ui->actionSignature_Field,
        ui->actionAdd_Link,
        ui->actionAdd_Sticky_Note,
        ui->actionHighlight_Text,
        ui->actionStrikeOut,
        ui->actionUnderline,
        ui->actionLine,
        ui->actionRectangle,
        ui->actionEllipse,
        ui->actionPolygon,
        ui->actionDelete,
        ui->actionSend_to_Back,
        ui->actionBring_To_Front,
        ui->actionAlign_Left,
        ui->actionAlign_Right,
        ui->actionAlign_Top,
        ui->actionAlign_Bottom,
        ui->actionSet_Fit_to_Page,
        ui->actionSelect_All,
        ui->actionCopy,
        ui->actionCut,
        ui->actionPaste,
        ui->actionEdit_Document,
        ui->actionEdit_Text,
        ui->actionLock_Fields,
        ui->actionSelect_Text,
    };
    for (QAction *action : working)
        action->setEnabled(true);
    // Undo and Redo are left out of the list because their state depends on the document's
    // history, not on the window being ready.
    enabledUndoRedoActions();
}

void MainWindow::editSelectionChanged()
{
    enabledUndoRedoActions();
}

// ---- tools ----

void MainWindow::setToolMode(int mode)
{
    // Without a document or without pages the call does nothing and the tool stays as it was. The
    // number is cast to the enum unchecked, so callers must pass a DocPage::ToolMode value, as the
    // handlers below do.
    if (document && document->pageCount() > 0)
        document->setToolMode(DocPage::ToolMode(mode));
}

void MainWindow::on_actionAdd_Text_triggered()
{
    setToolMode(DocPage::AddText);
}

void MainWindow::on_actionAdd_Image_triggered()
{
    setToolMode(DocPage::AddImage);
}

void MainWindow::on_actionAdd_Check_box_triggered()
{
    setToolMode(DocPage::AddCheckBox);
}

void MainWindow::on_actionAdd_Radio_triggered()
{
    setToolMode(DocPage::AddRadio);
}

void MainWindow::on_actionAdd_Combo_box_triggered()
{
    setToolMode(DocPage::AddComboBox);
}

void MainWindow::on_actionAdd_List_box_triggered()
{
    setToolMode(DocPage::AddListBox);
}

void MainWindow::on_actionAdd_Form_field_triggered()
{
    setToolMode(DocPage::AddFormField);
}

void MainWindow::on_actionAddButton_triggered()
{
    setToolMode(DocPage::AddButton);
}

void MainWindow::on_actionSignature_Field_triggered()
{
    setToolMode(DocPage::AddSignatureField);
}

void MainWindow::on_actionAdd_Link_triggered()
{
    setToolMode(DocPage::AddLink);
}

void MainWindow::on_actionAdd_Sticky_Note_triggered()
{
    setToolMode(DocPage::AddStickyNote);
}

void MainWindow::on_actionHighlight_Text_triggered()
{
    setToolMode(DocPage::HighlightText);
}

void MainWindow::on_actionStrikeOut_triggered()
{
    setToolMode(DocPage::StrikeOut);
}

void MainWindow::on_actionUnderline_triggered()
{
    setToolMode(DocPage::Underline);
}

void MainWindow::on_actionLine_triggered()
{
    setToolMode(DocPage::Line);
}

void MainWindow::on_actionRectangle_triggered()
{
    setToolMode(DocPage::Rectangle);
}

void MainWindow::on_actionEllipse_triggered()
{
    setToolMode(DocPage::Ellipse);
}

void MainWindow::on_actionPolygon_triggered()
{
    setToolMode(DocPage::Polygon);
}

// The crop tool: the rectangle drawn with it comes back through cropPages.
void MainWindow::on_actionCrop_Pages_triggered()
{
    setToolMode(DocPage::CropPages);
}

// ---- objects ----

void MainWindow::on_actionDelete_triggered()
{
    document->deleteSelected();
    // The history may have changed, so Undo and Redo are updated at once; stacking does the same.
    enabledUndoRedoActions();
}

void MainWindow::on_actionSend_to_Back_triggered()
{
    document->sendToBack();
    enabledUndoRedoActions();
}

void MainWindow::on_actionBring_To_Front_triggered()
{
    document->bringToFront();
    enabledUndoRedoActions();
}

void MainWindow::on_actionAlign_Left_triggered()
{
    // The edge goes to alignShapes as a bare number: 0 is left, 1 right, 2 top and 3 bottom. The
    // four handlers and alignShapes must keep to the same numbering.
    document->alignShapes(0);
}

void MainWindow::on_actionAlign_Right_triggered()
{
    document->alignShapes(1);
}

void MainWindow::on_actionAlign_Top_triggered()
{
    document->alignShapes(2);
}

void MainWindow::on_actionAlign_Bottom_triggered()
{
    document->alignShapes(3);
}

void MainWindow::on_actionSet_Fit_to_Page_triggered()
{
    document->setFitToPageShape();
}

// ---- undo and redo ----

void MainWindow::on_actionUndo_triggered()
{
    if (document)
        document->undo();
    // The modified state is refreshed after the step has been taken, so that it is judged against
    // the new position in the history. Redo keeps the same order.
    modified.refresh();
    enabledUndoRedoActions();
}

void MainWindow::on_actionRedo_triggered()
{
    if (document)
        document->redo();
    modified.refresh();
    enabledUndoRedoActions();
}

void MainWindow::enabledUndoRedoActions()
{
    // With no document both actions are disabled, because the null test comes before the question
    // to the document.
    ui->actionRedo->setEnabled(document && document->canRedo());
    ui->actionUndo->setEnabled(document && document->canUndo());
}

void MainWindow::menuEdit_aboutToShow()
{
    // In a read-only window applyReadOnlyMode has already disabled the Align Objects menu;
    // returning here keeps a multiple selection from enabling it again.
    if (readOnly)
        return;
    // The page can be null, so each use of it below is guarded.
    const DocPage *p = document ? document->page(document->currentPage()) : nullptr;
    ui->menuAlign_Objects->setEnabled(p && p->hasMultipleSelection());
    bool fit = false;
    // The current index is checked against the list before use: with three shapes 0 to 2 are
    // accepted, while -1 or 3 leaves Set Fit to Page disabled.
    if (p && p->currentIndex >= 0 && p->currentIndex < p->shapes.size()) {
        const PdfShape &s = p->shapes.at(p->currentIndex);
        // Paths, images and annotations of whatever type can be fitted to the page; a shape of
        // another type that is no annotation cannot.
        fit = s.m_type == PdfShape::Path || s.m_type == PdfShape::Image || s.m_isAnnotation;
    }
    ui->actionSet_Fit_to_Page->setEnabled(fit);
}

// ---- clipboard ----

void MainWindow::on_actionSelect_All_triggered()
{
    if (document)
        document->selectAll();
}

void MainWindow::on_actionCopy_triggered()
{
    if (document)
        document->copySelection();
}

void MainWindow::on_actionCut_triggered()
{
    if (document)
        document->cutSelection();
    enabledUndoRedoActions();
}

void MainWindow::on_actionPaste_triggered()
{
    if (!document)
        return;
    // This runs for a read-only window too; only the paste itself is skipped there.
    releaseCtrl();
    if (!readOnly)
        document->isPasteFromClipboard();
    enabledUndoRedoActions();
}

// ---- editing modes ----

void MainWindow::setEditMode(bool selectText, bool lockFields, bool editText, QAction *checked)
{
    // The three flags make up the mode: all false edits the document, editText alone edits text,
    // lockFields alone locks the fields, and selectText together with lockFields selects text.
    document->setSelectTextMode(selectText);
    document->setLockFields(lockFields);
    document->setEditTextMode(editText);
    // Exactly one of the four actions ends up checked, even when the user clicks the one already
    // checked, which Qt would otherwise uncheck. setChecked does not emit triggered, so the
    // handlers below are not entered again.
    for (QAction *a : {ui->actionEdit_Document, ui->actionEdit_Text, ui->actionLock_Fields,
                       ui->actionSelect_Text})
        a->setChecked(a == checked);
    document->resetToolMode();
}

void MainWindow::on_actionEdit_Document_triggered(bool)
{
    setEditMode(false, false, false, ui->actionEdit_Document);
}

void MainWindow::on_actionEdit_Text_triggered(bool)
{
    setEditMode(false, false, true, ui->actionEdit_Text);
}

void MainWindow::on_actionLock_Fields_triggered(bool)
{
    setEditMode(false, true, false, ui->actionLock_Fields);
}

void MainWindow::on_actionSelect_Text_triggered(bool)
{
    // Selecting text also locks the fields.
    setEditMode(true, true, false, ui->actionSelect_Text);
}

void MainWindow::applyReadOnlyMode()
{
    // The mode is switched through the ordinary handler, so the check marks follow; the argument
    // is ignored. Edit Document and Edit Text are then disabled, which leaves Lock Fields and
    // Select Text, the two modes that keep the fields locked.
    on_actionLock_Fields_triggered(true);
    for (QAction *a : {ui->actionEdit_Text,
                       ui->actionEdit_Document,
                       ui->actionAdd_Text,
                       ui->actionAdd_Image,
                       ui->actionAddButton,
                       ui->actionAdd_Check_box,
                       ui->actionAdd_Combo_box,
                       ui->actionAdd_Formatted_Text,
                       ui->actionAdd_Form_field,
                       ui->actionAdd_Link,
                       ui->actionAdd_List_box,
                       ui->actionAdd_Radio,
                       ui->actionAdd_Stamp,
                       ui->actionPaste,
                       ui->actionSelect_All,
                       ui->actionCopy,
                       ui->actionCut,
                       ui->actionLine,
                       ui->actionRectangle,
                       ui->actionEllipse,
                       ui->actionSend_to_Back,
                       ui->actionBring_To_Front,
                       ui->actionRotate_Pages,
                       ui->actionNew,
                       ui->actionImport_Page_s,
                       ui->actionExport_Page_s,
                       ui->actionCrop_Pages,
                       ui->actionInsert_Page,
                       ui->actionDelete_Page,
                       ui->actionDelete,
                       ui->actionPage_layout,
                       ui->actionMove_Pages,
                       ui->actionSave_As_Image})
        a->setEnabled(false);
    ui->menuAlign_Objects->setEnabled(false);
}

// ---- new objects ----

void MainWindow::new_control(PdfShape::Type type, QPoint pos)
{
    // Only an image needs a file chosen by the window; other types are ignored here.
    if (type == PdfShape::Image)
        addImageAtPoint(pos);
}

void MainWindow::addImageAtPoint(const QPoint &pos)
{
    const QString file = dialogs->getOpenFileName(
        this, tr("Open Image"), openImagePath, tr("Image Files (*.tif *.png *.jpg *.jpeg *.bmp)"));
    if (!file.isEmpty()) {
        // The chosen file is remembered even if it fails to load, so the next dialog starts from
        // it.
        openImagePath = file;
        QImageReader reader(file);
        // The size is asked for before decoding, so an oversized image is refused without its
        // pixels being read. The limit is 67,108,864 pixels: 8192 by 8192 just passes, 10000 by
        // 8000 does not. The product is taken in 64 bits so that it cannot overflow an int.
        const QSize size = reader.size();
        QImage image;
        if (!size.isValid() || qint64(size.width()) * size.height() <= kMaxPlacedPixels)
            image = reader.read();
        // A refused size, a failed read and a failed placement all end in this one message; a null
        // image never reaches the document.
        if (image.isNull() || !document->addImageAt(image, pos))
            dialogs->message(this, QCoreApplication::applicationName(), tr("ERORR Load Image !"));
    }
    // These steps also run after a cancelled dialog, so the image tool is reset either way.
    PageChange();
    document->resetToolMode();
    enabledUndoRedoActions();
}

void MainWindow::registerTemporaryImport(const QString &path)
{
    // The path is stored in absolute form because InsertPDF looks it up in that form.
    temporaryImports << QFileInfo(path).absoluteFilePath();
}

bool MainWindow::InsertPDF(QString fileName, QPoint offset)
{
    // The result tells whether a temporary file was removed, not whether the import worked: a file
    // of the user's is imported and still gives false.
    if (!QFileInfo::exists(fileName))
        return false;
    PageImportContext context;
    // The context points at the window's own font list and attachment counter, so imports share
    // them instead of starting afresh.
    context.systemFonts = &systemFonts;
    context.resourceDir = appDir + "/";
    context.attachmentCounter = &attachmentCounter;
    importPdfPage(*document, fileName, offset, context);
    releaseCtrl();
    PageChange();
    enabledUndoRedoActions();
    // The file was handed over for this import. Only a temporary file this program wrote
    // is removed: a signal's file name never deletes a file of the user's.
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    if (!temporaryImports.contains(absolute))
        return false;
    // The entry goes before the file does, so a later file of the same name is not taken for a
    // temporary one unless it is registered again.
    temporaryImports.removeAll(absolute);
    return QFile::remove(absolute);
}

// ---- actions of links and fields ----

void MainWindow::RunAction(PdfShape shape)
{
    // The shape must carry an annotation, since m_annot is used without a test. Its actions run in
    // their stored order.
    for (const pdf_action_t &action : std::as_const(shape.m_annot->actions)) {
        if (action.kind == QLatin1String("GoTo")) {
            // The action counts pages from 1 and the document from 0, so page 3 becomes index 2.
            document->gotoPage(action.page - 1);
            PageChange();
        } else if (action.kind == QLatin1String("URI")) {
            const QUrl url(action.uri);
            const QString scheme = url.scheme().toLower();
            // Only web and mail links open: a document's link never starts a program or
            // opens a local file.
            if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
                // A refused link is only logged, and the actions after it still run. An address
                // without a scheme is refused as well.
                debugLog("MainWindow::RunAction: link not opened: " + action.uri);
                continue;
            }
            // The question shows the address as the document gives it, and nothing opens unless
            // the user agrees.
            if (dialogs->askYesNo(this, QStringLiteral("Quorvel Scrivet"),
                                  tr("Do you want to open?") + "\n\n" + action.uri))
                dialogs->openUrl(url);
        } else if (action.kind == QLatin1String("ResetForm")
                   || action.kind == QLatin1String("Hide")) {
            // Form actions change the fields of the document, each as an edit the user can
            // undo.
            if (document->runFormAction(action))
                enabledUndoRedoActions();
        }
        // JavaScript, Launch, SubmitForm and the rest do nothing: a document's action never
        // starts a program, runs a script or sends the form anywhere.
    }
}
