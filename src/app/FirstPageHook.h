#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class DocPage;
class MainWindow;

// A measuring hook for the first-page benchmarks and screenshot checks, switched on by the
// environment variable SCRIVET_FIRST_PAGE (an output file for the picture, or "-" for
// none). Once page 1 of the opened document has been built and painted, it grabs the region of
// the page that is visible on screen (with "-" one pixel of it, enough to know the screen
// shows the frame), prints
//   first-page ms=N dpi=D pages=P size=WxH
// (WxH the visible region) on standard output and closes the window as Exit does.
class FirstPageHook : public QObject
{
    Q_OBJECT

public:
    // Returns null when the variable is not set.
    static FirstPageHook *fromEnvironment(QObject *parent);

    void attach(MainWindow *window);
    // Started at program start by main.
    QElapsedTimer &clock() { return m_clock; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void pageUpdated(int index);

private:
    FirstPageHook(const QString &output, QObject *parent);
    void capture();

    QString m_output;
    QElapsedTimer m_clock;
    MainWindow *m_window = nullptr;
    QPointer<DocPage> m_page;
    bool m_paintedLoaded = false;
    bool m_done = false;
};
