// Pages written as the opened file has them: a page whose content the user did not change
// keeps its content streams, resources, boxes, group, structure entries and whatever else
// its dictionary holds, copied object by object with the file's filters and data. Only its
// annotations are written by the program, as on any other page. An object that several
// kept pages reach (a font, an image, a form) is written once: the copy of a page leaves
// out what this save has written already, so each such object is also read only once.

#include "writer/QPDFWriter.h"

#include "core/DebugLog.h"
#include "pdf/PdfKeptObjects.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfSerializer.h"

#include <QSet>

#include <utility>

namespace {

// A page copied as read is held in memory only until it is written; a page larger than
// these is written from its content instead.
constexpr int kMaxKeptPageObjects = 200000;
constexpr qint64 kMaxKeptPageBytes = qint64(1) << 30;

// The entries the program writes itself for every page: the page tree's, the annotations
// it writes from its records, and the article beads (the catalog's threads are not written,
// so beads would lead nowhere).
const QStringList &entriesWrittenAnew()
{
    static const QStringList keys {"Type", "Parent", "Annots", "B"};
    return keys;
}

} // namespace

bool QPDFWriter::keepPageAsRead(PdfParser *parser, int index, bool annotations)
{
    m_keptPage.reset();
    m_keptPageAt = 0;
    if (!parser || !m_page || m_failed || m_pagesBegun < 1 || m_pagesBegun > m_pageObjects.size())
        return false;
    // Smaller images are made on every page, and a PDF/A file is written anew throughout.
    if (m_reduceFileSize || m_pdfA || m_resolution != 72)
        return false;
    if (index < 0 || index >= parser->GetPageCount())
        return false;
    // Annotations are placed in the frame the page's shapes are held in: the file's own
    // user space only when the page is not turned and its boxes start at or above 0 0.
    if (annotations) {
        const int rotate = parser->GetPageRotate(index) % 360;
        const gfx_rect_t media = parser->GetPageMediaBox(index);
        const gfx_rect_t crop = parser->GetPageCropBox(index);
        if (rotate != 0 || media.x0 < 0 || media.y0 < 0 || crop.x0 < 0 || crop.y0 < 0)
            return false;
    }
    const quint64 serial = parser->Serial();
    const auto written = [this, serial](int number) {
        return m_keptNumbers.contains({serial, number});
    };
    PdfKeptValue kept = PdfKeptObjects::capturePage(*parser, index, entriesWrittenAnew(), written,
                                                    kMaxKeptPageObjects, kMaxKeptPageBytes);
    if (!kept || !kept->root() || !kept->root()->IsDictionary()) {
        debugLog(QString("QPDFWriter::keepPageAsRead: page %1 is written from its content")
                     .arg(index + 1));
        return false;
    }
    m_keptPage = std::move(kept);
    m_keptPageAt = m_pagesBegun;
    return true;
}

void QPDFWriter::finishKeptPage()
{
    const PdfByteStream &page = *m_page;
    const int number = m_pageObjects[m_pagesBegun - 1];
    const PdfKeptValue kept = std::exchange(m_keptPage, nullptr);
    m_keptPageAt = 0;
    const PdfKeptValue entries = m_pageEntries.take(m_pagesBegun);
    const PdfKeptValue actions = m_pageActions.take(m_pagesBegun);
    // Entries the page's own records hold are written from them, once.
    QSet<QString> recorded;
    if (const PdfObject *own = entries ? entries->root() : nullptr; own && own->IsDictionary()) {
        const auto &ownEntries = static_cast<const PdfDictionary *>(own)->entries;
        for (auto it = ownEntries.cbegin(); it != ownEntries.cend(); ++it)
            recorded.insert(it.key());
    }
    // The objects the entries reach are numbered now and written after the page.
    QByteArray text;
    bool mediaBox = false;
    const auto &asRead = static_cast<const PdfDictionary *>(kept->root())->entries;
    for (auto it = asRead.cbegin(); it != asRead.cend(); ++it) {
        // The field order the page's record holds once its annotations were read.
        // The field order and the open and close actions the page's record holds once its
        // annotations were read.
        if (recorded.contains(it.key())
            || (it.key() == QLatin1String("Tabs") && !page.m_tabs.isEmpty())
            || (it.key() == QLatin1String("AA") && actions && actions->root()))
            continue;
        mediaBox |= it.key() == QLatin1String("MediaBox");
        text += pdfNameText(it.key()) + ' ' + keptValueText(kept, it.value(), number) + '\n';
    }
    text += keptEntriesText(entries, number);
    if (actions && actions->root())
        text += "/AA " + keptValueText(actions, actions->root(), number) + '\n';
    beginObject(number, true);
    xprintf("<<\n/Type /Page\n/Parent %d 0 R\n", m_pagesNumber);
    writeRaw(text);
    // A file whose page tree names no media box anywhere: the size the page was shown at.
    if (!mediaBox) {
        char w[256], h[256];
        xprintf("/MediaBox [0 0 %s%s]\n", formatDictNumber(m_mediaBox[2], w),
                formatDictNumber(m_mediaBox[3], h));
    }
    if (!page.m_annotations.isEmpty()) {
        xprintf("/Annots [ ");
        for (int n : page.m_annotations)
            xprintf("%d 0 R ", n);
        xprintf("]\n");
    }
    if (!page.m_tabs.isEmpty())
        xprintf("/Tabs /%s\n", page.m_tabs.constData());
    xprintf(">>\nendobj\n");
    writeKeptObjects();
}
