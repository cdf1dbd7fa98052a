#include "panels/QThumbnailsList.h"

#include "model/Document.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>

#include <algorithm>
#include <utility>

namespace {

// The size a cell's image rectangle is computed for before the page has been rendered: the
// full thumbnail square, as a placeholder of the largest rendering shows it.
constexpr int kPlaceholderEdge = 350;

} // namespace

QThumbnailsList::QThumbnailsList(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(false);
}

QThumbnailsList::~QThumbnailsList()
{
    qDeleteAll(m_thumbnails);
}

const thumbnail_t *QThumbnailsList::thumbnail(int index) const
{
    return index >= 0 && index < m_thumbnails.size() ? m_thumbnails.at(index) : nullptr;
}

int QThumbnailsList::imageCount() const
{
    int n = 0;
    for (const thumbnail_t *t : m_thumbnails)
        n += t->image.isNull() ? 0 : 1;
    return n;
}

// ---- the page list ----

void QThumbnailsList::appendThumbnail(bool loaded)
{
    if (loaded)
        ++m_currentPage;
    auto *t = new thumbnail_t;
    t->loaded = loaded;
    m_thumbnails.append(t);
    // A cell added at the end moves no other cell: it is placed alone, unless the strip's
    // width changed since the cells were arranged. (Arranging the whole strip for each page
    // cost time quadratic in the pages while a long document was opened.)
    if (m_arrangedColumns != columnsForWidth() || count() == 1)
        arrangeThumbnails();
    else
        placeLastThumbnail();
}

void QThumbnailsList::insertThumbnail(int index, bool loaded)
{
    index = std::clamp(index, 0, count());
    auto *t = new thumbnail_t;
    t->loaded = loaded;
    m_thumbnails.insert(index, t);
    if (loaded)
        m_currentPage = index + 1;
    arrangeThumbnails();
}

void QThumbnailsList::clear()
{
    qDeleteAll(m_thumbnails);
    m_thumbnails.clear();
    m_currentPage = -1;
    m_currentOutOfView = false;
    m_dragArmed = false;
    m_dropTarget = -100;
    m_bandActive = false;
    m_bandHover = -1;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    update();
}

void QThumbnailsList::setCurrentPage(int index)
{
    if (index == m_currentPage || index < 0 || index >= count())
        return;
    const int old = m_currentPage;
    m_currentPage = index;
    repaintCell(old);
    repaintCell(index);
    // The strip follows the document: however the current page changed (scrolling, keys,
    // bookmarks, search), its thumbnail is scrolled into view. Not while the user holds the
    // strip's own scroll bar.
    if (!scrollBarPressed)
        m_currentOutOfView = !scrollToCurrent();
}

void QThumbnailsList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again (its tab chosen, its panel opened) after pages changed while hidden.
    if (m_currentOutOfView && !scrollBarPressed)
        m_currentOutOfView = !scrollToCurrent();
}

bool QThumbnailsList::scrollToCurrent()
{
    QWidget *viewport = parentWidget();
    auto *area = qobject_cast<QScrollArea *>(viewport ? viewport->parentWidget() : nullptr);
    if (!area || m_currentPage < 0 || m_currentPage >= count())
        return true;
    const QRect cell = cellRect(m_currentPage);
    // A closed panel leaves the strip no room for a cell: scrolling then would be lost.
    if (!area->isVisible() || viewport->width() < cell.width() / 2)
        return false;
    area->ensureVisible(cell.center().x(), cell.center().y(), cell.width() / 2, cell.height() / 2);
    return true;
}

void QThumbnailsList::updatePage(int index)
{
    thumbnail_t *t = m_thumbnails.value(index);
    // A cell marked loaded earlier (a walk read the page, then let it go) but painted while
    // its page was not there shows a blank picture: the page read now paints it.
    if (!t || (t->loaded && t->rendered))
        return;
    t->loaded = true;
    repaintCell(index);
}

void QThumbnailsList::invalidatePage(int index)
{
    thumbnail_t *t = m_thumbnails.value(index);
    if (!t)
        return;
    t->rendered = false;
    if (t->loaded)
        repaintCell(index);
}

void QThumbnailsList::markAllPagesLoaded()
{
    for (thumbnail_t *t : std::as_const(m_thumbnails))
        t->loaded = true;
    update();
}

void QThumbnailsList::refreshAll()
{
    for (thumbnail_t *t : std::as_const(m_thumbnails)) {
        t->rendered = false;
        t->loaded = true;
    }
    update();
}

bool QThumbnailsList::reduceSize()
{
    m_size -= m_size / 3;
    bool more = true;
    if (m_size <= kMinSize) {
        m_size = kMinSize;
        more = false;
    }
    arrangeThumbnails();
    update();
    return more;
}

bool QThumbnailsList::enlargeSize()
{
    m_size += m_size / 3;
    bool more = true;
    if (m_size >= kMaxSize) {
        m_size = kMaxSize;
        more = false;
    }
    arrangeThumbnails();
    update();
    return more;
}

void QThumbnailsList::parentResized()
{
    arrangeThumbnails();
    // Opened again after pages changed behind the closed panel: the strip shows the page
    // the document is on, not the one it showed when it closed.
    if (m_currentOutOfView && !scrollBarPressed)
        m_currentOutOfView = !scrollToCurrent();
}

void QThumbnailsList::getSelectedPages(QList<int> &pages) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_thumbnails.at(i)->selected || i == m_currentPage)
            pages.append(i);
    }
}

void QThumbnailsList::clampCurrent()
{
    if (m_currentPage >= count())
        m_currentPage = count() - 1;
}

void QThumbnailsList::removePages(const QList<int> &pages)
{
    if (m_thumbnails.isEmpty() || pages.isEmpty())
        return;
    for (int i = 0; i < pages.size(); ++i) {
        const int at = pages.at(i) - i;
        if (at >= 0 && at < m_thumbnails.size())
            delete m_thumbnails.takeAt(at);
    }
    clampCurrent();
    arrangeThumbnails();
    update();
}

void QThumbnailsList::removePageRange(int from, int to)
{
    if (m_thumbnails.isEmpty())
        return;
    for (qint64 k = from; k <= to; ++k) {
        if (from < 0 || from >= m_thumbnails.size())
            break;
        delete m_thumbnails.takeAt(from);
    }
    clampCurrent();
    arrangeThumbnails();
    update();
}

void QThumbnailsList::setModifierKey(QKeyEvent *event)
{
    m_ctrlHeld = false;
    m_shiftHeld = false;
    if (!event)
        return;
    if (event->key() == Qt::Key_Control)
        m_ctrlHeld = true;
    else if (event->key() == Qt::Key_Shift)
        m_shiftHeld = true;
}

void QThumbnailsList::clearModifierKeys()
{
    m_ctrlHeld = false;
    m_shiftHeld = false;
}

// ---- geometry ----

int QThumbnailsList::stripWidth() const
{
    const QWidget *parent = parentWidget();
    return parent ? parent->width() : width();
}

int QThumbnailsList::columnsForWidth() const
{
    return std::max(1, stripWidth() / m_size);
}

void QThumbnailsList::arrangeThumbnails()
{
    const int columns = columnsForWidth();
    m_arrangedColumns = columns;
    m_multiColumn = false;
    for (int i = 0; i < count(); ++i)
        placeThumbnail(i, columns);
    fitHeight((count() + columns - 1) / columns);
}

void QThumbnailsList::placeThumbnail(int i, int columns)
{
    const int c = i % columns, r = i / columns;
    thumbnail_t *t = m_thumbnails.at(i);
    t->x = c * m_size + 2;
    t->y = r * m_size + 2;
    if (c != 0)
        m_multiColumn = true;
}

void QThumbnailsList::placeLastThumbnail()
{
    const int columns = m_arrangedColumns;
    const int i = count() - 1;
    placeThumbnail(i, columns);
    fitHeight(i / columns + 1);
}

void QThumbnailsList::holdSize()
{
    ++m_sizeHolds;
}

void QThumbnailsList::releaseSize()
{
    if (m_sizeHolds == 0 || --m_sizeHolds > 0)
        return;
    const int rows = std::exchange(m_heldRows, -1);
    if (rows >= 0)
        fitHeight(rows);
}

void QThumbnailsList::fitHeight(int rows)
{
    if (m_sizeHolds > 0) {
        m_heldRows = rows;
        return;
    }
    // The strip fills the viewport and grows below it for rows that do not fit; it keeps
    // its position, so that the scroll area keeps its scroll position.
    const QWidget *parent = parentWidget();
    const int height = parent ? parent->height() : this->height();
    const qint64 needed = qint64(rows) * m_size + 1;
    const QSize size(stripWidth(),
                     int(std::min<qint64>(std::max<qint64>(height, needed), 1 << 24)));
    if (size != this->size())
        resize(size);
}

QRect QThumbnailsList::cellRect(int index) const
{
    const thumbnail_t *t = thumbnail(index);
    if (!t)
        return {};
    return QRect(t->x, t->y, m_size, m_size);
}

QRect QThumbnailsList::imageRect(int w, int h, int x, int y, int s)
{
    int fw, fh;
    if (w > h) {
        double f = double(w) / s;
        if (f == 0)
            f = 1;
        fw = s;
        fh = int(h / f);
    } else {
        double f = double(h) / s;
        if (f == 0)
            f = 1;
        fh = s;
        fw = int(w / f);
    }
    const int left = x + (s - fw) / 2 + 10;
    const int right = x + s - (s - fw) / 2 - 9;
    const int top = y + (s - fh) / 2 + 10;
    const int bottom = y + s - (s - fh) / 2 - 9;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect QThumbnailsList::imageRect(int index) const
{
    const thumbnail_t *t = thumbnail(index);
    if (!t)
        return {};
    const bool none = t->image.isNull();
    return imageRect(none ? kPlaceholderEdge : t->image.width(),
                     none ? kPlaceholderEdge : t->image.height(), t->x, t->y, m_size);
}

int QThumbnailsList::hitCell(const QPoint &p) const
{
    for (int i = 0; i < count(); ++i) {
        const thumbnail_t *t = m_thumbnails.at(i);
        if (t->x < p.x() && p.x() < t->x + m_size && t->y < p.y() && p.y() < t->y + m_size)
            return i;
    }
    return -1;
}

void QThumbnailsList::repaintCell(int index)
{
    if (index >= 0 && index < count())
        update(cellRect(index));
}

// ---- painting ----

void QThumbnailsList::dropOldImages(const QRect &keepVisible)
{
    int images = imageCount();
    while (images > kMaxImages) {
        thumbnail_t *oldest = nullptr;
        for (thumbnail_t *t : std::as_const(m_thumbnails)) {
            if (t->image.isNull() || QRect(t->x, t->y, m_size, m_size).intersects(keepVisible))
                continue;
            if (!oldest || t->lastUse < oldest->lastUse)
                oldest = t;
        }
        if (!oldest)
            return;
        oldest->image = QImage();
        oldest->rendered = false;
        --images;
    }
}

void QThumbnailsList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(event->rect(), Qt::white);
    const int s = m_size;
    bool rendered = false;
    for (int i = 0; i < count(); ++i) {
        thumbnail_t *t = m_thumbnails.at(i);
        const QRect cell(t->x, t->y, s, s);
        if (!event->region().intersects(cell))
            continue;
        if (!t->rendered && m_document) {
            // A new image each time: a rendering replaces it, and a page too large to
            // render leaves it null (the placeholder is painted white).
            QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
            t->rendered = m_document->renderThumbnail(image, kMaxSize, i);
            t->image = image;
            rendered = true;
        }
        t->lastUse = ++m_useClock;
        const QRect highlight(QPoint(t->x + 2, t->y + 2), QPoint(t->x + s, t->y + s));
        if (i == m_currentPage)
            painter.fillRect(highlight, QColor(135, 205, 236));
        else if (t->selected)
            painter.fillRect(highlight, QColor(51, 153, 255, 50));
        const QRect target = imageRect(i);
        if (t->image.isNull())
            painter.fillRect(target, Qt::white);
        else
            painter.drawImage(target, t->image);
        painter.setPen(QPen(QColor(51, 51, 51), 0.1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target);
        // The page number stands whole at the foot of the cell, on a white ground where it
        // meets the picture's lower edge.
        const QString number = pageLabel(i);
        const QFontMetrics metrics = painter.fontMetrics();
        const int labelHeight = metrics.height();
        const int labelWidth = metrics.horizontalAdvance(number) + 4;
        const QRect label(t->x + 2 + (s - 2 - labelWidth) / 2, t->y + s - labelHeight - 1,
                          labelWidth, labelHeight);
        painter.fillRect(label, i == m_currentPage ? QColor(135, 205, 236) : QColor(Qt::white));
        painter.setPen(Qt::black);
        painter.drawText(label, Qt::AlignCenter, number);
        if (m_dragArmed && i == m_dropTarget) {
            painter.setPen(QPen(QColor(51, 153, 255), 2));
            QRect bar;
            if (m_multiColumn) {
                const int bx = m_dropAfter ? t->x + s + 1 : t->x + 1;
                bar = QRect(QPoint(bx, t->y + s / 4), QPoint(bx + 1, t->y + s / 4 + s / 2));
            } else {
                const int by = m_dropAfter ? t->y + s - 1 : t->y - 1;
                bar = QRect(QPoint(t->x + s / 4, by), QPoint(t->x + s / 4 + s / 2, by + 1));
            }
            painter.drawRect(bar);
        }
        if (m_bandActive)
            painter.fillRect(m_band.normalized(), QColor(51, 153, 255, 10));
    }
    // Cells on screen keep their images; a paint of the whole strip (a grab) drops the
    // least recently painted of the others.
    if (rendered)
        dropOldImages(visibleRegion().boundingRect());
}

// ---- the mouse ----

void QThumbnailsList::gotoCurrent()
{
    if (m_document && m_currentPage >= 0 && m_currentPage < m_document->pageCount())
        m_document->gotoPage(m_currentPage);
}

void QThumbnailsList::takeModifiers(const QMouseEvent *event)
{
    // The pointer event says which keys are down: a Ctrl whose release went to another
    // window (a dialog opened with Ctrl+O) is not held any more.
    m_ctrlHeld = event->modifiers().testFlag(Qt::ControlModifier);
    m_shiftHeld = event->modifiers().testFlag(Qt::ShiftModifier);
}

void QThumbnailsList::mousePressEvent(QMouseEvent *event)
{
    m_bandActive = false;
    m_dropTarget = -100;
    if (event->button() != Qt::LeftButton)
        return;
    takeModifiers(event);
    const QPoint p = event->position().toPoint();
    const int i = hitCell(p);
    if (i < 0 || !imageRect(i).adjusted(1, 1, -1, -1).contains(p)) {
        m_bandActive = true;
        m_band = QRect(p, p);
        gotoCurrent();
        update();
        return;
    }
    thumbnail_t *hit = m_thumbnails.at(i);
    // Ctrl and Shift extend the selection from the current page; without one they act as
    // a plain click.
    const bool haveCurrent = m_currentPage >= 0 && m_currentPage < count();
    if (m_ctrlHeld && haveCurrent) {
        if (!hit->selected) {
            m_thumbnails.at(m_currentPage)->selected = true;
            repaintCell(m_currentPage);
            m_currentPage = i;
        }
        hit->selected = !hit->selected;
        repaintCell(i);
    } else if (m_shiftHeld && haveCurrent) {
        for (thumbnail_t *t : std::as_const(m_thumbnails))
            t->selected = false;
        for (int k = std::min(i, m_currentPage); k <= std::max(i, m_currentPage); ++k)
            m_thumbnails.at(k)->selected = true;
        update();
    } else {
        const int old = m_currentPage;
        m_currentPage = i;
        if (!hit->selected) {
            for (thumbnail_t *t : std::as_const(m_thumbnails))
                t->selected = false;
            update();
        }
        repaintCell(old);
        repaintCell(i);
        m_dragArmed = true;
        m_dragSource = i;
    }
    gotoCurrent();
}

QCursor QThumbnailsList::dragCursor() const
{
    const thumbnail_t *t = thumbnail(m_currentPage);
    if (!t || t->image.isNull())
        return QCursor(Qt::ClosedHandCursor);
    const QPixmap pixmap = QPixmap::fromImage(t->image.convertToFormat(QImage::Format_ARGB32))
                               .scaledToHeight(50, Qt::FastTransformation);
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

void QThumbnailsList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (m_dragArmed) {
        if (cursor().shape() == Qt::ArrowCursor)
            setCursor(dragCursor());
        updateDropTarget(p);
    } else if (cursor().shape() != Qt::ArrowCursor) {
        setCursor(Qt::ArrowCursor);
    }
    if (m_bandActive) {
        m_band.setBottomRight(p);
        for (int i = 0; i < count(); ++i) {
            if (imageRect(i).contains(p)) {
                m_bandHover = i;
                break;
            }
        }
        update();
    }
}

void QThumbnailsList::updateDropTarget(const QPoint &p)
{
    const bool shown = m_dropTarget != -100;
    const int i = hitCell(p);
    if (i < 0) {
        if (shown)
            update();
        return;
    }
    const thumbnail_t *t = m_thumbnails.at(i);
    const bool after
        = m_multiColumn ? p.x() > (2 * t->x + m_size) / 2 : p.y() > (2 * t->y + m_size) / 2;
    if (i == m_currentPage || t->selected) {
        m_dropTarget = -100;
        if (shown)
            update();
        return;
    }
    m_dropTarget = i;
    m_dropAfter = after;
    // A drop right beside the current page on its own side would change nothing.
    if ((i == m_currentPage + 1 && !after) || (i == m_currentPage - 1 && after))
        m_dropTarget = -100;
    update();
}

void QThumbnailsList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        return;
    takeModifiers(event);
    if (cursor().shape() != Qt::ArrowCursor)
        setCursor(Qt::ArrowCursor);
    if (m_bandActive) {
        const QRect band = m_band.normalized();
        for (int i = 0; i < count(); ++i)
            m_thumbnails.at(i)->selected = band.intersects(imageRect(i));
        if (m_bandHover >= 0 && m_bandHover < count() && m_bandHover != m_currentPage) {
            m_currentPage = m_bandHover;
            gotoCurrent();
        }
        m_bandActive = false;
        update();
    } else if (!m_ctrlHeld && !m_shiftHeld) {
        if (m_dragArmed && m_dropTarget != -100)
            dropSelectedPages();
        m_dragArmed = false;
        bool any = false;
        for (thumbnail_t *t : std::as_const(m_thumbnails)) {
            any = any || t->selected;
            t->selected = false;
        }
        if (any)
            update();
    }
    // A release with Ctrl or Shift held drops nothing, but the drag ends with it all the same.
    if (m_dragArmed || m_dropTarget != -100) {
        m_dragArmed = false;
        m_dropTarget = -100;
        update();
    }
    m_bandHover = -1;
    setCursor(Qt::ArrowCursor);
}

void QThumbnailsList::dropSelectedPages()
{
    int target = m_dropTarget;
    // The marker stands beside a cell; the move's target is the index the pages take, so a
    // trailing drop before the source and a leading drop after it shift by one.
    if (m_dropAfter && target < m_dragSource)
        ++target;
    else if (!m_dropAfter && target > m_dragSource)
        --target;
    QList<int> pages;
    getSelectedPages(pages);
    m_dropTarget = -100;
    if (!pages.isEmpty())
        emit dropPages(pages, target);
}

void QThumbnailsList::setPageLabels(const QStringList &labels)
{
    if (labels == m_pageLabels)
        return;
    m_pageLabels = labels;
    update();
}

QString QThumbnailsList::pageLabel(int index) const
{
    if (index >= 0 && index < m_pageLabels.size() && !m_pageLabels.at(index).isEmpty())
        return m_pageLabels.at(index);
    return QString::number(index + 1);
}
