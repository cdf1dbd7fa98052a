/*
 * Paints a page picture and the page's edge lines on the viewport first, then lets the base class
 * draw the text over them.
 */
#include "panels/QTextEditor.h"

#include <QPainter>
#include <QScrollBar>

QTextEditor::QTextEditor(QWidget *parent)
    : QTextEdit(parent)
{
}

void QTextEditor::setPageImage(const QImage &image)
{
    m_pageImage = image;
    m_showPage = false;
}

void QTextEditor::setShowPageImage(bool show)
{
    m_showPage = show;
    // A one-pixel change of height makes the surface lay out and paint anew.
    setGeometry(geometry().adjusted(0, 0, 0, show ? 1 : -1));
    viewport()->update();
}

void QTextEditor::paintEvent(QPaintEvent *event)
{
    {
        // This painter lives in an inner block because it must end before the base class opens its
        // own on the same viewport.
        QPainter painter(viewport());
        painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        if (m_showPage && !m_pageImage.isNull())
            painter.drawImage(0, 0, m_pageImage);
        const int w = m_pageImage.width();
        const int h = m_pageImage.height();
        painter.drawLine(w, 0, w, h);
        painter.drawLine(w, h, 0, h);
    }
    QTextEdit::paintEvent(event);
}
