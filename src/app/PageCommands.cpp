/*
 * Carries out the commands that change or export whole pages and keeps the thumbnail strip in step
 * with the document. A command checks its arguments first, then calls idle(), changes the
 * document, repeats the change on the strip if there is one, and reports it through modified().
 * Extraction differs: it writes files and leaves the document unmarked. Page indexes count from 0,
 * except for the first page given to importPages. A refused command returns false before idle(),
 * so nothing has been touched by then.
 */
#include "app/PageCommands.h"

#include "core/DebugLog.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QThumbnailsList.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

// Looks the texts up in the window's translation context, so they have to be listed under
// "MainWindow" there.
QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Callers may pass null when they don't want the text.
void setMessage(QString *message, const QString &text)
{
    if (message)
        *message = text;
}

// Whether two names lead to the same file (either may not exist yet).
bool sameFile(const QString &a, const QString &b)
{
    // A document without a file name yet matches no target.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // The canonical path resolves symbolic links, but Qt returns an empty one for a missing file.
    // Without the absolute path as fallback, two different missing files would compare as equal.
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.exists() ? fa.canonicalFilePath() : fa.absoluteFilePath();
    const QString cb = fb.exists() ? fb.canonicalFilePath() : fb.absoluteFilePath();
    return ca == cb;
}

} // namespace

PageCommands::PageCommands(Document *document, QThumbnailsList *strip)
    : m_document(document)
    , m_strip(strip)
{
    importContext.thumbnails = strip;
}

// Gives the index the new page will have. With current 4 and count 10, position 2 gives 5 (after
// the current page), 3 gives 0, 4 gives 10 (the end), and any other value gives 4 (before the
// current page).
int PageCommands::blankPageIndex(int position, int current, int count)
{
    switch (position) {
    case 2:
        return std::min(current + 1, count);
    case 3:
        return 0;
    case 4:
        return count;
    default:
        return std::clamp(current, 0, count);
    }
}

// Same position codes as blankPageIndex, but the result is the page to insert after, so it is one
// lower: with current 4 and count 10 it gives 4, -1, 9 and 3. Here -1 means before the first page;
// importPages clamps the value.
int PageCommands::importAfterIndex(int position, int current, int count)
{
    switch (position) {
    case 2:
        return current;
    case 3:
        return -1;
    case 4:
        return count - 1;
    default:
        return current - 1;
    }
}

// The rectangle's width and height are taken as the right and bottom edges, with x and y not
// added: (10, 20, 500, 700) stays {10, 20, 500, 700}.
gfx_rect_t PageCommands::dialogContentBox(const QRect &box)
{
    return {float(box.x()), float(box.y()), float(box.width()), float(box.height())};
}

// Must come before the document is changed or saved; the callback is optional.
void PageCommands::idle()
{
    if (idleReaders)
        idleReaders();
}

void PageCommands::modified()
{
    if (markModified)
        markModified();
}

void PageCommands::syncStripCurrent()
{
    if (m_strip)
        m_strip->setCurrentPage(m_document->currentPage());
}

bool PageCommands::layoutIsValid(double width, double height, const gfx_rect_t &box,
                                 QString *message)
{
    // A page below one point or an empty content box cannot be shown or written: the file
    // would get /MediaBox [0 0 0 0] or an inverted box.
    if (!(width >= 1 && height >= 1)) {
        // The test is written as a negated "at least", so a NaN size is refused too.
        setMessage(message, tr("The page size must be at least 1 x 1 point."));
        return false;
    }
    if (!(box.x1 > box.x0 && box.y1 > box.y0)) {
        setMessage(message, tr("The content box is empty: its margins leave no room."));
        return false;
    }
    return true;
}

bool PageCommands::insertBlankPages(int index, double width, double height, const gfx_rect_t &box,
                                    int count, QString *message)
{
    if (!layoutIsValid(width, height, box, message))
        return false;
    if (count < 1)
        return true;
    idle();
    // An index equal to the page count is allowed and appends.
    index = std::clamp(index, 0, m_document->pageCount());
    // The sizes are points: a document that counts in other units (an XPS document, in
    // 1/96 inch) gets them converted.
    const double s = m_document->unitsPerInch() / 72.0;
    // At 96 units per inch s is 4/3, so a 36 point margin becomes 48 units. The check above ran on
    // the unscaled points.
    const gfx_rect_t inUnits {float(box.x0 * s), float(box.y0 * s), float(box.x1 * s),
                              float(box.y1 * s)};
    // Each page goes in at the same index and pushes the earlier new ones back. Document and strip
    // grow together, so their indexes agree after every step.
    for (int k = 0; k < count; ++k) {
        m_document->insertPage(width * s, height * s, inUnits, index);
        m_document->pageLoaded(index);
        if (m_strip)
            m_strip->insertThumbnail(index, true);
    }
    m_document->layoutPages(false);
    syncStripCurrent();
    modified();
    return true;
}

bool PageCommands::deletePages(const QList<int> &pages, QString *message)
{
    // Sorted, without duplicates and within range, the list's size is the true number of pages to
    // go, which the checks below rely on. In a document of 10 pages, {5, 3, 3, 4, 99} becomes {3,
    // 4, 5}.
    QList<int> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [&](int i) { return i < 0 || i >= m_document->pageCount(); }),
                 sorted.end());
    if (sorted.isEmpty())
        return true;
    if (sorted.size() >= m_document->pageCount()) {
        setMessage(message, tr("A document keeps at least one page."));
        return false;
    }
    // Distinct sorted indexes without a gap span exactly their own number: for {3, 4, 5}, 5 - 3 +
    // 1 is 3, so the range version takes over.
    if (sorted.last() - sorted.first() + 1 == sorted.size())
        return deletePageRange(sorted.first(), sorted.last(), message);
    idle();
    m_document->deletePages(sorted);
    if (m_strip)
        m_strip->removePages(sorted);
    syncStripCurrent();
    modified();
    return true;
}

bool PageCommands::deletePageRange(int first, int last, QString *message)
{
    const int count = m_document->pageCount();
    // Both ends are inclusive. In an empty document last becomes -1, so the call ends below as a
    // success with nothing done.
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first > last)
        return true;
    if (last - first + 1 >= count) {
        setMessage(message, tr("A document keeps at least one page."));
        return false;
    }
    idle();
    m_document->deletePageRange(first, last);
    if (m_strip)
        m_strip->removePageRange(first, last);
    syncStripCurrent();
    modified();
    return true;
}

bool PageCommands::rotatePages(int first, int last, int direction)
{
    if (m_document->pageCount() == 0 || direction < 0 || direction > 2)
        return false;
    idle();
    m_document->rotatePages(first, last, direction);
    if (m_strip)
        m_strip->refreshAll();
    // A turn is a change of the document like any other: closing must not lose it unasked.
    modified();
    return true;
}

bool PageCommands::movePageRange(int from, int to, int destination, QString *message)
{
    if (m_document->pageCount() == 0)
        return false;
    // Catches only a single page moved onto itself; other ranges go to the document as given.
    if (from == to && to == destination) {
        setMessage(message, tr("This operation has no effect "));
        return false;
    }
    idle();
    m_document->movePageRange(from, to, destination);
    if (m_strip)
        m_strip->refreshAll();
    modified();
    return true;
}

bool PageCommands::dropPages(const QList<int> &pages, int target)
{
    if (m_document->pageCount() == 0 || pages.isEmpty())
        return false;
    idle();
    m_document->movePages(pages, target);
    if (m_strip)
        m_strip->refreshAll();
    modified();
    return true;
}

bool PageCommands::importPages(const QString &fileName, int first, int last, int afterIndex,
                               QString *message, int *imported)
{
    idle();
    const int before = m_document->pageCount();
    // In an empty document both limits are -1, so the import starts at the front.
    afterIndex = std::clamp(afterIndex, -1, before - 1);
    int result;
    {
        const PageImportContext &c = importContext;
        // The loader goes on from the shared attachment count and the new count is stored back
        // below, also after a failure, so the next import continues from there.
        QPDFParser loader(nullptr, c.attachmentCounter ? *c.attachmentCounter : 0);
        loader.setSystemFontList(c.systemFonts);
        loader.setAttachments(c.attachments);
        loader.setBookmarksTree(c.bookmarks);
        loader.setResourceDirectory(c.resourceDir);
        loader.setThumbnails(m_strip);
        loader.setDocument(m_document);
        loader.setDocumentUnits(m_document->unitsPerInch());
        // The first page is counted from 1 and lowered to an index, while zero, negative values
        // and the last page pass unchanged: 3 and 5 reach the loader as 2 and 5.
        result = loader.importPages(fileName, QString(), first > 0 ? first - 1 : first, last,
                                    afterIndex);
        if (c.attachmentCounter)
            *c.attachmentCounter = loader.attachmentCounter();
    }
    // Taken from the growth of the document, so it is also set when the import fails.
    if (imported)
        *imported = m_document->pageCount() - before;
    // Also a failed import counts as a change, as the window always did.
    modified();
    if (result != 0) {
        setMessage(message, tr("Error import from :\n") + fileName);
        return false;
    }
    m_document->applyZoomToAllPages();
    if (m_strip)
        m_strip->markAllPagesLoaded();
    if (m_document->pageCount() > 0)
        m_document->gotoPage(std::clamp(m_document->currentPage(), 0, m_document->pageCount() - 1));
    syncStripCurrent();
    return true;
}

bool PageCommands::extractPages(const QString &fileName, int first, int end, bool separate,
                                QStringList *files, QString *message)
{
    const int count = m_document->pageCount();
    first = std::max(first, 0);
    // The end is exclusive, unlike in deletePageRange.
    end = std::min(end, count);
    if (first >= end) {
        setMessage(message, tr("There are no pages to extract."));
        return false;
    }
    QString name = fileName;
    if (!name.endsWith(".pdf", Qt::CaseInsensitive))
        name += ".pdf";
    QStringList names;
    QList<QPair<int, int>> ranges;
    if (separate && end - first > 1) {
        for (int i = first; i < end; ++i) {
            // The last four characters are ".pdf" in some letter case by now. Pages 2 to 4 of
            // "out.pdf" give out_2.pdf, out_3.pdf and out_4.pdf; the number is the index counted
            // from 0.
            names << name.left(name.size() - 4) + "_" + QString::number(i) + ".pdf";
            ranges.append({i, i + 1});
        }
    } else {
        names << name;
        ranges.append({first, end});
    }
    // The open file is read by its loader for pages never shown: writing over it would
    // replace it under the loader while the window still calls the document unmodified.
    for (const QString &n : std::as_const(names)) {
        // All names are checked before the first file is written, so a clash leaves no partial
        // export.
        if (sameFile(n, openFileName)) {
            setMessage(message, tr("Can't extract pages into the open document's own file:\n") + n);
            return false;
        }
    }
    idle();
    m_document->setPermissions(properties);
    for (int k = 0; k < names.size(); ++k) {
        QString reason;
        if (!m_document->savePdf(pdfLoader, xpsLoader, progressBar, names.at(k), properties, false,
                                 ranges.at(k).first, ranges.at(k).second, &reason)) {
            debugLog("PageCommands::extractPages: " + names.at(k) + ": " + reason);
            setMessage(message,
                       tr("Can't save to the file:") + names.at(k)
                           + (reason.isEmpty() ? QString() : "\n" + reason));
            // Files saved before the failure stay on disk, and the caller finds them in the files
            // list.
            return false;
        }
        if (files)
            files->append(names.at(k));
    }
    // The message is filled on success too, so callers must judge by the return value.
    setMessage(message, tr("Export completed"));
    return true;
}

bool PageCommands::setPageLayout(int width, int height, const gfx_rect_t &box,
                                 const QList<int> &pages, QString *message)
{
    if (!layoutIsValid(width, height, box, message))
        return false;
    idle();
    for (int i : pages) {
        // Indexes outside the document are skipped without failing the command.
        if (i < 0 || i >= m_document->pageCount())
            continue;
        m_document->setPageGeometry(width, height, box, i);
        if (m_strip)
            m_strip->invalidatePage(i);
    }
    // One layout pass after the loop serves all the resized pages.
    m_document->layoutPages(false);
    modified();
    return true;
}
