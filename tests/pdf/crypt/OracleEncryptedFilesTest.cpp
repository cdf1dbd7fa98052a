// Encrypted files made by qpdf at every supported revision, read by PdfParser and the
// probe, compared with what qpdf itself reads from them.
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/crypt/PdfDecryptor.h"

#include "QpdfOracle.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// One way of encrypting the base file. The name becomes the file name, and the owner password is
// "owner" for each variant.
struct Variant
{
    const char *name;
    const char *user;
    QStringList qpdfArgs; // between the passwords' key length and "--"
    int revision;
};

const QList<Variant> &variants()
{
    // Two variants have an empty user password, so they open without asking. Clear metadata needs
    // the crypt filter dictionary of revision 4, which is why the RC4 variant with that option is
    // a revision 4 file and not a revision 3 one.
    static const QList<Variant> list = {
        {"r2", "user", {"40"}, 2},
        {"r3", "user", {"128", "--use-aes=n"}, 3},
        {"r3-empty", "", {"128", "--use-aes=n"}, 3},
        {"r4", "user", {"128", "--use-aes=y"}, 4},
        {"r4-rc4-clearmeta", "user", {"128", "--use-aes=n", "--cleartext-metadata"}, 4},
        {"r4-clearmeta", "user", {"128", "--use-aes=y", "--cleartext-metadata"}, 4},
        {"r5", "user", {"256", "--force-R5"}, 5},
        {"r5-empty", "", {"256", "--force-R5"}, 5},
        {"r5-clearmeta", "user", {"256", "--force-R5", "--cleartext-metadata"}, 5},
    };
    return list;
}

// The folder with base.pdf and one encrypted file per variant (plus r6.pdf), made once.
QString fixtureDir()
{
    static QString dir;
    // A filled path means the files were made by an earlier test in this process. They are shared
    // from then on, so tests must not change them.
    if (!dir.isEmpty())
        return dir;
    dir = tempDir();
    writeFile(dir + "/base.pdf", encryptionTestPdf());
    auto encrypt = [](const QString &out, const QString &user, const QStringList &args) {
        // Recent qpdf versions refuse to write RC4 files unless weak cryptography is allowed
        // explicitly. The order is fixed by qpdf: user password, owner password, key length,
        // options, then "--" before the file names.
        QStringList all = {"--allow-weak-crypto", "--encrypt", user, "owner"};
        all << args << "--" << dir + "/base.pdf" << out;
        const ToolResult r = runTool("qpdf", all);
        // qpdf exits with 3 when it succeeded with warnings, so that counts as success here.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err.constData();
    };
    for (const Variant &v : variants())
        encrypt(dir + "/" + v.name + ".pdf", v.user, v.qpdfArgs);
    // Without "--force-R5" qpdf writes revision 6 for 256-bit keys. The file stays out of
    // variants(), so the loops over that list do not cover it and tests name it themselves.
    encrypt(dir + "/r6.pdf", "user", {"256"});
    return dir;
}

// The exit code is not looked at. Output that is not a JSON object becomes an empty object, whose
// lookups give false, 0 or empty text, so the caller's comparisons are what notice a failed run.
QJsonObject probeJson(const QStringList &args)
{
    const ToolResult r = runProbe(args);
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace

TEST(OracleEncryptedFiles, StringsAndStreamsMatchQpdf)
{
    REQUIRE_TOOL("qpdf");
    const QString dir = fixtureDir();
    for (const Variant &v : variants()) {
        // The two passwords lead to the same file key by different routes, the owner one through
        // an extra step, so each file is read with both. For the "-empty" variants the first
        // password is the empty string.
        for (const QString &password : {QString::fromLatin1(v.user), QString("owner")})
            compareWithQpdf(dir + "/" + v.name + ".pdf", password, 3);
    }
}

TEST(OracleEncryptedFiles, ClearMetadataStaysClear)
{
    REQUIRE_TOOL("qpdf");
    const QString dir = fixtureDir();
    // One file each for AES-128, AES-256 and RC4, since the exception for metadata has to hold
    // with every cipher.
    for (const char *name : {"r4-clearmeta", "r5-clearmeta", "r4-rc4-clearmeta"}) {
        PdfParser parser(dir + "/" + name + ".pdf", "user");
        ASSERT_TRUE(parser.IsLoaded()) << name;
        ASSERT_TRUE(parser.GetDecryptor());
        EXPECT_FALSE(parser.GetDecryptor()->EncryptMetadata()) << name;
        // The metadata entry of the catalog is a reference, so it has to be resolved before its
        // type can be tested; the IsStream check is what makes the cast below valid.
        PdfObjectHolder meta(parser.Resolve(PdfObject::Lookup(parser.GetCatalog(), "Metadata")));
        ASSERT_TRUE(meta && meta->IsStream()) << name;
        const QByteArray data = rawStreamData(parser, static_cast<PdfStream *>(meta.get()));
        // "<?xpacket" is how an XMP packet begins. Running the clear bytes through the decryptor
        // would turn them into noise, so finding the marker shows that this stream was left alone.
        EXPECT_TRUE(data.startsWith("<?xpacket")) << name;
    }
}

TEST(OracleEncryptedFiles, ProbeInfoAndPagesWithEitherPassword)
{
    REQUIRE_TOOL("qpdf");
    const QString dir = fixtureDir();
    const QJsonObject plainPages = probeJson({"pages", dir + "/base.pdf"});
    // The reference must be known to have two pages first. If the probe failed on each file, empty
    // page lists would compare as equal further down.
    ASSERT_EQ(plainPages.value("count").toInt(), 2);
    for (const Variant &v : variants()) {
        const QString file = dir + "/" + v.name + ".pdf";
        for (const QString &password : {QString::fromLatin1(v.user), QString("owner")}) {
            SCOPED_TRACE(qPrintable(file + " " + password));
            const QJsonObject info = probeJson({"info", file, "--password", password});
            EXPECT_TRUE(info.value("loaded").toBool());
            EXPECT_TRUE(info.value("encrypted").toBool());
            EXPECT_EQ(info.value("pages").toInt(), 2);
            // Title and author are encrypted strings in these files, so the readable text shows
            // that string decryption works and not merely that the password was accepted.
            EXPECT_EQ(info.value("info").toObject().value("Title").toString(), "Secret title");
            EXPECT_EQ(info.value("info").toObject().value("Author").toString(), "Crypt Tester");
            QJsonArray ours
                = probeJson({"pages", file, "--password", password}).value("pages").toArray();
            const QJsonArray plain = plainPages.value("pages").toArray();
            // The loop below indexes both arrays with one counter, so a difference in length has
            // to stop the test here.
            ASSERT_EQ(ours.size(), plain.size());
            for (int i = 0; i < ours.size(); ++i) {
                QJsonObject a = ours.at(i).toObject(), b = plain.at(i).toObject();
                a.remove("object"); // qpdf renumbers the objects
                b.remove("object");
                EXPECT_EQ(a, b) << i;
            }
        }
    }
}

TEST(OracleEncryptedFiles, WrongPasswordAndRevisionSix)
{
    REQUIRE_TOOL("qpdf");
    const QString dir = fixtureDir();
    for (const Variant &v : variants()) {
        const QString file = dir + "/" + v.name + ".pdf";
        // This includes the variants with an empty user password: a wrong password must be refused
        // there too, without quietly falling back to the empty one.
        const ToolResult r = runProbe({"pages", file, "--password", "wrong"});
        EXPECT_NE(r.exitCode, 0) << v.name;
        EXPECT_TRUE(r.err.contains("password needed")) << v.name << r.err.constData();
        PdfParser parser(file, "wrong");
        EXPECT_FALSE(parser.IsLoaded());
        // OpenResult gives 1 when a password is needed and 0 when the file was opened.
        EXPECT_EQ(parser.OpenResult(), 1) << v.name;
    }
    // Revision 6 (AES-256 as current writers make it) opens with either password and
    // asks for one otherwise.
    for (const char *password : {"user", "owner"}) {
        const ToolResult r = runProbe({"pages", dir + "/r6.pdf", "--password", password});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        PdfParser parser(dir + "/r6.pdf", password);
        EXPECT_EQ(parser.OpenResult(), 0) << password;
    }
    // The user password of this file is not empty, so the empty string has to be refused in the
    // same way as a wrong one.
    for (const char *password : {"", "wrong"}) {
        const ToolResult r = runProbe({"pages", dir + "/r6.pdf", "--password", password});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("password needed")) << r.err.constData();
        PdfParser parser(dir + "/r6.pdf", password);
        EXPECT_EQ(parser.OpenResult(), 1);
    }
    // A file without encryption opens with a null password, which shows that result 1 is not
    // simply given whenever the password is missing.
    PdfParser plain(dir + "/base.pdf", QString());
    EXPECT_EQ(plain.OpenResult(), 0);
}

TEST(OracleEncryptedFiles, ProbeStreamMatchesQpdf)
{
    REQUIRE_TOOL("qpdf");
    const QString dir = fixtureDir();
    // RC4, AES-128 and AES-256 with clear metadata, each with both passwords.
    for (const char *name : {"r2", "r4", "r5-clearmeta"}) {
        const QString file = dir + "/" + name + ".pdf";
        for (const QString &password : {QString("user"), QString("owner")}) {
            SCOPED_TRACE(qPrintable(file + " " + password));
            // The object list comes from the encrypted file itself, so its numbers can be passed
            // straight to the probe, although qpdf renumbered the objects of base.pdf.
            const QJsonObject objects = qpdfObjects(file, password);
            int streams = 0;
            for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
                const QJsonObject stream = it.value().toObject().value("stream").toObject();
                // Keys that do not name an object, such as the trailer, and objects that are not
                // streams are skipped; a missing "stream" entry reads as an empty object.
                if (!it.key().startsWith("obj:") || stream.isEmpty())
                    continue;
                // A key such as "obj:7 0 R" loses its first four characters and is cut at the
                // first space, which leaves "7".
                const QString number = it.key().mid(4).section(' ', 0, 0);
                const ToolResult raw
                    = runProbe({"stream", file, number, "--raw", "--password", password});
                EXPECT_EQ(raw.exitCode, 0) << raw.err.constData();
                // With "--raw" the probe's output must equal the stream data that qpdf stores as
                // base64 in its JSON.
                EXPECT_EQ(raw.out,
                          QByteArray::fromBase64(stream.value("data").toString().toLatin1()))
                    << number.toStdString();
                // Without "--raw" the filters are applied as well, so the counterpart is qpdf's
                // filtered stream data.
                const ToolResult decoded
                    = runProbe({"stream", file, number, "--password", password});
                const ToolResult theirs
                    = runTool("qpdf",
                              {"--password=" + password, "--show-object=" + number,
                               "--filtered-stream-data", file});
                EXPECT_EQ(decoded.exitCode, 0) << decoded.err.constData();
                EXPECT_EQ(decoded.out, theirs.out) << number.toStdString();
                ++streams;
            }
            // Guards against a loop that skipped everything and so compared nothing.
            EXPECT_GE(streams, 3);
        }
    }
}
