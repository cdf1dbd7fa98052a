// Probe commands over signatures: sign and verify. sign --resave signs as the window signs
// a changed document: written whole through the save routine first.
#include "ProbeCommands.h"

#include "ProbeDocument.h"

#include "pdf/PdfRecords.h"
#include "writer/DocumentSaver.h"
#include "writer/PDFWriteSignature.h"
#include "writer/SignatureNss.h"
#include "writer/SignatureUpdate.h"
#include "writer/SignatureVerifier.h"

#include <QFileInfo>

namespace {

// The certificate database named by --db (else the setting), with --password given to it
// when it asks (once: a wrong password is not tried again).
void openCertificateDatabase(const ProbeArgs &a)
{
    if (a.has("db"))
        nssSetDatabase(a.value("db"));
    const QString password = a.value("password");
    nssSetPasswordProvider(
        [password](const QString &, bool retry) { return retry ? QString() : password; });
    nssOpen();
}

// Tabs and line breaks inside a text would break the line format.
QString cell(const QString &text)
{
    QString out = text;
    out.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return out;
}

} // namespace

int probeVerify(const QStringList &args)
{
    const ProbeArgs a(args);
    if (!a.ok() || a.count() != 1) {
        probeErr("usage: scrivet-probe verify FILE [--db NSSDIR] [--password P]");
        return 2;
    }
    QList<pdf_annot_props_t> annotations;
    int status = 0;
    if (!probeReadAnnotations(a, &annotations, &status, true))
        return status;
    openCertificateDatabase(a);
    for (const pdf_annot_props_t &props : annotations) {
        if (props.kind != 7 || props.signature.contents.isEmpty())
            continue;
        SignatureVerifier verifier(props.signature, a.at(0));
        const int result = verifier.verify();
        const bool whole = verifier.checkByteRange();
        const QString signer
            = verifier.signerName().isEmpty() ? props.signature.name : verifier.signerName();
        const char *verdict = result > 0 ? "valid" : result == 0 ? "unknown" : "invalid";
        probeOutLine(QString("%1\t%2\t%3\t%4\t%5")
                         .arg(cell(props.fieldName), QString::fromLatin1(verdict), cell(signer),
                              cell(props.signature.reason), whole ? "whole" : "part"));
    }
    return probeFinish(0);
}

int probeSign(const QStringList &args)
{
    const ProbeArgs a(args, {"resave"});
    if (!a.ok() || a.count() != 2 || !a.has("cert")) {
        probeErr("usage: scrivet-probe sign IN OUT --db NSSDIR --cert NICK [--reason R] "
                 "[--location L] [--field NAME] [--password P] [--resave]");
        return 2;
    }
    QList<pdf_annot_props_t> annotations;
    int status = 0;
    if (!probeReadAnnotations(a, &annotations, &status, true))
        return status;
    // The named field, else the first signature field that is not signed yet.
    const pdf_annot_props_t *field = nullptr;
    for (const pdf_annot_props_t &props : annotations) {
        if (props.kind != 7 || !props.subtype.isEmpty())
            continue;
        if (a.has("field") ? props.fieldName == a.value("field")
                           : props.signature.contents.isEmpty()) {
            field = &props;
            break;
        }
    }
    if (!field) {
        probeErr("no signature field to sign");
        return 1;
    }
    openCertificateDatabase(a);
    CERTCertificate *cert = nssFindByNickname(a.value("cert"));
    const int placeholder = signaturePlaceholderLength(cert);
    if (!cert || placeholder <= 0) {
        probeErr(QString("cannot sign with the certificate: %1").arg(a.value("cert")));
        nssRelease(cert);
        return 1;
    }
    pdf_signature_t sig = field->signature;
    const QString name = nssCommonName(cert);
    const QString email = nssEmailAddress(cert);
    const QString reason = a.value("reason", "I am the author of this document");
    fillSignatureValue(sig, placeholder, reason, name, email, a.value("location"));
    // The appearance the dialog's defaults give: text on, no image.
    const QString date = sig.signingTime.mid(2);
    const QByteArray appearance = signatureAppearanceStream(
        field->rect.width(), field->rect.height(), name,
        {"Digitally signed by " + name, "Reason: " + reason, "Email: " + email, "Date: " + date});
    QString error;
    bool ok = false;
    if (a.has("resave")) {
        // As the window signs a changed document: the whole document written again through
        // the save routine, then signed.
        ProbeDocument opened;
        if (opened.open(a.at(0), a.value("password")) != 0) {
            error = QString("cannot open: %1").arg(a.at(0));
        } else {
            ok = signDocumentAsPdf(opened.document(), opened.loader(), nullptr, a.at(0),
                                   a.value("password"), true, a.at(1), opened.properties(),
                                   field->fieldName, sig, cert, appearance, &error);
        }
    } else {
        ok = signFileIncrementally(a.at(0), a.at(1), field->fieldName, sig, cert, appearance,
                                   &error, a.value("password"));
    }
    nssRelease(cert);
    if (!ok) {
        probeErr(error);
        return 1;
    }
    probeOutLine(QString("signed field=%1 placeholder=%2 bytes=%3")
                     .arg(field->fieldName)
                     .arg(placeholder)
                     .arg(QFileInfo(a.at(1)).size()));
    return probeFinish(0);
}
