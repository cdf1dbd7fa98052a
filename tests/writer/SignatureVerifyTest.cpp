// Signing in place and verifying: our signatures against pdfsig and qpdf, altered files,
// and every signed file of the corpus against pdfsig.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "writer/PDFWriteSignature.h"
#include "writer/SignatureNss.h"
#include "writer/SignatureTestSupport.h"
#include "writer/SignatureVerifier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

using namespace signaturetest;
using testsupport::readFile;
using testsupport::runProbe;
using testsupport::runTool;
using testsupport::tempDir;
using testsupport::writeFile;

SCRIVET_TEST_KIND("SignatureInPlace", "oracle", 180);
SCRIVET_TEST_KIND("SignatureAltered", "oracle", 180);
SCRIVET_TEST_KIND("SignatureCorpus", "oracle corpus", 300);

namespace {

// NSS opened on the test database (once per program).
CERTCertificate *certificate(const char *nickname)
{
    // Set before the lookup, which searches the database named here. An empty password provider is
    // enough since the database has an empty password. Callers hand the certificate back with
    // nssRelease.
    nssSetDatabase("sql:" + database());
    nssSetPasswordProvider({});
    return nssFindByNickname(QString::fromLatin1(nickname));
}

// A signed file with the numbers needed to find its parts again. `ranges` is what placeholderPdf
// reported, so its fourth number is the offset where the signer writes the length, not the length
// itself.
struct Signed
{
    QString path;
    QList<int> ranges;
    int placeholder = 0;
};

// The placeholder file signed in place by the certificate of that nickname.
Signed signFixture(const QString &name, const char *nickname)
{
    Signed s;
    CERTCertificate *cert = certificate(nickname);
    EXPECT_NE(cert, nullptr) << nickname;
    // The room needed depends on the certificate, so it is asked for before the file is built
    // around it.
    s.placeholder = signaturePlaceholderLength(cert);
    EXPECT_GT(s.placeholder, 0);
    s.path = tempDir() + "/" + name + ".pdf";
    // Also fills s.ranges, which the signer needs below, so the file has to be built before
    // setByteRange.
    EXPECT_TRUE(writeFile(s.path, placeholderPdf(s.placeholder, &s.ranges)));
    PDFWriteSignature signer;
    EXPECT_TRUE(signer.setCertificate(cert));
    signer.setFilePath(s.path);
    signer.setByteRange(s.ranges);
    signer.setPlaceholderLength(s.placeholder);
    EXPECT_TRUE(signer.addData());
    // Released only after addData, which signs with it.
    nssRelease(cert);
    return s;
}

QByteArray pdfsig(const QString &path)
{
    return runTool("pdfsig", {"-nssdir", "sql:" + database(), path}).out;
}

// Exit code 0 is expected even for a signature judged invalid: the verdict is in the text, and the
// tests on altered files use this function too.
QByteArray verify(const QString &path)
{
    const auto r = runProbe({"verify", path, "--db", "sql:" + database()});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(testsupport::sanitizerReport(r.err).isEmpty()) << r.err.constData();
    return r.out;
}

// Puts together by hand what a reader would take from the file, so that SignatureVerifier can be
// tested directly and with ranges changed at will.
pdf_signature_t signatureOf(const Signed &s)
{
    pdf_signature_t sig;
    const QByteArray file = readFile(s.path);
    const QByteArray hex = file.mid(s.ranges.at(1) + 1, s.placeholder);
    sig.contents = QByteArray::fromHex(hex);
    // The fourth number here is the real length of the second range, up to the end of the file:
    // with b = 5000 and a size of 5600 it is 600.
    sig.byteRange = {0, s.ranges.at(1), s.ranges.at(2), int(file.size()) - s.ranges.at(2)};
    return sig;
}

} // namespace

TEST(SignatureInPlace, SignersAgainstPdfsigQpdfAndVerify)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    // What each certificate should lead to: `ours` is the verdict of verify, `certificate` a piece
    // of text pdfsig must print, `signer` the name both in the certificate and in our output.
    struct Case
    {
        const char *nick;
        const char *ours;
        const char *certificate; // pdfsig's certificate line
        const char *signer;
    };
    const Case cases[] = {
        {kSigner, "valid", "Certificate is Trusted.", "Test Signer"},
        {kSelfSigned, "unknown", "Certificate issuer ", "Self Signer"},
        {kP12, "unknown", "Certificate issuer ", "P12 Signer"},
        // Expiry does not count against a signature: the chain is judged within the validity.
        {kExpired, "valid", "Certificate has Expired", "Expired Signer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nick);
        // The nickname serves as file name with its space replaced, as in Test_Signer.pdf, so each
        // case signs a file of its own.
        const Signed s = signFixture(QString::fromLatin1(c.nick).replace(' ', '_'), c.nick);
        const QByteArray file = readFile(s.path);
        // [0 a b size-b]: "<" at a, ">" at b-1, the fourth number patched.
        EXPECT_EQ(file.at(s.ranges.at(1)), '<');
        EXPECT_EQ(file.at(s.ranges.at(2) - 1), '>');
        // The first two offsets keep their ten digits, while the last number is written without
        // padding and the bracket comes directly after it, moved into the spaces the placeholder
        // left.
        EXPECT_TRUE(file.contains("/ByteRange [0 "
                                  + QByteArray::number(s.ranges.at(1)).rightJustified(10, '0') + " "
                                  + QByteArray::number(s.ranges.at(2)).rightJustified(10, '0') + " "
                                  + QByteArray::number(file.size() - s.ranges.at(2)) + "]"));
        const QByteArray hex = file.mid(s.ranges.at(1) + 1, s.placeholder);
        // No blank may be left from the placeholder: each position is a digit, in upper case.
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]+$").match(QString::fromLatin1(hex)).hasMatch());
        // The message is shorter than the room reserved, and the rest is filled with zeros. At
        // least 100 of them are expected here, a figure the altered "contents" case also counts
        // on.
        EXPECT_TRUE(hex.endsWith(QByteArray(100, '0')));

        const QByteArray report = pdfsig(s.path);
        EXPECT_TRUE(report.contains("Signature is Valid.")) << report.constData();
        EXPECT_TRUE(report.contains("Total document signed")) << report.constData();
        EXPECT_TRUE(report.contains("SHA-256")) << report.constData();
        EXPECT_TRUE(report.contains(c.certificate)) << report.constData();
        const auto check = runTool("qpdf", {"--check", s.path});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();

        // The reason "R" comes from the fixture's /Reason <FEFF0052>: a byte order mark and then
        // U+0052.
        EXPECT_EQ(verify(s.path), QByteArray("Sig1\t") + c.ours + "\t" + c.signer + "\tR\twhole\n");
    }
}

// The fixture's /Name decodes to just "Test", so the full "Test Signer" can only have come from
// the certificate.
TEST(SignatureInPlace, SignerNameAndEmailComeFromTheCertificate)
{
    REQUIRE_SIGNING_DB();
    const Signed s = signFixture("names", kSigner);
    SignatureVerifier v(signatureOf(s), s.path);
    EXPECT_EQ(v.verify(), 1);
    EXPECT_TRUE(v.checkByteRange());
    EXPECT_EQ(v.signerName(), "Test Signer");
    EXPECT_EQ(v.signerEmail(), "signer@example.org");
}

// Refusals come at two stages: a null certificate is turned down by setCertificate, while a
// missing key or a wrong layout is found only by addData.
TEST(SignatureInPlace, UnusableCertificatesAndLayoutsAreRefusedBeforeWriting)
{
    REQUIRE_SIGNING_DB();
    CERTCertificate *keyless = certificate(kKeyless);
    ASSERT_NE(keyless, nullptr);
    // -1 stands for "cannot sign": the keyless certificate was found in the database, yet no
    // length can be given for it.
    EXPECT_EQ(signaturePlaceholderLength(keyless), -1);
    EXPECT_EQ(signaturePlaceholderLength(nullptr), -1);
    PDFWriteSignature none;
    EXPECT_FALSE(none.setCertificate(nullptr));

    CERTCertificate *signer = certificate(kSigner);
    const int n = signaturePlaceholderLength(signer);
    QList<int> ranges;
    const QByteArray original = placeholderPdf(n, &ranges);
    const QString path = tempDir() + "/refused.pdf";
    struct Case
    {
        const char *what;
        CERTCertificate *cert;
        QList<int> ranges;
        int placeholder;
    };
    // Each case is wrong in one respect only. The short placeholder has a matching gap of 22
    // bytes, 20 digits and two brackets, so that only its size is at fault. "gap moved" shifts
    // both offsets by one: the gap has the right length but no longer starts on "<".
    const Case cases[] = {
        {"keyless", keyless, ranges, n},
        {"placeholder too short", signer, {0, ranges[1], ranges[1] + 22, ranges[3]}, 20},
        {"three numbers", signer, {0, ranges[1], ranges[2]}, n},
        {"fourth number elsewhere", signer, {0, ranges[1], ranges[2], ranges[3] + 1}, n},
        {"gap moved", signer, {0, ranges[1] - 1, ranges[2] - 1, ranges[3]}, n},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, since the keyless one leaves the file changed.
        ASSERT_TRUE(writeFile(path, original));
        PDFWriteSignature w;
        ASSERT_TRUE(w.setCertificate(c.cert));
        w.setFilePath(path);
        w.setByteRange(c.ranges);
        w.setPlaceholderLength(c.placeholder);
        EXPECT_FALSE(w.addData());
        // The keyless case has patched the number before signing fails; the writer's
        // callers sign a temporary copy. Every layout fault leaves the file as it was.
        if (c.cert != keyless) {
            EXPECT_EQ(readFile(path), original);
        }
    }
    // Released only now, because the table of cases holds both pointers through the whole loop.
    nssRelease(keyless);
    nssRelease(signer);
}

// Two kinds of damage: bytes changed or cut off under a correct signature, then an intact file
// described by wrong ranges. Both must give an invalid verdict.
TEST(SignatureAltered, ChangedBytesAndBadRangesAreInvalid)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    const Signed s = signFixture("base", kSigner);
    const QByteArray base = readFile(s.path);
    const int a = s.ranges.at(1);
    const int b = s.ranges.at(2);
    struct Case
    {
        const char *what;
        qsizetype at; // byte changed, or -1
        qsizetype truncate; // new size, or -1
    };
    const Case cases[] = {
        {"first range", base.indexOf("Signed text") + 2, -1},
        {"second range", base.size() - 10, -1},
        // A digit of the signature value, near the end of the message.
        {"contents", a + 1 + (s.placeholder - 100) - 20, -1},
        {"truncated", -1, base.size() - 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray altered = base;
        // Guarantees a real change: a 4 becomes 5, anything else becomes 4. Both are hex digits,
        // so the altered /Contents still decodes and it is the signature that fails, not the
        // parsing.
        if (c.at >= 0)
            altered[c.at] = altered.at(c.at) == '4' ? '5' : '4';
        if (c.truncate >= 0)
            altered.truncate(c.truncate);
        const QString path = tempDir() + "/altered.pdf";
        ASSERT_TRUE(writeFile(path, altered));
        // Only field and verdict are compared; what the other cells say about a damaged signature
        // is left open.
        EXPECT_TRUE(verify(path).startsWith("Sig1\tinvalid\t"));
        const QByteArray report = pdfsig(path);
        EXPECT_FALSE(report.contains("Signature is Valid.")) << report.constData();
    }

    // Byte ranges that do not describe the file: refused without reading past the list or
    // the file.
    const pdf_signature_t good = signatureOf(s);
    // In order: a number missing, a negative second start, a negative first start, a second range
    // beginning 10 bytes before the first ends, an end one byte past the file, a length whose sum
    // with `b` does not fit in an int, and an empty list.
    const QList<QList<int>> ranges = {
        {0, a, b},
        {0, a, -5, int(base.size()) - b},
        {-1, a, b, int(base.size()) - b},
        {0, a, a - 10, int(base.size()) - a + 10},
        {0, a, b, int(base.size()) - b + 1},
        {0, a, b, 2147483647},
        {},
    };
    for (const QList<int> &r : ranges) {
        pdf_signature_t sig = good;
        sig.byteRange = r;
        // The file is the untouched one, so a rejection can only be due to the ranges.
        SignatureVerifier v(sig, s.path);
        EXPECT_EQ(v.verify(), -1);
        EXPECT_FALSE(v.checkByteRange());
    }
    // The counter-check: the same signature on the same file with its proper ranges is valid.
    SignatureVerifier intact(good, s.path);
    EXPECT_EQ(intact.verify(), 1);
    // A missing file is invalid, like a broken signature.
    SignatureVerifier missing(good, tempDir() + "/missing.pdf");
    EXPECT_EQ(missing.verify(), -1);
}

// Bytes added after the signed range do not break the signature, but it no longer speaks for the
// whole file. Tried with a mere trailing comment and with a real update that replaces the page's
// content.
TEST(SignatureAltered, LaterRevisionsKeepTheSignatureValidButPartial)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    const Signed s = signFixture("updated", kSigner);
    const QByteArray base = readFile(s.path);
    const QByteArray appended = base + "% a comment added later\n";
    // Object 4 is the page's content stream. Its length of 11 is the ten characters "BT ET q Q "
    // and the newline after them; /Size 7 stays because no object number is added.
    const QByteArray updated = pdffixture::update(
        base, {{4, "<< /Length 11 >>\nstream\nBT ET q Q \nendstream"}}, "/Root 1 0 R /Size 7");
    for (const QByteArray &file : {appended, updated}) {
        const QString path = tempDir() + "/later.pdf";
        ASSERT_TRUE(writeFile(path, file));
        EXPECT_EQ(verify(path), "Sig1\tvalid\tTest Signer\tR\tpart\n");
        const QByteArray report = pdfsig(path);
        EXPECT_TRUE(report.contains("Signature is Valid.")) << report.constData();
        EXPECT_FALSE(report.contains("Total document signed")) << report.constData();
    }
}

// Here pdfsig does the appending, with a new field of its own, so our signature must survive an
// update that another program wrote.
TEST(SignatureAltered, ASecondSignatureByPdfsigLeavesBothValid)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    const Signed s = signFixture("first", kSigner);
    const QString second = tempDir() + "/second.pdf";
    const auto r
        = runTool("pdfsig",
                  {"-nssdir", "sql:" + database(), "-add-signature", "-nick", kSelfSigned,
                   "-new-signature-field-name", "Added", "-reason", "Second", s.path, second});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();
    // The added signature is intact but self-signed, hence "unknown"; ours falls back to "part" as
    // the file grew behind it.
    EXPECT_EQ(verify(second),
              "Sig1\tvalid\tTest Signer\tR\tpart\n"
              "Added\tunknown\tSelf Signer\tSecond\twhole\n");
}

// Every signed file of the corpus: our verdict agrees with pdfsig's on validity, field names
// and whole-document coverage.
TEST(SignatureCorpus, SignedFilesAgreeWithPdfsig)
{
    // The signing database is not required: both programs run without it, and the comparison is
    // about the integrity of the signatures, not about who is trusted.
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("openssl");
    int signatures = 0;
    QDirIterator it(testsupport::corpusDir() + "/pdf", {"*.pdf", "*.PDF"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A quick search of the raw bytes, which spares running two programs on files that show no
        // signature.
        if (!readFile(path).contains("/ByteRange"))
            continue;
        SCOPED_TRACE(qPrintable(path));
        const auto ours = runProbe({"verify", path});
        ASSERT_TRUE(testsupport::runFailure(ours).isEmpty()) << ours.err.constData();
        const QByteArray report = runTool("pdfsig", {"-nocert", path}).out;
        QMap<QByteArray, QByteArray> blocks; // pdfsig's report of each field
        // pdfsig heads each signature with "Signature #" and a number, so splitting at "#" gives
        // one piece per signature; mid(1) drops what comes before the first. If a field name is
        // reported twice, the later block is kept.
        for (const QByteArray &block : report.split('#').mid(1)) {
            const auto m = QRegularExpression("Signature Field Name: ([^\n]*)\n")
                               .match(QString::fromUtf8(block));
            if (m.hasMatch())
                blocks[m.captured(1).toUtf8()] = block;
        }
        // A field that no page shows (no widget in any /Annots) is not listed: the document
        // offers nothing to press. Every field we list is one pdfsig reports.
        for (const QByteArray &line : ours.out.split('\n')) {
            // The output ends in a newline, which makes the last piece of the split empty.
            if (line.isEmpty())
                continue;
            const QList<QByteArray> cells = line.split('\t');
            ASSERT_EQ(cells.size(), 5);
            ASSERT_TRUE(blocks.contains(cells.at(0))) << line.constData() << report.constData();
            const QByteArray block = blocks.value(cells.at(0));
            // Compared as two truth values, so a disagreement in either direction fails.
            EXPECT_EQ(block.contains("Total document signed"), cells.at(4) == "whole")
                << block.constData();
            // "unknown" counts as valid here: it says that the signer is not trusted, while digest
            // and signature match. pdfsig's "Signature is Valid." likewise leaves the certificate
            // aside.
            const bool oursValid = cells.at(1) != "invalid";
            // Counted before the openssl branch, so signatures judged that way are included in the
            // total.
            ++signatures;
            // pdfsig decrypts the /Contents of a signature in an encrypted file, which is
            // stored in clear, and then cannot read it: there openssl is the judge.
            if (block.contains("Unknown Validation Failure")) {
                EXPECT_EQ(opensslVerifies(path, block), oursValid);
                continue;
            }
            EXPECT_EQ(block.contains("Signature is Valid."), oursValid) << block.constData();
        }
    }
    // Without a minimum the test would pass on a corpus in which no signed file was found.
    EXPECT_GE(signatures, 5);
}
