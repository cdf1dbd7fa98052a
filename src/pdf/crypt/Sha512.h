#pragma once

#include <cstddef>
#include <cstdint>

// SHA-512 and SHA-384 message digests (FIPS 180-4). SHA-384 is SHA-512 with other initial
// values, cut to 48 bytes.

struct sha512_context_t
{
    uint64_t state[8];
    uint64_t count; // number of bytes absorbed
    uint8_t buffer[128]; // input block being filled
    int digestLength; // 64 or 48
};

void sha512Init(sha512_context_t *ctx);
void sha384Init(sha512_context_t *ctx);
void sha512Update(sha512_context_t *ctx, const uint8_t *data, size_t length);
// Pads, writes the digest (64 bytes, or 48 after sha384Init) and clears the context.
void sha512Final(sha512_context_t *ctx, uint8_t *digest);
