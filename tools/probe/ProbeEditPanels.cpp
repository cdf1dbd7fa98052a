// The edit script's verbs over the bookmark and attachment panels, run as a user runs them:
// the bookmark dialog gets its title typed and OK pressed, the attachment panel's file
// dialog answers with the named file and the description is typed into its editor.
//
//     add-bookmark TITLE PAGE [PARENT]     rename-bookmark BM TITLE
//     set-bookmark BM page|style|color V   delete-bookmark BM
//     attach FILE [DESCRIPTION]            detach NAME
//
// BM is a title (the first entry with it in tree order) or #K, the K-th entry of the outline
// (counted from 1, in tree order as `outline` lists it).

#include "ProbeEdit.h"

#include "model/Document.h"
#include "panels/BookmarksDialogProp.h"
#include "panels/PanelDialogs.h"
#include "panels/PanelWiring.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"
#include "panels/QtColorComboBox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// The answers of the panels' dialogs for one verb.
class ScriptDialogs : public PanelDialogs
{
public:
    ScriptDialogs() { PanelDialogs::setInstance(this); }
    ~ScriptDialogs() override { PanelDialogs::setInstance(nullptr); }
    QColor getColor(const QColor &, QWidget *) override { return QColor(); }
    QString getOpenFileName(QWidget *, const QString &) override { return openName; }
    QString getSaveFileName(QWidget *, const QString &, const QString &) override { return {}; }
    QAction *execMenu(QMenu *, const QPoint &) override { return nullptr; }
    void showError(QWidget *, const QString &text) override { errors << text; }

    QString openName;
    QStringList errors;
};

// Types text into a line edit as keys do (the edit reports it as the user's).
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &del);
        return;
    }
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit, &key);
}

int pressOk(BookmarksDialogProp &dialog)
{
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    return dialog.result();
}

// The tree's items in tree order (parents before children).
QList<QTreeWidgetItem *> treeOrder(QBookmarksTree *tree)
{
    QList<QTreeWidgetItem *> items;
    QList<QTreeWidgetItem *> stack;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        stack << tree->topLevelItem(i);
    while (!stack.isEmpty()) {
        QTreeWidgetItem *item = stack.takeLast();
        items << item;
        for (int c = item->childCount() - 1; c >= 0; --c)
            stack << item->child(c);
    }
    return items;
}

QTreeWidgetItem *findBookmark(EditSession &s, const QString &word)
{
    const QList<QTreeWidgetItem *> items = treeOrder(s.bookmarks);
    if (word.startsWith('#')) {
        bool ok = false;
        const int k = word.mid(1).toInt(&ok);
        if (ok && k >= 1 && k <= items.size())
            return items.at(k - 1);
    } else {
        for (QTreeWidgetItem *item : items) {
            if (item->text(0) == word)
                return item;
        }
    }
    s.fail(QString("no bookmark: %1").arg(word));
    return nullptr;
}

// Makes the item the only selected one and the current one, as a click does.
void selectOnly(QBookmarksTree *tree, QTreeWidgetItem *item)
{
    tree->clearSelection();
    if (item) {
        tree->setCurrentItem(item);
        item->setSelected(true);
    } else {
        tree->setCurrentItem(nullptr);
    }
}

bool runAddBookmark(EditSession &s, const QStringList &args)
{
    int page = 0;
    if (!s.integer(args.at(1), &page))
        return false;
    if (page < 1 || page > s.doc->pageCount())
        return s.fail(QString("no page: %1").arg(args.at(1)));
    QTreeWidgetItem *parent = nullptr;
    if (args.size() > 2 && !(parent = findBookmark(s, args.at(2))))
        return false;
    selectOnly(s.bookmarks, parent);
    const QString title = args.at(0);
    const bool added = addBookmarkWithDialog(*s.bookmarks, page, [&](BookmarksDialogProp &d) {
        typeInto(d.titleEdit(), title);
        return pressOk(d);
    });
    s.bookmarks->clearSelection();
    return added || s.fail("the bookmark dialog was not accepted");
}

// Opens the dialog on the bookmark, lets `change` work its controls and presses OK.
bool editBookmark(EditSession &s, const QString &word,
                  const std::function<bool(BookmarksDialogProp &)> &change)
{
    QTreeWidgetItem *item = findBookmark(s, word);
    if (!item)
        return false;
    selectOnly(s.bookmarks, item);
    bool changed = true;
    editBookmarkWithDialog(*s.bookmarks, QBookmarksTree::bookmarkOf(item),
                           [&](BookmarksDialogProp &d) {
                               changed = change(d);
                               return changed ? pressOk(d) : int(QDialog::Rejected);
                           });
    s.bookmarks->clearSelection();
    return changed;
}

bool runRenameBookmark(EditSession &s, const QStringList &args)
{
    return editBookmark(s, args.at(0), [&](BookmarksDialogProp &d) {
        typeInto(d.titleEdit(), args.at(1));
        return true;
    });
}

bool runSetBookmark(EditSession &s, const QStringList &args)
{
    const QString what = args.at(1);
    const QString value = args.at(2);
    return editBookmark(s, args.at(0), [&](BookmarksDialogProp &d) {
        if (what == "page") {
            int page = 0;
            if (!s.integer(value, &page))
                return false;
            d.pageSpin()->setValue(page);
            if (d.pageGroup()->isChecked()) {
                emit d.pageSpin()->editingFinished();
            } else {
                d.pageGroup()->setChecked(true);
                d.gb_toggled(true);
            }
            return true;
        }
        if (what == "style") {
            const QStringList names = {"plain", "italic", "bold", "bold-italic"};
            int style = names.indexOf(value);
            if (style < 0 && !s.integer(value, &style))
                return false;
            if (style < 0 || style > 3)
                return s.fail(QString("no style: %1").arg(value));
            d.styleCombo()->setCurrentIndex(style);
            return true;
        }
        if (what == "color") {
            QtColorComboBox *box = d.colorCombo();
            int index = box->findText(value);
            if (index < 0 || index >= box->colorItemCount()) {
                const QColor color(value);
                if (!color.isValid())
                    return s.fail(QString("no colour: %1").arg(value));
                box->selectColor(color);
                index = box->currentIndex();
            }
            box->setCurrentIndex(index);
            box->emitActivatedColor(index);
            return true;
        }
        return s.fail(QString("unknown bookmark property: %1").arg(what));
    });
}

bool runDeleteBookmark(EditSession &s, const QStringList &args)
{
    QTreeWidgetItem *item = findBookmark(s, args.at(0));
    if (!item)
        return false;
    selectOnly(s.bookmarks, item);
    s.bookmarks->deleteCurrentItem();
    s.bookmarks->clearSelection();
    return true;
}

bool runAttach(EditSession &s, const QStringList &args)
{
    ScriptDialogs dialogs;
    dialogs.openName = s.filePath(args.at(0));
    const int before = s.attachments->count();
    s.attachments->add_file();
    if (s.attachments->count() != before + 1)
        return s.fail(
            dialogs.errors.value(0, QString("cannot attach: %1").arg(args.at(0))).simplified());
    if (args.size() > 1) {
        QTableWidget *table = s.attachments->table();
        const int row = table->rowCount() - 1;
        table->setCurrentCell(row, 1);
        table->editItem(table->item(row, 1));
        auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(row, 1)));
        if (!editor)
            return s.fail("no description editor");
        typeInto(editor, args.at(1));
        emit editor->editingFinished();
    }
    return true;
}

int rowNamed(QAttachment *panel, const QString &name)
{
    const QVector<pdf_attachment_t> files = panel->getAttachments();
    for (int i = 0; i < files.size(); ++i) {
        if (files.at(i).name == name)
            return i;
    }
    return -1;
}

bool runDetach(EditSession &s, const QStringList &args)
{
    int row = rowNamed(s.attachments, args.at(0));
    // Annotations' files are listed once their page was read: read them all and look again.
    for (int i = 0; row < 0 && i < s.doc->pageCount(); ++i) {
        if (!s.ensureLoaded(i))
            return false;
        row = rowNamed(s.attachments, args.at(0));
    }
    if (row < 0)
        return s.fail(QString("no attachment: %1").arg(args.at(0)));
    QTableWidget *table = s.attachments->table();
    table->clearSelection();
    table->selectRow(row);
    s.attachments->delete_file();
    return true;
}

const bool kPanelVerbs = registerEditVerbs({
    {"add-bookmark", "add-bookmark TITLE PAGE [PARENT]", 2, runAddBookmark},
    {"rename-bookmark", "rename-bookmark BM TITLE", 2, runRenameBookmark},
    {"set-bookmark", "set-bookmark BM page|style|color VALUE", 3, runSetBookmark},
    {"delete-bookmark", "delete-bookmark BM", 1, runDeleteBookmark},
    {"attach", "attach FILE [DESCRIPTION]", 1, runAttach},
    {"detach", "detach NAME", 1, runDetach},
});

} // namespace
