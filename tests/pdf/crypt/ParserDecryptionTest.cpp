// PdfParser over small encrypted files written here with PdfEncrypt.
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/crypt/PdfEncrypt.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The same bytes go into GenerateEncryptionKey and into the trailer's /ID. The key depends on
// them, so if the two differed, the right password would be refused.
const QByteArray kId = "0123456789abcdef";

// One page; object 4 is a signature whose /Contents is stored in clear, object 5 an
// annotation whose /Contents is encrypted; object 6 the encryption dictionary (`dictionary`
// in place of the encryptor's own when given); `extra` objects follow from 7 on.
QByteArray signedFile(PdfEncrypt &enc, const QByteArray &dictionary = {},
                      const QList<QByteArray> &extra = {})
{
    // Encrypted bytes can have any value, including parentheses and backslashes; hexadecimal
    // strings need no escaping.
    auto hex = [](const QByteArray &b) { return '<' + b.toHex() + '>'; };
    const QByteArray signature = QByteArray::fromHex("3082010a0201");
    // The position in this list fixes the object number, and the numbers given to EncryptBuffer
    // have to agree with it because they enter the object's key. Moving the signature or the
    // annotation without changing its 4 or 5 would make the strings unreadable. The encryptor must
    // already have its key at this point.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R] >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents " + hex(signature)
            + " /Reason " + hex(enc.EncryptBuffer(4, 0, "approved")) + " >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents "
            + hex(enc.EncryptBuffer(5, 0, "a note")) + " >>",
        dictionary.isEmpty() ? enc.EncryptDictionary() : dictionary,
    };
    objects += extra;
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended. The header line is 9 bytes long, so
        // object 1 starts at 9.
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The count includes the free entry for object 0, so six objects give 7.
    const QByteArray size = QByteArray::number(objects.size() + 1);
    out += "xref\n0 " + size + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, as readers find entries by position: ten digits, a
    // space, five digits, a space, the letter, and a space before the line feed. An offset of 9 is
    // written as 0000000009.
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + size + " /Root 1 0 R /Encrypt 6 0 R /ID [" + hex(kId) + hex(kId)
        + "] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Returns the string as the parser hands it out, so after decryption where that applies. A missing
// key or a value of another type gives "?", which none of the expected values equals.
QByteArray stringOf(PdfParser &parser, int object, const char *key)
{
    PdfObjectHolder o(parser.GetObject(object));
    const PdfObject *s = PdfObject::Lookup(o.get(), key);
    return s && s->IsString() ? static_cast<const PdfString *>(s)->bytes : QByteArray("?");
}

} // namespace

TEST(CryptParser, SignatureContentsAndEncryptionDictionaryStayClear)
{
    // Type 3 is RC4 and type 4 is AES-128; the exceptions for clear strings have to hold for both.
    for (int type : {3, 4}) {
        PdfEncrypt enc(type, 128);
        enc.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), PdfEncrypt::PermPrint, kId);
        const QString file = tempDir() + "/signed.pdf";
        ASSERT_TRUE(writeFile(file, signedFile(enc)));
        for (const char *password : {"u", "o"}) {
            PdfParser parser(file, password);
            ASSERT_EQ(parser.OpenResult(), 0) << type << password;
            // These bytes were written without encryption while /Reason in the same object was
            // encrypted, so the exception applies to the one entry and not to the whole signature
            // object.
            EXPECT_EQ(stringOf(parser, 4, "Contents"), QByteArray::fromHex("3082010a0201"));
            EXPECT_EQ(stringOf(parser, 4, "Reason"), QByteArray("approved"));
            EXPECT_EQ(stringOf(parser, 5, "Contents"), QByteArray("a note"));
            // O and U are needed to work out the key, so they are stored in clear, and reading
            // object 6 later must not decrypt them.
            EXPECT_EQ(stringOf(parser, 6, "O"), enc.O());
            EXPECT_EQ(stringOf(parser, 6, "U"), enc.U());
        }
        PdfParser wrong(file, "x");
        EXPECT_EQ(wrong.OpenResult(), 1);
        // A wrong password is not a problem with the encryption scheme, so the result is 1 and the
        // problem text stays empty. The next test has the opposite case, -1 with a text.
        EXPECT_TRUE(wrong.EncryptionProblem().isEmpty());
    }
}

TEST(CryptParser, UnsupportedHandlersAreUnreadable)
{
    PdfEncrypt enc(3, 128);
    // The user password is empty and the parser below is given an empty one, so a refusal there
    // cannot be caused by the password.
    enc.GenerateEncryptionKey(QByteArray(), QByteArray("o"), 0, kId);
    const QByteArray good = signedFile(enc);
    struct Case
    {
        const char *from, *to;
    };
    // Same-length edits keep the table's offsets right.
    const Case cases[] = {
        {"/R 3", "/R 6"},
        {"/V 2", "/V 3"},
        {"/Filter/Standard", "/Filter/PubSecXX"},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        // The edits rely on the exact spelling of the encryptor's dictionary. If that changed, the
        // replacement would do nothing and the file would stay readable, so the text is looked for
        // first.
        ASSERT_TRUE(bytes.contains(c.from));
        bytes.replace(c.from, c.to);
        const QString file = tempDir() + "/unsupported.pdf";
        ASSERT_TRUE(writeFile(file, bytes));
        PdfParser parser(file, QString());
        EXPECT_EQ(parser.OpenResult(), -1) << c.to;
        EXPECT_FALSE(parser.EncryptionProblem().isEmpty()) << c.to;
    }
}

TEST(CryptParser, CryptFiltersStoredAsObjectsOfTheirOwn)
{
    // /CF, and the filter it names, each in an object of its own, as some writers store them.
    PdfEncrypt enc(4, 128);
    enc.GenerateEncryptionKey(QByteArray("u"), QByteArray("o"), PdfEncrypt::PermPrint, kId);
    QByteArray dictionary = enc.EncryptDictionary();
    const QByteArray inline_ = "/CF<</StdCF<</Type/CryptFilter/CFM/AESV2/AuthEvent/DocOpen/Length "
                               "16>>>>";
    // The search text must match the encryptor's output byte for byte; otherwise the dictionary
    // would keep its inline filter and the test would not reach the indirect case.
    ASSERT_TRUE(dictionary.contains(inline_));
    // 7 and 8 are the numbers signedFile gives to the first two extra objects, so the references
    // here depend on their order in the list below.
    dictionary.replace(inline_, "/CF 7 0 R");
    const QString file = tempDir() + "/indirect-cf.pdf";
    ASSERT_TRUE(writeFile(
        file,
        signedFile(enc, dictionary,
                   {"<< /StdCF 8 0 R >>",
                    "<< /Type /CryptFilter /CFM /AESV2 /AuthEvent /DocOpen /Length 16 >>"})));
    // The parser has to follow both references while it is still setting up decryption, before it
    // knows which cipher the file uses.
    PdfParser parser(file, "u");
    ASSERT_EQ(parser.OpenResult(), 0) << parser.EncryptionProblem().toStdString();
    // These strings come out right only if the filter was found and its AESV2 method was used.
    EXPECT_EQ(stringOf(parser, 5, "Contents"), QByteArray("a note"));
    EXPECT_EQ(stringOf(parser, 4, "Reason"), QByteArray("approved"));
}
