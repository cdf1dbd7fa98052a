#include "dialogs/DialogPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

DialogPrompts standardPrompts()
{
    DialogPrompts p;
    p.openFileName = [](QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    p.saveFileName = [](QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr,
                                            QFileDialog::DontResolveSymlinks);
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

void resetDialogPrompts()
{
    dialogPrompts() = standardPrompts();
}
