#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// AES (FIPS 197) with 128-, 192- and 256-bit keys, single blocks and CBC mode.
// The S-boxes and round tables are constant tables computed at compile time, so any
// number of threads may set up keys and encrypt or decrypt at the same time.

enum AesDirection { AesDecrypt = 0, AesEncrypt = 1 };

// A key schedule for one direction.
struct aes_context_t
{
    int rounds; // 10, 12 or 14; 0 before a key was set
    uint32_t keys[60]; // expanded round keys
};

// Both return false and leave the context unchanged for key sizes other than 128, 192, 256.
bool aesSetEncryptKey(aes_context_t *ctx, const uint8_t *key, int keyBits);
// The equivalent inverse cipher's schedule: the encryption schedule in reverse round order,
// inner round keys passed through the inverse MixColumns.
bool aesSetDecryptKey(aes_context_t *ctx, const uint8_t *key, int keyBits);
// One 16-byte block; mode AesEncrypt or AesDecrypt must match the schedule.
void aesCryptBlock(const aes_context_t *ctx, int mode, const uint8_t input[16], uint8_t output[16]);
// CBC over length bytes (whole blocks only; a trailing partial block is left alone).
// The IV is updated to the last ciphertext block. When decrypting, each ciphertext block
// is saved before its plaintext is written, so output may equal input or start 16 bytes
// before it.
void aesCryptCbc(const aes_context_t *ctx, int mode, size_t length, uint8_t iv[16],
                 const uint8_t *input, uint8_t *output);

// AES-CBC with padding of 1 to 16 bytes of the pad length (PKCS #7). The key has 16, 24
// or 32 bytes and the IV 16; anything else gives an empty result.
QByteArray aesCbcEncryptPadded(const QByteArray &key, const QByteArray &iv,
                               const QByteArray &plain);
// The inverse; false (and *plain cleared) for wrong sizes or bad padding.
bool aesCbcDecryptPadded(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher,
                         QByteArray *plain);

// The writer's AES context.
class AesContext
{
public:
    enum Mode { ModeEcb = 0, ModeCbc = 1, ModeUnsupported = 2 };
    enum KeySize { Key128 = 0, Key192 = 1, Key256 = 2 };

    AesContext();

    // direction 0 encrypts, 1 decrypts. Returns 0, or -1 for a bad mode, -2 for a bad
    // direction, -3 for a bad key size, -4 for a null key. A null IV means all zeros.
    int Setup(int mode, int direction, const uint8_t *key, int keySize, const uint8_t *iv);
    void ExpandKey(const uint8_t *key);
    void InvertKey();
    void EncryptBlock(const uint8_t input[16], uint8_t output[16]) const;
    void DecryptBlock(const uint8_t input[16], uint8_t output[16]) const;
    // Encrypts length bytes with 1 to 16 padding bytes appended; output needs
    // 16 * (length / 16) + 16 bytes, which is the result. 0 for null input or length <= 0,
    // -5 when not set up for encryption, -1 for the unsupported mode.
    int EncryptPadded(const uint8_t *input, int length, uint8_t *output);

private:
    int m_state = 1;
    int m_mode = ModeEcb;
    int m_direction = 0;
    uint8_t m_iv[16] = {};
    int m_keyBits = 128;
    aes_context_t m_keys = {};
};
