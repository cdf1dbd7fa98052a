/*
 * Creates the keys and the encryption dictionary for a PDF being written, and encrypts its strings
 * and streams. The constructor fixes the algorithm and key length from the type;
 * GenerateEncryptionKey has to follow, because it fills the file key and the password values that
 * encryption and EncryptDictionary then use. EncryptBuffer handles every type, while the in-place
 * Encrypt serves RC4 alone. The RC4 path caches its last key schedule in members, so encrypting
 * changes the object and one instance must not be shared between threads without locking.
 */
#include "pdf/crypt/PdfEncrypt.h"

#include "core/DebugLog.h"
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/HashR6.h"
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
    // The password ends at the first NUL. The QString form of GenerateEncryptionKey refuses such
    // passwords beforehand, so there the cut changes nothing.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Revision 6 takes up to 127 bytes of the password's UTF-8.
QByteArray utf8Password(const QString &password)
{
    // The limit of 127 is applied later, in GenerateKeyR6, which also covers passwords passed in
    // as bytes.
    QByteArray bytes = password.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Bytes from the system's secure random source: keys, salts and IVs must not be guessable.
void randomBytes(uint8_t *out, size_t length)
{
    // Draws four bytes at a time and uses part of the last word if needed: 6 bytes take one whole
    // word and two bytes of a second.
    while (length > 0) {
        const quint32 word = QRandomGenerator::system()->generate();
        const size_t n = std::min<size_t>(length, 4);
        std::memcpy(out, &word, n);
        out += n;
        length -= n;
    }
}

// AES-256 of the 32-byte file key under `key`, CBC with a zero IV and no padding: the form
// /UE and /OE hold it in.
void sealFileKey(const uint8_t key[32], const uint8_t fileKey[32], uint8_t out[32])
{
    aes_context_t aes;
    aesSetEncryptKey(&aes, key, 256);
    // PdfDecryptor::CheckPasswordR5 opens the value with the same zero IV. The 32 bytes are
    // exactly two blocks, which is why no padding is needed.
    uint8_t iv[16] = {};
    aesCryptCbc(&aes, AesEncrypt, 32, iv, fileKey, out);
    wipeSecret(&aes, sizeof aes);
}

} // namespace

PdfEncrypt::PdfEncrypt(int type, int keyBits)
{
    if (type == 3) {
        m_type = 3;
        // Rounds down to whole bytes and then limits the range: 47 bits give 5 bytes, 130 give 16,
        // and 0 gives 5. The other types ignore keyBits.
        m_keyLength = std::clamp(keyBits - keyBits % 8, 40, 128) / 8;
    } else if (type == 4) {
        m_type = 4;
        m_keyLength = 16;
        m_aes = std::make_unique<AesContext>();
    } else if (type == 5) {
        m_type = 5;
        m_keyLength = 32;
        m_aes = std::make_unique<AesContext>();
    } else {
        // Any other type number also ends here, as RC4 with a 40-bit key.
        m_type = 2;
        m_keyLength = 5;
    }
}

PdfEncrypt::~PdfEncrypt()
{
    wipeSecret(m_fileKey, sizeof m_fileKey);
    wipeSecret(m_rc4Key, sizeof m_rc4Key);
    wipeSecret(m_rc4State, sizeof m_rc4State);
    wipeSecret(m_ue, sizeof m_ue);
    wipeSecret(m_oe, sizeof m_oe);
}

int32_t PdfEncrypt::PermissionsValue(int flags)
{
    // Flags outside PermAll are dropped and the constant's bits are forced on. The top bit is
    // among them, so the result is negative: flags of 0 give 0xFFFFF0C0, which is -3904.
    return int32_t(0xFFFFF0C0u | (uint32_t(flags) & uint32_t(PermAll)));
}

QString PdfEncrypt::PasswordProblem(const QString &password)
{
    for (QChar c : password) {
        // NUL is refused because latin1Password would end the password there, and a shorter one
        // would then open the file. An empty password passes.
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

QString PdfEncrypt::PasswordProblem(const QString &password, int type)
{
    // Type 5 stores UTF-8, so it can take characters beyond Latin-1 and only NUL remains excluded.
    if (type != 5)
        return PasswordProblem(password);
    if (password.contains(QChar(0))) {
        return QCoreApplication::translate(
            "PdfEncrypt",
            "The password contains a NUL character, which an encrypted PDF file "
            "cannot store.");
    }
    return {};
}

bool PdfEncrypt::GenerateEncryptionKey(const QString &userPassword, const QString &ownerPassword,
                                       int permissionFlags, const QByteArray &documentId)
{
    // Both passwords are checked before anything is computed, so a false result leaves an earlier
    // key and its values as they were.
    if (!PasswordProblem(userPassword, m_type).isEmpty()
        || !PasswordProblem(ownerPassword, m_type).isEmpty()) {
        debugLog("PdfEncrypt::GenerateEncryptionKey: a password has characters this "
                 "revision cannot store; no key computed.");
        return false;
    }
    QByteArray user = m_type == 5 ? utf8Password(userPassword) : latin1Password(userPassword);
    QByteArray owner = m_type == 5 ? utf8Password(ownerPassword) : latin1Password(ownerPassword);
    GenerateEncryptionKey(user, owner, permissionFlags, documentId);
    wipeSecret(user.data(), size_t(user.size()));
    wipeSecret(owner.data(), size_t(owner.size()));
    return true;
}

void PdfEncrypt::GenerateEncryptionKey(const QByteArray &userPassword,
                                       const QByteArray &ownerPassword, int permissionFlags,
                                       const QByteArray &documentId)
{
    if (m_type == 5) {
        m_p = PermissionsValue(permissionFlags);
        // The identifier does not enter the type 5 key, but it is still set so that the document
        // has one.
        m_documentId = documentId.isEmpty() ? GenerateDocumentId() : documentId;
        GenerateKeyR6(userPassword, ownerPassword.isEmpty() ? userPassword : ownerPassword);
        m_haveKey = true;
        return;
    }
    uint8_t userPad[32];
    uint8_t ownerPad[32];
    padPassword(userPassword, userPad);
    padPassword(ownerPassword.isEmpty() ? userPassword : ownerPassword, ownerPad);
    m_p = PermissionsValue(permissionFlags);
    // The order is fixed: the file key is hashed from O, P and the document identifier, so all
    // three must be set before ComputeEncryptionKey. The identifier used here must also be the one
    // written to the trailer's /ID, or readers derive another key. An empty owner password is
    // replaced by the user's.
    ComputeOwnerKey(userPad, ownerPad);
    m_documentId = documentId.isEmpty() ? GenerateDocumentId() : documentId;
    ComputeEncryptionKey(userPad);
    // Zero marks the RC4 cache as empty, which drops the schedule of an earlier key.
    m_rc4KeyLength = 0;
    m_haveKey = true;
    wipeSecret(userPad, sizeof userPad);
    wipeSecret(ownerPad, sizeof ownerPad);
}

QByteArray PdfEncrypt::GenerateDocumentId()
{
    return md5Digest(pdfDocumentId().toLatin1());
}

void PdfEncrypt::GenerateKeyR6(const QByteArray &userPassword, const QByteArray &ownerPassword)
{
    // Only the first 127 bytes of a password count.
    const QByteArray user = userPassword.left(127);
    const QByteArray owner = ownerPassword.left(127);
    const auto *userBytes = reinterpret_cast<const uint8_t *>(user.constData());
    const auto *ownerBytes = reinterpret_cast<const uint8_t *>(owner.constData());
    // The file key is random; each password keeps a copy of it under a key hashed from the
    // password with a salt of its own. U and O are each a hash, a validation salt and a key
    // salt; the owner's hashes take the 48 bytes of U in.
    randomBytes(m_fileKey, 32);
    // Four salts of 8 bytes: user check at 0, user key at 8, owner check at 16, owner key at 24.
    // The copies of 16 bytes below therefore take a check salt and a key salt together.
    uint8_t salts[32];
    randomBytes(salts, sizeof salts);
    uint8_t key[32];
    hashR6(userBytes, size_t(user.size()), salts, nullptr, m_u);
    std::memcpy(m_u + 32, salts, 16);
    hashR6(userBytes, size_t(user.size()), salts + 8, nullptr, key);
    sealFileKey(key, m_fileKey, m_ue);
    // U has to be complete, salts included, before this point, because both owner hashes read all
    // 48 bytes of it.
    hashR6(ownerBytes, size_t(owner.size()), salts + 16, m_u, m_o);
    std::memcpy(m_o + 32, salts + 16, 16);
    hashR6(ownerBytes, size_t(owner.size()), salts + 24, m_u, key);
    sealFileKey(key, m_fileKey, m_oe);
    wipeSecret(key, sizeof key);

    // Perms: P (low byte first) extended with 0xff, 'T' for encrypted metadata, "adb" and
    // four random bytes, one block of AES-256 under the file key, so a reader can tell
    // that P was not changed.
    uint8_t block[16];
    // For P = -3904 the block starts c0 f0 ff ff, followed by four bytes of ff.
    const uint32_t p = uint32_t(m_p);
    for (int i = 0; i < 4; ++i) {
        block[i] = uint8_t(p >> (8 * i));
        block[4 + i] = 0xff;
    }
    // The T is fixed because this writer always encrypts metadata; ComputeEncryptionKey passes
    // true for the same reason, and the dictionary leaves /EncryptMetadata at its default.
    std::memcpy(block + 8, "Tadb", 4);
    randomBytes(block + 12, 4);
    aes_context_t aes;
    aesSetEncryptKey(&aes, m_fileKey, 256);
    aesCryptBlock(&aes, AesEncrypt, block, m_perms);
    wipeSecret(&aes, sizeof aes);
    m_rc4KeyLength = 0;
}

void PdfEncrypt::ComputeOwnerKey(const uint8_t userPad[32], const uint8_t ownerPad[32])
{
    // Encrypts the padded user password under a key from the owner password.
    // PdfDecryptor::CheckOwnerPassword reverses this to get from the owner password to the file
    // key.
    standardOwnerValue(ownerPad, userPad, Revision(), m_keyLength, m_o);
}

// Needs m_o, m_p and m_documentId to be set. U is computed last because it is made from the
// finished file key.
void PdfEncrypt::ComputeEncryptionKey(const uint8_t userPad[32])
{
    uint8_t key[16];
    standardFileKey(userPad, m_o, m_p, m_documentId, Revision(), m_keyLength, true, key);
    std::memcpy(m_fileKey, key, size_t(m_keyLength));
    wipeSecret(key, sizeof key);
    standardUserValue(m_fileKey, m_keyLength, Revision(), m_documentId, m_u);
}

// Must match PdfDecryptor::ObjectKey byte for byte, or the file cannot be read back. Type 5 does
// not come here, since it uses the file key directly. The length returned is 10 for a 5-byte file
// key and 16 for a 16-byte one.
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
    // A false result means that the data are still plaintext; AES types go through EncryptBuffer
    // instead. Empty data count as success.
    if (m_type == 4 || m_type == 5) {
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
    if (m_type != 4 && m_type != 5) {
        QByteArray out = data;
        out.detach();
        Encrypt(objectNumber, generation, reinterpret_cast<uint8_t *>(out.data()), int(out.size()));
        return out;
    }
    // AES-128 derives a key per object; AES-256 uses the file key for every object.
    uint8_t key[32];
    if (m_type == 5)
        std::memcpy(key, m_fileKey, 32);
    else
        ObjectKey(objectNumber, generation, key);
    uint8_t iv[16];
    randomBytes(iv, sizeof iv);
    // Set up again for each call, because the IV is new each time and for type 4 the key differs
    // by object.
    m_aes->Setup(AesContext::ModeCbc, 0, key, m_type == 5 ? AesContext::Key256 : AesContext::Key128,
                 iv);
    wipeSecret(key, sizeof key);
    // IV, the whole blocks, and one more block that holds the remainder and the padding: 20 bytes
    // give 48, 32 give 64, and empty data give 32.
    QByteArray out(16 + 16 * (data.size() / 16) + 16, '\0');
    std::memcpy(out.data(), iv, 16);
    uint8_t *cipher = reinterpret_cast<uint8_t *>(out.data()) + 16;
    if (data.isEmpty()) {
        // Only a block of padding; EncryptPadded takes no empty input.
        uint8_t block[16];
        // Sixteen padding bytes of value 16, combined with the IV by hand because a single block
        // is encrypted here without the chaining step.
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
    // The lower limit of 1 also keeps a length of 0 from matching the mark of an empty cache.
    keyLength = std::clamp(keyLength, 1, 16);
    rc4_state_t state;
    // Consecutive calls with the same key, such as several strings of one object, skip the key
    // setup. The key stream still starts from the beginning, because the cached table is the one
    // from before any output.
    if (keyLength == m_rc4KeyLength && std::memcmp(key, m_rc4Key, size_t(keyLength)) == 0) {
        std::memcpy(state.s, m_rc4State, 256);
        state.i = state.j = 0;
    } else {
        rc4Init(&state, key, size_t(keyLength));
        std::memcpy(m_rc4Key, key, size_t(keyLength));
        m_rc4KeyLength = keyLength;
        // Saved before rc4Crypt runs, since encrypting permutes the table.
        std::memcpy(m_rc4State, state.s, 256);
    }
    if (inputLength > 0)
        rc4Crypt(&state, output, input, size_t(inputLength));
    wipeSecret(&state, sizeof state);
}

int PdfEncrypt::Revision() const
{
    // Types map to revision and version as follows: 2 to R 2 and V 1, 3 to R 3 and V 2, 4 to R 4
    // and V 4, 5 to R 6 and V 5.
    return m_type == 5 ? 6 : m_type == 4 ? 4 : m_type == 3 ? 3 : 2;
}

int PdfEncrypt::Version() const
{
    return m_type == 5 ? 5 : m_type == 4 ? 4 : m_type == 3 ? 2 : 1;
}

QByteArray PdfEncrypt::EncryptDictionary() const
{
    QByteArray out = "<</Filter/Standard";
    out += "/V " + QByteArray::number(Version()) + "/R " + QByteArray::number(Revision());
    // This length is in bits, whereas the /Length inside the crypt filters below is in bytes: 128
    // here goes with 16 there.
    out += "/Length " + QByteArray::number(m_keyLength * 8);
    if (m_type == 4) {
        out += "/CF<</StdCF<</Type/CryptFilter/CFM/AESV2/AuthEvent/DocOpen/Length 16>>>>"
               "/StmF/StdCF/StrF/StdCF";
    } else if (m_type == 5) {
        out += "/CF<</StdCF<</Type/CryptFilter/CFM/AESV3/AuthEvent/DocOpen/Length 32>>>>"
               "/StmF/StdCF/StrF/StdCF";
    }
    out += "\n/P " + QByteArray::number(m_p);
    // Written in hexadecimal because the values are arbitrary bytes that would need escaping in a
    // literal string. The strings of this dictionary must stay unencrypted, as a reader needs them
    // to obtain the key.
    out += "\n/O <" + O().toHex().toUpper() + ">";
    out += "\n/U <" + U().toHex().toUpper() + ">";
    if (m_type == 5) {
        out += "\n/OE <" + OE().toHex().toUpper() + ">";
        out += "\n/UE <" + UE().toHex().toUpper() + ">";
        out += "\n/Perms <" + Perms().toHex().toUpper() + ">";
    }
    out += "\n>>";
    return out;
}
