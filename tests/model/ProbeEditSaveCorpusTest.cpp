// Edited corpus files saved and read back by the outside tools. On a sample of the corpus,
// two top shapes of page 1 move by (40, 30) and one more is deleted, then the file is saved
// through `scrivet-probe edit`:
// - our reading of the saved file has the moved shapes at their box + (40, 30);
// - pdftotext finds the moved words shifted likewise against the plain save, pdfimages one image
// fewer exactly when
//   the deleted shape is an image;
// - pdftoppm draws the saved page as the plain save of the same file outside the old and new
//   boxes, and as the original within the distance of pdftoppm to Ghostscript on it;
// - saves after undoing everything, after redoing it again, and after a turn of the page
//   followed by edits undone draw pixel for pixel as the plain, the edited and the turned-only
//   saves.
#include "EditListing.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kShards = 8;
// Every 35th corpus file at the sampled checks' stride of 8 (about fifty files; the default
// stride takes every other one of them), starting 17 files (half of 35) later than the
// unsaved edit check.
int editSaveStride()
{
    return testsupport::scaledCorpusStride(35);
}
constexpr int kEditSaveOffset = 35 / 2;
constexpr int kProbeMs = 180000;
constexpr int kToolMs = 120000;

// Files where a check is known not to hold, with the reason; the other checks still run.
struct Known
{
    const char *file;
    const char *check; // "words", "outside"
    const char *reason;
};
const Known kKnown[] = {
    {"NegativeFontSize__NegativeFontSize.pdf", "words",
     "mirrored glyphs (a negative size): pdftotext splits and joins their words differently "
     "wherever the run stands"},
    {"NegativeFontSize__NegativeFontSize.pdf", "outside",
     "the edited page is written from its shapes, the plain save keeps the page as read: "
     "mirrored glyphs of the rewritten page land a pixel apart in a few places"},
    {"TextClipModeChanges__TextClippingModeChanges.pdf", "outside",
     "the page is painted through text clips: a moved or deleted run changes what its clip "
     "lets through beyond the run's own box"},
};

bool isKnown(const QString &file, const char *check)
{
    for (const Known &k : kKnown) {
        if (file == QLatin1String(k.file) && qstrcmp(k.check, check) == 0) {
            std::printf("%s: %s check left out: %s\n", k.file, check, k.reason);
            return true;
        }
    }
    return false;
}

QString problemOf(const testsupport::ToolResult &r)
{
    const QByteArray report = testsupport::sanitizerReport(r.err);
    if (!report.isEmpty())
        return QString::fromUtf8(report.left(2000));
    if (r.exitCode != 0)
        return QString("exit %1: %2").arg(r.exitCode).arg(QString::fromUtf8(r.err.left(500)));
    return QString();
}

// Our reading of a saved page: its crop box corner in the page's frame and its shapes.
struct ReadPage
{
    QPointF cropCorner;
    QSizeF cropSize;
    int rotate = 0;
    QList<Listed> shapes;
    bool ok = false;
};

// Our reading of page 1 from the output of `shapes PDF 1`.
ReadPage readPage(const testsupport::ToolResult &r)
{
    ReadPage p;
    if (r.exitCode != 0)
        return p;
    const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed()).object();
    const QJsonArray crop = o["box"].toArray();
    p.cropCorner = QPointF(crop[0].toDouble(), crop[1].toDouble());
    p.cropSize
        = QSizeF(crop[2].toDouble() - crop[0].toDouble(), crop[3].toDouble() - crop[1].toDouble());
    p.rotate = o["rotate"].toInt();
    for (const QJsonValue &v : o["shapes"].toArray()) {
        const QJsonObject s = v.toObject();
        const QJsonArray b = s["rect"].toArray();
        p.shapes.append(
            {QString(), s["type"].toString(),
             QRectF(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble())});
    }
    p.ok = true;
    return p;
}

struct Word
{
    QString text;
    QRectF box;
};

// The words of page 1 as pdftotext -bbox-layout places them (points from the top-left of
// the page as shown).
QList<Word> wordsOf(const QString &pdf)
{
    QList<Word> words;
    const auto r = testsupport::runToolCached(
        "pdftotext", {"-bbox-layout", "-f", "1", "-l", "1", pdf, "-"}, {}, kToolMs);
    if (r.exitCode != 0)
        return words;
    static const QRegularExpression wordRe(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    for (auto it = wordRe.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        words.append(
            {m.captured(5),
             QRectF(x0, y0, m.captured(3).toDouble() - x0, m.captured(4).toDouble() - y0)});
    }
    return words;
}

// Images drawn on page 1 as pdfimages lists them; -1 when the tool fails.
int imageCount(const QString &pdf)
{
    const auto r = testsupport::runToolCached("pdfimages", {"-list", "-f", "1", "-l", "1", pdf}, {},
                                              kToolMs);
    if (r.exitCode != 0)
        return -1;
    return int(r.out.trimmed().split('\n').size()) - 2;
}

// Page 1 drawn by pdftoppm at 72 dpi into dir/name.ppm; empty when it fails.
QString pdftoppmPage(const QString &pdf, const QString &dir, const QString &name)
{
    const QString prefix = dir + "/" + name;
    const auto r = testsupport::runToolCached(
        "pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf, prefix},
        {prefix + ".ppm"}, kToolMs);
    return r.exitCode == 0 && QFileInfo::exists(prefix + ".ppm") ? prefix + ".ppm" : QString();
}

QString ghostscriptPageImage(const QString &pdf, const QString &dir)
{
    const QString out = dir + "/gs.ppm";
    const auto r = testsupport::runToolCached(
        "gs",
        {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72", "-dFirstPage=1",
         "-dLastPage=1", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out, pdf},
        {out}, kToolMs);
    return r.exitCode == 0 && QFileInfo::exists(out) ? out : QString();
}

struct Figures
{
    double differing = -1;
    double far = -1;
};

Figures compare(const QString &a, const QString &b, const RasterDiffBoxes &outside = {})
{
    Figures f;
    if (a.isEmpty() || b.isEmpty())
        return f;
    const auto r = testsupport::rasterDiff(a, b, outside);
    const QString line = QString::fromUtf8(r.out);
    const auto d = QRegularExpression("differing=([0-9.]+)").match(line);
    const auto far = QRegularExpression("far=([0-9.]+)").match(line);
    if (r.exitCode == 0 && d.hasMatch() && far.hasMatch()) {
        f.differing = d.captured(1).toDouble();
        f.far = far.captured(1).toDouble();
    }
    return f;
}

class OracleEditSaveCorpus : public ::testing::TestWithParam<int>
{
};

// What the sample reached, printed per shard.
struct Coverage
{
    int files = 0, edited = 0, unreadable = 0, withoutShapes = 0, covered = 0, turned = 0;
    int wordsMoved = 0, imagesDeleted = 0, savingDifferences = 0;
    QMap<QString, int> movedTypes, deletedTypes;
};

} // namespace

SCRIVET_TEST_KIND("OracleEditSaveCorpus", "corpus oracle", 1500);

TEST_P(OracleEditSaveCorpus, SavedEditsReadAsMadeAndUndoneSavesAsPlainOnes)
{
    REQUIRE_CORPUS();
    for (const char *tool : {"pdftoppm", "pdftotext", "pdfimages", "gs"})
        REQUIRE_TOOL(tool);
    const QStringList all = testsupport::corpusFiles("pdf");
    QStringList files;
    for (qsizetype i = kEditSaveOffset + GetParam(); i < all.size();
         i += qsizetype(editSaveStride()) * kShards)
        files << all.at(i);
    const QString dir = testsupport::tempDir() + QString("/edit-save%1").arg(GetParam());
    QDir().mkpath(dir);
    Coverage cov;
    const auto edit = [&](const QString &in, const QString &out, const QString &script) {
        testsupport::writeFile(dir + "/script.txt", script.toUtf8());
        return testsupport::runProbe({"edit", in, out, dir + "/script.txt"}, kProbeMs);
    };
    for (const QString &file : std::as_const(files)) {
        ++cov.files;
        const QString name = QFileInfo(file).fileName();
        // The plain save; text boxes are measured when a page is first drawn, so the listing
        // follows a drawing.
        const QString plain = dir + "/plain.pdf";
        const auto first = edit(file, plain, "render 1 72 s.ppm\nlist 1\n");
        if (first.exitCode != 0) {
            // Files the loader refuses (passwords, damage) are not edited.
            ++cov.unreadable;
            EXPECT_TRUE(testsupport::sanitizerReport(first.err).isEmpty()) << qPrintable(name);
            continue;
        }
        const auto start = listings(first.out).value(0);
        QList<int> picks;
        for (int i = int(start.size()) - 1; i >= 0 && picks.size() < 3; --i) {
            const QRectF b = start.at(i).box;
            if (b.width() >= 1 && b.height() >= 1 && b.x() >= 0 && b.y() >= 0 && b.right() < 4000
                && b.bottom() < 4000 && start.at(i).type != "Popup")
                picks << i;
        }
        if (picks.isEmpty()) {
            ++cov.withoutShapes;
            continue;
        }
        const int moves = picks.size() == 3 ? 2 : 1;
        // The deleted one is the topmost image when the page has one besides the moved
        // shapes, so that pdfimages has something to lose.
        for (int i = int(start.size()) - 1; i >= 0 && moves == 2; --i) {
            const QRectF b = start.at(i).box;
            if (start.at(i).type == "Image" && !picks.mid(0, moves).contains(i) && b.width() >= 1
                && b.height() >= 1 && b.x() >= 0 && b.y() >= 0) {
                picks[moves] = i;
                break;
            }
        }
        const bool deletes = picks.size() > moves;
        QString edits;
        for (int k = 0; k < moves; ++k)
            edits += QString("move 1 %1 40 30\n").arg(picks.at(k));
        if (deletes)
            edits += QString("select 1 %1\ndelete 1\n").arg(picks.at(moves));

        // The edited, undone, redone and turned saves and the readings of the plain and the
        // edited save run in one program start: a start of the probe costs as much as the
        // edit of a small page.
        const QString edited = dir + "/edited.pdf";
        const QString undone = dir + "/undone.pdf", redone = dir + "/redone.pdf";
        const QString turned = dir + "/turned.pdf", turnedUndone = dir + "/turned-undone.pdf";
        const QStringList scripts = {
            "render 1 72 s.ppm\n" + edits,
            "render 1 72 s.ppm\n" + edits + "undo-all\nlist 1\n",
            "render 1 72 s.ppm\n" + edits + "undo-all\nredo-all\n",
            "rotate-pages 1 90\n",
            // After the turn the shapes are grabbed where they are now; a shape the turn put
            // under another is left out of this run.
            "rotate-pages 1 90\nrender 1 72 s.ppm\n" + edits + "undo-all\n",
        };
        const QStringList outputs = {edited, undone, redone, turned, turnedUndone};
        QList<QStringList> commands;
        for (qsizetype k = 0; k < scripts.size(); ++k) {
            const QString script = dir + QString("/script%1.txt").arg(k);
            testsupport::writeFile(script, scripts.at(k).toUtf8());
            commands << QStringList {"edit", file, outputs.at(k), script};
        }
        commands << QStringList {"shapes", plain, "1"} << QStringList {"shapes", edited, "1"};
        const auto runs = testsupport::runProbeBatch(commands, 5 * kProbeMs);
        const auto &e = runs.at(0);
        const QString problem = problemOf(e);
        if (problem.contains("is covered")) {
            ++cov.covered; // the shape is hidden under another: nothing to grab there
            continue;
        }
        ASSERT_TRUE(problem.isEmpty()) << qPrintable(name) << ": " << qPrintable(problem);
        const auto &u = runs.at(1);
        ASSERT_TRUE(problemOf(u).isEmpty()) << qPrintable(name) << ": " << qPrintable(problemOf(u));
        EXPECT_EQ(sameListing(start, listings(u.out).value(0)), QString()) << qPrintable(name);
        const auto &rd = runs.at(2);
        ASSERT_TRUE(problemOf(rd).isEmpty())
            << qPrintable(name) << ": " << qPrintable(problemOf(rd));
        const auto &t = runs.at(3);
        ASSERT_TRUE(problemOf(t).isEmpty()) << qPrintable(name) << ": " << qPrintable(problemOf(t));
        const auto &tu = runs.at(4);
        const bool turnedEdited = !problemOf(tu).contains("is covered");
        if (turnedEdited) {
            ASSERT_TRUE(problemOf(tu).isEmpty())
                << qPrintable(name) << ": " << qPrintable(problemOf(tu));
        }

        // Our reading of the saved file: the moved shapes at box + (40, 30). Their boxes
        // there are the reader's (text boxes are measured from the fonts only when drawn), so
        // each moved shape is matched through the plain save's reading of the same place.
        const ReadPage before = readPage(runs.at(5));
        const ReadPage after = readPage(runs.at(6));
        ASSERT_TRUE(before.ok && after.ok) << qPrintable(name);
        const auto near = [](const QRectF &a, const QRectF &b) {
            return std::fabs(a.x() - b.x()) <= 1 && std::fabs(a.y() - b.y()) <= 1
                && std::fabs(a.width() - b.width()) <= 1 && std::fabs(a.height() - b.height()) <= 1;
        };
        for (int k = 0; k < moves; ++k) {
            const Listed &m = start.at(picks.at(k));
            const QRectF area = m.box.adjusted(-2, -2, 2, 2);
            bool found = false;
            for (const Listed &c : before.shapes) {
                if (c.type != m.type || !c.box.intersects(area))
                    continue;
                for (const Listed &s : after.shapes)
                    found = found || (s.type == m.type && near(s.box, c.box.translated(40, 30)));
            }
            EXPECT_TRUE(found) << qPrintable(name) << ": " << qPrintable(m.type) << " "
                               << qPrintable(m.name) << " not at box + (40, 30)";
            ++cov.movedTypes[m.type];
        }
        if (deletes)
            ++cov.deletedTypes[start.at(picks.at(moves)).type];

        // The words inside a moved text object's box, shifted by (40, 30) against the plain
        // save. Boxes are in the page's frame; pdftotext's are from the crop box's corner.
        if (before.rotate == 0 && !isKnown(name, "words")) {
            // Words moved off the page are gone from pdftotext's reading.
            const QRectF page(0, 0, before.cropSize.width(), before.cropSize.height());
            const QList<Word> inWords = wordsOf(plain);
            const QList<Word> outWords = wordsOf(edited);
            for (int k = 0; k < moves; ++k) {
                const Listed &m = start.at(picks.at(k));
                if (m.type != "Text")
                    continue;
                const QRectF box = m.box.translated(-before.cropCorner).adjusted(-1, -1, 1, 1);
                for (const Word &w : inWords) {
                    // Mirrored glyphs give boxes whose ends are swapped: their words are split
                    // and joined differently wherever the run stands.
                    if (w.box.width() < 0 || !box.contains(w.box.center())
                        || !page.contains(w.box.translated(40, 30)))
                        continue;
                    bool shifted = false;
                    for (const Word &o : outWords) {
                        shifted = shifted
                            || (o.text == w.text && std::fabs(o.box.x() - w.box.x() - 40) <= 1.5
                                && std::fabs(o.box.y() - w.box.y() - 30) <= 1.5);
                    }
                    EXPECT_TRUE(shifted) << qPrintable(name) << ": word \"" << qPrintable(w.text)
                                         << "\" not moved by (40, 30)";
                    ++cov.wordsMoved;
                }
            }
        } else if (before.rotate != 0) {
            ++cov.turned;
        }

        // pdfimages: one image fewer exactly when an image was deleted.
        const bool imageDeleted = deletes && start.at(picks.at(moves)).type == "Image";
        const int plainImages = imageCount(plain);
        EXPECT_EQ(imageCount(edited), plainImages - (imageDeleted ? 1 : 0)) << qPrintable(name);
        cov.imagesDeleted += imageDeleted;

        // Drawings: the edited save as the plain one outside the old and new boxes (2 pixels
        // more each side), and as the original within pdftoppm's distance to Ghostscript.
        const QString plainPpm = pdftoppmPage(plain, dir, "plain");
        const QString editedPpm = pdftoppmPage(edited, dir, "edited");
        ASSERT_FALSE(plainPpm.isEmpty() || editedPpm.isEmpty()) << qPrintable(name);
        if (before.rotate == 0) {
            RasterDiffBoxes boxes;
            const auto addBox = [&](const QRectF &r) {
                const QRectF b = r.translated(-before.cropCorner).adjusted(-2, -2, 2, 2);
                boxes.push_back({(long long)std::floor(b.x()), (long long)std::floor(b.y()),
                                 (long long)std::ceil(b.width()) + 1,
                                 (long long)std::ceil(b.height()) + 1});
            };
            for (int k = 0; k < picks.size(); ++k) {
                addBox(start.at(picks.at(k)).box);
                if (k < moves)
                    addBox(start.at(picks.at(k)).box.translated(40, 30));
            }
            const Figures saved = compare(editedPpm, plainPpm, boxes);
            if (!isKnown(name, "outside")) {
                EXPECT_EQ(saved.far, 0.0) << qPrintable(name) << ": edited vs plain save outside";
            }
            const QString inPpm = pdftoppmPage(file, dir, "original");
            const QString gsPpm = ghostscriptPageImage(file, dir);
            const Figures peers = compare(inPpm, gsPpm);
            const Figures ours = compare(editedPpm, inPpm, boxes);
            if (peers.far >= 0 && ours.far > peers.far + 0.001) {
                // A page whose plain save is as far from the original is a difference of the
                // save itself (the save oracle's business), not of the edit: counted.
                const Figures plainFar = compare(plainPpm, inPpm, boxes);
                if (plainFar.far >= 0 && ours.far <= plainFar.far + 0.001) {
                    ++cov.savingDifferences;
                } else {
                    ADD_FAILURE() << qPrintable(name) << ": edited vs original outside " << ours.far
                                  << ", pdftoppm vs gs " << peers.far;
                }
            }
        }

        // Undone, redone and turned saves draw as the plain, edited and turned-only ones.
        EXPECT_EQ(compare(pdftoppmPage(undone, dir, "undone"), plainPpm).differing, 0.0)
            << qPrintable(name) << ": undone save";
        EXPECT_EQ(compare(pdftoppmPage(redone, dir, "redone"), editedPpm).differing, 0.0)
            << qPrintable(name) << ": redone save";
        if (turnedEdited) {
            EXPECT_EQ(compare(pdftoppmPage(turnedUndone, dir, "turned-undone"),
                              pdftoppmPage(turned, dir, "turned"))
                          .differing,
                      0.0)
                << qPrintable(name) << ": turned save with edits undone";
        }
        ++cov.edited;
    }
    QStringList moved, deleted;
    for (auto it = cov.movedTypes.cbegin(); it != cov.movedTypes.cend(); ++it)
        moved << QString("%1 %2").arg(it.key()).arg(it.value());
    for (auto it = cov.deletedTypes.cbegin(); it != cov.deletedTypes.cend(); ++it)
        deleted << QString("%1 %2").arg(it.key()).arg(it.value());
    std::printf("%d files: %d edited and saved, %d unreadable, %d without shapes, %d covered, "
                "%d on turned pages; moved: %s; deleted: %s; %d words followed, %d images "
                "deleted, %d saving differences from the original\n",
                cov.files, cov.edited, cov.unreadable, cov.withoutShapes, cov.covered, cov.turned,
                qPrintable(moved.join(", ")), qPrintable(deleted.join(", ")), cov.wordsMoved,
                cov.imagesDeleted, cov.savingDifferences);
}

INSTANTIATE_TEST_SUITE_P(Corpus, OracleEditSaveCorpus, ::testing::Range(0, kShards));
