#include "support/TestSupport.h"
#include "support/TestKind.h"

#include "probe/ProbeCommandTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

QString sourceDir()
{
    return QString::fromUtf8(SCRIVET_SOURCE_DIR);
}

QString binDir()
{
    return QString::fromUtf8(SCRIVET_BIN_DIR);
}

QString corpusDir()
{
    // SCRIVET_CORPUS names the corpus outright; otherwise it is shared/corpus beside the
    // source tree or beside one of its parents (a clone may sit a few folders deeper).
    const QString named = qEnvironmentVariable("SCRIVET_CORPUS");
    if (!named.isEmpty())
        return QDir(named).exists() ? QDir(named).canonicalPath() : QString();
    QDir up(sourceDir());
    for (int depth = 0; depth < 8; ++depth) {
        if (!up.cdUp())
            break;
        const QDir dir(up.filePath("shared/corpus"));
        if (dir.exists())
            return dir.canonicalPath();
    }
    return QString();
}

QStringList corpusFiles(const QString &sub, const QStringList &patterns)
{
    // Every test program lists the corpus folders at start (the shards of its corpus
    // suites), once per suite: the listings are kept for the life of the process.
    static std::mutex lock;
    static QHash<QString, QStringList> *cache = new QHash<QString, QStringList>;
    const QString key = sub + QLatin1Char('\n') + patterns.join(QLatin1Char('\n'));
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = cache->constFind(key); it != cache->constEnd())
        return *it;
    QStringList files;
    const QString base = corpusDir();
    if (!base.isEmpty()) {
        QDirIterator it(base + "/" + sub, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
    }
    cache->insert(key, files);
    return files;
}

QString tempDir()
{
    // One directory per test process, removed with everything in it when the process exits;
    // every call gets a fresh subdirectory so that fixtures never collide.
    static QTemporaryDir dir;
    QDir d(dir.path());
    static std::atomic<int> counter = 0;
    const QString sub = QString("t%1").arg(++counter);
    d.mkpath(sub);
    return d.filePath(sub);
}

void expectBothModesMatchPdftoppm(const QString &dir, const QByteArray &pdfData, double minPsnr)
{
    const QString pdf = dir + ".pdf";
    ASSERT_TRUE(writeFile(pdf, pdfData));
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", pdf, dir}).exitCode, 0);
    for (const char *mode : {"shapes", "raster"}) {
        SCOPED_TRACE(mode);
        EXPECT_GE(renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"), minPsnr);
    }
}

ToolResult ghostscriptPage(const QString &pdf, const QString &out)
{
    return runTool("gs",
                   {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                    "-dFirstPage=1", "-dLastPage=1", "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                    "-sOutputFile=" + out, pdf});
}

double renderPsnr(const QString &pdf, const QString &mode, const QString &out,
                  const QString &reference)
{
    const ToolResult drawn
        = runProbe({"render", pdf, "1", "--dpi", "72", "--out", out, "--mode", mode});
    if (drawn.exitCode != 0) {
        std::fprintf(stderr, "render %s: %s\n", qPrintable(mode), drawn.err.constData());
        return -1;
    }
    const ToolResult diff = runProbe({"raster-diff", out, reference});
    static const QRegularExpression psnr("psnr=([0-9.]+)");
    const auto m = psnr.match(QString::fromLatin1(diff.out));
    std::printf("%s: %s\n", qPrintable(mode), diff.out.trimmed().constData());
    if (!m.hasMatch()) {
        std::fprintf(stderr, "raster-diff: %s %s\n", diff.out.constData(), diff.err.constData());
        return -1;
    }
    return m.captured(1).toDouble();
}

bool underCi()
{
    return qgetenv("CI") == "true";
}

bool haveTool(const QString &program)
{
    if (program.contains('/'))
        return QFile::exists(program);
    return !QStandardPaths::findExecutable(program).isEmpty();
}

namespace {

ToolResult runProcess(const QString &program, const QStringList &args, const QByteArray &input,
                      int timeoutMs, const QProcessEnvironment *env)
{
    ToolResult result;
    QProcess proc;
    if (env)
        proc.setProcessEnvironment(*env);
    proc.start(program, args);
    if (!proc.waitForStarted(10000))
        return result;
    result.started = true;
    if (!input.isEmpty())
        proc.write(input);
    proc.closeWriteChannel();
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        proc.waitForFinished(5000);
        result.exitCode = -2;
    } else {
        result.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -3;
    }
    result.out = proc.readAllStandardOutput();
    result.err = proc.readAllStandardError();
    return result;
}

} // namespace

ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input,
                   int timeoutMs)
{
    return runProcess(program, args, input, timeoutMs, nullptr);
}

QString probePath(ProbeProgram program)
{
    return binDir() + "/"
        + (program == ProbeProgram::Light ? QStringLiteral("scrivet-probe")
                                          : QString::fromLatin1(kProbeGuiName));
}

QString probePathFor(const QString &command)
{
    // A command that the light executable would hand over goes straight to the other one:
    // under the sanitizers each start of the light executable costs a fifth of a second, and
    // the suite runs several hundred such commands.
    const ProbeCommandInfo *info = findProbeCommand(command.toUtf8().constData());
    return probePath(info && !info->light ? ProbeProgram::Gui : ProbeProgram::Light);
}

namespace {

ToolResult runProbeProgram(const QString &program, const QStringList &args, int timeoutMs,
                           LeakCheck leaks)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString options = env.value("ASAN_OPTIONS");
    options.remove(QRegularExpression("(^|:)detect_leaks=[^:]*"));
    options += QString(options.isEmpty() ? "" : ":")
        + "detect_leaks=" + (leaks == LeakCheck::On ? "1" : "0");
    env.insert("ASAN_OPTIONS", options);
    return runProcess(program, args, {}, timeoutMs, &env);
}

} // namespace

ToolResult runProbe(const QStringList &args, int timeoutMs, LeakCheck leaks)
{
    return runProbeProgram(probePathFor(args.value(0)), args, timeoutMs, leaks);
}

ToolResult runProbeAs(ProbeProgram program, const QStringList &args, int timeoutMs, LeakCheck leaks)
{
    return runProbeProgram(probePath(program), args, timeoutMs, leaks);
}

QByteArray sanitizerReport(const QByteArray &err)
{
    for (const char *marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:", "ERROR: UndefinedBehaviorSanitizer"}) {
        const qsizetype at = err.indexOf(marker);
        if (at >= 0)
            return err.mid(at, 400);
    }
    return {};
}

QByteArray runFailure(const ToolResult &r)
{
    if (!r.started)
        return "did not start";
    if (r.exitCode == -2)
        return "timed out";
    const QByteArray report = sanitizerReport(r.err);
    if (!report.isEmpty())
        return "sanitizer report: " + report;
    if (r.exitCode == -3)
        return "crashed";
    return {};
}

ToolResult runWalkProbe(const QStringList &args, int timeoutMs)
{
    ToolResult r = runProbe(args, timeoutMs, LeakCheck::On);
    if (r.exitCode == -2)
        r = runProbe(args, timeoutMs, LeakCheck::On);
    return r;
}

QByteArray walkProblem(const ToolResult &r, const QByteArray &prefix, bool emptyPasses)
{
    const QByteArray failure = runFailure(r);
    if (!failure.isEmpty())
        return failure;
    if (r.exitCode != 0 && r.exitCode != 1)
        return "exit code " + QByteArray::number(r.exitCode) + ": " + r.err.right(300);
    if (r.exitCode == 0 && !(emptyPasses && r.out.isEmpty()) && !r.out.startsWith(prefix))
        return "unexpected output: " + r.out.left(200);
    return {};
}

void runParallel(int count, const std::function<void(int)> &work)
{
    std::atomic<int> next {0};
    std::vector<std::thread> threads;
    const int n = qBound(1, int(std::thread::hardware_concurrency()) / 2, 4);
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                work(i);
        });
    }
    for (auto &t : threads)
        t.join();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size() && f.flush();
}

std::vector<TestKind> &testKinds()
{
    static std::vector<TestKind> kinds;
    return kinds;
}

bool registerTestKind(const char *key, const char *labels, int timeoutSeconds, const char *file,
                      int line)
{
    testKinds().push_back({key, labels, timeoutSeconds, file, line});
    return true;
}

QStringList corpusPdfFolders()
{
    return {"pdf/differences", "pdf/pdfjs", "pdf/qpdf", "pdf/safedocs", "pdf/verapdf"};
}

int corpusStride()
{
    bool ok = false;
    const int stride = qEnvironmentVariableIntValue("SCRIVET_CORPUS_STRIDE", &ok);
    return ok && stride >= 1 ? stride : 8;
}

std::vector<CorpusShard> corpusShards(int filesPerShard, const QStringList &folders,
                                      const QStringList &patterns, int sample)
{
    const int stride = sample < 0 ? 1 : corpusStride();
    const int offset = sample < 0 ? 0 : sample % stride;
    std::vector<CorpusShard> shards;
    for (const QString &folder : folders) {
        const qsizetype all = corpusFiles(folder, patterns).size();
        const qsizetype files = all / stride + (offset < all % stride ? 1 : 0);
        const int count = int(qMax<qsizetype>(1, (files + filesPerShard - 1) / filesPerShard));
        for (int i = 0; i < count; ++i)
            shards.push_back({folder, patterns, i, count, stride, offset});
    }
    return shards;
}

std::vector<CorpusShard> sampledCorpusShards(int sample, int filesPerShard)
{
    return corpusShards(filesPerShard, corpusPdfFolders(), {"*.pdf", "*.PDF"}, sample);
}

QStringList shardFiles(const CorpusShard &shard)
{
    const QStringList all = corpusFiles(shard.folder, shard.patterns);
    QStringList sample;
    for (qsizetype i = shard.offset; i < all.size(); i += shard.stride)
        sample << all.at(i);
    QStringList files;
    for (qsizetype i = shard.index; i < sample.size(); i += shard.count)
        files << sample.at(i);
    return files;
}

std::string shardName(const testing::TestParamInfo<CorpusShard> &info)
{
    const CorpusShard &s = info.param;
    QString name = s.folder.section('/', -1);
    name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    return QString("%1_%2of%3").arg(name).arg(s.index + 1).arg(s.count).toStdString();
}

void PrintTo(const CorpusShard &shard, std::ostream *os)
{
    *os << qPrintable(shard.folder) << " shard " << shard.index + 1 << " of " << shard.count;
}

struct FileDeadline::State
{
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;
};

FileDeadline::FileDeadline(const QString &file, int seconds)
    : m_state(new State)
{
    const std::string name = file.toStdString();
    m_state->watcher = std::thread([state = m_state, name, seconds] {
        std::unique_lock<std::mutex> guard(state->lock);
        if (state->wake.wait_for(guard, std::chrono::seconds(seconds),
                                 [state] { return state->done; }))
            return;
        std::fprintf(stderr, "\nFILE TIME LIMIT: %s still running after %d s\n", name.c_str(),
                     seconds);
        std::fflush(stderr);
        std::_Exit(3);
    });
}

FileDeadline::~FileDeadline()
{
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->done = true;
    }
    m_state->wake.notify_all();
    m_state->watcher.join();
    delete m_state;
}

bool pdftotextLines(const QString &file, int maxPages, QList<TextLinesPage> &pages)
{
    const ToolResult r = runTool(
        "pdftotext", {"-bbox-layout", "-l", QString::number(maxPages), file, "-"}, {}, 30000);
    if (r.exitCode != 0)
        return false;
    QXmlStreamReader xml(r.out);
    QStringList words;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("page")) {
            TextLinesPage p;
            p.width = xml.attributes().value("width").toDouble();
            p.height = xml.attributes().value("height").toDouble();
            pages << p;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("line")) {
            words.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("word")) {
            words << xml.readElementText();
        } else if (xml.isEndElement() && xml.name() == QLatin1String("line") && !pages.isEmpty()) {
            pages.last().lines << words.join(' ');
        }
    }
    return !xml.hasError() && !pages.isEmpty();
}

QStringList sampleWords(const QList<TextLinesPage> &pages)
{
    QStringList all;
    for (const TextLinesPage &p : pages) {
        for (const QString &line : p.lines) {
            for (const QString &w : line.split(' ', Qt::SkipEmptyParts)) {
                if (w.size() >= 4
                    && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); }))
                    all << w;
            }
        }
    }
    QStringList picked;
    if (all.isEmpty())
        return picked;
    for (qsizetype i : {qsizetype(0), all.size() / 2, all.size() - 1})
        if (!picked.contains(all.at(i), Qt::CaseInsensitive))
            picked << all.at(i);
    return picked;
}

} // namespace testsupport
