// The field flags (Ff) and MaxLen of the properties dialog: loading them into the option
// boxes, recomputing Ff when the user changes a box, and the text options that exclude one
// another. A recomputation changes only the bits a box of the dialog stands for: bits the
// dialog does not show (NoExport, NoToggleToOff, RadiosInUnison, FileSelect, ...) keep
// their loaded values.

#include "panels/FormDialogProp.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace {

// The bits each kind's recomputation owns, besides ReadOnly and Required.
constexpr qint32 kTextBits = FormDialogProp::FfMultiline | FormDialogProp::FfPassword
    | FormDialogProp::FfDoNotSpellCheck | FormDialogProp::FfDoNotScroll | FormDialogProp::FfComb
    | FormDialogProp::FfRichText;
// A combo box does not own MultiSelect or DoNotSpellCheck, so a record loaded with either bit
// still has it after calcChoiceFlags.
constexpr qint32 kComboBits = FormDialogProp::FfCombo | FormDialogProp::FfEdit
    | FormDialogProp::FfSort | FormDialogProp::FfCommitOnSelChange;
// Combo and Edit are owned here although a list never computes them, so each recomputation clears
// them from a list.
constexpr qint32 kListBits = FormDialogProp::FfCombo | FormDialogProp::FfEdit
    | FormDialogProp::FfSort | FormDialogProp::FfMultiSelect | FormDialogProp::FfDoNotSpellCheck
    | FormDialogProp::FfCommitOnSelChange;
// A check box and a radio button are told apart by these bits.
constexpr qint32 kButtonBits = FormDialogProp::FfRadio | FormDialogProp::FfPushButton;

} // namespace

// Needs a record in m_props. Call it with m_loading set: setChecked and setValue emit the same
// signals as a user's change, and idle() is what stops calculate_Ff_field from writing half-loaded
// boxes back.
void FormDialogProp::loadFlags()
{
    const qint32 ff = m_props->fieldFlags;
    switch (m_props->kind) {
    case 1:
        // A comb is the Comb bit, whatever else is set (a required comb is still a comb).
        if (ff & FfComb) {
            spinBox_maxchar_comb_->setValue(m_props->maxLength);
            spinBox_maxchar_comb_->setEnabled(true);
            checkBox_comb_char->setChecked(true);
        } else if (m_props->maxLength > 0) {
            spinBox_maxchar->setValue(m_props->maxLength);
            checkBox_maxchar->setChecked(true);
            checkBox_comb_char->setEnabled(false);
        }
        checkBox_Password->setChecked(ff & FfPassword);
        checkBox_MultipleLineText->setChecked(ff & FfMultiline);
        // DoNotScroll and DoNotSpellCheck are negative bits while the boxes are worded positively,
        // hence the negation here and the reverse in calcTextFieldFlags.
        checkBox_ScrollLongText->setChecked(!(ff & FfDoNotScroll));
        checkBox_spelling->setChecked(!(ff & FfDoNotSpellCheck));
        checkBox_AllowRichText->setChecked(ff & FfRichText);
        break;
    case 5:
        checkBox_listbox_sort->setChecked(ff & FfSort);
        checkBox_ComBox_text->setChecked(ff & FfEdit);
        checkBox_listbox_commit->setChecked(ff & FfCommitOnSelChange);
        break;
    case 6:
        checkBox_listbox_sort->setChecked(ff & FfSort);
        checkBox_listbox_mselect->setChecked(ff & FfMultiSelect);
        checkBox_listbox_commit->setChecked(ff & FfCommitOnSelChange);
        break;
    default:
        break;
    }
}

void FormDialogProp::calculate_Ff_field(int)
{
    if (idle())
        return;
    // A reference, so the lines after the switch see what calcTextFieldFlags or calcChoiceFlags
    // has just stored in the record.
    qint32 &ff = m_props->fieldFlags;
    switch (m_props->kind) {
    case 1:
        calcTextFieldFlags();
        break;
    case 5:
    case 6:
        calcChoiceFlags();
        break;
    case 3:
        ff &= ~kButtonBits;
        break;
    case 4:
        ff = (ff & ~kButtonBits) | FfRadio;
        break;
    default:
        break;
    }
    ff &= ~(FfReadOnly | FfRequired);
    if (ch_required_->isChecked())
        ff |= FfRequired;
    if (ch_readonly_->isChecked())
        ff |= FfReadOnly;
}

void FormDialogProp::calcTextFieldFlags()
{
    if (idle())
        return;
    calculateTextFieldCheckBoxes();
    // Starts with both negative bits set and clears them for ticked boxes. A comb keeps both:
    // 0x400000 + 0x800000 + 0x1000000 gives 0x1C00000.
    qint32 computed = FfDoNotSpellCheck | FfDoNotScroll;
    if (checkBox_comb_char->isChecked()) {
        m_props->maxLength = spinBox_maxchar_comb_->value();
        computed |= FfComb;
        checkBox_comb_char->setEnabled(true);
        spinBox_maxchar_comb_->setEnabled(true);
    } else {
        if (checkBox_spelling->isChecked())
            computed &= ~FfDoNotSpellCheck;
        if (checkBox_ScrollLongText->isChecked())
            computed &= ~FfDoNotScroll;
        if (checkBox_Password->isChecked())
            computed |= FfPassword;
        if (checkBox_MultipleLineText->isChecked())
            computed |= FfMultiline;
        // With the box clear nothing is stored here: calculateTextFieldCheckBoxes has already set
        // the spin box to 0, and that change reached maxLength through spinBox_maxchar_comb.
        if (checkBox_maxchar->isChecked())
            m_props->maxLength = spinBox_maxchar->value();
        if (checkBox_AllowRichText->isChecked())
            computed |= FfRichText;
    }
    // Loaded flags 0x1004 (Multiline and NoExport) with every text option now off except scrolling
    // and spelling become 0x4: the owned bit goes, NoExport stays.
    m_props->fieldFlags = (m_props->fieldFlags & ~kTextBits) | computed;
}

void FormDialogProp::calcChoiceFlags()
{
    if (idle())
        return;
    qint32 computed = 0;
    qint32 owned = kComboBits;
    if (m_props->kind == 6) {
        owned = kListBits;
        // A list always gets DoNotSpellCheck. With sorting, multiple selection and immediate
        // commit ticked the result is 0x4680000.
        computed = FfDoNotSpellCheck;
        if (checkBox_listbox_sort->isChecked())
            computed |= FfSort;
        if (checkBox_listbox_mselect->isChecked())
            computed |= FfMultiSelect;
    } else {
        computed = FfCombo;
        if (checkBox_listbox_sort->isChecked())
            computed |= FfSort;
        if (checkBox_ComBox_text->isChecked())
            computed |= FfEdit;
    }
    if (checkBox_listbox_commit->isChecked())
        computed |= FfCommitOnSelChange;
    m_props->fieldFlags = (m_props->fieldFlags & ~owned) | computed;
}

// Serves both length spin boxes, and also runs when calculateTextFieldCheckBoxes sets a value.
// That is why calcTextFieldFlags calls that method first and reads the active spin box afterwards.
void FormDialogProp::spinBox_maxchar_comb(int value)
{
    if (!idle())
        m_props->maxLength = value;
}

// Rebuilds the enabled state from the ticks alone: everything is enabled first, then each ticked
// option disables what it excludes. Any other ticked option disables the comb box, so a user can
// tick the comb only when the rest are clear.
void FormDialogProp::calculateTextFieldCheckBoxes()
{
    QCheckBox *const options[]
        = {checkBox_comb_char,      checkBox_maxchar,  checkBox_spelling,
           checkBox_ScrollLongText, checkBox_Password, checkBox_MultipleLineText,
           checkBox_AllowRichText};
    const int defaultLength = int(plainTextEdit_textfield->toPlainText().size());
    spinBox_maxchar->setEnabled(false);
    spinBox_maxchar_comb_->setEnabled(false);
    for (QCheckBox *box : options)
        box->setEnabled(true);
    if (checkBox_comb_char->isChecked()) {
        spinBox_maxchar_comb_->setEnabled(true);
        for (QCheckBox *box : options)
            box->setEnabled(box == checkBox_comb_char);
        // Zero means no length was given yet, so the default text supplies one: "abcd" gives 4
        // cells. The spin box's range caps a longer text at 99.
        if (spinBox_maxchar_comb_->value() == 0)
            spinBox_maxchar_comb_->setValue(defaultLength);
        return;
    }
    spinBox_maxchar_comb_->setValue(0);
    if (checkBox_MultipleLineText->isChecked() || checkBox_AllowRichText->isChecked()) {
        checkBox_Password->setEnabled(false);
        checkBox_comb_char->setEnabled(false);
    }
    if (checkBox_ScrollLongText->isChecked())
        checkBox_comb_char->setEnabled(false);
    if (checkBox_maxchar->isChecked()) {
        checkBox_comb_char->setEnabled(false);
        spinBox_maxchar->setEnabled(true);
        if (spinBox_maxchar->value() == 0)
            spinBox_maxchar->setValue(defaultLength);
    } else {
        spinBox_maxchar->setValue(0);
    }
    // Mirrors the blocks around it: multi-line, rich text and spelling each disable the password
    // box, and a password disables those three. Scrolling and the length limit stay available.
    if (checkBox_Password->isChecked()) {
        checkBox_comb_char->setEnabled(false);
        checkBox_spelling->setEnabled(false);
        checkBox_MultipleLineText->setEnabled(false);
        checkBox_AllowRichText->setEnabled(false);
    }
    if (checkBox_spelling->isChecked()) {
        checkBox_Password->setEnabled(false);
        checkBox_comb_char->setEnabled(false);
    }
}
