// qpdf's encrypted test files: every file opens with the passwords its name or qpdf's
// tests document, exactly when qpdf opens it (revision 6 files too).
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include "QpdfOracle.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// One corpus file with the passwords to try on it. An empty string stands for opening without a
// password.
struct EncryptedFile
{
    const char *name;
    QStringList passwords;
    int revision;
};

// The list is built on the first call and then shared, so callers get a reference that stays valid
// for the whole run.
const QList<EncryptedFile> &encryptedFiles()
{
    static const QList<EncryptedFile> files = {
        {"20-pages.pdf", {"user", "owner"}, 3},
        {"V4.pdf", {""}, 4},
        {"V4-aes.pdf", {""}, 4},
        {"V4-clearmeta.pdf", {""}, 4},
        {"V4-aes-clearmeta.pdf", {""}, 4},
        {"bad-encryption-length.pdf", {"", "o"}, 3},
        {"enc-R2,V1.pdf", {""}, 2},
        {"enc-R2,V1,O=master.pdf", {"", "master"}, 2},
        {"enc-R2,V1,U=view,O=master.pdf", {"view", "master"}, 2},
        {"enc-R2,V1,U=view,O=view.pdf", {"view"}, 2},
        {"enc-R3,V2.pdf", {""}, 3},
        {"enc-R3,V2,O=master.pdf", {"", "master"}, 3},
        {"enc-R3,V2,U=view,O=master.pdf", {"view", "master"}, 3},
        {"enc-R3,V2,U=view,O=view.pdf", {"view"}, 3},
        {"encrypted-with-images.pdf", {""}, 3},
        {"invalid-id-xref.pdf", {""}, 3},
        {"job-json-encrypt-128.pdf", {"u", "o"}, 4},
        {"job-json-encrypt-40.pdf", {"u", "o"}, 2},
        {"leading-junk.pdf", {"", "master"}, 3},
        {"metadata-crypt-filter.pdf", {"", "owner"}, 4},
        {"minimal-signed-restricted.pdf", {""}, 4},
        {"pages-copy-encryption.pdf", {"user", "owner"}, 3},
        {"enc-XI-R6,V5,O=master.pdf", {"", "master"}, 6},
        {"enc-XI-R6,V5,U=view,O=master.pdf", {"view", "master"}, 6},
        {"encrypted-positive-P.pdf", {"", "o"}, 6},
    };
    return files;
}

// What qpdf says of the password: 0 opens, 1 wrong password.
int qpdfOpens(const QString &file, const QString &password)
{
    const ToolResult r = runTool("qpdf", {"--show-encryption", "--password=" + password, file});
    return r.out.contains("Supplied password is") ? 0 : 1;
}

} // namespace

TEST(CorpusEncryptedQpdf, OpensWithDocumentedPasswords)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QString dir = corpusDir() + "/pdf/qpdf/";
    int checked = 0;
    for (const EncryptedFile &f : encryptedFiles()) {
        const QString file = dir + QString::fromLatin1(f.name);
        // A corpus without this file is no failure; the count at the end keeps a mostly empty
        // folder from passing.
        if (!QFileInfo::exists(file))
            continue;
        // The extra password is tried last on each file. Its expected result also comes from qpdf,
        // as for the listed ones, so the parser must refuse whatever qpdf refuses.
        for (const QString &password : f.passwords + QStringList {"not-the-password"}) {
            SCOPED_TRACE(qPrintable(file + " with \"" + password + "\""));
            const int theirs = qpdfOpens(file, password);
            const int expected = theirs;
            PdfParser parser(file, password);
            EXPECT_EQ(parser.OpenResult(), expected);
            if (expected == 0) {
                // Page count and content are only compared after a successful open.
                EXPECT_GT(parser.GetPageCount(), 0);
                compareWithQpdf(file, password, 1);
            }
            // Counts password attempts, not files: a file with two listed passwords adds three.
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}
