/*
 * Checks password handling and decryption against ciphertext made independently of the decryptor.
 * Most tests follow one path: PdfEncrypt generates keys and encrypts a buffer, a helper turns its
 * values into an /Encrypt dictionary, the test alters that dictionary where needed, and a new
 * PdfDecryptor is built, authenticated and asked to decrypt. Revision 5 and the short revision 4
 * keys are built by hand from the hash and cipher functions. The order is fixed: the construction
 * result can be inspected at once, but data only decrypts after Authenticate has succeeded.
 */
#include "CryptTestHelpers.h"

#include "pdf/crypt/Md5.h"
#include "pdf/crypt/PdfDecryptor.h"
#include "pdf/crypt/Rc4.h"
#include "pdf/crypt/StandardSecurity.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace crypttest;

namespace {

// The file identifier, 16 bytes. Up to revision 4 it is hashed into the file key, so writer and
// reader must use the same one or no password would match.
const QByteArray kId = QByteArray::fromHex("8fa3c0de11223344556677889900aabb");

// Gives a fresh decryptor that has not been authenticated yet. The identifier is passed as a bare
// pointer, which stays valid because kId lives as long as the program.
PdfDecryptor decryptorFor(const PdfObject *encrypt, const PdfObject *cf = nullptr)
{
    return PdfDecryptor(encrypt, cf, bytes(kId), int(kId.size()));
}

} // namespace

// What PdfEncrypt writes, PdfDecryptor reads: both passwords open, a wrong one does not,
// and data encrypted for an object decrypts with that object's key.
TEST(CryptDecryptor, OpensWhatTheWriterEncrypts)
{
    // The type and key size for PdfEncrypt, with both passwords. User and owner differ in each
    // case, which the owner check below relies on.
    struct Case
    {
        int type, bits;
        const char *user, *owner;
    };
    const Case cases[] = {
        {2, 40, "", "secret"},
        {3, 128, "", "secret"},
        {3, 128, "view", "master"},
        {3, 56, "view", "master"},
        {4, 128, "view", "master"},
        {4, 128, "", "owner"},
        {3, 128, "a-very-long-user-password-beyond-32-bytes", "o"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.bits << " " << c.user);
        PdfEncrypt enc(c.type, c.bits);
        enc.GenerateEncryptionKey(QByteArray(c.user), QByteArray(c.owner), PdfEncrypt::PermPrint,
                                  kId);
        auto dict = dictionaryFor(enc);
        // Passed for types 2 and 3 as well. Their dictionaries name no filter, so the AES method
        // in it must not affect them.
        auto cf = cryptFilters("AESV2", 16);
        const QByteArray plain("BT /F1 12 Tf (Hello) Tj ET, some stream data of odd length");
        const QByteArray cipher = enc.EncryptBuffer(7, 0, plain);

        // Each password gets its own decryptor, so a success with the first can't carry over to
        // the second.
        for (const char *password : {c.user, c.owner}) {
            PdfDecryptor dec = decryptorFor(dict.get(), cf.get());
            ASSERT_TRUE(dec.IsOk()) << qPrintable(dec.Problem());
            EXPECT_TRUE(dec.Authenticate(QByteArray(password))) << password;
            EXPECT_EQ(dec.OpenedWithOwnerPassword(), QByteArray(password) != c.user);
            EXPECT_EQ(dec.Permissions(), enc.P());
            EXPECT_EQ(dec.Decrypt(7, 0, cipher, PdfDecryptor::KindStream), plain);
            // The object number is part of the key, so data of object 7 must not come out right as
            // object 8.
            EXPECT_NE(dec.Decrypt(8, 0, cipher, PdfDecryptor::KindStream), plain);
        }
        PdfDecryptor wrong = decryptorFor(dict.get(), cf.get());
        EXPECT_FALSE(wrong.Authenticate(QByteArray("wrong")));
        // Without a successful password the data is handed back as it came.
        EXPECT_EQ(wrong.Decrypt(7, 0, cipher, PdfDecryptor::KindStream), cipher);
    }
}

TEST(CryptDecryptor, Revision5UserAndOwnerPasswords)
{
    // Two MD5 digests of 16 bytes make the 32-byte key that AES-256 needs.
    const QByteArray fileKey = md5Digest("k1") + md5Digest("k2");
    const QString user = QString::fromUtf8("\u00fcser-\u4e2d");
    auto dict = revision5For(user.toUtf8(), "master", fileKey, -4);
    auto cf = cryptFilters("AESV3", 32);
    const QByteArray plain("revision five data");
    // The IV goes in front of the ciphertext. The file key is used directly, because AESV3 doesn't
    // mix in the object number.
    const QByteArray cipher
        = QByteArray(16, '\x11') + aesCbcEncryptPadded(fileKey, QByteArray(16, '\x11'), plain);

    for (const QString &password : {user, QString("master")}) {
        PdfDecryptor dec = decryptorFor(dict.get(), cf.get());
        ASSERT_TRUE(dec.IsOk()) << qPrintable(dec.Problem());
        EXPECT_TRUE(dec.Authenticate(password)); // UTF-8 for revision 5
        EXPECT_EQ(dec.KeyLength(), 32);
        EXPECT_EQ(dec.Decrypt(3, 0, cipher, PdfDecryptor::KindString), plain);
    }
    PdfDecryptor latin = decryptorFor(dict.get(), cf.get());
    // Latin-1 writes the first letter as one byte where UTF-8 has two, and it can't hold the last
    // character at all, so the hash differs.
    EXPECT_FALSE(latin.Authenticate(user.toLatin1()));
    PdfDecryptor empty = decryptorFor(dict.get(), cf.get());
    // Neither password of this dictionary is empty, so the empty one must fail here, whereas it
    // opens the next dictionary.
    EXPECT_FALSE(empty.Authenticate(QString()));

    auto openByEmpty = revision5For("", "master", fileKey, -4);
    PdfDecryptor dec = decryptorFor(openByEmpty.get(), cf.get());
    EXPECT_TRUE(dec.Authenticate(QString()));
}

TEST(CryptDecryptor, UnreadableDictionaries)
{
    struct Case
    {
        const char *what;
        const char *key;
        // Each object goes into one dictionary, which takes it over.
        PdfObject *value; // replaces the key; null removes it
        // Separates a well-formed dictionary of a kind that isn't handled from one that is damaged
        // or incomplete.
        bool unsupported;
    };
    const Case cases[] = {
        {"revision 7", "R", new PdfNumber(7), true},
        {"V 3", "V", new PdfNumber(3), true},
        {"public key", "Filter", name("Adobe.PubSec"), true},
        {"no R", "R", nullptr, false},
        {"no V", "V", nullptr, false},
        {"Length 41", "Length", new PdfNumber(41), false},
        {"U of 49 bytes", "U", new PdfString(QByteArray(49, 'u')), false},
    };
    for (const Case &c : cases) {
        PdfEncrypt enc(3, 128);
        enc.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, kId);
        auto dict = dictionaryFor(enc);
        if (c.value)
            dict->SetKey(c.key, c.value);
        else
            delete dict->entries.take(c.key);
        PdfDecryptor dec = decryptorFor(dict.get());
        EXPECT_FALSE(dec.IsOk()) << c.what;
        EXPECT_EQ(dec.IsUnsupported(), c.unsupported) << c.what;
        EXPECT_FALSE(dec.Problem().isEmpty()) << c.what;
        // The empty user password would open the unaltered dictionary, so the refusal comes from
        // the altered entry.
        EXPECT_FALSE(dec.Authenticate(QByteArray())) << c.what;
    }
    PdfDecryptor none(nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(none.IsOk());
}

TEST(CryptDecryptor, CryptFiltersAndClearData)
{
    PdfEncrypt enc(4, 128);
    enc.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, kId);
    auto cf = cryptFilters("AESV2", 16);
    const QByteArray plain("clear or not");
    const QByteArray cipher = enc.EncryptBuffer(4, 0, plain);

    // Strings in clear, streams through the named filter.
    auto dict = dictionaryFor(enc);
    dict->SetKey("StrF", name("Identity"));
    dict->SetKey("StmF", name("MyFilter"));
    auto named = std::make_unique<PdfDictionary>();
    // This filter has no /Length of its own; the key size comes from the /Encrypt dictionary.
    auto *mine = new PdfDictionary;
    mine->SetKey("CFM", name("AESV2"));
    named->SetKey("MyFilter", mine);
    PdfDecryptor dec = decryptorFor(dict.get(), named.get());
    ASSERT_TRUE(dec.Authenticate(QByteArray()));
    EXPECT_EQ(dec.StringMethod(), PdfCryptNone);
    EXPECT_EQ(dec.StreamMethod(), PdfCryptAESV2);
    EXPECT_EQ(dec.Decrypt(4, 0, plain, PdfDecryptor::KindString), plain);
    EXPECT_EQ(dec.Decrypt(4, 0, cipher, PdfDecryptor::KindStream), plain);

    // No /StmF and /StrF: the Identity filter, everything in clear.
    auto bare = dictionaryFor(enc);
    delete bare->entries.take("StmF");
    delete bare->entries.take("StrF");
    PdfDecryptor clear = decryptorFor(bare.get(), cf.get());
    ASSERT_TRUE(clear.Authenticate(QByteArray()));
    // The filter dictionary still defines StdCF, but nothing names it, so the ciphertext comes
    // back unchanged.
    EXPECT_EQ(clear.Decrypt(4, 0, cipher, PdfDecryptor::KindStream), cipher);

    // An unknown crypt method cannot be decrypted.
    PdfDecryptor odd = decryptorFor(dictionaryFor(enc).get(), cryptFilters("FancyCrypt", 16).get());
    EXPECT_TRUE(odd.IsUnsupported());

    // Metadata stays clear when /EncryptMetadata is false; a /Crypt filter without a name
    // is the Identity filter.
    auto noMeta = dictionaryFor(enc);
    noMeta->SetKey("EncryptMetadata", new PdfBoolean(false));
    // Not authenticated: in revision 4 this flag is hashed into the file key, and /U was made
    // without it, so no password would match. The questions asked here need none.
    PdfDecryptor metaDec = decryptorFor(noMeta.get(), cf.get());
    EXPECT_FALSE(metaDec.EncryptMetadata());
    PdfDictionary metadata;
    metadata.SetKey("Type", name("Metadata"));
    EXPECT_TRUE(metaDec.IsClearStream(&metadata));
    // Without the entry the default is true, so the same metadata stream counts as encrypted.
    EXPECT_FALSE(dec.IsClearStream(&metadata));
    PdfDictionary crypt;
    crypt.SetKey("Filter", name("Crypt"));
    EXPECT_TRUE(dec.IsClearStream(&crypt));
    PdfDictionary plainStream;
    EXPECT_FALSE(metaDec.IsClearStream(&plainStream));
    PdfDictionary xref;
    xref.SetKey("Type", name("XRef"));
    // Cross-reference streams are never encrypted, as they are needed before anything can be
    // decrypted.
    EXPECT_TRUE(dec.IsClearStream(&xref));
}

TEST(CryptDecryptor, AesLengthsAndPadding)
{
    PdfEncrypt enc(4, 128);
    enc.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, kId);
    auto dict = dictionaryFor(enc);
    auto cf = cryptFilters("AESV2", 16);
    PdfDecryptor dec = decryptorFor(dict.get(), cf.get());
    ASSERT_TRUE(dec.Authenticate(QByteArray()));

    // 11 bytes of data and 5 bytes of padding: 32 bytes with the IV.
    const QByteArray cipher = enc.EncryptBuffer(9, 0, QByteArray("eleven byte"));
    ASSERT_EQ(cipher.size(), 32);
    EXPECT_EQ(dec.Decrypt(9, 0, cipher, PdfDecryptor::KindString), QByteArray("eleven byte"));

    // Too short or not whole blocks: nothing, and no read past the buffer (ASan watches).
    for (int n : {1, 15, 16, 31, 33, 47}) {
        // The vector is exactly n bytes long, so a read past the data leaves the allocation. This
        // overload works in place and returns the new length.
        std::vector<uint8_t> exact(size_t(n), 0x5a);
        EXPECT_EQ(dec.Decrypt(9, 0, exact.data(), n, PdfDecryptor::KindString), 0) << n;
    }
    // A last byte outside 1..16 is no padding: all decrypted bytes are kept.
    const QByteArray noPad = QByteArray(31, 'q') + '\0';
    // The 32 bytes of text become 16 of IV, 32 of data and a full padding block, 64 in all.
    // Dropping the last block leaves a plaintext that ends in 0. CBC decrypts the earlier blocks
    // without it.
    const QByteArray unpadded = enc.EncryptBuffer(9, 0, noPad).chopped(16);
    EXPECT_EQ(dec.Decrypt(9, 0, unpadded, PdfDecryptor::KindString), noPad);
}

TEST(CryptDecryptor, UnsignedPermissionsAndMissingLength)
{
    PdfEncrypt enc(3, 128);
    enc.GenerateEncryptionKey(QByteArray(), QByteArray("o"), PdfEncrypt::PermAll, kId);
    auto dict = dictionaryFor(enc);
    // Some writers store the permissions as an unsigned number. Here -4 becomes 4294967292, which
    // doesn't fit an int, so it is passed as a double and must be read back as -4.
    dict->SetKey("P", new PdfNumber(double(uint32_t(enc.P()))));
    PdfDecryptor dec = decryptorFor(dict.get());
    EXPECT_EQ(dec.Permissions(), -4);
    EXPECT_TRUE(dec.Authenticate(QByteArray()));

    // Without /Length a V 2 document opens with a 40-bit or a 128-bit key.
    for (int bits : {40, 128}) {
        PdfEncrypt rc4(3, bits);
        rc4.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0, kId);
        auto noLength = dictionaryFor(rc4);
        delete noLength->entries.take("Length");
        PdfDecryptor guess = decryptorFor(noLength.get());
        EXPECT_TRUE(guess.Authenticate(QByteArray("o"))) << bits;
        // Asked after Authenticate, since only a matching password can tell a 5-byte key from a
        // 16-byte one here.
        EXPECT_EQ(guess.KeyLength(), bits / 8);
        EXPECT_EQ(guess.Decrypt(2, 0, rc4.EncryptBuffer(2, 0, "x"), PdfDecryptor::KindString),
                  QByteArray("x"));
    }

    // Revision 4 without /Length takes the key size of its AESV2 crypt filter.
    PdfEncrypt aes(4, 128);
    aes.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, kId);
    auto aesDict = dictionaryFor(aes);
    delete aesDict->entries.take("Length");
    // The filter counts its length in bytes, 16, while the removed /Length counts bits, 128.
    auto cf = cryptFilters("AESV2", 16);
    PdfDecryptor aesDec = decryptorFor(aesDict.get(), cf.get());
    EXPECT_TRUE(aesDec.Authenticate(QByteArray()));
    EXPECT_EQ(aesDec.Decrypt(2, 0, aes.EncryptBuffer(2, 0, "x"), PdfDecryptor::KindStream),
              QByteArray("x"));
}

// Revision 4 with an RC4 key shorter than 16 bytes: the file key is the short one (the
// passwords check with it), but the data are encrypted with it extended by zero bytes to 16,
// so each object's key is 16 bytes too. Longer keys and revision 3 keep the plain rule.
TEST(CryptDecryptor, Revision4ShortRc4KeyIsExtendedForTheData)
{
    const QByteArray plain("stream data under a short revision 4 key");
    // Keys of 5, 6 and 16 bytes: two that are extended and one that already has the full size.
    for (int bits : {40, 48, 128}) {
        SCOPED_TRACE(bits);
        // Revisions 3 and 4 make O, U and the file key alike.
        PdfEncrypt rc4(3, bits);
        rc4.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0, kId);
        auto dict = dictionaryFor(rc4);
        // Relabels the revision 3 dictionary as revision 4. O, U and P stay valid, so the password
        // still opens it.
        dict->SetKey("V", new PdfNumber(4));
        dict->SetKey("R", new PdfNumber(4));
        dict->SetKey("StmF", name("StdCF"));
        dict->SetKey("StrF", name("StdCF"));
        auto cf = cryptFilters("V2", bits / 8);
        uint8_t userPad[32];
        padPassword("u", userPad);
        uint8_t o[32];
        std::memcpy(o, rc4.O().constData(), 32);
        uint8_t fileKey[16];
        // Rebuilds the file key from the padded user password, independently of the decryptor.
        // Only its first bits / 8 bytes are used below.
        standardFileKey(userPad, o, rc4.P(), kId, 4, bits / 8, true, fileKey);
        const QByteArray extended
            = QByteArray(reinterpret_cast<const char *>(fileKey), bits / 8).leftJustified(16, '\0');
        // The suffix is object number 7 in three bytes, low byte first, and generation 0 in two.
        // The whole digest is the key, since 16 + 5 is above the limit of 16 bytes.
        const QByteArray objectKey = md5Digest(extended + QByteArray::fromHex("0700000000"));
        // The qualified name is needed because the local PdfEncrypt hides the function.
        const QByteArray cipher = ::rc4(objectKey, plain);

        PdfDecryptor dec = decryptorFor(dict.get(), cf.get());
        ASSERT_TRUE(dec.Authenticate(QByteArray("u")));
        EXPECT_EQ(dec.KeyLength(), bits / 8);
        EXPECT_EQ(dec.Decrypt(7, 0, cipher, PdfDecryptor::KindStream), plain);
        // RC4 is its own inverse, so encrypting must give the same bytes. Strings and streams both
        // name StdCF here, so the kind makes no difference.
        EXPECT_EQ(dec.Encrypt(7, 0, plain, PdfDecryptor::KindString), cipher);
        // The same key under revision 3 mixes in the short key alone.
        PdfDecryptor r3 = decryptorFor(dictionaryFor(rc4).get());
        ASSERT_TRUE(r3.Authenticate(QByteArray("u")));
        EXPECT_EQ(r3.Decrypt(7, 0, rc4.EncryptBuffer(7, 0, plain), PdfDecryptor::KindStream),
                  plain);
        // Under revision 3 a 5-byte key gives an object key of 5 + 5 = 10 bytes from another
        // digest, so this data can't be read. At 128 bits there is nothing to extend, and both
        // rules agree.
        EXPECT_EQ(r3.Decrypt(7, 0, cipher, PdfDecryptor::KindStream) == plain, bits == 128);
    }
}

SCRIVET_TEST_KIND("CryptDecryptor.ParallelDecryption", "unit threads", 60);

// The GUI thread and a page-reading thread decrypt at the same time; run under the tsan
// preset to check it. Plain buffers and std::thread keep the uninstrumented Qt out of it.
TEST(CryptDecryptor, ParallelDecryption)
{
    PdfEncrypt enc(4, 128);
    enc.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0, kId);
    auto dict = dictionaryFor(enc);
    auto cf = cryptFilters("AESV2", 16);
    PdfDecryptor dec = decryptorFor(dict.get(), cf.get());
    // Authentication sets up the key, so it is finished before a thread starts; the threads then
    // only call Decrypt on the shared object.
    ASSERT_TRUE(dec.Authenticate(QByteArray("u")));
    using Buffer = std::vector<uint8_t>;
    std::vector<Buffer> ciphers, plains;
    for (int i = 0; i < 32; ++i) {
        // The lengths run from 1000 to 1031, so each padding length from 1 to 16 occurs twice.
        const QByteArray plain(1000 + i, char('a' + i % 26));
        const QByteArray cipher = enc.EncryptBuffer(i, 0, plain);
        ciphers.emplace_back(cipher.begin(), cipher.end());
        plains.emplace_back(plain.begin(), plain.end());
    }

    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures by reference, so the threads must be joined before these locals go out of
        // scope.
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 32; ++i) {
                    // A private copy, because Decrypt overwrites its buffer and the other threads
                    // read the same ciphertext.
                    Buffer data = ciphers[size_t(i)];
                    const int n = dec.Decrypt(i, 0, data.data(), int(data.size()),
                                              PdfDecryptor::KindStream);
                    // A negative result would turn into a huge size; as 0 it leaves an empty
                    // buffer, which then counts as a failure.
                    data.resize(size_t(std::max(n, 0)));
                    if (data != plains[size_t(i)])
                        ++failures;
                }
            }
        });
    }
    // Joining first makes the count final: 4 threads * 20 rounds * 32 buffers = 2560 decryptions.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
