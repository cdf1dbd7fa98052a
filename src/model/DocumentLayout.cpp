// Stacking the pages at the document zoom, navigation between pages, zoom steps, the
// current page while scrolling, and the renderings of single pages.

#include "model/Document.h"

#include "core/DebugLog.h"

#include <QMoveEvent>

#include <cmath>
#include <limits>

namespace {

// Above this zoom, steps beyond the largest one are refused.
constexpr double kZoomCeiling = 6.0;

} // namespace

int Document::scrollPosition() const
{
    return -y();
}

void Document::movePageToTop(int index)
{
    if (DocPage *p = page(index))
        move(x(), -p->geometry().top());
}

// ---- navigation ----

int Document::firstPage()
{
    if (!m_pages.isEmpty()) {
        m_currentPage = 0;
        move(x(), 0);
    }
    emit pageChange();
    return m_currentPage;
}

int Document::previousPage()
{
    if (m_currentPage > 0) {
        --m_currentPage;
        movePageToTop(m_currentPage);
    }
    emit pageChange();
    return m_currentPage;
}

int Document::nextPage()
{
    if (m_currentPage >= 0 && m_currentPage < m_pages.size() - 1) {
        ++m_currentPage;
        movePageToTop(m_currentPage);
    }
    emit pageChange();
    return m_currentPage;
}

void Document::gotoPage(int index)
{
    if (index == m_currentPage)
        return;
    if (index >= int(m_pages.size()) && index < pageCount())
        completePages();
    if (index >= 0 && index < m_pages.size()) {
        m_currentPage = index;
        movePageToTop(index);
    }
    emit pageChange();
}

int Document::lastPage()
{
    completePages();
    m_currentPage = int(m_pages.size()) - 1;
    if (m_currentPage >= 0)
        movePageToTop(m_currentPage);
    emit pageChange();
    return m_currentPage;
}

// ---- layout and zoom ----

void Document::layoutPages(bool flagLoaded)
{
    double running = 30;
    qint64 bottom = -1;
    constexpr qint64 maxExtent = std::numeric_limits<int>::max() / 2;
    for (int i = 0; i < m_pages.size(); ++i) {
        DocPage *p = m_pages.at(i);
        const QSize size = zoomedSlotSize(p->pageWidth, p->pageHeight, p->cropBox);
        const int w = size.width(), h = size.height();
        running = std::max(running, double(w));
        const qint64 top = std::min(bottom + 1, maxExtent);
        p->setGeometry(1, int(top), w + 1, h + 1);
        bottom = std::min(bottom + 1 + h, maxExtent);
        p->visibleInView = true;
        p->show();
        p->position = i;
        if (flagLoaded)
            p->setLoaded(false);
    }
    // Pages whose widgets are not made yet take their place already, so that the scroll
    // range is the whole document's from the first frame.
    for (const LaterPage &slot : std::as_const(m_laterPages)) {
        const QSize size = zoomedSlotSize(slot.width, slot.height, slot.cropBox);
        running = std::max(running, double(size.width()));
        bottom = std::min(bottom + 1 + size.height(), maxExtent);
    }
    m_width = running;
    setFixedSize(int(running) + 1, int(bottom + 1));
}

QSize Document::zoomedSlotSize(double width, double height, const gfx_rect_t &cropBox) const
{
    constexpr qint64 maxExtent = std::numeric_limits<int>::max() / 2;
    int w, h;
    if (m_showMediaBox) {
        w = saturatedRound(width * m_zoom);
        h = saturatedRound(height * m_zoom);
    } else {
        w = saturatedRound((double(cropBox.x1) - cropBox.x0) * m_zoom);
        h = saturatedRound((double(cropBox.y1) - cropBox.y0) * m_zoom);
    }
    // Sizes from a broken file must not overflow the running sums of widget coordinates.
    return QSize(int(std::clamp<qint64>(w, 0, maxExtent)),
                 int(std::clamp<qint64>(h, 0, maxExtent)));
}

void Document::setUnitsPerInch(int units)
{
    if (units > 0)
        m_unitsPerInch = units;
}

void Document::applyZoomAndLayout(bool repaintAfter)
{
    for (DocPage *p : std::as_const(m_pages))
        p->setZoom(m_zoom, false, true, true);
    m_busy = true;
    layoutPages(false);
    if (repaintAfter)
        repaint();
    m_busy = false;
}

int Document::setZoomStep(int step)
{
    const int scroll = scrollPosition();
    // Steps below 1 would make the zoom zero or negative; the combo box never sends them.
    if (step < 1 || (step > 24 && m_zoom > kZoomCeiling))
        return scroll;
    const double oldZoom = m_zoom;
    const double zoom = double(physicalDpiX()) / m_unitsPerInch * (step * 0.25);
    const double newScroll = scroll / oldZoom * zoom;
    m_zoom = zoom;
    applyZoomAndLayout(true);
    return saturatedRound(newScroll);
}

int Document::actualSize()
{
    const int scroll = scrollPosition();
    const double target = double(physicalDpiX()) / m_unitsPerInch;
    if (m_zoom == target)
        return scroll;
    const double oldZoom = m_zoom;
    m_zoom = target;
    applyZoomAndLayout(false);
    return saturatedRound(scroll / oldZoom * target);
}

void Document::applyZoomToAllPages()
{
    for (DocPage *p : std::as_const(m_pages))
        p->setZoom(m_zoom, false, true, true);
}

void Document::applyZoomToCurrentPage()
{
    if (DocPage *p = page(m_currentPage)) {
        p->setZoom(m_zoom, false, true, true);
        p->repaint();
    }
}

void Document::pageLoaded(int index)
{
    DocPage *p = page(index);
    if (!p)
        return;
    p->setZoom(m_zoom, false, true, true);
    p->unSelectShapes();
    p->setLoaded(true);
}

void Document::repaintVisiblePages()
{
    for (int i = m_currentPage - 1; i <= m_currentPage + 1; ++i) {
        if (DocPage *p = page(i))
            p->repaint();
    }
}

void Document::moveEvent(QMoveEvent *event)
{
    event->accept();
    if (m_busy)
        return;
    int probe = scrollPosition();
    const int n = int(m_pages.size());
    if (n > 0)
        probe += (height() / n) / 4;
    // At the end of the document the view cannot bring a late page to its top: a page that
    // navigation made current stays current while it is in view, so that the page box and
    // the next Previous Page start from it.
    const int viewTop = scrollPosition();
    const int viewBottom = viewTop + (parentWidget() ? parentWidget()->height() : 0);
    if (viewBottom >= height() - 1 && m_currentPage >= 0 && m_currentPage < n) {
        const QRect g = m_pages.at(m_currentPage)->geometry();
        if (g.top() > probe && g.top() < viewBottom)
            return;
    }
    for (int i = 0; i < n; ++i) {
        const QRect g = m_pages.at(i)->geometry();
        if (g.top() <= probe && probe < g.top() + g.height()) {
            if (i != m_currentPage) {
                m_currentPage = i;
                emit needReloadPage(i);
            }
            return;
        }
    }
}

// ---- geometry and renderings ----

double Document::pageWidth() const
{
    if (const DocPage *p = page(m_currentPage))
        return p->pageWidth;
    return m_pages.isEmpty() ? 0 : m_pages.first()->pageWidth;
}

double Document::pageHeight() const
{
    if (const DocPage *p = page(m_currentPage))
        return p->pageHeight;
    return m_pages.isEmpty() ? 0 : m_pages.first()->pageHeight;
}

void Document::currentPageGeometry(double &width, double &height, gfx_rect_t &cropBox) const
{
    const DocPage *p = page(m_currentPage);
    if (!p)
        return;
    width = p->pageWidth;
    height = p->pageHeight;
    cropBox = p->cropBox;
}

void Document::setPageGeometry(int width, int height, const gfx_rect_t &cropBox, int index)
{
    DocPage *p = page(index);
    if (!p)
        return;
    const gfx_rect_t &c = p->cropBox;
    if (p->pageWidth != width || p->pageHeight != height || c.x0 != cropBox.x0 || c.y0 != cropBox.y0
        || c.x1 != cropBox.x1 || c.y1 != cropBox.y1)
        p->contentRewritten = true;
    if (!m_showMediaBox)
        p->setShowCropped(true, false);
    p->pageWidth = width;
    p->pageHeight = height;
    p->cropBox = cropBox;
    if (!m_showMediaBox)
        p->setShowCropped(false, false);
}

void Document::renderPageImage(QImage &image, double zoom, int index)
{
    if (DocPage *p = page(index))
        p->renderAtZoom(image, zoom, false, false);
}

bool Document::renderPagePreview(QImage &image, int maxEdge, int index, bool keepView)
{
    DocPage *p = page(index);
    if (!p)
        return false;
    const bool switchView = !keepView && !m_showMediaBox;
    if (switchView)
        p->setShowCropped(true, false);
    p->renderScaled(image, maxEdge);
    if (switchView)
        p->setShowCropped(false, false);
    return p->loaded;
}

bool Document::renderThumbnail(QImage &image, int maxEdge, int index)
{
    // A later page has no picture yet; asking for one must not make the whole list while
    // the strip paints its first frame.
    DocPage *p = madePage(index);
    if (!p)
        return false;
    p->renderScaled(image, maxEdge);
    return p->loaded;
}

bool Document::hasFormFields() const
{
    for (const DocPage *p : m_pages) {
        if (p->hasFormFields())
            return true;
    }
    return false;
}

bool Document::runFormAction(const pdf_action_t &action)
{
    const bool reset = action.kind == QLatin1String("ResetForm");
    if (!reset && action.kind != QLatin1String("Hide"))
        return false;
    // A name stands for its field and every field below it ("a" for "a.b").
    const QVector<QString> names = action.fields;
    const auto listed = [&names](const QString &name) {
        for (const QString &field : names) {
            if (name == field || name.startsWith(field + QLatin1Char('.')))
                return true;
        }
        return false;
    };
    // ResetForm: no names reset every field; the Include/Exclude flag (1) resets every field
    // but the named ones. Hide acts on the named fields alone.
    const bool exclude = reset && (action.resetFlags & 1);
    const auto named = [&](const QString &name) {
        if (reset && names.isEmpty())
            return true;
        return exclude ? !listed(name) : listed(name);
    };
    bool changed = false;
    for (DocPage *p : std::as_const(m_pages)) {
        if (!p->loaded)
            continue;
        changed = (reset ? p->resetFormFields(named) : p->hideFormFields(named, action.hide != 0))
            || changed;
    }
    return changed;
}
