/*
 * Draws a filled wedge on the viewport from an anchor point to a target rectangle, and reports
 * scrolling, wheel turns and presses on the vertical bar as signals. The bar's signals pass
 * through the area's own, so users connect only to the area. While the ctrl flag is set, scrolls
 * and wheel turns are still signalled but the base class does not act on them, so the content
 * stays put.
 */
#include "app/ScrollArea.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QWheelEvent>

privateScrollBar::privateScrollBar(QWidget *parent)
    : QScrollBar(parent)
{
}

void privateScrollBar::mousePressEvent(QMouseEvent *event)
{
    emit MousePress();
    event->accept();
    QScrollBar::mousePressEvent(event);
}

void privateScrollBar::mouseReleaseEvent(QMouseEvent *event)
{
    emit MouseRelease();
    event->accept();
    QScrollBar::mouseReleaseEvent(event);
}

ScrollArea::ScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    m_verticalBar = new privateScrollBar(this);
    setVerticalScrollBar(m_verticalBar);
    connect(m_verticalBar, &privateScrollBar::MousePress, this, &ScrollArea::mousePress);
    connect(m_verticalBar, &privateScrollBar::MouseRelease, this, &ScrollArea::mouseRelease);
}

void ScrollArea::mousePress()
{
    emit MousePress();
}

void ScrollArea::mouseRelease()
{
    emit MouseRelease();
}

// Both anchor and target are in viewport coordinates, as the wedge is painted there.
void ScrollArea::setHighlightRect(const QPoint &anchor, const QRect &target, const QColor &colour)
{
    m_anchor = anchor;
    m_target = target;
    m_colour = colour;
    m_connectorShown = true;
    viewport()->update();
}

void ScrollArea::setHighlightVisible(bool visible)
{
    if (m_connectorShown == visible)
        return;
    m_connectorShown = visible;
    viewport()->update();
}

void ScrollArea::setCtrlPressed(bool pressed)
{
    m_ctrlPressed = pressed;
}

// Positive amounts move the content right and down, so they are subtracted from the bars' values.
void ScrollArea::scrollView(int dx, int dy)
{
    if (dy != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - dy);
    if (dx != 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - dx);
}

// Content at y = -300 gives the bar the value 300.
void ScrollArea::syncVerticalBar()
{
    if (widget())
        verticalScrollBar()->setValue(-widget()->y());
}

QPolygonF ScrollArea::connectorWedge(const QPoint &anchor, const QRect &target)
{
    const int ax = anchor.x();
    const int ay = anchor.y();
    const int x1 = target.left();
    const int y1 = target.top();
    const int x2 = target.right();
    const int y2 = target.bottom();
    const double w = x2 - x1 + 1;
    const double h = y2 - y1 + 1;
    const QPointF a(ax, ay);
    const QPolygonF top {a, QPointF(x1 + w / 2.5, y1), QPointF(x2 - w / 2.5, y1), a};
    const QPolygonF bottom {a, QPointF(x1 + w / 2.5, y2), QPointF(x2 - w / 2.5, y2), a};
    // Horizontal gap to the target, negative when the anchor lies between its sides. Anchor (90,
    // 100) with target (100, 200, 50 x 20) has gap 10 and height difference 100, so the top edge
    // is chosen, with the wedge's base from x = 120 to 129.
    const int d = ax < x2 ? x1 - ax : ax - x2;
    if (ay < y1 && y1 - ay > d)
        return top;
    if (ay > y2 && ay - y2 > d)
        return bottom;
    const int x = ax < x2 ? x1 : x2;
    return QPolygonF {a, QPointF(x, y1 + h / 2.5), QPointF(x, y2 - h / 2.5), a};
}

void ScrollArea::paintEvent(QPaintEvent *event)
{
    QScrollArea::paintEvent(event);
    if (!m_connectorShown)
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(m_colour));
    painter.setBrush(QBrush(m_colour));
    painter.drawPolygon(connectorWedge(m_anchor, m_target));
}

void ScrollArea::resizeEvent(QResizeEvent *event)
{
    // Cleared before the base class lays out again, because the stored coordinates belong to the
    // old size.
    m_connectorShown = false;
    QScrollArea::resizeEvent(event);
    emit setWidth();
}

void ScrollArea::scrollContentsBy(int dx, int dy)
{
    if (!m_ctrlPressed)
        QScrollArea::scrollContentsBy(dx, dy);
    emit scrollBy(dy);
}

void ScrollArea::wheelEvent(QWheelEvent *event)
{
    // Emitted before the flag is read, so a directly connected slot can still change it for this
    // turn.
    emit wheel_event(event->angleDelta().y());
    if (!m_ctrlPressed)
        QAbstractScrollArea::wheelEvent(event);
}
