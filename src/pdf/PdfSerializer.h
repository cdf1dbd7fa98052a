#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class PdfObject;
class PdfDictionary;

// Writes PDF values back as PDF syntax. One serializer serves every place that writes
// objects (the probe's object printout, its encrypting writer, the PDF writer), so that a
// name, a string or a number is spelled the same way everywhere.
//
// Output form: numbers as integers when integral, otherwise fixed-point without trailing
// zeros; names with '#xx' for delimiters, white space and bytes outside 0x21..0x7e;
// strings as (literal) with escapes, or as <hex>; "[a b]" and "<</K v /K2 v>>". A value
// nested deeper than the parser accepts, a null object and a keyword token are written
// as "null".
struct PdfSerializeOptions
{
    // Strings as <hex> rather than (literal); binary data (encrypted strings) need this.
    bool hexStrings = false;
    // Applied to the bytes of every string before it is written (encryption), when set.
    std::function<QByteArray(const QByteArray &)> stringFilter;
    // For a stream at the top: the /Length written in its dictionary in place of the
    // stored one; negative keeps the stored entry.
    qint64 streamLength = -1;
    // Writes a reference (number, generation) in place of "n g R", when set: a writer that
    // copies objects into another file renumbers them.
    std::function<QByteArray(int, int)> referenceText;
};

// Appends the value; a stream is written as its dictionary only (the data are the
// caller's, since only the caller knows whether they are filtered or encrypted).
void pdfSerialize(QByteArray &out, const PdfObject *object,
                  const PdfSerializeOptions &options = PdfSerializeOptions());
QByteArray pdfSerialized(const PdfObject *object,
                         const PdfSerializeOptions &options = PdfSerializeOptions());

// The separate elements, for writers that build syntax around them.
// Whether a dictionary is a signature value (/Type /Sig or /DocTimeStamp, or one with a
// /ByteRange): its /Contents string is never encrypted, so it is neither decrypted when
// read nor encrypted when written.
bool pdfIsSignatureDictionary(const PdfDictionary *dict);

QByteArray pdfNumberText(double value);
// A number read into single precision, as the shortest decimal that reads back as the same
// value: the file's own digits where it wrote no more than seven; pdfNumberText's form when
// no short decimal without an exponent does.
QByteArray pdfFloatText(float value);
// The shortest of value's decimals of one to nine significant digits, each rounded as
// printf's "%.<digits>g" rounds, that reads back as the same single-precision value, written
// into out (32 bytes at least) with its length returned; 0 when each of them needs an exponent.
int pdfShortestFloatDigits(float value, char *out);
QByteArray pdfNameText(const QString &name);
// A name that holds text (an on-state, an export value): "/" and the text's UTF-8 bytes with
// '#xx' escapes, as PDF readers take such names.
QByteArray pdfUtf8NameText(const QString &name);
// The text of such a name as the parser reads it (one character per byte): the bytes
// decoded as UTF-8 when they are valid UTF-8, else unchanged.
QString utf8NameText(const QString &name);
QByteArray pdfLiteralStringText(const QByteArray &bytes);
QByteArray pdfHexStringText(const QByteArray &bytes);
