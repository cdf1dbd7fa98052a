// scrivet-probe save: encryption read back by qpdf and poppler, and failures that leave the
// input as it was and nothing at the output.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <unistd.h>

SCRIVET_TEST_KIND("SaveProbeOracle", "oracle", 300);
SCRIVET_TEST_KIND("SaveProbe", "unit", 120);

namespace {

using testsupport::readFile;
using testsupport::runProbe;
using testsupport::runTool;

// Two pages of text in a standard font and a filled rectangle.
QByteArray textDocument()
{
    const QByteArray font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                            "/BaseFont /Helvetica >> >> >>";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    objects[3]
        = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R " + font + " >>";
    objects[4]
        = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 6 0 R " + font + " >>";
    const QByteArray c1 = "BT /F1 24 Tf 20 100 Td (Hello writer) Tj ET 1 0 0 rg 20 20 50 30 re f";
    const QByteArray c2 = "BT /F1 18 Tf 20 200 Td (Second page) Tj ET";
    objects[5]
        = "<< /Length " + QByteArray::number(c1.size()) + " >>\nstream\n" + c1 + "\nendstream";
    objects[6]
        = "<< /Length " + QByteArray::number(c2.size()) + " >>\nstream\n" + c2 + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

// The text pdftotext reads from a file, white space simplified.
QString pdftotextOf(const QString &file)
{
    return QString::fromUtf8(runTool("pdftotext", {file, "-"}).out).simplified();
}

// One page showing `content` in /F1, Helvetica with a ToUnicode map of one-byte codes whose
// bfchar lines are `bfchars`.
QByteArray toUnicodePage(const QByteArray &content, const QByteArray &bfchars)
{
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "/CMapName /T def /CMapType 2 def\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
        + bfchars + "endcmap CMapName currentdict /CMap defineresource pop end end";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 4 0 R "
                 "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                 "/ToUnicode 5 0 R >> >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5]
        = "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream";
    return pdffixture::build(objects, "/Root 1 0 R");
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

TEST(SaveProbeOracle, EncryptionTable)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftoppm");
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, textDocument()));
    const QString latin1 = QString::fromLatin1("p\xE4sswort");
    const QString forty = QString(40, QChar('x'));
    const struct
    {
        QString user;
        QString owner;
        QString perms;
        QStringList shown; // in qpdf --show-encryption
    } cases[] = {
        {"u(1)\\",
         "",
         "none",
         {"print low resolution: not allowed", "extract for any purpose: not allowed"}},
        {"", "own", "all", {"print low resolution: allowed", "modify anything: allowed"}},
        {latin1,
         forty,
         "print,copy",
         {"print low resolution: allowed", "extract for any purpose: allowed",
          "modify anything: not allowed"}},
    };
    // New passwords encrypt with AES-256 unless the older RC4 is asked for.
    const struct
    {
        QStringList option;
        const char *revision; // in qpdf --show-encryption
        const char *method;
        QByteArray dictionary; // in the file
    } methods[] = {
        {{}, "R = 6", "stream encryption method: AESv3", "/Filter/Standard/V 5/R 6/Length 256"},
        {{"--method", "rc4"},
         "R = 3",
         "", // qpdf names no method for revision 3
         "/Filter/Standard /Length 128/R 3/V 2"},
    };
    for (const auto &m : methods) {
        for (const auto &c : cases) {
            SCOPED_TRACE(m.revision + (" " + c.perms.toStdString()));
            const QString out = dir.filePath("enc.pdf");
            QStringList args = QStringList {"save", in, out, "--perms", c.perms} + m.option;
            if (!c.user.isEmpty())
                args << "--user" << c.user;
            if (!c.owner.isEmpty())
                args << "--owner" << c.owner;
            const auto r = runProbe(args);
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_TRUE(r.out.startsWith("saved pages=2 bytes=")) << r.out.constData();
            const QString open = c.user.isEmpty() ? c.owner : c.user;
            const auto show = runTool("qpdf", {"--password=" + open, "--show-encryption", out});
            EXPECT_EQ(show.exitCode, 0) << show.err.constData();
            EXPECT_TRUE(show.out.contains(m.revision)) << show.out.constData();
            EXPECT_TRUE(show.out.contains(m.method)) << show.out.constData();
            EXPECT_TRUE(readFile(out).contains(m.dictionary));
            for (const QString &line : c.shown)
                EXPECT_TRUE(show.out.contains(line.toLatin1())) << qPrintable(line);
            const auto check = runTool("qpdf", {"--password=" + open, "--check", out});
            EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
            // Either password reads the text, and our own reader opens the file again.
            // pdftotext is asked with the short ASCII passwords only: it passes its argument's
            // bytes on unconverted, and poppler refuses an AES-256 owner password longer than
            // 32 bytes even in a file qpdf made (qpdf above takes both).
            for (const QString &pw : {c.user, c.owner}) {
                if (pw.isEmpty())
                    continue;
                if (pw != latin1 && pw.size() <= 32) {
                    const QString flag = pw == c.user ? "-upw" : "-opw";
                    const auto text = runTool("pdftotext", {flag, pw, out, "-"});
                    EXPECT_TRUE(text.out.contains("Hello writer")) << text.err.constData();
                }
                const auto again
                    = runProbe({"save", out, dir.filePath("again.pdf"), "--password", pw});
                EXPECT_EQ(again.exitCode, 0) << again.err.constData();
            }
            if (!c.user.isEmpty()) {
                const auto wrong = runTool("qpdf", {"--password=wrong", "--check", out});
                EXPECT_NE(wrong.exitCode, 0);
                const auto none = runTool(
                    "pdftoppm", {"-r", "10", "-f", "1", "-l", "1", out, dir.filePath("none")});
                EXPECT_NE(none.exitCode, 0);
            }
            if (c.user == QLatin1String("u(1)\\")) {
                const auto render = runTool(
                    "pdftoppm",
                    {"-upw", c.user, "-r", "20", "-f", "1", "-l", "1", out, dir.filePath("r")});
                EXPECT_EQ(render.exitCode, 0) << render.err.constData();
            }
        }
    }
    // AES-256 stores any password as UTF-8; RC4 refuses one outside Latin-1.
    const QString chinese = QString::fromUtf8("\u4e2d\u6587");
    const QString wide = dir.filePath("wide.pdf");
    ASSERT_EQ(runProbe({"save", in, wide, "--user", chinese, "--owner", "o"}).exitCode, 0);
    EXPECT_EQ(runTool("qpdf", {"--password=" + chinese, "--check", wide}).exitCode, 0);
    EXPECT_TRUE(runTool("pdftotext", {"-upw", chinese, wide, "-"}).out.contains("Hello writer"));
    const auto refused = runProbe({"save", in, dir.filePath("rc4.pdf"), "--user", chinese,
                                   "--owner", "o", "--method", "rc4"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("Latin-1")) << refused.err.constData();
    // PDF/A metadata of an encrypted file decrypts to well-formed XML.
    REQUIRE_TOOL("xmllint");
    const QString out = dir.filePath("pdfa.pdf");
    ASSERT_EQ(runProbe({"save", in, out, "--pdfa", "--user", "u", "--perms", "print"}).exitCode, 0);
    const QString plain = dir.filePath("plain.pdf");
    ASSERT_EQ(runTool("qpdf", {"--password=u", "--decrypt", out, plain}).exitCode, 0);
    const QByteArray file = readFile(plain);
    const qsizetype begin = file.indexOf("<?xpacket begin");
    const qsizetype end = file.indexOf("<?xpacket end=\"w\"?>");
    ASSERT_GT(begin, 0);
    ASSERT_GT(end, begin);
    const QString xmp = dir.filePath("x.xml");
    ASSERT_TRUE(testsupport::writeFile(xmp, file.mid(begin, end - begin + 19)));
    EXPECT_EQ(runTool("xmllint", {"--noout", xmp}).exitCode, 0);
}

// An encrypted file saved without new protection keeps its own: the same handler,
// revision, key length, methods and permissions (qpdf shows the same), both passwords
// still open it, and every string and stream is encrypted under its key (the decrypted
// copy reads back clean). New passwords or --decrypt replace it.
TEST(SaveProbeOracle, EncryptedFilesKeepTheirProtection)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.pdf");
    ASSERT_TRUE(testsupport::writeFile(plain, textDocument()));
    const struct
    {
        const char *name;
        QStringList encrypt; // qpdf --encrypt arguments before "--"
        QString password; // opens the file for the save
    } cases[] = {
        {"rc4-40", {"u", "o", "40", "--print=n"}, "u"},
        {"rc4-128", {"u", "o", "128", "--use-aes=n", "--extract=n"}, "u"},
        {"aes-128", {"u", "o", "128", "--use-aes=y", "--modify=none"}, "o"},
        {"aes-256 owner only", {"", "o", "256", "--print=low"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = dir.filePath("in.pdf");
        const QString out = dir.filePath("out.pdf");
        QStringList qargs {"--allow-weak-crypto", "--encrypt"};
        qargs << c.encrypt << "--" << plain << in;
        ASSERT_EQ(runTool("qpdf", qargs).exitCode, 0);
        const auto r = runProbe({"save", in, out, "--password", c.password});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        for (const QString &pw : {QStringLiteral("u"), QStringLiteral("o")}) {
            if (pw == "u" && c.encrypt.first().isEmpty())
                continue;
            const auto before = runTool("qpdf", {"--password=" + pw, "--show-encryption", in});
            const auto after = runTool("qpdf", {"--password=" + pw, "--show-encryption", out});
            EXPECT_EQ(after.exitCode, 0) << after.err.constData();
            EXPECT_EQ(after.out, before.out);
            const auto check = runTool("qpdf", {"--password=" + pw, "--check", out});
            EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        }
        if (!c.encrypt.first().isEmpty()) {
            EXPECT_NE(runTool("qpdf", {"--password=wrong", "--check", out}).exitCode, 0);
        }
        const QString clear = dir.filePath("clear.pdf");
        ASSERT_EQ(runTool("qpdf", {"--password=o", "--decrypt", "--qdf", out, clear}).exitCode, 0);
        // A string the save writes (the modification date) reads back in clear.
        EXPECT_TRUE(readFile(clear).contains("/ModDate (D:"));
        const auto text = runTool("pdftotext", {"-opw", "o", out, "-"});
        EXPECT_TRUE(text.out.contains("Hello writer")) << text.out.constData();
    }
    // New passwords replace the protection; --decrypt writes the file in clear.
    const QString in = dir.filePath("in.pdf");
    const QString renewed = dir.filePath("renewed.pdf");
    ASSERT_EQ(runProbe({"save", in, renewed, "--password", "o", "--user", "new"}).exitCode, 0);
    const auto shown = runTool("qpdf", {"--password=new", "--show-encryption", renewed});
    EXPECT_TRUE(shown.out.contains("R = 6")) << shown.out.constData();
    const QString opened = dir.filePath("opened.pdf");
    ASSERT_EQ(runProbe({"save", in, opened, "--password", "o", "--decrypt"}).exitCode, 0);
    EXPECT_TRUE(runTool("qpdf", {"--show-encryption", opened}).out.contains("not encrypted"));
}

// An encrypted file whose trailer has no /ID: its key derives from an empty identifier, so
// the kept /O and /U entries only hold while the saved file's first identifier stays empty.
TEST(SaveProbeOracle, EncryptedFileWithoutIdKeepsOpening)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QString in = testsupport::corpusDir() + "/pdf/qpdf/invalid-id-xref.pdf";
    ASSERT_TRUE(QFile::exists(in)) << "corpus file missing";
    QTemporaryDir dir;
    const QString out = dir.filePath("out.pdf");
    const auto r = runProbe({"save", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const auto before = runTool("qpdf", {"--show-encryption", in});
    const auto after = runTool("qpdf", {"--show-encryption", out});
    EXPECT_EQ(after.exitCode, 0) << after.err.constData();
    EXPECT_TRUE(after.out.contains("R = 3")) << after.out.constData();
    EXPECT_EQ(after.out, before.out);
    const auto check = runTool("qpdf", {"--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    // And our own reading of it, as a second save does.
    EXPECT_EQ(runProbe({"save", out, dir.filePath("again.pdf")}).exitCode, 0);
}

// A link on page 1 of three pages of different heights goes to page 3 at a height given
// from the bottom: after the save it must still name page 3's object and the same top,
// which needs the heights of every written page before page 1 is written.
TEST(SaveProbeOracle, LinkDestinationsKeepTheirPageAndTop)
{
    REQUIRE_TOOL("qpdf");
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 600] >>";
    objects[5] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 250] >>";
    objects[6] = "<< /Type /Annot /Subtype /Link /Rect [10 10 100 50] /Border [0 0 0] "
                 "/A << /S /GoTo /D [5 0 R /XYZ 20 200 0] >> >>";
    QTemporaryDir dir;
    const QString in = dir.filePath("links.pdf");
    const QString out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
    const auto r = runProbe({"save", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const auto json = runTool("qpdf", {"--json=2", "--json-key=pages", "--json-key=qpdf", out});
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    const QJsonArray pages = root.value("pages").toArray();
    ASSERT_EQ(pages.size(), 3);
    const QString third = pages.at(2).toObject().value("object").toString();
    const QJsonObject objs = root.value("qpdf").toArray().at(1).toObject();
    // An entry that refers to another object stands for that object's value.
    const auto resolve = [&](QJsonValue v) {
        if (v.isString() && v.toString().endsWith(" R"))
            v = objs.value("obj:" + v.toString()).toObject().value("value");
        return v;
    };
    const QJsonObject first = resolve(pages.at(0).toObject().value("object")).toObject();
    const QJsonArray annots = resolve(first.value("/Annots")).toArray();
    ASSERT_EQ(annots.size(), 1);
    const QJsonObject link = resolve(annots.at(0)).toObject();
    const QJsonValue action = resolve(link.value("/A"));
    const QJsonArray dest = action.toObject().value("/D").toArray();
    ASSERT_GE(dest.size(), 4) << json.out.left(2000).constData();
    EXPECT_EQ(dest.at(0).toString(), third);
    EXPECT_EQ(dest.at(1).toString(), "/XYZ");
    EXPECT_NEAR(dest.at(2).toDouble(), 20, 1);
    EXPECT_NEAR(dest.at(3).toDouble(), 200, 1);
}

// Text whose characters lie above U+FFFF (two UTF-16 units each) keeps every character on
// its own glyph: the saved file extracts to the same text.
TEST(SaveProbeOracle, CharactersAboveTheBasicPlaneExtract)
{
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    const QString in = dir.filePath("astral.pdf");
    const QString out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(
        in,
        toUnicodePage("BT /F1 30 Tf 20 50 Td (ABCAB) Tj ET",
                      "3 beginbfchar <41> <D835DC00> <42> <0042> <43> <D83DDE00> endbfchar\n")));
    const QString expected = QString::fromUcs4(U"\U0001D400B\U0001F600\U0001D400B");
    ASSERT_EQ(pdftotextOf(in), expected);
    const auto r = runProbe({"save", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(pdftotextOf(out), expected);
}

// A picture placed at a whole-number size (468 pt for 50 pixels, a scale of 9.36) keeps its
// edges on whole numbers through three rounds of saving: it stays one opaque image, with no
// mask made of edge pixels that a rounded scale would have left half covered.
TEST(SaveProbeOracle, PicturesStayPutOverThreeSaves)
{
    REQUIRE_TOOL("pdfimages");
    QByteArray pixels;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            pixels += char((x + y) % 2 ? 0x40 : 0xC0);
    const QByteArray content = "q 468 0 0 468 72 72 cm /Im1 Do Q";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                 "/Resources << /XObject << /Im1 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /XObject /Subtype /Image /Width 50 /Height 50 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 /Length 2500 >>\nstream\n"
        + pixels + "\nendstream";
    QTemporaryDir dir;
    QString in = dir.filePath("round0.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString out = dir.filePath(QString("round%1.pdf").arg(round));
        // Each save writes the page anew (a plain save copies the page as read).
        const auto r = runProbe({"save", in, out, "--rewrite-pages"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const auto list = runTool("pdfimages", {"-list", out});
        const QList<QByteArray> rows = list.out.trimmed().split('\n').mid(2);
        ASSERT_EQ(rows.size(), 1) << list.out.constData();
        const QList<QByteArray> cells = rows[0].simplified().split(' ');
        EXPECT_EQ(cells.value(2), "image");
        EXPECT_EQ(cells.value(3), "50");
        EXPECT_EQ(cells.value(4), "50");
        const auto plain = runTool("qpdf", {"--qdf", "--object-streams=disable", out, "-"});
        EXPECT_TRUE(plain.out.contains("468 0 0 -468 72 720 cm")) << "edges on whole points";
        in = out;
    }
}

// A saved file saved again gives the same bytes (but for the date and identifier), and
// its text comes back as the runs it was: one text object a line, not one a glyph. The
// first save turns the substitute font into a TrueType subset; from then on outlines,
// widths and glyph positions are fixed points.
TEST(SaveProbeOracle, SavingASavedFileAgainChangesNothing)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdftoppm");
    QTemporaryDir dir;
    QString in = dir.filePath("in.pdf");
    // Text in a standard font, a line with kerning offsets and one with a raised glyph;
    // a stroke and a fill in colours that are no whole byte (0.33 is 84.15/255), half
    // transparent.
    const QByteArray font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                            "/BaseFont /Times-Roman >> >> /ExtGState << /H << /ca 0.55 "
                            "/CA 0.55 >> >> >>";
    const QByteArray content = "BT /F1 14 Tf 30 150 Td (Saving twice) Tj 0 -30 Td "
                               "[(AV) 120 (A) -300 (Wa) 80 (ter)] TJ 4 5 Td (2) Tj ET "
                               "/H gs 0.33 0.6 0.33 RG 6 w 10 10 m 290 10 l S "
                               "0.33 0.02 0.9 rg 10 30 280 40 re f";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3]
        = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R " + font + " >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
    const QByteArray shapesBefore = runProbe({"shapes", in, "--all"}).out;
    EXPECT_TRUE(shapesBefore.contains("\"text\":3")) << shapesBefore.constData();
    // The dates of the save differ from save to save.
    const auto masked = [](QByteArray bytes) {
        for (const QByteArray key : {"/CreationDate (D:", "/ModDate (D:"}) {
            const qsizetype date = bytes.indexOf(key);
            const qsizetype end = bytes.indexOf(')', date);
            if (date >= 0 && end > date)
                bytes.replace(date, end - date, QByteArray(end - date, '*'));
        }
        return bytes;
    };
    QByteArray previous;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const QString out = dir.filePath(QString("round%1.pdf").arg(round));
        // Each save writes the page anew (a plain save copies the page as read).
        const auto r = runProbe({"save", in, out, "--rewrite-pages"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(runProbe({"shapes", out, "--all"}).out, shapesBefore);
        // Compared as text: the packed objects unpacked, the final offset (it moves with
        // the packed size of the dates) left out.
        QByteArray bytes = masked(testsupport::readPdf(out));
        bytes.truncate(bytes.lastIndexOf("startxref"));
        if (round == 3) {
            EXPECT_EQ(bytes, previous);
        }
        previous = bytes;
        const auto text = runTool("pdftotext", {out, "-"});
        EXPECT_TRUE(text.out.contains("Saving twice")) << text.out.constData();
        // Every save draws as the first: the colours read back as they were written.
        const QString stem = dir.filePath(QString("page%1").arg(round));
        ASSERT_EQ(runTool("pdftoppm", {"-r", "50", "-singlefile", out, stem}).exitCode, 0);
        if (round > 1) {
            EXPECT_EQ(readFile(stem + ".ppm"), readFile(dir.filePath("page1.ppm")));
        }
        in = out;
    }
}

// A glyph whose ToUnicode entry is several characters (a ligature read as "fi", a glyph for
// a mathematical A and B together) keeps all of them: the page's text, search positions
// and the saved file's ToUnicode map carry the whole mapping, as pdftotext reads it.
TEST(SaveProbeOracle, GlyphsOfSeveralCharactersKeepThemAll)
{
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    const QString in = dir.filePath("ligatures.pdf");
    const QString out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(
        in,
        toUnicodePage("BT /F1 30 Tf 20 50 Td (ABC D) Tj ET",
                      "4 beginbfchar <41> <00660069> <42> <006E> <43> <0064>\n"
                      "<44> <D835DC000042> endbfchar\n")));
    const QString expected = QString::fromUcs4(U"find \U0001D400B");
    ASSERT_EQ(pdftotextOf(in), expected);

    // One entry per character: the ligature's "i" and the "B" after the mathematical A are
    // continuation entries (id -2) at their glyph's place, never drawn on their own.
    const auto shapes = runProbe({"shapes", in, "1"});
    ASSERT_EQ(shapes.exitCode, 0) << shapes.err.constData();
    QString runText;
    QList<int> ids;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(shapes.out).object().value("shapes").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value("type").toString() != "Text")
            continue;
        runText += o.value("text").toString();
        for (const QJsonValue &g : o.value("glyphs").toArray())
            ids << g.toArray().at(2).toInt();
    }
    EXPECT_EQ(runText, expected);
    ASSERT_EQ(ids.size(), 7) << "f i n d space A B";
    EXPECT_GE(ids[0], 0);
    EXPECT_EQ(ids[1], -2);
    EXPECT_GE(ids[2], 0);
    EXPECT_EQ(ids[6], -2);

    // Search counts characters: "nd" starts at the third.
    const auto found = runProbe({"find", in, "nd"});
    ASSERT_EQ(found.exitCode, 0) << found.err.constData();
    EXPECT_TRUE(found.out.contains("char=2 ")) << found.out.constData();

    const auto r = runProbe({"save", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(pdftotextOf(out), expected);
}

// Exit 1, the input byte for byte as it was, no output and no stray file.
void expectFailureLeavesNothing(const testsupport::ToolResult &r, const QString &in,
                                const QByteArray &original, const QString &dir,
                                const QStringList &filesBefore, const QString &out)
{
    EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.err.contains("cannot save: ")) << r.err.constData();
    EXPECT_EQ(readFile(in), original);
    if (out != in) {
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_EQ(filesIn(dir), filesBefore);
}

// The box of the dark pixels of a page drawn by pdftoppm at 72 dpi; null when none.
QRect inkBox(const QString &pdf, const QString &base)
{
    const auto r = runTool("pdftoppm", {"-r", "72", "-gray", "-png", "-singlefile", pdf, base});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QImage image(base + ".png");
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Latin text in a CJK font that is not embedded, on a Unicode CMap: the CJK substitute has
// no Latin letters, so they are drawn from the Latin one, and the saved file shows them
// where poppler shows the original's and keeps them as text.
TEST(SaveProbeOracle, LatinTextOfAMissingCjkFontIsDrawnAndKept)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    QTemporaryDir dir;
    QByteArray shown;
    for (const char c : QByteArray("Hello World"))
        shown += QByteArray::number(int(c), 16).rightJustified(4, '0');
    const QByteArray content = "BT /F1 24 Tf 20 100 Td <" + shown + "> Tj ET";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular /Encoding "
                 "/UniJIS-UTF16-H /DescendantFonts [6 0 R] >>";
    // The proportional Latin CIDs 1 to 95 (the codes 32 to 126) with Helvetica's widths, as
    // a Japanese font gives them.
    const QByteArray widths
        = "278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278 556 556 556 556 556 "
          "556 556 556 556 556 278 278 584 584 584 556 1015 667 667 722 722 667 611 778 722 278 "
          "500 667 556 833 722 778 667 778 722 667 611 722 667 944 667 667 611 278 278 278 469 "
          "556 333 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 556 333 500 "
          "278 556 500 722 500 500 500 334 260 334 584";
    objects[6] = "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular "
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> "
                 "/FontDescriptor 7 0 R /DW 1000 /W [1 ["
        + widths + "]] >>";
    objects[7] = "<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 4 /FontBBox "
                 "[0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 "
                 "/StemV 80 >>";
    const QString in = dir.filePath("in.pdf");
    const QString out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
    const auto saved = runProbe({"save", in, out});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();

    const auto text = runTool("pdftotext", {out, "-"});
    EXPECT_EQ(QString::fromUtf8(text.out).simplified(), "Hello World");
    const QRect original = inkBox(in, dir.filePath("in"));
    const QRect ours = inkBox(out, dir.filePath("out"));
    ASSERT_FALSE(original.isNull());
    ASSERT_FALSE(ours.isNull()) << "the saved text draws nothing";
    // The faces differ, so the boxes only come close: the same line, starting and ending
    // near the same places.
    EXPECT_NEAR(ours.left(), original.left(), 6);
    EXPECT_NEAR(ours.bottom(), original.bottom(), 6);
    EXPECT_NEAR(ours.right(), original.right(), 40);
}

TEST(SaveProbe, FailuresLeaveTheInputAndNoOutput)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    const QByteArray original = textDocument();
    ASSERT_TRUE(testsupport::writeFile(in, original));
    const QStringList before = filesIn(dir.path());
    // A folder that does not exist.
    {
        const QString out = dir.filePath("missing/out.pdf");
        expectFailureLeavesNothing(runProbe({"save", in, out}), in, original, dir.path(), before,
                                   out);
    }
    // A folder in which nobody may create a file, root included: the kernel's /proc.
    {
        const QString out = "/proc/scrivet-save-probe.pdf";
        expectFailureLeavesNothing(runProbe({"save", in, out}), in, original, dir.path(), before,
                                   out);
    }
    // A read-only folder (root may write there, but /proc above refuses it too).
    if (geteuid() != 0) {
        QTemporaryDir ro;
        QFile::setPermissions(ro.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString out = ro.filePath("out.pdf");
        const auto r = runProbe({"save", in, out});
        QFile::setPermissions(
            ro.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        expectFailureLeavesNothing(r, in, original, dir.path(), before, out);
        EXPECT_TRUE(filesIn(ro.path()).isEmpty());
    }
}

// A file whose embedded files alone are encrypted opens without the password, but a save
// that cannot ask for it fails rather than write the files empty; with the password the
// saved file holds them in clear (pdfdetach reads them).
TEST(SaveProbe, LockedAttachmentsNeedThePassword)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    const QByteArray attachment = "the attached text\n";
    const QByteArray original = pdffixture::embeddedFilesOnlyEncrypted(attachment);
    ASSERT_TRUE(testsupport::writeFile(in, original));
    const QStringList before = filesIn(dir.path());
    const QString out = dir.filePath("out.pdf");
    const auto r = runProbe({"save", in, out});
    expectFailureLeavesNothing(r, in, original, dir.path(), before, out);
    EXPECT_TRUE(r.err.contains("password")) << r.err.constData();

    REQUIRE_TOOL("pdfdetach");
    const auto saved = runProbe({"save", in, out, "--password", "user", "--decrypt"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    const QString detached = dir.filePath("a.txt");
    const auto d = runTool("pdfdetach", {"-save", "1", "-o", detached, out});
    ASSERT_EQ(d.exitCode, 0) << d.err.constData();
    EXPECT_EQ(readFile(detached), attachment);
}

// A plain save lists the embedded files under the keys the file's own name tree gave them;
// with a file added, the keys are made anew (and still order the tree).
TEST(SaveProbeOracle, AttachmentKeysAreKept)
{
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.pdf");
    const QString in = dir.filePath("in.pdf");
    const QString payload = dir.filePath("payload.txt");
    ASSERT_TRUE(testsupport::writeFile(plain, textDocument()));
    ASSERT_TRUE(testsupport::writeFile(payload, "attached\n"));
    ASSERT_EQ(
        runTool("qpdf",
                {plain, in, "--add-attachment", payload, "--key=zeta report", "--filename=z.txt",
                 "--", "--add-attachment", payload, "--key=alpha", "--filename=a.txt", "--"})
            .exitCode,
        0);
    const auto keys = [](const QString &file) {
        QStringList out;
        const auto listed = runTool("qpdf", {"--list-attachments", file});
        for (const QByteArray &line : listed.out.split('\n')) {
            if (line.contains(" -> "))
                out << QString::fromUtf8(line.left(line.indexOf(" -> ")));
        }
        return out;
    };
    ASSERT_EQ(keys(in), QStringList({"alpha", "zeta report"}));
    const QString out = dir.filePath("out.pdf");
    const auto saved = runProbe({"save", in, out});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_EQ(keys(out), keys(in));
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    const auto shown = runTool("qpdf", {"--show-attachment=zeta report", out});
    EXPECT_EQ(shown.out, "attached\n");

    const QString script = dir.filePath("s.txt");
    ASSERT_TRUE(testsupport::writeFile(script, "attach \"" + payload.toUtf8() + "\"\n"));
    const QString added = dir.filePath("added.pdf");
    const auto edited = runProbe({"edit", in, added, script});
    ASSERT_EQ(edited.exitCode, 0) << edited.err.constData();
    EXPECT_EQ(keys(added), QStringList({"0001", "0002", "0003"}));
}

// A file whose embedded files alone are encrypted with AES-256 saves without the password:
// the saved file keeps the encryption dictionary and the first /ID, everything else in clear,
// and the embedded file as stored, so that the password still opens it. qpdf checks the
// file and shows the attachment as stored in the source (it decrypts a stream's own /Crypt
// filter, but takes /EFF alone as no encryption); our reader opens it with the password.
// Given the password, the save keeps the same protection and encrypts the file anew. A
// second save of the saved file, without the password, keeps it as stored again.
TEST(SaveProbeOracle, SealedAttachmentsKeepTheirEncryption)
{
    REQUIRE_TOOL("qpdf");
    const QByteArray attachment = QByteArray("the attached text\n").repeated(40);
    const struct
    {
        const char *name;
        bool ownCryptFilter;
        bool password;
    } rows[] = {
        {"embedded file filter", false, false},
        {"crypt filter of its own", true, false},
        {"password given", false, true},
        {"crypt filter of its own, password given", true, true},
    };
    const auto shownAttachment = [](const QString &file) {
        const auto listed = runTool("qpdf", {"--password=owner", "--list-attachments", file});
        const QString key = QString::fromLatin1(listed.out.left(listed.out.indexOf(" -> ")));
        return runTool("qpdf", {"--password=user", "--show-attachment=" + key, file});
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString in = dir.filePath("in.pdf");
        ASSERT_TRUE(testsupport::writeFile(
            in, pdffixture::embeddedFilesOnlyEncrypted(attachment, true, row.ownCryptFilter)));
        if (row.ownCryptFilter) {
            EXPECT_EQ(shownAttachment(in).out, attachment);
        }
        QString source = in;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            const QString out = dir.filePath(QString("out%1.pdf").arg(round));
            QStringList args = {"save", source, out};
            const bool password = row.password && round == 1;
            if (password)
                args << "--password"
                     << "user";
            const auto saved = runProbe(args);
            ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
            const auto shown = runTool("qpdf", {"--show-encryption", out});
            for (const char *line :
                 {"stream encryption method: none", "string encryption method: none",
                  "file encryption method: AESv3"}) {
                EXPECT_TRUE(shown.out.contains(line)) << line << "\n" << shown.out.constData();
            }
            const auto check = runTool("qpdf", {"--password=user", "--check", out});
            EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
            // (An attachment encrypted anew has no /Crypt filter of its own, which qpdf
            // would need to decrypt it.)
            if (!row.password) {
                const auto file = shownAttachment(out);
                EXPECT_EQ(file.exitCode, 0) << file.err.constData();
                EXPECT_EQ(file.out, shownAttachment(source).out);
            }
            // Without the password the file stays sealed; with it, it reads in clear.
            const QString extracted = dir.filePath(QString("x%1").arg(round));
            ASSERT_TRUE(QDir().mkpath(extracted));
            const auto opened
                = runProbe({"attachments", out, "--extract", extracted, "--password", "user"});
            ASSERT_EQ(opened.exitCode, 0) << opened.err.constData();
            EXPECT_EQ(readFile(extracted + "/a.txt"), attachment);
            source = out;
        }
    }
}

// A file attachment annotation whose embedded file is sealed (the document opened without
// its password) keeps the file as stored: with the password the copy's annotation still
// reads it (pikepdf decrypts the stream's own /Crypt filter), and its appearance-less
// annotation stays.
TEST(SaveProbeOracle, SealedAnnotationAttachmentIsKept)
{
    REQUIRE_TOOL("qpdf");
    const QByteArray attachment = QByteArray("annotated text\n").repeated(30);
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf"), out = dir.filePath("out.pdf");
    ASSERT_TRUE(testsupport::writeFile(
        in, pdffixture::embeddedFilesOnlyEncrypted(attachment, true, true, true)));
    const auto saved = runProbe({"save", in, out});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    const char *script = "import pikepdf, sys\n"
                         "p = pikepdf.open(sys.argv[1], password='user')\n"
                         "a = [x for x in p.pages[0].get('/Annots', []) "
                         "if x.get('/Subtype') == '/FileAttachment']\n"
                         "sys.stdout.buffer.write(a[0].FS.EF.F.read_bytes() if a else b'')\n";
    const auto read = [&](const QString &file) {
        return runTool("/usr/bin/python3", {"-c", script, file});
    };
    EXPECT_EQ(read(in).out, attachment);
    EXPECT_EQ(read(out).out, attachment) << read(out).err.constData();
    const auto check = runTool("qpdf", {"--password=user", "--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
}

// A file size limit (a full disk to the program) stops the write half way: the save fails
// with its reason, and neither the target nor the input changes, OUT = IN included.
TEST(SaveProbe, FileSizeLimitFailsTheSave)
{
    REQUIRE_TOOL("bash");
    // A page with a picture of noise, which does not compress: the saved file is larger
    // than the limit of 64 KiB.
    QByteArray pixels;
    quint32 seed = 7;
    for (int i = 0; i < 300 * 300 * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        pixels += char(seed >> 24);
    }
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                 "/Resources << /XObject << /Im1 5 0 R >> >> >>";
    objects[4] = "<< /Length 30 >>\nstream\nq 300 0 0 300 0 0 cm /Im1 Do Q\nendstream";
    objects[5] = "<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace /DeviceRGB "
                 "/BitsPerComponent 8 /Length 270000 >>\nstream\n"
        + pixels + "\nendstream";
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    const QByteArray original = pdffixture::build(objects, "/Root 1 0 R");
    ASSERT_TRUE(testsupport::writeFile(in, original));
    // Unlimited, the picture makes a file well over the limit.
    const QString big = dir.filePath("big.pdf");
    ASSERT_EQ(runProbe({"save", in, big, "--color-images", "zip"}).exitCode, 0);
    ASSERT_GT(QFileInfo(big).size(), 96 * 1024);
    QFile::remove(big);
    const QStringList before = filesIn(dir.path());
    const QString probe = testsupport::probePathFor("save");
    for (const QString &out : {dir.filePath("out.pdf"), in}) {
        SCOPED_TRACE(out.toStdString());
        const auto r
            = runTool("bash",
                      {"-c",
                       "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
                       "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"",
                       probe, "save", in, out, "--color-images", "zip"});
        expectFailureLeavesNothing(r, in, original, dir.path(), before, out);
    }
}

TEST(SaveProbe, SavingOverTheInputKeepsEveryPage)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, textDocument()));
    const auto r = runProbe({"save", in, in});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("saved pages=2 ")) << r.out.constData();
    const auto again = runProbe({"pages", in});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(filesIn(dir.path()), QStringList {"in.pdf"});
}

} // namespace

// A file whose text map gives the space glyph a tab (as Qt's PDF output does for the text of
// the formatted-text editor) is saved with spaces: the saved map gives U+0020.
TEST(SaveProbeOracle, TabMappedSpacesAreSavedAsSpaces)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    QTemporaryDir dir;
    const QString in = dir.filePath("tab.pdf");
    const QString out = dir.filePath("out.pdf");
    QByteArray bfchars = "1 beginbfchar\n<20> <0009>\nendbfchar\n"
                         "1 beginbfrange\n<41> <7A> <0041>\nendbfrange\n";
    ASSERT_TRUE(testsupport::writeFile(
        in, toUnicodePage("BT /F1 18 Tf 20 60 Td (Hello big world) Tj ET", bfchars)));
    // The page is written anew (a plain save keeps it, and its map, as read).
    const auto r = runProbe({"save", in, out, "--rewrite-pages"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QByteArray text = runTool("pdftotext", {out, "-"}).out;
    EXPECT_TRUE(text.contains("Hello big world")) << text.constData();
    // pdftotext shows a tab as a space: the map itself is read, uncompressed by qpdf.
    const QString plain = dir.filePath("plain.pdf");
    runTool("qpdf", {"--qdf", "--object-streams=disable", out, plain});
    const QByteArray bytes = readFile(plain);
    EXPECT_TRUE(bytes.contains("beginbfrange")) << "no text map";
    EXPECT_FALSE(bytes.contains("<0009>"));
}
