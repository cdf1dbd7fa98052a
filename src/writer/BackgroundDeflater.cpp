/*
 * Hands one buffer at a time to a worker thread that runs flateCompress on it outside the lock.
 * start() stores the input and marks the worker busy, run() swaps it for the output, and take()
 * moves that out. All three share one mutex and one condition variable, so each wait has its own
 * predicate.
 */
#include "writer/BackgroundDeflater.h"

#include "writer/PdfByteStream.h"

#include <utility>

BackgroundDeflater::~BackgroundDeflater()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void BackgroundDeflater::start(const QByteArray &data)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // One buffer at a time: a job still running finishes first, and its result is dropped.
    m_wake.wait(lock, [this] { return !m_busy; });
    m_output = QByteArray();
    m_input = data;
    m_hasInput = true;
    // Set here and not by the worker, so that a take() before the thread wakes waits instead of
    // returning the empty output.
    m_busy = true;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    lock.unlock();
    m_wake.notify_all();
}

QByteArray BackgroundDeflater::take()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_busy; });
    return std::exchange(m_output, QByteArray());
}

void BackgroundDeflater::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_hasInput; });
        if (m_stop)
            return;
        QByteArray input = std::exchange(m_input, QByteArray());
        m_hasInput = false;
        lock.unlock();
        QByteArray output = flateCompress(input.constData(), int(input.size()));
        // The page's buffer is released here rather than with the next page's.
        input = QByteArray();
        lock.lock();
        m_output = std::move(output);
        m_busy = false;
        m_wake.notify_all();
    }
}
