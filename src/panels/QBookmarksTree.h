#pragma once

// The "Bookmarks" tab: a one-column tree of the document's outline, each item carrying its
// pdf_bookmarks record. While a document is open the outline lives here: the loaders fill it,
// the user edits it through the context menu (the main window runs the dialogs), and saving
// takes it back flattened.

#include "model/LoaderPanels.h"
#include "model/ModelHosts.h"
#include "pdf/PdfRecords.h"

#include <QIcon>
#include <QTreeWidget>

#include <vector>

class QAction;

class QBookmarksTree : public QTreeWidget, public BookmarkSink, public OutlinePanelHost
{
    Q_OBJECT

public:
    explicit QBookmarksTree(QWidget *parent = nullptr);
    ~QBookmarksTree() override;

    // Adds the record as the last child of the first selected item, or at top level.
    void addBookmark(const pdf_bookmarks &bookmark);
    // The loaders' way of building the tree in document order.
    QTreeWidgetItem *appendBookmark(bool asChild, const pdf_bookmarks &bookmark,
                                    QTreeWidgetItem *item) override;
    // Restyles the first selected item with the record (text, record, font, colour).
    void updateSelectedItem(const pdf_bookmarks &bookmark);
    // Deletes the current item with its children.
    void deleteCurrentItem();
    // The outline flattened in tree order, depths filled in (and stored back into the items).
    void getOutlines(std::vector<outline_record_t> &outlines) const override;
    std::vector<outline_record_t> getOutlines();
    // Every item's page and GoTo actions renumbered after a page operation.
    void renumberPages(const std::function<int(int)> &pageNow) override;

    // The record an item stores.
    static pdf_bookmarks bookmarkOf(const QTreeWidgetItem *item);

signals:
    void act_add_bookmark();
    void act_delete_bookmark();
    void act_properties_bookmark(const pdf_bookmarks &bookmark);
    void act_item_cliked(int page);

public slots:
    void itemClicked(QTreeWidgetItem *item, int column);
    void contextMenuEvent(QContextMenuEvent *event) override;
    void properties_bookmark(bool checked = false);
    void delete_bookmark(bool checked = false);
    void add_bookmark(bool checked = false);

private:
    void styleItem(QTreeWidgetItem *item, const pdf_bookmarks &bookmark) const;

    QAction *m_addAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_propertiesAction = nullptr;
    QIcon m_icon;
    QTreeWidgetItem *m_lastAdded = nullptr;
    bool m_addedAny = false;
};
