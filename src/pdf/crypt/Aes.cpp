/*
 * Encrypts and decrypts with AES, as single blocks or CBC chains, using lookup tables that the
 * compiler fills in. Key setup expands the key into round keys, and setup for decryption then
 * reorders and transforms them, so a schedule serves one direction only. The block functions, the
 * CBC functions and the class at the end meet in cryptBlock, whose template parameter picks the
 * tables and the row shift. CBC keeps its state in the IV buffer, which moves on to the newest
 * ciphertext block. The class holds that buffer and its schedule between calls, so Setup must
 * succeed before EncryptPadded is used.
 */
#include "pdf/crypt/Aes.h"

#include <array>
#include <cstring>

namespace {

// Arithmetic in GF(2^8) with the polynomial x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t b)
{
    // Doubling pushes bit 7 out of the byte; folding in 0x1b reduces the result again, so 0x80
    // becomes 0x1b while 0x57 simply becomes 0xae.
    return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication: a is doubled for each bit of b and added by XOR where the bit is
// set. For 0x57 times 3 that is 0x57 ^ 0xae = 0xf9.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return uint8_t((x << n) | (x >> (8 - n)));
}

constexpr uint32_t rotr32(uint32_t x, int n)
{
    // The case n == 0 is separate because a shift of a 32-bit value by 32 is undefined; makeTables
    // does pass 0 for the first table of each set.
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

struct AesTables
{
    std::array<uint8_t, 256> sbox {};
    std::array<uint8_t, 256> invSbox {};
    // Each te entry joins the S-box with MixColumns, and each td entry the inverse S-box with the
    // inverse MixColumns. The first index is the row of the state that the byte comes from.
    std::array<std::array<uint32_t, 256>, 4> te {};
    std::array<std::array<uint32_t, 256>, 4> td {};
    std::array<uint32_t, 10> rcon {};
};

constexpr AesTables makeTables()
{
    AesTables t;
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse as x^254, then the affine transformation.
        uint8_t inv = 0;
        // Zero has no inverse and stays 0, which makes its S-box entry 0x63. For other values the
        // loop squares base and multiplies it in for each set bit of 254.
        if (x) {
            uint8_t result = 1;
            uint8_t base = uint8_t(x);
            int e = 254;
            while (e) {
                if (e & 1)
                    result = gmul(result, base);
                base = gmul(base, base);
                e >>= 1;
            }
            inv = result;
        }
        const uint8_t s
            = uint8_t(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.sbox[x] = s;
        t.invSbox[s] = uint8_t(x);
    }
    // A second pass is needed because invSbox is filled in S-box order and is complete only after
    // the first one.
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.sbox[x];
        const uint32_t e = uint32_t(gmul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8
            | uint32_t(gmul(s, 3));
        const uint8_t v = t.invSbox[x];
        const uint32_t d = uint32_t(gmul(v, 14)) << 24 | uint32_t(gmul(v, 9)) << 16
            | uint32_t(gmul(v, 13)) << 8 | uint32_t(gmul(v, 11));
        for (int k = 0; k < 4; ++k) {
            // The four tables hold the same column rotated by one more byte each. For x = 0 the
            // S-box gives 0x63, so te[0][0] is 0xc66363a5 and te[1][0] is 0xa5c66363.
            t.te[k][x] = rotr32(e, 8 * k);
            t.td[k][x] = rotr32(d, 8 * k);
        }
    }
    uint8_t r = 1;
    for (int i = 0; i < 10; ++i) {
        t.rcon[i] = uint32_t(r) << 24;
        r = xtime(r);
    }
    return t;
}

constexpr AesTables kTables = makeTables();

// A mistake in the table arithmetic stops the build here instead of giving wrong ciphertext at run
// time.
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed);
static_assert(kTables.invSbox[0x63] == 0x00);

inline uint32_t load32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void store32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t subWord(uint32_t w)
{
    const auto &s = kTables.sbox;
    return uint32_t(s[w >> 24]) << 24 | uint32_t(s[(w >> 16) & 0xff]) << 16
        | uint32_t(s[(w >> 8) & 0xff]) << 8 | uint32_t(s[w & 0xff]);
}

// Returns 0 for an unsupported key size, which the key setup functions take as their signal to
// refuse the key.
int roundsForBits(int keyBits)
{
    switch (keyBits) {
    case 128:
        return 10;
    case 192:
        return 12;
    case 256:
        return 14;
    default:
        return 0;
    }
}

// Writes 4 * (rounds + 1) words: 44, 52 or 60, the last filling aes_context_t::keys exactly. The
// size must have been checked before, since a keyBits below 32 would make nk zero and the
// remainder below undefined.
void expandEncryptKey(uint32_t *w, const uint8_t *key, int keyBits)
{
    const int nk = keyBits / 32;
    const int total = 4 * (roundsForBits(keyBits) + 1);
    for (int i = 0; i < nk; ++i)
        w[i] = load32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        // Rotating right by 24 bits is the one-byte left rotation of the key schedule. The rcon
        // index peaks at 9, for 128-bit keys at i = 40; longer keys use fewer entries. The extra
        // substitution at i % nk == 4 applies to 256-bit keys alone, where nk is 8.
        if (i % nk == 0)
            temp = subWord(rotr32(temp, 24)) ^ kTables.rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        w[i] = w[i - nk] ^ temp;
    }
}

// Turns an encryption schedule into the equivalent inverse cipher's schedule in place.
void invertSchedule(uint32_t *w, int rounds)
{
    // Swaps whole round keys from both ends and keeps the word order inside each. With 10 rounds
    // the key at word 20 is the middle one and stays.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
    }
    const auto &s = kTables.sbox;
    const auto &td = kTables.td;
    // The first and last round keys are left out because no MixColumns step lies next to them. The
    // td tables include the inverse S-box, so looking up s[...] first cancels it and leaves only
    // the inverse MixColumns.
    for (int i = 4; i < 4 * rounds; ++i) {
        const uint32_t v = w[i];
        w[i] = td[0][s[v >> 24]] ^ td[1][s[(v >> 16) & 0xff]] ^ td[2][s[(v >> 8) & 0xff]]
            ^ td[3][s[v & 0xff]];
    }
}

// One block through all rounds. The cipher and the equivalent inverse cipher differ only
// in their tables and in the direction rows are shifted: each output column takes its
// second and fourth rows from the next and previous input columns when encrypting, and
// from the previous and next ones when decrypting.
template<bool Inverse>
void cryptBlock(const uint32_t *rk, int rounds, const uint8_t in[16], uint8_t out[16])
{
    const auto &t = Inverse ? kTables.td : kTables.te;
    const auto &box = Inverse ? kTables.invSbox : kTables.sbox;
    // The column built from `own` with its neighbours `prev` and `next` and the opposite
    // column `opp`, through the round tables or (for the last round) the S-box alone.
    auto mix = [&t](uint32_t own, uint32_t prev, uint32_t opp, uint32_t next) {
        const uint32_t b = Inverse ? prev : next;
        const uint32_t d = Inverse ? next : prev;
        return t[0][own >> 24] ^ t[1][(b >> 16) & 0xff] ^ t[2][(opp >> 8) & 0xff] ^ t[3][d & 0xff];
    };
    auto last = [&box](uint32_t own, uint32_t prev, uint32_t opp, uint32_t next) {
        const uint32_t b = Inverse ? prev : next;
        const uint32_t d = Inverse ? next : prev;
        return uint32_t(box[own >> 24]) << 24 | uint32_t(box[(b >> 16) & 0xff]) << 16
            | uint32_t(box[(opp >> 8) & 0xff]) << 8 | uint32_t(box[d & 0xff]);
    };
    // The whole input is in s0 to s3 before anything is stored, so in and out may be the same
    // buffer.
    uint32_t s0 = load32(in) ^ rk[0];
    uint32_t s1 = load32(in + 4) ^ rk[1];
    uint32_t s2 = load32(in + 8) ^ rk[2];
    uint32_t s3 = load32(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // Each new column depends on all four old ones, so the results wait in t0 to t3 until the
        // round is complete.
        const uint32_t t0 = mix(s0, s3, s2, s1) ^ rk[0];
        const uint32_t t1 = mix(s1, s0, s3, s2) ^ rk[1];
        const uint32_t t2 = mix(s2, s1, s0, s3) ^ rk[2];
        const uint32_t t3 = mix(s3, s2, s1, s0) ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round skips MixColumns, which is why it uses the plain S-box through last() rather
    // than the round tables.
    rk += 4;
    store32(out, last(s0, s3, s2, s1) ^ rk[0]);
    store32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
    store32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
    store32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

void encryptBlock(const uint32_t *rk, int rounds, const uint8_t in[16], uint8_t out[16])
{
    cryptBlock<false>(rk, rounds, in, out);
}

void decryptBlock(const uint32_t *rk, int rounds, const uint8_t in[16], uint8_t out[16])
{
    cryptBlock<true>(rk, rounds, in, out);
}

} // namespace

bool aesSetEncryptKey(aes_context_t *ctx, const uint8_t *key, int keyBits)
{
    const int rounds = roundsForBits(keyBits);
    if (!rounds || !key)
        return false;
    expandEncryptKey(ctx->keys, key, keyBits);
    ctx->rounds = rounds;
    return true;
}

bool aesSetDecryptKey(aes_context_t *ctx, const uint8_t *key, int keyBits)
{
    const int rounds = roundsForBits(keyBits);
    if (!rounds || !key)
        return false;
    expandEncryptKey(ctx->keys, key, keyBits);
    // Must follow the expansion, since it rewrites the finished encryption schedule in place.
    invertSchedule(ctx->keys, rounds);
    ctx->rounds = rounds;
    return true;
}

void aesCryptBlock(const aes_context_t *ctx, int mode, const uint8_t input[16], uint8_t output[16])
{
    // Any mode other than AesEncrypt decrypts.
    if (mode == AesEncrypt)
        encryptBlock(ctx->keys, ctx->rounds, input, output);
    else
        decryptBlock(ctx->keys, ctx->rounds, input, output);
}

void aesCryptCbc(const aes_context_t *ctx, int mode, size_t length, uint8_t iv[16],
                 const uint8_t *input, uint8_t *output)
{
    uint8_t block[16];
    // With a length of 40 the loop handles bytes 0 to 31 and leaves the last 8 untouched.
    for (size_t pos = 0; pos + 16 <= length; pos += 16) {
        if (mode == AesEncrypt) {
            for (int k = 0; k < 16; ++k)
                block[k] = input[pos + k] ^ iv[k];
            // Encrypting straight into iv makes the new ciphertext block the chaining value for
            // the next round.
            encryptBlock(ctx->keys, ctx->rounds, block, iv);
            std::memcpy(output + pos, iv, 16);
        } else {
            uint8_t cipher[16];
            std::memcpy(cipher, input + pos, 16);
            decryptBlock(ctx->keys, ctx->rounds, cipher, block);
            for (int k = 0; k < 16; ++k)
                output[pos + k] = block[k] ^ iv[k];
            std::memcpy(iv, cipher, 16);
        }
    }
}

QByteArray aesCbcEncryptPadded(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    aes_context_t ctx;
    if (iv.size() != 16
        || !aesSetEncryptKey(&ctx, reinterpret_cast<const uint8_t *>(key.constData()),
                             int(key.size()) * 8))
        return {};
    // A full block of padding is added when the text already fills its last block, so the padding
    // can be told from data: 5 bytes get 11 more, 16 bytes get 16 more. Even empty text gives 16
    // bytes, so an empty result means refusal.
    const int pad = 16 - int(plain.size() % 16);
    QByteArray out = plain;
    out.append(pad, char(pad));
    uint8_t chain[16];
    // The chaining value changes during encryption, so it works on a copy and the caller's IV
    // stays as it was.
    std::memcpy(chain, iv.constData(), 16);
    uint8_t *data = reinterpret_cast<uint8_t *>(out.data());
    aesCryptCbc(&ctx, AesEncrypt, size_t(out.size()), chain, data, data);
    return out;
}

bool aesCbcDecryptPadded(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher,
                         QByteArray *plain)
{
    // Clearing first leaves *plain empty on each failing return, so it must not be the same object
    // as key, iv or cipher.
    plain->clear();
    aes_context_t ctx;
    if (iv.size() != 16 || cipher.isEmpty() || cipher.size() % 16 != 0
        || !aesSetDecryptKey(&ctx, reinterpret_cast<const uint8_t *>(key.constData()),
                             int(key.size()) * 8))
        return false;
    QByteArray out = cipher;
    uint8_t chain[16];
    std::memcpy(chain, iv.constData(), 16);
    uint8_t *data = reinterpret_cast<uint8_t *>(out.data());
    aesCryptCbc(&ctx, AesDecrypt, size_t(out.size()), chain, data, data);
    const int pad = uint8_t(out.at(out.size() - 1));
    if (pad < 1 || pad > 16)
        return false;
    // Each padding byte has to repeat the pad length: a last byte of 3 needs two more 3s before
    // it.
    for (qsizetype i = out.size() - pad; i < out.size(); ++i) {
        if (uint8_t(out.at(i)) != pad)
            return false;
    }
    out.chop(pad);
    *plain = out;
    return true;
}

AesContext::AesContext() = default;

int AesContext::Setup(int mode, int direction, const uint8_t *key, int keySize, const uint8_t *iv)
{
    // The arguments are checked before any member is written, so a refused call leaves an earlier
    // setup working. ModeUnsupported passes here and is turned down later by EncryptPadded.
    if (mode < ModeEcb || mode > ModeUnsupported)
        return -1;
    if (direction != 0 && direction != 1)
        return -2;
    if (keySize < Key128 || keySize > Key256)
        return -3;
    if (!key)
        return -4;
    m_mode = mode;
    m_direction = direction;
    m_keyBits = 128 + 64 * keySize;
    if (iv)
        std::memcpy(m_iv, iv, 16);
    else
        std::memset(m_iv, 0, 16);
    // ExpandKey reads m_keyBits, so that must be set first. InvertKey may run only once per
    // expansion, as a second call would transform the inner round keys again.
    ExpandKey(key);
    if (direction == 1)
        InvertKey();
    m_state = 0;
    return 0;
}

void AesContext::ExpandKey(const uint8_t *key)
{
    aesSetEncryptKey(&m_keys, key, m_keyBits);
}

void AesContext::InvertKey()
{
    invertSchedule(m_keys.keys, m_keys.rounds);
}

// Works on the bare block, without regard to mode or IV, and needs the schedule of direction 0;
// DecryptBlock needs that of direction 1.
void AesContext::EncryptBlock(const uint8_t input[16], uint8_t output[16]) const
{
    encryptBlock(m_keys.keys, m_keys.rounds, input, output);
}

void AesContext::DecryptBlock(const uint8_t input[16], uint8_t output[16]) const
{
    decryptBlock(m_keys.keys, m_keys.rounds, input, output);
}

int AesContext::EncryptPadded(const uint8_t *input, int length, uint8_t *output)
{
    if (!input || length <= 0)
        return 0;
    if (m_state != 0 || m_direction != 0)
        return -5;
    if (m_mode == ModeUnsupported)
        return -1;
    const int whole = 16 * (length / 16);
    const int pad = 16 - length % 16;
    uint8_t block[16];
    // The bound includes whole, so one more block follows the full ones and takes the remaining
    // input plus padding. For length 20, whole is 16 and pad is 12: the second block holds 4 input
    // bytes and 12 padding bytes, and 32 is returned.
    for (int pos = 0; pos <= whole; pos += 16) {
        for (int k = 0; k < 16; ++k) {
            const uint8_t b = pos + k < length ? input[pos + k] : uint8_t(pad);
            block[k] = m_mode == ModeCbc ? uint8_t(b ^ m_iv[k]) : b;
        }
        encryptBlock(m_keys.keys, m_keys.rounds, block, output + pos);
        // The chaining value stays in m_iv after the call, so another CBC call continues the chain
        // until Setup loads a new IV.
        if (m_mode == ModeCbc)
            std::memcpy(m_iv, output + pos, 16);
    }
    return whole + 16;
}
