#pragma once

// The form fields of a page as filling them by mouse and by keys sees them: which shape
// types are fields, which of them take a value the user fills, and the field flags (/Ff)
// that filling reads.

#include "model/PdfShape.h"

#include <iterator>

namespace pagefields {

// Field flags: a read-only field changes no value; a combo box with the edit flag takes
// typed text.
constexpr qint32 kReadOnlyFlag = 0x1;
constexpr qint32 kComboEditFlag = 0x40000;

struct field_kind_t
{
    PdfShape::Type type;
    bool takesValue; // filled by the user (a push button and a signature only run actions)
};

constexpr field_kind_t kFieldKinds[] = {
    {PdfShape::TextField, true}, {PdfShape::CheckBox, true}, {PdfShape::RadioBox, true},
    {PdfShape::ComboBox, true},  {PdfShape::ListBox, true},  {PdfShape::PushButton, false},
    {PdfShape::Sig, false},
};

// The row of the type, null when shapes of that type are no form field.
inline const field_kind_t *fieldKind(PdfShape::Type type)
{
    for (const field_kind_t &kind : kFieldKinds) {
        if (kind.type == type)
            return &kind;
    }
    return nullptr;
}

inline bool isFormField(const PdfShape &s)
{
    return fieldKind(s.m_type) != nullptr;
}

inline bool takesValue(const PdfShape &s)
{
    const field_kind_t *kind = fieldKind(s.m_type);
    return kind && kind->takesValue;
}

inline bool isReadOnlyField(const PdfShape &s)
{
    return isFormField(s) && (s.m_annot->fieldFlags & kReadOnlyFlag) != 0;
}

inline bool isEditableCombo(const PdfShape &s)
{
    return s.m_type == PdfShape::ComboBox && (s.m_annot->fieldFlags & kComboEditFlag) != 0;
}

} // namespace pagefields
