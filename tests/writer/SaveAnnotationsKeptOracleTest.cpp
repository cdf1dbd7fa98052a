// A plain save keeps every annotation an annotation and what the editor does not model of
// annotations, forms and pages, checked with pikepdf (annots_kept_oracle.py), qpdf and
// pdftoppm against the original, on pages written as read and on pages written anew from
// their shapes (--rewrite-pages): free text, ink, line, square, circle, polygon, multimedia
// annotations and pop-ups keep their kind and count, pop-ups stay linked both ways, replies
// lead to the annotation they answer, widgets and field nodes keep every /AA trigger, the
// form keeps its /XFA, the catalog and pages keep /PieceInfo and /AF with their files, and
// links whose /Dest is a name still lead to their page. Edits: filling a field drops the
// /XFA (said once in the log); moving a shape drawn from an ink annotation writes it into
// the page's content in place of the annotation.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

SCRIVET_TEST_KIND("SaveAnnotationsKept", "corpus oracle gui", 600);

namespace {

using namespace testsupport;

struct AnnotsCase
{
    const char *file; // below the corpus, or "fixture:NAME" of annots_kept_fixtures.py
    // pdftoppm draws page 1 of the copy as the original (>= 45 dB); false where poppler
    // draws the original with a font the copy names otherwise (kept for its annotations).
    bool samePicture = true;
};

void PrintTo(const AnnotsCase &c, std::ostream *os)
{
    *os << c.file;
}

const AnnotsCase kCases[] = {
    // Free text with and without appearances, on turned pages, one with a pop-up.
    {"pdf/pdfjs/freetexts.pdf"},
    {"pdf/pdfjs/rotated_freetexts.pdf"},
    // Ink, a line with its pop-up, a square and a circle, a polygon and a polyline with
    // pop-ups.
    {"pdf/pdfjs/inks_basic.pdf"},
    {"pdf/pdfjs/annotation-line.pdf"},
    {"pdf/pdfjs/annotation-square-circle.pdf"},
    {"pdf/pdfjs/annotation-polyline-polygon.pdf"},
    // Rich media, screen and sound annotations.
    {"pdf/pdfjs/multimedia_annotations.pdf"},
    // Text markups written anew from their records, each with its pop-up.
    {"pdf/pdfjs/bug1885505.pdf"},
    // A pop-up whose parent is not on the page, and pop-ups and parents that name others
    // than each other: each kept on its own.
    {"pdf/qpdf/appearances-a.pdf"},
    {"pdf/qpdf/test80a2.pdf"},
    // Widgets with keystroke, format, validate and calculate scripts.
    {"pdf/pdfjs/160F-2019.pdf"},
    {"pdf/pdfjs/dates.pdf"},
    // A form with /XFA; catalog and page /PieceInfo; a catalog /AF with its file.
    {"pdf/pdfjs/annotation-text-widget.pdf"},
    {"pdf/pdfjs/issue19360.pdf"},
    {"pdf/pdfjs/bug2009627.pdf"},
    // Small files: links to a name of the name tree and of the catalog's /Dests, given as
    // name objects; every field trigger on a widget and its field node beside an /XFA; ink
    // with a pop-up, a free-text reply (/IRT, /RC) to a note with a pop-up, a square with
    // an /AF file.
    {"fixture:named-dests"},
    {"fixture:form-triggers"},
    {"fixture:markup-kinds", false},
};

class SaveAnnotationsKept : public ::testing::TestWithParam<AnnotsCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_fixtures = tempDir() + "/annots-kept-fixtures";
        if (!QFile::exists("/usr/bin/python3"))
            return;
        QDir().mkpath(s_fixtures);
        const ToolResult made
            = runTool("/usr/bin/python3",
                      {sourceDir() + "/tests/writer/annots_kept_fixtures.py", s_fixtures});
        s_fixturesMade = made.exitCode == 0;
    }

    void SetUp() override
    {
        if (!QFile::exists("/usr/bin/python3")) {
            if (underCi())
                FAIL() << "python3 with pikepdf is missing";
            GTEST_SKIP() << "python3 is missing";
        }
        REQUIRE_TOOL("qpdf");
        REQUIRE_TOOL("pdftoppm");
        ASSERT_TRUE(s_fixturesMade) << "annots_kept_fixtures.py failed";
    }

    static QString input(const QString &file)
    {
        if (file.startsWith("fixture:"))
            return s_fixtures + "/" + file.mid(8) + ".pdf";
        return corpusDir() + "/" + file;
    }

    static QByteArray facts(const QString &pdf)
    {
        const ToolResult r = runTool("/usr/bin/python3",
                                     {sourceDir() + "/tests/writer/annots_kept_oracle.py", pdf});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return r.out.trimmed();
    }

    static void expectQpdfClean(const QString &pdf)
    {
        const ToolResult check = runTool("qpdf", {"--check", pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out.right(600).constData();
    }

    static QString s_fixtures;
    static bool s_fixturesMade;
};

QString SaveAnnotationsKept::s_fixtures;
bool SaveAnnotationsKept::s_fixturesMade = false;

} // namespace

TEST_P(SaveAnnotationsKept, PlainSaveKeepsThem)
{
    const QString file = QString::fromLatin1(GetParam().file);
    if (!file.startsWith("fixture:"))
        REQUIRE_CORPUS();
    const QString in = input(file);
    ASSERT_TRUE(QFile::exists(in)) << qPrintable(in);
    const QByteArray read = facts(in);
    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "pages written anew" : "plain save");
        const QString out = tempDir() + (rewrite ? "/rewritten.pdf" : "/plain.pdf");
        QStringList args {"save", in, out};
        if (rewrite)
            args << "--rewrite-pages";
        const ToolResult save = runProbe(args);
        ASSERT_EQ(save.exitCode, 0) << save.err.right(400).constData();
        EXPECT_EQ(facts(out).toStdString(), read.toStdString());
        expectQpdfClean(out);
        if (GetParam().samePicture) {
            EXPECT_GE(pdftoppmPagePsnr(in, out), 45.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SaveAnnotationsKept, testing::ValuesIn(kCases));

// A filled field leaves the form's /XFA out (once in the log: XFA readers would show the
// values as read) and keeps every trigger; a plain save of the same file kept it (above).
TEST_F(SaveAnnotationsKept, FilledFieldDropsXfaKeepsTriggers)
{
    const QString in = input("fixture:form-triggers");
    const QString out = tempDir() + "/filled.pdf";
    const QString script = tempDir() + "/fill.txt";
    ASSERT_TRUE(writeFile(script, "fill name world\n"));
    const ToolResult edit = runProbe({"edit", in, out, script});
    ASSERT_EQ(edit.exitCode, 0) << edit.err.right(400).constData();
    EXPECT_EQ(edit.err.count("XFA"), 1) << edit.err.constData();
    const QByteArray read = facts(in);
    const QByteArray filled = facts(out);
    EXPECT_TRUE(read.contains("\"xfa\": true"));
    EXPECT_TRUE(filled.contains("\"xfa\": false")) << filled.constData();
    QByteArray expected = read;
    expected.replace("\"xfa\": true", "\"xfa\": false");
    EXPECT_EQ(filled.toStdString(), expected.toStdString());
    expectQpdfClean(out);
}

// Moving the stroke drawn from an ink annotation makes it page content: the ink annotation
// and its pop-up are gone, the others stay with their links, and the page draws the stroke
// where it was moved to.
TEST_F(SaveAnnotationsKept, MovedInkShapeBecomesContent)
{
    const QString in = input("fixture:markup-kinds");
    const QString plain = tempDir() + "/plain-ink.pdf";
    const QString moved = tempDir() + "/moved-ink.pdf";
    const QString script = tempDir() + "/move.txt";
    // Shape 1 is the ink's stroke (shape 0 the ink annotation itself).
    ASSERT_TRUE(writeFile(script, "move 1 1 40 0\n"));
    ASSERT_EQ(runProbe({"save", in, plain}).exitCode, 0);
    const ToolResult edit = runProbe({"edit", in, moved, script});
    ASSERT_EQ(edit.exitCode, 0) << edit.err.right(400).constData();
    const QByteArray after = facts(moved);
    EXPECT_TRUE(after.contains("\"kinds\": {\"/FreeText\": 1, \"/Popup\": 1, \"/Square\": 1, "
                               "\"/Text\": 1}"))
        << after.constData();
    EXPECT_TRUE(after.contains("\"popups_linked\": 1")) << after.constData();
    EXPECT_TRUE(after.contains("\"replies\": [[\"answer\", \"question\"]]")) << after.constData();
    expectQpdfClean(moved);
    // The stroke is drawn, moved: the page differs from the plain copy, which draws it where
    // the annotation had it.
    const double psnr = pdftoppmPagePsnr(plain, moved);
    EXPECT_GT(psnr, 0);
    EXPECT_LT(psnr, 45.0);
    const ToolResult ops = runProbe({"ops", moved, "1"});
    EXPECT_TRUE(ops.out.contains("\nS\n")) << ops.out.left(800).constData();
}
