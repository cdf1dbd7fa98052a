// The main window's side of the bookmark and attachment panels: the dialogs behind the
// bookmark tree's context menu, its clicks, and the attachment panel's requests that concern
// annotations.

#include "app/MainWindow.h"

#include "app/ShellDialogs.h"
#include "model/Document.h"
#include "panels/BookmarksDialogProp.h"
#include "panels/PanelWiring.h"
#include "panels/QAttachment.h"
#include "panels/QBookmarksTree.h"

void MainWindow::pb_add_bookmark()
{
    // A bookmark goes into the file's outline, which must be read first.
    if (outlinePending)
        waitPageThreads();
    addBookmarkWithDialog(*bookmarksTree, document->currentPage() + 1,
                          [this](BookmarksDialogProp &dialog) { return dialogs->exec(&dialog); });
}

void MainWindow::act_properties_bookmark(const pdf_bookmarks &bookmark)
{
    editBookmarkWithDialog(*bookmarksTree, bookmark,
                           [this](BookmarksDialogProp &dialog) { return dialogs->exec(&dialog); });
}

void MainWindow::pb_delete_bookmark()
{
    bookmarksTree->deleteCurrentItem();
}

void MainWindow::act_bookmark_item_cliked(int page)
{
    if (document->pageCount() > 0 && page >= 1 && page <= document->pageCount())
        document->gotoPage(page - 1);
}

void MainWindow::editingFinishedAttach(const QString &text, int key)
{
    if (document->pageCount() > 0)
        document->setAttachmentDescription(text, key);
}

void MainWindow::deleteAttach(int key)
{
    if (document->pageCount() > 0)
        document->deleteAttachment(key);
}
