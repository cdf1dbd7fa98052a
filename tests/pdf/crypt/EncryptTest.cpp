/*
 * Checks key setup, permission bits, password rules, buffer encryption and document identifiers
 * without running external tools. A PdfEncrypt is built from a type and a bit count, then
 * GenerateEncryptionKey turns two passwords, permission flags and an identifier into the file key
 * and the dictionary values, and after that buffers can be encrypted. Several tests compare two
 * objects: with type 3, equal inputs must give equal O and U, while AES-256 values, IVs and
 * generated identifiers are random and must differ.
 */
#include "pdf/crypt/PdfDocumentId.h"
#include "pdf/crypt/PdfEncrypt.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(CryptEncrypt, TypesAndKeyLengths)
{
    struct Case
    {
        int type, bits, expectedType, keyLength, revision, version;
    };
    // Type 3 rounds the bit count down to whole bytes and caps it at 16: 41 bits give 5 bytes, 87
    // give 10, 200 give 16. Types 4 and 5 ignore the count and use 16 and 32 bytes, and the
    // unknown type 7 falls back to type 2 with its 5-byte key.
    const Case cases[] = {
        {3, 128, 3, 16, 3, 2}, {3, 41, 3, 5, 3, 2},  {3, 200, 3, 16, 3, 2}, {3, 87, 3, 10, 3, 2},
        {7, 128, 2, 5, 2, 1},  {4, 40, 4, 16, 4, 4}, {5, 40, 5, 32, 6, 5},
    };
    for (const Case &c : cases) {
        PdfEncrypt enc(c.type, c.bits);
        EXPECT_EQ(enc.Type(), c.expectedType) << c.type << "/" << c.bits;
        EXPECT_EQ(enc.KeyLength(), c.keyLength) << c.type << "/" << c.bits;
        EXPECT_EQ(enc.Revision(), c.revision);
        EXPECT_EQ(enc.Version(), c.version);
    }
}

TEST(CryptEncrypt, PermissionsGrantExactlyTheFlags)
{
    // Reserved bits 7, 8 and 13..32 set, bits 1 and 2 clear, each flag only when given.
    EXPECT_EQ(PdfEncrypt::PermissionsValue(0), int32_t(0xFFFFF0C0));
    // With every flag given, just the two lowest bits stay clear: 0xFFFFFFFC, which is -4 as a
    // signed 32-bit number.
    EXPECT_EQ(PdfEncrypt::PermissionsValue(PdfEncrypt::PermAll), -4);
    // Print is 0x04 and copy is 0x10, so the base value 0xFFFFF0C0 becomes 0xFFFFF0D4.
    EXPECT_EQ(PdfEncrypt::PermissionsValue(PdfEncrypt::PermPrint | PdfEncrypt::PermCopy),
              int32_t(0xFFFFF0D4));
    // Bits outside the nine flags are ignored, also the ones an XOR would have inverted.
    EXPECT_EQ(PdfEncrypt::PermissionsValue(0x7FFFF003), int32_t(0xFFFFF0C0));
    PdfEncrypt enc(3, 128);
    // The flags 0xFC include the reserved bits 0xC0, which are set anyway, so what they add is
    // 0x3C.
    enc.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0xFC,
                              QByteArray("0123456789abcdef"));
    EXPECT_EQ(enc.P(), int32_t(0xFFFFF0FC));
}

TEST(CryptEncrypt, PasswordsAndIdentifier)
{
    const QByteArray id("00112233445566778899aabbccddeeff");
    // Only the first 32 password bytes count.
    PdfEncrypt a(3, 128), b(3, 128);
    // Both objects share one identifier because the key and U depend on it; a different one would
    // change U even with equal passwords.
    a.GenerateEncryptionKey(QByteArray(40, 'x'), QByteArray("owner"), 0, id);
    b.GenerateEncryptionKey(QByteArray(32, 'x'), QByteArray("owner"), 0, id);
    EXPECT_EQ(a.O(), b.O());
    EXPECT_EQ(a.U(), b.U());
    // An empty owner password is the user password.
    PdfEncrypt c(3, 128), d(3, 128);
    // O is the user password encrypted under a key made from the owner password, so equal O values
    // show that the same owner password was used.
    c.GenerateEncryptionKey(QByteArray("same"), QByteArray(), 0, id);
    d.GenerateEncryptionKey(QByteArray("same"), QByteArray("same"), 0, id);
    EXPECT_EQ(c.O(), d.O());
    // No identifier: 16 fresh bytes, different every time.
    PdfEncrypt e(3, 128), f(3, 128);
    e.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, QByteArray());
    f.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, QByteArray());
    EXPECT_EQ(e.DocumentId().size(), 16);
    EXPECT_NE(e.DocumentId(), f.DocumentId());
}

TEST(CryptEncrypt, RefusesPasswordsOutsideLatin1)
{
    PdfEncrypt enc(3, 128);
    // PasswordProblem returns an empty text for a usable password. U+00E9 fits in Latin-1, the two
    // Chinese characters do not.
    EXPECT_TRUE(PdfEncrypt::PasswordProblem(QString::fromUtf8("caf\u00e9")).isEmpty());
    EXPECT_FALSE(PdfEncrypt::PasswordProblem(QString::fromUtf8("\u4e2d\u6587")).isEmpty());
    // The user password is fine here, but one bad password is enough to refuse the pair, and the
    // object must then stay without a key. The next call shows that the same object can still be
    // used afterwards.
    EXPECT_FALSE(enc.GenerateEncryptionKey(QString("ok"), QString::fromUtf8("\u20ac"), 0, {}));
    EXPECT_FALSE(enc.HasKey());
    EXPECT_TRUE(enc.GenerateEncryptionKey(QString::fromUtf8("caf\u00e9"), QString("o"), 0, {}));
    EXPECT_TRUE(enc.HasKey());

    // AES-256 stores any text but NUL, as UTF-8; its values have their full sizes.
    PdfEncrypt aes(5, 256);
    const QString chinese = QString::fromUtf8("\u4e2d\u6587");
    EXPECT_TRUE(PdfEncrypt::PasswordProblem(chinese, 5).isEmpty());
    EXPECT_FALSE(PdfEncrypt::PasswordProblem(QString("a") + QChar(0), 5).isEmpty());
    EXPECT_FALSE(PdfEncrypt::PasswordProblem(chinese, 3).isEmpty());
    EXPECT_TRUE(aes.GenerateEncryptionKey(chinese, QString("o"), 0, {}));
    // O and U hold a 32-byte hash and two 8-byte salts, 48 bytes together. OE and UE hold the
    // 32-byte file key encrypted without padding, and Perms is a single AES block.
    EXPECT_EQ(aes.O().size(), 48);
    EXPECT_EQ(aes.U().size(), 48);
    EXPECT_EQ(aes.OE().size(), 32);
    EXPECT_EQ(aes.UE().size(), 32);
    EXPECT_EQ(aes.Perms().size(), 16);
    // The file key and the salts are random: the same passwords never give the same values.
    PdfEncrypt other(5, 256);
    other.GenerateEncryptionKey(chinese, QString("o"), 0, {});
    EXPECT_NE(aes.U(), other.U());
    EXPECT_NE(aes.UE(), other.UE());
}

TEST(CryptEncrypt, ObjectKeysAndBuffers)
{
    PdfEncrypt rc4(3, 128);
    rc4.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0, QByteArray("id"));
    QByteArray data(100, 'A');
    // The key for a buffer is mixed from the file key and the object number, so object 12 gives
    // the same bytes twice and object 13 gives others.
    const QByteArray first = rc4.EncryptBuffer(12, 0, data);
    EXPECT_EQ(first, rc4.EncryptBuffer(12, 0, data));
    EXPECT_NE(first, rc4.EncryptBuffer(13, 0, data));
    EXPECT_EQ(first.size(), 100);
    EXPECT_EQ(data, QByteArray(100, 'A')); // the caller's buffer is untouched
    // RC4 keeps the length, which makes encrypting in place possible; the result must equal that
    // of EncryptBuffer.
    EXPECT_TRUE(rc4.Encrypt(12, 0, reinterpret_cast<uint8_t *>(data.data()), 100));
    EXPECT_EQ(data, first);

    for (int type : {4, 5}) {
        PdfEncrypt aes(type, 128);
        aes.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), 0, QByteArray("id"));
        QByteArray plain(37, 'z');
        // AES output is longer than its input because of the IV and the padding, so encrypting in
        // place is refused.
        EXPECT_FALSE(aes.Encrypt(1, 0, reinterpret_cast<uint8_t *>(plain.data()), 37));
        for (int n : {0, 1, 16, 37}) {
            const QByteArray one = aes.EncryptBuffer(5, 0, plain.left(n));
            const QByteArray two = aes.EncryptBuffer(5, 0, plain.left(n));
            // The output is the IV, the full blocks and one padded block. 37 bytes give 16 + 32 +
            // 16 = 64, and 16 bytes give 48 because a full last block still gets a whole block of
            // padding.
            EXPECT_EQ(one.size(), 16 + 16 * (n / 16) + 16) << type << "/" << n;
            EXPECT_NE(one.left(16), two.left(16)) << "IVs must not repeat";
        }
    }
}

TEST(CryptDocumentId, DatesAndIdentifiers)
{
    const QDateTime t(QDate(2026, 1, 5), QTime(7, 8, 9), Qt::UTC);
    EXPECT_EQ(pdfDateText(t), QString("D:20260105070809"));
    // The date text ends after the seconds, with no time zone suffix.
    EXPECT_TRUE(QRegularExpression("^D:\\d{14}$").match(pdfCurrentDate()).hasMatch());
    const QString a = pdfDocumentId();
    const QString b = pdfDocumentId();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(a).hasMatch()) << qPrintable(a);
    EXPECT_NE(a, b);
    EXPECT_NE(PdfEncrypt::GenerateDocumentId(), PdfEncrypt::GenerateDocumentId());
}
