// The main window's page commands and its "Pages" tab: each command runs its dialog, then
// hands the answer to the page commands (PageCommands), which change the document and the
// thumbnail strip together; the window then restores the view.

#include "app/MainWindow.h"

#include "app/PageCommands.h"
#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "dialogs/ExportPageDialog.h"
#include "dialogs/ImportPageDialog.h"
#include "dialogs/NewPageDialog.h"
#include "dialogs/PageLayoutDialog.h"
#include "dialogs/PageRangeDialogs.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "panels/QThumbnailsList.h"
#include "xps/XpsParser.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>

// Builds the thumbnail strip inside its scroll area, wires the signals and creates the page
// command runner, then returns the scroll area for the caller to place. It has to run before any
// page command, because pageCommands() dereferences pageCommandRunner without a check.
QWidget *MainWindow::setupThumbnails()
{
    thumbnails = new QThumbnailsList;
    thumbScrollArea = new ScrollArea(this);
    thumbScrollArea->setWidget(thumbnails);
    thumbScrollArea->setWidgetResizable(false);
    thumbnails->setDocument(document);
    connect(thumbScrollArea, &ScrollArea::MousePress, this, &MainWindow::tb_scrollArea_mousePress);
    connect(thumbScrollArea, &ScrollArea::MouseRelease, this,
            &MainWindow::tb_scrollArea_mouseRelease);
    connect(thumbScrollArea, &ScrollArea::setWidth, this, &MainWindow::scrollArea_trl_resizeEvent);

    thumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
    thumbnailsMenu = new QMenu(this);
    thumbnailsMenu->addAction(ui->actionEnlarge_Size);
    thumbnailsMenu->addAction(ui->actionReduce_Size);
    thumbnailsMenu->addSeparator();
    thumbnailsMenu->addAction(ui->actionDelete_Page);
    thumbnailsMenu->addAction(ui->actionInsert_Page);
    thumbnailsMenu->addSeparator();
    thumbnailsMenu->addAction(ui->actionImport_Page_s);
    thumbnailsMenu->addAction(ui->actionExport_Page_s);
    connect(thumbnails, &QWidget::customContextMenuRequested, this,
            &MainWindow::showContextMenuForTrl);
    connect(thumbnails, &QThumbnailsList::movePages, this, &MainWindow::MovePages);
    connect(thumbnails, &QThumbnailsList::dropPages, this, &MainWindow::dropThumbnailPages);
    connect(document, &Document::cropPages, this, &MainWindow::cropPages);

    pageCommandRunner = std::make_unique<PageCommands>(document, thumbnails);
    // The runner calls back through these two hooks instead of knowing the window. Both lambdas
    // capture this, so the runner must not outlive the window.
    pageCommandRunner->idleReaders = [this] {
        idlePageReaders();
        // Every page command changes the page list or the pages the hits point into.
        clearSearchHits();
    };
    pageCommandRunner->markModified = [this] { modified = true; };
    return thumbScrollArea;
}

// Use this accessor rather than pageCommandRunner directly. It copies the window's present
// loaders, file, properties and panels into the runner on each call, so a command started after
// another document was opened does not work with the previous one's values.
PageCommands &MainWindow::pageCommands()
{
    PageCommands &c = *pageCommandRunner;
    c.pdfLoader = pdfLoader;
    c.xpsLoader = xpsLoader;
    c.progressBar = progressBar;
    c.openFileName = currentFile;
    c.properties = docProperties;
    // Fonts and the attachment counter go in by address, so an import works on the window's own
    // objects.
    c.importContext.systemFonts = &systemFonts;
    c.importContext.attachments = attachmentPanel;
    c.importContext.bookmarks = bookmarksTree;
    c.importContext.resourceDir = appDir;
    c.importContext.attachmentCounter = &attachmentCounter;
    return c;
}

// Brings both page readers to rest before the page list changes. The order matters: drain both
// queues, wait for the threads, deliver what they posted, and only then forget the unanswered
// requests.
void MainWindow::idlePageReaders()
{
    // A reader fills the page at an index: it finishes the page it is reading while the
    // list is still as it was, and the rest of its queue is dropped.
    for (PageThread *thread : {pdfThread.get(), xpsThread.get()})
        thread->drain();
    waitPageThreads();
    // Delivers events already queued for this thread now, while page indexes still match the list.
    // Left in the queue, they would be handled after pages had moved.
    QCoreApplication::sendPostedEvents();
    // Pages asked for but not read will be asked for again from their new places.
    for (int i = 0; i < document->pageCount(); ++i) {
        // Requests are keyed by sourcePage, not by the position i. Loaded pages keep their
        // entries, while unloaded ones lose theirs so that a later request is not taken for a
        // duplicate.
        const DocPage *p = document->page(i);
        if (!p->loaded)
            requestedPages.removeAll(p->sourcePage);
    }
}

// Rebuilds the strip when its entry count differs from the document's, for example 5 thumbnails
// against 7 pages. Only counts are compared, so a reorder of the same number of pages is not
// noticed here. Before setupThumbnails() has run it does nothing.
void MainWindow::syncThumbnails()
{
    if (!thumbnails || thumbnails->count() == document->pageCount())
        return;
    thumbnails->clear();
    for (int i = 0; i < document->pageCount(); ++i)
        thumbnails->appendThumbnail(false);
    thumbnails->refreshAll();
    for (int i = 0; i < document->pageCount(); ++i) {
        // Comes after refreshAll(), so that pages whose content is not loaded yet end up marked
        // invalid.
        if (!document->page(i)->loaded)
            thumbnails->invalidatePage(i);
    }
}

// ---- insert and delete ----

void MainWindow::on_actionInsert_Page_triggered()
{
    NewPageDialog dialog(nullptr);
    dialog.setWindowTitle(tr("Insert a blank page "));
    if (dialogs->exec(&dialog) == QDialog::Accepted) {
        int position = 2, width = 0, height = 0, count = 1;
        QRect box;
        dialog.getInsertOptions(position, width, height, box, count);
        // The dialog's position is a choice relative to the current page or the document, and this
        // turns it into a list index.
        const int index = PageCommands::blankPageIndex(position, document->currentPage(),
                                                       document->pageCount());
        QString message;
        if (!pageCommands().insertBlankPages(index, width, height,
                                             PageCommands::dialogContentBox(box), count, &message))
            dialogs->message(this, QCoreApplication::applicationName(), message);
        thumbnails->setCurrentPage(document->currentPage());
        ui->actionUndo->setEnabled(document->canUndo());
    }
    // Runs after a cancelled dialog too, unlike in the other commands, which return early.
    PageChange();
}

void MainWindow::on_actionDelete_Page_triggered()
{
    if (document->pageCount() == 0)
        return;
    DialogDeletePages dialog(nullptr);
    // The selection is read before the dialog opens, and the same list is later passed to
    // deletePages().
    QList<int> selected;
    thumbnails->getSelectedPages(selected);
    // Dialogs count pages from 1 and the document counts from 0, hence the +1 here and the -1 on
    // the way back.
    dialog.setPages(document->currentPage() + 1, document->pageCount(), selected);
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    int from = 0, to = 0;
    dialog.getPageRange(from, to);
    QString message;
    bool done;
    // The first number doubles as a mode: below -1 means the selected thumbnails, -1 means the
    // current page, and anything else starts a range. With the current page at index 4, from and
    // to become 5 and deletePageRange() gets 4, 4; both ends are included.
    if (from < -1) {
        done = pageCommands().deletePages(selected, &message);
    } else {
        if (from == -1)
            from = to = document->currentPage() + 1;
        done = pageCommands().deletePageRange(from - 1, to - 1, &message);
    }
    if (!done)
        dialogs->message(this, QCoreApplication::applicationName(), message);
    thumbnails->setCurrentPage(document->currentPage());
    PageChange();
}

// ---- rotate and move ----

void MainWindow::on_actionRotate_Pages_triggered()
{
    if (document->pageCount() == 0)
        return;
    DialogRotatePage dialog(nullptr);
    dialog.setPageCount(document->pageCount());
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    int from = 0, to = 0;
    const int direction = dialog.getValues(from, to);
    if (from == -1)
        from = to = document->currentPage() + 1;
    pageCommands().rotatePages(from - 1, to - 1, direction);
    // A quarter turn swaps a page's width and height, so sizes are recomputed first, then the
    // scroll bar, and last the view returns to the current page.
    applyActualSize();
    docScrollArea->syncVerticalBar();
    document->gotoPage(document->currentPage());
    PageChange();
}

void MainWindow::on_actionMove_Pages_triggered()
{
    if (document->pageCount() == 0)
        return;
    MovePagesDlg dialog(nullptr);
    dialog.setPages(document->currentPage() + 1, document->pageCount());
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    int from = 0, to = 0, destination = 0;
    dialog.getValues(from, to, destination);
    if (from == -1)
        from = to = document->currentPage() + 1;
    // The numbers stay counted from 1 here: with the current page at index 2, MovePages() receives
    // 3, 3.
    MovePages(from, to, destination);
}

// Shared by the move dialog and the strip's movePages signal, so both must supply page numbers
// counted from 1. They go to movePageRange() without the usual -1.
void MainWindow::MovePages(int from, int to, int pos)
{
    if (document->pageCount() == 0)
        return;
    QString message;
    if (!pageCommands().movePageRange(from, to, pos, &message)) {
        dialogs->message(this, QCoreApplication::applicationName(), message);
        // A refused move only redraws the strip; the sizes, scroll position and current page are
        // left alone.
        thumbnails->refreshAll();
        return;
    }
    applyActualSize();
    docScrollArea->syncVerticalBar();
    document->gotoPage(document->currentPage());
    PageChange();
}

void MainWindow::dropThumbnailPages(const QList<int> &pages, int target)
{
    // The current page keeps being current where the move puts it, and its thumbnail's
    // highlight goes with it.
    const DocPage *current = document->page(document->currentPage());
    // A drop that changes nothing or is refused ends silently, with no message box.
    if (!pageCommands().dropPages(pages, target))
        return;
    // The page is found again by its pointer, since its index may have changed. If pages 0 and 1
    // are dropped behind current page 2, it is found at index 0. Without a match, the document's
    // own current index is kept.
    int now = document->currentPage();
    for (int i = 0; current && i < document->pageCount(); ++i) {
        if (document->page(i) == current)
            now = i;
    }
    document->gotoPage(now);
    thumbnails->setCurrentPage(now);
    PageChange();
}

// ---- import and extract ----

void MainWindow::on_actionImport_Page_s_triggered()
{
    ImportPageDialog dialog(nullptr);
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    int from = 1, to = 1, position = 2;
    dialog.getInsertOptions(from, to, position);
    const int after
        = PageCommands::importAfterIndex(position, document->currentPage(), document->pageCount());
    // The previous guard value is saved and put back, rather than set to false, so a caller
    // already holding the guard keeps it.
    const bool wasGuarded = updateGuard;
    updateGuard = true;
    QString message;
    const bool done = pageCommands().importPages(dialog.fileName(), from, to, after, &message);
    updateGuard = wasGuarded;
    if (!done)
        dialogs->message(this, QCoreApplication::applicationName(), message);
    // The import had access to systemFonts, so the font lists are refreshed whether or not it
    // succeeded.
    updateFontLists();
    PageChange();
}

void MainWindow::on_actionExport_Page_s_triggered()
{
    if (document->pageCount() == 0)
        return;
    ExportPageDialog dialog(nullptr);
    dialog.setDocumentFile(document->pageCount(), currentFile);
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    QString name;
    int from = 1, to = 1;
    bool separate = false;
    const bool current = dialog.getExportOptions(name, from, to, separate);
    // The span is half open, unlike the inclusive one for deleting: pages 3 to 5 give first 2 and
    // end 5, covering indexes 2, 3 and 4. The current page at index 4 gives 4 and 5.
    const int first = current ? document->currentPage() : from - 1;
    const int end = current ? document->currentPage() + 1 : to;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString message;
    // Splitting into separate files is ignored for a single current page.
    pageCommands().extractPages(name, first, end, separate && !current, nullptr, &message);
    // Override cursors stack, so each set needs its restore; a return added between them would
    // leave the wait cursor on. It is restored before the message box appears.
    QApplication::restoreOverrideCursor();
    // The message is shown for success and failure alike, since extractPages() fills it with the
    // outcome.
    dialogs->message(this, QCoreApplication::applicationName(), message);
}

// ---- page layout and crop ----

void MainWindow::on_actionPage_layout_triggered()
{
    runPageLayout(false, QRect());
}

void MainWindow::cropPages(QRect rect)
{
    runPageLayout(true, rect);
}

// Serves both the layout command and a crop drawn on the page. With crop set, rect replaces the
// current content box as the dialog's starting value; otherwise rect is ignored.
void MainWindow::runPageLayout(bool crop, const QRect &rect)
{
    if (document->pageCount() == 0)
        return;
    PageLayoutDialog dialog(nullptr);
    double width = 0, height = 0;
    gfx_rect_t box {0, 0, 0, 0};
    document->currentPageGeometry(width, height, box);
    if (crop) {
        const gfx_rect_t shown = box;
        // Left plus width is used because QRect::right() is one less: left 10 and width 100 give
        // 110, not 109.
        box = {float(rect.left()), float(rect.top()), float(rect.left() + rect.width()),
               float(rect.top() + rect.height())};
        // Pages shown cropped measure the rectangle from the content box's corner.
        if (!showMediaBox) {
            // With a content box starting at x 20, a crop from 10 to 110 becomes 30 to 130 in page
            // coordinates.
            box.x0 += shown.x0;
            box.x1 += shown.x0;
            box.y0 += shown.y0;
            box.y1 += shown.y0;
        }
    }
    dialog.setValues(width, height, box, document->pageCount(), true);
    dialog.setUnitsPerInch(document->unitsPerInch());
    QImage image(450, 450, QImage::Format_ARGB32_Premultiplied);
    document->renderPagePreview(image, 450, document->currentPage(), false);
    dialog.setPreviewImage(image, width, height);
    if (dialogs->exec(&dialog) != QDialog::Accepted)
        return;
    // Overwrites width, height and box with the user's values, and returns true when only the
    // current page is meant, in which case the range is ignored.
    const bool current = dialog.getLayout(width, height, box);
    int from = 1, to = 1;
    dialog.getPageRange(from, to);
    QList<int> pages;
    if (current) {
        pages << document->currentPage();
    } else {
        // Pages 2 to 4 become indexes 1, 2 and 3. A range whose end lies before its start gives an
        // empty list.
        for (int i = from - 1; i <= to - 1; ++i)
            pages << i;
    }
    QString message;
    if (!pageCommands().setPageLayout(int(width), int(height), box, pages, &message))
        dialogs->message(this, QCoreApplication::applicationName(), message);
    PageChange();
}

// ---- the strip's size, menu and scroll bar ----

void MainWindow::on_actionReduce_Size_triggered()
{
    // The returned flag decides whether the same action stays available, while the opposite one is
    // enabled again because a step this way leaves room to step back.
    ui->actionReduce_Size->setEnabled(thumbnails->reduceSize());
    ui->actionEnlarge_Size->setEnabled(true);
}

void MainWindow::on_actionEnlarge_Size_triggered()
{
    ui->actionEnlarge_Size->setEnabled(thumbnails->enlargeSize());
    ui->actionReduce_Size->setEnabled(true);
}

void MainWindow::scrollArea_trl_resizeEvent()
{
    // Resizable once, so that the scroll area gives its content the new width, then back.
    thumbScrollArea->setWidgetResizable(true);
    thumbScrollArea->setWidgetResizable(false);
    // Must come last, once the strip has its new width and is no longer resized by the scroll
    // area.
    thumbnails->parentResized();
}

void MainWindow::showContextMenuForTrl(const QPoint &)
{
    // The signal's position is relative to the strip, while popup() needs screen coordinates, so
    // the cursor's position is used instead.
    thumbnailsMenu->popup(QCursor::pos());
}

void MainWindow::tb_scrollArea_mousePress()
{
    thumbnails->scrollBarPressed = true;
}

void MainWindow::tb_scrollArea_mouseRelease()
{
    // Cleared before repaint(), which paints at once, so that this painting already sees the
    // scroll bar as released.
    thumbnails->scrollBarPressed = false;
    thumbnails->repaint();
}
