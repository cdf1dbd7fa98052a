#pragma once

// Checks the signature of one signed field of a PDF file: that the detached CMS signature in
// /Contents verifies over exactly the byte ranges /ByteRange names, whether its signer is
// trusted by the certificate database, and whether /ByteRange and /Contents cover the file
// the way a signer lays them out (nothing added after signing).

#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QString>

class QWidget;
struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

class SignatureVerifier
{
public:
    // Shows a certificate to the user, owned by the given window (set by the dialogs).
    using CertificateViewer = void (*)(CERTCertificate *certificate, QWidget *window);
    static void setCertificateViewer(CertificateViewer viewer);

    SignatureVerifier(const pdf_signature_t &signature, const QString &path);
    ~SignatureVerifier();
    SignatureVerifier(const SignatureVerifier &) = delete;
    SignatureVerifier &operator=(const SignatureVerifier &) = delete;

    // Reads the signed ranges of the file and digests them with the signature's digest
    // algorithm; false when the ranges are unusable or the file cannot be read.
    bool readSignedBytes();
    // -1: the signature does not verify (or the file cannot be read, or its ranges are
    // unusable); 0: it verifies, the signer is not trusted; 1: it verifies and is trusted.
    // With a window, the signer's certificate is shown once the signature verifies.
    int verify(QWidget *window = nullptr);
    // True when /Contents fills the gap between the two ranges and the second range ends at
    // the end of the file, the first starting at 0.
    bool checkByteRange();
    // True when the certificate chains to a root the database trusts, judged at a time within
    // the certificate's validity (an expired certificate does not count against it).
    static bool isTrusted(CERTCertificate *certificate);

    // Common name and e-mail address of the signer's certificate, once verify has read them.
    QString signerName() const { return m_signerName; }
    QString signerEmail() const { return m_signerEmail; }
    // Bytes digested by the last readSignedBytes.
    qint64 signedCount() const { return m_signedCount; }

private:
    bool rangesUsable(qint64 fileSize) const;
    // The DER bytes of /Contents without the zero padding after the outer structure.
    QByteArray derSignature() const;

    pdf_signature_t m_signature;
    QString m_path;
    int m_digestTag = -1;
    QByteArray m_digest;
    qint64 m_signedCount = 0;
    QString m_signerName;
    QString m_signerEmail;
};
