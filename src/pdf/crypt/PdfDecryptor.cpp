/*
 * Opens PDF data protected by a password: it parses the encryption dictionary, checks a password
 * against it and decrypts strings and streams. The constructor validates the entries and settles
 * the method for each kind of data; Authenticate then tries the password as user and as owner and
 * leaves the file key in m_fileKey; after that ObjectKey mixes in the object's number and
 * DecryptWith or Encrypt runs the cipher. Problems met while parsing gather in Fail, which clears
 * m_ok and so makes Authenticate refuse every password. Before a successful Authenticate, data
 * pass through unchanged.
 */
#include "pdf/crypt/PdfDecryptor.h"

#include "core/DebugLog.h"
#include "core/gfx_geometry.h"
#include "pdf/PdfObject.h"
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/HashR6.h"
#include "pdf/crypt/Md5.h"
#include "pdf/crypt/Rc4.h"
#include "pdf/crypt/Sha256.h"
#include "pdf/crypt/StandardSecurity.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Accepts a null dictionary, so that lookups can be chained: with no /CF or no /DecodeParms the
// result is simply null, as for a missing key.
const PdfObject *entry(const PdfObject *dictionary, const QString &key)
{
    return dictionary ? PdfObject::Lookup(dictionary, key) : nullptr;
}

// On an infinite or NaN entry the value is stored but the result is false, so callers read it only
// after true. The integer conversions and the fmod on /P depend on a finite number.
bool numberEntry(const PdfObject *dictionary, const char *key, double *value)
{
    const PdfObject *o = entry(dictionary, key);
    if (!o || !o->IsNumber())
        return false;
    *value = static_cast<const PdfNumber *>(o)->value;
    return std::isfinite(*value);
}

QString tr(const char *text)
{
    return QCoreApplication::translate("PdfDecryptor", text);
}

// Copies a string entry into a zero-filled array of the given capacity. Returns 0 when
// the entry is no string, 1 when it fitted, 2 when it was longer and was cut.
int readStringEntry(const PdfObject *dictionary, const char *key, uint8_t *out, int capacity)
{
    const PdfObject *o = entry(dictionary, key);
    if (!o || !o->IsString())
        return 0;
    const QByteArray &bytes = static_cast<const PdfString *>(o)->bytes;
    // Bytes past n are not written. A short string therefore keeps the zeros that the member
    // arrays are initialised with.
    const int n = std::min<int>(int(bytes.size()), capacity);
    if (n > 0)
        std::memcpy(out, bytes.constData(), size_t(n));
    return bytes.size() > capacity ? 2 : 1;
}

// RC4 is its own inverse, so this serves both decryption and encryption. The state is built anew
// for each call because each string or stream starts at the beginning of its key stream.
void rc4Once(const uint8_t *key, int keyLength, uint8_t *data, int length)
{
    rc4_state_t state;
    rc4Init(&state, key, size_t(keyLength));
    rc4Crypt(&state, data, data, size_t(length));
    wipeSecret(&state, sizeof state);
}

} // namespace

PdfDecryptor::PdfDecryptor(const PdfObject *encrypt, const PdfObject *cryptFilters,
                           const uint8_t *id, int idLength)
{
    // A missing /ID is not an error: m_documentId stays empty and is handed to the key derivation
    // that way.
    if (id && idLength > 0)
        m_documentId = QByteArray(reinterpret_cast<const char *>(id), idLength);
    // Borrowed for ReadCryptFilter and the /CF loop below. Both ways out of the constructor reset
    // it, so no pointer into the caller's objects outlives the call.
    m_cryptFilters = cryptFilters;

    if (!encrypt || !encrypt->IsDictOrStream()) {
        Fail("PdfParser::SetupDecryptor: Illegal encryption dictionary.",
             tr("The encryption dictionary of the document is damaged."));
        m_cryptFilters = nullptr;
        return;
    }

    // Only the standard password handler is implemented; a public-key (certificate)
    // handler or any other one cannot be opened with a password.
    const PdfObject *filter = entry(encrypt, "Filter");
    // A /Filter that is missing or is no name is read as the standard handler; another name is
    // refused. Parsing goes on after the failure, so further problems still reach the log.
    if (filter && filter->IsName() && !PdfObject::IsNameOf(filter, "Standard")) {
        const QString name = PdfObject::TextOf(filter);
        Fail("PdfParser::SetupDecryptor: Unsupported security handler /" + name,
             tr("The document is encrypted with the security handler \"%1\", which this "
                "program does not support.")
                 .arg(name),
             true);
    }

    // These are read before the revision is known, so the results are kept and an overlong value
    // is judged once /R has been parsed.
    const int uState = readStringEntry(encrypt, "U", m_u, 48);
    const int oState = readStringEntry(encrypt, "O", m_o, 48);

    double value = 0;
    if (numberEntry(encrypt, "R", &value)) {
        m_r = gfx_float_to_int_saturated(value);
        if (m_r < 2 || m_r > 6) {
            Fail("PdfParser::SetupDecryptor: Unknown encryption type " + QString::number(m_r),
                 tr("The document is encrypted with revision %1 of the standard security "
                    "handler, which this program does not support.")
                     .arg(m_r),
                 true);
        }
    } else {
        Fail("PdfParser::SetupDecryptor: Illegal R value.");
    }

    // Revision 5 and 6 values are 48 bytes; some writers pad them (to 127 bytes), and only
    // the first 48 count. Older revisions have no such padding.
    if (uState == 2 && m_r < 5)
        Fail("PdfParser::SetupDecryptor: Invalid length of U value.");
    if (oState == 2 && m_r < 5)
        Fail("PdfParser::SetupDecryptor: Invalid length of O value.");

    if (numberEntry(encrypt, "V", &value)) {
        m_v = gfx_float_to_int_saturated(value);
        // Version 3 is missing from the list on purpose of the test: it is refused as unsupported,
        // just like 0 or 6.
        if (m_v != 1 && m_v != 2 && m_v != 4 && m_v != 5) {
            Fail("PdfParser::SetupDecryptor: Unsupported V value : " + QString::number(m_v),
                 tr("The document is encrypted with algorithm version %1, which this "
                    "program does not support.")
                     .arg(m_v),
                 true);
        }
    } else {
        Fail("PdfParser::SetupDecryptor: Illegal V value.");
    }

    if (numberEntry(encrypt, "P", &value)) {
        // Some writers store the unsigned form of the 32 bits; both mean the same bits.
        const double wrapped = std::fmod(std::trunc(value), 4294967296.0);
        // Worked example: 4294967292 stays as it is, while -4 becomes -4 + 4294967296 =
        // 4294967292; both end as the bits 0xFFFFFFFC and so as -4. The steps through 64 and 32
        // unsigned bits are needed because converting a double that is out of range straight to
        // int32_t is undefined.
        const int64_t bits = int64_t(wrapped < 0 ? wrapped + 4294967296.0 : wrapped);
        m_p = int32_t(uint32_t(bits));
    } else {
        // Below revision 5 the permission bits are hashed into the file key, so a guessed value
        // would make correct passwords fail.
        m_p = 0;
        Fail("PdfParser::SetupDecryptor: Illegal P value.");
    }

    // Without the entry the default true stays. The flag matters twice: it goes into
    // standardFileKey, and IsClearStream uses it to recognise metadata stored in clear.
    const PdfObject *meta = entry(encrypt, "EncryptMetadata");
    if (meta && meta->IsBoolean())
        m_encryptMetadata = static_cast<const PdfBoolean *>(meta)->value;

    if (m_r >= 5) {
        // UE and OE each hold the file key encrypted under a key hashed from one password, and
        // CheckPasswordR5 decrypts exactly 32 bytes of one of them. Unlike U and O, a longer value
        // is not cut but reported.
        const int ue = readStringEntry(encrypt, "UE", m_ue, 32);
        if (ue == 0)
            Fail("PdfParser::SetupDecryptor: Illegal UE value.");
        else if (ue == 2)
            Fail("PdfParser::SetupDecryptor: Invalid length of UE value.");
        const int oe = readStringEntry(encrypt, "OE", m_oe, 32);
        if (oe == 0)
            Fail("PdfParser::SetupDecryptor: Illegal OE value.");
        else if (oe == 2)
            Fail("PdfParser::SetupDecryptor: Invalid length of OE value.");
    }

    if (m_v == 1 || m_v == 2) {
        // These versions have no crypt filters, so one method covers all three kinds of data.
        m_streamMethod = m_stringMethod = m_embeddedMethod = PdfCryptRC4;
    } else if (m_v == 4 || m_v == 5) {
        // A missing /StmF or /StrF means the Identity filter: that data is stored in clear.
        m_streamMethod = ReadCryptFilter(entry(encrypt, "StmF"), &m_streamFilterBits);
        m_stringMethod = ReadCryptFilter(entry(encrypt, "StrF"), &m_stringFilterBits);
        // Embedded files follow /EFF, and the streams' filter when it is missing.
        if (const PdfObject *eff = entry(encrypt, "EFF")) {
            m_embeddedMethod = ReadCryptFilter(eff, &m_embeddedFilterBits);
        } else {
            m_embeddedMethod = m_streamMethod;
            // The length travels with the method, because the /Length fallback below takes the
            // largest of the three.
            m_embeddedFilterBits = m_streamFilterBits;
        }
        // A stream may name any filter of /CF in its own /Crypt filter (embedded files
        // often do); a method this reader lacks leaves such a stream undecoded.
        if (m_cryptFilters && m_cryptFilters->type == PdfTypeDictionary) {
            const auto &filters = static_cast<const PdfDictionary *>(m_cryptFilters)->entries;
            for (auto it = filters.cbegin(); it != filters.cend(); ++it) {
                // A filter without /CFM counts as None. Methods not listed are left out of the
                // table, which makes HasNamedFilter false for them. AESV3 is also left out below
                // revision 5, where the file key has at most 16 derived bytes and ObjectKey would
                // copy 32.
                const PdfObject *cfm = entry(it.value(), "CFM");
                const QString method = cfm && cfm->IsName() ? PdfObject::TextOf(cfm) : "None";
                if (method == "None")
                    m_namedMethods.insert(it.key(), PdfCryptNone);
                else if (method == "V2")
                    m_namedMethods.insert(it.key(), PdfCryptRC4);
                else if (method == "AESV2")
                    m_namedMethods.insert(it.key(), PdfCryptAESV2);
                else if (method == "AESV3" && m_r >= 5)
                    m_namedMethods.insert(it.key(), PdfCryptAESV3);
            }
        }
    }

    // Version 1 keeps these 40 bits; its /Length is not consulted.
    int bits = 40;
    if (m_v == 2 || m_v == 4) {
        if (numberEntry(encrypt, "Length", &value)) {
            bits = gfx_float_to_int_saturated(value);
            // Values under 40 are taken as bytes: 16 becomes 128 bits and 5 becomes 40, whereas 40
            // and above already count as bits.
            if (bits >= 0 && bits < 40)
                bits *= 8;
        } else if (m_v == 4
                   && (m_streamMethod != PdfCryptNone || m_stringMethod != PdfCryptNone
                       || m_embeddedMethod != PdfCryptNone)) {
            // /Length is optional for crypt filters: the filter's own length counts.
            const bool aes = m_streamMethod == PdfCryptAESV2 || m_stringMethod == PdfCryptAESV2
                || m_embeddedMethod == PdfCryptAESV2;
            // AESV2 fixes the length at 128 whatever the filters say. Otherwise the largest filter
            // length wins; a kind without a filter, or whose filter gives no length, contributes
            // 40.
            bits = aes ? 128
                       : std::max({m_streamFilterBits, m_stringFilterBits, m_embeddedFilterBits});
        } else if (m_v == 4) {
            bits = 128;
        } else {
            // V 2 without /Length: the format's default is 40 bits, but writers that leave
            // it out mostly use 128; Authenticate tries both.
            bits = 40;
            m_guessKeyLength = true;
        }
        // The reset to 40 keeps the key length usable as an array size even though the document is
        // already refused. A value of 256 passes here but is capped at 16 bytes further down.
        if (bits > 256 || bits < 40 || bits % 8 != 0) {
            Fail("PdfParser::SetupDecryptor: Illegal Length value.");
            bits = 40;
        }
    } else if (m_v == 5) {
        bits = 256;
    }
    m_keyLength = bits / 8;
    // Keys derived with MD5 have at most 16 bytes; revision 5 and 6 keys always have 32.
    if (m_r >= 5)
        m_keyLength = 32;
    else
        m_keyLength = std::min(m_keyLength, 16);

    // Version 5 and revisions 5 and 6 belong together: V 5 with R 4 fails, and so does V 4 with R
    // 6. Mixing them would pair an MD5 key of at most 16 bytes with code that expects 32.
    if (m_ok && (m_v == 5) != (m_r >= 5)) {
        Fail("PdfParser::SetupDecryptor: Revision " + QString::number(m_r)
                 + " does not match V value " + QString::number(m_v),
             tr("The encryption dictionary of the document is damaged."));
    }
    // ObjectKey copies 32 bytes of the file key for AESV3, but below revision 5 no more than 16 of
    // them are derived.
    if (m_ok && m_r < 5
        && (m_streamMethod == PdfCryptAESV3 || m_stringMethod == PdfCryptAESV3
            || m_embeddedMethod == PdfCryptAESV3)) {
        Fail("PdfParser::SetupDecryptor: AESV3 needs revision 5.",
             tr("The encryption dictionary of the document is damaged."));
    }
    m_cryptFilters = nullptr;
}

PdfDecryptor::~PdfDecryptor()
{
    // The file key has to stay in memory as long as the object does, because each decryption
    // starts from it.
    wipeSecret(m_fileKey, sizeof m_fileKey);
}

// Records a problem without stopping the caller, so one dictionary can log several. If a damaged
// /R is followed by an unsupported /V, the second text replaces the first; damage found after that
// changes nothing. An empty text stands for the general message.
void PdfDecryptor::Fail(const QString &logMessage, const QString &problem, bool unsupported)
{
    debugLog(logMessage);
    // The first reason is the one the user sees; an unsupported handler outranks damage.
    if (m_ok || (unsupported && !m_unsupported)) {
        m_problem = problem.isEmpty() ? tr("The encryption dictionary of the document is damaged.")
                                      : problem;
    }
    // Both flags change after the test above, which needs their earlier values to tell a first
    // failure from a later one.
    m_ok = false;
    m_unsupported = m_unsupported || unsupported;
}

// Resolves a filter name to its method and key length. The length is preset to 40 so that each
// early return leaves it defined. Needs m_cryptFilters, so it can run only inside the constructor.
PdfCryptMethod PdfDecryptor::ReadCryptFilter(const PdfObject *filterName, int *lengthBits)
{
    *lengthBits = 40;
    if (!filterName || !filterName->IsName() || PdfObject::IsNameOf(filterName, "Identity"))
        return PdfCryptNone;
    // The filter named by /StmF or /StrF; a name missing from /CF falls back to StdCF,
    // the one standard filter name.
    const PdfObject *filter = entry(m_cryptFilters, PdfObject::TextOf(filterName));
    if (!filter || !filter->IsDictOrStream())
        filter = entry(m_cryptFilters, "StdCF");
    if (!filter || !filter->IsDictOrStream()) {
        Fail("PdfParser::SetupDecryptor: Crypt filter /" + PdfObject::TextOf(filterName)
             + " not found.");
        return PdfCryptNone;
    }
    // A filter without /CFM, or with None, leaves its data in clear. An unknown method is a
    // failure rather than None, since treating ciphertext as plaintext would yield garbage.
    PdfCryptMethod method = PdfCryptNone;
    const PdfObject *cfm = entry(filter, "CFM");
    if (cfm && cfm->IsName()) {
        const QString name = PdfObject::TextOf(cfm);
        if (name == "V2") {
            method = PdfCryptRC4;
        } else if (name == "AESV2") {
            method = PdfCryptAESV2;
        } else if (name == "AESV3") {
            method = PdfCryptAESV3;
        } else if (name != "None") {
            Fail("PdfParser::SetupDecryptor: Unsupported crypt filter method /" + name,
                 tr("The document is encrypted with the method \"%1\", which this program "
                    "does not support.")
                     .arg(name),
                 true);
        }
    }
    double value = 0;
    if (numberEntry(filter, "Length", &value)) {
        int bits = gfx_float_to_int_saturated(value);
        // The same reading of small values as for the document's /Length: 16 means 128 bits and 32
        // means 256. The range is checked in the constructor, if the number is used there as the
        // key length.
        if (bits >= 0 && bits < 40)
            bits *= 8;
        if (bits % 8 != 0) {
            Fail("PdfParser::SetupDecryptor: Illegal Length value.");
            bits = 40;
        }
        *lengthBits = bits;
    }
    return method;
}

// Serves the revisions below 5, where m_keyLength is at most 16 and the copy stays within key. It
// overwrites m_fileKey even for a wrong password, which is why Authenticate wipes it after a
// failure.
void PdfDecryptor::ComputeFileKey(const uint8_t *password, int length)
{
    uint8_t padded[32];
    // fromRawData borrows the caller's bytes, so the password is not duplicated in another buffer;
    // they must stay alive during the call.
    padPassword(QByteArray::fromRawData(reinterpret_cast<const char *>(password), length), padded);
    uint8_t key[16];
    standardFileKey(padded, m_o, m_p, m_documentId, m_r, m_keyLength, m_encryptMetadata, key);
    std::memcpy(m_fileKey, key, size_t(m_keyLength));
    wipeSecret(padded, sizeof padded);
    wipeSecret(key, sizeof key);
}

// Below revision 5 a password cannot be compared directly: the file key is derived from it, the U
// value is computed again from that key, and the two U values are compared. On a match the right
// key is already in m_fileKey.
bool PdfDecryptor::CheckUserPassword(const uint8_t *password, int length)
{
    if (m_r >= 5)
        return CheckPasswordR5(password, length, false);
    ComputeFileKey(password, length);
    uint8_t value[32];
    standardUserValue(m_fileKey, m_keyLength, m_r, m_documentId, value);
    // From revision 3 on only the first 16 bytes of U are defined.
    return std::memcmp(value, m_u, m_r == 2 ? 32 : 16) == 0;
}

// Below revision 5, O holds the padded user password encrypted under a key from the owner
// password. Undoing that gives the user password, which is then checked in the normal way, so a
// match sets the same file key as the user password would.
bool PdfDecryptor::CheckOwnerPassword(const uint8_t *password, int length)
{
    if (m_r >= 5)
        return CheckPasswordR5(password, length, true);
    uint8_t padded[32];
    padPassword(QByteArray::fromRawData(reinterpret_cast<const char *>(password), length), padded);
    uint8_t user[32];
    standardUserPadFromOwner(padded, m_o, m_r, m_keyLength, user);
    // The recovered value is already in padded form with its full 32 bytes, so the padding step in
    // ComputeFileKey leaves it as it is.
    const bool ok = CheckUserPassword(user, 32);
    wipeSecret(padded, sizeof padded);
    wipeSecret(user, sizeof user);
    return ok;
}

// From revision 5 on the file key is not derived from the password but decrypted with it, so
// m_fileKey is written only after the password has matched.
bool PdfDecryptor::CheckPasswordR5(const uint8_t *password, int length, bool owner)
{
    // User: hash with the salts in U[32..47]. Owner: the salts in O[32..47], and the
    // 48 bytes of U enter both hashes. Revision 5 hashes once with SHA-256, revision 6
    // with its rounds of AES and SHA-2.
    const uint8_t *salts = owner ? m_o + 32 : m_u + 32;
    const uint8_t *expected = owner ? m_o : m_u;
    const uint8_t *userData = owner ? m_u : nullptr;
    uint8_t hash[32];
    // Each call overwrites hash. The result is first compared with the stored value and then, made
    // with the other salt, serves as an AES key.
    auto hashWith = [&](const uint8_t *salt) {
        if (m_r >= 6) {
            hashR6(password, size_t(length), salt, userData, hash);
            return;
        }
        sha256_context_t sha;
        sha256Init(&sha);
        sha256Update(&sha, password, size_t(length));
        sha256Update(&sha, salt, 8);
        if (userData)
            sha256Update(&sha, userData, 48);
        sha256Final(&sha, hash);
    };
    // The first salt, bytes 32 to 39, is for checking the password only.
    hashWith(salts);
    if (std::memcmp(hash, expected, 32) != 0)
        return false;

    // The second salt, bytes 40 to 47, gives a different hash that unlocks UE or OE. Because the
    // salts differ, the check value stored in the file does not reveal this key.
    hashWith(salts + 8);
    aes_context_t aes;
    aesSetDecryptKey(&aes, hash, 256);
    // The file key was encrypted with a zero IV and no padding; its 32 bytes are exactly two AES
    // blocks.
    uint8_t iv[16] = {};
    aesCryptCbc(&aes, AesDecrypt, 32, iv, owner ? m_oe : m_ue, m_fileKey);
    wipeSecret(hash, sizeof hash);
    wipeSecret(&aes, sizeof aes);
    return true;
}

bool PdfDecryptor::Authenticate(const QByteArray &password)
{
    // Cleared first, so a failed attempt after a successful one leaves the object unauthenticated.
    m_authenticated = false;
    m_owner = false;
    if (!m_ok)
        return false;
    // The cut at 127 bytes matters from revision 5 on; older revisions use no more than 32 bytes
    // of the padded password.
    const int length = std::min<int>(int(password.size()), 127);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(password.constData());
    const int keyLength = m_keyLength;
    // The second pass runs only if the key length is a guess: with version 2 and no /Length, 5
    // bytes are tried and then 16. In other cases the loop ends after one pass. The user check
    // comes first, so a password valid as both does not count as the owner's.
    for (int guess : {keyLength, 16}) {
        m_keyLength = guess;
        if (CheckUserPassword(bytes, length)) {
            m_authenticated = true;
        } else if (CheckOwnerPassword(bytes, length)) {
            m_authenticated = true;
            m_owner = true;
        }
        if (m_authenticated || !m_guessKeyLength || guess == 16)
            break;
    }
    if (!m_authenticated) {
        // Restores the first length so that the next attempt tries both again. After a success the
        // length that matched is kept, since ObjectKey depends on it.
        m_keyLength = keyLength;
        wipeSecret(m_fileKey, sizeof m_fileKey);
    }
    return m_authenticated;
}

bool PdfDecryptor::Authenticate(const QString &password)
{
    QByteArray bytes = m_r >= 5 ? password.toUtf8() : password.toLatin1();
    const bool ok = Authenticate(bytes);
    // Wipes the encoded copy made here; the QString itself remains the caller's concern.
    wipeSecret(bytes.data(), size_t(bytes.size()));
    return ok;
}

// Returns how many bytes of key are valid. With AESV3 the file key serves each object directly;
// the other methods hash it with the object's number and generation, so equal data in two objects
// encrypt differently.
int PdfDecryptor::ObjectKey(int objectNumber, int generation, PdfCryptMethod method,
                            uint8_t key[32]) const
{
    if (method == PdfCryptAESV3) {
        std::memcpy(key, m_fileKey, 32);
        return 32;
    }
    // Revision 4 files whose RC4 key is shorter than 16 bytes have their data encrypted
    // with the file key extended by zero bytes to 16 (their writer does so, and the
    // readers that open them follow it); the password checks use the key itself.
    const int extended = m_r == 4 ? std::max(m_keyLength, 16) : m_keyLength;
    // The zero fill provides the extension: a 5-byte key of revision 4 is hashed with 11 zero
    // bytes behind it, while in revisions 2 and 3 just the 5 bytes are.
    uint8_t fileKey[16] = {};
    std::memcpy(fileKey, m_fileKey, size_t(std::min(m_keyLength, 16)));
    md5_context_t md5;
    md5Init(&md5);
    md5Update(&md5, fileKey, size_t(std::min(extended, 16)));
    wipeSecret(fileKey, sizeof fileKey);
    // The low three bytes of the number and the low two of the generation, lowest first: object
    // 258, generation 0 gives 02 01 00 00 00.
    const uint8_t suffix[5]
        = {uint8_t(objectNumber), uint8_t(objectNumber >> 8), uint8_t(objectNumber >> 16),
           uint8_t(generation), uint8_t(generation >> 8)};
    md5Update(&md5, suffix, 5);
    if (method == PdfCryptAESV2)
        md5Update(&md5, reinterpret_cast<const uint8_t *>("sAlT"), 4);
    // The digest fills the first 16 bytes of key. RC4 uses five bytes more than the file key has,
    // up to 16: 5 gives 10, and 16 stays 16.
    md5Final(&md5, key);
    // AES-128 always takes the whole digest as its key.
    return method == PdfCryptAESV2 ? 16 : std::min(extended + 5, 16);
}

int PdfDecryptor::Decrypt(int objectNumber, int generation, uint8_t *data, int length,
                          DataKind kind) const
{
    return DecryptWith(objectNumber, generation, data, length, MethodOf(kind));
}

// An unknown filter name is treated as None: the data stay as they are and the full length comes
// back, so callers ask HasNamedFilter first.
int PdfDecryptor::DecryptNamed(int objectNumber, int generation, uint8_t *data, int length,
                               const QString &filterName) const
{
    return DecryptWith(objectNumber, generation, data, length,
                       m_namedMethods.value(filterName, PdfCryptNone));
}

int PdfDecryptor::DecryptWith(int objectNumber, int generation, uint8_t *data, int length,
                              PdfCryptMethod method) const
{
    if (!data || length <= 0)
        return 0;
    if (method == PdfCryptNone || !m_authenticated)
        return length;
    uint8_t key[32];
    const int keyLength = ObjectKey(objectNumber, generation, method, key);
    if (method == PdfCryptRC4) {
        rc4Once(key, keyLength, data, length);
        wipeSecret(key, sizeof key);
        return length;
    }
    // The smallest AES value is 32 bytes, an IV and one block, because even empty plaintext
    // carries a block of padding. On failure the buffer is left untouched and 0 is returned.
    if (length < 32 || length % 16 != 0) {
        debugLog(QString("PdfDecryptor::Decrypt: AES data of %1 bytes in object %2 is not an "
                         "IV and whole blocks.")
                     .arg(length)
                     .arg(objectNumber));
        wipeSecret(key, sizeof key);
        return 0;
    }
    aes_context_t aes;
    aesSetDecryptKey(&aes, key, keyLength * 8);
    wipeSecret(key, sizeof key);
    uint8_t iv[16];
    // The IV needs a copy because the plaintext is written over it. Output runs 16 bytes behind
    // input, which relies on aesCryptCbc working block by block from the front.
    std::memcpy(iv, data, 16);
    aesCryptCbc(&aes, AesDecrypt, size_t(length - 16), iv, data + 16, data);
    wipeSecret(&aes, sizeof aes);
    const int plainLength = length - 16;
    // The last byte gives the number of padding bytes: 48 bytes of input leave 32 of plaintext,
    // and a final 5 cuts that to 27. A final 16 on a single block gives an empty result.
    const int pad = data[plainLength - 1];
    if (pad < 1 || pad > 16) {
        // With an impossible padding count everything decrypted is kept, so that a badly padded
        // string is still readable.
        debugLog("aes string out of range");
        return plainLength;
    }
    return plainLength - pad;
}

QByteArray PdfDecryptor::Decrypt(int objectNumber, int generation, const QByteArray &data,
                                 DataKind kind) const
{
    QByteArray out = data;
    // QByteArray shares its buffer between copies; detaching keeps the in-place decryption away
    // from the caller's data.
    out.detach();
    const int n = Decrypt(objectNumber, generation, reinterpret_cast<uint8_t *>(out.data()),
                          int(out.size()), kind);
    out.truncate(n);
    return out;
}

QByteArray PdfDecryptor::Encrypt(int objectNumber, int generation, const QByteArray &data,
                                 DataKind kind) const
{
    const PdfCryptMethod method = MethodOf(kind);
    // Without an authenticated key the data also come back unencrypted, so Authenticate has to
    // succeed before this is used.
    if (method == PdfCryptNone || !m_authenticated)
        return data;
    uint8_t key[32];
    const int keyLength = ObjectKey(objectNumber, generation, method, key);
    QByteArray out;
    if (method == PdfCryptRC4) {
        out = data;
        out.detach();
        if (!out.isEmpty())
            rc4Once(key, keyLength, reinterpret_cast<uint8_t *>(out.data()), int(out.size()));
    } else {
        // A new IV for each call keeps equal plaintexts under one key from giving equal
        // ciphertexts. It is stored in front, where DecryptWith expects it: 20 bytes of data
        // become 16 of IV and 32 of ciphertext.
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        const QByteArray iv(reinterpret_cast<const char *>(words), 16);
        const QByteArray objectKey(reinterpret_cast<const char *>(key), keyLength);
        out = iv + aesCbcEncryptPadded(objectKey, iv, data);
    }
    wipeSecret(key, sizeof key);
    return out;
}

PdfCryptMethod PdfDecryptor::MethodOf(DataKind kind) const
{
    switch (kind) {
    case KindStream:
        return m_streamMethod;
    case KindEmbeddedFile:
        return m_embeddedMethod;
    // The default branch serves KindString.
    default:
        return m_stringMethod;
    }
}

// Decrypt does not consult this, so the caller has to ask before passing on a stream.
bool PdfDecryptor::IsClearStream(const PdfObject *streamDictionary) const
{
    if (!streamDictionary)
        return false;
    // Cross-reference streams are read before any key exists and are never encrypted.
    if (PdfObject::IsNameOf(entry(streamDictionary, "Type"), "XRef"))
        return true;
    if (!m_encryptMetadata && m_v >= 4
        && PdfObject::IsNameOf(entry(streamDictionary, "Type"), "Metadata"))
        return true;
    // A /Crypt filter comes first in the chain; without a /Name it is the Identity filter.
    const PdfObject *filter = entry(streamDictionary, "Filter");
    const PdfObject *params = entry(streamDictionary, "DecodeParms");
    // With a chain of filters only the first can be /Crypt, and its parameters are the first item
    // of a /DecodeParms array. A single dictionary is used as it stands.
    if (filter && filter->type == PdfTypeArray) {
        filter = PdfObject::ArrayItem(filter, 0);
        if (params && params->type == PdfTypeArray)
            params = PdfObject::ArrayItem(params, 0);
    }
    if (!PdfObject::IsNameOf(filter, "Crypt"))
        return false;
    // Missing parameters give a null name here and so count as Identity. Another name, such as
    // StdCF, returns false, and the stream has to be decrypted.
    const PdfObject *name = entry(params, "Name");
    return !name || PdfObject::IsNameOf(name, "Identity");
}
