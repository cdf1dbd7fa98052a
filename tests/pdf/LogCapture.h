#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the debugLog lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        m_old = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { lines() << m; });
    }
    ~LogCapture() { qInstallMessageHandler(m_old); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static bool contains(const QString &text) { return lines().contains(text); }

private:
    QtMessageHandler m_old;
};
