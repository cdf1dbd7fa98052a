/*
 * Fetches one key of a dictionary or stream as text, following a reference if the entry is one; a
 * missing key and a value of an unsupported type both give a null QString.
 */
#include "pdf/PdfParser.h"

QString PdfParser::GetKeyText(PdfObject *object, const QString &key)
{
    if (!object || !object->IsDictOrStream())
        return QString();
    PdfObject *stored = object->IsStream() ? static_cast<PdfStream *>(object)->GetKey(key, key)
                                           : object->GetKey(key, key);
    if (!stored)
        return QString();
    PdfObjectHolder value(Resolve(stored));
    if (!value)
        return QString();
    if (value->IsStream()) {
        auto *stream = static_cast<PdfStream *>(value.get());
        // Data whose filter chain failed is not the text the key holds.
        if (stream->undecoded || !stream->data)
            return QString();
        // Each byte becomes one character here, as Latin-1; strings and names go through TextOf
        // instead.
        QByteArray bytes;
        stream->GetData(bytes);
        return QString::fromLatin1(bytes);
    }
    if (value->IsString() || value->IsName())
        return PdfObject::TextOf(value.get());
    return QString();
}
