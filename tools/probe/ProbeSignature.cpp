// Probe commands over signatures: verify.
#include "ProbeCommands.h"

#include "pdf/PdfRecords.h"
#include "writer/SignatureNss.h"
#include "writer/SignatureVerifier.h"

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
    if (!probeReadAnnotations(a, &annotations, &status))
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
