#pragma once

#include "model/ModelHosts.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>

// A scroll bar that reports presses and releases, so the thumbnails panel knows when its bar
// is being dragged.
class privateScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit privateScrollBar(QWidget *parent = nullptr);

signals:
    void MousePress();
    void MouseRelease();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// The application's scrolling container (the document view and the thumbnails). It reports
// scrolling, wheel turns, resizes and presses on its vertical bar, suspends its own
// scrolling while Control is held (Ctrl and the wheel zoom instead), and paints the
// connector wedge from an annotation to its open popup.
class ScrollArea : public QScrollArea, public ConnectorHost
{
    Q_OBJECT

public:
    explicit ScrollArea(QWidget *parent = nullptr);

    // The connector host of the pages: popups are children of the viewport, whose
    // coordinates the connector uses.
    QWidget *popupParent() override { return viewport(); }
    void setHighlightRect(const QPoint &anchor, const QRect &target, const QColor &colour) override;
    void setHighlightVisible(bool visible) override;
    bool highlightVisible() const { return m_connectorShown; }
    void setCtrlPressed(bool pressed);
    bool ctrlPressed() const { return m_ctrlPressed; }
    void scrollView(int dx, int dy);
    void syncVerticalBar();

    // The wedge from the anchor to the chosen edge of the target (viewport coordinates).
    static QPolygonF connectorWedge(const QPoint &anchor, const QRect &target);

signals:
    void setWidth();
    void scrollBy(int dy);
    void wheel_event(int delta);
    void MousePress();
    void MouseRelease();

protected slots:
    void mousePress();
    void mouseRelease();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_ctrlPressed = false;
    bool m_connectorShown = false;
    QPoint m_anchor;
    QRect m_target;
    QColor m_colour;
    privateScrollBar *m_verticalBar = nullptr;
};
