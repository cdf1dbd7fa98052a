#pragma once

// What the page commands do once their dialog has answered: insert blank pages, delete,
// rotate and move pages, drop dragged thumbnails, import the pages of another PDF, extract
// pages to new files and set the page layout. Each turns the answer into page indices,
// changes the document and the thumbnail strip together, and records the document as
// modified. The main window runs them after its dialogs; the probe's editing scripts run
// them with a strip that is never shown.
//
// Every change of the page list or of a page's geometry first idles the page readers:
// a reader fills the page sitting at an index, so a page that moves under it would get
// another page's content.

#include "core/gfx_geometry.h"
#include "interpreter/PageImport.h"
#include "pdf/PdfRecords.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class Document;
class PageLoader;
class QProgressBar;
class QThumbnailsList;

class PageCommands
{
public:
    PageCommands(Document *document, QThumbnailsList *strip);

    // Idles the page readers and forgets requests for pages not yet read, so that they are
    // asked for again at their new places. Null: there are no readers.
    std::function<void()> idleReaders;
    // Records that the document changed (the window's modified flag).
    std::function<void()> markModified;
    // The loaders that read pages never shown (for extracting), the open document's own
    // file (never an extraction target) and the properties new files are written with.
    PageLoader *pdfLoader = nullptr;
    PageLoader *xpsLoader = nullptr;
    QProgressBar *progressBar = nullptr;
    QString openFileName;
    doc_properties_t properties;
    // What a loader of imported pages is handed, as at opening.
    PageImportContext importContext;

    // The index a blank page is inserted at for an insert position (1 before the current
    // page, 2 after it, 3 before the first page, 4 after the last page).
    static int blankPageIndex(int position, int current, int count);
    // The index after which imported pages go for the same positions; other values count
    // as 1.
    static int importAfterIndex(int position, int current, int count);
    // A content box of the new-page dialog: its x and y are the left and top edge, its
    // width and height hold the right and bottom edge.
    static gfx_rect_t dialogContentBox(const QRect &box);

    // Each returns false with the user's message in *message when it refused or failed.

    // `count` blank pages of width x height points with the content box (points from the
    // top left) at the index, one after another at that same index. Sizes below one point
    // and empty content boxes are refused.
    bool insertBlankPages(int index, double width, double height, const gfx_rect_t &box, int count,
                          QString *message);
    // 0-based pages in ascending order. A document keeps at least one page.
    bool deletePages(const QList<int> &pages, QString *message);
    bool deletePageRange(int first, int last, QString *message);
    // 0-based inclusive range; direction 0 clockwise 90 degrees, 1 180, 2 counterclockwise.
    bool rotatePages(int first, int last, int direction);
    // 1-based range and destination; false (and "This operation has no effect ") when all
    // three are equal.
    bool movePageRange(int from, int to, int destination, QString *message);
    // A drop of dragged thumbnails: 0-based pages, ascending, and the move's target index.
    bool dropPages(const QList<int> &pages, int target);
    // Pages first..last (1-based, inclusive; last past the file's end is cut) of a PDF
    // file after the 0-based index (-1: before the first page). The document is recorded as
    // changed also when the file could not be read.
    bool importPages(const QString &fileName, int first, int last, int afterIndex, QString *message,
                     int *imported = nullptr);
    // Pages [first, end) into the file, or each into a file of its own named after it
    // ("name_I.pdf", I the 0-based page index) when separate and the range holds more than
    // one page. The names written go to *files.
    bool extractPages(const QString &fileName, int first, int end, bool separate,
                      QStringList *files, QString *message);
    // Page size (whole points) and content box (points from the top left) for the pages.
    bool setPageLayout(int width, int height, const gfx_rect_t &box, const QList<int> &pages,
                       QString *message);
    // The same checks alone (the layout dialog's answer before it is applied).
    static bool layoutIsValid(double width, double height, const gfx_rect_t &box, QString *message);

private:
    void idle();
    void modified();
    void syncStripCurrent();

    Document *m_document;
    QThumbnailsList *m_strip;
};
