#include "writer/PDFWriteSignature.h"

#include "core/DebugLog.h"
#include "writer/SignatureNss.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace {

// Width of the patched fourth number with its "]" and the blanks behind it.
constexpr int kPatchWidth = 10;

bool readExactly(QFile &file, qint64 at, qint64 length, QByteArray *out)
{
    if (!file.seek(at))
        return false;
    *out = file.read(length);
    return out->size() == length;
}

} // namespace

int signaturePlaceholderLength(CERTCertificate *certificate)
{
    if (!certificate)
        return -1;
    // A trial signature over a few bytes, made the way the real one is: its size does not
    // depend on the content, only on the key and the certificate.
    static const char trial[] = "pdf file";
    NssDigest digest;
    digest.update(trial, sizeof(trial));
    const QByteArray signature = nssSignDetachedDigest(certificate, digest.finish());
    if (signature.isEmpty())
        return -1;
    return int(signature.size()) * 2 + 100;
}

PDFWriteSignature::PDFWriteSignature() = default;

PDFWriteSignature::~PDFWriteSignature() = default;

bool PDFWriteSignature::setCertificate(CERTCertificate *certificate)
{
    if (!certificate) {
        debugLog("PDFWriteSignature::setCertificate: PCCERT_CONTEXT  == NULL");
        return false;
    }
    m_certificate = certificate;
    return true;
}

bool PDFWriteSignature::addData()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite)) {
        debugLog("PDFWriteSignature::addData: can't open file:" + m_path);
        return false;
    }
    const qint64 size = file.size();
    const int n = m_placeholderLength;
    const QList<int> &r = m_byteRange;
    // The layout the writer produced, checked before anything is written: offsets that fit
    // 32 bits, the placeholder between "<" and ">", the fourth number at its own offset.
    if (r.size() != 4 || n <= 0 || r.at(1) <= 0 || qint64(r.at(2)) != qint64(r.at(1)) + n + 2
        || r.at(3) <= r.at(2) || size >= std::numeric_limits<qint32>::max()) {
        debugLog("PDFWriteSignature::addData: unusable byte range in " + m_path);
        return false;
    }
    const QByteArray oldNumber = QByteArray::number(r.at(3)) + "]";
    QByteArray found;
    if (!readExactly(file, r.at(1), 1, &found) || found != "<"
        || !readExactly(file, r.at(2) - 1, 1, &found) || found != ">"
        || !readExactly(file, r.at(3), oldNumber.size(), &found) || found != oldNumber
        || r.at(3) + qint64(oldNumber.size()) + kPatchWidth > size) {
        debugLog("PDFWriteSignature::addData: the file does not hold the placeholder: " + m_path);
        return false;
    }
    QByteArray number = QByteArray::number(size - r.at(2)) + "]";
    if (number.size() > kPatchWidth) {
        debugLog("PDFWriteSignature::addData: file too large: " + m_path);
        return false;
    }
    number = number.leftJustified(kPatchWidth, ' ');
    if (!file.seek(r.at(3)) || file.write(number) != number.size() || !file.flush()) {
        debugLog("PDFWriteSignature::addData: write failed: " + m_path);
        return false;
    }
    // Digest everything but the placeholder and its brackets, the patched number included.
    NssDigest digest;
    if (!digest.updateFromFile(file, 0, r.at(1))
        || !digest.updateFromFile(file, r.at(2), size - r.at(2))) {
        debugLog("PDFWriteSignature::addData: read failed: " + m_path);
        return false;
    }
    m_digest = digest.finish();
    if (!sign())
        return false;
    QByteArray hex = m_signature.toHex().toUpper();
    if (hex.size() > n) {
        debugLog("PDFWriteSignature::addData: the signature does not fit its placeholder");
        return false;
    }
    hex = hex.leftJustified(n, '0') + ">";
    if (!file.seek(qint64(r.at(1)) + 1) || file.write(hex) != hex.size() || !file.flush()) {
        debugLog("PDFWriteSignature::addData: write failed: " + m_path);
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

bool PDFWriteSignature::sign()
{
    m_signature.clear();
    if (!m_certificate || m_digest.isEmpty()) {
        debugLog("PDFWriteSignature::sign: ERROR CryptSignMessage.");
        return false;
    }
    m_signature = nssSignDetachedDigest(m_certificate, m_digest);
    if (m_signature.isEmpty()) {
        debugLog("PDFWriteSignature::sign: ERROR CryptSignMessage");
        return false;
    }
    return true;
}
