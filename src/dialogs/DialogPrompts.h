#pragma once

// The file choosers and message boxes the page dialogs open from their own buttons, behind
// one replaceable set of functions so that tests can answer them. The defaults are Qt's
// standard dialogs.

#include <QString>

#include <functional>

class QWidget;

struct DialogPrompts
{
    // The open-file dialog; an empty text when cancelled.
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                          const QString &filter)>
        openFileName;
    // The save-file dialog (symbolic links not resolved); an empty text when cancelled.
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                          const QString &filter)>
        saveFileName;
    // A modal message box without a title of its own.
    std::function<void(QWidget *parent, const QString &text)> message;
};

// The process's prompts; tests replace members and restore them with resetDialogPrompts.
DialogPrompts &dialogPrompts();
void resetDialogPrompts();
