#include "writer/SignatureVerifier.h"

#include "core/DebugLog.h"
#include "writer/SignatureNss.h"

#include <QFile>

#include "writer/NssLibrary.h"

#include <algorithm>

namespace {

SignatureVerifier::CertificateViewer g_viewer = nullptr;

} // namespace

void SignatureVerifier::setCertificateViewer(CertificateViewer viewer)
{
    g_viewer = viewer;
}

SignatureVerifier::SignatureVerifier(const pdf_signature_t &signature, const QString &path)
    : m_signature(signature)
    , m_path(path)
{
}

SignatureVerifier::~SignatureVerifier() = default;

// The ranges are pairs of start and length, in increasing order, inside the file; a signer
// writes two of them.
bool SignatureVerifier::rangesUsable(qint64 fileSize) const
{
    const QList<int> &r = m_signature.byteRange;
    if (r.size() < 4 || r.size() % 2 != 0)
        return false;
    qint64 end = 0;
    for (int i = 0; i < r.size(); i += 2) {
        const qint64 start = r.at(i);
        const qint64 length = r.at(i + 1);
        if (start < end || length < 0 || start + length > fileSize)
            return false;
        end = start + length;
    }
    return true;
}

bool SignatureVerifier::readSignedBytes()
{
    m_digest.clear();
    m_signedCount = 0;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog("SignatureVerifier::readSignedBytes: can't open file:" + m_path);
        return false;
    }
    if (!rangesUsable(file.size())) {
        debugLog("SignatureVerifier::readSignedBytes: unusable byte range in " + m_path);
        return false;
    }
    NssDigest digest(m_digestTag);
    if (!digest.isValid()) {
        debugLog("SignatureVerifier::readSignedBytes: unsupported digest algorithm");
        return false;
    }
    const QList<int> &r = m_signature.byteRange;
    for (int i = 0; i < r.size(); i += 2) {
        if (!digest.updateFromFile(file, r.at(i), r.at(i + 1))) {
            debugLog("SignatureVerifier::readSignedBytes: read failed in " + m_path);
            return false;
        }
        m_signedCount += r.at(i + 1);
    }
    m_digest = digest.finish();
    return !m_digest.isEmpty();
}

// /Contents is the DER message followed by the zero padding of the placeholder; the outer
// SEQUENCE's length says where the message ends.
QByteArray SignatureVerifier::derSignature() const
{
    const QByteArray &c = m_signature.contents;
    if (c.size() < 2 || quint8(c.at(0)) != 0x30)
        return c;
    const int first = quint8(c.at(1));
    qint64 total = 0;
    if (first < 0x80) {
        total = 2 + first;
    } else {
        const int n = first & 0x7f;
        if (n == 0 || n > 4 || 2 + n > c.size())
            return c;
        qint64 length = 0;
        for (int i = 0; i < n; ++i)
            length = (length << 8) | quint8(c.at(2 + i));
        total = 2 + n + length;
    }
    return total <= c.size() ? c.left(total) : c;
}

int SignatureVerifier::verify(QWidget *window)
{
    m_signerName.clear();
    m_signerEmail.clear();
    m_digestTag = -1;
    if (!nssOpen()) {
        debugLog("SignatureVerifier::verify: NSS is not available");
        return -1;
    }
    const QByteArray der = derSignature();
    if (der.isEmpty()) {
        debugLog("SignatureVerifier::verify: Verification message failed.");
        return -1;
    }
    SECItem item;
    item.type = siBuffer;
    item.data = reinterpret_cast<unsigned char *>(const_cast<char *>(der.constData()));
    item.len = static_cast<unsigned int>(der.size());
    NSSCMSMessage *message = nss().NSS_CMSMessage_CreateFromDER(&item, nullptr, nullptr, nullptr,
                                                                nullptr, nullptr, nullptr);
    int result = -1;
    do {
        if (!message || !nss().NSS_CMSMessage_IsSigned(message))
            break;
        NSSCMSContentInfo *info = nss().NSS_CMSMessage_ContentLevel(message, 0);
        if (!info || nss().NSS_CMSContentInfo_GetContentTypeTag(info) != SEC_OID_PKCS7_SIGNED_DATA)
            break;
        auto *signedData
            = static_cast<NSSCMSSignedData *>(nss().NSS_CMSContentInfo_GetContent(info));
        if (!signedData || nss().NSS_CMSSignedData_SignerInfoCount(signedData) < 1)
            break;
        NSSCMSSignerInfo *signer = nss().NSS_CMSSignedData_GetSignerInfo(signedData, 0);
        if (!signer)
            break;
        m_digestTag = int(nss().SECOID_GetAlgorithmTag(&signer->digestAlg));
        if (m_digestTag == SEC_OID_UNKNOWN || !readSignedBytes())
            break;
        // The certificates the message carries become temporary certificates, so that the
        // signer's can be found; a message without any may name one of the database.
        CERTCertDBHandle *db = nss().CERT_GetDefaultCertDB();
        nss().NSS_CMSSignedData_ImportCerts(signedData, db, certUsageEmailSigner, PR_FALSE);
        CERTCertificate *certificate = nss().NSS_CMSSignerInfo_GetSigningCertificate(signer, db);
        if (!certificate)
            break;
        SECItem digest;
        digest.type = siBuffer;
        digest.data = reinterpret_cast<unsigned char *>(m_digest.data());
        digest.len = static_cast<unsigned int>(m_digest.size());
        // The signature alone; whether its signer is trusted is judged below, so that an
        // untrusted signer's intact signature is told apart from a broken one.
        if (nss().NSS_CMSSignerInfo_Verify(signer, &digest, nullptr) != SECSuccess)
            break;
        m_signerName = nssCommonName(certificate);
        m_signerEmail = nssEmailAddress(certificate);
        if (window && g_viewer)
            g_viewer(certificate, window);
        result = isTrusted(certificate) ? 1 : 0;
    } while (false);
    if (result < 0)
        debugLog("SignatureVerifier::verify: Verification message failed.");
    if (message)
        nss().NSS_CMSMessage_Destroy(message);
    return result;
}

bool SignatureVerifier::isTrusted(CERTCertificate *certificate)
{
    if (!certificate || !nssOpen())
        return false;
    PRTime notBefore = 0;
    PRTime notAfter = 0;
    if (nss().CERT_GetCertTimes(certificate, &notBefore, &notAfter) != SECSuccess)
        return false;
    // Expiry does not count against a signature made while the certificate was valid: the
    // chain is judged now, or at the edge of the validity when now lies outside it. No
    // revocation state is fetched.
    // The usage is that of a document signer (signing, by a certificate whose chain allows
    // e-mail and document protection), as other PDF verifiers over NSS judge it.
    const PRTime when = std::clamp(nss().PR_Now(), notBefore, notAfter);
    SECCertificateUsage usages = 0;
    const SECStatus status = nss().CERT_VerifyCertificate(
        nss().CERT_GetDefaultCertDB(), certificate, PR_TRUE, certificateUsageEmailSigner, when,
        nullptr, nullptr, &usages);
    return status == SECSuccess && (usages & certificateUsageEmailSigner) != 0;
}

bool SignatureVerifier::checkByteRange()
{
    const QList<int> &r = m_signature.byteRange;
    if (r.size() != 4 || r.at(0) != 0 || r.at(1) < 0 || r.at(2) < 0 || r.at(3) < 0)
        return false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(r.at(1)) + 1))
        return false;
    // The digits in the file may be upper or lower case.
    const QByteArray hex = m_signature.contents.toHex().toUpper();
    if (file.read(hex.size()).toUpper() != hex) {
        debugLog("SignatureVerifier::checkByteRange: 1 err");
        return false;
    }
    // Exactly one byte, the closing ">", lies between the digits and the second range.
    if (qint64(r.at(1)) + 1 + hex.size() + 1 != r.at(2)) {
        debugLog("SignatureVerifier::checkByteRange: 2 err");
        return false;
    }
    if (file.size() != qint64(r.at(2)) + r.at(3)) {
        debugLog("SignatureVerifier::checkByteRange: 3 err");
        return false;
    }
    return true;
}
