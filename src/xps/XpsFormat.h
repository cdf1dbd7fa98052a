#pragma once

// The choice of format by content: a file whose bytes start as a zip archive is an XPS
// package, anything else is taken as PDF. Header-only and over Qt Core alone, so that the
// light command-line tool can ask it without linking the XPS reader.

#include <QByteArray>
#include <QFile>
#include <QString>

// True when the bytes start with a zip signature ("PK" followed by 3,4 / 5,6 / 7,8).
inline bool hasZipSignature(const QByteArray &head)
{
    return head.size() >= 4 && head[0] == 'P' && head[1] == 'K'
        && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6)
            || (head[2] == 7 && head[3] == 8));
}

// Whether the file is to be opened as an XPS package rather than as a PDF.
inline bool isXpsDocumentFile(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) && hasZipSignature(f.read(4));
}
