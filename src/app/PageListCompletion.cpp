#include "app/PageListCompletion.h"

#include "model/Document.h"
#include "model/page/DocPage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// Events by which the user reaches for the document: before any of them is delivered the
// page list is made whole.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

// How long the list may wait for its first screen to be painted (a page that cannot be
// read, a window that is never shown).
constexpr int kLatestCompletionMs = 1500;
// How often a list waiting for a page reader looks again.
constexpr int kReaderPollMs = 4;

} // namespace

PageListCompletion::PageListCompletion(Document *document, QWidget *window, Hooks hooks,
                                       QObject *parent)
    : QObject(parent)
    , m_document(document)
    , m_window(window)
    , m_hooks(std::move(hooks))
{
}

void PageListCompletion::arm()
{
    if (!m_document->hasLaterPages()) {
        disarm();
        return;
    }
    if (!m_armed) {
        m_armed = true;
        QCoreApplication::instance()->installEventFilter(this);
    }
    QTimer::singleShot(kLatestCompletionMs, this, [this] {
        if (m_armed)
            completeWhenIdle();
    });
}

void PageListCompletion::disarm()
{
    if (!m_armed)
        return;
    m_armed = false;
    QCoreApplication::instance()->removeEventFilter(this);
}

void PageListCompletion::pageLoaded(int index)
{
    if (!m_armed || index != m_document->currentPage())
        return;
    // The page was painted with its content when the window is on screen; otherwise the
    // window's first expose paints it and the list follows that.
    const QWindow *handle = m_window->windowHandle();
    if (handle && handle->isExposed())
        completeWhenIdle();
}

void PageListCompletion::completeWhenIdle()
{
    if (!m_armed || m_scheduled)
        return;
    m_scheduled = true;
    // After the events already posted: the paint of the page on screen goes first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (!m_armed)
            return;
        if (!m_document->hasLaterPages()) {
            disarm();
            return;
        }
        // A page reader fills a page of the list: the list grows once it has finished.
        if (m_hooks.readersBusy()) {
            QTimer::singleShot(kReaderPollMs, this, [this] { completeWhenIdle(); });
            return;
        }
        complete();
    });
}

void PageListCompletion::completeNow()
{
    if (!m_document->hasLaterPages()) {
        disarm();
        return;
    }
    complete();
}

void PageListCompletion::complete()
{
    disarm();
    m_document->completePages();
    if (m_hooks.completed)
        m_hooks.completed();
}

bool PageListCompletion::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_armed)
        return QObject::eventFilter(watched, event);
    if (isUserInput(event->type())) {
        completeNow();
    } else if (event->type() == QEvent::Expose && watched == m_window->windowHandle()) {
        // The window paints itself while this event is delivered; the list follows if the
        // page on screen has its content by then.
        const DocPage *page = m_document->page(m_document->currentPage());
        if (page && page->loaded)
            completeWhenIdle();
    }
    return QObject::eventFilter(watched, event);
}
