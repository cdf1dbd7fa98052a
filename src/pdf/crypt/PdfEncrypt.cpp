#include "pdf/crypt/PdfEncrypt.h"

#include "core/DebugLog.h"
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/Md5.h"
#include "pdf/crypt/PdfDocumentId.h"
#include "pdf/crypt/Rc4.h"
#include "pdf/crypt/StandardSecurity.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {

QByteArray latin1Password(const QString &password)
{
    QByteArray bytes = password.toLatin1();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

} // namespace

PdfEncrypt::PdfEncrypt(int type, int keyBits)
{
    if (type == 3) {
        m_type = 3;
        m_keyLength = std::clamp(keyBits - keyBits % 8, 40, 128) / 8;
    } else if (type == 4) {
        m_type = 4;
        m_keyLength = 16;
        m_aes = std::make_unique<AesContext>();
    } else {
        m_type = 2;
        m_keyLength = 5;
    }
}

PdfEncrypt::~PdfEncrypt()
{
    wipeSecret(m_fileKey, sizeof m_fileKey);
    wipeSecret(m_rc4Key, sizeof m_rc4Key);
    wipeSecret(m_rc4State, sizeof m_rc4State);
}

int32_t PdfEncrypt::PermissionsValue(int flags)
{
    return int32_t(0xFFFFF0C0u | (uint32_t(flags) & uint32_t(PermAll)));
}

QString PdfEncrypt::PasswordProblem(const QString &password)
{
    for (QChar c : password) {
        if (c.unicode() > 0xFF || c.unicode() == 0) {
            return QCoreApplication::translate(
                "PdfEncrypt",
                "The password contains characters that an encrypted PDF file "
                "cannot store. Please use only Latin-1 characters (letters, "
                "digits and Western European accented letters).");
        }
    }
    return {};
}

bool PdfEncrypt::GenerateEncryptionKey(const QString &userPassword, const QString &ownerPassword,
                                       int permissionFlags, const QByteArray &documentId)
{
    if (!PasswordProblem(userPassword).isEmpty() || !PasswordProblem(ownerPassword).isEmpty()) {
        debugLog("PdfEncrypt::GenerateEncryptionKey: a password has characters outside "
                 "Latin-1; no key computed.");
        return false;
    }
    GenerateEncryptionKey(latin1Password(userPassword), latin1Password(ownerPassword),
                          permissionFlags, documentId);
    return true;
}

void PdfEncrypt::GenerateEncryptionKey(const QByteArray &userPassword,
                                       const QByteArray &ownerPassword, int permissionFlags,
                                       const QByteArray &documentId)
{
    uint8_t userPad[32];
    uint8_t ownerPad[32];
    padPassword(userPassword, userPad);
    padPassword(ownerPassword.isEmpty() ? userPassword : ownerPassword, ownerPad);
    m_p = PermissionsValue(permissionFlags);
    ComputeOwnerKey(userPad, ownerPad);
    m_documentId = documentId.isEmpty() ? GenerateDocumentId() : documentId;
    ComputeEncryptionKey(userPad);
    m_rc4KeyLength = 0;
    m_haveKey = true;
    wipeSecret(userPad, sizeof userPad);
    wipeSecret(ownerPad, sizeof ownerPad);
}

QByteArray PdfEncrypt::GenerateDocumentId()
{
    return md5Digest(pdfDocumentId().toLatin1());
}

void PdfEncrypt::ComputeOwnerKey(const uint8_t userPad[32], const uint8_t ownerPad[32])
{
    standardOwnerValue(ownerPad, userPad, Revision(), m_keyLength, m_o);
}

void PdfEncrypt::ComputeEncryptionKey(const uint8_t userPad[32])
{
    uint8_t key[16];
    standardFileKey(userPad, m_o, m_p, m_documentId, Revision(), m_keyLength, true, key);
    std::memcpy(m_fileKey, key, size_t(m_keyLength));
    wipeSecret(key, sizeof key);
    standardUserValue(m_fileKey, m_keyLength, Revision(), m_documentId, m_u);
}

int PdfEncrypt::ObjectKey(int objectNumber, int generation, uint8_t key[16]) const
{
    md5_context_t md5;
    md5Init(&md5);
    md5Update(&md5, m_fileKey, size_t(m_keyLength));
    const uint8_t suffix[5]
        = {uint8_t(objectNumber), uint8_t(objectNumber >> 8), uint8_t(objectNumber >> 16),
           uint8_t(generation), uint8_t(generation >> 8)};
    md5Update(&md5, suffix, 5);
    if (m_type == 4)
        md5Update(&md5, reinterpret_cast<const uint8_t *>("sAlT"), 4);
    md5Final(&md5, key);
    return std::min(m_keyLength + 5, 16);
}

bool PdfEncrypt::Encrypt(int objectNumber, int generation, uint8_t *data, int length)
{
    if (m_type == 4) {
        debugLog("PdfEncrypt::Encrypt: AES adds an IV and padding and cannot encrypt in place.");
        return false;
    }
    if (!data || length <= 0)
        return true;
    uint8_t key[16];
    const int keyLength = ObjectKey(objectNumber, generation, key);
    RC4(key, keyLength, data, length, data);
    wipeSecret(key, sizeof key);
    return true;
}

QByteArray PdfEncrypt::EncryptBuffer(int objectNumber, int generation, const QByteArray &data)
{
    if (m_type != 4) {
        QByteArray out = data;
        out.detach();
        Encrypt(objectNumber, generation, reinterpret_cast<uint8_t *>(out.data()), int(out.size()));
        return out;
    }
    uint8_t key[16];
    ObjectKey(objectNumber, generation, key);
    quint32 ivWords[4];
    QRandomGenerator::system()->fillRange(ivWords);
    const uint8_t *iv = reinterpret_cast<const uint8_t *>(ivWords);
    m_aes->Setup(AesContext::ModeCbc, 0, key, AesContext::Key128, iv);
    wipeSecret(key, sizeof key);
    QByteArray out(16 + 16 * (data.size() / 16) + 16, '\0');
    std::memcpy(out.data(), iv, 16);
    uint8_t *cipher = reinterpret_cast<uint8_t *>(out.data()) + 16;
    if (data.isEmpty()) {
        // Only a block of padding; EncryptPadded takes no empty input.
        uint8_t block[16];
        for (int k = 0; k < 16; ++k)
            block[k] = uint8_t(16 ^ iv[k]);
        m_aes->EncryptBlock(block, cipher);
    } else {
        m_aes->EncryptPadded(reinterpret_cast<const uint8_t *>(data.constData()), int(data.size()),
                             cipher);
    }
    return out;
}

void PdfEncrypt::RC4(const uint8_t *key, int keyLength, const uint8_t *input, int inputLength,
                     uint8_t *output)
{
    keyLength = std::clamp(keyLength, 1, 16);
    rc4_state_t state;
    if (keyLength == m_rc4KeyLength && std::memcmp(key, m_rc4Key, size_t(keyLength)) == 0) {
        std::memcpy(state.s, m_rc4State, 256);
        state.i = state.j = 0;
    } else {
        rc4Init(&state, key, size_t(keyLength));
        std::memcpy(m_rc4Key, key, size_t(keyLength));
        m_rc4KeyLength = keyLength;
        std::memcpy(m_rc4State, state.s, 256);
    }
    if (inputLength > 0)
        rc4Crypt(&state, output, input, size_t(inputLength));
    wipeSecret(&state, sizeof state);
}

int PdfEncrypt::Revision() const
{
    return m_type == 4 ? 4 : m_type == 3 ? 3 : 2;
}

int PdfEncrypt::Version() const
{
    return m_type == 4 ? 4 : m_type == 3 ? 2 : 1;
}

QByteArray PdfEncrypt::EncryptDictionary() const
{
    QByteArray out = "<</Filter/Standard";
    out += "/V " + QByteArray::number(Version()) + "/R " + QByteArray::number(Revision());
    out += "/Length " + QByteArray::number(m_keyLength * 8);
    if (m_type == 4) {
        out += "/CF<</StdCF<</Type/CryptFilter/CFM/AESV2/AuthEvent/DocOpen/Length 16>>>>"
               "/StmF/StdCF/StrF/StdCF";
    }
    out += "\n/P " + QByteArray::number(m_p);
    out += "\n/O <" + O().toHex().toUpper() + ">";
    out += "\n/U <" + U().toHex().toUpper() + ">\n>>";
    return out;
}
