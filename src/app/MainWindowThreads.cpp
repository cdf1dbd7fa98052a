#include "app/MainWindow.h"

#include "app/PageListCompletion.h"
#include "app/PdfPageReader.h"
#include "app/XpsThreadLoader.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QBookmarksTree.h"
#include "panels/QThumbnailsList.h"
#include "xps/XpsParser.h"

#include <QCoreApplication>
#include <QTimer>

void PdfPageReader::loadPage(int slot, int filePage, bool notify)
{
    m_loader->loadPage(slot, filePage, notify);
}

void PdfPageReader::setAbort(bool abort)
{
    // A loader is never reused once aborted: the flag only ever goes up.
    if (abort)
        m_loader->setAbort();
}

bool PdfPageReader::isAborted() const
{
    return m_loader->isAborted();
}

void XpsThreadLoader::loadPage(int slot, int filePage, bool notify)
{
    m_loader->loadPage(slot, filePage, notify);
}

void XpsThreadLoader::setAbort(bool abort)
{
    if (abort)
        m_loader->setAbort();
}

bool XpsThreadLoader::isAborted() const
{
    return m_loader->isAborted();
}

void MainWindow::showPage(int index, int filePage)
{
    // A repaint during a walk (the progress bar's) paints pages that are not read; they are
    // asked for again once the walk is over (after a save, from the file the loader then
    // reads).
    if (walkingPages)
        return;
    if (requestedPages.contains(filePage))
        return;
    requestedPages.append(filePage);
    if (index >= 0 && index < document->pageCount() && document->page(index)->loaded)
        return;
    if (pdfLoader && pdfReader)
        pdfThread->queuePage(pdfReader.get(), index, filePage);
    else if (xpsLoader && xpsReader)
        xpsThread->queuePage(xpsReader.get(), index, filePage);
}

void MainWindow::stopPageThreads()
{
    haltPageThreads();
    outlinePending = false;
    // The posted events the halt delivers (repaints among them) may have asked for a page and
    // started a thread again. The loaders are taken out of reach first, so that no page can be
    // asked of them any more, and the threads halted once more before they are deleted.
    QPDFParser *oldPdf = pdfLoader;
    auto oldPdfReader = std::move(pdfReader);
    pdfLoader = nullptr;
    auto *oldXps = xpsLoader;
    auto oldXpsReader = std::move(xpsReader);
    xpsLoader = nullptr;
    haltPageThreads();
    if (oldPdf) {
        attachmentCounter = oldPdf->attachmentCounter();
        oldPdfReader.reset();
        delete oldPdf;
    }
    if (oldXps) {
        oldXpsReader.reset();
        delete oldXps;
    }
    // The loader is gone with the document it read: its search hits go too. This comes after
    // the loader is deleted, since dropping the hits repaints pages, and a repaint that asks
    // for a page must not start a page thread on a loader about to be deleted.
    clearSearchHits();
}

void MainWindow::haltPageThreads()
{
    for (PageThread *thread : {pdfThread.get(), xpsThread.get()}) {
        // isWorking() is asked last: it takes the thread's lock after the worker's final
        // step, which orders everything the worker did before what follows here.
        while (thread->isRunning() || thread->isWorking()) {
            thread->stopProcess();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // A short wait between passes keeps the loop from spinning while the page that
            // is being read finishes.
            thread->wait(2);
        }
    }
    // A page finished just before its thread ended may still have its pageRead call
    // queued: deliver it now, while it still names a page of this document, and forget
    // whatever is left so that nothing of it reaches the next document.
    QCoreApplication::sendPostedEvents();
    pdfThread->discardRead();
    xpsThread->discardRead();
}

void MainWindow::waitPageThreads()
{
    for (PageThread *thread : {pdfThread.get(), xpsThread.get()}) {
        while (thread->isRunning() || thread->isWorking()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            thread->wait(2);
        }
    }
    // A reader hands its last page over after the last pass of the loop above: deliver it, so
    // that the page counts as read (a walk would read it through the loader again).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Whoever waits for the readers goes on to use the whole document, outline included.
    loadPendingOutline();
}

MainWindow::PageWalk::PageWalk(MainWindow *window)
    : m_window(window)
    , m_outer(!window->walkingPages)
{
    // Set before the wait: the wait runs the event loop, whose repaints queue pages.
    m_window->walkingPages = true;
    m_window->waitPageThreads();
}

MainWindow::PageWalk::~PageWalk()
{
    if (!m_outer)
        return;
    m_window->walkingPages = false;
    m_window->repaintDoc();
}

void MainWindow::loadPendingOutline()
{
    if (!outlinePending || !pdfLoader)
        return;
    // The loader is the page reader's while it reads: the outline waits for its next pause.
    if (pdfThread->isRunning() || pdfThread->isWorking())
        return;
    outlinePending = false;
    pdfLoader->setBookmarksTree(bookmarksTree);
    pdfLoader->loadOutlinesAfterOpen();
}

void MainWindow::completePageList()
{
    pageListCompletion()->completeNow();
}

bool MainWindow::pageReadersBusy()
{
    return pdfThread->isRunning() || pdfThread->isWorking() || xpsThread->isRunning()
        || xpsThread->isWorking();
}

PageListCompletion *MainWindow::pageListCompletion()
{
    if (!pageList) {
        PageListCompletion::Hooks hooks;
        hooks.readersBusy = [this] { return pageReadersBusy(); };
        hooks.completed = [this] {
            PageChange();
            // Cells of pages that had no widget yet drew no picture.
            thumbnails->update();
        };
        document->setBeforePagesGrow([this] {
            // The readers hand pages over through the event loop, which is not run here:
            // what they finish is delivered after the list has grown.
            for (PageThread *thread : {pdfThread.get(), xpsThread.get()}) {
                while (thread->isRunning() || thread->isWorking())
                    thread->wait(2);
            }
        });
        pageList = new PageListCompletion(document, this, std::move(hooks), this);
    }
    return pageList;
}

void MainWindow::threadPageRead(PageThread *thread, int slot)
{
    // The slot is the GUI thread's again only once the thread hands it over.
    if (thread->takeRead(slot))
        updatePage(slot);
}

void MainWindow::updateDoc()
{
    // The readers have paused. The outline is read after the pages they finished have been
    // painted: their repaints are queued already, this call after them.
    if (outlinePending)
        QTimer::singleShot(0, this, &MainWindow::loadPendingOutline);
    document->layoutPages(false);
    updateFontLists();
    if (formBarArmed) {
        if (document->hasFormFields())
            messageBar->show();
        else
            messageBar->hide();
    }
}
