/*
 * Checks SHA-512 and SHA-384 against published digests. One helper selects the variant by its init
 * function, then runs the same update and final calls for both and returns the digest as hex. A
 * table supplies the message, how often to feed it and the expected text.
 */
#include "pdf/crypt/Sha512.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

QByteArray digest(bool is384, const QByteArray &message, int repeat = 1)
{
    sha512_context_t ctx;
    if (is384)
        sha384Init(&ctx);
    else
        sha512Init(&ctx);
    // Each pass continues the same hash, so the result is that of the message written repeat times
    // in a row.
    for (int i = 0; i < repeat; ++i)
        sha512Update(&ctx, reinterpret_cast<const uint8_t *>(message.constData()),
                     size_t(message.size()));
    // Sized for the longer digest; for SHA-384 only the first 48 bytes are kept.
    uint8_t out[64];
    sha512Final(&ctx, out);
    return QByteArray(reinterpret_cast<const char *>(out), is384 ? 48 : 64).toHex();
}

} // namespace

// Published test vectors of FIPS 180-4: empty input, "abc", the two-block message, and a
// million "a" fed in pieces that straddle block boundaries.
TEST(CryptSha512, PublishedVectors)
{
    // 112 bytes: the 0x80 byte and the 16-byte length bring it to 129, one over the 128-byte
    // block, which forces a second block.
    const QByteArray twoBlocks = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
                                 "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    const struct
    {
        bool is384;
        QByteArray message;
        // 100000 updates of 10 bytes make the million. Since 128 is not a multiple of 10, the 13th
        // update already splits, 8 bytes ending one block and 2 starting the next.
        int repeat;
        const char *hex;
    } cases[] = {
        {false, "", 1,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2"
         "877eec2f63b931bd47417a81a538327af927da3e"},
        {false, "abc", 1,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {false, twoBlocks, 1,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99de"
         "c4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {false, "aaaaaaaaaa", 100000,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432c"
         "e577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
        {true, "abc", 1,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {true, twoBlocks, 1,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa"
         "91746039"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digest(c.is384, c.message, c.repeat), QByteArray(c.hex))
            << c.message.left(10).constData();
}
