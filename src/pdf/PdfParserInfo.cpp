/*
 * Copies the trailer's Info dictionary into a PdfInfo record: GetInfo walks the pdfInfoKeys table
 * and setInfoField maps each key's position to a setter, so the switch cases must stay in the
 * table's order.
 */
#include "pdf/PdfInfoKeys.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"

namespace {

// Stores the value of the i-th key of pdfInfoKeys into the record's field of that name.
void setInfoField(PdfInfo &info, int i, const QString &text)
{
    switch (i) {
    case 0:
        info.setTitle(text);
        break;
    case 1:
        info.setAuthor(text);
        break;
    case 2:
        info.setSubject(text);
        break;
    case 3:
        info.setKeywords(text);
        break;
    case 4:
        info.setCreator(text);
        break;
    case 5:
        info.setProducer(text);
        break;
    case 6:
        info.setCreationDate(text);
        break;
    case 7:
        info.setModDate(text);
        break;
    default:
        break;
    }
}

} // namespace

bool PdfParser::GetInfo(PdfInfo &info)
{
    PdfObjectHolder dict(Resolve(PdfObject::Lookup(trailer, "Info")));
    if (!dict || dict->type != PdfTypeDictionary)
        return false;
    // An empty name ends the table; a key at index 8 or later would be looked up, then dropped by
    // setInfoField's default case.
    for (int i = 0; pdfInfoKeys[i][0] != '\0'; ++i) {
        PdfObjectHolder value(Resolve(dict->GetKey(QString::fromLatin1(pdfInfoKeys[i]))));
        if (value && value->IsString())
            setInfoField(info, i, PdfObject::TextOf(value.get()));
    }
    // Also reached when no key held a string; those fields are left as the caller passed them.
    return true;
}
