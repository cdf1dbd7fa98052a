/*
 * Checks MD5, SHA-256, RC4 and AES against published digests and cipher texts. The hash tests run
 * inputs through the one-shot functions and also through init, update and final in uneven pieces,
 * so a fault in carrying a partial block from one update to the next changes the digest. The AES
 * tests go from single blocks to CBC and then to padded CBC, and exercise both the plain functions
 * and the AesContext class. Expected values are hex text, compared with toHex() of the result or
 * converted first by the small helpers at the top.
 */
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/Md5.h"
#include "pdf/crypt/Rc4.h"
#include "pdf/crypt/Sha256.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Qt's fromHex skips characters that are not hex digits, so a mistyped vector comes out shorter
// instead of raising an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The pointer is borrowed from the array: it holds only while the array lives and is not modified,
// and it carries no length, which callers pass separately.
const uint8_t *bytes(const QByteArray &a)
{
    return reinterpret_cast<const uint8_t *>(a.constData());
}

// Feeds the data in pieces of the given sizes (cycled), to cover the block buffering.
QByteArray md5InPieces(const QByteArray &data, std::initializer_list<int> pieces)
{
    md5_context_t ctx;
    md5Init(&ctx);
    qsizetype pos = 0;
    // Empty input never enters the loop, so final follows init directly. The piece list needs at
    // least one positive size, or pos would never advance.
    while (pos < data.size()) {
        for (int p : pieces) {
            // Clamped to what is left. When the data end in the middle of the list, the remaining
            // pieces become updates of length 0. With {3, 61, 64, 7}, an 80-byte input is fed as
            // 3, 61, 16 and 0 bytes; the first two exactly fill one 64-byte block.
            const qsizetype n = std::min<qsizetype>(p, data.size() - pos);
            md5Update(&ctx, bytes(data) + pos, size_t(n));
            pos += n;
        }
    }
    QByteArray out(16, '\0');
    md5Final(&ctx, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

QByteArray sha256InPieces(const QByteArray &data, std::initializer_list<int> pieces)
{
    sha256_context_t ctx;
    sha256Init(&ctx);
    qsizetype pos = 0;
    while (pos < data.size()) {
        for (int p : pieces) {
            const qsizetype n = std::min<qsizetype>(p, data.size() - pos);
            sha256Update(&ctx, bytes(data) + pos, size_t(n));
            pos += n;
        }
    }
    QByteArray out(32, '\0');
    sha256Final(&ctx, reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

} // namespace

TEST(CryptMd5, RfcTestSuiteInAnySplit)
{
    struct Case
    {
        const char *input;
        const char *digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890"
         "123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) {
        const QByteArray in(c.input);
        EXPECT_EQ(md5Digest(in).toHex(), QByteArray(c.digest)) << c.input;
        EXPECT_EQ(md5InPieces(in, {1}).toHex(), QByteArray(c.digest)) << c.input;
        EXPECT_EQ(md5InPieces(in, {3, 61, 64, 7}).toHex(), QByteArray(c.digest)) << c.input;
    }
    // The class form, fed in two parts, must give the digest of the "message digest" case above.
    Md5Context writer;
    writer.Update(QByteArray("message "));
    writer.Update(QByteArray("digest"));
    uint8_t digest[16];
    writer.Final(digest);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(digest), 16).toHex(),
              QByteArray("f96b697d7cb7938d525a2f31aaf161d0"));
}

TEST(CryptSha256, FipsExamples)
{
    EXPECT_EQ(sha256Digest("abc").toHex(),
              QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // 56 bytes long: with the 0x80 byte and the 8-byte length the padding reaches 65 bytes, one
    // more than a block, so finishing has to process a second block.
    const QByteArray twoBlocks("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const QByteArray expected("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Digest(twoBlocks).toHex(), expected);
    EXPECT_EQ(sha256InPieces(twoBlocks, {1, 5, 63}).toHex(), expected);
    // One round of pieces is 1064 bytes, 40 more than 16 blocks, so successive rounds start at
    // different offsets within a block. After 939 rounds 904 bytes remain, and the final 64 and 1
    // shrink to empty updates.
    EXPECT_EQ(sha256InPieces(QByteArray(1000000, 'a'), {999, 64, 1}).toHex(),
              QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    EXPECT_EQ(sha256Digest({}).toHex(),
              QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(CryptRc4, KnownVectorsAndInPlace)
{
    // Widely published test vectors for the first bytes of the key stream.
    EXPECT_EQ(rc4("Key", "Plaintext").toHex(), QByteArray("bbf316e8d940af0ad3"));
    EXPECT_EQ(rc4("Wiki", "pedia").toHex(), QByteArray("1021bf0420"));
    // RC4 XORs its key stream onto the data, so encrypting zeros shows the key stream itself.
    EXPECT_EQ(rc4(hex("0102030405"), QByteArray(16, '\0')).toHex(),
              QByteArray("b2396305f03dc027ccc3524a0a1118a8"));

    QByteArray buffer("Attack at dawn");
    rc4_state_t st;
    // The temporary key array lives until the end of this statement, long enough for the call to
    // read its 6 bytes.
    rc4Init(&st, bytes(QByteArray("Secret")), 6);
    uint8_t *p = reinterpret_cast<uint8_t *>(buffer.data());
    // Source and destination are the same buffer, so each byte has to be read before it is
    // overwritten.
    rc4Crypt(&st, p, p, size_t(buffer.size()));
    EXPECT_EQ(buffer.toHex(), QByteArray("45a01f645fc35b383552544b9bf5"));
    // An empty key must not divide by zero.
    EXPECT_EQ(rc4(QByteArray(), "x").size(), 1);
}

TEST(CryptAes, FipsAppendixBlocks)
{
    struct Case
    {
        const char *key;
        const char *cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const QByteArray plain = hex("00112233445566778899aabbccddeeff");
    for (const Case &c : cases) {
        const QByteArray key = hex(c.key);
        aes_context_t enc, dec;
        // The key setters take the length in bits: the 16, 24 and 32 byte keys give 128, 192 and
        // 256.
        ASSERT_TRUE(aesSetEncryptKey(&enc, bytes(key), int(key.size()) * 8));
        ASSERT_TRUE(aesSetDecryptKey(&dec, bytes(key), int(key.size()) * 8));
        uint8_t out[16], back[16];
        aesCryptBlock(&enc, AesEncrypt, bytes(plain), out);
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), QByteArray(c.cipher));
        aesCryptBlock(&dec, AesDecrypt, out, back);
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), 16), plain);

        AesContext writer;
        // Setup takes a code for the key length, not a size: 16 / 8 - 2 = 0, 24 / 8 - 2 = 1, 32 /
        // 8 - 2 = 2. ECB does not chain blocks, hence no IV.
        ASSERT_EQ(
            writer.Setup(AesContext::ModeEcb, 0, bytes(key), int(key.size()) / 8 - 2, nullptr), 0);
        writer.EncryptBlock(bytes(plain), out);
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), QByteArray(c.cipher));
    }
}

TEST(CryptAes, BadKeySizeLeavesContextUnchanged)
{
    aes_context_t ctx;
    // Filling both structures by memset gives any padding bytes the same value too, so memcmp can
    // compare them whole.
    std::memset(&ctx, 0xab, sizeof ctx);
    const uint8_t key[32] = {};
    EXPECT_FALSE(aesSetEncryptKey(&ctx, key, 80));
    // 512 bits would be 64 bytes, but the array holds 32, so the size must be refused before the
    // key is read.
    EXPECT_FALSE(aesSetDecryptKey(&ctx, key, 512));
    aes_context_t untouched;
    std::memset(&untouched, 0xab, sizeof untouched);
    EXPECT_EQ(std::memcmp(&ctx, &untouched, sizeof ctx), 0);
}

TEST(CryptAes, CbcDecryptsInPlaceOverTheIv)
{
    // NIST SP 800-38A F.2.1 (CBC-AES128).
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain
        = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const QByteArray cipher
        = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");

    aes_context_t enc;
    ASSERT_TRUE(aesSetEncryptKey(&enc, bytes(key), 128));
    QByteArray out(plain.size(), '\0');
    uint8_t chain[16];
    std::memcpy(chain, iv.constData(), 16);
    aesCryptCbc(&enc, AesEncrypt, size_t(plain.size()), chain, bytes(plain),
                reinterpret_cast<uint8_t *>(out.data()));
    EXPECT_EQ(out, cipher);

    // IV followed by the ciphertext, plaintext written from the start of the buffer.
    QByteArray buffer = iv + cipher;
    aes_context_t dec;
    ASSERT_TRUE(aesSetDecryptKey(&dec, bytes(key), 128));
    uint8_t *p = reinterpret_cast<uint8_t *>(buffer.data());
    // The IV must be copied out first, because the first plaintext block is written over it.
    std::memcpy(chain, p, 16);
    // Output trails input by one block. The second plaintext block lands on the first ciphertext
    // block, which is also its chaining value, so decryption must not lose that value by writing
    // too early.
    aesCryptCbc(&dec, AesDecrypt, size_t(cipher.size()), chain, p + 16, p);
    EXPECT_EQ(buffer.left(plain.size()), plain);
}

TEST(CryptAes, PaddedEncryption)
{
    const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    AesContext ctx;
    ASSERT_EQ(ctx.Setup(AesContext::ModeCbc, 0, bytes(key), AesContext::Key128, bytes(iv)), 0);
    const QByteArray sixteen(16, 'x');
    uint8_t out[48];
    // Input that already fills a block gains a whole block of padding: 16 bytes become 32.
    EXPECT_EQ(ctx.EncryptPadded(bytes(sixteen), 16, out), 32);
    // The result matches the helper and decrypts back with a full block of padding value 16.
    const QByteArray viaHelper = aesCbcEncryptPadded(key, iv, sixteen);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 32), viaHelper);
    QByteArray back;
    ASSERT_TRUE(aesCbcDecryptPadded(key, iv, viaHelper, &back));
    EXPECT_EQ(back, sixteen);

    // Null input and zero length both return 0; no block of pure padding is produced.
    EXPECT_EQ(ctx.EncryptPadded(nullptr, 5, out), 0);
    EXPECT_EQ(ctx.EncryptPadded(bytes(sixteen), 0, out), 0);

    AesContext notSetUp;
    EXPECT_EQ(notSetUp.EncryptPadded(bytes(sixteen), 16, out), -5);
    AesContext decrypting;
    ASSERT_EQ(decrypting.Setup(AesContext::ModeCbc, 1, bytes(key), 0, nullptr), 0);
    EXPECT_EQ(decrypting.EncryptPadded(bytes(sixteen), 16, out), -5);
    AesContext third;
    // Setup accepts this mode; the refusal comes only from EncryptPadded.
    ASSERT_EQ(third.Setup(AesContext::ModeUnsupported, 0, bytes(key), 0, nullptr), 0);
    EXPECT_EQ(third.EncryptPadded(bytes(sixteen), 16, out), -1);

    AesContext bad;
    // Each call has a single bad argument, so each code is tied to one cause: mode, direction, key
    // length code, null key.
    EXPECT_EQ(bad.Setup(3, 0, bytes(key), 0, nullptr), -1);
    EXPECT_EQ(bad.Setup(1, 2, bytes(key), 0, nullptr), -2);
    EXPECT_EQ(bad.Setup(1, 0, bytes(key), 3, nullptr), -3);
    EXPECT_EQ(bad.Setup(1, 0, nullptr, 0, nullptr), -4);
}

TEST(CryptAes, PaddedDecryptionRejectsBadInput)
{
    const QByteArray key(32, '\x07');
    const QByteArray iv(16, '\x01');
    QByteArray plain("left over");
    const QByteArray cipher = aesCbcEncryptPadded(key, iv, plain);
    ASSERT_EQ(cipher.size(), 16);
    QByteArray out;
    EXPECT_TRUE(aesCbcDecryptPadded(key, iv, cipher, &out));
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(aesCbcDecryptPadded(key, iv, cipher.left(15), &out));
    // The earlier success left "left over" in out, so this shows that a failed call empties it.
    EXPECT_TRUE(out.isEmpty());
    // This key has a valid size, so only the padding found after decryption can give it away. A
    // wrong key can produce valid padding by chance; the fixed key, IV and text keep the outcome
    // the same on every run.
    EXPECT_FALSE(aesCbcDecryptPadded(QByteArray(32, '\x08'), iv, cipher, &out));
    EXPECT_FALSE(aesCbcDecryptPadded(key.left(10), iv, cipher, &out));
    EXPECT_TRUE(aesCbcEncryptPadded(key, iv.left(8), plain).isEmpty());
}
