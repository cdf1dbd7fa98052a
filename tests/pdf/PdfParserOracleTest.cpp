// The parser against qpdf: encrypted files that qpdf writes open with the right password
// only, and their strings and streams read back decrypted.
#include "LogCapture.h"
#include "PdfFixtures.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

QString plainFixture()
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 5 0 R >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /Rotate 90 >>";
    objects[5] = "<< /Length 19 >>\nstream\nBT /F1 12 Tf (x) Tj\nendstream";
    objects[6] = "<< /Title (Secret title) /Author <FEFF00C9> >>";
    const QString path = testsupport::tempDir() + "/plain.pdf";
    testsupport::writeFile(path, pdffixture::build(objects, "/Root 1 0 R /Info 6 0 R"));
    return path;
}

} // namespace

SCRIVET_TEST_KIND("OraclePdfParser", "oracle", 120);

TEST(OraclePdfParser, EncryptedByQpdf)
{
    REQUIRE_TOOL("qpdf");
    const QString plain = plainFixture();
    struct Case
    {
        const char *name;
        QStringList encrypt;
        // Objects inside compressed object streams, listed by a cross-reference stream:
        // the object stream is decrypted with its own number, its objects not again.
        bool objectStreams;
    };
    const Case cases[] = {
        {"rc4-40", {"user", "owner", "40"}, false},
        {"rc4-128", {"user", "owner", "128", "--use-aes=n"}, false},
        {"aes-128", {"user", "owner", "128", "--use-aes=y"}, false},
        {"aes-256-r5", {"user", "owner", "256", "--force-R5"}, false},
        {"rc4-128-objstm", {"user", "owner", "128", "--use-aes=n"}, true},
        {"aes-128-objstm", {"user", "owner", "128", "--use-aes=y"}, true},
    };
    for (const Case &c : cases) {
        const QString out = testsupport::tempDir() + QString("/%1.pdf").arg(c.name);
        QStringList args
            = {"--allow-weak-crypto",
               c.objectStreams ? "--object-streams=generate" : "--object-streams=disable",
               "--compress-streams=n", "--encrypt"};
        args << c.encrypt << "--" << plain << out;
        const auto r = testsupport::runTool("qpdf", args);
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 3) << c.name << r.err.constData();

        {
            LogCapture log;
            PdfParser wrong(out, "not-it");
            EXPECT_FALSE(wrong.IsLoaded()) << c.name;
            EXPECT_TRUE(wrong.IsEncrypted()) << c.name;
            EXPECT_TRUE(LogCapture::contains("PdfParser::SetupDecryptor: Bad password."));
        }
        for (const char *password : {"user", "owner"}) {
            PdfParser p(out, password);
            ASSERT_TRUE(p.IsLoaded()) << c.name << " " << password;
            EXPECT_EQ(p.GetPageCount(), 2);
            EXPECT_EQ(p.GetPageRotate(1), 90);
            EXPECT_FLOAT_EQ(p.GetPageMediaBox(0).y1, 400);
            PdfInfo info;
            ASSERT_TRUE(p.GetInfo(info));
            EXPECT_EQ(info.title(), "Secret title") << c.name;
            EXPECT_EQ(info.author(), QString::fromUtf8("\xc3\x89")) << c.name;
            QVector<PdfObject *> contents;
            p.GetPageContents(0, contents);
            ASSERT_EQ(contents.size(), 1);
            QByteArray data;
            static_cast<PdfStream *>(contents[0])->GetData(data);
            EXPECT_EQ(data, "BT /F1 12 Tf (x) Tj") << c.name;
            PdfObject::Release(contents[0]);
        }
    }
}

TEST(OraclePdfParser, PageTreeRootThatIsAPage)
{
    // The catalog's /Pages names a page itself: pdfinfo counts that one page, and so do we,
    // through the ordinary table and through repair (a table pointing nowhere).
    REQUIRE_TOOL("pdfinfo");
    struct Case
    {
        const char *name;
        QByteArray root;
        bool damagedTable;
    };
    const Case cases[] = {
        {"typed", "<< /Type /Page /MediaBox [0 0 200 300] /Contents 3 0 R >>", false},
        {"typed-repaired", "<< /Type /Page /MediaBox [0 0 200 300] /Contents 3 0 R >>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = c.root;
        objects[3] = "<< /Length 14 >>\nstream\n0 0 50 50 re f\nendstream";
        QByteArray bytes = pdffixture::build(objects, "/Root 1 0 R");
        if (c.damagedTable)
            bytes.replace("startxref\n", "startxref\n9");
        const QString path = testsupport::tempDir() + QString("/root-page-%1.pdf").arg(c.name);
        testsupport::writeFile(path, bytes);

        const auto info = testsupport::runTool("pdfinfo", {path});
        ASSERT_EQ(info.exitCode, 0) << info.err.constData();
        ASSERT_TRUE(info.out.contains("Pages:           1")) << info.out.constData();

        PdfParser p(path, QString());
        ASSERT_TRUE(p.IsLoaded());
        ASSERT_EQ(p.GetPageCount(), 1);
        EXPECT_EQ(p.GetPageObjectNumber(0), 2);
        EXPECT_FLOAT_EQ(p.GetPageMediaBox(0).y1, 300);
        QVector<PdfObject *> contents;
        p.GetPageContents(0, contents);
        EXPECT_EQ(contents.size(), 1);
        for (PdfObject *o : contents)
            PdfObject::Release(o);
    }
}

TEST(OraclePdfParser, OnlyEmbeddedFilesEncrypted)
{
    // Strings and streams in clear, the embedded file under /EFF (AES, opened on demand):
    // poppler shows the page without a password; we open the document without it and
    // decrypt the file once it is given.
    REQUIRE_TOOL("pdfinfo");
    REQUIRE_TOOL("qpdf");
    const QByteArray attachment = "the attached text\n";
    const QString path = testsupport::tempDir() + "/eff.pdf";
    testsupport::writeFile(path, pdffixture::embeddedFilesOnlyEncrypted(attachment));

    const auto info = testsupport::runTool("pdfinfo", {path});
    ASSERT_EQ(info.exitCode, 0) << info.err.constData();
    EXPECT_TRUE(info.out.contains("Pages:           1")) << info.out.constData();
    // (Neither poppler nor qpdf decrypts an attachment under /EFF: the file's key and its
    // AES are those the qpdf-encrypted cases above check.)
    const auto check = testsupport::runTool("qpdf", {"--password=user", "--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();

    const auto fileBytes = [](PdfParser &p) {
        PdfIndirectReference ref(6, 0);
        PdfObjectHolder file(p.Resolve(&ref));
        QByteArray data;
        if (file && file->IsStream())
            static_cast<PdfStream *>(file.get())->GetData(data);
        return data;
    };
    // Without the password, or with a wrong one, the document opens and its file stays
    // sealed; with the user's or the owner's password the file reads in clear.
    struct Case
    {
        const char *password;
        bool locked;
    };
    for (const Case &c :
         {Case {"", true}, Case {"wrong", true}, Case {"user", false}, Case {"owner", false}}) {
        SCOPED_TRACE(c.password);
        LogCapture log;
        PdfParser p(path, c.password);
        ASSERT_TRUE(p.IsLoaded());
        EXPECT_EQ(p.OpenResult(), 0);
        EXPECT_TRUE(p.IsEncrypted());
        EXPECT_EQ(p.GetPageCount(), 1);
        EXPECT_EQ(p.EmbeddedFilesLocked(), c.locked);
        EXPECT_EQ(fileBytes(p) == attachment, !c.locked);
    }
}
