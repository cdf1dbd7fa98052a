#include "app/FirstPageHook.h"

#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "model/page/DocPage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

FirstPageHook *FirstPageHook::fromEnvironment(QObject *parent)
{
    const QString output = qEnvironmentVariable("SCRIVET_FIRST_PAGE");
    if (output.isEmpty())
        return nullptr;
    return new FirstPageHook(output, parent);
}

FirstPageHook::FirstPageHook(const QString &output, QObject *parent)
    : QObject(parent)
    , m_output(output)
{
    m_clock.start();
}

void FirstPageHook::attach(MainWindow *window)
{
    m_window = window;
    // Measure on as much of the screen as there is, whatever geometry the settings hold.
    if (QScreen *screen = window->screen())
        window->setGeometry(screen->availableGeometry());
    // Page 1 paints itself once its content is in: watching its paints lets the picture
    // follow that frame rather than paint the page a second time.
    if (DocPage *page = window->doc()->page(0)) {
        m_page = page;
        page->installEventFilter(this);
    }
    if (window->pdf()) {
        connect(window, &MainWindow::pageUpdated, this, &FirstPageHook::pageUpdated);
    } else {
        // Nothing to read (an untitled document): the first page is there once shown.
        m_done = true;
        QTimer::singleShot(0, this, &FirstPageHook::capture);
    }
    // A page that never arrives must not keep the program open.
    QTimer::singleShot(120000, this, [this] {
        if (m_done)
            return;
        std::fprintf(stderr, "first-page: page 1 was not built within 120 s\n");
        m_done = true;
        m_window->close();
    });
}

void FirstPageHook::pageUpdated(int index)
{
    if (index != 0 || m_done)
        return;
    m_done = true;
    // The window's own updatePage has marked the page loaded by now, and a page on screen has
    // painted and flushed its content while being marked: the picture can be taken at once.
    // Otherwise let it paint first.
    if (m_paintedLoaded)
        capture();
    else
        QTimer::singleShot(0, this, &FirstPageHook::capture);
}

bool FirstPageHook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page && event->type() == QEvent::Paint) {
        // Called before the page paints: what it paints now is on screen once the event has
        // been delivered and the window flushed.
        m_paintedLoaded = m_page->loaded && m_page->visibleInView && !m_page->suspended;
        return false;
    }
    if (event->type() == QEvent::Expose && watched == m_window->windowHandle()
        && m_window->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // The window paints itself while the event is delivered; the picture is taken after.
        QTimer::singleShot(0, this, &FirstPageHook::capture);
    }
    return QObject::eventFilter(watched, event);
}

void FirstPageHook::capture()
{
    // Page 1 is read while the window maps itself, and may be there before the window is on
    // screen: a window that is not exposed yet has nothing to grab.
    QWindow *handle = m_window->windowHandle();
    if (handle && !handle->isExposed()) {
        handle->installEventFilter(this);
        return;
    }
    Document *document = m_window->doc();
    DocPage *page = document->page(0);
    ScrollArea *area = m_window->documentArea();
    if (!page || !area) {
        std::fprintf(stderr, "first-page: no page\n");
        m_window->close();
        return;
    }
    // The page has normally painted its content already (a page marked loaded repaints
    // itself); only a page that has not is painted here, before the picture is taken.
    if (!m_paintedLoaded || page != m_page)
        page->repaint();
    page->removeEventFilter(this);
    // The visible area of the page, in viewport coordinates.
    const QRect pageInViewport(page->mapTo(area->viewport(), QPoint(0, 0)), page->size());
    const QRect visible = pageInViewport.intersected(area->viewport()->rect());
    // Without an output file only the moment counts: reading back one pixel of the page (its
    // last, bottom right) is a round trip that returns once the display server has drawn
    // every request sent before it, the whole frame included. Reading back the whole page
    // took longer than painting it.
    const bool picture = m_output != "-";
    const QRect region = picture ? visible : QRect(visible.bottomRight(), QSize(1, 1));
    QPixmap shot;
    QScreen *screen = m_window->screen();
    if (screen && QGuiApplication::platformName() != "offscreen" && !region.isEmpty()) {
        const QPoint global = area->viewport()->mapToGlobal(region.topLeft());
        shot = screen->grabWindow(0, global.x(), global.y(), region.width(), region.height());
    }
    if (shot.isNull())
        shot = area->viewport()->grab(region);
    const qint64 ms = m_clock.elapsed();
    if (picture)
        shot.toImage().convertToFormat(QImage::Format_RGB888).save(m_output, "PPM");
    std::printf("first-page ms=%lld dpi=%d pages=%d size=%dx%d\n", static_cast<long long>(ms),
                qRound(document->zoom() * 72.0), document->pageCount(), visible.width(),
                visible.height());
    std::fflush(stdout);
    m_window->close();
}
