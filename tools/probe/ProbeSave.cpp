// scrivet-probe save IN OUT [--password P] [--reduce] [--pdfa] [--user U] [--owner O]
//                           [--perms LIST] [--color-images jpeg|jpeg2000|zip]
//                           [--jpeg-quality Q] [--lossless] [--mono-images zip|jbig2]
//                           [--appearances] [--decrypt] [--rewrite-pages]
// Opens IN (a PDF file or an XPS package) into a document as the main window does (pages
// left unread), sets the save
// options as the document-properties dialog does and saves through the shared save routine.
// An encrypted IN stays protected as it was (same handler, passwords and permissions)
// unless --user/--owner protect it anew or --decrypt writes it in clear.
// --appearances saves as for signing, without a signature: the form is marked as signed
// (/SigFlags 3) and text fields, push buttons and list boxes carry our own appearance
// streams, so that other renderers draw what we draw.
// --rewrite-pages writes every page anew from its shapes, as the window does for a page the
// user edited, so that this path can be checked on any file.

#include "ProbeCommands.h"

#include "ProbeDocument.h"
#include "ProbeImageOptions.h"

#include "pdf/crypt/PdfEncrypt.h"

#include <QFileInfo>

int probeSave(const QStringList &args)
{
    const ProbeArgs a(args,
                      QStringList {"reduce", "pdfa", "appearances", "decrypt", "rewrite-pages"}
                          + kProbeImageFlags);
    if (!a.ok() || a.count() < 2) {
        probeErr(
            a.ok() ? QString("usage: scrivet-probe save IN OUT [--password P] [--reduce] "
                             "[--pdfa] [--user U] [--owner O] [--perms LIST] [--method aes256|rc4] "
                             "[--color-images jpeg|jpeg2000|zip] [--jpeg-quality Q] "
                             "[--lossless] [--mono-images zip|jbig2] [--appearances] "
                             "[--decrypt] [--rewrite-pages]")
                   : a.error());
        return 2;
    }
    const QString in = a.at(0);
    const QString out = a.at(1);
    int permissions = PdfEncrypt::PermAll;
    if (a.has("perms")) {
        QString bad;
        permissions = parsePermissions(a.value("perms"), &bad);
        if (permissions < 0) {
            probeErr(QString("unknown permission: %1").arg(bad));
            return 2;
        }
    }
    ProbeDocument opened;
    const QString password = a.value("password");
    if (opened.open(in, password, true) != 0) {
        probeErr(QString("cannot open: %1").arg(in));
        return probeFinish(1);
    }

    doc_properties_t props = opened.properties();
    QString optionError;
    if (!probeImageOptions(a, props, &optionError)) {
        probeErr(optionError);
        return probeFinish(2);
    }
    // New passwords encrypt with AES-256, or with RC4 (128 bits) when asked, as the
    // Document Properties dialog offers.
    const QString method = a.value("method", "aes256");
    if (method != QLatin1String("aes256") && method != QLatin1String("rc4")) {
        probeErr(QString("unknown method: %1 (aes256 or rc4)").arg(method));
        return probeFinish(2);
    }
    props.encryptionMethod = method == QLatin1String("rc4") ? 1 : 0;
    if (a.has("user") || a.has("owner")) {
        setProtection(props, a.value("user"), a.value("owner"), permissions);
        const int type = props.encryptionMethod == 1 ? 3 : 5;
        for (const QString &p : {props.userPassword, props.ownerPassword}) {
            const QString problem = PdfEncrypt::PasswordProblem(p, type);
            if (!problem.isEmpty()) {
                probeErr("cannot save: " + problem);
                return probeFinish(1);
            }
        }
    }
    Document &document = opened.document();
    // An encrypted file keeps its own protection unless new passwords are given or
    // --decrypt asks for a file in clear.
    document.m_keepFileSecurity = !a.has("user") && !a.has("owner") && !a.has("decrypt");
    document.m_pdfA = a.has("pdfa");
    document.m_reduceFileSize = a.has("reduce");
    document.m_rewritePages = a.has("rewrite-pages");

    QString reason;
    if (!opened.save(out, props, &reason, a.has("appearances"))) {
        probeErr("cannot save: " + reason);
        return probeFinish(1);
    }
    probeOutLine(
        QString("saved pages=%1 bytes=%2").arg(document.pageCount()).arg(QFileInfo(out).size()));
    return probeFinish(0);
}
