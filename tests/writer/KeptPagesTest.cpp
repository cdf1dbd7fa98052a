// A page whose content the user did not change is written as the file has it: its content
// streams, resources, group, structure and piece entries, boxes and turn stay as read
// (pikepdf, through kept_pages_oracle.py), objects two kept pages share are written once,
// the copy passes qpdf --check and pdftoppm draws its first page as it drew the original's.
// A page whose shapes the user moved, or that was turned, is written anew while its
// neighbours stay kept; deleting, moving, inserting and importing pages keeps the others
// kept; undoing every step makes the page kept again; --rewrite-pages writes every page
// anew; an encrypted file saved with its protection keeps its pages readable.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

SCRIVET_TEST_KIND("KeptPages", "corpus oracle gui", 300);

namespace {

using namespace testsupport;

ToolResult keptPagesOracle(const QString &in, const QString &out, const QStringList &extra = {})
{
    return runTool("/usr/bin/python3",
                   QStringList {sourceDir() + "/tests/writer/kept_pages_oracle.py", in, out}
                       + extra);
}

// The fixture file (kept_pages_fixtures.py), made once for the program.
QString keptPagesFixture()
{
    static const QString folder = tempDir();
    const QString file = folder + "/kept.pdf";
    if (!QFile::exists(file)) {
        const ToolResult made = runTool(
            "/usr/bin/python3", {sourceDir() + "/tests/writer/kept_pages_fixtures.py", folder});
        EXPECT_EQ(made.exitCode, 0) << made.err.constData();
    }
    return file;
}

class KeptPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_TOOL("qpdf");
        REQUIRE_TOOL("pdftoppm");
        if (!QFile::exists("/usr/bin/python3")) {
            if (underCi())
                FAIL() << "python3 with pikepdf is missing";
            GTEST_SKIP() << "python3 is missing";
        }
    }

    // qpdf --check finds the file sound.
    static void expectSound(const QString &file, const QString &password = QString())
    {
        QStringList args {"--check"};
        if (!password.isEmpty())
            args << "--password=" + password;
        const ToolResult check = runTool("qpdf", args << file);
        EXPECT_EQ(check.exitCode, 0) << check.out.right(600).constData();
    }
};

struct PlainSaveCase
{
    const char *file; // below the corpus; null: the fixture
};

class KeptPagesPlainSave : public KeptPages, public ::testing::WithParamInterface<PlainSaveCase>
{
};

void PrintTo(const PlainSaveCase &c, std::ostream *os)
{
    *os << (c.file ? c.file : "fixture");
}

const PlainSaveCase kPlainSaves[] = {
    // Group, structure and piece entries, inherited resources and media box, two content
    // streams with a filter chain, a turned and cropped page, a DeviceN space, a shared
    // font and form.
    {nullptr},
    // A paper of many pages sharing Type 1 fonts, with images.
    {"pdf/pdfjs/tracemonkey.pdf"},
    // Tagged files (a structure tree, MCIDs in the content), one with /AF.
    {"pdf/pdfjs/bug1937438_af_from_latex.pdf"},
    {"pdf/pdfjs/bug1868759.pdf"},
    // A form: widgets are written from their records on pages kept as read.
    {"pdf/qpdf/form-mod1.pdf"},
    // Object streams and a cross-reference stream in the original.
    {"pdf/qpdf/obj0.pdf"},
};

TEST_P(KeptPagesPlainSave, PagesStayAsRead)
{
    QString in = keptPagesFixture();
    if (GetParam().file) {
        REQUIRE_CORPUS();
        in = corpusDir() + "/" + GetParam().file;
    }
    ASSERT_TRUE(QFile::exists(in)) << qPrintable(in);
    const QString out = tempDir() + "/plain.pdf";
    const ToolResult save = runProbe({"save", in, out});
    ASSERT_EQ(save.exitCode, 0) << save.err.right(400).constData();
    const ToolResult kept = keptPagesOracle(in, out);
    EXPECT_EQ(kept.exitCode, 0) << kept.out.constData() << kept.err.constData();
    expectSound(out);
    const ToolResult drawn
        = runTool("/usr/bin/python3",
                  {sourceDir() + "/tests/writer/keeps_oracle.py", "render", in, out, "1"});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.out.constData() << drawn.err.constData();
}

INSTANTIATE_TEST_SUITE_P(Files, KeptPagesPlainSave, testing::ValuesIn(kPlainSaves));

struct EditCase
{
    const char *name;
    const char *script; // the probe's edit script; empty: a plain save
    const char *map; // kept_pages_oracle.py's map of the written pages
    bool rewritePages = false;
};

void PrintTo(const EditCase &c, std::ostream *os)
{
    *os << c.name;
}

// On tracemonkey.pdf (14 pages); shape 3 of page 2 is a text run.
const EditCase kEdits[] = {
    {"moved shape", "move 2 3 1 0\n", "1,r2,3,4,5,6,7,8,9,10,11,12,13,14"},
    {"moved and undone", "move 2 3 1 0\nundo-all\n", "1,2,3,4,5,6,7,8,9,10,11,12,13,14"},
    {"turned page", "rotate-pages 3 90\n", "1,2,r3,4,5,6,7,8,9,10,11,12,13,14"},
    {"deleted and moved pages", "delete-pages 5\nmove-pages 1-1 6\n",
     "2,3,4,6,7,1,8,9,10,11,12,13,14"},
    // The imported page comes from another file and is written from its shapes.
    {"inserted pages", "import @IN@ 1-1 2\ninsert-page 1 300 300\n",
     "r1,1,r1,2,3,4,5,6,7,8,9,10,11,12,13,14"},
    {"every page rewritten", "", "r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14", true},
};

class KeptPagesEdit : public KeptPages, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(KeptPagesEdit, OnlyChangedPagesAreRewritten)
{
    REQUIRE_CORPUS();
    const QString in = corpusDir() + "/pdf/pdfjs/tracemonkey.pdf";
    const QString dir = tempDir();
    const QString out = dir + "/edited.pdf";
    const EditCase &c = GetParam();
    QByteArray script = c.script;
    script.replace("@IN@", in.toUtf8());
    ToolResult run;
    if (script.isEmpty()) {
        QStringList args {"save", in, out};
        if (c.rewritePages)
            args << "--rewrite-pages";
        run = runProbe(args);
    } else {
        ASSERT_TRUE(writeFile(dir + "/script.txt", script));
        run = runProbe({"edit", in, out, dir + "/script.txt"});
    }
    ASSERT_EQ(run.exitCode, 0) << run.err.right(400).constData();
    const ToolResult kept = keptPagesOracle(in, out, {QString::fromLatin1(c.map)});
    EXPECT_EQ(kept.exitCode, 0) << kept.out.constData() << kept.err.constData();
    expectSound(out);
}

INSTANTIATE_TEST_SUITE_P(Tracemonkey, KeptPagesEdit, testing::ValuesIn(kEdits));

// The fixture protected by qpdf with AES-256 and with RC4, saved with its protection kept:
// the pages are kept, their streams encrypted again with the saved file's key, so qpdf and
// pdftoppm read them with the password.
TEST_F(KeptPages, EncryptedFileKeepsItsPagesReadable)
{
    const QString in = keptPagesFixture();
    const QString dir = tempDir();
    for (const QStringList &method : {QStringList {"256"}, QStringList {"128", "--use-aes=n"}}) {
        SCOPED_TRACE(qPrintable(method.join(' ')));
        const QString locked = dir + "/locked.pdf";
        const ToolResult lock
            = runTool("qpdf",
                      QStringList {"--allow-weak-crypto", "--encrypt", "user", "owner"} + method
                          + QStringList {"--", in, locked});
        ASSERT_EQ(lock.exitCode, 0) << lock.err.constData();
        const QString out = dir + "/saved.pdf";
        const ToolResult save = runProbe({"save", locked, out, "--password", "user"});
        ASSERT_EQ(save.exitCode, 0) << save.err.right(400).constData();
        const ToolResult encrypted = runTool("qpdf", {"--is-encrypted", out});
        EXPECT_EQ(encrypted.exitCode, 0);
        expectSound(out, "user");
        const ToolResult kept = keptPagesOracle(in, out, {"--password", "user"});
        EXPECT_EQ(kept.exitCode, 0) << kept.out.constData() << kept.err.constData();
        const ToolResult drawn = runTool(
            "pdftoppm", {"-upw", "user", "-r", "20", "-f", "1", "-l", "3", out, dir + "/p"});
        EXPECT_EQ(drawn.exitCode, 0) << drawn.err.constData();
        EXPECT_TRUE(QFile::exists(dir + "/p-3.ppm"));
    }
}

} // namespace
