// The signing command: the signature dialog of a pressed signature field, then the signed
// copy of the file, written beside the target and renamed only once it is signed, and the
// document reopened at the same page.

#include "app/MainWindow.h"

#include "app/ShellDialogs.h"
#include "dialogs/SignatureDialog.h"
#include "dialogs/WidgetSignature.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QAttachment.h"
#include "writer/DocumentSaver.h"
#include "writer/PDFWriteSignature.h"
#include "writer/SignatureUpdate.h"
#include "xps/XpsParser.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <optional>

void MainWindow::showSignatureDialog(PdfShape shape, int index)
{
    auto *dialog = new SignatureDialog(this, shape.m_annot, currentFile, shape.m_annot.rect);
    if (dialog->exec() == QDialog::Accepted && document->shapeAtIndex(index))
        signAndSave(dialog, index, dialog->certificate());
    delete dialog;
    releaseCtrl();
}

void MainWindow::signAndSave(SignatureDialog *dialog, int index, CERTCertificate *certificate)
{
    const QString failed = tr("A error occurred during the signature verification!");
    PDFWriteSignature check;
    if (!check.setCertificate(certificate)) {
        dialogs->message(this, QCoreApplication::applicationName(), failed);
        return;
    }
    PdfShape *shape = document->shapeAtIndex(index);
    if (!shape)
        return;
    // The field's value is filled in a copy: the document itself changes only when the
    // signed file is opened again, so that a cancel or a failure leaves it as it was.
    pdf_annot_props_t field = shape->m_annot;
    fillSignatureValue(field.signature, dialog->signatureLength(), dialog->reason(),
                       dialog->signerName(), dialog->signerEmail(), dialog->location());

    QString folder = savePath;
    if (destinationSaveAs == 1 && !currentFile.isEmpty())
        folder = QFileInfo(currentFile).absolutePath();
    else if (destinationSaveAs == 2)
        folder = strDestinationSaveAs;
    QString start = folder;
    if (!start.endsWith('/'))
        start += '/';
    if (!currentFile.isEmpty())
        start += QFileInfo(currentFile).fileName();
    QString target = askSignedFileName
        ? askSignedFileName(start)
        : QFileDialog::getSaveFileName(this, tr("Save As..."), start, tr("PDF Files (*.pdf)"),
                                       nullptr, QFileDialog::DontResolveSymlinks);
    if (target.isEmpty())
        return;
    if (!sourceIsPdf && !target.endsWith(".pdf", Qt::CaseInsensitive))
        target += ".pdf";

    // An unchanged PDF file is signed by appending the signature to a copy of it, which
    // keeps every earlier signature valid. A changed, new or converted document is written
    // whole first, and that copy is signed: earlier signatures of the file do not survive
    // the rewrite, so the user is asked before they go.
    // The file opened from the command line leaves sourceIsPdf clear (it picks the save
    // filters), but its loader shows it was read from a PDF file all the same.
    const bool openedPdf = sourceIsPdf || (pdfLoader && !sourceIsXps && !currentFile.isEmpty());
    const bool resave = !openedPdf || modified || currentFile.isEmpty();
    // The open file's password opens it for an update; the signed file opens with it, or
    // with the new password when a rewrite protects it anew.
    const QString password = filePassword;
    const QString signedPassword = resave
        ? savedFilePassword(*document, pdfLoader, docProperties, filePassword)
        : filePassword;
    if (resave && openedPdf && !currentFile.isEmpty()
        && fileHasSignatures(currentFile, filePassword)
        && !dialogs->askOkCancel(this, QCoreApplication::applicationName(),
                                 tr("The document has unsaved changes: it is saved again "
                                    "before it is signed, and the signatures it already holds "
                                    "are removed. Continue?")))
        return;
    // A rewrite writes the embedded files: those that still wait for the document's
    // password are opened with it first, or the file is not signed.
    QString locked;
    if (resave && attachmentPanel && !attachmentPanel->unlockAll(&locked)) {
        dialogs->message(this, QCoreApplication::applicationName(), failed + "\n" + locked);
        return;
    }
    WidgetSignature *preview = dialog->preview();
    QStringList lines;
    if (preview->drawText())
        lines = QStringList {preview->signedBy(), preview->reason(), preview->email(),
                             preview->date()};
    const QByteArray appearance
        = signatureAppearanceStream(field.rect.width(), field.rect.height(),
                                    preview->drawText() ? preview->name() : QString(), lines);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int page = document->currentPage();
    const QString source = currentFile;
    QString error;
    // The page readers finish before the save reads pages through the loader; the pages of
    // the file read again are asked for when the walk ends, with this command.
    std::optional<PageWalk> walk;
    if (resave)
        walk.emplace(this);
    document->m_pdfA = pdfA;
    const bool ok = signDocumentAsPdf(*document, pdfLoader, xpsLoader, source, password, resave,
                                      target, docProperties, field.fieldName, field.signature,
                                      certificate, appearance, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        dialogs->message(this, QCoreApplication::applicationName(), failed + "\n" + error);
        return;
    }
    // The signed file holds every change: the document is read again from it.
    modified = false;
    on_actionClose_triggered();
    reopenPassword = signedPassword;
    openPdfFile(target);
    document->gotoPage(page);
}
