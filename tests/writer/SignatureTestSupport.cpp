/*
 * Prepares what the signature tests work on: a certificate database made with command-line tools,
 * small PDF files with signature fields, and a second opinion from openssl. The database is built
 * on the first call of database() and its folder kept for the rest of the program; everything in
 * it lives under the test's temporary folder. The PDF builders put objects together as text and
 * let pdffixture::build lay out the file, so byte offsets are known only after a build.
 * opensslVerifies goes the other way and cuts message and signed content out of a finished file.
 */
#include "writer/SignatureTestSupport.h"

#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <iostream>

namespace signaturetest {

namespace {

// True only if the tool both started and exited with 0. A failure is reported with its full
// command line, as the callers chain these calls with || and stop at the first that fails. `input`
// answers the questions a tool asks on standard input.
bool run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    const testsupport::ToolResult r = testsupport::runTool(program, args, input, 60000);
    if (r.started && r.exitCode == 0)
        return true;
    std::cerr << "signing database: " << qPrintable(program) << " " << qPrintable(args.join(' '))
              << " failed: " << r.err.constData() << r.out.constData() << "\n";
    return false;
}

// The order matters: the database must exist before anything is added, and the CA before the two
// certificates it issues. The result is the plain folder without "sql:", or an empty string after
// any failure.
QString build()
{
    const QString dir = testsupport::tempDir() + "/nssdb";
    if (!QDir().mkpath(dir))
        return QString();
    const QString db = "sql:" + dir;
    const QString noise = dir + "/noise";
    // certutil takes its seed from this file (-z) and so does not stop to ask for random
    // keystrokes. The content is a fixed sequence, good enough for throwaway keys.
    QByteArray random(2048, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) ^ (i >> 3));
    testsupport::writeFile(noise, random);
    const QStringList common = {"-d", db, "-z", noise, "-k", "rsa", "-g", "2048"};
    // The CA: answer the basic-constraints questions (a CA, no path length, critical).
    if (!run("certutil", {"-N", "-d", db, "--empty-password"})
        || !run("certutil",
                QStringList {"-S", "-n", kCa, "-s", "CN=Scrivet Test CA,O=Scrivet Tests", "-x",
                             "-t", "CT,C,C", "-m", "1", "-w", "-12", "-v", "240", "-2",
                             "--keyUsage", "certSigning,crlSigning"}
                    + common,
                "y\n\ny\n")
        || !run("certutil",
                QStringList {"-S", "-n", kSigner, "-s",
                             "CN=Test Signer,E=signer@example.org,O=Scrivet Tests", "-c", kCa, "-t",
                             ",,", "-m", "2", "-v", "120"}
                    + common)
        || !run("certutil",
                QStringList {"-S", "-n", kSelfSigned, "-s", "CN=Self Signer", "-x", "-t", ",,",
                             "-m", "3", "-v", "120"}
                    + common)
        || !run("certutil",
                QStringList {"-S", "-n", kExpired, "-s", "CN=Expired Signer", "-c", kCa, "-t", ",,",
                             "-m", "4", "-w", "-3", "-v", "1"}
                    + common))
        return QString();
    // Two certificates come from openssl. For the keyless one only the .pem is imported, so its
    // key stays outside the database. The other is packed with its key into a PKCS #12 file, and
    // pk12util brings in both; -K "" is the empty password the database was created with.
    const QString keyless = dir + "/keyless";
    const QString p12 = dir + "/p12";
    if (!run("openssl",
             {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyless + ".key", "-out",
              keyless + ".pem", "-subj", "/CN=Keyless", "-days", "30"})
        || !run("certutil", {"-A", "-d", db, "-n", kKeyless, "-t", ",,", "-i", keyless + ".pem"})
        || !run("openssl",
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p12 + ".key", "-out",
                 p12 + ".pem", "-subj", "/CN=P12 Signer/emailAddress=p12@example.org", "-days",
                 "30"})
        || !run("openssl",
                {"pkcs12", "-export", "-inkey", p12 + ".key", "-in", p12 + ".pem", "-name", kP12,
                 "-passout", "pass:p12pass", "-keypbe", "PBE-SHA1-3DES", "-certpbe",
                 "PBE-SHA1-3DES", "-macalg", "sha1", "-out", p12 + ".p12"})
        || !run("pk12util", {"-i", p12 + ".p12", "-d", db, "-W", "p12pass", "-K", ""}))
        return QString();
    return dir;
}

} // namespace

bool haveTools()
{
    return testsupport::haveTool("certutil") && testsupport::haveTool("pk12util")
        && testsupport::haveTool("openssl");
}

QString database()
{
    // A static local runs the build once, on the first call. An empty result is kept too, so a
    // failed build is not tried again.
    static const QString dir = haveTools() ? build() : QString();
    return dir;
}

// Built in two passes, because the file has to contain an offset within itself: the first finds
// the position of the fourth number, the second writes it in.
QByteArray placeholderPdf(int placeholder, QList<int> *byteRange, bool two)
{
    // The fourth number is the offset of its own first digit; the numbers before it keep a
    // fixed width (leading zeros), so its offset is known before its text is.
    auto sigValue = [&](const QByteArray &d) {
        return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached\n"
               "/Contents<"
            + QByteArray(placeholder, ' ')
            + ">\n/Name <FEFF0054006500730074> /Reason <FEFF0052> /M (D:20240131235959Z)\n"
              "/ByteRange [0 AAAAAAAAAA BBBBBBBBBB "
            + d + "]          \n>>";
    };
    auto objects = [&](const QByteArray &d) {
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R"
            + QByteArray(two ? " 7 0 R" : "") + "] /SigFlags 3 >> >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [5 0 R"
            + QByteArray(two ? " 7 0 R" : "") + "] >>";
        const QByteArray text = "BT /F1 12 Tf 20 250 Td (Signed text) Tj ET";
        o[4] = "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text
            + "\nendstream";
        o[5] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /Rect [20 20 180 80] /F 4 "
               "/P 3 0 R /V 6 0 R >>";
        if (two)
            o[7] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig2) /Rect [20 100 180 160] "
                   "/F 4 /P 3 0 R >>";
        o[6] = sigValue(d);
        return o;
    };
    QByteArray file = pdffixture::build(objects("D"), "/Root 1 0 R");
    // "BBBBBBBBBB " is 11 characters long, so this is the offset of the fourth number's first
    // digit.
    const qsizetype at = file.indexOf("BBBBBBBBBB ") + 11;
    QByteArray d = QByteArray::number(at);
    // A full rebuild and not a replacement: `d` is longer than the one-letter "D", so what follows
    // moves and the cross-reference offsets must follow. What precedes `d` is unchanged, so `at`
    // still holds.
    file = pdffixture::build(objects(d), "/Root 1 0 R");
    // "/Contents" is 9 characters, which puts `a` on the "<"; `b` is just past the ">". With a =
    // 900 and 100 digits, b is 1002. The page's own /Contents has no "<" directly after it and
    // does not match.
    const qsizetype a = file.indexOf("/Contents<") + 9;
    const qsizetype b = a + placeholder + 2;
    file.replace("AAAAAAAAAA", QByteArray::number(a).rightJustified(10, '0'));
    file.replace("BBBBBBBBBB", QByteArray::number(b).rightJustified(10, '0'));
    *byteRange = {0, int(a), int(b), int(at)};
    return file;
}

// A is object 5 and B object 6, with no objects beyond them. The generations test edits these
// numbers and the seven-entry table by position, so a change here has to be matched there.
QByteArray unsignedFieldsPdf()
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
           "/Annots [5 0 R 6 0 R] >>";
    const QByteArray text = "BT /F1 12 Tf 20 250 Td (Signed text) Tj ET";
    o[4] = "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    o[5] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (A) /Rect [20 20 180 80] /F 4 /P 3 0 R >>";
    o[6] = "<< /Type /Annot /Subtype /Widget /FT /Sig /T (B) /Rect [20 100 180 160] /F 4 /P 3 0 R "
           ">>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Rebuilds the detached signature's two inputs from the file. Both are written under fixed names
// that each call overwrites, so calls must not overlap.
bool opensslVerifies(const QString &path, const QByteArray &pdfsigReport)
{
    const auto m = QRegularExpression(R"(Signed Ranges: \[(\d+) - (\d+)\], \[(\d+) - (\d+)\])")
                       .match(QString::fromLatin1(pdfsigReport));
    if (!m.hasMatch())
        return false;
    const QByteArray file = testsupport::readFile(path);
    // The second captured number is the offset of "<", the third the one just past ">". The digits
    // therefore start at a + 1 and number b - a - 2: with 900 and 1002, 100 digits from 901. The
    // first number is not used, as the range is taken to start at 0.
    const qsizetype a = m.captured(2).toLongLong();
    const qsizetype b = m.captured(3).toLongLong();
    const qsizetype end = m.captured(4).toLongLong();
    const QString der = testsupport::tempDir() + "/openssl.der";
    const QString content = testsupport::tempDir() + "/openssl.bin";
    testsupport::writeFile(der, QByteArray::fromHex(file.mid(a + 1, b - a - 2)));
    testsupport::writeFile(content, file.left(a) + file.mid(b, end - b));
    // -noverify leaves out the certificate chain: the answer is about digest and signature, not
    // trust. -binary keeps openssl from converting line ends, which would change the digest.
    return testsupport::runTool("openssl",
                                {"cms", "-verify", "-binary", "-inform", "DER", "-in", der,
                                 "-content", content, "-noverify", "-out", "/dev/null"})
               .exitCode
        == 0;
}

} // namespace signaturetest
