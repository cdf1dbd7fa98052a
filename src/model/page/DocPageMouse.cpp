// Editing page objects with the mouse: which shape a press hits, how the selection grows and
// shrinks, moving the selection, resizing one shape by its eight handles, the rubber band,
// and handing presses and releases to the active tool. A move or resize is one undo step:
// every press on a shape snapshots the selection, and the release pushes the snapshot when
// something moved.

#include "model/page/DocPage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// The grabbed-handle flags, in the order the page keeps them.
enum Handle {
    BottomLeft = 0,
    BottomRight,
    BottomMiddle,
    TopLeft,
    TopRight,
    TopMiddle,
    RightMiddle,
    LeftMiddle,
};

QPoint eventPoint(const QMouseEvent *event)
{
    return event->position().toPoint();
}

// A path scaled by (1/fx, 1/fy), each point divided by div as well; curves stay curves.
QPainterPath scaledPathCopy(const QPainterPath &source, Qt::FillRule rule, double fx, double fy,
                            double div)
{
    QPainterPath out;
    out.setFillRule(rule);
    const auto at = [&](int i) {
        const QPainterPath::Element &e = source.elementAt(i);
        return QPointF(e.x / fx / div, e.y / fy / div);
    };
    const int n = source.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element &e = source.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            out.moveTo(at(i));
            break;
        case QPainterPath::LineToElement:
            out.lineTo(at(i));
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < n) {
                out.cubicTo(at(i), at(i + 1), at(i + 2));
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return out;
}

} // namespace

void DocPage::setMouseMove()
{
    dragEnabled = true;
}

// ---- press ----

void DocPage::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!loaded)
        return;
    if (editedIndex >= 0 && event->button() != Qt::RightButton)
        closeEditor(3);
    textDragActive = false;
    rubberBandActive = false;
    if (event->button() == Qt::RightButton) {
        pressedIndex = -1;
        if (toolMode != None) {
            setCursor(pageCursor);
            repaint();
        }
        event->ignore();
        return;
    }
    if (!connectorName.isEmpty()) {
        if (connectorHost)
            connectorHost->setHighlightVisible(false);
        connectorName.clear();
        repaint();
    }
    clearTextSelection(true);
    const QPoint p = eventPoint(event);
    pressPoint = p;
    movedSincePress = false;
    dragSnapshotTaken = false;
    pressedLinkIndex = -1;
    if (toolMode == None && lockFields) {
        if (pressStartsSelectionOnLink(p))
            return;
        pressInFillMode(event);
        return;
    }
    if (toolMode != None) {
        pressWithTool(event);
        return;
    }

    // Ctrl (held, as the window reports it, or on the click itself) and Shift extend the
    // selection, as in other Linux programs.
    const bool extend
        = ctrlHeld || (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    int i = shapeAt(p);
    // The handles of the current shape come before the shapes lying under them: a press on
    // one resizes that shape, whatever else the point hits.
    if (!extend && i != currentIndex && onHandleOfCurrent(p))
        i = currentIndex;
    if (i < 0) {
        currentIndex = -1;
        if (!extend)
            unSelectShapes();
    } else {
        const bool selected = isSelectedAt(i);
        if (selected && extend) {
            // Ctrl-click takes a shape out of the selection; no drag follows.
            shapes[i].m_selected = false;
            if (i == currentIndex)
                currentIndex = -1;
            update(shapes.at(i).m_hitRect);
            pressedIndex = -1;
            return;
        }
        if (!selected && !extend)
            unSelectShapes();
        if (i != currentIndex)
            setCurrentShape(i);
        if (currentIndex >= 0 && currentIndex < shapes.size())
            hitHandle(shapes.at(currentIndex), p);
    }
    dragEnabled = true;
    pressedIndex = currentIndex;
    if (currentIndex != -1) {
        if (dragDelay > 0) {
            dragEnabled = false;
            const quint32 press = ++dragDelayPress;
            QTimer::singleShot(dragDelay, this, [this, press] {
                if (press == dragDelayPress)
                    setMouseMove();
            });
        }
        return;
    }
    emit isUnSelected();
    rubberBandActive = true;
    grabOffset = p;
    bandEnd = p + QPoint(1, 1);
    rubberBand = QRect(QPoint(p.x(), p.y()), QPoint(p.x() + 1, p.y() + 1));
    unSelectShapes();
}

bool DocPage::pressStartsSelectionOnLink(const QPoint &p)
{
    // In Select Text mode a press on a link starts a text selection as anywhere else: links
    // often lie over the text the user selects. The release decides whether it was a click
    // that follows the link.
    if (!selectTextMode)
        return false;
    const int i = shapeAt(p);
    if (i < 0 || shapes.at(i).m_type != PdfShape::Link)
        return false;
    unSelectShapes();
    pressedLinkIndex = i;
    bandStart = p;
    setCursor(Qt::CrossCursor);
    rubberBandActive = true;
    return true;
}

void DocPage::pressWithTool(QMouseEvent *event)
{
    const QPoint p = eventPoint(event);
    switch (toolMode) {
    case AddText:
        unSelectShapes();
        addTextAt(p);
        toolMode = None;
        setCursor(pageCursor);
        pressedIndex = -1;
        break;
    case AddImage:
    case AddStickyNote:
        unSelectShapes();
        rubberBandActive = false;
        addNewControl(p);
        pressedIndex = -1;
        repaint();
        break;
    default:
        bandStart = p;
        bandEnd = p;
        break;
    }
}

bool DocPage::onHandleOfCurrent(const QPoint &p) const
{
    if (currentIndex < 0 || currentIndex >= shapes.size() || !isSelectedAt(currentIndex))
        return false;
    const PdfShape &s = shapes.at(currentIndex);
    if (s.m_type == PdfShape::Text || s.m_annotNumber >= 0)
        return false;
    if (editTextMode)
        return false;
    for (const QRect &square :
         {s.handleBottomRight(), s.handleBottomMiddle(), s.handleBottomLeft(), s.handleTopLeft(),
          s.handleTopMiddle(), s.handleTopRight(), s.handleRightMiddle(), s.handleLeftMiddle()}) {
        if (square.contains(p))
            return true;
    }
    return false;
}

void DocPage::hitHandle(const PdfShape &s, const QPoint &p)
{
    std::fill(std::begin(grabbedHandle), std::end(grabbedHandle), false);
    if (s.m_type == PdfShape::Text || s.m_annotNumber >= 0) {
        resizing = false;
        grabOffset = QPoint(p.x() - s.m_hitRect.left(), p.y() - s.m_hitRect.top());
        return;
    }
    const QRect &h = s.m_hitRect;
    const int L = h.left(), T = h.top(), R = h.right(), B = h.bottom();
    struct Candidate
    {
        QRect square;
        Handle handle;
        int ox, oy;
        bool keepX, keepY;
    };
    const Candidate order[] = {
        {s.handleBottomRight(), BottomRight, R - p.x(), B - p.y(), false, false},
        {s.handleBottomMiddle(), BottomMiddle, 0, B - p.y(), true, false},
        {s.handleBottomLeft(), BottomLeft, L - p.x(), B - p.y(), false, false},
        {s.handleTopLeft(), TopLeft, L - p.x(), T - p.y(), false, false},
        {s.handleTopMiddle(), TopMiddle, 0, T - p.y(), true, false},
        {s.handleTopRight(), TopRight, R - p.x(), T - p.y(), false, false},
        {s.handleRightMiddle(), RightMiddle, R - p.x(), 0, false, true},
        {s.handleLeftMiddle(), LeftMiddle, L - p.x(), 0, false, true},
    };
    for (const Candidate &c : order) {
        if (!c.square.contains(p))
            continue;
        resizing = true;
        grabbedHandle[c.handle] = true;
        grabOffset = QPoint(c.keepX ? grabOffset.x() : c.ox, c.keepY ? grabOffset.y() : c.oy);
        return;
    }
    resizing = false;
    grabOffset = QPoint(p.x() - L, p.y() - T);
}

// ---- move ----

void DocPage::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!loaded || editedIndex >= 0)
        return;
    const QPoint p = eventPoint(event);
    bandEnd = p;
    if (toolMode != None) {
        if (bandStart.x() >= 0 && (event->buttons() & Qt::LeftButton))
            update();
        return;
    }
    if (lockFields) {
        dragMove(event);
        return;
    }
    if (pressedIndex == -1 && rubberBandActive) {
        rubberBandActive = false;
        repaint(rubberBand.adjusted(-1, -1, 1, 1));
        rubberBandActive = true;
        rubberBand = QRect(
            QPoint(std::min(grabOffset.x(), bandEnd.x()), std::min(grabOffset.y(), bandEnd.y())),
            QPoint(std::max(grabOffset.x(), bandEnd.x()), std::max(grabOffset.y(), bandEnd.y())));
        update(rubberBand.adjusted(-1, -1, 1, 1));
        return;
    }
    if (pressedIndex == -1) {
        const int i = shapeAt(p);
        if (hoverIndex >= 0 && hoverIndex < shapes.size())
            update(shapes.at(hoverIndex).m_hitRect);
        hoverIndex = i;
        if (i != -1) {
            update(shapes.at(i).m_hitRect);
            updateHoverCursor(p);
            if (shapes.at(i).m_annotNumber >= 0)
                showNoteConnector(shapes.at(i).m_annotNumber);
        } else {
            setCursor(pageCursor);
        }
        return;
    }
    if (pressedIndex >= shapes.size() || !dragEnabled)
        return;
    // Every drag is exactly one undo step, holding the selected shapes as they were before
    // it. They are copied here, once per press, and not at each selection: selecting a page
    // of thousands of shapes over and over would copy it every time for a drag that may
    // never come.
    if (!dragSnapshotTaken) {
        dragSnapshotTaken = true;
        pendingUndo.clear();
        pendingUndo.reserve(selectedShapeCount());
        for (int k = 0; k < shapes.size(); ++k) {
            if (isSelectedAt(k))
                pendingUndo.append(k, shapes.at(k), 0);
        }
    }
    // A step that changes nothing (the pointer back where it was) is no move: a click
    // records no undo step.
    if (resizing) {
        QRect r = resizeRectForHandle(shapes.at(pressedIndex), p);
        // An edge dragged past the opposite one stops one pixel from it: the rectangle never
        // turns inside out.
        if (r.width() < 1)
            r.setRight(r.left());
        if (r.height() < 1)
            r.setBottom(r.top());
        const QRectF before = shapes.at(pressedIndex).m_rect;
        resizeShapeTo(shapes[pressedIndex], r, true);
        if (shapes.at(pressedIndex).m_rect != before)
            movedSincePress = true;
    } else if (p != pressPoint) {
        moveSelection(p);
        pressPoint = p;
        movedSincePress = true;
    }
}

void DocPage::updateHoverCursor(const QPoint &p)
{
    if (hoverIndex < 0 || hoverIndex >= shapes.size())
        return;
    const PdfShape &s = shapes.at(hoverIndex);
    if (s.m_type == PdfShape::Text) {
        setCursor(pageCursor);
        return;
    }
    const std::pair<QRect, Qt::CursorShape> order[] = {
        {s.handleBottomRight(), Qt::SizeFDiagCursor}, {s.handleBottomMiddle(), Qt::SizeVerCursor},
        {s.handleBottomLeft(), Qt::SizeBDiagCursor},  {s.handleTopLeft(), Qt::SizeFDiagCursor},
        {s.handleTopMiddle(), Qt::SizeVerCursor},     {s.handleTopRight(), Qt::SizeBDiagCursor},
        {s.handleRightMiddle(), Qt::SizeHorCursor},   {s.handleLeftMiddle(), Qt::SizeHorCursor},
    };
    for (const auto &[square, cursor] : order) {
        if (square.contains(p)) {
            setCursor(cursor);
            return;
        }
    }
    setCursor(pageCursor);
}

void DocPage::moveSelection(const QPoint &p)
{
    const QPoint delta = p - pressPoint;
    if (delta.isNull())
        return;
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        if (s.m_selected || i == pressedIndex || i == currentIndex)
            moveShapeTo(s, s.m_hitRect.translated(delta), true);
    }
}

QRect DocPage::resizeRectForHandle(const PdfShape &s, const QPoint &p) const
{
    const QRect &h = s.m_hitRect;
    int L = h.left(), T = h.top(), R = h.right(), B = h.bottom();
    const int ax = grabOffset.x(), ay = grabOffset.y();
    const int px = p.x() + ax, py = p.y() + ay;
    if (grabbedHandle[BottomRight]) {
        R = px;
        B = py;
    } else if (grabbedHandle[BottomMiddle]) {
        B = py;
    } else if (grabbedHandle[BottomLeft]) {
        L = px;
        B = py;
    } else if (grabbedHandle[TopLeft]) {
        L = px;
        T = py;
    } else if (grabbedHandle[TopMiddle]) {
        T = py;
    } else if (grabbedHandle[TopRight]) {
        T = py;
        R = px;
    } else if (grabbedHandle[RightMiddle]) {
        R = px;
    } else if (grabbedHandle[LeftMiddle]) {
        L = px;
    } else {
        R = px;
        B = py;
    }
    return QRect(QPoint(L, T), QPoint(R, B));
}

void DocPage::resizeShapeTo(PdfShape &s, const QRect &hitRect, bool repaint)
{
    // The rectangle whose hit rectangle is the given one; a shape never gets a rectangle
    // below one pixel, whatever the band asks.
    QRectF r(QPointF(hitRect.left() + 5, hitRect.top() + 5),
             QPointF(hitRect.right() + 1 - 5, hitRect.bottom() + 1 - 5));
    if (r.width() < 1)
        r.setWidth(1);
    if (r.height() < 1)
        r.setHeight(1);
    if (repaint)
        update(s.m_hitRect);
    const double z = zoom > 0 ? zoom : 1.0;
    if (s.m_type == PdfShape::Path) {
        scalePathTo(s, r);
    } else {
        const QRectF oldRect = s.m_rect, oldPageRect = s.m_pageRect;
        s.m_rect = r;
        s.m_pageRect = QRectF(r.x() / z, r.y() / z, r.width() / z, r.height() / z);
        s.updateHitRect();
        // An image's clip is stretched with it: the image shows as a whole on the page as in
        // the saved file, not cut to the rectangle it had before.
        if (s.m_type == PdfShape::Image && !s.m_clipPath.isEmpty())
            stretchClip(s, oldRect, oldPageRect);
    }
    if (repaint)
        update(s.m_hitRect);
}

void DocPage::stretchClip(PdfShape &s, const QRectF &from, const QRectF &fromPage)
{
    const auto mapping = [](const QRectF &a, const QRectF &b) {
        if (!(a.width() > 0) || !(a.height() > 0))
            return QTransform::fromTranslate(b.x() - a.x(), b.y() - a.y());
        return QTransform::fromTranslate(-a.x(), -a.y())
            * QTransform::fromScale(b.width() / a.width(), b.height() / a.height())
            * QTransform::fromTranslate(b.x(), b.y());
    };
    s.m_clipPath = mapping(from, s.m_rect).map(s.m_clipPath);
    s.m_pageClipPath = mapping(fromPage, s.m_pageRect).map(s.m_pageClipPath);
}

void DocPage::scalePathTo(PdfShape &s, const QRectF &target)
{
    if (s.m_rect.width() == target.width() && s.m_rect.height() == target.height())
        return;
    const double z = zoom > 0 ? zoom : 1.0;
    const double c = (s.m_pen.widthF() + 1) * z;
    const double w = std::max(target.width(), c);
    const double h = std::max(target.height(), c);
    // A shape without extent (a straight line, a point) keeps that dimension: dividing by
    // its zero size would scale to infinity.
    double fx = s.m_rect.width() / w;
    double fy = s.m_rect.height() / h;
    if (!(fx > 0) || !std::isfinite(fx))
        fx = 1;
    if (!(fy > 0) || !std::isfinite(fy))
        fy = 1;
    QPainterPath zoomed = scaledPathCopy(s.m_path, s.m_path.fillRule(), fx, fy, 1);
    QPainterPath page = scaledPathCopy(s.m_path, s.m_pagePath.fillRule(), fx, fy, z);
    QPainterPath zoomedClip, pageClip;
    const bool clipped = !s.m_clipPath.isEmpty();
    if (clipped) {
        zoomedClip = scaledPathCopy(s.m_clipPath, s.m_clipPath.fillRule(), fx, fy, 1);
        pageClip = scaledPathCopy(s.m_clipPath, Qt::OddEvenFill, fx, fy, z);
    }
    const QRectF b = zoomed.controlPointRect();
    const double dx = target.x() - (b.x() - c / 2), dy = target.y() - (b.y() - c / 2);
    zoomed.translate(dx, dy);
    page.translate(dx / z, dy / z);
    s.m_path = zoomed;
    s.m_pagePath = page;
    if (clipped) {
        zoomedClip.translate(dx, dy);
        pageClip.translate(dx / z, dy / z);
        s.m_clipPath = zoomedClip;
        s.m_pageClipPath = pageClip;
    }
    const QRectF nb = s.m_path.controlPointRect();
    const QRectF bounds(nb.x() - c / 2, nb.y() - c / 2, nb.width() + c, nb.height() + c);
    s.setRect(bounds);
    s.m_pageRect = QRectF(bounds.x() / z, bounds.y() / z, bounds.width() / z, bounds.height() / z);
}

// ---- release ----

void DocPage::mouseReleaseEvent(QMouseEvent *event)
{
    textDragActive = false;
    ++dragDelayPress;
    if (editedIndex >= 0)
        return;
    event->accept();
    if (!loaded)
        return;
    resizing = false;
    if (toolMode == None && lockFields) {
        const int link = pressedLinkIndex;
        pressedLinkIndex = -1;
        // A press and release on a link without a drag in between is a click on it.
        const bool click
            = (eventPoint(event) - bandStart).manhattanLength() < QApplication::startDragDistance();
        if (link >= 0 && link < shapes.size() && click
            && shapes.at(link).m_type == PdfShape::Link) {
            clearTextSelection(true);
            releaseInFillMode(event);
            emit runAction(shapes.at(link));
            return;
        }
        releaseInFillMode(event);
        return;
    }
    if (event->button() == Qt::RightButton) {
        pressedIndex = -1;
        hoverIndex = -1;
        rubberBandActive = false;
        if (toolMode != None)
            setCursor(pageCursor);
        return;
    }
    if (toolMode != None) {
        rubberBandActive = false;
        if (toolMode != AddStickyNote && toolMode != AddImage)
            addNewControl(eventPoint(event));
        pressedIndex = -1;
        repaint();
        return;
    }
    if (movedSincePress) {
        movedSincePress = false;
        if (!pendingUndo.isEmpty())
            pushPendingUndo();
        pendingUndo.clear();
        emit currentShapeChanged(currentShape());
    }
    if (pressedIndex >= 0 && pressedIndex < shapes.size()
        && shapes.at(pressedIndex).m_annotNumber >= 0)
        showNoteConnector(shapes.at(pressedIndex).m_annotNumber);
    pressedIndex = -1;
    hoverIndex = -1;
    if (rubberBandActive) {
        selectInRubberBand();
        rubberBandActive = false;
        update(rubberBand.adjusted(-1, -1, 1, 1));
    }
    emit reloadDoc();
    if (!selectionRects.isEmpty())
        emit isSelectedText();
}

// ---- selection ----

void DocPage::selectAllShapes()
{
    pendingUndo.clear();
    for (PdfShape &s : shapes)
        s.m_selected = true;
    update();
    emit reloadDoc();
    multiSelection = true;
}

bool DocPage::selectInRubberBand()
{
    pendingUndo.clear();
    int inBand = 0;
    for (int i = 0; i < shapes.size(); ++i) {
        PdfShape &s = shapes[i];
        const bool inside
            = rubberBand.contains(s.m_hitRect) && (!editTextMode || s.m_type == PdfShape::Text);
        if (inside) {
            ++inBand;
            s.m_selected = true;
            if (currentIndex == -1)
                currentIndex = i;
        } else {
            s.m_selected = false;
        }
    }
    // The other shapes of a selected annotation join the selection: the numbers are
    // gathered first, so the page is walked twice and not once per selected shape.
    QSet<int> numbers;
    for (const PdfShape &s : std::as_const(shapes)) {
        if (s.m_selected && s.m_annotNumber >= 0)
            numbers.insert(s.m_annotNumber);
    }
    if (!numbers.isEmpty()) {
        for (PdfShape &other : shapes) {
            if (numbers.contains(other.m_annotNumber))
                other.m_selected = true;
        }
    }
    multiSelection = inBand > 1;
    return multiSelection;
}

bool DocPage::isSelectedAt(int index) const
{
    return index >= 0 && index < shapes.size()
        && (shapes.at(index).m_selected || index == currentIndex);
}

int DocPage::selectedShapeCount() const
{
    int count = 0;
    for (int i = 0; i < shapes.size(); ++i)
        count += isSelectedAt(i) ? 1 : 0;
    return count;
}
