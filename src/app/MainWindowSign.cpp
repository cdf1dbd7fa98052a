// The signing command: the signature dialog of a pressed signature field, then the signed
// copy of the file, written beside the target and renamed only once it is signed, and the
// document reopened at the same page.

#include "app/MainWindow.h"

#include "app/ShellDialogs.h"
#include "core/DebugLog.h"
#include "dialogs/SignatureDialog.h"
#include "dialogs/WidgetSignature.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/edit/FileDialogs.h"
#include "panels/QAttachment.h"
#include "writer/DocumentSaver.h"
#include "writer/PDFWriteSignature.h"
#include "writer/SignatureUpdate.h"
#include "xps/XpsParser.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

void MainWindow::showSignatureDialog(PdfShape shape, int index)
{
    auto *dialog = new SignatureDialog(this, shape.m_annot, currentFile, shape.m_annot->rect);
    if (dialog->exec() == QDialog::Accepted && document->shapeAtIndex(index))
        signAndSave(dialog, index, dialog->certificate());
    delete dialog;
    releaseCtrl();
}

QByteArray MainWindow::signatureAppearanceDocument(SignatureDialog *dialog)
{
    const QSize size = dialog->preview()->size();
    if (size.isEmpty())
        return {};
    // A sheet of its own: the drawn shapes and the fonts they use never touch the open
    // document, which a cancelled or failed signing leaves as it was.
    Document sheet(nullptr, size.width(), size.height(), appDir);
    sheet.setSystemFonts(&systemFonts);
    sheet.addPage(size.width(), size.height(),
                  gfx_rect_t {0, 0, float(size.width()), float(size.height())});
    QList<PdfShape> shapes;
    dialog->drawAppearance(&shapes, &sheet.fontFaces(), 1.0, appDir, &systemFonts);
    for (const PdfShape &shape : std::as_const(shapes))
        sheet.addShape(shape, 0);
    sheet.pageLoaded(0);
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        debugLog("MainWindow::signatureAppearanceDocument: no temporary folder");
        return {};
    }
    const QString file = scratch.filePath("appearance.pdf");
    QString error;
    if (!sheet.savePdf(nullptr, nullptr, nullptr, file, doc_properties_t(), false, -1, -1,
                       &error)) {
        debugLog("MainWindow::signatureAppearanceDocument: " + error);
        return {};
    }
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) {
        debugLog("MainWindow::signatureAppearanceDocument: " + written.errorString());
        return {};
    }
    return written.readAll();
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
        : filedialogs::saveFileName(this, tr("Save As..."), start, tr("PDF Files (*.pdf)"));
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
    // password are opened with it first, or the file is not signed; unless the rewrite
    // writes them as stored, still encrypted under the file's kept protection.
    QString locked;
    if (resave && attachmentPanel && !document->savesLockedAttachmentsAsStored(pdfLoader)
        && !attachmentPanel->unlockAll(&locked)) {
        dialogs->message(this, QCoreApplication::applicationName(), failed + "\n" + locked);
        return;
    }
    // The field shows what the dialog previewed: its image, its font, any script, and the
    // moment the signature is written with (not the one the certificate was chosen at).
    field.signature.signingTime = signingTimeNow ? signingTimeNow() : signatureSigningTime();
    dialog->setSigningTime(field.signature.signingTime);
    const QByteArray appearance = signatureAppearanceDocument(dialog);
    if (appearance.isEmpty()) {
        dialogs->message(this, QCoreApplication::applicationName(), failed);
        return;
    }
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
