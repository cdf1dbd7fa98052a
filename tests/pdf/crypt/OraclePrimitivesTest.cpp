// The primitives against openssl on random inputs.
#include "pdf/crypt/Aes.h"
#include "pdf/crypt/Md5.h"
#include "pdf/crypt/Rc4.h"
#include "pdf/crypt/Sha256.h"

#include "support/TestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The bytes depend on the seed and on what was drawn before, so adding or reordering calls changes
// the inputs of later cases.
QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

// Lengths around block boundaries and a few larger ones.
const int kLengths[] = {0, 1, 15, 16, 17, 55, 56, 63, 64, 65, 119, 120, 1000, 70001};

// The input goes to openssl's standard input. A failed run is recorded but still returns its
// output, so the caller's comparison usually fails as well and the message with openssl's error
// explains why.
QByteArray openssl(const QStringList &args, const QByteArray &input)
{
    const ToolResult r = runTool("openssl", args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.out;
}

QByteArray digestOf(const char *name, const QByteArray &input)
{
    // "-binary" output keeps the parsing trivial.
    return openssl({"dgst", QString("-%1").arg(name), "-binary"}, input);
}

} // namespace

SCRIVET_TEST_KIND("OracleCryptPrimitives", "oracle", 120);

TEST(OracleCryptPrimitives, DigestsMatchOpenssl)
{
    REQUIRE_TOOL("openssl");
    // A fixed seed gives the same data in each run, so a failure can be repeated.
    QRandomGenerator rng(4711);
    // Both digests work on 64-byte blocks and append at least 9 bytes, a marker and an 8-byte
    // length. 55 bytes still fit into one block (55 + 9 = 64) while 56 need a second; 119 and 120
    // are the same border one block later.
    for (int n : kLengths) {
        const QByteArray data = randomBytes(rng, n);
        EXPECT_EQ(md5Digest(data), digestOf("md5", data)) << n;
        EXPECT_EQ(sha256Digest(data), digestOf("sha256", data)) << n;
    }
}

TEST(OracleCryptPrimitives, AesCbcMatchesOpenssl)
{
    REQUIRE_TOOL("openssl");
    QRandomGenerator rng(815);
    for (int keyBytes : {16, 24, 32}) {
        for (int n : kLengths) {
            const QByteArray key = randomBytes(rng, keyBytes);
            const QByteArray iv = randomBytes(rng, 16);
            const QByteArray data = randomBytes(rng, n);
            // The cipher name carries the key size in bits, so 24 bytes select "-aes-192-cbc".
            // openssl takes key and IV as hexadecimal text.
            const QStringList args = {"enc", QString("-aes-%1-cbc").arg(keyBytes * 8),
                                      "-K",  QString::fromLatin1(key.toHex()),
                                      "-iv", QString::fromLatin1(iv.toHex())};
            // Both sides add PKCS#7 padding, so 0 bytes become 16 and 16 bytes become 32.
            const QByteArray ours = aesCbcEncryptPadded(key, iv, data);
            EXPECT_EQ(ours, openssl(args, data)) << keyBytes << " " << n;
            QByteArray back;
            EXPECT_TRUE(aesCbcDecryptPadded(key, iv, ours, &back));
            EXPECT_EQ(back, data);
            // Our output goes through openssl's decryption as well as our own, so an error that
            // our two directions share cannot cancel itself out. The option is added to a copy, as
            // args is const.
            EXPECT_EQ(openssl(QStringList(args) << "-d", ours), data);
        }
    }
}

TEST(OracleCryptPrimitives, Rc4MatchesOpenssl)
{
    REQUIRE_TOOL("openssl");
    QRandomGenerator rng(99);
    // openssl offers RC4 with 5-byte (rc4-40) and 16-byte keys (rc4), in the legacy provider.
    for (const auto &[cipher, keyBytes] : {std::pair {"rc4-40", 5}, std::pair {"rc4", 16}}) {
        for (int n : kLengths) {
            const QByteArray key = randomBytes(rng, keyBytes);
            const QByteArray data = randomBytes(rng, n);
            // Naming a provider stops openssl from loading the default one by itself, so both are
            // listed. RC4 is a stream cipher and takes no IV.
            const ToolResult r = runTool("openssl",
                                         {"enc", QString("-%1").arg(cipher), "-K",
                                          QString::fromLatin1(key.toHex()), "-provider", "legacy",
                                          "-provider", "default"},
                                         data);
            // An installation without the legacy provider fails here, with openssl's message,
            // before any output is compared.
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(rc4(key, data), r.out) << cipher << " " << n;
        }
    }
}
