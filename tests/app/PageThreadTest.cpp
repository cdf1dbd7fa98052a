#include "app/PageThread.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QVector>

#include "support/TestSupport.h"
#include <gtest/gtest.h>

#include <memory>

SCRIVET_TEST_KIND("PageThread", "unit threads", 120);

namespace {

// A loader that records the order of the pages it reads; each read can take a while.
class RecordingLoader : public AbortablePageLoader
{
public:
    void loadPage(int slot, int filePage, bool notify) override
    {
        if (m_started)
            m_started->release();
        if (m_gate)
            m_gate->acquire();
        if (m_delayMs > 0)
            QThread::msleep(m_delayMs);
        QMutexLocker lock(&m_mutex);
        m_reads.append({slot, filePage});
        // The thread reports pages itself, after handing them over.
        EXPECT_FALSE(notify);
    }
    QVector<QPair<int, int>> reads()
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }
    int m_delayMs = 0;
    // Optional: the worker reports each read it starts and waits for a release first.
    QSemaphore *m_started = nullptr;
    QSemaphore *m_gate = nullptr;

private:
    QMutex m_mutex;
    QVector<QPair<int, int>> m_reads;
};

void waitIdle(PageThread &thread)
{
    // isWorking() last: its lock orders the worker's final step before the caller goes on.
    while (thread.isRunning() || thread.isWorking())
        thread.wait(5);
    QCoreApplication::processEvents();
}

} // namespace

TEST(PageThread, RequestPacksSlotAndFilePage)
{
    const struct
    {
        int slot, page;
    } cases[] = {{0, 0}, {3, 7}, {-1, 5}, {2147483647, -2147483647 - 1}};
    for (const auto &c : cases) {
        const qint64 r = PageThread::packRequest(c.slot, c.page);
        EXPECT_EQ(PageThread::requestSlot(r), c.slot);
        EXPECT_EQ(PageThread::requestFilePage(r), c.page);
    }
}

TEST(PageThread, ServesNewestRequestFirstAndReportsTheEnd)
{
    RecordingLoader loader;
    QSemaphore started, gate;
    loader.m_started = &started;
    loader.m_gate = &gate;
    PageThread thread;
    int ends = 0;
    QVector<int> handed;
    // The calls arrive on this thread, as they do in the window: queued, delivered while
    // events are processed.
    QObject receiver;
    QObject::connect(&thread, &PageThread::endRead, &receiver, [&] { ++ends; });
    // Each page read is announced once and can be taken once, in the order read.
    QObject::connect(&thread, &PageThread::pageRead, &receiver, [&](int slot) {
        EXPECT_TRUE(thread.takeRead(slot));
        EXPECT_FALSE(thread.takeRead(slot));
        handed << slot;
    });
    thread.queuePage(&loader, 0, 10);
    started.acquire(); // the worker is reading request 0
    for (int i = 1; i <= 4; ++i)
        thread.queuePage(&loader, i, 10 + i);
    gate.release(5);
    waitIdle(thread);
    QCoreApplication::processEvents();
    EXPECT_EQ(handed, QVector<int>({0, 4, 3, 2, 1}));
    const auto reads = loader.reads();
    ASSERT_EQ(reads.size(), 5);
    EXPECT_EQ(reads[0].first, 0);
    EXPECT_EQ(reads[1].first, 4);
    EXPECT_EQ(reads[2].first, 3);
    EXPECT_EQ(reads[3].first, 2);
    EXPECT_EQ(reads[4].first, 1);
    EXPECT_EQ(reads[1].second, 14);
    EXPECT_EQ(ends, 1);
}

TEST(PageThread, StopEmptiesTheQueueAndSkipsTheEnd)
{
    RecordingLoader loader;
    loader.m_delayMs = 20;
    PageThread thread;
    int ends = 0, handed = 0;
    QObject receiver;
    QObject::connect(&thread, &PageThread::endRead, &receiver, [&] { ++ends; });
    QObject::connect(&thread, &PageThread::pageRead, &receiver,
                     [&](int slot) { handed += thread.takeRead(slot) ? 1 : 0; });
    for (int i = 0; i < 10; ++i)
        thread.queuePage(&loader, i, i);
    QThread::msleep(5);
    thread.stopProcess();
    EXPECT_TRUE(loader.isAborted());
    EXPECT_EQ(thread.pendingCount(), 0);
    waitIdle(thread);
    QCoreApplication::processEvents();
    EXPECT_LE(loader.reads().size(), 2);
    EXPECT_EQ(ends, 0);
    // The read cut short by the stop is not handed over.
    EXPECT_LE(handed, 1);
    EXPECT_FALSE(thread.isWorking());
}

TEST(PageThread, StopOnAnIdleThreadKeepsTheAbortFlag)
{
    RecordingLoader loader;
    PageThread thread;
    thread.queuePage(&loader, 0, 0);
    waitIdle(thread);
    thread.stopProcess();
    EXPECT_FALSE(loader.isAborted());
    EXPECT_TRUE(thread.stopFlag());
    EXPECT_EQ(thread.pendingCount(), 0);
}

// Requests sent while the worker is ending are served, each exactly once, over many
// queue and stop cycles.
TEST(PageThread, RequestsQueuedWhileTheWorkerEndsAreNeverLost)
{
    PageThread thread;
    int expected = 0;
    // Each cycle has its own loader, freed as soon as the worker is done with it: the
    // worker's last look at a loader is ordered before the free by the thread's own lock.
    for (int cycle = 0; cycle < 1000; ++cycle) {
        auto owned = std::make_unique<RecordingLoader>();
        RecordingLoader &loader = *owned;
        thread.queuePage(&loader, 0, cycle);
        // Races the worker's empty test: the second request may arrive just after it.
        if (cycle % 3 != 2)
            thread.queuePage(&loader, 1, cycle);
        expected = cycle % 3 != 2 ? 2 : 1;
        if (cycle % 7 == 6) {
            thread.stopProcess();
            waitIdle(thread);
            continue;
        }
        waitIdle(thread);
        const auto reads = loader.reads();
        ASSERT_EQ(reads.size(), expected) << "cycle " << cycle;
        if (expected == 2) {
            EXPECT_NE(reads[0].first, reads[1].first);
        }
    }
}
