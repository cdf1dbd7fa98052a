#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Pieces shared by the reading and the writing side of the standard security handler.

// The published 32-byte string that pads every password.
inline constexpr uint8_t kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The first 32 password bytes, filled up to 32 with the padding string.
inline void padPassword(const QByteArray &password, uint8_t out[32])
{
    const int n = std::min<int>(int(password.size()), 32);
    if (n > 0)
        std::memcpy(out, password.constData(), size_t(n));
    std::memcpy(out + n, kPasswordPadding, size_t(32 - n));
}

// Wipes a buffer that held a key or password so it does not linger in memory.
inline void wipeSecret(void *data, size_t length)
{
    volatile uint8_t *p = static_cast<volatile uint8_t *>(data);
    while (length--)
        *p++ = 0;
}

// Revisions 2 to 4 of the standard security handler. keyLength is the file key's length in
// bytes (5 for revision 2, 5..16 after); every output buffer holds 32 bytes (16 for a key).

// The file key from the padded user password, the O and P values and the first /ID string.
// encryptMetadata false (revision 4 only) adds the four 0xff bytes.
void standardFileKey(const uint8_t userPad[32], const uint8_t o[32], int32_t p,
                     const QByteArray &documentId, int revision, int keyLength,
                     bool encryptMetadata, uint8_t key[16]);
// The U value for a file key: the padding encrypted (revision 2), or the digest of the
// padding and /ID encrypted 20 times and padded to 32 bytes (revisions 3 and 4, where only
// the first 16 bytes count).
void standardUserValue(const uint8_t *fileKey, int keyLength, int revision,
                       const QByteArray &documentId, uint8_t u[32]);
// The O value: the padded user password encrypted with a key from the padded owner password.
void standardOwnerValue(const uint8_t ownerPad[32], const uint8_t userPad[32], int revision,
                        int keyLength, uint8_t o[32]);
// The reverse of standardOwnerValue: the padded user password held in O.
void standardUserPadFromOwner(const uint8_t ownerPad[32], const uint8_t o[32], int revision,
                              int keyLength, uint8_t userPad[32]);
