#include "core/DebugLog.h"

#include <QDebug>

void debugLog(const QString &message)
{
    // noquote: the text goes out exactly as given, without added quotes or escapes.
    qDebug().noquote() << message;
}
