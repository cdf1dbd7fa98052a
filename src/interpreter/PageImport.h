#pragma once

// Importing the first page of another PDF file into the current page of a document as new,
// editable shapes: the sequence the main window's page import and the formatted-text editor
// share, and the probe's editing scripts use.

#include <QPoint>
#include <QString>

class AttachmentSink;
class BookmarkSink;
class Document;
class SysFontList;
class ThumbnailSink;

struct PageImportContext
{
    const SysFontList *systemFonts = nullptr;
    AttachmentSink *attachments = nullptr;
    BookmarkSink *bookmarks = nullptr;
    ThumbnailSink *thumbnails = nullptr;
    // The folder of the run-time data (cmaps/) with a trailing "/".
    QString resourceDir;
    // The loader's attachment counter, taken and given back.
    int *attachmentCounter = nullptr;
};

// Interprets page 0 of the file into the document's current page, moves the new shapes by
// offset (widget pixels) and records them as one undo step that also selects them. False
// when there is no current page or no such file; a file whose first page cannot be read
// adds nothing. The file is neither changed nor removed.
bool importPdfPage(Document &document, const QString &fileName, const QPoint &offset,
                   const PageImportContext &context);
