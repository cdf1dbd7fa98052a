// Fonts and text through a plain save, checked against the original with poppler and qpdf:
// embedded fonts the page lists but shows no text with stay embedded, once per file.
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("SaveFontsKeptOracle", "oracle", 300);

namespace savefontskept {

using testsupport::pdftoppmPagePsnr;
using testsupport::readFile;
using testsupport::runProbe;
using testsupport::runTool;
using testsupport::ToolResult;

QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// The embedded names pdffonts lists (subset tags removed unless `tags`), one entry per font
// object.
QStringList embeddedFonts(const QString &file, bool tags = false)
{
    QStringList names;
    const QList<QByteArray> lines = runTool("pdffonts", {file}).out.split('\n');
    static const QRegularExpression row("^(\\S+)\\s.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+");
    for (const QByteArray &line : lines.mid(2)) {
        const auto m = row.match(QString::fromLatin1(line));
        if (m.hasMatch() && m.captured(2) == "yes")
            names << (tags ? m.captured(1)
                           : m.captured(1).remove(QRegularExpression("^[A-Z]{6}\\+")));
    }
    names.sort();
    return names;
}

QStringList words(const QString &file)
{
    return QString::fromUtf8(runTool("pdftotext", {"-enc", "UTF-8", file, "-"}).out)
        .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// A small program for the fixtures: the probe's subset of two letters of DejaVu Sans, made in
// dir. Empty when the face is missing outside CI (under CI that fails).
void twoLetterProgram(const QString &dir, QByteArray &program)
{
    const QString dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(dejaVu)) {
        if (testsupport::underCi())
            FAIL() << "DejaVuSans missing (fonts-dejavu-core)";
        return;
    }
    QDir().mkpath(dir);
    const ToolResult subset = runProbe({"subset", dejaVu, "AB", "--out", dir + "/ab.ttf"});
    ASSERT_EQ(subset.exitCode, 0) << subset.err.constData();
    program = readFile(dir + "/ab.ttf");
    ASSERT_FALSE(program.isEmpty());
}

} // namespace savefontskept

using namespace savefontskept;

// Two pages list a simple TrueType font and a Type0 font with embedded programs that no text
// shows, beside the font their text uses: the saved file still lists both as embedded (one
// object each, however many pages list them), and reads and draws as the original. A third
// font that only the second page's text uses is held once, as the subset of that text, not
// also whole for the first page.
TEST(SaveFontsKeptOracle, UnusedEmbeddedFontsStayEmbedded)
{
    for (const char *tool : {"pdffonts", "pdftotext", "pdftoppm", "qpdf"})
        REQUIRE_TOOL(tool);
    const QString dir = testsupport::tempDir() + "/kept-fonts";
    QByteArray program;
    ASSERT_NO_FATAL_FAILURE(twoLetterProgram(dir, program));
    if (program.isEmpty())
        GTEST_SKIP() << "DejaVuSans missing";

    const QByteArray resources = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                                 "/BaseFont /Helvetica >> /F2 7 0 R /F3 9 0 R /F4 13 0 R >> >>";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 5 0 R " + resources
        + " >>";
    objects[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 6 0 R " + resources
        + " >>";
    objects[5] = streamObject("", "BT /F1 20 Tf 20 60 Td (Kept fonts) Tj ET");
    objects[6] = streamObject("",
                              "BT /F1 20 Tf 20 60 Td (Second page) Tj ET "
                              "BT /F4 20 Tf 20 20 Td <00010002> Tj ET");
    objects[7] = "<< /Type /Font /Subtype /TrueType /BaseFont /KeptSimple /FirstChar 65 "
                 "/LastChar 66 /Widths [684 686] /FontDescriptor 8 0 R >>";
    objects[8] = "<< /Type /FontDescriptor /FontName /KeptSimple /Flags 32 /FontBBox [0 0 700 "
                 "730] /ItalicAngle 0 /Ascent 730 /Descent 0 /CapHeight 730 /StemV 80 "
                 "/FontFile2 12 0 R >>";
    objects[9] = "<< /Type /Font /Subtype /Type0 /BaseFont /KeptComposite /Encoding /Identity-H "
                 "/DescendantFonts [10 0 R] >>";
    objects[10] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KeptComposite "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                  "/FontDescriptor 11 0 R /CIDToGIDMap /Identity >>";
    objects[11] = "<< /Type /FontDescriptor /FontName /KeptComposite /Flags 32 /FontBBox [0 0 "
                  "700 730] /ItalicAngle 0 /Ascent 730 /Descent 0 /CapHeight 730 /StemV 80 "
                  "/FontFile2 12 0 R >>";
    // Identity-H: the codes are the program's glyph numbers (1 A, 2 B).
    objects[13] = "<< /Type /Font /Subtype /Type0 /BaseFont /UsedElsewhere /Encoding "
                  "/Identity-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 "
                  "/BaseFont /UsedElsewhere /CIDSystemInfo << /Registry (Adobe) /Ordering "
                  "(Identity) /Supplement 0 >> /FontDescriptor 14 0 R /CIDToGIDMap /Identity "
                  ">>] /ToUnicode 15 0 R >>";
    objects[14] = "<< /Type /FontDescriptor /FontName /UsedElsewhere /Flags 32 /FontBBox [0 0 "
                  "700 730] /ItalicAngle 0 /Ascent 730 /Descent 0 /CapHeight 730 /StemV 80 "
                  "/FontFile2 12 0 R >>";
    objects[15] = streamObject(
        "",
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
        "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 "
        "beginbfchar <0001> <0041> <0002> <0042> endbfchar endcmap CMapName currentdict "
        "/CMap defineresource pop end end");
    objects[12] = streamObject("/Length1 " + QByteArray::number(program.size()), program);
    const QString in = dir + "/in.pdf";
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
    ASSERT_EQ(embeddedFonts(in), QStringList({"KeptComposite", "KeptSimple", "UsedElsewhere"}));

    const QString out = dir + "/out.pdf";
    const ToolResult r = runProbe({"save", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    // Both kept fonts once; the font the second page's text shows is written once too, as
    // read (its text goes through with the file's codes), for both pages that list it.
    const QStringList saved = embeddedFonts(out);
    EXPECT_EQ(saved.count("KeptSimple"), 1) << qPrintable(saved.join(' '));
    EXPECT_EQ(saved.count("KeptComposite"), 1) << qPrintable(saved.join(' '));
    EXPECT_EQ(saved.count("UsedElsewhere"), 1) << qPrintable(saved.join(' '));
    EXPECT_TRUE(embeddedFonts(out, true).contains("UsedElsewhere"));
    EXPECT_EQ(words(out), words(in));
    EXPECT_GE(pdftoppmPagePsnr(in, out), 45.0);
}

// The page selects embedded fonts with Tf but shows no glyph with them: before a form that
// draws with fonts of its own, in an empty text object, with an empty string. The saved file
// still lists each as embedded, once, reads as the original, and a second save lists the same
// fonts and words again.
TEST(SaveFontsKeptOracle, SelectedFontsShowingNothingStayEmbedded)
{
    for (const char *tool : {"pdffonts", "pdftotext", "pdftoppm", "qpdf"})
        REQUIRE_TOOL(tool);
    const QString dir = testsupport::tempDir() + "/selected-fonts";
    QByteArray program;
    ASSERT_NO_FATAL_FAILURE(twoLetterProgram(dir, program));
    if (program.isEmpty())
        GTEST_SKIP() << "DejaVuSans missing";

    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"before-form", "q /F2 1 Tf /F3 1 Tf /Fm0 Do Q BT /F1 20 Tf 20 60 Td (Shown) Tj ET"},
        {"empty-text-object",
         "BT /F2 10 Tf ET BT /F3 13 Tf ET BT /F1 20 Tf 20 60 Td (Shown) Tj ET"},
        {"empty-string", "BT /F2 10 Tf () Tj /F3 12 Tf <> Tj /F1 20 Tf 20 60 Td (Shown) Tj ET"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 4 0 R "
                     "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                     "/Helvetica >> /F2 7 0 R /F3 9 0 R >> /XObject << /Fm0 5 0 R >> >> >>";
        objects[4] = streamObject("", c.content);
        objects[5] = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 300 120] /Resources "
                                  "<< /Font << /F9 << /Type /Font /Subtype /Type1 /BaseFont "
                                  "/Helvetica >> >> >>",
                                  "BT /F9 12 Tf 20 20 Td (Form) Tj ET");
        objects[7] = "<< /Type /Font /Subtype /TrueType /BaseFont /KeptSimple /FirstChar 65 "
                     "/LastChar 66 /Widths [684 686] /FontDescriptor 8 0 R >>";
        objects[8] = "<< /Type /FontDescriptor /FontName /KeptSimple /Flags 32 /FontBBox [0 0 "
                     "700 730] /ItalicAngle 0 /Ascent 730 /Descent 0 /CapHeight 730 /StemV 80 "
                     "/FontFile2 12 0 R >>";
        objects[9] = "<< /Type /Font /Subtype /Type0 /BaseFont /KeptComposite /Encoding "
                     "/Identity-H /DescendantFonts [10 0 R] >>";
        objects[10] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KeptComposite "
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 "
                      ">> /FontDescriptor 11 0 R /CIDToGIDMap /Identity >>";
        objects[11] = "<< /Type /FontDescriptor /FontName /KeptComposite /Flags 32 /FontBBox [0 "
                      "0 700 730] /ItalicAngle 0 /Ascent 730 /Descent 0 /CapHeight 730 /StemV "
                      "80 /FontFile2 12 0 R >>";
        objects[12] = streamObject("/Length1 " + QByteArray::number(program.size()), program);
        const QString in = dir + "/" + c.name + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
        ASSERT_EQ(embeddedFonts(in), QStringList({"KeptComposite", "KeptSimple"}));

        const QString out = dir + "/" + c.name + "-saved.pdf";
        const ToolResult r = runProbe({"save", in, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
        // The text in Helvetica may gain an embedded substitute; the file's own fonts stay,
        // each once.
        for (const QString &font : embeddedFonts(in)) {
            EXPECT_EQ(embeddedFonts(out).count(font), 1) << qPrintable(font);
        }
        EXPECT_EQ(words(out), words(in));
        EXPECT_GE(pdftoppmPagePsnr(in, out), 45.0);

        const QString again = dir + "/" + c.name + "-again.pdf";
        const ToolResult r2 = runProbe({"save", out, again});
        ASSERT_EQ(r2.exitCode, 0) << r2.err.constData();
        EXPECT_EQ(embeddedFonts(again), embeddedFonts(out));
        EXPECT_EQ(words(again), words(in));
        EXPECT_GE(pdftoppmPagePsnr(out, again), 99.0);
    }
}

// A font the file does not embed declares wider letters than its substitute has: the saved
// font's widths are the declared ones, so that pdftotext finds the same words (with the
// substitute's widths it split them into letters) and the page draws as before.
TEST(SaveFontsKeptOracle, DeclaredWidthsOfFontsNotEmbedded)
{
    for (const char *tool : {"pdftotext", "pdftoppm", "qpdf"})
        REQUIRE_TOOL(tool);
    const QString dir = testsupport::tempDir() + "/declared-widths";
    QDir().mkpath(dir);
    QByteArray widths;
    for (int c = 32; c <= 126; ++c)
        widths += c == 32 ? "300 " : "800 ";
    const struct
    {
        const char *name;
        QByteArray font;
    } cases[] = {
        {"simple",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar "
         "126 /Widths ["
             + widths + "] /Encoding /WinAnsiEncoding >>"},
        {"truetype",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 "
         "/LastChar 126 /Widths ["
             + widths + "] /Encoding /WinAnsiEncoding >>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text = "Wide letters stay in their words";
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 120] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>";
        objects[4] = streamObject("", "BT /F1 14 Tf 10 60 Td (" + text + ") Tj ET");
        objects[5] = c.font;
        const QString in = dir + "/" + c.name + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
        ASSERT_EQ(words(in).join(' '), QString::fromLatin1(text));
        const QString out = dir + "/" + c.name + "-saved.pdf";
        const ToolResult r = runProbe({"save", in, out});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
        EXPECT_EQ(words(out), words(in));
        EXPECT_GE(pdftoppmPagePsnr(in, out), 45.0);
    }
}

// A word replaced in the only run of an embedded font (the page still lists the font): the
// saved file holds the font once, as the subset the edited run is written with, not that
// subset twice under one tag.
TEST(SaveFontsKeptOracle, EditedRunsSubsetIsWrittenOnce)
{
    for (const char *tool : {"pdffonts", "pdftotext", "qpdf"})
        REQUIRE_TOOL(tool);
    const QString dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!QFile::exists(dejaVu)) {
        if (testsupport::underCi())
            FAIL() << "DejaVuSans missing (fonts-dejavu-core)";
        GTEST_SKIP() << "DejaVuSans missing";
    }
    const QString dir = testsupport::tempDir() + "/edited-subset";
    QDir().mkpath(dir);
    const QByteArray program = readFile(dejaVu);
    QByteArray widths;
    for (int c = 32; c <= 126; ++c)
        widths += "600 ";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 4 0 R "
                 "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                 ">> /F2 5 0 R >> >> >>";
    objects[4] = streamObject("",
                              "BT /F2 20 Tf 20 70 Td (Hello there) Tj ET "
                              "BT /F1 14 Tf 20 30 Td (Other text) Tj ET");
    objects[5] = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /FirstChar 32 "
                 "/LastChar 126 /Widths ["
        + widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
    objects[6] = "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox "
                 "[-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight "
                 "729 /StemV 80 /FontFile2 7 0 R >>";
    objects[7] = streamObject("/Length1 " + QByteArray::number(program.size()), program);
    const QString in = dir + "/in.pdf";
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(objects, "/Root 1 0 R")));
    ASSERT_TRUE(
        testsupport::writeFile(dir + "/script.txt", "replace-text 1 \"there\" \"world\"\n"));

    const QString out = dir + "/out.pdf";
    const ToolResult r = runProbe({"edit", in, out, dir + "/script.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    QStringList tagged = embeddedFonts(out, true);
    const QString listed = tagged.join(' ');
    EXPECT_EQ(tagged.removeDuplicates(), 0) << qPrintable(listed);
    EXPECT_EQ(embeddedFonts(out).count("DejaVuSans"), 1) << qPrintable(listed);
    EXPECT_TRUE(words(out).contains("world")) << qPrintable(words(out).join(' '));
}
