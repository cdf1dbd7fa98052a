#include "app/PageThread.h"

#include "core/LargePages.h"

#include <QMutexLocker>

PageThread::PageThread(QObject *parent)
    : QThread(parent)
{
}

PageThread::~PageThread()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
    }
    // The page being read is finished first.
    wait();
}

qint64 PageThread::packRequest(int slot, int filePage)
{
    return (qint64(quint32(filePage)) << 32) | qint64(quint32(slot));
}

int PageThread::requestSlot(qint64 request)
{
    return int(quint32(quint64(request) & 0xffffffffu));
}

int PageThread::requestFilePage(qint64 request)
{
    return int(quint32(quint64(request) >> 32));
}

void PageThread::queuePage(PageThreadLoader *loader, int slot, int filePage)
{
    bool ending;
    {
        QMutexLocker lock(&m_mutex);
        m_queue.append(packRequest(slot, filePage));
        m_stop = false;
        m_loader = loader;
        ending = m_ending;
    }
    // A worker that already found its queue empty will not look again: let it finish and
    // start a new one for this request.
    if (ending)
        wait();
    if (!isRunning()) {
        {
            QMutexLocker lock(&m_mutex);
            m_ending = false;
            m_working = true;
        }
        start(QThread::HighestPriority);
    }
}

int PageThread::pendingCount()
{
    QMutexLocker lock(&m_mutex);
    return int(m_queue.size());
}

bool PageThread::stopFlag()
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

bool PageThread::isWorking()
{
    QMutexLocker lock(&m_mutex);
    return m_working;
}

bool PageThread::takeRead(int slot)
{
    QMutexLocker lock(&m_mutex);
    return m_read.removeOne(slot);
}

void PageThread::discardRead()
{
    QMutexLocker lock(&m_mutex);
    m_read.clear();
}

void PageThread::stopProcess()
{
    QMutexLocker lock(&m_mutex);
    // Only a worker that still reads is told to give up its page; an idle loader keeps its
    // flag as it is.
    if (m_working && m_loader)
        m_loader->setAbort(true);
    m_queue.clear();
    m_stop = true;
}

void PageThread::drain()
{
    QMutexLocker lock(&m_mutex);
    m_queue.clear();
    m_stop = true;
}

void PageThread::run()
{
    // Reading a page fills a page-sized pixel buffer and builds its shapes on this thread's
    // heap: let it grow into large pages like the other reading threads' heaps (page 1 of a
    // large file was read in 11 ms instead of 15).
    preferLargeThreadHeapPages();
    for (;;) {
        PageThreadLoader *loader;
        qint64 request;
        {
            QMutexLocker lock(&m_mutex);
            // Every way out is decided under the mutex and marked, so that queuePage knows
            // this worker will not look at the queue again.
            if (m_stop) {
                m_ending = true;
                m_working = false;
                return;
            }
            loader = m_loader;
            if (m_queue.isEmpty()) {
                m_stop = true;
                m_ending = true;
                // The loader is looked at for the last time here, under the mutex: once
                // m_working is down the GUI thread may delete it.
                const bool finished = loader && !loader->isAborted();
                m_working = false;
                lock.unlock();
                if (finished)
                    emit endRead();
                return;
            }
            request = m_queue.takeLast();
        }
        if (!loader)
            continue;
        const int slot = requestSlot(request);
        loader->loadPage(slot, requestFilePage(request), false);
        // A read cut short by a stop is not handed over: its document is being closed.
        if (loader->isAborted())
            continue;
        {
            QMutexLocker lock(&m_mutex);
            m_read.append(slot);
        }
        emit pageRead(slot);
    }
}
