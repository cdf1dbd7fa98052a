#include "writer/BackgroundDeflater.h"

#include "core/DebugLog.h"
#include "writer/PdfByteStream.h"

#include <QString>

#include <atomic>
#include <system_error>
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

namespace {

// Set by tests only; read when a deflater starts its thread.
std::atomic<bool> g_threadsRefused = false;

} // namespace

void BackgroundDeflater::refuseThreadsForTest(bool refuse)
{
    g_threadsRefused = refuse;
}

bool BackgroundDeflater::startThread()
{
    // The system may have no thread to give (a process or memory limit): std::thread then
    // throws, which must not reach the writer.
    try {
        if (g_threadsRefused)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        m_thread = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error &e) {
        debugLog(QString("BackgroundDeflater::start: no thread (%1); compressing on the "
                         "calling thread")
                     .arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
}

void BackgroundDeflater::start(const QByteArray &data)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // One buffer at a time: a job still running finishes first, and its result is dropped.
    m_wake.wait(lock, [this] { return !m_busy; });
    m_output = QByteArray();
    if (!m_thread.joinable() && (m_threadless || !startThread())) {
        // Without a thread the data are compressed here, before the caller goes on.
        m_threadless = true;
        m_output = flateCompress(data.constData(), int(data.size()));
        return;
    }
    m_input = data;
    m_hasInput = true;
    m_busy = true;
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
