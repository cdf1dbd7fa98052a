// scrivet-probe edit: the script runner and its errors, and three checks through it. On a
// sample of the corpus, two top shapes move by (40, 30) and one is deleted: the listing shows
// them moved, and undoing everything gives back the first listing and a drawing identical to
// the first, redoing everything the edited ones. Seeded random scripts on a fixture end
// without a sanitizer report and undo back to the start.

#include "EditListing.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRectF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kEditShards = 8;
// Every 35th corpus file at the sampled checks' stride of 8 (about fifty files; the default
// stride takes half of them).
int editStride()
{
    return testsupport::scaledCorpusStride(35);
}
constexpr int kEditProbeMs = 120000;

// raster-diff's share of differing samples; -1 when it could not compare.
double differing(const QString &a, const QString &b)
{
    const auto r = testsupport::rasterDiff(a, b);
    const QRegularExpressionMatch m
        = QRegularExpression("differing=([0-9.]+)").match(QString::fromUtf8(r.out));
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toDouble() : -1;
}

testsupport::ToolResult runScript(const QString &dir, const QString &pdf, const QString &script)
{
    const QString path = dir + "/script.txt";
    testsupport::writeFile(path, script.toUtf8());
    return testsupport::runProbe({"edit", pdf, "-", path}, kEditProbeMs);
}

QString editProblemOf(const testsupport::ToolResult &r)
{
    const QByteArray report = testsupport::sanitizerReport(r.err);
    if (!report.isEmpty())
        return QString::fromUtf8(report.left(2000));
    if (r.exitCode != 0)
        return QString("exit %1: %2").arg(r.exitCode).arg(QString::fromUtf8(r.err.left(500)));
    return QString();
}

class ProbeEditCorpus : public ::testing::TestWithParam<int>
{
};

} // namespace

SCRIVET_TEST_KIND("ProbeEdit", "unit", 120);
SCRIVET_TEST_KIND("ProbeEditRandom", "unit", 300);
SCRIVET_TEST_KIND("ProbeEditCorpus", "corpus", 600);

TEST(ProbeEdit, VerbsAndErrors)
{
    const QString dir = testsupport::tempDir() + "/edit-verbs";
    QDir().mkpath(dir);
    const QString pdf = dir + "/fixture.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::editingPage(false)));
    // Move the blue rectangle, draw a rectangle, cut and paste the text, undo once.
    const auto r = runScript(dir, pdf,
                             "# comment\nlist 1\nmove 1 0 40 30\nnew rect 1 10 10 110 60\n"
                             "list 1\nundo\nlist 1\nundo-all\nredo-all\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto lists = listings(r.out);
    ASSERT_EQ(lists.size(), 3);
    ASSERT_FALSE(lists.at(0).isEmpty());
    EXPECT_EQ(lists.at(0).at(0).type, "Path");
    EXPECT_NEAR(lists.at(1).at(0).box.x(), lists.at(0).at(0).box.x() + 40, 1.0);
    EXPECT_NEAR(lists.at(1).at(0).box.y(), lists.at(0).at(0).box.y() + 30, 1.0);
    EXPECT_EQ(lists.at(1).size(), lists.at(0).size() + 1);
    EXPECT_EQ(lists.at(2).size(), lists.at(0).size());
    EXPECT_TRUE(r.out.contains("undone 1\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("redone 2\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("edited pages=1 undo=2 redo=0\n")) << r.out.toStdString();

    // Errors name their line.
    const QList<std::pair<QString, QString>> bad = {
        {"list 1\nfrobnicate 1\n", "line 2: unknown verb: frobnicate"},
        {"list 7\n", "line 1: no page 7"},
        {"move 1 99 1 1\n", "line 1: no shape 99"},
        {"set 1 fill blue\n", "line 1: not a colour: blue"},
        {"move 1\n", "line 1: usage: move PAGE S DX DY"},
    };
    for (const auto &[script, message] : bad) {
        const auto e = runScript(dir, pdf, script);
        EXPECT_EQ(e.exitCode, 1) << script.toStdString();
        EXPECT_TRUE(QString::fromUtf8(e.err).contains(message)) << e.err.toStdString();
    }
    // A shape under another cannot be grabbed: the image under a full-page rectangle.
    const auto covered = runScript(dir, pdf, "new rect 1 1 1 611 791\nmove 1 2 5 5\n");
    EXPECT_EQ(covered.exitCode, 1);
    EXPECT_TRUE(covered.err.contains("line 2: shape 2 is covered")) << covered.err.toStdString();

    // raster-diff --outside leaves the boxes out.
    const auto drawn
        = runScript(dir, pdf, "render 1 72 a.ppm\nmove 1 0 40 30\nrender 1 72 b.ppm\n");
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err.toStdString();
    EXPECT_GT(differing(dir + "/a.ppm", dir + "/b.ppm"), 0);
    const auto outside = testsupport::runProbe(
        {"raster-diff", dir + "/a.ppm", dir + "/b.ppm", "--outside", "45,106,160,124"});
    EXPECT_TRUE(outside.out.contains("differing=0.000000")) << outside.out.toStdString();
}

// The edited document is saved to OUT through the window's save routine: the saved file
// passes qpdf and holds the moved shape where the edit put it; a script that fails writes
// nothing, and a save that cannot be made leaves the target as it was.
TEST(ProbeEdit, EditedDocumentIsSaved)
{
    const QString dir = testsupport::tempDir() + "/edit-save";
    QDir().mkpath(dir);
    const QString pdf = dir + "/fixture.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::editingPage(false)));
    const QString script = dir + "/move.txt";
    testsupport::writeFile(script, "list 1\nmove 1 0 40 30\nlist 1\n");
    const QString out = dir + "/out.pdf";
    const auto r = testsupport::runProbe({"edit", pdf, out, script}, kEditProbeMs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("edited pages=1 undo=1 redo=0\nsaved pages=1 bytes="))
        << r.out.toStdString();
    const auto lists = listings(r.out);
    ASSERT_EQ(lists.size(), 2);
    const auto check = testsupport::runTool("qpdf", {"--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

    // Reopened, the saved page lists the moved shape at its new place.
    testsupport::writeFile(script, "list 1\n");
    const auto reopened = testsupport::runProbe({"edit", out, "-", script}, kEditProbeMs);
    ASSERT_EQ(reopened.exitCode, 0) << reopened.err.toStdString();
    const auto saved = listings(reopened.out);
    ASSERT_EQ(saved.size(), 1);
    ASSERT_FALSE(saved.at(0).isEmpty());
    EXPECT_EQ(saved.at(0).at(0).type, "Path");
    EXPECT_NEAR(saved.at(0).at(0).box.x(), lists.at(1).at(0).box.x(), 1.0);
    EXPECT_NEAR(saved.at(0).at(0).box.y(), lists.at(1).at(0).box.y(), 1.0);

    const QString failed = dir + "/failed.pdf";
    testsupport::writeFile(script, "move 1 99 1 1\n");
    EXPECT_EQ(testsupport::runProbe({"edit", pdf, failed, script}, kEditProbeMs).exitCode, 1);
    EXPECT_FALSE(QFile::exists(failed));

    // The target's folder does not exist: nothing is written, the input is unchanged.
    testsupport::writeFile(script, "move 1 0 5 5\n");
    const QByteArray before = testsupport::readFile(pdf);
    const auto noFolder
        = testsupport::runProbe({"edit", pdf, dir + "/missing/out.pdf", script}, kEditProbeMs);
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_TRUE(noFolder.err.contains("cannot save: ")) << noFolder.err.toStdString();
    EXPECT_EQ(testsupport::readFile(pdf), before);
}

TEST(ProbeEdit, EditsUndoneAfterATurnGiveTheTurnedPage)
{
    const QString dir = testsupport::tempDir() + "/edit-turn";
    QDir().mkpath(dir);
    const QString pdf = dir + "/fixture.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::editingPage(false)));
    // Edited, then turned, then every edit undone: the page as if it had only been turned.
    const auto turned = runScript(dir, pdf, "rotate-pages 1 90\nrender 1 72 turned.ppm\n");
    ASSERT_EQ(turned.exitCode, 0) << turned.err.toStdString();
    const auto undone = runScript(dir, pdf,
                                  "move 1 0 40 30\nselect 1 3\nset 1 x 300\nselect 1 2\n"
                                  "delete 1\nrotate-pages 1 90\nundo-all\n"
                                  "render 1 72 undone.ppm\nredo-all\nundo-all\n"
                                  "render 1 72 again.ppm\n");
    ASSERT_EQ(undone.exitCode, 0) << undone.err.toStdString();
    EXPECT_TRUE(undone.out.contains("undone 3\n")) << undone.out.toStdString();
    EXPECT_EQ(differing(dir + "/turned.ppm", dir + "/undone.ppm"), 0.0);
    EXPECT_EQ(differing(dir + "/turned.ppm", dir + "/again.ppm"), 0.0);
}

TEST(ProbeEditRandom, SeededScriptsUndoToTheStart)
{
    const QString dir = testsupport::tempDir() + "/edit-random";
    QDir().mkpath(dir);
    const QString pdf = dir + "/fixture.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::editingPage(false)));
    const quint32 base = qEnvironmentVariableIsSet("SCRIVET_EDIT_SEED")
        ? quint32(qEnvironmentVariableIntValue("SCRIVET_EDIT_SEED"))
        : QRandomGenerator::global()->generate();
    const QStringList kinds = {"rect",  "line",      "ellipse",   "polygon",  "checkbox",  "radio",
                               "combo", "list",      "textfield", "button",   "signature", "link",
                               "note",  "highlight", "underline", "strikeout"};
    const QStringList props = {"fill #33aa55",
                               "fill none",
                               "line 2 #112233",
                               "text-colour #ff0000 #00ff00",
                               "opacity 128",
                               "font-size 20",
                               "bold 1",
                               "italic 1",
                               "x 30",
                               "y 40",
                               "w 50",
                               "h 0",
                               "field-name Name",
                               "field-value Yes"};
    for (int run = 0; run < 3; ++run) {
        const quint32 seed = base + quint32(run);
        std::printf("edit script seed %u\n", seed);
        QRandomGenerator rng(seed);
        const auto x = [&] { return QString::number(rng.bounded(612)); };
        const auto y = [&] { return QString::number(rng.bounded(792)); };
        QString script = "list 1\n";
        for (int i = 0; i < 200; ++i) {
            switch (rng.bounded(16)) {
            case 0:
                script += "click 1 " + x() + " " + y() + (rng.bounded(3) == 0 ? " ctrl" : "");
                break;
            case 1:
            case 2:
                script += "drag 1 " + x() + " " + y() + " " + x() + " " + y()
                    + (rng.bounded(4) == 0 ? " ctrl" : "");
                break;
            case 3:
                script += "select-all 1";
                break;
            case 4:
                script += "set 1 " + props.at(int(rng.bounded(int(props.size()))));
                break;
            case 5:
                script += QStringList {"align 1 left", "align 1 bottom", "fit-to-page 1",
                                       "to-back 1", "to-front 1"}
                              .at(int(rng.bounded(5)));
                break;
            case 6:
                script += "new " + kinds.at(int(rng.bounded(int(kinds.size())))) + " 1 " + x() + " "
                    + y() + " " + x() + " " + y();
                break;
            case 7:
                script += "delete 1";
                break;
            case 8:
                script += rng.bounded(2) ? "copy 1" : "cut 1";
                break;
            case 9:
                script += "paste 1 " + x() + " " + y();
                break;
            case 10:
            case 11:
                script += "undo";
                break;
            case 12:
                script += "redo";
                break;
            case 13:
                script += "zoom " + QString::number(2 + rng.bounded(8));
                break;
            default:
                script += "click 1 " + x() + " " + y();
                break;
            }
            script += "\n";
        }
        script += "zoom 4\nundo-all\nlist 1\nredo-all\nundo-all\nlist 1\n";
        const auto r = runScript(dir, pdf, script);
        ASSERT_TRUE(editProblemOf(r).isEmpty())
            << "seed " << seed << ": " << editProblemOf(r).toStdString();
        const auto lists = listings(r.out);
        ASSERT_EQ(lists.size(), 3) << "seed " << seed;
        EXPECT_EQ(sameListing(lists.at(0), lists.at(1)), QString()) << "seed " << seed;
        EXPECT_EQ(sameListing(lists.at(0), lists.at(2)), QString()) << "seed " << seed;
    }
}

TEST_P(ProbeEditCorpus, MovedAndDeletedShapesUndoAndRedoExactly)
{
    REQUIRE_CORPUS();
    const QStringList all = testsupport::corpusFiles("pdf");
    QStringList files;
    for (qsizetype i = GetParam(); i < all.size(); i += qsizetype(editStride()) * kEditShards)
        files << all.at(i);
    const QString dir = testsupport::tempDir() + QString("/edit-corpus%1").arg(GetParam());
    QDir().mkpath(dir);
    int edited = 0, unreadable = 0, tooFew = 0, covered = 0;
    for (const QString &file : std::as_const(files)) {
        // Text boxes are measured when a page is first drawn: the first listing follows a
        // drawing at the resolution the checks use.
        const auto first = runScript(dir, file, "render 1 72 s.ppm\nlist 1\n");
        if (first.exitCode != 0) {
            // Files the loader refuses (passwords, damage) are not edited.
            ++unreadable;
            EXPECT_TRUE(testsupport::sanitizerReport(first.err).isEmpty()) << qPrintable(file);
            continue;
        }
        const auto start = listings(first.out).value(0);
        // The topmost shapes with an area: two moved and the one below them deleted (on a
        // page with fewer, one moved and one deleted, or one moved).
        QList<int> picks;
        for (int i = int(start.size()) - 1; i >= 0 && picks.size() < 3; --i) {
            const QRectF b = start.at(i).box;
            if (b.width() >= 1 && b.height() >= 1 && b.x() >= 0 && b.y() >= 0 && b.right() < 4000
                && b.bottom() < 4000 && start.at(i).type != "Popup")
                picks << i;
        }
        if (picks.isEmpty()) {
            ++tooFew;
            continue;
        }
        const int moves = picks.size() == 3 ? 2 : 1;
        QString script = "render 1 72 a.ppm\n";
        for (int k = 0; k < moves; ++k)
            script += QString("move 1 %1 40 30\n").arg(picks.at(k));
        const bool deletes = picks.size() > moves;
        if (deletes)
            script += QString("select 1 %1\ndelete 1\n").arg(picks.at(moves));
        script += "list 1\nrender 1 72 b.ppm\nundo-all\nlist 1\nrender 1 72 c.ppm\nredo-all\n"
                  "list 1\nrender 1 72 d.ppm\n";
        const auto r = runScript(dir, file, script);
        const QString problem = editProblemOf(r);
        if (!problem.isEmpty() && problem.contains("is covered")) {
            ++covered; // the shape is hidden under another: nothing to grab there
            continue;
        }
        ASSERT_TRUE(problem.isEmpty()) << qPrintable(file) << ": " << qPrintable(problem);
        const auto lists = listings(r.out);
        ASSERT_EQ(lists.size(), 3) << qPrintable(file);
        const auto &moved = lists.at(0);
        for (int k = 0; k < moves; ++k) {
            const Listed &before = start.at(picks.at(k));
            for (const Listed &after : moved) {
                if (after.name != before.name)
                    continue;
                EXPECT_NEAR(after.box.x(), before.box.x() + 40, 1.0) << qPrintable(file);
                EXPECT_NEAR(after.box.y(), before.box.y() + 30, 1.0) << qPrintable(file);
            }
        }
        EXPECT_EQ(moved.size(), start.size() - (deletes ? 1 : 0)) << qPrintable(file);
        EXPECT_EQ(sameListing(start, lists.at(1)), QString()) << qPrintable(file);
        EXPECT_EQ(sameListing(moved, lists.at(2)), QString()) << qPrintable(file);
        EXPECT_EQ(differing(dir + "/a.ppm", dir + "/c.ppm"), 0.0) << qPrintable(file);
        EXPECT_EQ(differing(dir + "/b.ppm", dir + "/d.ppm"), 0.0) << qPrintable(file);
        ++edited;
    }
    std::printf("%d files: %d edited, %d unreadable, %d without shapes, %d covered\n",
                int(files.size()), edited, unreadable, tooFew, covered);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ProbeEditCorpus, ::testing::Range(0, kEditShards));
