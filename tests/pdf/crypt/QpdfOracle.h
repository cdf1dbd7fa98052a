#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class PdfParser;
class PdfStream;

// Every object of the file as qpdf reads it with the password: qpdf's JSON "qpdf" section
// with raw (decrypted, not decoded) stream data inline.
QJsonObject qpdfObjects(const QString &file, const QString &password);

// Opens the file with PdfParser and the password and checks every string and every
// stream's raw data against qpdf; at least minStreams streams must be compared.
void compareWithQpdf(const QString &file, const QString &password, int minStreams);

// A small two-page file with an Info dictionary (text and binary strings), an XMP metadata
// stream and two content streams, the first showing "Hello encrypted world".
QByteArray encryptionTestPdf();

// A stream's stored bytes as the parser reads them: decrypted, before the filter chain.
QByteArray rawStreamData(PdfParser &parser, PdfStream *stream);
