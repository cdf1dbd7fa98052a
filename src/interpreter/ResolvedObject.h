#pragma once

#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

// An object with its reference resolved. Only an object that resolving created is released
// at the end; a direct object (or one the caller resolved before) stays the caller's.
class ResolvedObject
{
public:
    // withoutData: a stream comes without its data (PdfParser::ResolveWithoutData).
    ResolvedObject(PdfParser *parser, PdfObject *object, bool withoutData = false)
        : m_object(object)
    {
        if (object && object->IsReference()) {
            m_object = !parser ? nullptr
                : withoutData  ? parser->ResolveWithoutData(object)
                               : parser->Resolve(object);
            m_owned = m_object;
        }
    }
    ~ResolvedObject() { PdfObject::Release(m_owned); }
    ResolvedObject(const ResolvedObject &) = delete;
    ResolvedObject &operator=(const ResolvedObject &) = delete;

    PdfObject *get() const { return m_object; }
    bool isArray() const { return PdfObject::IsArray(m_object); }
    int length() const { return PdfObject::ArrayLength(m_object); }
    float number(int i) const { return float(PdfObject::ArrayNumber(m_object, i)); }

private:
    PdfObject *m_object = nullptr;
    PdfObject *m_owned = nullptr;
};
