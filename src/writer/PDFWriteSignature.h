#pragma once

// In-place signing of a saved PDF file whose signature field has a placeholder: the last
// number of /ByteRange is patched to the length of the second range, the file except the
// placeholder is digested while it is read, and the detached CMS signature's hexadecimal
// form fills the placeholder. The file never changes length, so every offset stays valid.

#include <QByteArray>
#include <QList>
#include <QString>

struct CERTCertificateStr;
typedef struct CERTCertificateStr CERTCertificate;

// Hexadecimal characters to reserve for a signature made with this certificate: twice the
// size of a trial signature plus 100; -1 when the certificate cannot sign (no private key,
// password refused).
int signaturePlaceholderLength(CERTCertificate *certificate);

class PDFWriteSignature
{
public:
    PDFWriteSignature();
    ~PDFWriteSignature();
    PDFWriteSignature(const PDFWriteSignature &) = delete;
    PDFWriteSignature &operator=(const PDFWriteSignature &) = delete;

    // Keeps the certificate (not owned); false for a null one.
    bool setCertificate(CERTCertificate *certificate);
    void setFilePath(const QString &path) { m_path = path; }
    // [0, a, b, d] as the writer left them: a the offset of "<", b the offset after ">", d
    // the offset of the fourth number's own first digit.
    void setByteRange(const QList<int> &byteRange) { m_byteRange = byteRange; }
    void setPlaceholderLength(int length) { m_placeholderLength = length; }

    // Signs the file in place; true when it has been signed. A layout that does not match
    // what the writer wrote is refused before anything is written.
    bool addData();
    // Signs the digest of the content; fills the signature.
    bool sign();
    QByteArray signature() const { return m_signature; }

private:
    QString m_path;
    QList<int> m_byteRange;
    int m_placeholderLength = 0;
    QByteArray m_digest;
    QByteArray m_signature;
    CERTCertificate *m_certificate = nullptr;
};
