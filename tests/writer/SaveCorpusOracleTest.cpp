// Corpus files opened as the window opens them and saved through `scrivet-probe save`, then
// read by the outside tools: qpdf --check finds nothing, pdfinfo gives the same pages and
// box sizes, pdftotext keeps the words, pdftoppm draws pages 1 and the middle page as before,
// and saving the saved file again changes nothing a reader sees. A page that pdftoppm draws
// differently from the original but that matches our own drawing of the original was saved
// as it was read: it is counted as a reading difference, not as a saving fault. Encrypted
// originals are also saved with passwords and read back by qpdf.
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// Each test takes one shard of corpus files, and two threads run checkFile on them, each file in a
// working directory of its own. checkFile saves the file, saves the result again, and compares the
// copies through text and pictures from outside tools, noting what it finds in an Outcome. The
// order inside it matters, since later steps read the PDF and page pictures that earlier ones left
// in the directory. After the threads are joined the test body judges: a problem fails its file at
// once, while pages that draw differently count only towards a share over the whole shard.
SCRIVET_TEST_KIND("OracleCorpusSave", "corpus oracle", 1500);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

// Two minutes for one run of a reading or drawing tool; the saves pass their own limit of ten
// minutes.
constexpr int kToolMs = 120000;

// Files where a check is known not to hold, with the reason; the other checks still run.
struct Known
{
    // The bare file name without folders, so an entry applies to a file of that name in whichever
    // corpus folder it lies.
    const char *file;
    const char *check; // "words"
    const char *reason;
};
const Known kKnown[] = {
    {"TextClipModeChanges__TextClippingModeChanges.pdf", "words",
     "text drawn only as a clip (mode 7) is kept as a clip path, not as text"},
    {"bug1918115.pdf", "words",
     "a field formatted by its JavaScript shows its raw value in the regenerated appearance"},
};

// Returns null when no entry matches both the name and the check, which the caller takes to mean
// that the difference is a real problem.
const char *knownReason(const QString &file, const char *check)
{
    const QString name = QFileInfo(file).fileName();
    for (const Known &k : kKnown) {
        if (name == QLatin1String(k.file) && qstrcmp(k.check, check) == 0)
            return k.reason;
    }
    return nullptr;
}

// Page sizes as a viewer shows them (after /Rotate): media width and height, crop width and
// height, from pdfinfo -box.
struct Boxes
{
    // Stays -1 when pdfinfo fails or prints no page count, which keeps an unreadable file apart
    // from one with zero pages.
    int pages = -1;
    QList<std::array<double, 4>> sizes;
};

Boxes pageBoxes(const QString &file, const QString &password = QString())
{
    Boxes b;
    // pdfinfo prints boxes page by page only when given a range; the large last page stands for
    // "to the end", as pdfinfo stops at the real page count.
    QStringList args {"-box", "-f", "1", "-l", "1000000"};
    if (!password.isEmpty())
        args << "-upw" << password;
    const auto r = runTool("pdfinfo", args << file, {}, kToolMs);
    if (r.exitCode != 0)
        return b;
    const QString text = QString::fromLatin1(r.out);
    static const QRegularExpression pagesRe(R"(^Pages:\s+(\d+))",
                                            QRegularExpression::MultilineOption);
    const auto pm = pagesRe.match(text);
    if (!pm.hasMatch())
        return b;
    b.pages = pm.captured(1).toInt();
    b.sizes = QList<std::array<double, 4>>(b.pages, {0, 0, 0, 0});
    // Rotations are gathered in a pass of their own before the boxes, because the box loop needs a
    // page's rotation to decide whether width and height change places.
    QList<int> rotation(b.pages, 0);
    static const QRegularExpression boxRe(
        R"(Page\s+(\d+) (MediaBox|CropBox):\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
    static const QRegularExpression rotRe(R"(Page\s+(\d+) rot:\s+(-?\d+))");
    for (auto it = rotRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int page = m.captured(1).toInt() - 1;
        if (page >= 0 && page < b.pages)
            rotation[page] = ((m.captured(2).toInt() % 360) + 360) % 360;
    }
    for (auto it = boxRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const int page = m.captured(1).toInt() - 1;
        if (page < 0 || page >= b.pages)
            continue;
        // Captures 3 to 6 are the two corners x1 y1 x2 y2, and the absolute difference allows them
        // in either order. A box 0 0 612 792 gives 612 x 792, and on a page turned by 90 or 270 it
        // becomes 792 x 612.
        double w = std::fabs(m.captured(5).toDouble() - m.captured(3).toDouble());
        double h = std::fabs(m.captured(6).toDouble() - m.captured(4).toDouble());
        if (rotation[page] % 180 != 0)
            std::swap(w, h);
        // Slots 0 and 1 hold the media width and height, slots 2 and 3 those of the crop box;
        // compareBoxes relies on this layout.
        const int at = m.captured(2) == QLatin1String("MediaBox") ? 0 : 2;
        b.sizes[page][at] = w;
        b.sizes[page][at + 1] = h;
    }
    return b;
}

// Gives an empty string when the sizes agree within 0.01 points, otherwise a text on the first
// difference found.
QString compareBoxes(const Boxes &a, const Boxes &b)
{
    // Must come before the loop, which indexes both size lists by the page count of the first.
    if (a.pages != b.pages)
        return QString("page count %1, saved %2").arg(a.pages).arg(b.pages);
    for (int i = 0; i < a.pages; ++i) {
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(a.sizes[i][k] - b.sizes[i][k]) > 0.01)
                return QString("page %1 %2 size %3 x %4, saved %5 x %6")
                    .arg(i + 1)
                    .arg(k < 2 ? "media" : "crop")
                    .arg(a.sizes[i][k & 2])
                    .arg(a.sizes[i][(k & 2) + 1])
                    .arg(b.sizes[i][k & 2])
                    .arg(b.sizes[i][(k & 2) + 1]);
        }
    }
    return QString();
}

// The words of pdftotext's text, NFKC-normalised, as a multiset; only words with a letter or
// a digit count (symbol fonts without a text mapping extract as arbitrary punctuation).
QHash<QString, int> words(const QString &file, const QString &password = QString())
{
    QStringList args {"-q", "-enc", "UTF-8"};
    if (!password.isEmpty())
        args << "-upw" << password;
    const auto r = runTool("pdftotext", args << file << "-", {}, kToolMs);
    // NFKC makes compatible spellings equal, so a copy that extracts the single "fi" ligature
    // character matches an original that extracts the letters f and i.
    const QString text = QString::fromUtf8(r.out).normalized(QString::NormalizationForm_KC);
    QHash<QString, int> out;
    static const QRegularExpression space("\\s+");
    for (const QString &w : text.split(space, Qt::SkipEmptyParts)) {
        for (const QChar c : w) {
            if (c.isLetterOrNumber()) {
                ++out[w];
                // One letter or digit is enough; leaving the loop here counts the word once and
                // not once per character.
                break;
            }
        }
    }
    return out;
}

// Repeated words count each time: a word seen three times and another seen once give 4.
int total(const QHash<QString, int> &w)
{
    int n = 0;
    for (int v : w)
        n += v;
    return n;
}

// The share of samples more than 32 levels apart (raster-diff's `far`), -1 when either
// picture is missing.
double farShare(const QString &a, const QString &b)
{
    if (!QFileInfo::exists(a) || !QFileInfo::exists(b))
        return -1;
    const auto r = testsupport::rasterDiff(a, b);
    static const QRegularExpression farRe("far=(\\S+)");
    const auto m = farRe.match(QString::fromLatin1(r.out));
    // A failed comparison or output without a far figure also gives -1, so callers must test for a
    // negative value before they compare with a limit.
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Page `page` of the file at 72 dpi over its crop box into BASE.ppm; false when the tool fails.
bool popplerPage(const QString &file, int page, const QString &base)
{
    const QString p = QString::number(page);
    // A picture left from an earlier call under the same name would otherwise pass the existence
    // test below.
    QFile::remove(base + ".ppm");
    const auto r
        = runTool("pdftoppm", {"-r", "72", "-cropbox", "-f", p, "-l", p, "-singlefile", file, base},
                  {}, kToolMs);
    return r.exitCode == 0 && QFileInfo::exists(base + ".ppm");
}

// A second outside renderer at the same resolution and over the same crop box. compareRenders uses
// it to measure how far two independent programs already differ on the original page.
bool ghostscriptPage(const QString &file, int page, const QString &base)
{
    const QString p = QString::number(page);
    const auto r = runTool("gs",
                           {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                            "-dUseCropBox", "-dFirstPage=" + p, "-dLastPage=" + p,
                            "-sOutputFile=" + base + ".ppm", file},
                           {}, kToolMs);
    return r.exitCode == 0 && QFileInfo::exists(base + ".ppm");
}

// Draws through the program under test, so the picture shows how it understood the file, which may
// differ from what poppler makes of it.
bool ourPage(const QString &file, int page, const QString &base)
{
    const auto r = runProbe(
        {"render", file, QString::number(page), "--dpi", "72", "--out", base + ".ppm"}, kToolMs);
    return r.exitCode == 0 && QFileInfo::exists(base + ".ppm");
}

int trailerSize(const QString &file)
{
    static const QRegularExpression sizeRe("/Size\\s+(\\d+)");
    const QByteArray data = testsupport::readFile(file);
    // The last /Size within the final 4096 bytes wins, and -1 means there was none. In a PDF this
    // is the highest object number plus one, so it shows whether a file gained objects.
    int size = -1;
    for (auto it = sizeRe.globalMatch(QString::fromLatin1(data.right(4096))); it.hasNext();)
        size = it.next().captured(1).toInt();
    return size;
}

// What one file's checks found. Entries in problems fail the test, notes are only printed, and
// pagesOver is listed and judged through the share of pages within the limit.
struct Outcome
{
    QString file;
    QStringList problems;
    QStringList notes;
    bool saved = false;
    bool encrypted = false;
    // Leaves out pages counted in readingDifferences and pages pdftoppm could not draw from the
    // copy, so neither kind moves the share.
    int pagesCompared = 0;
    int pagesWithin = 0;
    int readingDifferences = 0;
    QStringList pagesOver;
};

// Pages 1 and the middle one of OUT against IN by pdftoppm.
void compareRenders(const QString &in, const QString &out, int pages, const QString &dir,
                    Outcome &o)
{
    QList<int> which {1};
    // The middle page is added only when it is not page 1: 1 or 2 pages give just page 1, 3 pages
    // give 1 and 2, and 10 pages give 1 and 5.
    if ((pages + 1) / 2 > 1)
        which << (pages + 1) / 2;
    for (int page : std::as_const(which)) {
        const QString base = dir + "/p" + QString::number(page);
        // The copy is drawn first, because a copy that cannot be drawn is a problem whatever the
        // original does.
        if (!popplerPage(out, page, base + "-out")) {
            o.problems << QString("pdftoppm cannot draw saved page %1").arg(page);
            continue;
        }
        const bool inDrawn = popplerPage(in, page, base + "-in");
        // An original that poppler cannot draw leaves far at -1. That fails the test for being
        // within the limit, and the page goes on to the comparison with our own drawing.
        double far = inDrawn ? farShare(base + "-in.ppm", base + "-out.ppm") : -1;
        double limit = 0.01;
        // Ghostscript runs only for pages already over 1%. If it differs from poppler by 0.03 on
        // the original, the limit rises to 0.045 and a copy at 0.04 passes. A peers value of 0.004
        // would give 0.006, so max keeps 0.01, as does a failed comparison.
        if (far > limit) {
            if (ghostscriptPage(in, page, base + "-gs")) {
                const double peers = farShare(base + "-in.ppm", base + "-gs.ppm");
                if (peers > 0)
                    limit = std::max(limit, 1.5 * peers);
            }
        }
        if (far >= 0 && far <= limit) {
            ++o.pagesCompared;
            ++o.pagesWithin;
            continue;
        }
        // Saved as read? Our own drawing of the original against pdftoppm's of the copy.
        if (ourPage(in, page, base + "-ours")) {
            const double asRead = farShare(base + "-ours.ppm", base + "-out.ppm");
            if (asRead >= 0 && asRead <= limit) {
                ++o.readingDifferences;
                o.notes << QString("page %1: read unlike poppler (far %2), saved as read (far %3)")
                               .arg(page)
                               .arg(far)
                               .arg(asRead);
                // Skips the count at the end of the loop, so a page saved as it was read neither
                // helps nor hurts the share.
                continue;
            }
            o.pagesOver << QString("%1 page %2: far %3 (limit %4), against our reading %5")
                               .arg(QFileInfo(in).fileName())
                               .arg(page)
                               .arg(far)
                               .arg(limit)
                               .arg(asRead);
        } else {
            o.pagesOver << QString("%1 page %2: far %3, our drawing failed")
                               .arg(QFileInfo(in).fileName())
                               .arg(page)
                               .arg(far);
        }
        // Reached only by pages over the limit: they count as compared but not as within, which
        // lowers the share tested at the end.
        ++o.pagesCompared;
    }
}

// Compares the two multisets and returns an empty string when they are close enough. With a three
// times and b once before, and a twice and c once after, 2 of 4 are kept and 1 is added.
QString compareWords(const QHash<QString, int> &before, const QHash<QString, int> &after)
{
    const int n = total(before);
    int kept = 0;
    int added = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        kept += std::min(it.value(), after.value(it.key()));
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        added += std::max(0, it.value() - before.value(it.key()));
    // Both bounds must hold: for 100 words at least 98 kept and at most 2 added. An original
    // without words passes only if the copy has none either.
    if (kept >= 0.98 * n && added <= 0.02 * n)
        return QString();
    QStringList lost;
    for (auto it = before.cbegin(); it != before.cend() && lost.size() < 5; ++it) {
        if (after.value(it.key()) < it.value())
            lost << it.key();
    }
    return QString("words: %1 of %2 kept, %3 added (lost e.g. %4)")
        .arg(kept)
        .arg(n)
        .arg(added)
        .arg(lost.join(' '));
}

// Runs on a worker thread and uses no test assertions; findings go into the returned Outcome for
// the main thread to judge. An early return leaves the later checks undone, as they need a
// readable copy.
Outcome checkFile(const QString &file, const QString &dir)
{
    Outcome o;
    o.file = file;
    const QString out = dir + "/out.pdf";
    const QString again = dir + "/again.pdf";
    const auto saved = testsupport::runWalkProbe({"save", file, out}, 600000);
    const QByteArray walk = testsupport::walkProblem(saved, "saved pages=");
    if (!walk.isEmpty()) {
        o.problems << "save: " + QString::fromUtf8(walk);
        return o;
    }
    if (saved.exitCode != 0) {
        // Only a file that the program opens with pages must save.
        const auto pages = runProbe({"pages", file}, kToolMs);
        // A file that does not open, or opens with no pages, returns without a problem and is
        // simply not counted as saved.
        if (pages.exitCode != 0 || pages.out.contains("\"count\":0,"))
            return o;
        o.problems << "opens but does not save: " + QString::fromUtf8(saved.err.right(300));
        return o;
    }
    o.saved = true;

    // A page kept as read keeps what qpdf warns about in its content: only a warning the
    // original does not give counts.
    const auto check = runTool("qpdf", {"--check", out}, {}, kToolMs);
    // qpdf exits nonzero for warnings as well as errors. The original is checked only once the
    // copy has failed, which spares the second run for most files.
    if (check.exitCode != 0 && runTool("qpdf", {"--check", file}, {}, kToolMs).exitCode == 0)
        o.problems << "qpdf --check: " + QString::fromUtf8((check.out + check.err).right(400));

    const Boxes before = pageBoxes(file);
    const Boxes after = pageBoxes(out);
    // The copy must be readable by pdfinfo, while an original it cannot read only loses the size
    // comparison. Past this point after.pages is at least 1, which compareRenders needs to pick
    // its pages.
    if (after.pages < 1) {
        o.problems << "pdfinfo cannot read the saved file";
        return o;
    }
    if (before.pages >= 0) {
        const QString boxes = compareBoxes(before, after);
        if (!boxes.isEmpty())
            o.problems << boxes;
    }

    const QHash<QString, int> inWords = words(file);
    const QHash<QString, int> outWords = words(out);
    const QString wordProblem = compareWords(inWords, outWords);
    if (!wordProblem.isEmpty()) {
        if (const char *why = knownReason(file, "words"))
            o.notes << wordProblem + " (known: " + why + ")";
        else
            o.problems << wordProblem;
    }

    compareRenders(file, out, after.pages, dir, o);

    // Saving the saved file again: what readers see stays the same.
    const auto second = runProbe({"save", out, again}, 600000);
    if (second.exitCode != 0) {
        o.problems << "second save: " + QString::fromUtf8(second.err.right(300));
        return o;
    }
    // The multisets must be equal here, with none of the 2% allowance that the comparison with the
    // original has.
    if (words(again) != outWords)
        o.problems << "second save changes the words";
    const QString boxes = compareBoxes(after, pageBoxes(again));
    if (!boxes.isEmpty())
        o.problems << "second save: " + boxes;
    // Page 1 of the first save as pdftoppm drew it for the comparison with the original.
    const QString first = dir + "/p1-out";
    if (popplerPage(again, 1, dir + "/again")
        && (QFileInfo::exists(first + ".ppm") || popplerPage(out, 1, first))) {
        const double far = farShare(first + ".ppm", dir + "/again.ppm");
        // The limit is 0.1% instead of 1%, and a comparison that could not be made (-1) counts as
        // a problem too.
        if (far < 0 || far > 0.001)
            o.problems << QString("second save draws page 1 differently: far %1").arg(far);
    }
    // A second save may need fewer objects but not more; growth would mean that each round of
    // saving adds to the file.
    if (trailerSize(again) > trailerSize(out))
        o.problems << QString("second save has %1 objects, the first %2")
                          .arg(trailerSize(again))
                          .arg(trailerSize(out));

    // An encrypted original saved with passwords opens with them in qpdf.
    const auto enc = runTool("qpdf", {"--show-encryption", file}, {}, kToolMs);
    o.encrypted = enc.exitCode == 0 && enc.out.contains("R = ");
    if (o.encrypted) {
        const QString locked = dir + "/locked.pdf";
        const auto r = runProbe(
            {"save", file, locked, "--user", "u(1)", "--owner", "own", "--perms", "print"}, 600000);
        const auto show = runTool("qpdf", {"--password=u(1)", "--show-encryption", locked});
        const auto lockedCheck = runTool("qpdf", {"--password=u(1)", "--check", locked});
        // R = 6 is the AES-256 revision of the standard security handler, so a copy left open or
        // locked with an older revision is reported as well.
        if (r.exitCode != 0 || !show.out.contains("R = 6") || lockedCheck.exitCode != 0)
            o.problems << "saved with passwords: " + QString::fromUtf8(r.err.right(200))
                    + QString::fromUtf8(show.out.left(200) + lockedCheck.out.right(200));
    }
    return o;
}

// One file in 32 of every folder (all of them with SCRIVET_CORPUS_STRIDE=1), at places the
// other whole-corpus checks do not sample.
std::vector<testsupport::CorpusShard> saveShards()
{
    const int stride = testsupport::corpusStride() == 1 ? 1 : testsupport::corpusStride() * 4;
    // With a stride of 32 the sampled places in a folder are 4, 36, 68 and so on; with a stride of
    // 1 they start at 0 and take in every file.
    const int offset = stride == 1 ? 0 : 4;
    const QStringList patterns {"*.pdf", "*.PDF"};
    std::vector<testsupport::CorpusShard> shards;
    for (const QString &folder : testsupport::corpusPdfFolders()) {
        const qsizetype all = testsupport::corpusFiles(folder, patterns).size();
        // Counts the sampled places below all. For 100 files that is 3 (places 4, 36, 68); the
        // 101st file adds place 100 and makes it 4, because the offset 4 is then below the
        // remainder 5.
        const qsizetype files = all / stride + (offset < all % stride ? 1 : 0);
        // Rounds up to shards of about 8 files, so 9 files make 2 shards, and a folder where no
        // place is sampled still gets one.
        const int count = int(qMax<qsizetype>(1, (files + 7) / 8));
        for (int i = 0; i < count; ++i)
            shards.push_back({folder, patterns, i, count, stride, offset});
    }
    return shards;
}

class OracleCorpusSave : public testing::TestWithParam<testsupport::CorpusShard>
{
};

} // namespace

TEST_P(OracleCorpusSave, SavedFilesReadAsTheOriginals)
{
    REQUIRE_CORPUS();
    for (const char *tool : {"qpdf", "pdfinfo", "pdftotext", "pdftoppm", "gs"})
        REQUIRE_TOOL(tool);
    const QStringList files = testsupport::shardFiles(GetParam());
    ASSERT_FALSE(files.isEmpty());
    // The folder's last name and the shard index keep shards apart on disk: index 2 of a folder
    // pdfjs works in save-pdfjs2.
    const QString root = testsupport::tempDir() + "/save-" + GetParam().folder.section('/', -1)
        + QString::number(GetParam().index);
    // Sized before the threads start, so each one writes to elements of its own without a lock and
    // the vector never moves under them.
    std::vector<Outcome> outcomes(size_t(files.size()));
    std::atomic<int> next {0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&] {
            // The atomic increment hands each index to exactly one thread, and a thread that
            // finishes early just takes the next file.
            for (int i = next++; i < files.size(); i = next++) {
                const QString dir = root + "/" + QString::number(i);
                QDir().mkpath(dir);
                outcomes[size_t(i)] = checkFile(files.at(i), dir);
            }
        });
    }
    // The outcomes may be read only after both threads have ended; the joins also make their
    // writes visible here.
    for (std::thread &w : workers)
        w.join();

    int saved = 0, encrypted = 0, compared = 0, within = 0, reading = 0;
    QStringList over;
    for (const Outcome &o : outcomes) {
        saved += o.saved;
        encrypted += o.encrypted;
        compared += o.pagesCompared;
        within += o.pagesWithin;
        reading += o.readingDifferences;
        over << o.pagesOver;
        for (const QString &n : o.notes)
            std::printf("%s: %s\n", qPrintable(QFileInfo(o.file).fileName()), qPrintable(n));
        // EXPECT and not ASSERT, so one bad file does not hide the reports of the others or the
        // summary.
        EXPECT_TRUE(o.problems.isEmpty())
            << qPrintable(o.file) << ":\n  " << qPrintable(o.problems.join("\n  "));
    }
    for (const QString &line : std::as_const(over))
        std::printf("over: %s\n", qPrintable(line));
    std::printf("%d files, %d saved (%d encrypted); pages drawn: %d of %d within the limit, "
                "%d more saved as read where poppler reads the original otherwise\n",
                int(files.size()), saved, encrypted, within, compared, reading);
    // The bound is rounded up, so below 20 compared pages every one must be within the limit (16
    // pages give 15.2, hence 16), and 20 pages allow one over. With no page compared it holds as 0
    // >= 0.
    EXPECT_GE(within, std::ceil(0.95 * compared)) << qPrintable(over.join('\n'));
}

// The shard list is built while gtest registers the tests, before a test body and its
// REQUIRE_CORPUS run.
INSTANTIATE_TEST_SUITE_P(Corpus, OracleCorpusSave, testing::ValuesIn(saveShards()),
                         testsupport::shardName);
