/*
 * Loads the first page of a PDF file into the current page through a temporary QPDFParser, then
 * moves the new shapes and commits them.
 */
#include "interpreter/PageImport.h"

#include "interpreter/QPDFParser.h"
#include "model/Document.h"

#include <QFileInfo>

bool importPdfPage(Document &document, const QString &fileName, const QPoint &offset,
                   const PageImportContext &context)
{
    // Checked before anything is touched, so a false return leaves the selection and the marks as
    // they were.
    if (!QFileInfo(fileName).isFile() || !document.page(document.currentPage()))
        return false;
    document.unSelectShapes();
    document.clearNewShapeMarks();
    {
        QPDFParser loader(nullptr, context.attachmentCounter ? *context.attachmentCounter : 0);
        loader.setSystemFontList(context.systemFonts);
        loader.setAttachments(context.attachments);
        loader.setDocument(&document);
        loader.setBookmarksTree(context.bookmarks);
        loader.setResourceDirectory(context.resourceDir);
        loader.setThumbnails(context.thumbnails);
        loader.loadPageFromFile(fileName, 0, document.currentPage());
        // Handed back so that the next import continues the count instead of starting from the old
        // value.
        if (context.attachmentCounter)
            *context.attachmentCounter = loader.attachmentCounter();
    }
    document.moveNewShapes(offset);
    document.commitNewShapes();
    document.applyZoomToCurrentPage();
    return true;
}
