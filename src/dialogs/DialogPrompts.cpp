/*
 * Keeps one process-wide set of prompt functions, built from the standard dialogs on first use.
 * Callers reach it through dialogPrompts on each use, so a replaced member takes effect at the
 * next call.
 */
#include "dialogs/DialogPrompts.h"

#include "model/edit/FileDialogs.h"

#include <QMessageBox>

namespace {

DialogPrompts standardPrompts()
{
    DialogPrompts p;
    p.openFileName = [](QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter) {
        return filedialogs::openFileName(parent, caption, folder, filter);
    };
    p.saveFileName = [](QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter) {
        return filedialogs::saveFileName(parent, caption, folder, filter);
    };
    p.message = [](QWidget *parent, const QString &text) {
        QMessageBox box(parent);
        box.setText(text);
        box.exec();
    };
    return p;
}

} // namespace

DialogPrompts &dialogPrompts()
{
    static DialogPrompts prompts = standardPrompts();
    return prompts;
}

// Assigns into the existing object, so references obtained earlier stay valid and see the defaults
// again.
void resetDialogPrompts()
{
    dialogPrompts() = standardPrompts();
}
