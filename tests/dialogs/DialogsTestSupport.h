#pragma once

// What the dialog tests share: one application for the program (offscreen, its settings in a
// folder of its own) and the hand's ways with the widgets.

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

class QAbstractButton;
class QDialogButtonBox;
class QSpinBox;

namespace dialogstest {

// Makes the program's application unless one exists; the test environment calls it, and a
// test that needs the application before the environment runs may too.
void ensureApplication();
void clearSettings();

template<typename T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// A click on the button's indicator, where a hand clicks a radio button or a check box.
void clickBox(QAbstractButton *button);
// Selects the box's text, types the value and leaves the box with Tab.
void typeInto(QSpinBox *spin, int value);
// Clicks the box's accept button (the one with that text, when given).
void clickOk(QDialogButtonBox *box, const QString &text = QString());

} // namespace dialogstest
