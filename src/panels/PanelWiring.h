#pragma once

// What the main window does with the bookmark and attachment panels' requests, in one place
// that the window's slots and the probe's edit verbs both call.

#include "pdf/PdfRecords.h"

#include <functional>

class BookmarksDialogProp;
class Document;
class QAttachment;
class QBookmarksTree;
class QObject;

// Runs a prepared dialog modally and returns its result (QDialog::exec for the window; a
// script for tests and the probe).
using BookmarkDialogRun = std::function<int(BookmarksDialogProp &dialog)>;

// A new bookmark titled "untitled" on the 1-based page, edited in the dialog; added to the
// tree (under the selected item, else at top level) when the dialog is accepted.
bool addBookmarkWithDialog(QBookmarksTree &tree, int page, const BookmarkDialogRun &run);
// The record edited in the dialog; the tree's selected item takes it when accepted.
bool editBookmarkWithDialog(QBookmarksTree &tree, const pdf_bookmarks &bookmark,
                            const BookmarkDialogRun &run);

// The document's side of the attachments panel: a deleted annotation's file takes its
// annotation along, an edited description goes to the annotation. Connections live as long
// as `context`.
void connectAttachmentPanel(QAttachment &panel, Document &document, QObject *context);
