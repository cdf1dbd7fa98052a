#include "app/PageThread.h"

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

void PageThread::stopProcess()
{
    if (isRunning()) {
        QMutexLocker lock(&m_mutex);
        if (m_loader)
            m_loader->setAbort(true);
    }
    QMutexLocker lock(&m_mutex);
    m_queue.clear();
    m_stop = true;
}

void PageThread::run()
{
    for (;;) {
        PageThreadLoader *loader;
        qint64 request;
        {
            QMutexLocker lock(&m_mutex);
            // Every way out is decided under the mutex and marked, so that queuePage knows
            // this worker will not look at the queue again.
            if (m_stop) {
                m_ending = true;
                return;
            }
            loader = m_loader;
            if (m_queue.isEmpty()) {
                m_stop = true;
                m_ending = true;
                lock.unlock();
                if (loader && !loader->isAborted())
                    emit endRead();
                return;
            }
            request = m_queue.takeLast();
        }
        if (loader)
            loader->loadPage(requestSlot(request), requestFilePage(request), true);
    }
}
