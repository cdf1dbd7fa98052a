#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// SHA-256 message digest (FIPS 180-2).

struct sha256_context_t
{
    uint32_t state[8];
    uint32_t count[2]; // number of bytes absorbed, low word first
    uint8_t buffer[64]; // input block being filled
};

void sha256Init(sha256_context_t *ctx);
void sha256Update(sha256_context_t *ctx, const uint8_t *data, size_t length);
// Pads, writes the 32-byte digest and clears the context.
void sha256Final(sha256_context_t *ctx, uint8_t digest[32]);
void sha256Transform(uint32_t state[8], const uint8_t block[64]);

// Digest of a whole byte array (32 bytes).
QByteArray sha256Digest(const QByteArray &data);
