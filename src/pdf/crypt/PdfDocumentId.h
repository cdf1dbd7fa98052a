#pragma once

#include <QDateTime>
#include <QString>

// The current time in UTC as a PDF date without time-zone suffix: "D:YYYYMMDDHHmmSS".
QString pdfCurrentDate();
// The same form for a given moment (converted to UTC first).
QString pdfDateText(const QDateTime &moment);

// A fresh document identifier: 32 upper-case hexadecimal characters made from 16 bytes of
// the system's cryptographic random source, so that two saves never share an identifier,
// however close together they are. PdfEncrypt::GenerateDocumentId hashes it to 16 bytes.
QString pdfDocumentId();
