#pragma once

#include <QProgressBar>

// Shows the progress of a walk over the pages when there is a bar to show it on: the bar is
// reset and shown at the start and hidden when the walk ends, however it ends.
class WalkProgress
{
public:
    WalkProgress(QProgressBar *bar, int maximum)
        : m_bar(bar)
    {
        if (!m_bar)
            return;
        m_bar->setMaximum(maximum);
        m_bar->setValue(0);
        m_bar->show();
    }
    ~WalkProgress()
    {
        if (m_bar)
            m_bar->hide();
    }
    WalkProgress(const WalkProgress &) = delete;
    WalkProgress &operator=(const WalkProgress &) = delete;
    void set(int value)
    {
        if (m_bar)
            m_bar->setValue(value);
    }

private:
    QProgressBar *m_bar;
};
