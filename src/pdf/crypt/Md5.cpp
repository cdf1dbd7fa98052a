/*
 * Computes MD5 digests in one call or piece by piece. Init sets the start state, Update counts the
 * message bits and compresses whole 64-byte blocks while the rest waits in the buffer, and Final
 * pads, appends the length and writes the digest. The class and md5Digest are thin wrappers over
 * the same context functions. Final wipes the context, so Init has to run again before the next
 * message.
 */
#include "pdf/crypt/Md5.h"
#include "pdf/crypt/DigestBlocks.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left rotation for each step, in four groups of sixteen. The values lie between 4 and 23, so rotl
// never shifts by 0 or 32.
constexpr int kShift[64]
    = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
       14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
       4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

} // namespace

void md5Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembles the words low byte first, which gives the same result on any host byte order.
        x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8
            | uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of sixteen steps reads every word once, in its own order. Here steps 16
            // and 17 take words 1 and 6; step 32 below starts at word 5 and step 48 at word 0.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d is kept because it becomes the new a, while the update of b still needs the
        // old a.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + kSine[i] + x[g], kShift[i]);
        a = t;
    }
    // Adding to the old state, not replacing it, chains this block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5Init(md5_context_t *ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void md5Update(md5_context_t *ctx, const uint8_t *data, size_t length)
{
    if (!data || length == 0)
        return;
    // The fill level must be taken before the count moves on. The count is in bits, low word
    // first: 520 bits are 65 bytes, so 1 byte is waiting in the buffer.
    const size_t used = (ctx->count[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + uint64_t(length) * 8;
    ctx->count[0] = uint32_t(bits);
    ctx->count[1] = uint32_t(bits >> 32);
    absorbDigestBlocks(ctx->buffer, used, data, length,
                       [ctx](const uint8_t *block) { md5Transform(ctx->state, block); });
}

void md5Final(md5_context_t *ctx, uint8_t digest[16])
{
    // The length is saved first because feeding the padding through md5Update raises the count.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = uint8_t(ctx->count[0] >> (8 * i));
        bits[4 + i] = uint8_t(ctx->count[1] >> (8 * i));
    }
    const size_t used = (ctx->count[0] >> 3) & 63;
    // With 55 bytes waiting, one padding byte is enough. With 60 the length no longer fits, so 60
    // padding bytes run into a second block: 60 + 60 + 8 = 128. The most needed is 64, at 56
    // waiting bytes.
    const size_t padLength = digestPadLength(used);
    uint8_t padding[64] = {0x80};
    md5Update(ctx, padding, padLength);
    md5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = uint8_t(ctx->state[i] >> (8 * k));
    }
    std::memset(ctx, 0, sizeof *ctx);
}

QByteArray md5Digest(const QByteArray &data)
{
    md5_context_t ctx;
    md5Init(&ctx);
    md5Update(&ctx, reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
    QByteArray out(16, '\0');
    md5Final(&ctx, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

Md5Context::Md5Context()
{
    md5Init(&m_ctx);
}

void Md5Context::Init()
{
    md5Init(&m_ctx);
}

void Md5Context::Update(const uint8_t *data, size_t length)
{
    md5Update(&m_ctx, data, length);
}

void Md5Context::Update(const QByteArray &data)
{
    md5Update(&m_ctx, reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()));
}

// Changes the state alone; the block is not counted, so the length that Final appends leaves it
// out.
void Md5Context::Transform(const uint8_t block[64])
{
    md5Transform(m_ctx.state, block);
}

void Md5Context::Final(uint8_t digest[16])
{
    md5Final(&m_ctx, digest);
}
