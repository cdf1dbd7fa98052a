#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the debugLog lines written while it lives (from any thread: the parser inflates
// object streams on worker threads).
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        m_old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            QMutexLocker lock(&mutex());
            lines() << m;
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_old); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static bool contains(const QString &text)
    {
        QMutexLocker lock(&mutex());
        return lines().contains(text);
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }

private:
    QtMessageHandler m_old;
};
