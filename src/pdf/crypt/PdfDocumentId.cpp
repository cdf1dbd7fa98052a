/*
 * Formats moments as PDF date text and makes random document identifiers.
 */
#include "pdf/crypt/PdfDocumentId.h"

#include <QByteArray>
#include <QRandomGenerator>

QString pdfDateText(const QDateTime &moment)
{
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // The year is not padded; the other fields take two digits, so that March becomes 03 and the
    // text keeps its fixed layout.
    return QString::asprintf("D:%d%02d%02d%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

QString pdfCurrentDate()
{
    return pdfDateText(QDateTime::currentDateTimeUtc());
}

QString pdfDocumentId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex().toUpper());
}
