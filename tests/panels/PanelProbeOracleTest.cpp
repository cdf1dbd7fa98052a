// The bookmark and attachment edits of `scrivet-probe edit` and the attachments extraction,
// checked with qpdf, poppler's pdfdetach and pdftohtml: what other readers see in the saved
// file.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

// Runs edit scripts and an attachment extraction through the probe on PDFs made from the corpus,
// then judges the results with other programs and the files on disk. Each test first has
// missingFor resolve its corpus file and look for its tools, then works in its own subfolder of
// tempDir(). The two edit tests write a script with one command per line, run it once and read the
// saved PDF back. The extraction test goes the other way: qpdf builds the input and the probe's
// JSON report leads to the files it wrote.
SCRIVET_TEST_KIND("PanelProbeOracle", "oracle", 240);

namespace {

using namespace testsupport;

// What is missing of the corpus file and the tools; empty when all is there.
std::string missingFor(const QString &file, const QStringList &tools, QString *path)
{
    *path = corpusDir().isEmpty() ? QString() : corpusDir() + "/pdf/qpdf/" + file;
    QStringList missing;
    if (path->isEmpty() || !QFileInfo::exists(*path))
        missing << "corpus file " + file;
    // The loop goes on after a miss so that the message names everything at once, such as
    // "missing: corpus file a.pdf, qpdf".
    for (const QString &tool : tools) {
        if (!haveTool(tool))
            missing << tool;
    }
    return missing.isEmpty() ? std::string() : "missing: " + missing.join(", ").toStdString();
}

// Skips a test whose file or tools are missing; fails it under CI=true.
#define REQUIRE_READY(file, tools, path)                                                           \
    do {                                                                                           \
        const std::string missing = missingFor(file, tools, path);                                 \
        if (!missing.empty()) {                                                                    \
            if (underCi())                                                                         \
                FAIL() << missing;                                                                 \
            GTEST_SKIP() << missing;                                                               \
        }                                                                                          \
    } while (false)

// The qpdf outline tree as "title@page" lines, indented by depth.
void outlineLines(const QJsonArray &items, int depth, QStringList &out)
{
    for (const QJsonValue &v : items) {
        const QJsonObject o = v.toObject();
        // A parent's line comes before those of its kids, two spaces per level. An entry without a
        // page number would read "title@0", because toInt() falls back to 0.
        out << QString(depth * 2, ' ') + o["title"].toString() + "@"
                + QString::number(o["destpageposfrom1"].toInt());
        // An entry without kids yields an empty array, which ends the recursion.
        outlineLines(o["kids"].toArray(), depth + 1, out);
    }
}

TEST(PanelProbeOracle, BookmarkEditsAsOtherReadersSeeThem)
{
    QString in;
    // The parentheses around the braces keep the commas of the tool list from splitting the
    // macro's arguments. The macro must stand in the test body itself, since its FAIL and
    // GTEST_SKIP return from the enclosing function.
    REQUIRE_READY("outlines-with-actions.pdf", QStringList({"qpdf", "pdftohtml"}), &in);
    const QString dir = tempDir() + "/bookmarks";
    QDir().mkpath(dir);
    // Order matters: "Child" names "Neu ü" as its parent, which the line before adds. Bookmarks
    // are picked by title or by #number.
    writeFile(dir + "/s.txt",
              "add-bookmark \"Neu ü\" 1\n"
              "add-bookmark Child 2 \"Neu ü\"\n"
              "rename-bookmark #1 \"Été\"\n"
              "set-bookmark \"Salad 2 -> 15: /XYZ 66 756 3\" page 4\n"
              "delete-bookmark #3\n");
    const QString out = dir + "/out.pdf";
    ToolResult r = runProbe({"edit", in, out, dir + "/s.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // qpdf exits with 3 for mere warnings, so 0 demands a file without errors or warnings.
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);

    ToolResult json = runTool("qpdf", {"--json=2", "--json-key=outlines", out});
    QStringList lines;
    outlineLines(QJsonDocument::fromJson(json.out).object()["outlines"].toArray(), 0, lines);
    // Titles kept from the corpus carry their old target counted from 0, so "-> 11" stands beside
    // @12. Salad keeps its title with 15 in it, but its page is now the 4 set by the script.
    const QStringList expected = {
        "Été@6",
        "  Mern 1.1 -> 11: /Fit@12",
        "    Gawehwehweh 1.1.2 -> 12: /XYZ null null null@13",
        "      Jawarnianbvarwash 1.1.2.1 -> 22: /XYZ null null null@23",
        "  Squash ÷πʬ÷ 1.2 -> 13: /FitH 792@14",
        "    Gabeebeebee (name) 1.2.1 -> 1: /FitR 66 714 180 770@2",
        "    Merschqaberschq (A) 1.2.2 -> 0: /XYZ null null null@1",
        "Salad 2 -> 15: /XYZ 66 756 3@4",
        "Neu ü@1",
        "  Child@2",
    };
    EXPECT_EQ(lines, expected);

    // poppler reads the same titles and pages.
    ToolResult html = runTool("pdftohtml", {"-xml", "-i", "-stdout", out});
    const QString xml = QString::fromUtf8(html.out);
    for (const QString &item :
         {QString("<item page=\"6\">Été</item>"), QString("<item page=\"1\">Neu ü</item>"),
          QString("<item page=\"2\">Child</item>")})
        EXPECT_TRUE(xml.contains(item)) << item.toStdString();
}

TEST(PanelProbeOracle, AttachAndDetach)
{
    QString in;
    REQUIRE_READY("add-attachments-1.pdf", QStringList({"qpdf", "pdfdetach"}), &in);
    const QString dir = tempDir() + "/attach";
    QDir().mkpath(dir);
    // The sizes cover an empty file, a single byte and one of more than 65535 bytes; the names
    // need Unicode to survive.
    const std::pair<QString, int> files[]
        = {{"ünï 0.bin", 0}, {"日本 1.bin", 1}, {"ça 1024.bin", 1024}, {"Ωmega.bin", 70000}};
    // The fixed seed gives the same bytes on every run.
    QRandomGenerator random(36);
    for (const auto &[name, size] : files) {
        QByteArray bytes(size, Qt::Uninitialized);
        // The buffer starts uninitialized, so every byte has to be set here; bounded(256) yields 0
        // to 255.
        for (char &c : bytes)
            c = char(random.bounded(256));
        writeFile(dir + "/" + name, bytes);
    }
    writeFile(dir + "/s.txt",
              "attach \"ünï 0.bin\" \"zero bytes\"\n"
              "attach \"日本 1.bin\"\n"
              "attach \"ça 1024.bin\" \"Beschreibung ü\"\n"
              "attach \"Ωmega.bin\" big\n"
              "detach \"日本 1.bin\"\n");
    const QString out = dir + "/out.pdf";
    ToolResult r = runProbe({"edit", in, out, dir + "/s.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);

    const QString list = QString::fromUtf8(runTool("pdfdetach", {"-list", out}).out);
    // Three attachments from the corpus file plus four attached minus one detached make six.
    EXPECT_EQ(list,
              "6 embedded files\n1: auto-1\n2: auto-Three.txt\n3: auto-2\n4: ünï 0.bin\n"
              "5: ça 1024.bin\n6: Ωmega.bin\n");
    // A separate folder keeps the saved copies from overwriting the sources they are compared
    // with.
    const QString saved = dir + "/saved";
    QDir().mkpath(saved);
    ASSERT_EQ(runTool("pdfdetach", {"-saveall", "-o", saved, out}).exitCode, 0);
    for (const char *name : {"ünï 0.bin", "ça 1024.bin", "Ωmega.bin"})
        EXPECT_EQ(readFile(saved + "/" + QString::fromUtf8(name)),
                  readFile(dir + "/" + QString::fromUtf8(name)))
            << name;

    const QJsonObject attachments
        = QJsonDocument::fromJson(runTool("qpdf", {"--json=2", "--json-key=attachments", out}).out)
              .object()["attachments"]
              .toObject();
    QStringList descriptions;
    for (const QString &key : attachments.keys()) {
        const QJsonObject a = attachments[key].toObject();
        descriptions << a["preferredname"].toString() + "=" + a["description"].toString();
    }
    EXPECT_TRUE(descriptions.contains("ünï 0.bin=zero bytes"))
        << descriptions.join('|').toStdString();
    EXPECT_TRUE(descriptions.contains("ça 1024.bin=Beschreibung ü"));
    EXPECT_TRUE(descriptions.contains("Ωmega.bin=big"));
    // The script never sets this description, so it shows that the edit keeps the attachments
    // already there.
    EXPECT_TRUE(descriptions.contains("auto-Three.txt=two words"));

    // A file that cannot be read fails the line and writes nothing.
    writeFile(dir + "/bad.txt", "attach missing.bin\n");
    r = runProbe({"edit", in, dir + "/bad.pdf", dir + "/bad.txt"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(dir + "/bad.pdf"));
}

TEST(PanelProbeOracle, ExtractedNamesStayInTheFolder)
{
    QString in;
    REQUIRE_READY("outlines-with-actions.pdf", QStringList({"qpdf"}), &in);
    const QString dir = tempDir() + "/names";
    const QString folder = dir + "/out";
    QDir().mkpath(folder);
    writeFile(dir + "/payload.txt", "hi\n");
    // Its content differs from the payload, so overwriting it would show.
    writeFile(folder + "/exists.txt", "keep");
    // Parent steps, an absolute path, backslashes, the two dot names, 300 characters where many
    // file systems allow 255 bytes, a name already taken and a control character.
    const QStringList names = {"../../x", "/abs/name",       "a\\..\\b",   ".",
                               "..",      QString(300, 'L'), "exists.txt", "ctl\tname"};
    QStringList args = {in, dir + "/names.pdf"};
    // Each attachment needs its own key, k0 to k7, because qpdf refuses a duplicate; the closing
    // "--" ends its group of options.
    for (int i = 0; i < names.size(); ++i)
        args << "--add-attachment" << dir + "/payload.txt" << QString("--key=k%1").arg(i)
             << "--filename=" + names[i] << "--";
    ASSERT_EQ(runTool("qpdf", args).exitCode, 0);

    ToolResult r = runProbe({"attachments", dir + "/names.pdf", "--extract", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray listed = QJsonDocument::fromJson(r.out).object()["attachments"].toArray();
    ASSERT_EQ(listed.size(), names.size());
    QSet<QString> written;
    // Both sides are compared in canonical form, so a symbolic link in the temporary path makes no
    // difference.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const QJsonValue &v : listed) {
        const QString file = v.toObject()["file"].toString();
        EXPECT_EQ(QFileInfo(file).canonicalPath(), canonical) << file.toStdString();
        EXPECT_EQ(readFile(file), "hi\n") << file.toStdString();
        written << QFileInfo(file).fileName();
    }
    // Two entries reported under one file name would shrink the set below eight.
    EXPECT_EQ(written.size(), names.size());
    EXPECT_EQ(readFile(folder + "/exists.txt"), "keep");
    // Eight extracted files and exists.txt make nine, so a stray extra file fails too.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), names.size() + 1);
}

} // namespace
