/*
 * Turns the bookmark and attachment panels' requests into dialog runs and document changes.
 * Bookmark edits are made on a local record that reaches the tree only on acceptance, while
 * attachment signals go straight to the document.
 */
#include "panels/PanelWiring.h"

#include "model/Document.h"
#include "panels/BookmarksDialogProp.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"

#include <QCoreApplication>
#include <QDialog>

bool addBookmarkWithDialog(QBookmarksTree &tree, int page, const BookmarkDialogRun &run)
{
    pdf_bookmarks bookmark;
    bookmark.title = QCoreApplication::translate("MainWindow", "untitled");
    bookmark.page = page;
    BookmarksDialogProp dialog;
    // The dialog gets the record's address; the record is declared first so that it outlives the
    // dialog.
    dialog.setNewBookmark(&bookmark);
    if (run(dialog) != QDialog::Accepted)
        return false;
    tree.addBookmark(bookmark);
    return true;
}

bool editBookmarkWithDialog(QBookmarksTree &tree, const pdf_bookmarks &bookmark,
                            const BookmarkDialogRun &run)
{
    pdf_bookmarks edited = bookmark;
    BookmarksDialogProp dialog;
    dialog.setBookmark(&edited);
    if (run(dialog) != QDialog::Accepted)
        return false;
    tree.updateSelectedItem(edited);
    return true;
}

void connectAttachmentPanel(QAttachment &panel, Document &document, QObject *context)
{
    // The lambdas hold this bare pointer, so the document must stay alive while the panel can
    // signal and the context exists.
    Document *doc = &document;
    QObject::connect(&panel, &QAttachment::deleteAttach, context,
                     [doc](int key) { doc->deleteAttachment(key); });
    QObject::connect(
        &panel, &QAttachment::editingFinishedAttach, context,
        [doc](const QString &text, int key) { doc->setAttachmentDescription(text, key); });
}
