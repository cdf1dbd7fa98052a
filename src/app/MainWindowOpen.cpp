#include "app/MainWindow.h"

#include "model/edit/FileDialogs.h"
#include "panels/QThumbnailsList.h"

#include "app/AppStart.h"

#include "app/PageListCompletion.h"
#include "app/PdfPageReader.h"
#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "app/XpsThreadLoader.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/ObjectInspector.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "pdf/PdfParser.h"
#include "xps/XpsParser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString fileNameFromPath(const QString &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A dropped or dragged URL list: the first local PDF or XPS file, or empty.
QString firstDocumentUrl(const QMimeData *data)
{
    if (!data || !data->hasFormat("text/uri-list"))
        return QString();
    for (const QUrl &url : data->urls()) {
        const QString local = url.toLocalFile();
        if (local.isEmpty())
            continue;
        const QString suffix = QFileInfo(local).suffix().toLower();
        if (suffix == "pdf" || suffix == "xps")
            return local;
    }
    return QString();
}

// Keeps the thumbnail strip's size while a loader appends a document's pages; the strip
// takes its final size once, when the hold ends (QThumbnailsList::holdSize).
class StripSizeHold
{
public:
    explicit StripSizeHold(QThumbnailsList *strip)
        : m_strip(strip)
    {
        m_strip->holdSize();
    }
    ~StripSizeHold() { m_strip->releaseSize(); }
    StripSizeHold(const StripSizeHold &) = delete;
    StripSizeHold &operator=(const StripSizeHold &) = delete;

private:
    QThumbnailsList *m_strip;
};

// While a PDF file's pages are added, only the first screen's pages get their widgets; the
// rest follow once that screen is painted (PageListCompletion).
class DeferredPages
{
public:
    explicit DeferredPages(Document *document)
        : m_document(document)
    {
        m_document->setDeferPages(true);
    }
    ~DeferredPages() { m_document->setDeferPages(false); }
    DeferredPages(const DeferredPages &) = delete;
    DeferredPages &operator=(const DeferredPages &) = delete;

private:
    Document *m_document;
};

} // namespace

QString MainWindow::openFailureText(const QString &fileName) const
{
    // The first line stays the one message of every failed open; the second says why, from
    // what the file is: a name without a file, a folder, no bytes, bytes of another kind,
    // or a document the reader could not make sense of even after repairing it.
    const QFileInfo info(fileName);
    QString cause;
    if (!info.exists()) {
        cause = tr("The file was not found.");
    } else if (info.isDir()) {
        cause = tr("It is a folder, not a file.");
    } else if (info.size() == 0) {
        cause = tr("The file is empty.");
    } else {
        QFile file(fileName);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(1024);
        if (!file.isOpen() || head.isEmpty())
            cause = tr("The file cannot be read.");
        else if (!head.contains("%PDF-") && !head.startsWith("PK\x03\x04"))
            cause = tr("It is not a PDF or XPS file.");
        else
            cause = tr("The file is damaged beyond repair.");
    }
    return openErrorText + "\n" + cause + "\n" + QDir::toNativeSeparators(fileName);
}

void MainWindow::on_actionOpen_triggered()
{
    openFile();
}

void MainWindow::openFile()
{
    if (!checToSave())
        return;
    show();
    updateGuard = true;
    const QString path = dialogs->getOpenFileName(
        this, tr("Open File"), openPath + QDir::separator(),
        tr("All Files (*.pdf *.xps);;PDF Files (*.pdf);;XPS Files (*.xps)"));
    if (!path.isEmpty()) {
        releaseCtrl();
        if (endsWithLetters(path, "pdf")) {
            sourceIsPdf = true;
            sourceIsXps = false;
            openPdfFile(path);
        } else {
            sourceIsPdf = false;
            sourceIsXps = true;
            openXPSFile(path);
        }
    } else {
        setFileTitle();
    }
    updateGuard = false;
}

void MainWindow::MenuOpen_triggered(QAction *action)
{
    if (!action || action == clearRecentAction || action->isSeparator())
        return;
    if (isHidden())
        show();
    const QString path = action->text();
    if (!QFileInfo::exists(path)) {
        dialogs->message(this, tr("Open failed"), tr("Cannot open file :\n") + path);
        return;
    }
    if (!checToSave())
        return;
    updateGuard = true;
    if (endsWithLetters(path, "pdf")) {
        sourceIsPdf = true;
        sourceIsXps = false;
        openPdfFile(path);
    } else {
        sourceIsPdf = false;
        sourceIsXps = true;
        openXPSFile(path);
    }
    updateGuard = false;
}

void MainWindow::openDocumentFile(const QString &path)
{
    if (endsWithLetters(path, "pdf")) {
        sourceIsPdf = true;
        sourceIsXps = false;
        openPdfFile(path);
    } else if (endsWithLetters(path, "xps")) {
        sourceIsPdf = false;
        sourceIsXps = true;
        openXPSFile(path);
    }
}

void MainWindow::applyActualSize()
{
    zoomGuard = true;
    zoomCombo->setCurrentIndex(3);
    docScrollArea->verticalScrollBar()->setValue(document->actualSize());
    ui->actionActual_Size->setEnabled(false);
    zoomGuard = false;
}

// The export image path keeps its folder and takes the open file's name without its
// extension.
void MainWindow::followExportImagePath()
{
    const int cut = int(exportImagePath.lastIndexOf('/'));
    const QString folder = cut < 0 ? QString() : exportImagePath.left(cut + 1);
    exportImagePath = folder
        + fileNameFromPath(currentFile)
              .chopped(qMin<int>(4, int(fileNameFromPath(currentFile).size())));
}

void MainWindow::openPdfFile(const QString &fileName)
{
    stopPageThreads();
    ui->actionHighlight_Fields->setChecked(false);
    highlightFieldsButton->setChecked(false);
    document->setHighlightFields(false);
    show();
    messageBar->hide();
    formBarArmed = true;

    document->clear();
    thumbnails->clear();
    requestedPages.clear();
    document->setUnitsPerInch(72);
    modified = false;
    damagedOriginal.clear();
    // The busy cursor is for a window on screen: one that is still being mapped (the file
    // named at start) shows no cursor yet, and setting one would read the cursor theme from
    // disk for nothing.
    bool busyCursor = windowHandle() && windowHandle()->isExposed();
    if (busyCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);

    pdfLoader = new QPDFParser(nullptr, attachmentCounter);
    pdfLoader->setSystemFontList(&systemFonts);
    pdfLoader->setDocument(document);
    pdfLoader->setResourceDirectory(appDir);
    bookmarksTree->clear();
    attachmentPanel->clear();
    // The outline is read once the first page is in (loadPendingOutline): for a large file
    // it took longer than the first page.
    outlinePending = false;
    pdfLoader->setAttachments(attachmentPanel);
    pdfLoader->setThumbnails(thumbnails);
    connect(pdfLoader, &QPDFParser::updatePage, this, &MainWindow::updatePage);
    pdfReader.reset(new PdfPageReader(pdfLoader));

    const QString knownPassword = std::exchange(reopenPassword, QString());
    filePassword.clear();
    // A newly opened encrypted file keeps its own protection until the user changes it.
    document->m_keepFileSecurity = true;
    int result;
    {
        const StripSizeHold hold(thumbnails);
        const DeferredPages deferred(document);
        result = pdfLoader->openFile(fileName, QString());
    }
    if (result == 1 && !knownPassword.isEmpty()) {
        const StripSizeHold hold(thumbnails);
        const DeferredPages deferred(document);
        result = pdfLoader->openFile(fileName, knownPassword);
        if (result == 0)
            filePassword = knownPassword;
    }
    if (result == -1) {
        if (busyCursor)
            QApplication::restoreOverrideCursor();
        dialogs->message(this, QCoreApplication::applicationName(), openFailureText(fileName));
        pdfReader.reset();
        delete pdfLoader;
        pdfLoader = nullptr;
        newUntitledDocument();
        docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        repaint();
        return;
    }
    if (result == 1) {
        if (busyCursor)
            QApplication::restoreOverrideCursor();
        for (int tries = 0; tries < 3 && result != 0; ++tries) {
            QString password;
            if (!dialogs->getPassword(this, fileName, &password))
                break;
            const StripSizeHold hold(thumbnails);
            const DeferredPages deferred(document);
            result = pdfLoader->openFile(fileName, password);
            if (result == 0)
                filePassword = password;
        }
        dialogs->endPasswordPrompt();
        if (result != 0) {
            enabledDocActions(false);
            pdfReader.reset();
            delete pdfLoader;
            pdfLoader = nullptr;
            newUntitledDocument();
            docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            repaint();
            return;
        }
        busyCursor = windowHandle() && windowHandle()->isExposed();
        if (busyCursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }

    enabledDocActions(true);
    documentName = fileName;
    outlinePending = true;
    resetDocumentState();
    pdfLoader->readDocumentProperties(docProperties);

    applyActualSize();
    document->firstPage();
    document->layoutPages(false);
    docScrollArea->syncVerticalBar();
    if (busyCursor)
        QApplication::restoreOverrideCursor();

    currentFile = fileName;
    openPath = QFileInfo(currentFile).path();
    setFileTitle();
    followExportImagePath();
    addRecentFile(fileName);
    sourceIsPdf = true;
    sourceIsXps = false;
    PageChange();
    // The page on screen is read while the window shows and paints itself, rather than
    // once its first paint asks for it.
    const int current = document->currentPage();
    if (const DocPage *page = document->page(current))
        showPage(current, page->sourcePage);
    pageListCompletion()->arm();
    tellDamagedFile(fileName);
}

namespace {

// Whether a PDF file ends without its end-of-file marker: the file was cut short, and what
// stood after the cut (the page tree and the table among it) is lost.
bool endsWithoutEofMarker(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 tail = 1024;
    file.seek(std::max<qint64>(0, file.size() - tail));
    return !file.read(tail).contains("%%EOF");
}

} // namespace

void MainWindow::tellDamagedFile(const QString &fileName)
{
    // A file whose page tree lost pages, or that was cut short, opened with the pages that
    // could be recovered: the user is told, and the original is not replaced by a plain Save
    // without asking. A file cut short may have lost the page tree with its count of pages:
    // what was recovered is then all that is known.
    const PdfParser *parser = pdfLoader ? pdfLoader->parser() : nullptr;
    if (!parser || !parser->IsRepaired())
        return;
    const int found = parser->GetPageCount();
    const int declared = parser->GetDeclaredPageCount();
    const bool pagesLost = found < declared;
    if (!pagesLost && !parser->EndsCutShort() && !endsWithoutEofMarker(fileName))
        return;
    damagedOriginal = fileName;
    recoveredPages = found;
    declaredPages = pagesLost ? declared : 0;
    dialogs->message(this, QCoreApplication::applicationName(), damagedFileText());
}

QString MainWindow::damagedFileText() const
{
    // The file is named in the sentence, and its whole path follows on a line of its own (as
    // in the message of a failed open): two files of one name in different folders differ.
    const QString name = QFileInfo(damagedOriginal).fileName();
    QString text;
    if (declaredPages > 0)
        text = tr("The document \"%1\" is damaged; %2 of %3 pages could be recovered.")
                   .arg(name)
                   .arg(recoveredPages)
                   .arg(declaredPages);
    else if (recoveredPages == 1)
        text = tr("The document \"%1\" is damaged; 1 page could be recovered.").arg(name);
    else
        text = tr("The document \"%1\" is damaged; %2 pages could be recovered.")
                   .arg(name)
                   .arg(recoveredPages);
    return text + "\n" + QDir::toNativeSeparators(damagedOriginal);
}

void MainWindow::openXPSFile(const QString &fileName)
{
    stopPageThreads();
    show();
    messageBar->hide();
    formBarArmed = true;
    const bool busyCursor = windowHandle() && windowHandle()->isExposed();
    if (busyCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    document->clear();
    thumbnails->clear();
    requestedPages.clear();
    // The pages of a package keep the markup's 1/96-inch units: actual size and the PDF
    // writer scale them by what the document says an inch holds.
    document->setUnitsPerInch(96);

    bookmarksTree->clear();
    attachmentPanel->clear();
    xpsLoader = new xpsParser(nullptr);
    xpsLoader->setBookmarksTree(bookmarksTree);
    connect(xpsLoader, &xpsParser::updatePage, this, &MainWindow::updatePage);
    xpsReader.reset(new XpsThreadLoader(xpsLoader));
    bool opened;
    {
        const StripSizeHold hold(thumbnails);
        opened = xpsLoader->openFile(fileName, thumbnails, document);
    }
    if (!opened) {
        enabledDocActions(false);
        if (busyCursor)
            QApplication::restoreOverrideCursor();
        dialogs->message(this, QCoreApplication::applicationName(), openFailureText(fileName));
        xpsReader.reset();
        delete xpsLoader;
        xpsLoader = nullptr;
        // The pages a package without a readable page structure may have added go too.
        document->clear();
        thumbnails->clear();
        newUntitledDocument();
        docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        repaint();
        return;
    }

    resetDocumentState();
    xpsLoader->readDocumentProperties(docProperties);

    modified = false;
    currentFile = fileName;
    openPath = QFileInfo(currentFile).path();
    addRecentFile(fileName);
    documentName = fileName;
    setFileTitle();
    followExportImagePath();

    applyActualSize();
    document->firstPage();
    // The pages are stacked at their size before the first one is shown.
    document->layoutPages(false);
    docScrollArea->syncVerticalBar();
    enabledDocActions(true);
    if (busyCursor)
        QApplication::restoreOverrideCursor();
    PageChange();
    const int current = document->currentPage();
    if (const DocPage *page = document->page(current))
        showPage(current, page->sourcePage);
}

void MainWindow::newUntitledDocument()
{
    resetDocumentState();
    docProperties.title.clear();
    docProperties.author.clear();
    docProperties.subject.clear();
    docProperties.keywords.clear();
    docProperties.creator.clear();
    docProperties.producer.clear();
    docProperties.description.clear();
    docProperties.category.clear();
    enabledDocActions(true);
    documentName = tr("\"untitled\"");
    currentFile.clear();
    filedialogs::setDocumentFolder(QString());
    bookmarksTree->clear();
    attachmentPanel->clear();
    docProperties.pageCount = 1;
    docProperties.openPage = 1;
    sourceIsPdf = false;
    sourceIsXps = false;
    document->setUnitsPerInch(72);
    modified = false;
    document->addPage(420, 595, gfx_rect_t {0, 0, 420, 595});
    thumbnails->clear();
    thumbnails->appendThumbnail(true);
    thumbnails->setCurrentPage(document->currentPage());
    applyActualSize();
    document->layoutPages(true);
    repaint();
    PageChange();
    messageBar->hide();
    setWindowTitle(QCoreApplication::applicationName() + "[*]");
}

void MainWindow::clearDocumentPanels()
{
    bookmarksTree->clear();
    attachmentPanel->clear();
    clearSelectionState();
}

void MainWindow::clearSelectionState()
{
    // The inspector, the font bar and the commands on a selection showed the previous
    // document's object; the search panel's hits named its pages.
    clearSearchHits();
    if (inspector)
        inspector->setPage(0);
    if (fontToolBar)
        disableFontToolBar();
    for (QAction *action : {ui->actionCut, ui->actionCopy, ui->actionDelete, ui->actionSend_to_Back,
                            ui->actionBring_To_Front})
        action->setEnabled(false);
}

void MainWindow::on_actionClose_triggered()
{
    if (!checToSave())
        return;
    resetDocumentState();
    stopPageThreads();
    enabledDocActions(false);
    messageBar->hide();
    clearDocumentPanels();
    document->clear();
    thumbnails->clear();
    requestedPages.clear();
    sourceIsPdf = false;
    sourceIsXps = false;
    document->adjustSize();
    document->setUnitsPerInch(72);
    document->layoutPages(true);
    PageChange();
    enabledEditActions(false);
    ui->actionPaste->setEnabled(false);
    ui->actionSave->setEnabled(false);
    ui->actionPrint->setEnabled(false);
    ui->actionPrint_Preview->setEnabled(false);
    docScrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    repaint();
    releaseCtrl();
    modified = false;
    setWindowTitle(QCoreApplication::applicationName() + "[*]");
#ifdef __GLIBC__
    // The closed document's pages, fonts and loader are freed by now, but the C heap keeps
    // the freed memory (the heap grows in large steps and is trimmed only from its top):
    // hand it back, so that a window left open after a close does not hold the size of the
    // largest document it had open.
    malloc_trim(0);
#endif
}

void MainWindow::on_actionExit_triggered()
{
    close();
}

bool MainWindow::checToSave()
{
    takeInOpenEdits();
    if (!modified)
        return true;
    QString text = tr("The document %s has been modified. \nDo you want to save your changes?");
    text.replace(text.indexOf("%s"), 2, documentName);
    switch (dialogs->askToSave(this, text, true)) {
    case ShellDialogs::Cancel:
        return false;
    case ShellDialogs::Save:
        // Save (Save As for an untitled document); go on only when the file was written.
        // A document without pages has nothing to save.
        if (document->pageCount() < 1)
            break;
        on_actionSave_triggered();
        return !modified;
    case ShellDialogs::CloseWithoutSaving:
        break;
    }
    modified = false;
    return true;
}

void MainWindow::takeInOpenEdits()
{
    // Text typed into an in-place editor or a note window that is still open is not yet a
    // step of the document: taken in now, closing knows of it and asks. A note window
    // stays open with its text recorded; the editor closes, as a click elsewhere closes it.
    // Only pages already made can hold an editor: the pages not made yet stay so.
    for (int i = 0; i < document->pageCount(); ++i) {
        DocPage *page = document->madePage(i);
        if (!page)
            break;
        page->closeEditor(3);
        const auto popups = page->notePopups;
        for (const auto &e : popups)
            page->isAccept(e.name);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (checToSave()) {
        // The window is going away: pages that finish reading while the readers stop are
        // marked loaded but not painted, and an outline not read yet is not read.
        outlinePending = false;
        setUpdatesEnabled(false);
        haltPageThreads();
        setUpdatesEnabled(true);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!firstDocumentUrl(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (openDroppedData(event->mimeData()))
        event->acceptProposedAction();
}

bool MainWindow::openDroppedData(const QMimeData *data)
{
    const QString path = firstDocumentUrl(data);
    if (path.isEmpty())
        return false;
    // A dropped file replaces the document: ask about unsaved changes first.
    if (!checToSave())
        return false;
    openDocumentFile(path);
    return true;
}

void MainWindow::updatePage(int index)
{
    document->pageLoaded(index);
    thumbnails->updatePage(index);
    emit pageUpdated(index);
    if (pageList)
        pageList->pageLoaded(index);
}
