#include "dialogs/PrinterView.h"

#include "pdf/PdfUtils.h"

#include <QPainter>

PrinterView::PrinterView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName("PrinterView");
}

void PrinterView::setRects(const QRect &printableArea, const QRect &paperArea)
{
    printable = printableArea;
    paper = paperArea;
}

QRect PrinterView::targetRect() const
{
    const QSize size = pageImage.size().scaled(printable.size(), aspectMode);
    int dx = 0, dy = 0;
    if (center) {
        dx = (printable.width() - size.width()) / 2;
        dy = (printable.height() - size.height()) / 2;
    }
    return QRect(QPoint(printable.left() + dx, printable.top() + dy), size);
}

void PrinterView::paintEvent(QPaintEvent *)
{
    if (!isReady)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, antialias);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, antialias);
    painter.fillRect(paper, Qt::white);
    const QRect target = targetRect();
    // The page picture is scaled to the sheet by averaging its pixels, whatever the
    // antialiasing option (which is how the printed page is drawn): dropping pixels instead
    // would break the thin strokes of small glyphs.
    if (m_scaled.size() != target.size() || m_scaledFrom != pageImage.cacheKey()) {
        m_scaled = target.size() == pageImage.size() || target.isEmpty()
            ? pageImage
            : pageImage.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledFrom = pageImage.cacheKey();
    }
    if (grayscale)
        painter.drawImage(target, toGrayscale(m_scaled.convertToFormat(QImage::Format_ARGB32)));
    else
        painter.drawImage(target, m_scaled);
}
