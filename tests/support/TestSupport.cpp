/*
 * Gives the test programs their common ground: corpus listings cut into shards, temporary files,
 * runs of outside tools and of the probe, image comparison and PDF text helpers. Program runs go
 * through runProcess(), which reports a time-out or a crash as a negative exit code; runFailure()
 * and the tool cache rely on those codes. runToolCached() and the probe functions sit on top of
 * it, and the comparison helpers on top of those. The corpus listings, the temporary folder and
 * the test kinds are held once per process in function statics.
 */
#include "support/TestSupport.h"
#include "support/TestKind.h"
#include "support/ToolCache.h"

#include "probe/ProbeCommandTable.h"
#include "probe/RasterCompare.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <cctype>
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
    // A named folder that does not exist gives an empty path and no search, so a wrong setting
    // shows as a missing corpus and not as another one.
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

namespace {

// Every file below `dir` whose name matches one of the patterns, as QDirIterator lists them
// with QDir::Files and Subdirectories: names match without regard to case, hidden files and
// folders are left out, a link to a file counts and a link to a folder is not followed.
// Every test program lists the corpus when it starts (the shards of its corpus suites are
// counted then), once for each of its tests: a plain directory walk costs a few
// milliseconds there, where QDirIterator's file information under the sanitizers took a
// tenth of a second or more of every test's start.
void listFiles(const QByteArray &dir, const std::vector<QByteArray> &patterns, QStringList &out)
{
    DIR *d = opendir(dir.constData());
    if (!d)
        return;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const QByteArray path = dir + '/' + e->d_name;
        bool isDir = e->d_type == DT_DIR;
        bool isFile = e->d_type == DT_REG;
        // A link, or an entry for which the file system gives no type, needs a stat() to learn
        // what it is. If that fails, as for a dangling link, the entry is left out.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (stat(path.constData(), &st) != 0)
                continue;
            isFile = S_ISREG(st.st_mode);
            isDir = S_ISDIR(st.st_mode) && e->d_type == DT_UNKNOWN;
        }
        if (isDir) {
            listFiles(path, patterns, out);
        } else if (isFile) {
            for (const QByteArray &p : patterns) {
                // The break keeps a file that fits several patterns from being listed twice: with
                // case ignored, x.pdf fits both *.pdf and *.PDF.
                if (fnmatch(p.constData(), e->d_name, FNM_CASEFOLD) == 0) {
                    out << QFile::decodeName(path);
                    break;
                }
            }
        }
    }
    closedir(d);
}

} // namespace

// Gives the files below one corpus folder in sorted order. An absent corpus gives an empty list,
// and that is cached too, so files added later are not seen by this process.
QStringList corpusFiles(const QString &sub, const QStringList &patterns)
{
    // Every test program lists the corpus folders at start (the shards of its corpus
    // suites), once per suite: the listings are kept for the life of the process.
    static std::mutex lock;
    // Allocated and never deleted, so that the cache outlives the statics destroyed at exit.
    static QHash<QString, QStringList> *cache = new QHash<QString, QStringList>;
    const QString key = sub + QLatin1Char('\n') + patterns.join(QLatin1Char('\n'));
    std::lock_guard<std::mutex> guard(lock);
    if (const auto it = cache->constFind(key); it != cache->constEnd())
        return *it;
    QStringList files;
    const QString base = corpusDir();
    if (!base.isEmpty()) {
        std::vector<QByteArray> names;
        for (const QString &p : patterns)
            names.push_back(QFile::encodeName(p));
        listFiles(QFile::encodeName(base + "/" + sub), names, files);
        // readdir() gives no fixed order, while shards pick files by their place in this list:
        // without the sort, two processes could run one file twice and miss another.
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

// Holds page 1, drawn in each probe mode, against pdftoppm's picture. The files are named after
// dir: for /tmp/t1 they are t1.pdf, the reference t1.ppm, t1-shapes.ppm and t1-raster.ppm, all in
// /tmp. The ASSERT macros return from this function only, so the caller goes on after a failure.
void expectBothModesMatchPdftoppm(const QString &dir, const QByteArray &pdfData, double minPsnr,
                                  int dpi)
{
    const QString pdf = dir + ".pdf";
    ASSERT_TRUE(writeFile(pdf, pdfData));
    ASSERT_EQ(runTool("pdftoppm", {"-r", QString::number(dpi), "-singlefile", pdf, dir}).exitCode,
              0);
    for (const char *mode : {"shapes", "raster"}) {
        SCOPED_TRACE(mode);
        EXPECT_GE(renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm", dpi), minPsnr);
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
                  const QString &reference, int dpi)
{
    const ToolResult drawn = runProbe(
        {"render", pdf, "1", "--dpi", QString::number(dpi), "--out", out, "--mode", mode});
    if (drawn.exitCode != 0) {
        std::fprintf(stderr, "render %s: %s\n", qPrintable(mode), drawn.err.constData());
        return -1;
    }
    const ToolResult diff = rasterDiff(out, reference);
    static const QRegularExpression psnr("psnr=([0-9.]+)");
    const auto m = psnr.match(QString::fromLatin1(diff.out));
    std::printf("%s: %s\n", qPrintable(mode), diff.out.trimmed().constData());
    if (!m.hasMatch()) {
        std::fprintf(stderr, "raster-diff: %s %s\n", diff.out.constData(), diff.err.constData());
        return -1;
    }
    return m.captured(1).toDouble();
}

// Each file serves as its own output root, so a.pdf is drawn to a.pdf.ppm beside it and the folder
// must be writable. A figure of "inf" gives 999, a number that passes a minimum; -1 stands for a
// failed run or a missing figure.
double pdftoppmPagePsnr(const QString &a, const QString &b)
{
    for (const QString &f : {a, b}) {
        if (runTool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", f, f}).exitCode
            != 0)
            return -1;
    }
    const ToolResult diff = rasterDiff(a + ".ppm", b + ".ppm");
    static const QRegularExpression psnr("psnr=([0-9.]+|inf)");
    const auto m = psnr.match(QString::fromLatin1(diff.out));
    if (!m.hasMatch())
        return -1;
    return m.captured(1) == "inf" ? 999 : m.captured(1).toDouble();
}

// Compares two images in this process, or through the probe's raster-diff command when one of them
// is in another format. Both ways give a ToolResult, so a caller need not know which was taken.
ToolResult rasterDiff(const QString &a, const QString &b, const RasterDiffBoxes &outside)
{
    int wa = 0, ha = 0, wb = 0, hb = 0;
    QByteArray pa, pb;
    const ProbeImageRead ra = readBinaryPpm(a, &wa, &ha, &pa);
    const ProbeImageRead rb = readBinaryPpm(b, &wb, &hb, &pb);
    if (ra == ProbeImageRead::OtherFormat || rb == ProbeImageRead::OtherFormat) {
        QStringList args {"raster-diff", a, b};
        QStringList boxes;
        for (const auto &box : outside) {
            for (long long v : box)
                boxes << QString::number(v);
        }
        if (!boxes.isEmpty())
            args << "--outside" << boxes.join(',');
        return runProbe(args);
    }
    ToolResult r;
    r.started = true;
    if (ra != ProbeImageRead::Ok || rb != ProbeImageRead::Ok) {
        r.exitCode = 1;
        r.err = "cannot read the images\n";
        return r;
    }
    r.exitCode = 0;
    r.out = rasterDiffFigures(pa, wa, ha, pb, wb, hb, outside).toUtf8() + '\n';
    return r;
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

// SCRIVET_RUN_LOG names a file to which every program run of the tests adds a line: its
// wall time in milliseconds, its exit code, the program and its arguments. Summed by program
// and command, it shows where a test's time goes.
void logRun(const QElapsedTimer &clock, const ToolResult &r, const QString &program,
            const QStringList &args)
{
    static const QString path = qEnvironmentVariable("SCRIVET_RUN_LOG");
    if (path.isEmpty())
        return;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    QFile log(path);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QString("%1 %2 %3 %4\n")
                      .arg(clock.elapsed())
                      .arg(r.exitCode)
                      .arg(program, args.join(' '))
                      .toUtf8());
}

#if defined(__SANITIZE_THREAD__)
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): until the exec the child runs
// in the parent's memory and with the starting thread's thread-local storage, and the calls
// ThreadSanitizer intercepts there change the parent's own record of that thread. The
// parent's later locks are then not seen, and a correct handover between two threads is
// reported as a race. Under ThreadSanitizer the tools are started with fork(), which it
// follows.
ToolResult forkProcess(const QString &program, const QStringList &args, const QByteArray &input,
                       int timeoutMs, const QProcessEnvironment *env)
{
    ToolResult result;
    const QString exe = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return result;
    // Everything the child needs is made before the fork.
    std::vector<QByteArray> argBytes {QFile::encodeName(exe)};
    for (const QString &a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    std::vector<char *> envp;
    if (env) {
        for (const QString &e : env->toStringList())
            envBytes.push_back(e.toLocal8Bit());
        for (QByteArray &e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // Three pipes carry standard input, output and error; the fourth, failed, tells whether the
    // exec worked. O_CLOEXEC makes the exec close the child's originals, while the copies that
    // dup2() puts on 0, 1 and 2 stay open.
    int in[2], out[2], err[2], failed[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0
        || pipe2(failed, O_CLOEXEC) != 0)
        return result;
    const pid_t pid = fork();
    // Between fork and exec the child may make only async-signal-safe calls, because another
    // thread may have held a lock, such as the allocator's, at the fork.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (env)
            execve(argv[0], argv.data(), envp.data());
        else
            execv(argv[0], argv.data());
        const int e = errno;
        (void)!write(failed[1], &e, sizeof e);
        _exit(127);
    }
    // The parent gives up the child's ends. While it held out[1], err[1] or failed[1], its own
    // reads would never see the end of the stream.
    for (int fd : {in[0], out[1], err[1], failed[1]})
        close(fd);
    // The read waits until the child's fate is known: a successful exec closes the pipe and gives
    // 0 bytes, a failed one gives the errno. In the second case the program counts as not started.
    int execError = 0;
    const bool execFailed
        = pid > 0 && read(failed[0], &execError, sizeof execError) == sizeof execError;
    close(failed[0]);
    if (pid < 0 || execFailed) {
        for (int fd : {in[1], out[0], err[0]})
            close(fd);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        return result;
    }
    result.started = true;
    // Standard input, output and error go on together, so that a child that writes much
    // before reading all its input never blocks on a full pipe.
    signal(SIGPIPE, SIG_IGN);
    // A blocking write would keep this loop from reading the child's output. With SIGPIPE ignored,
    // writing to a child that has closed its input fails with an error, which closes in[1] below.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    qsizetype written = 0;
    if (input.isEmpty()) {
        close(in[1]);
        in[1] = -1;
    }
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    while (out[0] >= 0 || err[0] >= 0) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // poll() passes over entries with a negative descriptor, which is how a closed stream
        // drops out.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, 3, int(std::min<qint64>(left, 1000))) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            int &fd = i == 0 ? out[0] : err[0];
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in[1], input.constData() + written, input.size() - written);
            if (n > 0)
                written += n;
            // Closing the input once all of it is written gives the child its end of file. EAGAIN
            // and EINTR only mean that the next round tries again.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    for (int fd : {in[1], out[0], err[0]}) {
        if (fd >= 0)
            close(fd);
    }
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // -2 stands for a time-out and -3 for death by a signal, the same codes that runProcess()
    // gives with QProcess.
    result.exitCode = timedOut ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    return result;
}
#endif

// Runs a program and collects its output. A program that cannot be started leaves started false.
// Exit code -2 means it timed out and -3 that it crashed; other values are the program's own. A
// null env hands on the environment of this process.
ToolResult runProcess(const QString &program, const QStringList &args, const QByteArray &input,
                      int timeoutMs, const QProcessEnvironment *env)
{
    QElapsedTimer clock;
    clock.start();
#if defined(__SANITIZE_THREAD__)
    ToolResult forked = forkProcess(program, args, input, timeoutMs, env);
    logRun(clock, forked, program, args);
    return forked;
#else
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
    // Standard input closes after the pending data is written. A tool that reads to the end of its
    // input would otherwise wait until the time-out.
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
    logRun(clock, result, program, args);
    return result;
#endif
}

} // namespace

ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input,
                   int timeoutMs)
{
    return runProcess(program, args, input, timeoutMs, nullptr);
}

namespace {

// The folder of the tool cache, or empty when caching is off.
QString toolCacheDir()
{
    const QString named = qEnvironmentVariable("SCRIVET_TOOL_CACHE");
    if (named == QLatin1String("off"))
        return QString();
    const QString dir = named.isEmpty() ? binDir() + "/../tool-cache" : named;
    return QDir().mkpath(dir) ? QDir(dir).absolutePath() : QString();
}

// What identifies an installed file for the cache key: its path, size and change time.
QByteArray fileStamp(const QString &path)
{
    const QFileInfo info(path);
    return (info.canonicalFilePath() + ' ' + QString::number(info.size()) + ' '
            + QString::number(info.lastModified().toMSecsSinceEpoch()))
        .toUtf8();
}

QByteArray contentHash(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return "unreadable";
    return hash.result().toHex();
}

// The cache key of a run: tool, installed packages, arguments (files by contents and name,
// outputs without their folder) and standard input.
QByteArray toolKey(const QString &program, const QStringList &args, const QStringList &outputs,
                   const QByteArray &input)
{
    const QString exe = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    // The first line is hashed with the rest, so changing it makes every older entry miss. The
    // dpkg status file changes when packages are installed or upgraded, which covers a tool whose
    // own file stays the same while a library it uses changes.
    QByteArray key
        = "tool-cache 1\n" + fileStamp(exe) + '\n' + fileStamp("/var/lib/dpkg/status") + '\n';
    QStringList folders;
    for (const QString &out : outputs)
        folders << QFileInfo(out).absolutePath();
    for (QString arg : args) {
        if (outputs.contains(arg)) {
            key += "out " + QFileInfo(arg).fileName().toUtf8() + '\n';
            continue;
        }
        const QFileInfo info(arg);
        if (!arg.isEmpty() && info.isFile()) {
            key += "file " + info.fileName().toUtf8() + ' ' + contentHash(arg) + '\n';
            continue;
        }
        // An output folder can also stand inside an argument, as in -sOutputFile=/tmp/t3/a.ppm. It
        // is replaced by a fixed word, since temporary folders differ from run to run and would
        // make every key new.
        for (const QString &folder : folders)
            arg.replace(folder, QLatin1String("<out>"));
        key += "arg " + arg.toUtf8() + '\n';
    }
    key += "input " + QCryptographicHash::hash(input, QCryptographicHash::Sha1).toHex();
    return QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
}

// Removes entries nobody has used for two weeks, at most once a day.
void pruneToolCache(const QString &dir)
{
    const QString stamp = dir + "/pruned";
    const QDateTime now = QDateTime::currentDateTime();
    if (QFileInfo(stamp).exists() && QFileInfo(stamp).lastModified().secsTo(now) < 86400)
        return;
    writeFile(stamp, QByteArray());
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // An entry's age is the modification time of its result file. A folder without one, such
        // as the staging folder of a run that was killed, goes after one day (86400 seconds).
        const QFileInfo used(entry.filePath() + "/result");
        if (!used.exists() ? entry.lastModified().secsTo(now) > 86400
                           : used.lastModified().secsTo(now) > 14 * 86400)
            QDir(entry.filePath()).removeRecursively();
    }
}

} // namespace

// Runs a tool, or hands back the kept result of an equal run. The outputs must name every file the
// tool writes, because a file left out would be missing after a hit. A tool that reads something
// toolKey() does not cover, such as a file named inside another file, needs runTool() instead.
ToolResult runToolCached(const QString &program, const QStringList &args,
                         const QStringList &outputs, int timeoutMs, const QByteArray &input)
{
    const QString dir = toolCacheDir();
    if (dir.isEmpty())
        return runTool(program, args, input, timeoutMs);
    static std::once_flag pruned;
    std::call_once(pruned, [&] { pruneToolCache(dir); });
    const QString entry = dir + "/" + QString::fromLatin1(toolKey(program, args, outputs, input));
    // The result file holds the exit code and the number of outputs, as in "0 2". A missing file
    // reads as empty and splits into one field, which is a miss.
    const QByteArray result = readFile(entry + "/result");
    const QList<QByteArray> fields = result.split(' ');
    if (fields.size() == 2 && fields.at(1).toInt() == outputs.size()) {
        // A hit: the outputs it kept go where this run would have written them (an output
        // the tool did not write is removed, as the tool would have left none).
        ToolResult r;
        r.started = true;
        r.exitCode = fields.at(0).toInt();
        r.out = readFile(entry + "/out");
        r.err = readFile(entry + "/err");
        bool complete = true;
        for (qsizetype i = 0; i < outputs.size(); ++i) {
            // QFile::copy() refuses to overwrite, so the old file goes first. Outputs are kept as
            // o0, o1 and so on by their place in the list; if a copy fails, the tool is run after
            // all.
            QFile::remove(outputs.at(i));
            const QString kept = entry + "/o" + QString::number(i);
            if (QFile::exists(kept) && !QFile::copy(kept, outputs.at(i)))
                complete = false;
        }
        if (complete) {
            QFile(entry + "/result")
                .setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
            return r;
        }
    }
    // A file left from before would otherwise be taken for an output of this run and kept.
    for (const QString &out : outputs)
        QFile::remove(out);
    const ToolResult r = runTool(program, args, input, timeoutMs);
    // Time-outs and crashes are not kept: they may come from a busy machine, and the cache would
    // then repeat them.
    if (!r.started || r.exitCode < 0)
        return r;
    // Written under a temporary name and renamed into place, so that tests running side by
    // side never read half an entry; when another run stored it first, that entry stays.
    QTemporaryDir staging(dir + "/staging-XXXXXX");
    staging.setAutoRemove(true);
    bool ok = staging.isValid() && writeFile(staging.filePath("out"), r.out)
        && writeFile(staging.filePath("err"), r.err);
    for (qsizetype i = 0; ok && i < outputs.size(); ++i) {
        if (QFile::exists(outputs.at(i)))
            ok = QFile::copy(outputs.at(i), staging.filePath("o" + QString::number(i)));
    }
    ok = ok
        && writeFile(staging.filePath("result"),
                     QByteArray::number(r.exitCode) + ' ' + QByteArray::number(outputs.size()));
    // rename() onto a folder with files in it fails, which is how the first stored entry stays. On
    // success the staging path is gone, so its automatic removal is turned off; on failure it is
    // cleared away.
    if (ok
        && std::rename(QFile::encodeName(staging.path()).constData(),
                       QFile::encodeName(entry).constData())
            == 0)
        staging.setAutoRemove(false);
    return r;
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
    // Takes out a detect_leaks setting and adds the one asked for, keeping the other options: with
    // leaks off, "abort_on_error=1:detect_leaks=1" becomes "abort_on_error=1:detect_leaks=0".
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

// Runs many commands in one process of the GUI probe and gives one result per command, in the
// order given. When the batch fails as a whole, none of its output is used and each command is run
// alone. When only the marks break off, the commands from that point on are run alone.
std::vector<ToolResult> runProbeBatch(const QList<QStringList> &commands, int timeoutMs)
{
    std::vector<ToolResult> results;
    if (commands.isEmpty())
        return results;
    QByteArray list;
    for (const QStringList &args : commands) {
        QList<QByteArray> fields;
        for (const QString &a : args)
            fields << a.toLocal8Bit();
        // Nothing is escaped, so an argument can hold neither a tab nor a newline.
        list += fields.join('\t') + '\n';
    }
    const QString listFile = tempDir() + "/probe-batch.txt";
    ToolResult whole;
    if (writeFile(listFile, list))
        whole = runProbeAs(ProbeProgram::Gui, {"batch", listFile}, timeoutMs);
    // Each command's output ends with the mark line the batch writes after it.
    static const QByteArray mark = "\x1escrivet-probe batch exit=";
    // Cuts the next command's output from a stream and moves at past its mark line. For "abc", the
    // mark, "0" and a newline, part is "abc" and status 0. False means that no complete mark line
    // with a number follows.
    const auto cut = [](const QByteArray &stream, qsizetype &at, QByteArray *part, int *status) {
        const qsizetype m = stream.indexOf(mark, at);
        const qsizetype end = m < 0 ? -1 : stream.indexOf('\n', m);
        if (end < 0)
            return false;
        *part = stream.mid(at, m - at);
        bool ok = false;
        *status = stream.mid(m + mark.size(), end - m - mark.size()).toInt(&ok);
        at = end + 1;
        return ok;
    };
    // What the application printed when it started stands before the start line.
    static const QByteArray start = "\x1escrivet-probe batch start\n";
    const qsizetype outStart = whole.out.indexOf(start), errStart = whole.err.indexOf(start);
    // A sanitizer report could belong to any command of the batch, so it rules out the whole; the
    // single runs then show whose it is.
    const bool sound = whole.started && whole.exitCode == 0 && outStart >= 0 && errStart >= 0
        && sanitizerReport(whole.err).isEmpty();
    qsizetype outAt = outStart + start.size(), errAt = errStart + start.size();
    for (qsizetype i = 0; sound && i < commands.size(); ++i) {
        ToolResult r;
        int errStatus = 0;
        if (!cut(whole.out, outAt, &r.out, &r.exitCode)
            || !cut(whole.err, errAt, &r.err, &errStatus))
            break;
        r.started = true;
        results.push_back(r);
    }
    for (qsizetype i = qsizetype(results.size()); i < commands.size(); ++i)
        results.push_back(runProbe(commands.at(i), timeoutMs));
    return results;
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

// Names what went wrong with the run itself; an ordinary exit code, even a nonzero one, gives
// empty text. The sanitizer report is looked for before the crash code, since it says more than
// "crashed".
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

// A time-out may come from a loaded machine, so it gets one more try; a second one is returned.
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
    // Exit codes 0 and 1 both pass. With 0 the output must start with prefix, or be empty when
    // emptyPasses is set; with 1 it is not looked at.
    if (r.exitCode != 0 && r.exitCode != 1)
        return "exit code " + QByteArray::number(r.exitCode) + ": " + r.err.right(300);
    if (r.exitCode == 0 && !(emptyPasses && r.out.isEmpty()) && !r.out.startsWith(prefix))
        return "unexpected output: " + r.out.left(200);
    return {};
}

// Calls work once for each number from 0 to count - 1 and returns when all calls are done. They
// run side by side in no fixed order, so work must guard what it shares.
void runParallel(int count, const std::function<void(int)> &work)
{
    std::atomic<int> next {0};
    std::vector<std::thread> threads;
    // Half the hardware threads, between 1 and 4: 6 give 3, 32 give 4, and an unknown count,
    // reported as 0, gives 1.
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

// The integer after `key` in a dictionary's text, -1 when there is none.
static qint64 dictionaryInteger(const QByteArray &dict, const QByteArray &key)
{
    // The look-ahead refuses a number that begins a reference: "/Length 12" gives 12, but "/Length
    // 12 0 R" gives none, as that 12 is an object number. Refusing a following digit keeps the
    // match from falling back to 1.
    static const QRegularExpression number("^\\s*(\\d+)(?![\\d.]|\\s+\\d+\\s+R)");
    for (qsizetype at = dict.indexOf(key); at >= 0; at = dict.indexOf(key, at + 1)) {
        const qsizetype after = at + key.size();
        // The key must end here, or /Length would match /Length1 and /N would match /Names.
        if (after < dict.size() && (std::isalnum(uchar(dict.at(after)))))
            continue;
        const auto m = number.match(QString::fromLatin1(dict.mid(after, 32)));
        if (m.hasMatch())
            return m.captured(1).toLongLong();
    }
    return -1;
}

// Writes the objects packed in compressed object streams as plain objects and leaves out
// cross-reference streams, so that tests can search a file's text. Offsets in the copied rest may
// no longer fit: the result is for searching, not for a PDF reader.
QByteArray unpackedPdf(const QByteArray &file)
{
    static const QRegularExpression header("(?:^|\\n)(\\d+) 0 obj\\s*<<");
    QByteArray out;
    qsizetype copied = 0;
    auto it = header.globalMatch(QString::fromLatin1(file));
    while (it.hasNext()) {
        const auto m = it.next();
        const qsizetype start = m.capturedStart(1);
        if (start < copied)
            continue;
        const qsizetype streamAt = file.indexOf("stream", m.capturedEnd(0));
        const qsizetype nextObject = file.indexOf(" 0 obj", m.capturedEnd(0));
        // If another object starts before the next "stream", this one has no stream of its own.
        if (streamAt < 0 || (nextObject >= 0 && nextObject < streamAt))
            continue;
        const QByteArray dict = file.mid(m.capturedEnd(0), streamAt - m.capturedEnd(0));
        static const QRegularExpression objStmType("/Type\\s*/ObjStm\\b");
        static const QRegularExpression xrefType("/Type\\s*/XRef\\b");
        const QString dictText = QString::fromLatin1(dict);
        const bool objectStream = objStmType.match(dictText).hasMatch();
        const bool xrefStream = xrefType.match(dictText).hasMatch();
        if (!objectStream && !xrefStream)
            continue;
        qsizetype data = streamAt + 6;
        if (file.mid(data, 2) == "\r\n")
            data += 2;
        else if (data < file.size() && (file.at(data) == '\n' || file.at(data) == '\r'))
            ++data;
        const qint64 length = dictionaryInteger(dict, "/Length");
        // Searching from behind the stated length keeps an "endobj" that happens to occur in the
        // compressed bytes from being taken for the end.
        const qsizetype end = file.indexOf("endobj", data + qMax<qint64>(0, length));
        if (length < 0 || end < 0)
            continue;
        out += file.mid(copied, start - copied);
        copied = end + 6;
        while (copied < file.size() && (file.at(copied) == '\n' || file.at(copied) == '\r'))
            ++copied;
        if (xrefStream)
            continue;
        QByteArray packed = file.mid(data, length);
        // qUncompress takes the zlib data behind a big-endian size hint (it grows its buffer
        // when the hint is short).
        const quint32 hint = quint32(qMin<qint64>(qint64(packed.size()) * 16 + 1024, 1 << 26));
        packed.prepend(char(hint & 0xff))
            .prepend(char((hint >> 8) & 0xff))
            .prepend(char((hint >> 16) & 0xff))
            .prepend(char((hint >> 24) & 0xff));
        const QByteArray objects = qUncompress(packed);
        const qint64 count = dictionaryInteger(dict, "/N");
        const qint64 first = dictionaryInteger(dict, "/First");
        if (count <= 0 || first <= 0 || first > objects.size())
            continue;
        // An object stream begins with pairs of object number and offset, the offsets counted from
        // /First. With /First 11 and "11 0 12 25", object 11 takes bytes 11 to 35, and object 12
        // runs from byte 36 to the end.
        const QList<QByteArray> numbers = objects.left(first).simplified().split(' ');
        for (qint64 i = 0; i < count && 2 * i + 1 < numbers.size(); ++i) {
            const qsizetype from = first + numbers.at(2 * i + 1).toLongLong();
            const qsizetype to = 2 * i + 3 < numbers.size()
                ? first + numbers.at(2 * i + 3).toLongLong()
                : objects.size();
            out += numbers.at(2 * i) + " 0 obj\n" + objects.mid(from, to - from).trimmed()
                + "\nendobj\n";
        }
    }
    out += file.mid(copied);
    return out;
}

QByteArray readPdf(const QString &path)
{
    return unpackedPdf(readFile(path));
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // write() may only fill a buffer, so the flush is needed to learn of a full disk.
    return f.write(data) == data.size() && f.flush();
}

std::vector<TestKind> &testKinds()
{
    // A function static exists from its first use, so kinds can be recorded by initialisers that
    // run before main(), in whatever order the source files come.
    static std::vector<TestKind> kinds;
    return kinds;
}

bool registerTestKind(const char *key, const char *labels, int timeoutSeconds, const char *file,
                      int line)
{
    // Only the pointers are kept, so the strings must live as long as the program, as literals do.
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
    return ok && stride >= 1 ? stride : 16;
}

int scaledCorpusStride(int base)
{
    // A base meant for a stride of 8 is scaled to the stride in force: 4 at a stride of 16 gives
    // 8, and 1 at a stride of 4 gives 0, which is raised to 1.
    return qMax(1, int(qint64(base) * corpusStride() / 8));
}

std::vector<CorpusShard> corpusShards(int filesPerShard, const QStringList &folders,
                                      const QStringList &patterns, int sample)
{
    // A negative sample takes every file. Otherwise the sample chooses where the stride begins: 20
    // at a stride of 16 starts at file 4.
    const int stride = sample < 0 ? 1 : corpusStride();
    const int offset = sample < 0 ? 0 : sample % stride;
    std::vector<CorpusShard> shards;
    for (const QString &folder : folders) {
        const qsizetype all = corpusFiles(folder, patterns).size();
        // With 100 files, stride 16 and offset 3 there are 6 full strides and one file more, as 3
        // is below the remainder 4: 7 files, from 3 to 99. At 5 files a shard that makes 2 shards.
        // An empty folder still gets one.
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

// Must pick the same sample that corpusShards() counted. The files are dealt out in turn, so each
// falls in exactly one shard: of files 3, 19, 35, 51, 67, 83 and 99, shard 0 of 2 gets 3, 35, 67
// and 99, and shard 1 the rest.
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

// GoogleTest accepts only letters, digits and underscores here: the first of 4 shards of
// "pdf/pdfjs" becomes pdfjs_1of4.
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

// Starts a thread that ends the whole process with exit code 3 unless this object is destroyed
// within the given seconds. A thread stuck in a file cannot be stopped from outside, but the
// process can.
FileDeadline::FileDeadline(const QString &file, int seconds)
    : m_state(new State)
{
    const std::string name = file.toStdString();
    m_state->watcher = std::thread([state = m_state, name, seconds] {
        std::unique_lock<std::mutex> guard(state->lock);
        // Waiting for done, and not just for a wake-up, covers a stray wake-up and a destructor
        // that ran before this wait began.
        if (state->wake.wait_for(guard, std::chrono::seconds(seconds),
                                 [state] { return state->done; }))
            return;
        std::fprintf(stderr, "\nFILE TIME LIMIT: %s still running after %d s\n", name.c_str(),
                     seconds);
        // _Exit() runs no destructors or exit handlers, which could wait for the stuck thread.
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
    // The watcher uses the state until it returns, so it must be joined before the delete.
    m_state->watcher.join();
    delete m_state;
}

// Adds to pages without clearing it. False means that the tool failed, the XML was broken or there
// is no page; pages may then hold what was read so far.
bool pdftotextLines(const QString &file, int maxPages, QList<TextLinesPage> &pages)
{
    const ToolResult r = runToolCached(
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

// Picks up to three words of four or more letters: the first, the middle and the last. With 9 such
// words the places are 0, 4 and 8; with one they are all 0, and it is taken once.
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
