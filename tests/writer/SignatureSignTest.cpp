// scrivet-probe sign: signatures appended as incremental updates, checked by pdfsig, qpdf
// and verify; failures leave the target as it was.
#include "support/TestSupport.h"
#include "writer/SignatureTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace signaturetest;
using testsupport::readFile;
using testsupport::runProbe;
using testsupport::runTool;
using testsupport::tempDir;
using testsupport::writeFile;

SCRIVET_TEST_KIND("SignatureSign", "oracle", 180);

namespace {

// The probe signs `in` into `out` with the test database, and `extra` goes last on its command
// line. An ordinary refusal with exit code 1 is no run failure here: it goes back to the caller,
// and the failure tests rely on that. The check is an EXPECT because googletest's ASSERT macros
// cannot be used in a function that returns a value.
testsupport::ToolResult sign(const QString &in, const QString &out, const QStringList &extra)
{
    // database() gives a bare folder; the "sql:" prefix tells NSS which database format to open
    // there, so each caller has to add it.
    auto r = runProbe(QStringList {"sign", in, out, "--db", "sql:" + database()} + extra);
    EXPECT_TRUE(testsupport::runFailure(r).isEmpty()) << r.err.constData();
    return r;
}

// Only the standard output comes back, one line per field with five tab-separated cells: field
// name, verdict, signer, reason, and "whole" or "part" for how much of the file is covered. The
// exit code is not looked at, so a failed run shows up as text that does not match.
QByteArray verify(const QString &path)
{
    return runProbe({"verify", path, "--db", "sql:" + database()}).out;
}

} // namespace

// Signs A, then B on top of the result, and checks that the second update leaves the first
// signature intact while taking from it the coverage of the whole file.
TEST(SignatureSign, TwoFieldsSignedOneAfterTheOther)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    const QString dir = tempDir() + "/two";
    QDir().mkpath(dir);
    ASSERT_TRUE(writeFile(dir + "/in.pdf", unsignedFieldsPdf()));
    // With no --field, the first field still unsigned is taken. That is A here, as the start of
    // the output line confirms.
    auto r = sign(dir + "/in.pdf", dir + "/a.pdf", {"--cert", kSigner, "--reason", "First"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("signed field=A placeholder=")) << r.out.constData();
    r = sign(dir + "/a.pdf", dir + "/ab.pdf",
             {"--cert", kSelfSigned, "--field", "B", "--reason", "Second", "--location", "Here"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The reported byte count has to be the size of the finished file, so it is compared with what
    // is on disk after the run.
    EXPECT_TRUE(
        r.out.endsWith(" bytes=" + QByteArray::number(QFile(dir + "/ab.pdf").size()) + "\n"))
        << r.out.constData();
    // A is "part" because B's update lies after the bytes A signed; B reaches the end of the file.
    // B is "unknown" and not "invalid": its digest matches, but its self-signed certificate has no
    // trust in the database.
    EXPECT_EQ(verify(dir + "/ab.pdf"),
              "A\tvalid\tTest Signer\tFirst\tpart\n"
              "B\tunknown\tSelf Signer\tSecond\twhole\n");
    const QByteArray report
        = runTool("pdfsig", {"-nssdir", "sql:" + database(), dir + "/ab.pdf"}).out;
    EXPECT_EQ(report.count("Signature is Valid."), 2) << report.constData();
    EXPECT_EQ(report.count("SHA-256"), 2) << report.constData();
    // Of two stacked signatures only the last can cover the whole document, so a count of 2 would
    // mean that the coverage is misjudged.
    EXPECT_EQ(report.count("Total document signed"), 1) << report.constData();
    // Searched for and not counted, since only the first signer has a chain to the trusted CA.
    EXPECT_TRUE(report.contains("Certificate is Trusted.")) << report.constData();
    const auto check = runTool("qpdf", {"--check", dir + "/ab.pdf"});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    // The earlier file is a prefix of the later one: nothing of it was rewritten.
    EXPECT_TRUE(readFile(dir + "/ab.pdf").startsWith(readFile(dir + "/a.pdf")));
    // No temporary file is left beside the targets.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Mixes the two signers: pdfsig signs A, then the probe signs B with the same path as input and
// output. The earlier signature stays valid only if its bytes are carried over unchanged.
TEST(SignatureSign, AfterAPdfsigSignatureAndInPlace)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    const QString dir = tempDir() + "/after";
    QDir().mkpath(dir);
    ASSERT_TRUE(writeFile(dir + "/in.pdf", unsignedFieldsPdf()));
    const auto added = runTool("pdfsig",
                               {"-nssdir", "sql:" + database(), "-sign", "A", "-nick", kSigner,
                                "-reason", "Theirs", dir + "/in.pdf", dir + "/theirs.pdf"});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData() << added.out.constData();
    // Signed in place: the file is replaced only once it is signed.
    const auto r = sign(dir + "/theirs.pdf", dir + "/theirs.pdf", {"--cert", kP12});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Neither --field nor --reason was given: B is picked because A already has a signature, and
    // the reason is the default text. The P12 certificate is self-signed and so "unknown".
    EXPECT_EQ(verify(dir + "/theirs.pdf"),
              "A\tvalid\tTest Signer\tTheirs\tpart\n"
              "B\tunknown\tP12 Signer\tI am the author of this "
              "document\twhole\n");
    const QByteArray report
        = runTool("pdfsig", {"-nssdir", "sql:" + database(), dir + "/theirs.pdf"}).out;
    EXPECT_EQ(report.count("Signature is Valid."), 2) << report.constData();
}

// Each refused request must end with exit code 1, the old target byte for byte as it was, and no
// extra file in the folder.
TEST(SignatureSign, FailuresLeaveTheTargetUnchanged)
{
    REQUIRE_SIGNING_DB();
    const QString dir = tempDir() + "/fail";
    QDir().mkpath(dir);
    ASSERT_TRUE(writeFile(dir + "/in.pdf", unsignedFieldsPdf()));
    // The target already exists with text that is not a PDF, so that truncating or replacing it is
    // noticed at once.
    ASSERT_TRUE(writeFile(dir + "/out.pdf", "the user's file"));
    // Three different reasons to refuse: a certificate that is in the database without its private
    // key, a nickname the database does not hold, and a field the document does not have.
    const QList<QStringList> cases = {
        {"--cert", kKeyless},
        {"--cert", "No Such Certificate"},
        {"--cert", kSigner, "--field", "Missing"},
    };
    for (const QStringList &extra : cases) {
        SCOPED_TRACE(qPrintable(extra.join(' ')));
        const auto r = sign(dir + "/in.pdf", dir + "/out.pdf", extra);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(readFile(dir + "/out.pdf"), "the user's file");
        // The two files are in.pdf and out.pdf. Hidden files are listed too, so a temporary file
        // with a leading dot would make it three.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    // A folder that cannot be written (or, for a user whom permissions do not stop, a
    // folder that does not exist): exit 1, nothing appears there.
    const QString lockedDir = tempDir() + "/locked";
    // `locked` may be pointed elsewhere below, while lockedDir keeps the path whose permissions
    // are changed and must be restored at the end.
    QString locked = lockedDir;
    QDir().mkpath(locked);
    // Without write permission no file can be created in the folder, while read and execute still
    // let the listing below look inside.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Root can write here in spite of the permissions, and then the case would test nothing. If
    // the trial file opens, it is removed and a path whose parent does not exist either is used
    // instead.
    if (QFile f(locked + "/probe"); f.open(QIODevice::WriteOnly)) {
        f.remove();
        locked = tempDir() + "/missing/folder";
    }
    const auto r = sign(dir + "/in.pdf", locked + "/out.pdf", {"--cert", kSigner});
    EXPECT_EQ(r.exitCode, 1);
    // Holds for both variants, since QDir lists nothing for a folder that does not exist. If the
    // signer had created the missing folder and left a file in it, this would show it.
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Write permission comes back on the folder that was really locked, whichever path was tested,
    // because a folder without it cannot be emptied by its owner.
    QFile::setPermissions(lockedDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file our writer saved has a cross-reference stream: each signature's update brings
// its own as a stream, which pdfsig, qpdf and our reader follow back through /Prev.
TEST(SignatureSign, SavedFileSignedTwiceUpdatesWithStreams)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    const QString dir = tempDir() + "/streams";
    QDir().mkpath(dir);
    ASSERT_TRUE(writeFile(dir + "/in.pdf", unsignedFieldsPdf()));
    const auto saved = runProbe({"save", dir + "/in.pdf", dir + "/saved.pdf"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    // A precondition of the rest: if the saved file had a classic table, the checks on the updates
    // below would be about the wrong format.
    ASSERT_TRUE(readFile(dir + "/saved.pdf").contains("/Type /XRef"));
    auto r = sign(dir + "/saved.pdf", dir + "/a.pdf", {"--cert", kSigner, "--reason", "First"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    r = sign(dir + "/a.pdf", dir + "/ab.pdf", {"--cert", kSigner, "--field", "B"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The three files are successive revisions of one document. Once each is known to be a prefix
    // of the next, cutting a file at the size of the one before gives exactly the bytes that one
    // signature added.
    const QByteArray base = readFile(dir + "/saved.pdf");
    const QByteArray signedOnce = readFile(dir + "/a.pdf");
    const QByteArray signedTwice = readFile(dir + "/ab.pdf");
    ASSERT_TRUE(signedTwice.startsWith(signedOnce));
    ASSERT_TRUE(signedOnce.startsWith(base));
    for (const QByteArray &update :
         {signedOnce.mid(base.size()), signedTwice.mid(signedOnce.size())}) {
        // On failure the last 400 bytes of the update are printed, as the cross-reference data
        // sits near the end.
        EXPECT_TRUE(update.contains("/Type /XRef")) << update.right(400).constData();
        EXPECT_TRUE(update.contains("/Prev ")) << update.right(400).constData();
        // The keyword "trailer" belongs to classic tables. Finding it would mean that the update
        // mixed the two forms.
        EXPECT_FALSE(update.contains("trailer")) << update.right(400).constData();
    }
    const QByteArray report
        = runTool("pdfsig", {"-nssdir", "sql:" + database(), dir + "/ab.pdf"}).out;
    EXPECT_EQ(report.count("Signature is Valid."), 2) << report.constData();
    EXPECT_EQ(report.count("Total document signed"), 1) << report.constData();
    const auto check = runTool("qpdf", {"--check", dir + "/ab.pdf"});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    // Both signatures are by the CA-issued signer this time, so both are "valid", and only the
    // coverage tells them apart.
    EXPECT_EQ(verify(dir + "/ab.pdf"),
              "A\tvalid\tTest Signer\tFirst\tpart\n"
              "B\tvalid\tTest Signer\tI am the author of this "
              "document\twhole\n");
}

// Objects written again by the update keep their generation in its table: qpdf reads the
// signed file without a warning and finds the fields' new versions under their own numbers.
TEST(SignatureSign, UpdateKeepsTheGenerationsOfRewrittenObjects)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    const QString dir = tempDir() + "/generations";
    QDir().mkpath(dir);
    // The two fields are objects 5 and 6 of generation 1 (the same lengths, so the table's
    // offsets still hold).
    QByteArray in = unsignedFieldsPdf();
    // First the references, then the object headers are changed from generation 0 to 1. The
    // leading newline ties the second pattern to the start of a line, and every replacement is as
    // long as the text it replaces.
    for (const char *n : {"5", "6"}) {
        in.replace(QByteArray(n) + " 0 R", QByteArray(n) + " 1 R");
        in.replace(QByteArray("\n") + n + " 0 obj", QByteArray("\n") + n + " 1 obj");
    }
    // The table has seven entries, the free entry 0 and objects 1 to 6. This header is 9 bytes
    // long, which is the 9 in the offset below.
    const qsizetype table = in.indexOf("xref\n0 7\n");
    ASSERT_GE(table, 0);
    for (int n : {5, 6}) {
        // A classic table entry takes 20 bytes: a ten-digit offset, a space, a five-digit
        // generation, a space, the type letter and a two-byte line end. Entry 5 thus starts at
        // table + 109; its generation starts 11 bytes further on, and the last digit of that is at
        // 15.
        const qsizetype entry = table + 9 + 20 * n;
        ASSERT_EQ(in.mid(entry + 11, 7), "00000 n") << n;
        in[entry + 15] = '1';
    }
    ASSERT_TRUE(writeFile(dir + "/in.pdf", in));
    // The hand-edited input has to satisfy qpdf first, or a complaint about the signed file would
    // say nothing about the signer.
    ASSERT_EQ(runTool("qpdf", {"--check", dir + "/in.pdf"}).exitCode, 0);
    const auto r = sign(dir + "/in.pdf", dir + "/a.pdf", {"--cert", kSigner});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    const auto check = runTool("qpdf", {"--check", dir + "/a.pdf"});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    const QString xref = QString::fromUtf8(runTool("qpdf", {"--show-xref", dir + "/a.pdf"}).out);
    const qint64 original = in.size();
    for (const char *n : {"5", "6"}) {
        // qpdf prints one line per object as number/generation. The multiline option lets ^ and $
        // match at each line and not just at the ends of the whole output.
        const QRegularExpressionMatch m
            = QRegularExpression(QString("^%1/1: uncompressed; offset = (\\d+)$").arg(n),
                                 QRegularExpression::MultilineOption)
                  .match(xref);
        ASSERT_TRUE(m.hasMatch()) << n << " " << qPrintable(xref);
        // Only field A, object 5, is signed, so its newest version must start at or after the end
        // of the input. Object 6 may stay where it was, and only its generation is checked.
        if (QByteArray(n) == "5") {
            EXPECT_GE(m.captured(1).toLongLong(), original) << qPrintable(xref);
        }
    }
    // An update that wrote generation 0 would make qpdf list the fields as 5/0 or 6/0.
    EXPECT_FALSE(xref.contains(QRegularExpression("^[56]/0:", QRegularExpression::MultilineOption)))
        << qPrintable(xref);
    const QByteArray report
        = runTool("pdfsig", {"-nssdir", "sql:" + database(), dir + "/a.pdf"}).out;
    EXPECT_EQ(report.count("Signature is Valid."), 1) << report.constData();
}

// An encrypted file is signed as an update encrypted under its own key (the signature's
// /Contents in clear, as the format wants; pdfsig decrypts it all the same, so openssl
// judges the signature); a document signed after changes is written whole first.
TEST(SignatureSign, EncryptedAndRewrittenFiles)
{
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    const QString dir = tempDir() + "/encrypted";
    QDir().mkpath(dir);
    ASSERT_TRUE(writeFile(dir + "/in.pdf", unsignedFieldsPdf()));
    // One way of preparing and signing the input. `encrypt` goes to the probe's encrypt command,
    // `signArgs` to sign, and `password` opens the file both for signing and for verifying; an
    // empty password means that no option is passed.
    struct Row
    {
        const char *name;
        QStringList encrypt; // empty: not encrypted
        QStringList signArgs;
        QString password;
    };
    // The encrypted rows are opened with the user password, with none because the user password is
    // empty, and with the owner password. The last row is not encrypted and asks for a full
    // rewrite before signing. "master" is the owner password wherever there is one, so the outside
    // tools can use it for each.
    const QList<Row> rows = {
        {"rc4", {"--type", "3", "--user", "view", "--owner", "master"}, {}, "view"},
        {"aes", {"--type", "4", "--user", "", "--owner", "master"}, {}, ""},
        {"aes-owner", {"--type", "4", "--user", "view", "--owner", "master"}, {}, "master"},
        {"rewritten", {}, {"--resave"}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString in = dir + "/in.pdf";
        if (!row.encrypt.isEmpty()) {
            in = dir + "/" + row.name + "-in.pdf";
            const auto e = runProbe(QStringList {"encrypt", dir + "/in.pdf", in, "--perms", "all"}
                                    + row.encrypt);
            ASSERT_EQ(e.exitCode, 0) << e.err.constData();
        }
        const QString out = dir + "/" + row.name + ".pdf";
        QStringList extra = QStringList {"--cert", kSigner, "--reason", "Locked"} + row.signArgs;
        if (!row.password.isEmpty())
            extra << "--password" << row.password;
        const auto r = sign(in, out, extra);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QStringList pw
            = row.password.isEmpty() ? QStringList() : QStringList {"--password", row.password};
        // "whole" is expected of the rewritten file as well: the rewrite comes before the
        // signature, so nothing follows the signed range.
        EXPECT_EQ(runProbe(QStringList {"verify", out, "--db", "sql:" + database()} + pw).out,
                  "A\tvalid\tTest Signer\tLocked\twhole\n");
        // pdfsig gets the owner password only where the row needs a password; the "aes" file opens
        // with its empty user password.
        const QStringList upw
            = row.password.isEmpty() ? QStringList() : QStringList {"-opw", "master"};
        const QByteArray report
            = runTool("pdfsig",
                      QStringList {"-nssdir", "sql:" + database()} + upw + QStringList {out})
                  .out;
        EXPECT_TRUE(report.contains("Total document signed")) << report.constData();
        // openssl takes the signature straight from the file at the ranges pdfsig names, so its
        // verdict does not depend on how pdfsig reads /Contents.
        EXPECT_TRUE(opensslVerifies(out, report)) << report.constData();
        if (row.encrypt.isEmpty()) {
            EXPECT_TRUE(report.contains("Signature is Valid.")) << report.constData();
        } else {
            // The signed file must still have its input's encryption. Element 1 of `encrypt` is
            // the value after --type: "3" has to show up as revision 3, "4" as AESv2.
            const auto shown = runTool("qpdf", {"--password=master", "--show-encryption", out});
            EXPECT_TRUE(shown.out.contains(row.encrypt.at(1) == "3" ? "R = 3" : "AESv2"))
                << shown.out.constData();
        }
        const auto check = runTool("qpdf", {"--password=master", "--check", out});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    }
    // A wrong password opens nothing and writes nothing.
    const auto wrong
        = sign(dir + "/rc4-in.pdf", dir + "/wrong.pdf", {"--cert", kSigner, "--password", "guess"});
    // The input rc4-in.pdf is left over from the first row of the loop, so this check needs that
    // row to have run.
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir + "/wrong.pdf"));
}

SCRIVET_TEST_KIND("SignatureSignCorpus", "corpus oracle", 300);

// Corpus files of every kind, given an unsigned field by pikepdf, signed by us: pdfsig finds
// the signature valid over the whole file, verify agrees, and qpdf finds the signed file as
// sound as the one before.
TEST(SignatureSignCorpus, SampledFilesGivenAFieldSignAndVerify)
{
    REQUIRE_CORPUS();
    REQUIRE_SIGNING_DB();
    REQUIRE_TOOL("pdfsig");
    REQUIRE_TOOL("qpdf");
    const QString python
        = QFileInfo::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : "python3";
    // A missing pikepdf is a failure under CI, so the test cannot drop out there unnoticed;
    // elsewhere it is a skip.
    if (testsupport::runTool(python, {"-c", "import pikepdf"}).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3-pikepdf missing";
        GTEST_SKIP() << "python3-pikepdf missing";
    }
    const QStringList all = testsupport::corpusFiles("pdf");
    ASSERT_FALSE(all.isEmpty());
    const QString script = testsupport::sourceDir() + "/tests/writer/add_signature_field.py";
    const QString dir = tempDir() + "/corpus";
    QDir().mkpath(dir);
    constexpr int kFiles = 14;
    int signedFiles = 0;
    for (int i = 0; i < kFiles; ++i) {
        // Spreads the sample evenly over the list: with 140 files the indexes are 0, 10, 20 and so
        // on up to 130. With fewer than 14 files some are taken twice, but the index never runs
        // past the end.
        const QString file = all.at(qsizetype(i) * all.size() / kFiles);
        SCOPED_TRACE(qPrintable(file));
        const QString prepared = dir + "/prepared.pdf";
        const QString out = dir + "/signed.pdf";
        // Each round uses the same output path. Removing the old file keeps an earlier result from
        // passing for this one.
        QFile::remove(out);
        const auto added = runTool(python, {script, file, prepared});
        if (added.exitCode == 3)
            continue; // encrypted or unreadable for pikepdf
        ASSERT_EQ(added.exitCode, 0) << added.err.constData();
        // The field is named because a corpus file may have unsigned fields of its own that come
        // first.
        const auto r = sign(prepared, out, {"--cert", kSigner, "--field", "Scrivet"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        ++signedFiles;
        const QByteArray report = runTool("pdfsig", {"-nssdir", "sql:" + database(), out}).out;
        const qsizetype at = report.indexOf("Signature Field Name: Scrivet");
        ASSERT_GE(at, 0) << report.constData();
        // Cuts out the part of the report on our field, up to the next signature. If ours is the
        // last, indexOf gives -1 and the length turns negative, which QByteArray::mid treats as
        // "to the end".
        const QByteArray ours = report.mid(at, report.indexOf("Signature #", at) - at);
        EXPECT_TRUE(ours.contains("Total document signed")) << ours.constData();
        EXPECT_TRUE(ours.contains("Signature is Valid.")) << ours.constData();
        EXPECT_TRUE(verify(out).contains("Scrivet\tvalid\tTest Signer\tI am the author of this "
                                         "document\twhole\n"));
        // Compared with the prepared file and not with 0, since a corpus file may already have
        // flaws that qpdf reports.
        EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode,
                  runTool("qpdf", {"--check", prepared}).exitCode);
    }
    // At most four of the 14 samples may be skipped; otherwise a run that signed next to nothing
    // would pass.
    EXPECT_GE(signedFiles, kFiles - 4);
}
