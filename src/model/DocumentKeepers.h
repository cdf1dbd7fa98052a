#pragma once

// Keepers of the outline and the embedded files a loader reports, for documents shown
// without the side panels (the probe, tests): they take the loader's calls like the panels
// and give the records back for saving like them.

#include "model/LoaderPanels.h"
#include "model/ModelHosts.h"

#include <QList>

#include <memory>
#include <vector>

class QTreeWidgetItem;

class BookmarkKeeper : public BookmarkSink, public OutlinePanelHost
{
public:
    BookmarkKeeper();
    ~BookmarkKeeper() override;
    BookmarkKeeper(const BookmarkKeeper &) = delete;
    BookmarkKeeper &operator=(const BookmarkKeeper &) = delete;

    QTreeWidgetItem *appendBookmark(bool child, const pdf_bookmarks &bookmark,
                                    QTreeWidgetItem *reference) override;
    void getOutlines(std::vector<outline_record_t> &outlines) const override;
    void clear();
    int count() const { return int(m_records.size()); }

private:
    // The entries as tree items (the item's data holds its record's index); a hidden root
    // holds the top level.
    std::unique_ptr<QTreeWidgetItem> m_root;
    QList<pdf_bookmarks> m_records;
};

class AttachmentKeeper : public AttachmentSink, public AttachmentsPanelHost
{
public:
    void addAttachment(const QString &name, const QString &description, const QString &date,
                       const QString &sizeText, const QByteArray &bytes, bool documentLevel,
                       int key) override;
    void addAttachment(const pdf_attachment_t &attachment) override;
    void removeAttachmentByKey(int key) override;
    QVector<pdf_attachment_t> getAttachments() const override { return m_records; }
    bool isModified() const override;
    void clear() { m_records.clear(); }

private:
    QVector<pdf_attachment_t> m_records;
};
