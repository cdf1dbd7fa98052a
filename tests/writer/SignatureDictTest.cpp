// The writer's signature value dictionary: written by the writer, signed in place, checked
// by pdfsig, qpdf and our verifier, plain and encrypted.
#include "support/TestSupport.h"
#include "writer/PDFWriteSignature.h"
#include "writer/QPDFWriter.h"
#include "writer/SignatureNss.h"
#include "writer/SignatureTestSupport.h"

#include <QFile>

using namespace signaturetest;
using testsupport::readFile;
using testsupport::runProbe;
using testsupport::runTool;
using testsupport::tempDir;

SCRIVET_TEST_KIND("SignatureDict", "oracle", 180);

namespace {

pdf_annot_props_t signatureField(int placeholder)
{
    pdf_annot_props_t props;
    props.kind = 7;
    props.fieldName = "Approval";
    pdf_signature_t &sig = props.signature;
    sig.contentsLength = placeholder;
    sig.byteRange = {0, 0, 0, 1234567890};
    sig.filter = "Adobe.PPKLite";
    sig.subFilter = "adbe.pkcs7.detached";
    sig.name = QString::fromUtf8("Zoë Signer");
    sig.reason = "I am the author of this document";
    sig.location = "";
    sig.contactInfo = "zoe@example.org";
    sig.signingTime = "D:20240131235959+01'00'";
    return props;
}

// One page with the field's widget, written by the writer; the field's byte range as the
// writer left it.
bool writeDocument(const QString &path, pdf_annot_props_t &field, bool encrypted)
{
    QPDFWriter w(path, 1, true, QString(), nullptr);
    if (encrypted)
        w.setEncryption(-4, "", "owner");
    w.begin(true, false, false);
    w.newPage({0, 0, 300, 300}, {0, 0, 300, 300});
    const int value = w.writeSignatureDict(field);
    const int widget = w.beginObject(-1, true);
    w.xprintf("<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [20 20 180 80] /F 4 /V %d 0 R /T",
              value);
    w.writeString("Approval", widget);
    w.xprintf(" >>\nendobj\n");
    w.m_page->m_annotations.append(widget);
    w.m_widgetFields.append(widget);
    return w.close();
}

} // namespace

TEST(SignatureDict, WrittenSignedAndCheckedByPdfsigQpdfAndVerify)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    nssSetDatabase("sql:" + database());
    CERTCertificate *cert = nssFindByNickname(kSigner);
    ASSERT_NE(cert, nullptr);
    const int n = signaturePlaceholderLength(cert);
    ASSERT_GT(n, 100);
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const QString path = tempDir() + (encrypted ? "/dict-enc.pdf" : "/dict.pdf");
        pdf_annot_props_t field = signatureField(n);
        ASSERT_TRUE(writeDocument(path, field, encrypted));
        const QList<int> r = field.signature.byteRange;
        ASSERT_EQ(r.size(), 4);
        const QByteArray before = readFile(path);
        // [0, a, b, d]: "<" at a, ">" at b - 1, the fourth number its own offset, and the
        // placeholder blank.
        EXPECT_EQ(r.at(0), 0);
        EXPECT_EQ(before.at(r.at(1)), '<');
        EXPECT_EQ(r.at(1) + n + 2, r.at(2));
        EXPECT_EQ(before.at(r.at(2) - 1), '>');
        EXPECT_EQ(before.mid(r.at(1) + 1, n), QByteArray(n, ' '));
        const QByteArray fourth = QByteArray::number(r.at(3)) + "]";
        EXPECT_EQ(before.mid(r.at(3), fourth.size()), fourth);
        EXPECT_TRUE(before.contains("/Filter /Adobe.PPKLite\n/SubFilter /adbe.pkcs7.detached"));
        EXPECT_TRUE(testsupport::readPdf(path).contains("/SigFlags 3"));
        // Texts as UTF-16BE hexadecimal strings; in an encrypted file they and /M are
        // encrypted, while /Contents and /ByteRange stay clear.
        EXPECT_TRUE(before.contains("/Location<>"));
        const bool clearName = before.contains("/Name<FEFF005A006F00EB");
        const bool clearTime = before.contains("/M(D:20240131235959+01'00')");
        EXPECT_EQ(clearName, !encrypted);
        EXPECT_EQ(clearTime, !encrypted);

        PDFWriteSignature signer;
        ASSERT_TRUE(signer.setCertificate(cert));
        signer.setFilePath(path);
        signer.setByteRange(r);
        signer.setPlaceholderLength(n);
        ASSERT_TRUE(signer.addData());
        const QByteArray file = readFile(path);
        ASSERT_EQ(file.size(), before.size());
        const QByteArray hex = file.mid(r.at(1) + 1, n);
        EXPECT_TRUE(hex.endsWith(QByteArray(100, '0')));
        EXPECT_EQ(signer.signature().size() * 2 + 100, n);

        const QByteArray report
            = runTool("pdfsig", {"-nssdir", "sql:" + database(), "-opw", "owner", path}).out;
        EXPECT_TRUE(report.contains("Total document signed")) << report.constData();
        // pdfsig decrypts the /Contents of a signature in an encrypted file, which is stored
        // in clear, and then cannot read it: there openssl judges the signature.
        if (encrypted) {
            EXPECT_TRUE(opensslVerifies(path, report)) << report.constData();
        } else {
            EXPECT_TRUE(report.contains("Signature is Valid.")) << report.constData();
            EXPECT_TRUE(report.contains("Certificate is Trusted.")) << report.constData();
        }
        const auto check = runTool("qpdf", {"--check", "--password=owner", path});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        const auto ours = runProbe({"verify", path, "--db", "sql:" + database()});
        EXPECT_EQ(ours.out,
                  QString::fromUtf8("Approval\tvalid\tTest Signer\tI am the author of "
                                    "this document\twhole\n")
                      .toUtf8())
            << ours.err.constData();
    }
    nssRelease(cert);
}

// A field read from a file (placeholder 0) is written without a value dictionary by the
// widget writer; the dictionary writer itself refuses nothing for it but the offsets.
TEST(SignatureDict, OffsetsBeyond32BitsAreRefused)
{
    const QString path = tempDir() + "/huge.pdf";
    QPDFWriter w(path, 1, true, QString(), nullptr);
    w.begin(true, false, false);
    w.m_byteCount = qint64(1) << 31;
    pdf_annot_props_t field = signatureField(4000);
    EXPECT_EQ(w.writeSignatureDict(field), -1);
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.close());
    EXPECT_FALSE(QFile::exists(path));
}
