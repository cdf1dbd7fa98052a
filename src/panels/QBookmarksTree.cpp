/*
 * Shows an outline as a tree whose items each carry their whole pdf_bookmarks record under
 * Qt::UserRole, so the items are the store that editing, page renumbering and export read.
 * addBookmark and appendBookmark build the tree, and styleItem keeps an item's text, record and
 * look in step. getOutlines flattens the tree into an array whose entries refer to each other by
 * index. The context menu only emits signals; the change itself comes back through calls such as
 * updateSelectedItem.
 */
#include "panels/QBookmarksTree.h"

#include "panels/PanelDialogs.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>

#include <algorithm>
#include <functional>

namespace {

// Outline trees come from files: walks stop at this depth rather than exhaust the stack.
constexpr int kMaxDepth = 256;

// The constant exists for its initialiser, which registers the type once; the constructor mentions
// it so that it counts as used.
const int kMetaTypes = [] {
    qRegisterMetaType<pdf_bookmarks>("pdf_bookmarks");
    return 0;
}();

} // namespace

QBookmarksTree::QBookmarksTree(QWidget *parent)
    : QTreeWidget(parent)
{
    Q_UNUSED(kMetaTypes);
    setCursor(Qt::PointingHandCursor);
    // Several items can be selected, yet adding, updating and showing properties use the first
    // selected one.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(1);
    header()->hide();
    m_addAction = new QAction(tr("Add Bookmark"), this);
    m_deleteAction = new QAction(tr("Delete Bookmark"), this);
    m_propertiesAction = new QAction(tr("Bookmark Properties"), this);
    connect(m_addAction, &QAction::triggered, this, &QBookmarksTree::add_bookmark);
    connect(m_deleteAction, &QAction::triggered, this, &QBookmarksTree::delete_bookmark);
    connect(m_propertiesAction, &QAction::triggered, this, &QBookmarksTree::properties_bookmark);
    m_icon = QIcon::fromTheme(QStringLiteral("user-bookmarks"));
    connect(this, &QTreeWidget::itemClicked, this, &QBookmarksTree::itemClicked);
}

QBookmarksTree::~QBookmarksTree()
{
    clear();
}

pdf_bookmarks QBookmarksTree::bookmarkOf(const QTreeWidgetItem *item)
{
    // A null item, or one without a record, gives a default record.
    return item ? item->data(0, Qt::UserRole).value<pdf_bookmarks>() : pdf_bookmarks();
}

void QBookmarksTree::styleItem(QTreeWidgetItem *item, const pdf_bookmarks &bookmark) const
{
    item->setText(0, bookmark.title);
    item->setData(0, Qt::UserRole, QVariant::fromValue(bookmark));
    QFont font = QApplication::font();
    // Style 1 is italic, 2 bold and 3 both; any other value shows plain.
    font.setItalic(bookmark.style == 1 || bookmark.style == 3);
    font.setBold(bookmark.style == 2 || bookmark.style == 3);
    item->setFont(0, font);
    // Colour parts are held to 0..255 for display only, so 300 shows as 255 while the record
    // stored above keeps 300 for export.
    item->setForeground(0,
                        QColor(qBound(0, int(bookmark.red), 255),
                               qBound(0, int(bookmark.green), 255),
                               qBound(0, int(bookmark.blue), 255)));
}

void QBookmarksTree::addBookmark(const pdf_bookmarks &bookmark)
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    // The new item goes in as the last child of the first selected item, or last at top level.
    auto *item
        = selected.isEmpty() ? new QTreeWidgetItem(this) : new QTreeWidgetItem(selected.first());
    styleItem(item, bookmark);
    item->setIcon(0, m_icon);
    // Lets appendBookmark return the item, since this method returns nothing.
    m_lastAdded = item;
    m_addedAny = true;
}

QTreeWidgetItem *QBookmarksTree::appendBookmark(bool asChild, const pdf_bookmarks &bookmark,
                                                QTreeWidgetItem *item)
{
    if (!m_addedAny || topLevelItemCount() == 0) {
        // The first entry since the panel was built (or since it was emptied): at top level
        // unless the user has an item selected.
        addBookmark(bookmark);
        return m_lastAdded;
    }
    // As a child the entry goes under the given item, otherwise beside it under the same parent; a
    // null item, or a top-level one for a sibling, leads to top level. With B under A, appending C
    // as B's sibling puts C under A after B.
    QTreeWidgetItem *added = nullptr;
    if (asChild)
        added = item ? new QTreeWidgetItem(item) : new QTreeWidgetItem(this);
    else
        added = item && item->parent() ? new QTreeWidgetItem(item->parent())
                                       : new QTreeWidgetItem(this);
    added->setIcon(0, m_icon);
    styleItem(added, bookmark);
    m_lastAdded = added;
    return added;
}

void QBookmarksTree::updateSelectedItem(const pdf_bookmarks &bookmark)
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    if (!selected.isEmpty())
        styleItem(selected.first(), bookmark);
}

void QBookmarksTree::deleteCurrentItem()
{
    QTreeWidgetItem *item = currentItem();
    if (!item)
        return;
    if (m_lastAdded == item || (m_lastAdded && item->indexOfChild(m_lastAdded) >= 0))
        m_lastAdded = nullptr;
    // Qt takes a deleted item out of its tree and deletes its children with it.
    delete item;
}

void QBookmarksTree::getOutlines(std::vector<outline_record_t> &outlines) const
{
    outlines.clear();
    // Depths are filled in on the items (a const panel still owns mutable items).
    std::function<void(QTreeWidgetItem *, int, int)> walk;
    // Visits a parent before its children, so a record's index is always lower than those of its
    // descendants. Each call appends its own record and then links the children it walked.
    walk = [&](QTreeWidgetItem *item, int parentDepth, int parentIndex) {
        if (parentDepth + 1 > kMaxDepth)
            return;
        pdf_bookmarks b = bookmarkOf(item);
        // Only -1 is filled in: a top-level item gets -1 + 1 = 0 and its child 1. A depth already
        // set is kept, and the children count on from it.
        if (b.depth == -1) {
            b.depth = parentDepth + 1;
            item->setData(0, Qt::UserRole, QVariant::fromValue(b));
        }
        const int index = int(outlines.size());
        outline_record_t r;
        r.title = item->text(0);
        r.depth = b.depth;
        r.red = b.red;
        r.green = b.green;
        r.blue = b.blue;
        r.page = b.page;
        r.style = b.style;
        r.actions = b.actions;
        r.destAsRead = b.destAsRead;
        r.destFieldsAsRead = b.destFieldsAsRead;
        r.open = b.open;
        r.childCount = item->childCount();
        r.parent = parentIndex;
        outlines.push_back(r);
        int previous = -1;
        for (int c = 0; c < item->childCount(); ++c) {
            // This is the index the child gets if it is written. If the array has not grown after
            // the walk, the child was cut off by the depth limit and must not be linked.
            const int childIndex = int(outlines.size());
            walk(item->child(c), b.depth, index);
            if (childIndex == int(outlines.size()))
                continue;
            // Fetched again for each child, because the walk appends to the vector and may move
            // its storage; a reference held across it would dangle.
            outline_record_t &parent = outlines[size_t(index)];
            if (parent.firstChild < 0)
                parent.firstChild = childIndex;
            // For A with children B and C, and D under B, the indexes are A 0, B 1, D 2, C 3. A
            // ends with first child 1 and last child 3, B's next sibling is 3 and C's previous is
            // 1.
            parent.lastChild = childIndex;
            outlines[size_t(childIndex)].previousSibling = previous;
            if (previous >= 0)
                outlines[size_t(previous)].nextSibling = childIndex;
            previous = childIndex;
        }
    };
    int previous = -1;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // A top-level item has depth limit to spare and is always written, so this index is valid
        // without the check made for children.
        const int index = int(outlines.size());
        walk(topLevelItem(i), -1, -1);
        outlines[size_t(index)].previousSibling = previous;
        if (previous >= 0)
            outlines[size_t(previous)].nextSibling = index;
        previous = index;
    }
}

std::vector<outline_record_t> QBookmarksTree::getOutlines()
{
    std::vector<outline_record_t> outlines;
    getOutlines(outlines);
    return outlines;
}

void QBookmarksTree::renumberPages(const std::function<int(int)> &pageNow)
{
    // An explicit list in place of recursion, so depth does not use up the stack; the order of
    // visits does not matter.
    QList<QTreeWidgetItem *> pending;
    for (int i = 0; i < topLevelItemCount(); ++i)
        pending.append(topLevelItem(i));
    while (!pending.isEmpty()) {
        QTreeWidgetItem *item = pending.takeLast();
        // Children are queued before the item can be skipped, so an unaffected parent does not
        // hide its subtree.
        for (int c = 0; c < item->childCount(); ++c)
            pending.append(item->child(c));
        pdf_bookmarks b = bookmarkOf(item);
        // Pages below 1 stand for no page and are never passed to pageNow. If page 5 becomes 4, an
        // item on page 5 is rewritten and one on page 3 is left alone.
        const auto moves = [&pageNow](int page) { return page >= 1 && pageNow(page) != page; };
        if (!moves(b.page)
            && std::none_of(b.actions.begin(), b.actions.end(), [&](const pdf_action_t &a) {
                   return a.kind == QLatin1String("GoTo") && moves(a.page);
               }))
            continue;
        // A destination kept as read stays so on its page's new place; one whose page is
        // gone is written from the record, which leads nowhere.
        const bool asRead
            = b.destAsRead && b.destFieldsAsRead == outlineDestFields(b.page, b.actions);
        // The comparison above had to come first: it needs the old page and actions, which change
        // from here on.
        if (b.page >= 1)
            b.page = pageNow(b.page);
        renumberGoToPages(b.actions, pageNow);
        // The kept fields are rebuilt from the new numbers so that they match the record again.
        if (asRead && b.page >= 1)
            b.destFieldsAsRead = outlineDestFields(b.page, b.actions);
        // Only the record is stored; title, font and colour do not depend on the page.
        item->setData(0, Qt::UserRole, QVariant::fromValue(b));
    }
}

void QBookmarksTree::itemClicked(QTreeWidgetItem *item, int column)
{
    if (!item)
        return;
    QVariant data = item->data(column, Qt::UserRole);
    if (!data.canConvert<pdf_bookmarks>())
        return;
    // An entry without a target page holds a value below 1, and a click on it sends nothing.
    const int page = data.value<pdf_bookmarks>().page;
    if (page > 0)
        emit act_item_cliked(page);
}

void QBookmarksTree::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu lasts for one call, but the actions belong to the tree and are used again next
    // time.
    QMenu menu;
    menu.addAction(m_addAction);
    if (!selectedItems().isEmpty()) {
        menu.addAction(m_deleteAction);
        menu.addSeparator();
        menu.addAction(m_propertiesAction);
    }
    PanelDialogs::instance()->execMenu(&menu, event ? event->globalPos() : QCursor::pos());
}

void QBookmarksTree::properties_bookmark(bool)
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    // Sends a copy of the record; updateSelectedItem later writes to whichever item is first in
    // the selection at that time.
    if (!selected.isEmpty())
        emit act_properties_bookmark(bookmarkOf(selected.first()));
}

void QBookmarksTree::delete_bookmark(bool)
{
    // Nothing is removed here; deleteCurrentItem does that, and it goes by the current item and
    // not the selection.
    emit act_delete_bookmark();
}

void QBookmarksTree::add_bookmark(bool)
{
    emit act_add_bookmark();
}
