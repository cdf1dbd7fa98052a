/*
 * Derives a 32-byte hash from a password by repeated encryption and hashing. A first SHA-256 gives
 * K; each round then builds a long buffer from K, encrypts it under K, and hashes the ciphertext
 * into the next K. The ciphertext also picks the digest and decides when to stop, so the rounds
 * must run strictly in sequence.
 */
#include "pdf/crypt/HashR6.h"

#include "pdf/crypt/Aes.h"
#include "pdf/crypt/Sha256.h"
#include "pdf/crypt/Sha512.h"

#include <cstring>
#include <vector>

void hashR6(const uint8_t *password, size_t passwordLength, const uint8_t salt[8],
            const uint8_t *userData, uint8_t out[32])
{
    const size_t userLength = userData ? 48 : 0;
    // Sized for the longest digest, SHA-512; kLength tells how many bytes are current.
    uint8_t k[64];
    size_t kLength = 32;
    sha256_context_t sha;
    sha256Init(&sha);
    sha256Update(&sha, password, passwordLength);
    sha256Update(&sha, salt, 8);
    if (userData)
        sha256Update(&sha, userData, 48);
    sha256Final(&sha, k);

    std::vector<uint8_t> k1;
    std::vector<uint8_t> e;
    for (int round = 0;; ++round) {
        // Here round is the number of rounds done. After 64 the last byte must be at most 32,
        // after 65 at most 33; by 287 the limit is 255, so the loop must end.
        if (round >= 64 && !e.empty() && int(e.back()) <= round - 32)
            break;
        // K1: 64 copies of password, K and the user data; its length is a multiple of 64,
        // so it encrypts in whole AES blocks.
        const size_t unit = passwordLength + kLength + userLength;
        // A 10-byte password with a 32-byte K and no user data gives 42 * 64 = 2688 bytes, or 168
        // AES blocks.
        k1.resize(unit * 64);
        for (int i = 0; i < 64; ++i) {
            uint8_t *p = k1.data() + size_t(i) * unit;
            std::memcpy(p, password, passwordLength);
            std::memcpy(p + passwordLength, k, kLength);
            if (userData)
                std::memcpy(p + passwordLength + kLength, userData, 48);
        }
        e.resize(k1.size());
        aes_context_t aes;
        // The first 16 bytes of K are the key and the next 16 the IV; even the shortest digest
        // supplies both.
        aesSetEncryptKey(&aes, k, 128);
        uint8_t iv[16];
        std::memcpy(iv, k + 16, 16);
        aesCryptCbc(&aes, AesEncrypt, k1.size(), iv, k1.data(), e.data());
        // The first 16 bytes as a big number, modulo 3: the same as their sum modulo 3.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += e[size_t(i)];
        switch (sum % 3) {
        case 0:
            sha256Init(&sha);
            sha256Update(&sha, e.data(), e.size());
            sha256Final(&sha, k);
            kLength = 32;
            break;
        case 1: {
            sha512_context_t ctx;
            sha384Init(&ctx);
            sha512Update(&ctx, e.data(), e.size());
            sha512Final(&ctx, k);
            kLength = 48;
            break;
        }
        default: {
            sha512_context_t ctx;
            sha512Init(&ctx);
            sha512Update(&ctx, e.data(), e.size());
            sha512Final(&ctx, k);
            kLength = 64;
            break;
        }
        }
    }
    std::memcpy(out, k, 32);
    // The intermediate values are derived from the password.
    std::memset(k, 0, sizeof k);
    std::memset(k1.data(), 0, k1.size());
    std::memset(e.data(), 0, e.size());
}
