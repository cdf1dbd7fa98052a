#pragma once

#include <QMutex>
#include <QThread>
#include <QVector>

#include <atomic>

// What a page-reading thread needs of a document loader: build one page into a slot of the
// document (notify: emit the loader's page-finished signal afterwards; the thread itself
// passes false and reports the page through its own pageRead signal) and an abort flag that
// the GUI thread sets and the worker reads. The PDF and XPS loaders are reached through
// small adapters, so one thread class serves both formats.
class PageThreadLoader
{
public:
    virtual ~PageThreadLoader() = default;
    virtual void loadPage(int slot, int filePage, bool notify) = 0;
    virtual void setAbort(bool abort) = 0;
    virtual bool isAborted() const = 0;
};

// A loader adapter that keeps the abort flag itself and forwards page reads to a callable.
// Tests and the shell's adapters derive from it.
class AbortablePageLoader : public PageThreadLoader
{
public:
    void setAbort(bool abort) override { m_abort.store(abort); }
    bool isAborted() const override { return m_abort.load(); }

private:
    std::atomic<bool> m_abort {false};
};

// Background page reading: a queue of page requests served newest first on a worker
// thread. queuePage runs on the GUI thread; run() on the worker. The mutex guards the
// queue, the stop flag, the loader pointer, the ending and working marks and the list of
// pages read; it is never held while a page is read or a signal is emitted.
//
// Hand-off: a slot being read belongs to the worker. When the read is done the worker
// records the slot under the mutex and emits pageRead; the GUI thread owns the slot's
// content again only once takeRead has found it there. The mutex, not the queued signal,
// orders the worker's writes before the GUI thread's reads (and is what ThreadSanitizer
// sees). Likewise the worker's last step is under the mutex: once isWorking() is false the
// worker no longer touches the loader, which may then be deleted.
class PageThread : public QThread
{
    Q_OBJECT

public:
    explicit PageThread(QObject *parent = nullptr);
    ~PageThread() override;

    // Appends a request (slot in the low half, file page in the high half) and makes sure
    // the worker runs. A request that arrives while the worker is ending (after it found
    // its queue empty) waits for that worker to finish and starts a new one, so no request
    // is ever lost.
    void queuePage(PageThreadLoader *loader, int slot, int filePage);

    // Requests left in the queue (for tests and for the shell's bookkeeping).
    int pendingCount();
    bool stopFlag();

    // True from queuePage's start of a worker until that worker has taken its last look at
    // the queue and the loader.
    bool isWorking();
    // Takes a slot out of the list of pages read; true when the worker had recorded it. The
    // GUI thread calls it on pageRead before it touches the slot's content.
    bool takeRead(int slot);
    // Forgets the pages read but not yet taken (the document they belong to is closing).
    void discardRead();

    static qint64 packRequest(int slot, int filePage);
    static int requestSlot(qint64 request);
    static int requestFilePage(qint64 request);

signals:
    // A page has been read into the slot (emitted on the worker, after the slot is recorded).
    void pageRead(int slot);
    void endRead();

public slots:
    // Asks the worker to stop after the page it is reading: sets the loader's abort flag when
    // the thread runs, then empties the queue and sets the stop flag.
    void stopProcess();
    // Empties the queue and lets the worker end after the page it is reading, without
    // aborting the loader: the document stays open and its pages are read again later.
    void drain();

protected:
    void run() override;

private:
    QMutex m_mutex;
    QVector<qint64> m_queue;
    PageThreadLoader *m_loader = nullptr;
    bool m_stop = false;
    // Set by the worker, under the mutex, once it has passed its empty test and is about to
    // end; cleared when a new worker starts.
    bool m_ending = false;
    // Set when a worker is started, cleared by that worker in its last locked step.
    bool m_working = false;
    // Slots read by the worker and not yet taken by the GUI thread.
    QVector<int> m_read;
};

// The two page-reading threads of the main window; one class serves both formats.
using PdfThread = PageThread;
using XpsThread = PageThread;
