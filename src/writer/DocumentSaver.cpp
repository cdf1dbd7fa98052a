/*
 * Saves a document as a PDF, optionally after copying the existing target, and signs one of its
 * fields. Saving checks the page count and the target, then leaves the writing to
 * Document::savePdf and runs afterCommit once that succeeds. Signing either updates the source
 * file directly or, with resave, saves the whole document into a temporary file through the same
 * save routine and signs that. Save and sign failures come back as false, with a text in errorText
 * when the caller passed one.
 */
#include "writer/DocumentSaver.h"

#include "core/DebugLog.h"
#include "model/Document.h"
#include "model/PageLoader.h"
#include "pdf/crypt/PdfFileSecurity.h"
#include "writer/SignatureUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

QString backupFileName(const QString &path)
{
    const QFileInfo info(path);
    // A name without a suffix still gets the dot: "report" becomes "report_backup.".
    return info.path() + QLatin1Char('/') + info.baseName() + QStringLiteral("_backup.")
        + info.suffix();
}

bool makeBackupCopy(const QString &path)
{
    const QString backup = backupFileName(path);
    // An existing backup is kept, so repeated saves preserve the oldest copy and not the latest. A
    // missing source leaves nothing to copy and counts as success.
    if (QFileInfo::exists(backup) || !QFileInfo::exists(path))
        return true;
    if (QFile::copy(path, backup))
        return true;
    debugLog(QStringLiteral("makeBackupCopy: cannot copy %1 to %2").arg(path, backup));
    return false;
}

QString savedFilePassword(const Document &document, PageLoader *pdfLoader,
                          const doc_properties_t &properties, const QString &openPassword)
{
    // Only the answer of fileSecurity() matters here; the record it fills is not read.
    pdf_file_security_t security;
    if (document.m_keepFileSecurity && pdfLoader && pdfLoader->fileSecurity(security))
        return openPassword;
    if (!properties.protect)
        return QString();
    return properties.userPassword.isEmpty() ? properties.ownerPassword : properties.userPassword;
}

bool saveDocumentAsPdf(Document &document, PageLoader *pdfLoader, PageLoader *xpsLoader,
                       QProgressBar *bar, const QString &target, const doc_properties_t &properties,
                       const pdf_save_options_t &options, QString *errorText)
{
    if (document.pageCount() < 1) {
        if (errorText)
            *errorText = QCoreApplication::translate("Document", "The document has no pages.");
        return false;
    }
    const QFileInfo info(target);
    if (info.isDir()) {
        if (errorText)
            *errorText = QCoreApplication::translate("Document", "%1 is a folder.").arg(target);
        return false;
    }
    const bool existed = info.exists();
    // The outcome is not checked: a copy that fails is logged and the save goes on.
    if (existed && options.backup)
        makeBackupCopy(target);
    document.setPermissions(properties);
    QString reason;
    // The callback is set for this one call and cleared on success and failure alike, before
    // afterCommit runs.
    document.m_saveProgress = options.progress;
    const bool ok = document.savePdf(pdfLoader, xpsLoader, bar, target, properties, options.signing,
                                     -1, -1, &reason);
    document.m_saveProgress = nullptr;
    if (!ok) {
        if (errorText)
            *errorText = reason;
        return false;
    }
    if (options.afterCommit)
        options.afterCommit();
    return true;
}

bool signDocumentAsPdf(Document &document, PageLoader *pdfLoader, PageLoader *xpsLoader,
                       const QString &source, const QString &password, bool resave,
                       const QString &target, const doc_properties_t &properties,
                       const QString &fieldName, pdf_signature_t &signature,
                       CERTCertificate *certificate, const QByteArray &appearance,
                       QString *errorText)
{
    QString reason;
    if (!resave) {
        if (signFileIncrementally(source, target, fieldName, signature, certificate, appearance,
                                  &reason, password))
            return true;
        if (errorText)
            *errorText = reason;
        return false;
    }
    // The whole document goes into a temporary file of the target's folder first; its
    // name is removed again whatever happens, the signed copy is made from it.
    const QFileInfo info(target);
    QTemporaryFile saved(info.absolutePath() + "/." + info.fileName() + ".saved.XXXXXX");
    if (!saved.open()) {
        if (errorText)
            *errorText = QCoreApplication::translate("Document", "Can't create temp file:\n%1")
                             .arg(info.absolutePath());
        return false;
    }
    // Closing keeps the file and its name; only the name is needed, since saveDocumentAsPdf writes
    // under it.
    saved.close();
    // Default options mean no backup, no progress callback and no afterCommit, so the caller's
    // loader is not moved to a file that is removed on return.
    if (!saveDocumentAsPdf(document, pdfLoader, xpsLoader, nullptr, saved.fileName(), properties,
                           pdf_save_options_t(), &reason)) {
        if (errorText)
            *errorText = reason;
        return false;
    }
    // The saved file is encrypted when the document is protected or keeps the opened
    // file's protection: its password opens it for the update.
    const QString savedPassword = savedFilePassword(document, pdfLoader, properties, password);
    if (signFileIncrementally(saved.fileName(), target, fieldName, signature, certificate,
                              appearance, &reason, savedPassword))
        return true;
    if (errorText)
        *errorText = reason;
    return false;
}
