#pragma once

// The side-panel calls a document loader makes while it opens a file: outline entries,
// embedded files and page thumbnails. The panels implement these; a loader skips any that
// is not set.

#include "pdf/PdfRecords.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTreeWidgetItem;

class BookmarkSink
{
public:
    virtual ~BookmarkSink() = default;
    // Adds an entry as the last child of `reference` when `child` is set, else right after
    // it as a sibling; at top level when `reference` is null. Returns the new item, which
    // the loader passes back as a reference for the entries below and after it.
    virtual QTreeWidgetItem *appendBookmark(bool child, const pdf_bookmarks &bookmark,
                                            QTreeWidgetItem *reference)
        = 0;
};

class AttachmentSink
{
public:
    virtual ~AttachmentSink() = default;
    // One embedded file: `documentLevel` with key -1 for the document's own files, else the
    // owning file-attachment annotation's number as the key.
    virtual void addAttachment(const QString &name, const QString &description, const QString &date,
                               const QString &sizeText, const QByteArray &bytes, bool documentLevel,
                               int key)
        = 0;
    // Reads an embedded file that waits for the document's password: given the password,
    // true with the file's bytes, false for a password that does not open it.
    using LockedFileReader = decltype(pdf_attachment_t::lockedReader);
    // A document-level file whose bytes are encrypted with a password the document was
    // opened without: the sink asks for it when the file is opened. A sink that cannot ask
    // lists the file without its bytes. `stored` is the file's stream as stored, when a save
    // can keep it so (pdf_attachment_t::storedFile), else null.
    virtual void addLockedAttachment(const QString &name, const QString &description,
                                     const QString &date, const QString &sizeText,
                                     const LockedFileReader &reader,
                                     const PdfKeptValue &stored = PdfKeptValue())
    {
        Q_UNUSED(reader);
        Q_UNUSED(stored);
        addAttachment(name, description, date, sizeText, QByteArray(), true, -1);
    }
    // A file of the document's embedded-files tree, whole (its bytes, or its reader and
    // stored stream while it is locked) with the key the tree lists it under (treeKey).
    // A sink that keeps no such record takes it as one of the calls above.
    virtual void addTreeAttachment(const pdf_attachment_t &attachment)
    {
        if (attachment.lockedReader) {
            addLockedAttachment(attachment.name, attachment.description, attachment.modDate,
                                attachment.sizeText, attachment.lockedReader,
                                attachment.storedFile);
        } else {
            addAttachment(attachment.name, attachment.description, attachment.modDate,
                          attachment.sizeText, attachment.fileData, true, -1);
        }
    }
};

class ThumbnailSink
{
public:
    virtual ~ThumbnailSink() = default;
    // A placeholder thumbnail at the end or at an index; `advance` makes it current.
    virtual void appendThumbnail(bool advance) = 0;
    virtual void insertThumbnail(int index, bool advance) = 0;
};
