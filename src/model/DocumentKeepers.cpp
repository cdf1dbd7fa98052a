/*
 * Collects bookmarks and attachments as they are reported and gives them back for saving.
 * Bookmarks are kept twice over: a tree of items under a hidden root holds their nesting, and a
 * list holds their contents, joined by the list index stored in each item. getOutlines() walks
 * that tree into a flat list whose records refer to each other by index. Attachments are a plain
 * list in the order of arrival.
 */
#include "model/DocumentKeepers.h"

#include <QTreeWidgetItem>

BookmarkKeeper::BookmarkKeeper()
    : m_root(std::make_unique<QTreeWidgetItem>())
{
}

// Defined here because the header only declares QTreeWidgetItem, and deleting the root needs the
// complete type.
BookmarkKeeper::~BookmarkKeeper() = default;

void BookmarkKeeper::clear()
{
    // Deletes every item of the old tree, so item pointers handed out earlier must not be used as
    // a reference again. The records go with them, as the items' indexes point into that list.
    m_root = std::make_unique<QTreeWidgetItem>();
    m_records.clear();
}

QTreeWidgetItem *BookmarkKeeper::appendBookmark(bool child, const pdf_bookmarks &bookmark,
                                                QTreeWidgetItem *reference)
{
    // The top level is the fallback, used without a reference even when child is true, or when the
    // reference has no parent.
    QTreeWidgetItem *parent = m_root.get();
    if (reference && child)
        parent = reference;
    else if (reference && reference->parent())
        parent = reference->parent();
    auto *item = new QTreeWidgetItem();
    // The size before the append is the index the new record gets. Records stay in call order,
    // wherever the item goes in the tree.
    item->setData(0, Qt::UserRole, int(m_records.size()));
    m_records.append(bookmark);
    // A sibling goes directly after its reference, not to the end: after A in A, B the new item
    // gives A, new, B.
    if (!child && reference && reference->parent() == parent) {
        const int at = parent->indexOfChild(reference);
        parent->insertChild(at + 1, item);
    } else {
        parent->addChild(item);
    }
    return item;
}

// Appends the item's subtree in tree order; depth-limited like every walk of a tree.
static void flatten(const QTreeWidgetItem *item, int depth, int parentIndex,
                    const QList<pdf_bookmarks> &records, std::vector<outline_record_t> &out)
{
    if (depth > 256)
        return;
    int previous = -1;
    for (int c = 0; c < item->childCount(); ++c) {
        const QTreeWidgetItem *child = item->child(c);
        const int recordIndex = child->data(0, Qt::UserRole).toInt();
        // Taken before the push, this is the record's own place. For A with child A1, then B, the
        // records are A 0, A1 1, B 2; A gets firstChild and lastChild 1 and nextSibling 2. Links
        // are indexes because the vector may move its records as it grows.
        const int index = int(out.size());
        outline_record_t r;
        if (recordIndex >= 0 && recordIndex < records.size()) {
            const pdf_bookmarks &b = records.at(recordIndex);
            r.title = b.title;
            r.red = b.red;
            r.green = b.green;
            r.blue = b.blue;
            r.page = b.page;
            r.style = b.style;
            r.actions = b.actions;
        }
        r.depth = depth;
        r.parent = parentIndex;
        r.previousSibling = previous;
        r.childCount = child->childCount();
        out.push_back(r);
        if (previous >= 0)
            out[size_t(previous)].nextSibling = index;
        if (parentIndex >= 0) {
            // The first child is set once, while the last child is overwritten until the final one
            // remains.
            if (out[size_t(parentIndex)].firstChild < 0)
                out[size_t(parentIndex)].firstChild = index;
            out[size_t(parentIndex)].lastChild = index;
        }
        flatten(child, depth + 1, index, records, out);
        previous = index;
    }
}

void BookmarkKeeper::getOutlines(std::vector<outline_record_t> &outlines) const
{
    outlines.clear();
    flatten(m_root.get(), 0, -1, m_records, outlines);
}

void AttachmentKeeper::addAttachment(const QString &name, const QString &description,
                                     const QString &date, const QString &sizeText,
                                     const QByteArray &bytes, bool documentLevel, int key)
{
    pdf_attachment_t a;
    a.name = name;
    a.description = description;
    a.modDate = date;
    a.sizeText = sizeText;
    a.fileData = bytes;
    a.documentLevel = documentLevel;
    a.key = key;
    m_records.append(a);
}

void AttachmentKeeper::addAttachment(const pdf_attachment_t &attachment)
{
    m_records.append(attachment);
}

void AttachmentKeeper::removeAttachmentByKey(int key)
{
    // Removes every record with this key and keeps the order of the rest; an unknown key changes
    // nothing.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [key](const pdf_attachment_t &a) { return a.key == key; }),
                    m_records.end());
}

bool AttachmentKeeper::isModified() const
{
    // True as soon as one document-level attachment is held, whether or not anything was changed;
    // an empty list gives false.
    return std::any_of(m_records.begin(), m_records.end(),
                       [](const pdf_attachment_t &a) { return a.documentLevel; });
}
