// The Save, Save As and Reduce File Size commands and the save routine of the window.

#include "app/MainWindow.h"

#include "app/MainWindowUi.h"
#include "app/ScrollArea.h"
#include "app/ShellDialogs.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QAttachment.h"
#include "writer/DocumentSaver.h"
#include "xps/XpsParser.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>

void MainWindow::on_actionSave_triggered()
{
    if (document->pageCount() < 1)
        return;
    document->setFocus(Qt::OtherFocusReason);
    if (currentFile.size() < 4) {
        on_actionSave_As_triggered();
        releaseCtrl();
        return;
    }
    if (!damagedOriginal.isEmpty() && QFileInfo(currentFile) == QFileInfo(damagedOriginal)) {
        // The file on disk holds pages the document could not recover: replacing it loses
        // them for good, so only a confirmed save does.
        const QString text = damagedFileText() + " "
            + tr("Saving replaces the original file with the recovered pages. Replace it? "
                 "(Save As keeps the original.)");
        if (!dialogs->askYesNo(this, QCoreApplication::applicationName(), text)) {
            releaseCtrl();
            return;
        }
    }
    if (saveFileToDisk(false)) {
        lastSaveSucceeded = true;
        damagedOriginal.clear();
        addRecentFile(currentFile);
        if (openPdfAfterSaving)
            dialogs->openUrl(QUrl::fromLocalFile(currentFile));
    }
    releaseCtrl();
}

void MainWindow::on_actionSave_As_triggered()
{
    if (document->pageCount() < 1)
        return;
    document->setFocus(Qt::OtherFocusReason);
    const QString pdfFilter = tr("PDF Files (*.pdf)");
    const QString xpsFilter = tr("XPS Files (*.xps)");
    QString filters = pdfFilter + ";;" + xpsFilter;
    if (sourceIsXps)
        filters = xpsFilter + ";;" + pdfFilter;
    if (sourceIsPdf)
        filters = pdfFilter;
    QString start = savePath;
    if (destinationSaveAs == 1 && !currentFile.isEmpty())
        start = QFileInfo(currentFile).absolutePath() + "/";
    else if (destinationSaveAs == 2)
        start = strDestinationSaveAs;
    if (!currentFile.isEmpty())
        start += QFileInfo(currentFile).fileName();
    QString selected;
    QString answer = dialogs->getSaveFileName(this, tr("Save As..."), start, filters, &selected);
    if (answer.size() <= 3) {
        releaseCtrl();
        return;
    }
    const QString previous = currentFile;
    const bool asPdf = sourceIsPdf || selected == pdfFilter;
    const QString ending = asPdf ? QStringLiteral(".pdf") : QStringLiteral(".xps");
    if (answer.right(4).toLower() != ending)
        answer += ending;
    currentFile = answer;
    lastSaveSucceeded = false;
    on_actionSave_triggered();
    if (lastSaveSucceeded) {
        // Only a folder a save went into is proposed again: a folder that refused the file
        // (a system folder, a read-only one) would be the next dialog's start.
        savePath = QFileInfo(currentFile).absoluteDir().absolutePath() + "/";
    } else {
        // A save that failed leaves the document under the name it had.
        currentFile = previous;
    }
    releaseCtrl();
}

void MainWindow::on_actionReduce_File_Size_triggered()
{
    document->m_reduceFileSize = true;
    on_actionSave_As_triggered();
    document->m_reduceFileSize = false;
}

void MainWindow::makeBackupFile(const QString &path)
{
    makeBackupCopy(path);
}

std::function<bool(int, int)> MainWindow::saveProgressStep(QProgressDialog &progress)
{
    // The file dialog has just closed over the page: the window paints before the first
    // page is read, and again at most every kSaveEventsMs while the save runs. Until the
    // progress dialog shows (and blocks the window), clicks and keys wait for the save's end.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    auto last = std::make_shared<qint64>(clock->elapsed());
    const int delay = saveProgressDelayMs;
    return [&progress, clock, last, delay](int done, int total) {
        const qint64 now = clock->elapsed();
        if (now - *last < kSaveEventsMs)
            return !progress.wasCanceled();
        *last = now;
        if (progress.maximum() != total)
            progress.setMaximum(total);
        if (!progress.wasCanceled()) {
            progress.setValue(done);
            if (!progress.isVisible() && now >= delay)
                progress.show();
        }
        QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        return !progress.wasCanceled();
    };
}

bool MainWindow::saveFileToDisk(bool isSign)
{
    if (document->pageCount() < 1)
        return false;
    // What is typed in an open note window belongs to the saved file; the windows close.
    document->closeNotePopups();
    const QString target = currentFile;
    if (!sourceIsPdf && target.toLower().endsWith(".xps"))
        return saveXpsToDisk(target);
    // Embedded files that still wait for the document's password are opened with it first:
    // without them the save would write those files empty. Files the save writes as stored,
    // still encrypted under the file's kept protection, need no password.
    QString locked;
    const bool sealedFiles = attachmentPanel && document->savesLockedAttachmentsAsStored(pdfLoader);
    if (attachmentPanel && !sealedFiles && !attachmentPanel->unlockAll(&locked)) {
        dialogs->message(this, tr("Save failed"),
                         tr("Can't save to the file:") + target + "\n" + locked);
        return false;
    }
    const bool busyCursor = windowHandle() && windowHandle()->isExposed();
    if (busyCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // One loader is never used by two threads: the readers finish before the save reads
    // pages through it, and no page is queued for them from here until the save is over
    // (a repaint or a password question runs the event loop).
    walkingPages = true;
    waitPageThreads();
    document->m_pdfA = pdfA;

    pdf_save_options_t options;
    options.signing = isSign;
    options.backup = createBackupFile;
    // The written file holds the whole document in its present order: the loader reads
    // it from now on, so that pages not read yet come from it by their position.
    if (pdfLoader) {
        // The written file opens with the open file's password when it keeps that file's
        // protection, else with the new one (asked before the save changes the loader).
        const QString savedPassword
            = savedFilePassword(*document, pdfLoader, docProperties, filePassword);
        options.afterCommit = [this, &target, savedPassword, sealedFiles] {
            pdfLoader->reopenFile(target, savedPassword);
            // Files written as stored are opened from the saved file from now on: the one
            // their rows read may be gone, or rewritten with other object numbers.
            if (sealedFiles) {
                attachmentPanel->renewLockedFiles([this](AttachmentSink *sink) {
                    pdfLoader->setAttachments(sink);
                    pdfLoader->loadEmbeddedFiles();
                    pdfLoader->setAttachments(attachmentPanel);
                });
            }
            document->renumberSourcePages();
            // Pages asked for by their places in the old file are asked for anew.
            requestedPages.clear();
        };
    }
    // A long save shows its progress and can be cancelled (the target then stays as it
    // was); the window keeps painting meanwhile, the dialog keeping its input to itself.
    QProgressDialog progress(tr("Saving %1 ...").arg(QFileInfo(target).fileName()), tr("Cancel"), 0,
                             0, this);
    progress.setWindowTitle(tr("Save"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(saveProgressDelayMs);
    options.progress = saveProgressStep(progress);
    QString reason;
    // Pages not read yet are built by the open loader, the PDF one or the XPS one.
    const bool ok = saveDocumentAsPdf(*document, pdfLoader, xpsLoader, progressBar, target,
                                      docProperties, options, &reason);
    const bool cancelled = progress.wasCanceled();
    progress.hide();
    walkingPages = false;
    // Pages shown but not read while saving are read now.
    repaintDoc();
    if (busyCursor)
        QApplication::restoreOverrideCursor();
    if (!ok && cancelled) {
        ui->statusBar->showMessage(tr("The save was cancelled."), kSaveCancelledMessageMs);
        return false;
    }
    if (!ok) {
        dialogs->message(this, tr("Save failed"),
                         tr("Can't save to the file:") + target + "\n" + reason);
        return false;
    }
    documentName = target;
    modified = false;
    setFileTitle();
    return true;
}
