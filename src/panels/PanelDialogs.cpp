/*
 * Runs the panels' prompts through Qt's dialogs and the filedialogs helpers, and holds the one
 * process-wide pointer that decides which implementation answers. Callers go through instance() at
 * the moment they need a dialog, so a replacement takes effect from the next call after
 * setInstance().
 */
#include "panels/PanelDialogs.h"

#include "model/edit/FileDialogs.h"
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

namespace {

PanelDialogs *g_installed = nullptr;

} // namespace

QColor PanelDialogs::getColor(const QColor &initial, QWidget *parent)
{
    return QColorDialog::getColor(initial, parent);
}

QString PanelDialogs::getOpenFileName(QWidget *parent, const QString &title)
{
    return filedialogs::openFileName(parent, title, QString(), QString());
}

QString PanelDialogs::getSaveFileName(QWidget *parent, const QString &title,
                                      const QString &proposal)
{
    return filedialogs::saveFileName(parent, title, proposal, QString());
}

QAction *PanelDialogs::execMenu(QMenu *menu, const QPoint &globalPos)
{
    return menu->exec(globalPos);
}

void PanelDialogs::showError(QWidget *parent, const QString &text)
{
    QMessageBox::warning(parent, QApplication::applicationName(), text);
}

bool PanelDialogs::getPassword(QWidget *parent, const QString &title, const QString &label,
                               QString *password)
{
    bool ok = false;
    *password = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    // The text is written on cancel too, so callers must go by this result; an accepted empty
    // password still gives true.
    return ok;
}

PanelDialogs *PanelDialogs::instance()
{
    // Built on the first call and kept until the program ends.
    static PanelDialogs standard;
    return g_installed ? g_installed : &standard;
}

void PanelDialogs::setInstance(PanelDialogs *dialogs)
{
    // Only the pointer is kept: the object must outlive its use here or be replaced with null
    // first.
    g_installed = dialogs;
}
