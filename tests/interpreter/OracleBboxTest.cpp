// `scrivet-probe bbox` against Ghostscript's bbox device on the first page of a sample of
// corpus files whose page shows no text: each edge within 1 pt on at least 95 % of edges.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>

SCRIVET_TEST_KIND("OracleBbox", "corpus oracle", 600);

namespace {

// Pages where the two disagree for a known reason that is not ours to mend.
const QStringList kKnown = {
    // Ghostscript does not decode these JBIG2 images and reports an empty page.
    "bitmap-symbol-texthuffrefine.pdf",
    "jbig2_file_header.pdf",
    // Ghostscript counts the whole box of a knockout group or of a group under a soft mask
    // with a backdrop as marked, not only what the group paints.
    "knockout_smask.pdf",
    "issue7891_bc0.pdf",
    // An image name written with a '#' and one hex digit after it ("/Im#1"): the content
    // lexer reads the digit as an escape, as poppler does, and finds no image; Ghostscript
    // keeps the '#' as written and draws it.
    "name-pound-images.pdf",
};

// x0 y0 x1 y1, or an empty list for "none".
QList<double> parseBox(const QByteArray &text, const QRegularExpression &re)
{
    const auto m = re.match(QString::fromUtf8(text));
    if (!m.hasMatch())
        return {-1};
    QList<double> box;
    for (int i = 1; i <= 4; ++i)
        box << m.captured(i).toDouble();
    if (box == QList<double> {0, 0, 0, 0})
        return {};
    return box;
}

} // namespace

TEST(OracleBbox, TextFreePagesAgreeWithGhostscript)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("gs");
    QStringList files;
    for (const char *folder : {"pdfjs", "qpdf", "verapdf"})
        files << testsupport::corpusFiles(QString("pdf/") + folder);
    QStringList sample;
    // One file in 27 of the three folders: a handful of text-free pages under the sanitizers.
    for (qsizetype i = 0; i < files.size(); i += 27)
        if (!kKnown.contains(QFileInfo(files.at(i)).fileName()))
            sample << files.at(i);
    static const QRegularExpression ours("bbox (\\S+) (\\S+) (\\S+) (\\S+)|bbox none");
    static const QRegularExpression theirs("%%HiResBoundingBox: (\\S+) (\\S+) (\\S+) (\\S+)");
    // The probe's commands run in two batches (one program start each, where a start costs
    // more than the command on these small pages): the summaries, then the boxes of the
    // text-free pages.
    QList<QStringList> summaries;
    for (const QString &file : std::as_const(sample))
        summaries << QStringList {"trace", file, "1", "--summary"};
    const auto summary = testsupport::runProbeBatch(summaries);
    QStringList textFree;
    QList<QStringList> boxes;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        if (summary.at(size_t(i)).exitCode == 0 && summary.at(size_t(i)).out.contains(" text=0 ")) {
            textFree << sample.at(i);
            boxes << QStringList {"bbox", sample.at(i), "--page", "1"};
        }
    }
    const auto box = testsupport::runProbeBatch(boxes);
    std::mutex lock;
    int pages = 0, edges = 0, agreeing = 0;
    QStringList differing;
    testsupport::runParallel(int(textFree.size()), [&](int i) {
        const QString &file = textFree.at(i);
        const testsupport::ToolResult &mine = box.at(size_t(i));
        const auto gs
            = testsupport::runTool("gs",
                                   {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-dShowAnnots=false",
                                    "-sDEVICE=bbox", "-dFirstPage=1", "-dLastPage=1", file},
                                   {}, 60000);
        const QByteArray gsText = gs.out + gs.err; // the device writes to standard error
        if (mine.exitCode != 0 || !gsText.contains("HiResBoundingBox"))
            return;
        QList<double> a = parseBox(mine.out, ours);
        if (mine.out.contains("bbox none"))
            a.clear();
        const QList<double> b = parseBox(gsText, theirs);
        int same = 0;
        if (a.isEmpty() && b.isEmpty())
            same = 4;
        else if (a.size() == 4 && b.size() == 4)
            for (int k = 0; k < 4; ++k)
                same += std::abs(a.at(k) - b.at(k)) <= 1.0;
        std::lock_guard<std::mutex> guard(lock);
        ++pages;
        edges += 4;
        agreeing += same;
        if (same < 4)
            differing << QString("%1: ours %2, gs %3")
                             .arg(QFileInfo(file).fileName(), QString::fromUtf8(mine.out.trimmed()),
                                  QString::fromUtf8(b.isEmpty() ? "none" : gsText.trimmed()));
    });
    std::printf("text-free pages %d, edges within 1 pt %d of %d\n%s\n", pages, agreeing, edges,
                qPrintable(differing.join('\n')));
    ASSERT_GE(pages, 8);
    EXPECT_GE(agreeing * 100, edges * 95) << qPrintable(differing.join('\n'));
}
