// scrivet-probe encrypt: files encrypted the way the writer encrypts, read back by qpdf,
// pdftotext and our own parser.
#include "pdf/PdfParser.h"

#include "QpdfOracle.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Written on the first call and shared by the tests in this process, which read it but do not
// change it.
QString baseFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = tempDir() + "/base.pdf";
        writeFile(path, encryptionTestPdf());
    }
    return path;
}

ToolResult encrypt(const QString &out, const QStringList &options)
{
    return runProbe(QStringList {"encrypt", baseFile(), out} + options);
}

// Finds the first string of the /ID array in the raw file and returns its hexadecimal digits as
// they stand, not decoded. Latin-1 maps each byte to one character, so binary stream data cannot
// upset the search. The result is empty when there is no such entry.
QByteArray idOf(const QString &file)
{
    const QRegularExpressionMatch m = QRegularExpression("/ID\\s*\\[\\s*<([0-9a-fA-F]+)>")
                                          .match(QString::fromLatin1(readFile(file)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

} // namespace

SCRIVET_TEST_KIND("OracleProbeEncrypt", "oracle", 300);

TEST(OracleProbeEncrypt, QpdfListsExactlyTheChosenPermissions)
{
    REQUIRE_TOOL("qpdf");
    // qpdf's wording for each protection flag that it reports on its own line.
    struct Flag
    {
        const char *perm;
        const char *qpdfLine;
    };
    // The eight flags are checked for every set, so a permission that was granted without being
    // asked for fails the test just like one that is missing.
    const Flag flags[] = {
        {"print", "print low resolution"},        {"print-high", "print high resolution"},
        {"copy", "extract for any purpose"},      {"accessibility", "extract for accessibility"},
        {"assemble", "modify document assembly"}, {"fill-forms", "modify forms"},
        {"annotate", "modify annotations"},       {"modify", "modify other"},
    };
    const QStringList sets = {"none",
                              "print,copy",
                              "all",
                              "modify,annotate,fill-forms",
                              "accessibility,assemble,print,print-high",
                              "annotate"};
    for (const QString &set : sets) {
        const QString out = tempDir() + "/perms.pdf";
        const ToolResult made = encrypt(out, {"--user", "U", "--owner", "O", "--perms", set});
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        const ToolResult shown = runTool("qpdf", {"--show-encryption", "--password=U", out});
        ASSERT_EQ(shown.exitCode, 0) << shown.err.constData();
        const QString text = QString::fromUtf8(shown.out);
        for (const Flag &f : flags) {
            // Splitting at the commas compares whole names; a plain text search would find "print"
            // inside "print-high".
            const bool chosen = set == "all" || set.split(',').contains(f.perm);
            // Printing in high quality needs printing too.
            const bool expected = chosen
                && (QByteArray(f.perm) != "print-high" || set == "all"
                    || set.split(',').contains("print"));
            // The colon belongs to the searched text, so "modify forms: allowed" cannot match a
            // line that says "modify forms: not allowed".
            EXPECT_TRUE(text.contains(
                QString("%1: %2").arg(f.qpdfLine, expected ? "allowed" : "not allowed")))
                << qPrintable(set) << " " << f.perm << "\n"
                << shown.out.constData();
        }
    }
}

TEST(OracleProbeEncrypt, OutputChecksCleanAndReads)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    struct Case
    {
        const char *name;
        QStringList options;
        const char *revision; // as qpdf reports them
        const char *method;
    };
    // No options means 128-bit RC4, the default. Type 5 is written as revision 6, the form of
    // AES-256 that current readers expect. An empty method matches any text, so for the RC4 rows
    // only the revision is compared.
    const QList<Case> cases = {
        {"rc4-128", {}, "R = 3", ""},
        {"rc4-40", {"--type", "2"}, "R = 2", ""},
        {"aes-128", {"--type", "4"}, "R = 4", "stream encryption method: AESv2"},
        {"aes-256", {"--type", "5"}, "R = 6", "stream encryption method: AESv3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = tempDir() + "/" + c.name + ".pdf";
        const ToolResult made = encrypt(
            out, QStringList {"--user", "U", "--owner", "O", "--perms", "print"} + c.options);
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        // The check reads the whole file with the user password, so a stream encrypted under a
        // wrong object key shows up as a decoding error.
        const ToolResult check = runTool("qpdf", {"--check", "--password=U", out});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        EXPECT_TRUE(check.out.contains("No syntax or stream encoding errors"));
        const ToolResult shown = runTool("qpdf", {"--show-encryption", "--password=O", out});
        // qpdf says which of the two passwords matched. This shows that the owner entry works as
        // such, and not only that the file opens.
        EXPECT_TRUE(shown.out.contains("Supplied password is owner password"));
        EXPECT_TRUE(shown.out.contains(c.revision)) << shown.out.constData();
        EXPECT_TRUE(shown.out.contains(c.method)) << shown.out.constData();
        const ToolResult text = runTool("pdftotext", {"-upw", "U", out, "-"});
        EXPECT_TRUE(text.out.contains("Hello encrypted world")) << text.err.constData();
        // The counterpart of the check above: the text must not come out with a wrong password, as
        // it would if the page content had been left in clear.
        const ToolResult locked = runTool("pdftotext", {"-upw", "nope", out, "-"});
        EXPECT_FALSE(locked.out.contains("Hello encrypted world"));
        // Our own reader, with either password, agrees with qpdf on every object.
        compareWithQpdf(out, "U", 3);
        compareWithQpdf(out, "O", 3);
    }
}

TEST(OracleProbeEncrypt, IdentifiersNeverRepeat)
{
    const QString a = tempDir() + "/a.pdf";
    const QString b = tempDir() + "/b.pdf";
    // The two runs have the same input and the same passwords, so the identifiers can differ only
    // through what is generated in each run.
    ASSERT_EQ(encrypt(a, {"--user", "U", "--owner", "O"}).exitCode, 0);
    ASSERT_EQ(encrypt(b, {"--user", "U", "--owner", "O"}).exitCode, 0);
    const QByteArray idA = idOf(a);
    // Two digits stand for one byte, so 32 digits are 16 bytes. The pattern below reads them in
    // pairs: 30 to 39 are the characters 0 to 9, and 61 to 66 are a to f.
    EXPECT_EQ(idA.size(), 32);
    EXPECT_NE(idA, idOf(b));
    // The identifier is 16 lower-case hexadecimal characters, as the writer makes it.
    EXPECT_TRUE(
        QRegularExpression("^([3][0-9]|6[1-6]){16}$").match(QString::fromLatin1(idA)).hasMatch())
        << idA.constData();
}

TEST(OracleProbeEncrypt, RefusesPasswordsItCannotStore)
{
    const QString out = tempDir() + "/refused.pdf";
    const ToolResult r
        = encrypt(out, {"--user", QString::fromUtf8("\u4e2d\u6587"), "--owner", "O"});
    EXPECT_NE(r.exitCode, 0);
    // No type is given, so the default RC4 scheme applies, whose passwords are limited to Latin-1.
    EXPECT_TRUE(r.err.contains("Latin-1")) << r.err.constData();
    // The refusal has to come before the output is created, so that no unusable file is left
    // behind.
    EXPECT_FALSE(QFile::exists(out));
}

TEST(OracleProbeEncrypt, ReencryptsAnEncryptedInput)
{
    REQUIRE_TOOL("qpdf");
    const QString dir = tempDir();
    const QString in = dir + "/aes-in.pdf";
    // The input is AES-256 with passwords of its own, while the output below uses RC4 with others.
    // Data still encrypted under the old key, or encrypted twice, would therefore be noticed.
    const ToolResult made = runTool(
        "qpdf", {"--encrypt", "inuser", "inowner", "256", "--force-R5", "--", baseFile(), in});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    const QString out = dir + "/re.pdf";
    const ToolResult r
        = runProbe({"encrypt", in, out, "--password", "inowner", "--user", "U", "--owner", "O"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const ToolResult check = runTool("qpdf", {"--check", "--password=U", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    // "--password" opened the input, while "--user" and "--owner" belong to the output, so the
    // result is read with the new user password.
    compareWithQpdf(out, "U", 3);
    // Without the input's password nothing is written.
    const ToolResult locked = runProbe({"encrypt", in, dir + "/no.pdf", "--user", "U"});
    // The input's user password is not empty, so it cannot be opened without one.
    EXPECT_NE(locked.exitCode, 0);
    EXPECT_TRUE(locked.err.contains("password needed")) << locked.err.constData();
}
