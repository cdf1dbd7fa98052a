#pragma once

// The one routine that saves a document as a PDF file, for the main window and the probe.
//
// The file is written beside the target as a temporary file and takes the target's name
// only when every step succeeded (fsync, then an atomic rename): a failed save leaves the
// target as it was, byte for byte, and no temporary file behind. The backup copy of an
// existing target is made before, by copying; the caller's loader is swapped to the new
// file only after the rename (the afterCommit step).

#include "pdf/PdfRecords.h"

#include <QString>

#include <functional>

struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

class Document;
class PageLoader;
class QProgressBar;

struct pdf_save_options_t
{
    bool signing = false;
    // Copy an existing target to its backup name first (unless that name exists).
    bool backup = false;
    // Run after the file took the target's name (reopen the loader on it, say); runs only
    // when the save succeeded.
    std::function<void()> afterCommit;
    // Called after each step of the save with the steps done and their number; false
    // cancels the save (it then fails and the target stays as it was).
    std::function<bool(int done, int total)> progress;
};

// The password that opens the file a whole save of the document writes: `openPassword`
// (the one the open file was opened with) when the file's own protection is kept, else
// the properties' user password, or their owner password when there is no user password.
QString savedFilePassword(const Document &document, PageLoader *pdfLoader,
                          const doc_properties_t &properties, const QString &openPassword);

// Writes every page of the document to the target. False, with the reason for the user in
// errorText, when the file was not written; the target is then unchanged.
bool saveDocumentAsPdf(Document &document, PageLoader *pdfLoader, PageLoader *xpsLoader,
                       QProgressBar *bar, const QString &target, const doc_properties_t &properties,
                       const pdf_save_options_t &options, QString *errorText);

// Signs the field `fieldName` (full name) of the document into `target` with the value
// `signature` (filled for signing) and the widget appearance `appearance` (either form that
// writeSignatureUpdate takes). When `resave`
// (the document changed, is new or is no PDF file) the document is first written whole
// through saveDocumentAsPdf into a temporary file beside the target, which then receives
// the signature as an update; otherwise the open file `source` does (opened with
// `password` when encrypted), which keeps its earlier signatures valid. The target takes
// its name only once signed: on failure it is left as it was, no temporary file remains
// and the document is unchanged. errorText gets the reason for the user.
bool signDocumentAsPdf(Document &document, PageLoader *pdfLoader, PageLoader *xpsLoader,
                       const QString &source, const QString &password, bool resave,
                       const QString &target, const doc_properties_t &properties,
                       const QString &fieldName, pdf_signature_t &signature,
                       CERTCertificate *certificate, const QByteArray &appearance,
                       QString *errorText);

// The backup name of a path: folder, base name up to the first ".", "_backup." and the
// suffix after the last "." (report.final.pdf -> report_backup.pdf).
QString backupFileName(const QString &path);
// Copies the file at the path to its backup name unless a file of that name exists; false
// when a copy was due and could not be made.
bool makeBackupCopy(const QString &path);
