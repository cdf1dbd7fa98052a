#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// MD5 message digest (RFC 1321).

struct md5_context_t
{
    uint32_t state[4]; // A, B, C, D
    uint32_t count[2]; // number of bits absorbed, low word first
    uint8_t buffer[64]; // input block being filled
};

void md5Init(md5_context_t *ctx);
void md5Update(md5_context_t *ctx, const uint8_t *data, size_t length);
// Pads, writes the 16-byte digest and clears the context.
void md5Final(md5_context_t *ctx, uint8_t digest[16]);
// One compression of a 64-byte block into the state.
void md5Transform(uint32_t state[4], const uint8_t block[64]);

// Digest of a whole byte array (16 bytes).
QByteArray md5Digest(const QByteArray &data);

// The writer's MD5 context: the same function behind a small class.
class Md5Context
{
public:
    Md5Context();

    void Init();
    void Update(const uint8_t *data, size_t length);
    void Update(const QByteArray &data);
    void Transform(const uint8_t block[64]);
    void Final(uint8_t digest[16]);

private:
    md5_context_t m_ctx;
};
