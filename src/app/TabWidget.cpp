#include "app/TabWidget.h"

#include <QMouseEvent>

TabBar::TabBar(QWidget *parent)
    : QTabBar(parent)
{
}

void TabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = tabAt(event->position().toPoint());
    if (index >= 0 && index == currentIndex()) {
        emit iscurrentIndex();
    } else {
        if (index >= 0)
            setCurrentIndex(index);
        if (!m_open)
            emit iscurrentIndex();
    }
    event->accept();
}

TabWidget::TabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    setDocumentMode(true);
    m_bar = new TabBar(this);
    setTabBar(m_bar);
    connect(m_bar, &TabBar::iscurrentIndex, this, &TabWidget::iscurrentIndex);
    // The rule is the tab bar's alone: set on the panel, it would put the style-sheet style on
    // every page as well, restyling each page's widgets as it is added and drawing them
    // through the style sheet, with nothing in it for them.
    m_bar->setStyleSheet("QTabBar::tab {\tmin-height: 100px; min-width: 28px;max-width: 28px; }");
}

TabWidget::~TabWidget() = default;

void TabWidget::setOpen(bool open)
{
    m_bar->setOpen(open);
}

bool TabWidget::isOpen() const
{
    return m_bar->isOpen();
}

void TabWidget::iscurrentIndex()
{
    emit CurrentIndex(0);
}
