// Opening, reopening and closing the file, and the page geometry of the current page.

#include "core/DebugLog.h"
#include "core/LargePages.h"
#include "graphics/device/SplashQPainter.h"
#include "interpreter/QPDFParser.h"
#include "model/DocumentSink.h"
#include "model/LoaderPanels.h"
#include "pdf/PdfParser.h"

#include <future>
#include <memory>
#include <mutex>

void QPDFParser::setDocument(DocumentSink *document)
{
    m_document = document;
    // The device adds the page's paths, text and images to the same document.
    m_device->setDocument(document);
}

int QPDFParser::pageCount() const
{
    return m_parser ? m_parser->GetPageCount() : 0;
}

namespace {

// The file being read ahead and the parser that reads it.
struct ReadAhead
{
    std::mutex mutex;
    QString fileName;
    std::future<std::unique_ptr<PdfParser>> parser;
};

ReadAhead &readAheadSlot()
{
    static ReadAhead slot;
    return slot;
}

// The parser read ahead for the file, once; null when none was started for it.
std::unique_ptr<PdfParser> takeReadAhead(const QString &fileName)
{
    ReadAhead &slot = readAheadSlot();
    std::future<std::unique_ptr<PdfParser>> parser;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        if (!slot.parser.valid() || slot.fileName != fileName)
            return nullptr;
        parser = std::move(slot.parser);
        slot.fileName.clear();
    }
    return parser.get();
}

} // namespace

void QPDFParser::readAhead(const QString &fileName)
{
    ReadAhead &slot = readAheadSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.parser.valid())
        return;
    slot.fileName = fileName;
    slot.parser = std::async(std::launch::async, [fileName] {
        preferLargeThreadHeapPages();
        return std::make_unique<PdfParser>(fileName, QString());
    });
}

// Replaces the file parser by one on the file and reports how it went. The password never
// reaches the log.
int QPDFParser::openParser(const QString &fileName, const QString &password)
{
    delete m_parser;
    m_parser = nullptr;
    if (password.isEmpty())
        m_parser = takeReadAhead(fileName).release();
    if (!m_parser)
        m_parser = new PdfParser(fileName, password);
    m_pageNumbers.clear();
    forgetNamedDestinations();
    if (m_parser->IsLoaded()) {
        for (int i = 0; i < m_parser->GetPageCount(); ++i)
            m_pageNumbers.insert(m_parser->GetPageObjectNumber(i), i + 1);
        return 0;
    }
    if (m_parser->OpenResult() == 1) {
        debugLog("QPDFParser : ERROR password : ");
        return 1;
    }
    debugLog(QString("QPDFParser : ERROR parse file , fileName : ")
             + QString::fromLatin1(fileName.toLatin1()));
    return -1;
}

int QPDFParser::openFile(const QString &fileName, const QString &password)
{
    m_fileName = fileName;
    m_annotNumber = -1;
    m_attachmentKeys.clear();
    const int result = openParser(fileName, password);
    if (result != 0)
        return result;

    m_pageMode = m_parser->GetPageMode();
    m_info = PdfInfo();
    m_parser->GetInfo(m_info);
    loadOpenAction();
    loadDocumentData();
    loadEmbeddedFiles();
    // Named destinations are read when a link, the outline or a caller first asks for one.
    loadFormFonts();
    loadWidgetFields();
    const int count = m_parser->GetPageCount();
    for (int i = 0; i < count; ++i) {
        setSourcePage(i);
        m_targetSlot = i;
        setupPageGeometry(true, false, i);
        if (m_thumbnails)
            m_thumbnails->appendThumbnail(false);
    }
    // Outline items read now measure their targets against the last page's height and
    // count "next page" from after the last page.
    m_sourcePage = count;
    loadOutlines();
    return 0;
}

int QPDFParser::reopenFile(const QString &fileName, const QString &password)
{
    // The images decoded from the file read so far never serve the new one (their keys name
    // the old parser): after a save they would stay until the next image was decoded.
    m_imageCache.clear();
    return openParser(fileName, password);
}

bool QPDFParser::fileSecurity(pdf_file_security_t &security) const
{
    return m_parser && m_parser->GetFileSecurity(security);
}

void QPDFParser::readDocumentProperties(doc_properties_t &properties) const
{
    properties.pageCount = pageCount();
    properties.openPage = openingPage();
    properties.pageMode = pageMode();
    properties.title = m_info.title();
    properties.author = m_info.author();
    properties.subject = m_info.subject();
    properties.keywords = m_info.keywords();
    properties.creator = m_info.creator();
    properties.producer = m_info.producer();
    properties.documentData = m_documentData;
    if (properties.openPage < 1)
        properties.openPage = 1;
    if (properties.openPage > properties.pageCount)
        properties.openPage = properties.pageCount;
}

void QPDFParser::closeFile()
{
    m_imageCache.clear();
    m_earlierPageFonts.release();
    {
        QMutexLocker lock(&m_keptFontsMutex);
        m_recentKeptFonts.clear();
    }
    delete m_parser;
    m_parser = nullptr;
    forgetNamedDestinations();
}

int QPDFParser::pageCountOfFile(const QString &fileName, const QString &password)
{
    delete m_parser;
    m_parser = new PdfParser(fileName, password);
    forgetNamedDestinations();
    return m_parser->IsLoaded() ? m_parser->GetPageCount() : 0;
}

// Makes pageNumber the current source page with its rotation.
void QPDFParser::setSourcePage(int pageNumber)
{
    m_sourcePage = pageNumber;
    m_rotation = m_parser ? normalizePageRotation(m_parser->GetPageRotate(pageNumber)) : 0;
}

void QPDFParser::computePageGeometry()
{
    if (!m_parser || m_sourcePage < 0 || m_sourcePage >= m_parser->GetPageCount())
        return;
    m_geometry = pageGeometry(m_parser->GetPageMediaBox(m_sourcePage),
                              m_parser->GetPageCropBox(m_sourcePage), m_rotation);
}

gfx_matrix_t QPDFParser::pageBaseMatrix() const
{
    const gfx_matrix_t base = gfx_matrix_concat(
        gfx_matrix_translate(float(m_geometry.shiftX), float(m_geometry.shiftY)),
        gfx_matrix_scale(float(m_renderScale), float(m_renderScale)));
    if (m_pixelShiftX == 0 && m_pixelShiftY == 0)
        return base;
    // The device turns y over after this matrix: a shift down is a negative one here.
    return gfx_matrix_concat(base,
                             gfx_matrix_translate(float(m_pixelShiftX), float(-m_pixelShiftY)));
}

void QPDFParser::setupPageGeometry(bool append, bool insert, int slot)
{
    computePageGeometry();
    if (!m_document)
        return;
    const pdf_page_geometry_t &g = m_geometry;
    // The page's sizes in the document's units (points, or 1/96 inch in an XPS document),
    // scaled as the content is (pageBaseMatrix).
    const double s = m_renderScale;
    const auto scaled = [s](const gfx_rect_t &r) {
        return gfx_rect_t {float(r.x0 * s), float(r.y0 * s), float(r.x1 * s), float(r.y1 * s)};
    };
    if (insert)
        m_document->insertPage(g.slotWidth * s, g.slotHeight * s, scaled(g.box), slot);
    else if (append)
        m_document->addPage(g.slotWidth * s, g.slotHeight * s, scaled(g.box));
    else
        return;
    // An upright page keeps its media box, moved as the content is moved into the slot; a
    // turned page is written upright with a box of its own.
    if (g.rotation == 0 && m_parser) {
        const gfx_rect_t m = m_parser->GetPageMediaBox(m_sourcePage);
        const float dx = float(g.shiftX);
        const float dy = float(g.shiftY);
        const int at = insert ? slot : m_document->pageCount() - 1;
        m_document->setPageMediaBox(at, scaled({m.x0 + dx, m.y0 + dy, m.x1 + dx, m.y1 + dy}));
        // The trim, bleed and art boxes (never inherited) with it, each as the file has it:
        // one that is not a box is left out.
        std::array<gfx_rect_t, 3> boxes {};
        PdfObject *page = m_parser->GetPageDictionary(m_sourcePage);
        const char *const names[3] = {"TrimBox", "BleedBox", "ArtBox"};
        for (size_t i = 0; page && i < boxes.size(); ++i) {
            const gfx_rect_t b = m_parser->GetRect(page, QLatin1String(names[i]));
            if (b.x1 > b.x0 && b.y1 > b.y0)
                boxes[i] = scaled({b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy});
        }
        m_document->setPagePrintBoxes(at, boxes);
    }
}
