#pragma once

// Compresses one buffer at a time on a thread of its own, so that the caller goes on with
// other work meanwhile (the writer builds the next page while the last page's content is
// compressed). The result is byte for byte what flateCompress gives on the calling thread:
// the same zlib settings, a fresh deflate state for every buffer.

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

class BackgroundDeflater
{
public:
    BackgroundDeflater() = default;
    // Waits for the buffer being compressed, if any, and ends the thread.
    ~BackgroundDeflater();
    BackgroundDeflater(const BackgroundDeflater &) = delete;
    BackgroundDeflater &operator=(const BackgroundDeflater &) = delete;

    // Starts compressing the data. The buffer is shared, not copied: QByteArray's sharing
    // makes a later change of the caller's copy detach from it. A result that was not taken
    // is dropped. The thread starts on the first call.
    void start(const QByteArray &data);
    // Waits for the data last started and returns them compressed; empty when compression
    // failed or nothing was started since the last take.
    QByteArray take();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    QByteArray m_input;
    QByteArray m_output;
    // A buffer is waiting for the thread (m_input) or being compressed.
    bool m_busy = false;
    bool m_hasInput = false;
    bool m_stop = false;
};
