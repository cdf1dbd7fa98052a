// Page commands through scrivet-probe edit, checked against qpdf's page selection: the same
// reordering, deletion, rotation, import and extraction done by `qpdf --pages` (blank pages by
// pikepdf) must give the same page count, the same displayed page sizes (pdfinfo) and the same
// pages in the same order (each page's pdftotext text matched to the closest expected page).
// The content box of the page layout is read back with `pdfinfo -box` and its drawing with
// `pdftoppm -cropbox` compared with the inner region of the original page.

#include "support/ImagePsnr.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace testsupport;

SCRIVET_TEST_KIND("PageOpsOracle", "oracle", 900);

namespace {

constexpr int kMs = 300000;
// Drawings of the same page through our writer and through qpdf: the few differences come
// from the text's rendering; a page turned the wrong way or a wrong page is far below.
constexpr double kMinPsnr = 35;

bool needTools()
{
    for (const char *tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm", "/usr/bin/python3"}) {
        if (!haveTool(tool)) {
            if (underCi())
                ADD_FAILURE() << tool << " is missing";
            return false;
        }
    }
    return true;
}

QString corpusFile(const QString &relative)
{
    const QString dir = corpusDir();
    return dir.isEmpty() ? QString() : dir + "/" + relative;
}

struct PageFacts
{
    double width = 0; // displayed, after /Rotate
    double height = 0;
    QString text;
};

QList<PageFacts> pageFacts(const QString &pdf)
{
    QList<PageFacts> pages;
    const ToolResult info = runToolCached("pdfinfo", {pdf});
    const QRegularExpressionMatch m
        = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info.out));
    if (!m.hasMatch())
        return pages;
    const int n = m.captured(1).toInt();
    const ToolResult sizes = runToolCached("pdfinfo", {"-f", "1", "-l", QString::number(n), pdf});
    const QString text = QString::fromUtf8(sizes.out);
    QRegularExpression sizeLine("Page\\s+(\\d+) size:\\s+([0-9.]+) x ([0-9.]+)");
    QRegularExpression rotLine("Page\\s+(\\d+) rot:\\s+(\\d+)");
    pages.resize(n);
    for (auto it = sizeLine.globalMatch(text); it.hasNext();) {
        const auto s = it.next();
        const int i = s.captured(1).toInt() - 1;
        if (i >= 0 && i < n) {
            pages[i].width = s.captured(2).toDouble();
            pages[i].height = s.captured(3).toDouble();
        }
    }
    for (auto it = rotLine.globalMatch(text); it.hasNext();) {
        const auto r = it.next();
        const int i = r.captured(1).toInt() - 1;
        if (i >= 0 && i < n && r.captured(2).toInt() % 180 == 90)
            std::swap(pages[i].width, pages[i].height);
    }
    const ToolResult words = runToolCached("pdftotext", {"-layout", pdf, "-"});
    const QStringList texts = QString::fromUtf8(words.out).split('\f');
    for (int i = 0; i < n; ++i)
        pages[i].text = texts.value(i).simplified();
    return pages;
}

// Share of words two texts have in common (1 for two empty texts).
double similarity(const QString &a, const QString &b)
{
    const QStringList wa = a.split(' ', Qt::SkipEmptyParts);
    const QStringList wb = b.split(' ', Qt::SkipEmptyParts);
    if (wa.isEmpty() && wb.isEmpty())
        return 1;
    const QSet<QString> sa(wa.begin(), wa.end()), sb(wb.begin(), wb.end());
    return double((sa & sb).size()) / std::max<qsizetype>(1, (sa | sb).size());
}

// The lowest PSNR of the first pages drawn by pdftoppm at 36 dpi, ours against the
// expected file (pages that are turned or moved wrongly fall far below).
double renderedPsnr(const QString &ours, const QString &expected, int pages)
{
    double worst = 99;
    for (int i = 1; i <= pages; ++i) {
        QImage images[2];
        const QString files[2] = {ours, expected};
        for (int k = 0; k < 2; ++k) {
            const QString out = QString("%1.p%2.r%3").arg(ours).arg(i).arg(k);
            runToolCached("pdftoppm",
                          {"-r", "36", "-f", QString::number(i), "-l", QString::number(i),
                           "-singlefile", files[k], out},
                          {out + ".ppm"});
            images[k] = QImage(out + ".ppm");
        }
        worst = std::min(worst, imagePsnr(images[0], images[1]));
    }
    return worst;
}

// Empty when the two files hold the same pages in the same order; `drawn` (the expected
// file by default) is what their drawings are compared with.
QString comparePages(const QString &ours, const QString &expected, QString drawn = QString(),
                     double minPsnr = kMinPsnr)
{
    if (drawn.isEmpty())
        drawn = expected;
    const QList<PageFacts> a = pageFacts(ours), e = pageFacts(expected);
    if (a.size() != e.size())
        return QString("%1 pages, expected %2").arg(a.size()).arg(e.size());
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].width - e[i].width) > 0.5 || std::abs(a[i].height - e[i].height) > 0.5)
            return QString("page %1 is %2 x %3, expected %4 x %5")
                .arg(i + 1)
                .arg(a[i].width)
                .arg(a[i].height)
                .arg(e[i].width)
                .arg(e[i].height);
        double best = -1;
        for (int j = 0; j < e.size(); ++j)
            best = std::max(best, similarity(a[i].text, e[j].text));
        if (similarity(a[i].text, e[i].text) < best)
            return QString("page %1 reads \"%2\", expected \"%3\"")
                .arg(i + 1)
                .arg(a[i].text.left(60), e[i].text.left(60));
    }
    const double psnr = renderedPsnr(ours, drawn, std::min<int>(int(a.size()), 3));
    if (psnr < minPsnr)
        return QString("the pages are drawn differently: %1 dB").arg(psnr);
    return {};
}

struct Row
{
    const char *name;
    const char *script; // %OTHER names a second PDF, %OUT an output file
    QStringList qpdf; // qpdf arguments after the input: %IN, %OTHER, %EXP
    bool save = true; // false: the script writes %OUT itself (extraction)
    // Drawings compared with qpdf's pages of our own plain save (false: of the input).
    bool drawnFromPlainSave = true;
    double minPsnr = kMinPsnr;
};

QString fill(QString text, const QString &in, const QString &other, const QString &out,
             const QString &expected)
{
    return text.replace("%IN", in)
        .replace("%OTHER", other)
        .replace("%OUT", out)
        .replace("%EXP", expected);
}

// A name as a script word (the folders of the test may hold blanks).
QString quoted(const QString &path)
{
    return '"' + path + '"';
}

// Our own save of a file without any command: the drawings of the expected pages come from
// it, so that the comparison sees what the command changed and not how the writer draws.
QString plainSave(const QString &in, const QString &dir)
{
    const QString plain = dir + "/plain.pdf";
    writeFile(dir + "/empty.txt", "");
    if (runProbe({"edit", in, plain, dir + "/empty.txt"}, kMs).exitCode != 0)
        return QString();
    return plain;
}

QString runRow(const Row &row, const QString &in, const QString &other, const QString &dir)
{
    const QString out = dir + "/ours.pdf", expected = dir + "/expected.pdf";
    QDir().mkpath(dir);
    writeFile(dir + "/script.txt",
              fill(row.script, quoted(in), quoted(other), quoted(out), quoted(expected))
                  .replace("\".walk.pdf", ".walk.pdf\"")
                  .toUtf8());
    const ToolResult r = runProbe({"edit", in, row.save ? out : "-", dir + "/script.txt"}, kMs);
    if (r.exitCode != 0 || !runFailure(r).isEmpty())
        return "edit failed: " + QString::fromUtf8(r.err.left(400) + runFailure(r));
    QStringList args;
    for (const QString &a : row.qpdf)
        args << fill(a, in, other, out, expected);
    const ToolResult q = runTool("qpdf", args, {}, kMs);
    if (q.exitCode != 0 && q.exitCode != 3)
        return "qpdf failed: " + QString::fromUtf8(q.err.left(300));
    if (!row.drawnFromPlainSave)
        return comparePages(out, expected, expected, row.minPsnr);
    const QString plain = plainSave(in, dir);
    if (plain.isEmpty())
        return "our plain save failed";
    const QString drawn = dir + "/expected-drawn.pdf";
    QStringList drawnArgs;
    for (const QString &a : row.qpdf)
        drawnArgs << fill(a, plain, other, out, drawn);
    if (runTool("qpdf", drawnArgs, {}, kMs).exitCode > 3)
        return "qpdf failed on our plain save";
    // A plain save keeps the file's widget appearances and does not ask readers to make them
    // anew; a turned page's widgets get appearances of ours, and the save asks. The reference
    // asks as ours does, so that both are drawn by the same rule.
    const QByteArray needs = "/NeedAppearances true";
    if (readPdf(out).contains(needs) && !readPdf(drawn).contains(needs)) {
        const QString py = "import pikepdf, sys\n"
                           "pdf = pikepdf.open(sys.argv[1], allow_overwriting_input=True)\n"
                           "if '/AcroForm' in pdf.Root:\n"
                           "    pdf.Root.AcroForm.NeedAppearances = True\n"
                           "pdf.save(sys.argv[1])\n";
        if (runTool("/usr/bin/python3", {"-c", py, drawn}, {}, kMs).exitCode != 0)
            return "pikepdf failed on the reference";
    }
    return comparePages(out, expected, drawn, row.minPsnr);
}

const QList<Row> &rows()
{
    static const QList<Row> all = {
        {"move_1_2_to_5", "move-pages 1-2 5\n", {"%IN", "--pages", "%IN", "3-5,1-2", "--", "%EXP"}},
        {"move_4_5_to_1", "move-pages 4-5 1\n", {"%IN", "--pages", "%IN", "4-5,1-3", "--", "%EXP"}},
        {"drop_1_2_at_4",
         "drop-pages 1,2 4\n",
         {"%IN", "--pages", "%IN", "3,4,1,2,5", "--", "%EXP"}},
        {"delete_list", "delete-pages 1-3,5\n", {"%IN", "--pages", "%IN", "4", "--", "%EXP"}},
        {"delete_last", "delete-pages z\n", {"%IN", "--pages", "%IN", "1-4", "--", "%EXP"}},
        {"rotate_3", "rotate-pages 3 90\n", {"%IN", "--rotate=+90:3", "%EXP"}},
        {"rotate_all_180", "rotate-pages 1-z 180\n", {"%IN", "--rotate=+180:1-z", "%EXP"}},
        {"rotate_1_270", "rotate-pages 1 270\n", {"%IN", "--rotate=-90:1", "%EXP"}},
        {"import_2_3_at_end",
         "import %OTHER 2-3 6\n",
         {"%IN", "--pages", "%IN", "1-5", "%OTHER", "2-3", "--", "%EXP"}},
        {"import_all_first",
         "import %OTHER all 1\n",
         {"%IN", "--pages", "%OTHER", "1-z", "%IN", "1-5", "--", "%EXP"}},
        // Undo records turn and shift with their pages.
        {"undo_after_rotate",
         "move 3 0 40 30\nrotate-pages 3 90\nundo\n",
         {"%IN", "--rotate=+90:3", "%EXP"}},
        {"undo_after_delete",
         "move 5 0 40 30\ndelete-pages 2\nundo\n",
         {"%IN", "--pages", "%IN", "1,3-5", "--", "%EXP"}},
        // A turn of a page never read survives a walk that reads it (here an extraction).
        {"turn_survives_walk",
         "rotate-pages 3 90\nextract 1-5 %OUT.walk.pdf\n",
         {"%IN", "--rotate=+90:3", "%EXP"}},
        {"extract_2_4",
         "extract 2-4 %OUT\n",
         {"%IN", "--pages", "%IN", "2-4", "--", "%EXP"},
         false},
    };
    return all;
}

class PageOpsOracle : public testing::TestWithParam<int>
{
};

// The rows on the five pages "Original page 1" to 5 of qpdf's eleven-page file.
TEST_P(PageOpsOracle, FivePagesAgreeWithQpdf)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QString source = corpusFile("pdf/qpdf/11-pages.pdf");
    if (!QFileInfo::exists(source)) {
        if (underCi())
            FAIL() << "corpus missing: " << source.toStdString();
        GTEST_SKIP_("corpus missing");
    }
    const QString dir = tempDir() + "/five";
    QDir().mkpath(dir);
    const QString in = dir + "/abcde.pdf";
    if (!QFileInfo::exists(in)) {
        ASSERT_EQ(runTool("qpdf", {source, "--pages", source, "1-5", "--", in}).exitCode, 0);
    }
    const Row &row = rows().at(GetParam());
    const QString problem = runRow(row, in, source, dir + "/" + row.name);
    EXPECT_TRUE(problem.isEmpty()) << row.name << ": " << problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, PageOpsOracle, testing::Range(0, int(rows().size())),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(rows().at(info.param).name);
                         });

// Files with a crop box and /Rotate, rotated annotations and a real document: the moves and
// turns that change geometry.
TEST(PageOpsOracle, GeometryFilesAgreeWithQpdf)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QList<QPair<QString, QList<Row>>> cases = {
        {"pdf/qpdf/boxes.pdf",
         {{"boxes_rotate",
           "rotate-pages 2 90\nrotate-pages 1-z 180\n",
           {"%IN", "--rotate=+90:2", "--rotate=+180:1-z", "%EXP"}},
          {"boxes_move",
           "move-pages 2-3 7\n",
           {"%IN", "--pages", "%IN", "1,4-7,2-3,8", "--", "%EXP"}}}},
        {"pdf/qpdf/annotations-rotated-90.pdf",
         // The kept annotations turn with the page.
         {{"annots_rotate", "rotate-pages 1 90\n", {"%IN", "--rotate=+90:1", "%EXP"}}}},
    };
    for (const auto &c : cases) {
        const QString in = corpusFile(c.first);
        if (!QFileInfo::exists(in)) {
            ADD_FAILURE() << "corpus missing: " << in.toStdString();
            continue;
        }
        for (const Row &row : c.second) {
            const QString problem
                = runRow(row, in, in, tempDir() + "/geometry/" + QString(row.name));
            EXPECT_TRUE(problem.isEmpty()) << row.name << ": " << problem.toStdString();
        }
    }
}

// The large file: a move and a turn, then the first pages extracted (saving all 1,611 pages
// would take the suite's time; the extraction writes the moved pages through the same walk).
TEST(PageOpsOracle, LargeFileMoveTurnExtract)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QString in = corpusFile("large/source3.pdf");
    if (!QFileInfo::exists(in)) {
        if (underCi())
            FAIL() << "corpus missing: " << in.toStdString();
        GTEST_SKIP_("corpus missing");
    }
    const Row row = {"source3",
                     "move-pages 1-2 5\nrotate-pages 1 90\nextract 1-6 %OUT\n",
                     {"%IN", "--pages", "%IN", "3-5,1-2,6", "--", "--rotate=+90:1", "%EXP"},
                     false,
                     // Against the file's own drawing: its fonts are drawn a little
                     // differently after our save; a wrong or turned page is far lower.
                     false,
                     25};
    const QString problem = runRow(row, in, in, tempDir() + "/large");
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
}

// Extraction into files of their own: the names carry the 0-based page index, and each file
// holds its one page.
TEST(PageOpsOracle, ExtractSeparateNamesAndPages)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QString source = corpusFile("pdf/qpdf/11-pages.pdf");
    ASSERT_TRUE(QFileInfo::exists(source));
    const QString dir = tempDir() + "/separate";
    QDir().mkpath(dir);
    writeFile(dir + "/s.txt",
              QString("extract 2-4 \"%1/part.pdf\" --separate\n").arg(dir).toUtf8());
    const ToolResult r = runProbe({"edit", source, "-", dir + "/s.txt"}, kMs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("extracted pages=3 files=3")) << r.out.toStdString();
    for (int i = 1; i <= 3; ++i) {
        const QString part = QString("%1/part_%2.pdf").arg(dir).arg(i);
        const QString expected = QString("%1/expected_%2.pdf").arg(dir).arg(i);
        ASSERT_EQ(
            runTool("qpdf", {source, "--pages", source, QString::number(i + 1), "--", expected})
                .exitCode,
            0);
        EXPECT_EQ(comparePages(part, expected), QString()) << part.toStdString();
    }
    // The open file itself is refused, and stays as it was.
    const QByteArray before = readFile(source);
    const QString copy = dir + "/self.pdf";
    ASSERT_TRUE(writeFile(copy, before));
    writeFile(dir + "/self.txt", QString("extract 1-2 %1\n").arg(quoted(copy)).toUtf8());
    const ToolResult self = runProbe({"edit", copy, "-", dir + "/self.txt"}, kMs);
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_TRUE(self.err.contains("self.pdf")) << self.err.toStdString();
    EXPECT_EQ(readFile(copy), before);
    // A folder that does not exist: the message names the file.
    writeFile(dir + "/bad.txt", QString("extract 1-2 \"%1/no/such/x.pdf\"\n").arg(dir).toUtf8());
    const ToolResult bad = runProbe({"edit", source, "-", dir + "/bad.txt"}, kMs);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("no/such/x.pdf")) << bad.err.toStdString();
}

// Blank pages against pikepdf's add_blank_page, and the 36-point margins of a content box.
TEST(PageOpsOracle, BlankPagesAndContentBox)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QString source = corpusFile("pdf/qpdf/11-pages.pdf");
    ASSERT_TRUE(QFileInfo::exists(source));
    const QString dir = tempDir() + "/blank";
    QDir().mkpath(dir);
    const QString in = dir + "/abcde.pdf";
    ASSERT_EQ(runTool("qpdf", {source, "--pages", source, "1-5", "--", in}).exitCode, 0);

    writeFile(dir + "/insert.txt", "insert-page 3 612 792\ninsert-page z 300 400 2\n");
    const QString ours = dir + "/inserted.pdf";
    ToolResult r = runProbe({"edit", in, ours, dir + "/insert.txt"}, kMs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString expected = dir + "/inserted_expected.pdf";
    const QString blank = dir + "/blank.pdf";
    const QString py = QString("import pikepdf\n"
                               "pdf = pikepdf.new()\n"
                               "pdf.add_blank_page(page_size=(612, 792))\n"
                               "pdf.add_blank_page(page_size=(300, 400))\n"
                               "pdf.save('%1')\n")
                           .arg(blank);
    const ToolResult p = runTool("/usr/bin/python3", {"-c", py});
    if (p.exitCode != 0 && p.err.contains("No module named 'pikepdf'")) {
        if (underCi())
            FAIL() << "pikepdf is missing";
        GTEST_SKIP_("pikepdf missing");
    }
    ASSERT_EQ(p.exitCode, 0) << p.err.toStdString();
    ASSERT_EQ(runTool("qpdf",
                      {in, "--pages", in, "1-2", blank, "1", in, "3-4", blank, "2,2", in, "5", "--",
                       expected})
                  .exitCode,
              0);
    EXPECT_EQ(comparePages(ours, expected), QString());

    // Letter with 36-point margins: the crop box is the inner region, exactly.
    writeFile(dir + "/layout.txt", "page-layout 1 612 792 36 36 576 756\n");
    const QString laid = dir + "/laid.pdf";
    r = runProbe({"edit", in, laid, dir + "/layout.txt"}, kMs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const ToolResult box = runTool("pdfinfo", {"-box", "-f", "1", "-l", "1", laid});
    EXPECT_TRUE(QString::fromUtf8(box.out).contains(
        QRegularExpression("CropBox:\\s+36\\.00\\s+36\\.00\\s+576\\.00\\s+"
                           "756\\.00")))
        << box.out.toStdString();
    ASSERT_EQ(
        runTool("pdftoppm",
                {"-r", "72", "-f", "1", "-l", "1", "-cropbox", "-singlefile", laid, dir + "/laid"})
            .exitCode,
        0);
    ASSERT_EQ(
        runTool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", in, dir + "/whole"})
            .exitCode,
        0);
    const QImage cropped(dir + "/laid.ppm");
    const QImage whole = QImage(dir + "/whole.ppm").copy(36, 36, 540, 720);
    EXPECT_GE(imagePsnr(cropped, whole), 35.0);

    // Empty boxes and pages below a point are refused, not written.
    writeFile(dir + "/bad.txt", "page-layout 1 612 792 300 36 200 756\n");
    r = runProbe({"edit", in, dir + "/bad.pdf", dir + "/bad.txt"}, kMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(dir + "/bad.pdf"));
    writeFile(dir + "/zero.txt", "insert-page 1 0 0\n");
    r = runProbe({"edit", in, dir + "/zero.pdf", dir + "/zero.txt"}, kMs);
    EXPECT_EQ(r.exitCode, 1);
}

// Import from a file that needs a password fails the line and names the file; a move onto
// its own place changes nothing and says so.
TEST(PageOpsOracle, ImportFailureAndNoEffectMove)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QString source = corpusFile("pdf/qpdf/11-pages.pdf");
    ASSERT_TRUE(QFileInfo::exists(source));
    const QString dir = tempDir() + "/importfail";
    QDir().mkpath(dir);
    const QString locked = dir + "/locked.pdf";
    ASSERT_EQ(runTool("qpdf", {"--encrypt", "user", "owner", "256", "--", source, locked}).exitCode,
              0);
    writeFile(dir + "/s.txt", QString("import %1 all 1\n").arg(quoted(locked)).toUtf8());
    ToolResult r = runProbe({"edit", source, "-", dir + "/s.txt"}, kMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Error import from : " + locked.toUtf8())) << r.err.toStdString();

    writeFile(dir + "/m.txt", "move-pages 4-4 4\npage-state\n");
    r = runProbe({"edit", source, "-", dir + "/m.txt"}, kMs);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("note: This operation has no effect")) << r.out.toStdString();

    // The steps of a deleted page go with it.
    writeFile(dir + "/d.txt", "move 2 0 40 30\ndelete-pages 2\n");
    r = runProbe({"edit", source, "-", dir + "/d.txt"}, kMs);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("undo=0 redo=0")) << r.out.toStdString();
}

} // namespace

namespace {

// A seeded run of random deletions, moves, drops and insertions on twelve pages: after every
// step the strip has one thumbnail per page, every page its own id and the current page is a
// page; the saved file has the pages the script left.
QString randomScript(quint32 seed, int steps, int *pages)
{
    QRandomGenerator random(seed);
    QString script = "insert-page z 612 792\npage-state\n";
    int count = 12;
    for (int k = 0; k < steps; ++k) {
        const int a = int(random.bounded(count)) + 1;
        const int b = std::min(count, a + int(random.bounded(3)));
        const int at = int(random.bounded(count)) + 1;
        switch (random.bounded(4)) {
        case 0:
            if (count > 3) {
                const int other = at == a ? b : at;
                script += QString("delete-pages %1,%2\n").arg(a).arg(other);
                count -= other == a ? 1 : 2;
            }
            break;
        case 1:
            script += QString("move-pages %1-%2 %3\n").arg(a).arg(b).arg(at);
            break;
        case 2:
            script += QString("drop-pages %1,%2 %3\n").arg(a).arg(b).arg(at);
            break;
        default: {
            const int n = 1 + int(random.bounded(2));
            script += QString("insert-page %1 300 400 %2\n").arg(at).arg(n);
            count += n;
            break;
        }
        }
        script += "page-state\n";
    }
    *pages = count;
    return script;
}

} // namespace

TEST(PageOpsOracle, RandomRunsKeepStripAndIds)
{
    if (!needTools())
        GTEST_SKIP_("outside tool missing");
    const QString source = corpusFile("pdf/qpdf/11-pages.pdf");
    ASSERT_TRUE(QFileInfo::exists(source));
    const QString dir = tempDir() + "/random";
    QDir().mkpath(dir);
    for (quint32 seed : {7u, 38u, 1234u}) {
        int pages = 0;
        writeFile(dir + "/r.txt", randomScript(seed, 25, &pages).toUtf8());
        const QString out = QString("%1/r%2.pdf").arg(dir).arg(seed);
        const ToolResult r = runProbe({"edit", source, out, dir + "/r.txt"}, kMs, LeakCheck::On);
        ASSERT_TRUE(runFailure(r).isEmpty()) << seed << ": " << runFailure(r).toStdString();
        ASSERT_EQ(r.exitCode, 0) << seed << ": " << r.err.toStdString();
        int last = -1, states = 0;
        const QRegularExpression state("pages=(\\d+) thumbnails=(\\d+) current=(\\d+) "
                                       "strip-current=(-?\\d+) unique-ids=(\\d)");
        for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
            const QRegularExpressionMatch m = state.match(line);
            if (!m.hasMatch())
                continue;
            ++states;
            last = m.captured(1).toInt();
            EXPECT_EQ(m.captured(2).toInt(), last) << seed << ": " << line.toStdString();
            EXPECT_GE(m.captured(3).toInt(), 1) << seed << ": " << line.toStdString();
            EXPECT_LE(m.captured(3).toInt(), last) << seed << ": " << line.toStdString();
            EXPECT_EQ(m.captured(5), "1") << seed << ": " << line.toStdString();
        }
        EXPECT_EQ(states, 26) << seed;
        EXPECT_EQ(last, pages) << seed;
        EXPECT_TRUE(runTool("pdfinfo", {out})
                        .out.contains(QString("Pages:           %1").arg(last).toUtf8()))
            << seed;
    }
}
