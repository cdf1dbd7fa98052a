#pragma once

// Recording stand-ins for the document and the side panels, for the loader's tests: they
// keep every slot, loaded mark, shape and panel call so a test can compare them.

#include "model/LoaderPanels.h"
#include "model/PdfShape.h"
#include "model/RecordingDocument.h"

#include <QList>
#include <QRectF>
#include <QTreeWidgetItem>

#include <memory>
#include <vector>

using FakeSlot = RecordingDocument::Slot;
using FakeDocument = RecordingDocument;

struct FakeBookmark
{
    pdf_bookmarks record;
    int depth = 0;
};

// Keeps the outline flat in call order with each entry's depth (child of the reference
// item: one deeper; sibling: the same depth).
class FakeBookmarks : public BookmarkSink
{
public:
    QTreeWidgetItem *appendBookmark(bool child, const pdf_bookmarks &bookmark,
                                    QTreeWidgetItem *reference) override
    {
        int depth = 0;
        if (reference) {
            const int refDepth = reference->data(0, Qt::UserRole).toInt();
            depth = child ? refDepth + 1 : refDepth;
        }
        items.push_back(std::make_unique<QTreeWidgetItem>());
        items.back()->setData(0, Qt::UserRole, depth);
        entries.append(FakeBookmark {bookmark, depth});
        return items.back().get();
    }

    QList<FakeBookmark> entries;

private:
    std::vector<std::unique_ptr<QTreeWidgetItem>> items;
};

struct FakeAttachment
{
    QString name, description, date, sizeText;
    QByteArray bytes;
    bool documentLevel = false;
    int key = 0;
    AttachmentSink::LockedFileReader reader; // set for a file that waits for the password
    PdfKeptValue stored; // its stream as stored, when a save can keep it so
};

class FakeAttachments : public AttachmentSink
{
public:
    void addAttachment(const QString &name, const QString &description, const QString &date,
                       const QString &sizeText, const QByteArray &bytes, bool documentLevel,
                       int key) override
    {
        entries.append(
            FakeAttachment {name, description, date, sizeText, bytes, documentLevel, key, {}});
    }
    void addLockedAttachment(const QString &name, const QString &description, const QString &date,
                             const QString &sizeText, const LockedFileReader &reader,
                             const PdfKeptValue &stored = PdfKeptValue()) override
    {
        entries.append(FakeAttachment {name, description, date, sizeText, {}, true, -1, reader});
        entries.last().stored = stored;
    }
    QList<FakeAttachment> entries;
};

class FakeThumbnails : public ThumbnailSink
{
public:
    void appendThumbnail(bool advance) override { calls << qMakePair(-1, advance); }
    void insertThumbnail(int index, bool advance) override { calls << qMakePair(index, advance); }
    // (index or -1 for append, advance flag) per call.
    QList<QPair<int, bool>> calls;
};
