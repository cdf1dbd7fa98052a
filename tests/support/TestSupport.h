#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Helpers shared by every test executable.
namespace testsupport {

// The project's source root.
QString sourceDir();
// Folder of the built executables (scrivet-probe, fonts/, cmaps/).
QString binDir();
// The corpus: $SCRIVET_CORPUS, else shared/corpus beside the source root or one of its
// parents; empty when it is not there.
QString corpusDir();
// Every file below corpusDir()/sub whose name matches one of the patterns, sorted.
QStringList corpusFiles(const QString &sub, const QStringList &patterns = {"*.pdf"});
// A fresh temporary folder that lives until the test program ends.
QString tempDir();

// True under CI=true: a missing outside tool then fails the test instead of skipping it.
bool underCi();
// True when the program can be started (found on PATH or given as a path).
bool haveTool(const QString &program);

struct ToolResult
{
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs a program with arguments, optional standard input, and a time limit.
ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input = {},
                   int timeoutMs = 120000);
// Whether a probe run under AddressSanitizer checks for leaks when it ends. The check scans
// every library's memory at exit (about a quarter of a second a run), so only the walks whose
// job is to find sanitizer reports ask for it; comparisons of output leave it off.
enum class LeakCheck { Off, On };
// The probe's executables: scrivet-probe, which takes every command (and starts the
// executable that serves it), and scrivet-probe-gui, which serves every command but the
// light ones.
enum class ProbeProgram { Light, Gui };
QString probePath(ProbeProgram program);
// The executable to start for a probe command: scrivet-probe, or scrivet-probe-gui straight
// away for a command that is not light (one program start less;
// tools/probe/ProbeCommandTable.h says which). For scripts that run the probe themselves.
QString probePathFor(const QString &command);
// Runs a probe command from the build tree, through probePathFor(args[0]).
ToolResult runProbe(const QStringList &args, int timeoutMs = 120000,
                    LeakCheck leaks = LeakCheck::Off);
// Runs several probe commands of scrivet-probe-gui (each a list of arguments as runProbe
// takes them) in one program start through its batch command, and gives each command's
// result as its own run would: output, error output and exit code. A batch that ends
// abnormally (a crash, a sanitizer report, the time limit) leaves the commands it had not
// finished, and the one it was running, to runs of their own, so that a fault is still
// named by its own command. `timeoutMs` is for the whole batch.
std::vector<ToolResult> runProbeBatch(const QList<QStringList> &commands, int timeoutMs = 600000);
// Runs the given executable of the probe, whichever command it is given.
ToolResult runProbeAs(ProbeProgram program, const QStringList &args, int timeoutMs = 120000,
                      LeakCheck leaks = LeakCheck::Off);

// Writes the PDF to DIR.pdf, draws page 1 with pdftoppm at `dpi` as DIR.ppm and expects the
// loader's drawing of it both ways ("shapes" and "raster") within minPsnr dB of that.
void expectBothModesMatchPdftoppm(const QString &dir, const QByteArray &pdfData, double minPsnr,
                                  int dpi = 72);

// Page 1 of the PDF drawn by Ghostscript at 72 dpi, text and graphics anti-aliased, into OUT.ppm.
ToolResult ghostscriptPage(const QString &pdf, const QString &out);

// Page 1 of the PDF drawn by the loader ("raster" or "shapes") at `dpi` into OUT.ppm, compared
// with the reference image by the probe's raster-diff: the PSNR in dB, or -1 when the drawing or
// the comparison failed (the probe's output then goes to stderr).
double renderPsnr(const QString &pdf, const QString &mode, const QString &out,
                  const QString &reference, int dpi = 72);

// Page 1 of both PDF files drawn by pdftoppm at 72 dpi (as A.ppm and B.ppm): their PSNR in
// dB, 999 for identical pictures, -1 when a drawing or the comparison failed.
double pdftoppmPagePsnr(const QString &a, const QString &b);

// The first sanitizer report (AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer) in
// a program's error output, as an excerpt; empty when there is none.
QByteArray sanitizerReport(const QByteArray &err);
// What went wrong with a run whatever the program: it did not start, timed out, reported a
// sanitizer finding or crashed; empty otherwise.
QByteArray runFailure(const ToolResult &r);
// One probe run of a sanitizer walk, with the leak check: a run that times out is tried once
// more on its own, so that a busy machine is not taken for a hang.
ToolResult runWalkProbe(const QStringList &args, int timeoutMs);
// What went wrong with a walk's probe run: runFailure, an exit code other than 0 (done) or 1
// (the file is refused), or an exit 0 whose output does not start with `prefix` (empty output
// passes when `emptyPasses`); empty when nothing did.
QByteArray walkProblem(const ToolResult &r, const QByteArray &prefix, bool emptyPasses = false);

// Runs work(i) for i in 0..count-1 on a few threads (half the cores, 1 to 4).
void runParallel(int count, const std::function<void(int)> &work);

QByteArray readFile(const QString &path);
// A PDF file's bytes with each object stream replaced by the objects it holds, each as
// "n 0 obj\n" body "\nendobj\n", and the cross-reference stream left out: the text that
// byte-level checks of a saved file look through.
QByteArray unpackedPdf(const QByteArray &file);
// unpackedPdf of a file.
QByteArray readPdf(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

// Records a test kind; use SCRIVET_TEST_KIND below rather than calling this.
bool registerTestKind(const char *key, const char *labels, int timeoutSeconds, const char *file,
                      int line);

// One CTest entry of a corpus check: of the files of a corpus folder whose sorted position
// is `offset` modulo `stride` (the sample), every `count`-th one starting at `index`.
// Spreading the files by index keeps shards even and places a file added later.
struct CorpusShard
{
    QString folder; // below corpusDir(), e.g. "pdf/qpdf"
    QStringList patterns; // file names taken
    int index = 0;
    int count = 1;
    int stride = 1;
    int offset = 0;
};
// The folders of real PDF files that the corpus checks walk (large/ stays out).
QStringList corpusPdfFolders();
// One file in this many is taken by a sampled corpus check: SCRIVET_CORPUS_STRIDE, else 16
// (1 takes every file), so that the whole suite fits two busy cores.
int corpusStride();
// A check's own stride `base`, chosen for a stride of 8, scaled by corpusStride() (at least 1):
// SCRIVET_CORPUS_STRIDE=1 takes eight times as many files.
int scaledCorpusStride(int base);
// Shards of about `filesPerShard` files for each folder (at least one per folder, so that a
// missing corpus still fails under CI instead of leaving no test at all). A `sample` of 0 or
// more makes the check sampled: it takes the files whose position is `sample` modulo
// corpusStride(); the whole-corpus checks use samples 0, 1, 2 and 3, so that together they
// reach a different half of the files each. A negative sample takes every file.
std::vector<CorpusShard> corpusShards(int filesPerShard,
                                      const QStringList &folders = corpusPdfFolders(),
                                      const QStringList &patterns = {"*.pdf", "*.PDF"},
                                      int sample = -1);
// A sampled check over every folder of real PDF files.
std::vector<CorpusShard> sampledCorpusShards(int sample, int filesPerShard);
// The files of one shard, sorted.
QStringList shardFiles(const CorpusShard &shard);
// Test-name suffix of a shard: "qpdf_3of12".
std::string shardName(const testing::TestParamInfo<CorpusShard> &info);
// gtest prints a shard as its name in failure messages.
void PrintTo(const CorpusShard &shard, std::ostream *os);

// A time limit for one file of a corpus check that runs in this process. When the work on
// the file outlives the limit, the file is named on the error output and the test program
// ends, so that a hang points at its input instead of only at the whole test's limit.
class FileDeadline
{
public:
    FileDeadline(const QString &file, int seconds);
    ~FileDeadline();
    FileDeadline(const FileDeadline &) = delete;
    FileDeadline &operator=(const FileDeadline &) = delete;

private:
    struct State;
    State *m_state;
};

// One page as pdftotext -bbox-layout sees it: its size and its text lines (words joined by
// one blank), in reading order.
struct TextLinesPage
{
    double width = 0;
    double height = 0;
    QStringList lines;
};
// The first maxPages pages of a PDF file through pdftotext -bbox-layout; false when the tool
// fails or finds no page.
bool pdftotextLines(const QString &file, int maxPages, QList<TextLinesPage> &pages);
// Up to three distinct words of four or more letters from the lines: from the start, the
// middle and the end of the text.
QStringList sampleWords(const QList<TextLinesPage> &pages);

} // namespace testsupport

// Test kinds. CTest labels and time limits come from this marker, never from test names.
// A test without a marker is `unit` with a 60 s limit. Put the marker in the test's file, at
// namespace scope:
//
//     SCRIVET_TEST_KIND("OracleRaster", "oracle", 300);                  // a whole suite
//     SCRIVET_TEST_KIND("CryptDecryptor.ParallelDecryption", "unit threads", 60); // one test
//
// The key is a suite (for a parameterised or typed suite its own name, without the instance
// prefix or the type index) or Suite.Test; a test's own marker wins over its suite's.
// Labels, separated by spaces:
//   unit     fast, self-contained
//   gui      needs the Qt GUI (runs offscreen)
//   oracle   runs an outside tool (qpdf, pdftoppm, jbig2dec, ...)
//   corpus   reads ../shared/corpus
//   threads  exercises several threads; CI also runs these under ThreadSanitizer
// The limit is in seconds for one CTest entry; choose about three times what the test takes
// on a busy two-core machine under the sanitizers. The build lists every test with its kind
// and stops on a marker that names no test or an unknown label.
#define SCRIVET_TEST_KIND(key, labels, seconds)                                                    \
    [[maybe_unused]] static const bool SCRIVET_TEST_KIND_NAME(__COUNTER__)                         \
        = testsupport::registerTestKind(key, labels, seconds, __FILE__, __LINE__)
#define SCRIVET_TEST_KIND_NAME(n) SCRIVET_TEST_KIND_NAME2(n)
#define SCRIVET_TEST_KIND_NAME2(n) scrivetTestKind##n

// Skips the test (or fails it under CI=true) when an outside tool is missing.
#define REQUIRE_TOOL(program)                                                                      \
    do {                                                                                           \
        if (!testsupport::haveTool(program)) {                                                     \
            if (testsupport::underCi())                                                            \
                FAIL() << "required tool missing: " << qPrintable(QString(program));               \
            GTEST_SKIP() << "tool missing: " << qPrintable(QString(program));                      \
        }                                                                                          \
    } while (0)

// Skips the test when the shared corpus is not beside the source tree (fails under CI).
#define REQUIRE_CORPUS()                                                                           \
    do {                                                                                           \
        if (testsupport::corpusDir().isEmpty()) {                                                  \
            if (testsupport::underCi())                                                            \
                FAIL() << "corpus missing";                                                        \
            GTEST_SKIP() << "corpus missing";                                                      \
        }                                                                                          \
    } while (0)
