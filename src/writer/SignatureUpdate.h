#pragma once

// Signing a PDF file without rewriting it: the signature of one field is appended to a copy
// of the file as an incremental update (the field's objects under their own numbers, its
// value dictionary with a placeholder, an appearance, the form's /SigFlags 3, a
// cross-reference section with /Prev: a stream when the file's last one is a stream, else a
// table), and the copy is then signed in place. Earlier signatures stay valid.

#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

// The signing time as a PDF date of the local time: D:YYYYMMDDHHmmSS+HH'mm'.
QString signatureSigningTime();
// Fills the value of a field about to be signed: the placeholder length, ByteRange
// [0, 0, 0, 1234567890], the filter and sub-filter, the texts and the signing time; Contents
// emptied; Type and FT left as they are.
void fillSignatureValue(pdf_signature_t &signature, int placeholder, const QString &reason,
                        const QString &name, const QString &email, const QString &location);

// The text of a signature value dictionary, from "<<" to "endobj", as it lies in the file
// from offset `base` on. Sets the field's ByteRange to [0, a, b, d] (a the offset of the
// "<" of /Contents, b the offset after its ">", d the offset of the fourth number's own first
// digit). Texts are UTF-16BE hexadecimal strings; `encrypt`, when set, encrypts them and the
// signing time (never /Contents).
QByteArray formatSignatureDict(pdf_signature_t &signature, qint64 base,
                               const std::function<QByteArray(const QByteArray &)> &encrypt);

// A form content stream for a signature appearance of that size: the name in large type on
// the left (on top when the field is taller than wide) and the detail lines beside it, in
// Helvetica, each shrunk to fit.
QByteArray signatureAppearanceStream(double width, double height, const QString &name,
                                     const QStringList &lines);

// True when a field of the file holds a signature value (a signed field); false also when the
// file cannot be read.
bool fileHasSignatures(const QString &path, const QString &password);

// Appends the signature update of the field `fieldName` (full name) of `source` to a copy
// written at `target` (which must not be the source). The widget's appearance is either a
// content stream over Helvetica (signatureAppearanceStream) or a whole one-page PDF file
// (starting "%PDF-"): that page's content becomes the appearance, its resources (fonts,
// images) are copied into the update, and its media box is the form's box. The field's ByteRange
// receives the offsets of the placeholder. An encrypted source is opened with `password` and the
// update is encrypted under its key. False, with the reason, when the field is not found, the
// password does not open the file, the file is damaged, or a write fails.
bool writeSignatureUpdate(const QString &source, const QString &target, const QString &fieldName,
                          pdf_signature_t &signature, const QByteArray &appearance, QString *error,
                          const QString &password = QString());

// The whole signing of an unchanged file: the update is written into a temporary file beside
// `target`, signed there with the certificate, and only then takes the target's name. On any
// failure the target is left as it was and no temporary file remains.
bool signFileIncrementally(const QString &source, const QString &target, const QString &fieldName,
                           pdf_signature_t &signature, CERTCertificate *certificate,
                           const QByteArray &appearance, QString *error,
                           const QString &password = QString());

// Replaces `target` with the finished temporary file `temporary` in one step (both in the
// same folder); false when the system refuses.
bool replaceFile(const QString &temporary, const QString &target);
