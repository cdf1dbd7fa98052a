/*
 * Mirrors each text change into the tooltip and rewinds the cursor of unfocused fields.
 */
#include "panels/LongTextField.h"

#include <QLineEdit>

void showLongTextFromStart(QLineEdit *edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString &text) {
        edit->setToolTip(text);
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
    });
}
