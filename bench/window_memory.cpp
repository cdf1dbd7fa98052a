// Resident memory of the real main window (offscreen) over save, close and reopen: a large
// book is opened, then saved, closed and opened again five times. The counters are the
// process's resident set (MB) after the first open and after each cycle; a window that keeps
// nothing of a closed document ends each cycle where the first one ended.
//
//     build/bench/bin/bench_window_memory [--benchmark_filter=...]
//     SCRIVET_MEMORY_FILE=/path/to/book.pdf build/bench/bin/bench_window_memory
//
// BM_SaveCloseReopen saves over the file (a copy in a temporary folder); BM_SaveAsCloseReopen
// saves each cycle under a new name (Save As) and reopens that file. A book with thousands of
// form fields: bench/make_form_book.py OUT.pdf, then SCRIVET_MEMORY_FILE=OUT.pdf.
#include "app/MainWindow.h"
#include "app/ShellDialogs.h"
#include "core/LargePages.h"
#include "model/Document.h"

#include <benchmark/benchmark.h>

#include "BenchApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

using benchsupport::ensureApp;

QString bookFile()
{
    const QString named = qEnvironmentVariable("SCRIVET_MEMORY_FILE");
    if (!named.isEmpty())
        return QFileInfo::exists(named) ? named : QString();
    const QString env = qEnvironmentVariable("SCRIVET_CORPUS");
    for (const QString &base : {env, QStringLiteral(SCRIVET_SOURCE_DIR "/../shared/corpus"),
                                QStringLiteral(SCRIVET_SOURCE_DIR "/../../shared/corpus"),
                                QStringLiteral(SCRIVET_SOURCE_DIR "/../../../shared/corpus")}) {
        const QString path = base + "/large/pgfmanual.pdf";
        if (!base.isEmpty() && QFileInfo::exists(path))
            return path;
    }
    return QString();
}

// VmRSS of this process in MB.
double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// No question reaches a hand: a failed save is printed, a close never saves.
class QuietDialogs : public ShellDialogs
{
public:
    // The name the next Save As takes.
    QString saveAsName;
    QString getSaveFileName(QWidget *, const QString &, const QString &, const QString &,
                            QString *) override
    {
        return saveAsName;
    }
    SaveAnswer askToSave(QWidget *, const QString &, bool) override { return CloseWithoutSaving; }
    void message(QWidget *, const QString &title, const QString &text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
};

// Bytes the C heap holds for live allocations, in MB: what RSS would be with no free memory
// kept by the allocator.
double heapInUseMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void settle(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // Deferred deletions and the last posted pages.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void saveCloseReopen(benchmark::State &state, bool saveAs)
{
    // The window's settings go to a folder of their own, not the user's.
    // The heap set up as the program's start sets it up.
    preferLargeHeapPages();
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ensureApp();
    const QString source = bookFile();
    if (source.isEmpty()) {
        state.SkipWithError("large/pgfmanual.pdf not found (set SCRIVET_CORPUS or "
                            "SCRIVET_MEMORY_FILE)");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QFileInfo(source).fileName());
    if (!QFile::copy(source, path)) {
        state.SkipWithError("the book could not be copied");
        return;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>(
            nullptr, QCoreApplication::applicationDirPath() + "/", QString());
        auto *dialogs = new QuietDialogs;
        window->setDialogs(dialogs);
        window->resize(1000, 800);
        window->show();
        const auto idle = [&window] { return !window->pageReadersBusy(); };
        window->openDocumentFile(path);
        settle(idle);
        const double opened = residentMB();
        state.counters["open_MB"] = opened;
        std::fprintf(stderr, "after open: %.1f MB (%d pages)\n", opened,
                     window->doc() ? window->doc()->pageCount() : 0);
        for (int cycle = 1; cycle <= 5; ++cycle) {
            QString next = path;
            if (saveAs) {
                next = dir.filePath(QString("cycle%1.pdf").arg(cycle));
                dialogs->saveAsName = next;
                window->form()->actionSave_As->trigger();
            } else {
                window->form()->actionSave->trigger();
            }
            settle(idle);
            window->form()->actionClose->trigger();
            settle(idle);
            const double closed = residentMB();
            const double closedHeap = heapInUseMB();
            window->openDocumentFile(next);
            settle(idle);
            const double reopened = residentMB();
            state.counters["closed" + std::to_string(cycle) + "_MB"] = closed;
            state.counters["cycle" + std::to_string(cycle) + "_MB"] = reopened;
            state.counters["heap" + std::to_string(cycle) + "_MB"] = closedHeap;
            std::fprintf(stderr,
                         "cycle %d: closed %.1f MB (heap in use %.1f MB), reopened %.1f MB\n",
                         cycle, closed, closedHeap, reopened);
        }
        window->endSession();
        window.reset();
    }
}
void BM_SaveCloseReopen(benchmark::State &state)
{
    saveCloseReopen(state, false);
}

void BM_SaveAsCloseReopen(benchmark::State &state)
{
    saveCloseReopen(state, true);
}
BENCHMARK(BM_SaveCloseReopen)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAsCloseReopen)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
