/*
 * Derives the values that tie passwords to an encrypted document, using MD5 to make keys and RC4
 * to encrypt with them. For a new document the order matters: the owner value comes first because
 * the file key hashes it, and the user value last because it is encrypted with the file key. When
 * opening with the owner password, the padded user password is recovered from the owner value and
 * can then go into the file key derivation.
 */
#include "pdf/crypt/StandardSecurity.h"

#include "pdf/crypt/Md5.h"
#include "pdf/crypt/Rc4.h"

namespace {

// data and digest may overlap, as in the repeated hashing below: the input is absorbed before the
// digest is written.
void md5Once(const uint8_t *data, size_t length, uint8_t digest[16])
{
    md5_context_t md5;
    md5Init(&md5);
    md5Update(&md5, data, length);
    md5Final(&md5, digest);
}

void rc4Once(const uint8_t *key, int keyLength, uint8_t *data, int length)
{
    rc4_state_t state;
    rc4Init(&state, key, size_t(keyLength));
    rc4Crypt(&state, data, data, size_t(length));
    wipeSecret(&state, sizeof state);
}

// Keeps the length within the 16 bytes of an MD5 digest, which is also the size of the key array
// in rc4Passes.
int clampKeyLength(int keyLength)
{
    return std::clamp(keyLength, 1, 16);
}

// The RC4 key that encrypts and decrypts O: the digest of the padded owner password,
// hashed 50 more times from revision 3 on.
void ownerKey(const uint8_t ownerPad[32], int revision, uint8_t digest[16])
{
    md5Once(ownerPad, 32, digest);
    if (revision >= 3) {
        for (int i = 0; i < 50; ++i)
            md5Once(digest, 16, digest);
    }
}

// From revision 3 on, data are encrypted 20 times, each time with the key XORed with the
// pass number (passes 0..19 to encrypt, 19..0 to decrypt; RC4 is its own inverse).
void rc4Passes(const uint8_t *baseKey, int keyLength, uint8_t *data, int length, bool reverse)
{
    uint8_t key[16];
    for (int i = 0; i < 20; ++i) {
        const int pass = reverse ? 19 - i : i;
        // In pass 3, for example, a key byte 0x28 becomes 0x2b; pass 0 uses the base key
        // unchanged.
        for (int k = 0; k < keyLength; ++k)
            key[k] = uint8_t(baseKey[k] ^ pass);
        rc4Once(key, keyLength, data, length);
    }
    wipeSecret(key, sizeof key);
}

} // namespace

void standardFileKey(const uint8_t userPad[32], const uint8_t o[32], int32_t p,
                     const QByteArray &documentId, int revision, int keyLength,
                     bool encryptMetadata, uint8_t key[16])
{
    keyLength = clampKeyLength(keyLength);
    md5_context_t md5;
    md5Init(&md5);
    md5Update(&md5, userPad, 32);
    md5Update(&md5, o, 32);
    // Lowest byte first on every machine: p = -4 gives fc ff ff ff.
    const uint8_t pBytes[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
    md5Update(&md5, pBytes, 4);
    md5Update(&md5, reinterpret_cast<const uint8_t *>(documentId.constData()),
              size_t(documentId.size()));
    if (revision >= 4 && !encryptMetadata) {
        const uint8_t ff[4] = {0xff, 0xff, 0xff, 0xff};
        md5Update(&md5, ff, 4);
    }
    uint8_t digest[16];
    md5Final(&md5, digest);
    if (revision >= 3) {
        // Only the first keyLength bytes are rehashed here, whereas ownerKey rehashes all 16;
        // swapping the two would yield different keys.
        for (int i = 0; i < 50; ++i)
            md5Once(digest, size_t(keyLength), digest);
    }
    // All 16 bytes are copied even for a shorter key, so the caller's buffer must hold 16 and use
    // the first keyLength.
    std::memcpy(key, digest, 16);
    wipeSecret(digest, sizeof digest);
}

void standardUserValue(const uint8_t *fileKey, int keyLength, int revision,
                       const QByteArray &documentId, uint8_t u[32])
{
    keyLength = clampKeyLength(keyLength);
    // In revision 2 the identifier plays no part in this value.
    if (revision == 2) {
        std::memcpy(u, kPasswordPadding, 32);
        rc4Once(fileKey, keyLength, u, 32);
        return;
    }
    md5_context_t md5;
    md5Init(&md5);
    md5Update(&md5, kPasswordPadding, 32);
    md5Update(&md5, reinterpret_cast<const uint8_t *>(documentId.constData()),
              size_t(documentId.size()));
    md5Final(&md5, u);
    rc4Passes(fileKey, keyLength, u, 16, false);
    // The last 16 bytes are arbitrary; the padding's own fill them.
    std::memcpy(u + 16, kPasswordPadding + 16, 16);
}

void standardOwnerValue(const uint8_t ownerPad[32], const uint8_t userPad[32], int revision,
                        int keyLength, uint8_t o[32])
{
    keyLength = clampKeyLength(keyLength);
    uint8_t digest[16];
    ownerKey(ownerPad, revision, digest);
    // o starts as the plain padded user password and is encrypted in place.
    std::memcpy(o, userPad, 32);
    if (revision == 2)
        rc4Once(digest, keyLength, o, 32);
    else
        rc4Passes(digest, keyLength, o, 32, false);
    wipeSecret(digest, sizeof digest);
}

void standardUserPadFromOwner(const uint8_t ownerPad[32], const uint8_t o[32], int revision,
                              int keyLength, uint8_t userPad[32])
{
    keyLength = clampKeyLength(keyLength);
    uint8_t digest[16];
    ownerKey(ownerPad, revision, digest);
    std::memcpy(userPad, o, 32);
    if (revision == 2)
        rc4Once(digest, keyLength, userPad, 32);
    else
        rc4Passes(digest, keyLength, userPad, 32, true);
    // The digest is key material, so it is wiped before returning.
    wipeSecret(digest, sizeof digest);
}
