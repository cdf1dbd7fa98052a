// The document's logical structure across a save and the edits of scrivet-probe edit, read
// back by pikepdf (struct_tree_check.py) and checked by qpdf: the structure tree with every
// element, /MarkInfo, /Lang and each page's /StructParents stay; each page's content holds
// the tagged sections it was read with, nested with the layers as read, so that every
// content id the tree names on a page is in its content; a deleted shape or page takes its
// ids out of the tree; copies and new shapes are untagged; an edited word keeps its id.

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeStructTree", "oracle gui", 300);
SCRIVET_TEST_KIND("ProbeStructTreeCorpus", "oracle corpus gui", 600);

namespace {

constexpr int kEditMs = 120000;

QJsonObject structureOf(const QString &pdf, const QString &text = QString())
{
    QStringList args {sourceDir() + "/tests/model/struct_tree_check.py", pdf};
    if (!text.isEmpty())
        args << text;
    const ToolResult r = runTool("/usr/bin/python3", args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

QList<int> ints(const QJsonValue &v)
{
    QList<int> out;
    for (const QJsonValue &i : v.toArray())
        out << i.toInt();
    return out;
}

QStringList texts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &i : v.toArray())
        out << i.toString();
    return out;
}

QJsonObject page(const QJsonObject &s, int index)
{
    return s["pages"].toArray().at(index).toObject();
}

void expectQpdfClean(const QString &pdf)
{
    const ToolResult check = runTool("qpdf", {"--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
}

// Saves `in` to `out` through an edit script (empty: a save that writes every page from its
// shapes).
ToolResult saveWith(const QString &in, const QString &out, const QString &script)
{
    if (script.isEmpty())
        return runProbe({"save", in, out, "--rewrite-pages"}, kEditMs);
    const QString file = out + ".txt";
    EXPECT_TRUE(writeFile(file, script.toUtf8()));
    return runProbe({"edit", in, out, file}, kEditMs);
}

} // namespace

// The fixture's first page: a heading (id 0), a paragraph whose words sit in a span with
// replacement text (id 1), a figure inside an optional content group (id 2) and an
// artifact; its second page one paragraph (id 0). Each edit leaves the tree whole (six
// elements, /MarkInfo, /Lang, /StructParents), every id the tree names in the content, no
// id twice, and the sections nested as written.
TEST(ProbeStructTree, EditsKeepTheTreeAndTheContentIdsInStep)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString dir = tempDir();
    const ToolResult made
        = runTool("/usr/bin/python3", {sourceDir() + "/tests/model/struct_tree_fixture.py", dir});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    const QString in = dir + "/tagged.pdf";
    ASSERT_TRUE(QFile::copy(in, dir + "/other.pdf"));
    const QStringList asRead {"H1#0", "P#1",         "P#1/Span[Alpha Gamma]",
                              "OC",   "OC/Figure#2", "Artifact"};
    struct Case
    {
        const char *name;
        const char *script;
        QList<int> page1Ids; // in the content and named by the tree
        QList<int> page2Ids;
        QStringList sections; // empty: as read
        int pages;
    };
    const Case cases[] = {
        {"every page written from its shapes", "", {0, 1, 2}, {0}, {}, 2},
        {"a shape moved by a point", "move 1 2 1 0\n", {0, 1, 2}, {0}, {}, 2},
        // The run's id goes from the content, from its element and from the parent tree.
        {"the paragraph's run deleted",
         "select 1 1\ndelete 1\n",
         {0, 2},
         {0},
         QStringList {"H1#0", "OC", "OC/Figure#2", "Artifact"},
         2},
        // A pasted copy is new content: no section, no second id 0.
        {"the heading copied and pasted",
         "select 1 0\ncopy 1\npaste 1 300 300\n",
         {0, 1, 2},
         {0},
         {},
         2},
        // The edited run keeps its paragraph's id; the span's replacement text, which spoke
        // for the words as read, goes.
        {"a word replaced",
         "replace-text 1 \"Alpha\" \"Ahpla\"\n",
         {0, 1, 2},
         {0},
         QStringList {"H1#0", "P#1", "P#1/Span", "OC", "OC/Figure#2", "Artifact"},
         2},
        // The second page's paragraph is the only content id left.
        {"the first page deleted", "delete-pages 1\n", {0}, {}, QStringList {"P#0"}, 1},
        // Pages of another file come untagged: no ids, no /StructParents.
        {"another file's pages imported", "import @OTHER@ all 3\n", {0, 1, 2}, {0}, {}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir + "/" + QString(c.name).replace(' ', '-') + ".pdf";
        const QString script = QString(c.script).replace("@OTHER@", dir + "/other.pdf");
        const ToolResult r = saveWith(in, out, script);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        expectQpdfClean(out);
        const QJsonObject s = structureOf(out, QStringLiteral("Ahpla"));
        EXPECT_TRUE(s["tree"].toBool());
        EXPECT_TRUE(s["markInfo"].toBool());
        EXPECT_EQ(s["lang"].toString(), "en-GB");
        EXPECT_EQ(s["elements"].toInt(), 6) << "elements whose content is gone stay, empty";
        ASSERT_EQ(s["pages"].toArray().size(), c.pages);
        const QJsonObject first = page(s, 0);
        EXPECT_EQ(ints(first["content"]), c.page1Ids);
        EXPECT_EQ(ints(first["named"]), c.page1Ids);
        EXPECT_TRUE(ints(first["twice"]).isEmpty());
        EXPECT_EQ(texts(s["sections"]), c.sections.isEmpty() ? asRead : c.sections);
        if (c.pages >= 2) {
            EXPECT_EQ(first["structParents"].toInt(), 0);
            EXPECT_EQ(ints(page(s, 1)["content"]), c.page2Ids);
            EXPECT_EQ(ints(page(s, 1)["named"]), c.page2Ids);
            EXPECT_EQ(page(s, 1)["structParents"].toInt(), 1);
        } else {
            EXPECT_EQ(first["structParents"].toInt(), 1);
        }
        for (int i = 2; i < c.pages; ++i) {
            EXPECT_TRUE(ints(page(s, i)["content"]).isEmpty()) << i;
            EXPECT_TRUE(page(s, i)["structParents"].isNull()) << i;
        }
        if (QByteArray(c.name) == "a word replaced") {
            EXPECT_EQ(ints(s["owner"]), QList<int> {1}) << "the edited word keeps its id";
        }
    }
}

// Tagged files of the corpus: a save that writes every page from its shapes and one with a
// shape of page 1 moved keep the tree's elements, every id the tree names on page 1 in its
// content and page 1's text (pdftotext), and qpdf finds nothing wrong.
TEST(ProbeStructTreeCorpus, TaggedFilesKeepTheirTreeThroughASaveAndAMove)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString dir = tempDir();
    struct Row
    {
        const char *file;
        int shape; // a shape of page 1 the pointer can grab
    };
    const Row rows[] = {
        {"pdf/pdfjs/160F-2019.pdf", 0},
        {"pdf/pdfjs/issue15367.pdf", 0},
        {"pdf/pdfjs/page_with_number_and_link.pdf", 0},
        {"pdf/verapdf/ISO_32000-1__veraPDF_test_suite_6-8-3-3-t01-fail-b.pdf", 0},
        // Its class map reaches the font page 1 uses: the font stays whole.
        {"pdf/pdfjs/outlines_se.pdf", 0},
        // Structure destinations reach elements before the tree is written.
        {"pdf/pdfjs/bug2009627.pdf", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const QString in = corpusDir() + "/" + row.file;
        const QJsonObject before = structureOf(in);
        const QList<int> named = ints(page(before, 0)["named"]);
        const QByteArray text = runTool("pdftotext", {"-f", "1", "-l", "1", in, "-"}).out;
        for (const QString &script : {QString(), QString("move 1 %1 1 0\n").arg(row.shape)}) {
            SCOPED_TRACE(script.toStdString());
            const QString out = dir + "/out.pdf";
            const ToolResult r = saveWith(in, out, script);
            ASSERT_EQ(r.exitCode, 0) << r.err.constData();
            expectQpdfClean(out);
            const QJsonObject s = structureOf(out);
            EXPECT_EQ(s["elements"].toInt(), before["elements"].toInt());
            EXPECT_EQ(s["markInfo"].toBool(), before["markInfo"].toBool());
            EXPECT_EQ(ints(page(s, 0)["named"]), named);
            EXPECT_TRUE(ints(page(s, 0)["dangling"]).isEmpty());
            EXPECT_EQ(page(s, 0)["structParents"], page(before, 0)["structParents"]);
            EXPECT_EQ(runTool("pdftotext", {"-f", "1", "-l", "1", out, "-"}).out, text);
        }
    }
}
