#include "pdf/PdfInfoKeys.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"

bool PdfParser::GetInfo(PdfInfo &info)
{
    PdfObjectHolder dict(Resolve(PdfObject::Lookup(trailer, "Info")));
    if (!dict || dict->type != PdfTypeDictionary)
        return false;
    // One setter per key of pdfInfoKeys, in the same order.
    using Setter = void (PdfInfo::*)(const QString &);
    static constexpr Setter setters[] = {
        &PdfInfo::setTitle,        &PdfInfo::setAuthor,  &PdfInfo::setSubject,
        &PdfInfo::setKeywords,     &PdfInfo::setCreator, &PdfInfo::setProducer,
        &PdfInfo::setCreationDate, &PdfInfo::setModDate,
    };
    for (int i = 0; pdfInfoKeys[i][0] != '\0'; ++i) {
        PdfObjectHolder value(Resolve(dict->GetKey(QString::fromLatin1(pdfInfoKeys[i]))));
        if (value && value->IsString())
            (info.*setters[i])(PdfObject::TextOf(value.get()));
    }
    return true;
}
