#pragma once

#include <QTabBar>
#include <QTabWidget>

// The tab bar of a side panel: a click on the current tab, or on any tab while the panel is
// folded, asks the window to open or fold the panel. Tabs cannot be dragged.
class TabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit TabBar(QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void setOpen(bool open) { m_open = open; }

signals:
    void iscurrentIndex();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_open = false;
};

// A side panel with vertical tabs, either open or folded to its strip of tabs.
class TabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TabWidget(QWidget *parent = nullptr);
    ~TabWidget() override;

    void setOpen(bool open);
    bool isOpen() const;
    TabBar *bar() const { return m_bar; }

signals:
    void CurrentIndex(int index);

public slots:
    void iscurrentIndex();

private:
    TabBar *m_bar = nullptr;
};
