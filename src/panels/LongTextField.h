#pragma once

class QLineEdit;

// Makes a field that shows stored values (document properties, an object's text) show the
// start of a value longer than the field, and the whole value as its tooltip. A line edit
// given a text puts its cursor at the end, which scrolls the start of a long value out of
// sight; while the user types in the field, the cursor stays where it is.
void showLongTextFromStart(QLineEdit *edit);
