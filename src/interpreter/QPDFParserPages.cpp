// Building pages on demand, importing pages of another file, and putting the content of
// another file's page onto an existing page.

#include "core/DebugLog.h"
#include "graphics/device/QtConversions.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_pixmap.h"
#include "interpreter/QPDFParser.h"
#include "model/DocumentSink.h"
#include "model/LoaderPanels.h"
#include "pdf/PdfParser.h"

#include <QTime>
#include <QTransform>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Largest page pixmap, in pixels (a US Letter page at about 850 dpi).
constexpr qint64 kMaxPagePixels = qint64(1) << 26;
// The largest page pixmap kept for the next page load (a letter page at four times its size).
constexpr long long kSparePageBytes = 32ll << 20;

// Content streams a string or inline image's data may run on through.
constexpr int kMaxOpenStreams = 8;

// Where a string or an inline image's data that is still open at the end of the bytes read
// from position from starts, or -1 when every token there is closed. A page may split such a
// token between two of its content streams; its pieces then join without a separator.
int openTokenAtEnd(const QByteArray &bytes, int from)
{
    pdf_content_reader_t reader;
    reader.set(bytes.constData(), int(bytes.size()));
    reader.position = from;
    char buffer[64];
    QByteArray imageData;
    for (;;) {
        const int start = reader.position;
        int kind = pdf_tok_none;
        if (QPDFParser::lexToken(&kind, &reader, buffer, int(sizeof buffer), nullptr) != 0)
            continue;
        if (kind == pdf_tok_eof)
            return -1;
        if (kind == pdf_tok_string && reader.position > reader.length)
            return start;
        if (kind == pdf_tok_keyword && std::strcmp(buffer, "ID") == 0) {
            // The data of an inline image ends at the first EI; without one it runs on.
            reader.readInlineImageData(imageData, 0);
            if (reader.position >= reader.length)
                return start;
        }
    }
}

} // namespace

void QPDFParser::loadPage(int slot, int pageNumber, bool notify)
{
    if (!m_parser || pageNumber < 0 || pageNumber >= m_parser->GetPageCount())
        return;
    // A slot outside the document has nowhere to receive the page.
    if (!m_document || slot < 0 || slot >= m_document->pageCount())
        return;
    if (m_document->isPageLoaded(slot))
        return;
    m_targetSlot = slot;
    setSourcePage(pageNumber);
    computePageGeometry();
    beginPageRender();
    m_annotNumber = -1;
    runPageContents(pageNumber);
    runPageAnnotations();
    endPageRender();
    if (notify)
        emit updatePage(slot);
    releasePageFonts();
}

void QPDFParser::loadPageAnnotations(int slot, int pageNumber)
{
    if (!m_parser || pageNumber < 0 || pageNumber >= m_parser->GetPageCount())
        return;
    if (!m_document || slot < 0 || slot >= m_document->pageCount())
        return;
    m_targetSlot = slot;
    setSourcePage(pageNumber);
    computePageGeometry();
    beginPageRender();
    m_annotNumber = -1;
    runPageAnnotations();
    endPageRender();
    releasePageFonts();
}

bool QPDFParser::pageMayHoldFields(int pageNumber)
{
    return m_parser && m_parser->PageMayHoldFields(pageNumber);
}

void QPDFParser::runPageAnnotations()
{
    // Appearances are drawn in the device's annotation pass: their paths stay paths and
    // carry the number of the annotation they belong to.
    m_device->setAnnotationMode(true);
    loadAnnotations();
    m_device->setAnnotationMode(false);
}

void QPDFParser::beginPageRender()
{
    if (m_pageOpen)
        endPageRender();
    const float w = float(m_geometry.width * m_renderScale);
    const float h = float(m_geometry.height * m_renderScale);
    // The page's pixels hold content that cannot become shapes (and everything when only
    // pixels are drawn). A page too large for them still builds its shapes: only its raster
    // content is left out, rather than a file's page size deciding how much memory each page
    // load takes.
    m_pagePixmap = nullptr;
    if (w > 0 && h > 0 && double(w) * double(h) <= double(kMaxPagePixels))
        m_pagePixmap = reusePagePixmap(w, h);
    if (!m_pagePixmap && w > 0 && h > 0 && double(w) * double(h) <= double(kMaxPagePixels))
        m_pagePixmap = SplashQPainter::createPagePixmap(w, h);
    else if (!m_pagePixmap)
        debugLog(
            QString("QPDFParser::beginPageRender: no pixels for a %1 x %2 page").arg(w).arg(h));
    m_device->beginPage(m_pagePixmap, {0, 0, w, h}, m_geometry.rotation);
    loadOptionalContentConfig();
    m_appliedLayer = nullptr;
    if (ShapeSink *sink = m_device->document())
        sink->setShapeLayer(nullptr);
    m_device->resetTextClips(m_targetSlot);
    m_keptSpaces.clear();
    m_keptSpaceIndex.clear();
    m_pageOpen = true;
}

void QPDFParser::endPageRender()
{
    m_device->freeRasterState();
    m_device->setHiddenContent(false);
    m_device->setContentLayer(nullptr);
    m_appliedLayer = nullptr;
    if (ShapeSink *sink = m_device->document())
        sink->setShapeLayer(nullptr);
    m_pageOpen = false;
    keepSparePagePixmap(m_pagePixmap);
    m_pagePixmap = nullptr;
}

gfx_pixmap_t *QPDFParser::reusePagePixmap(float width, float height)
{
    gfx_pixmap_t *spare = m_sparePagePixmap;
    if (!spare)
        return nullptr;
    m_sparePagePixmap = nullptr;
    if (spare->refs == 1 && SplashQPainter::pagePixmapFits(spare, width, height)) {
        SplashQPainter::clearPagePixmap(spare);
        return spare;
    }
    gfx_pixmap_drop(spare);
    return nullptr;
}

void QPDFParser::keepSparePagePixmap(gfx_pixmap_t *pixels)
{
    // The next page of the document is most often the same size: its load takes these
    // pixels again instead of asking the system for fresh memory (and touching every new
    // memory page) once for the content and once for the annotations of each page. Only a
    // pixmap nobody else holds, and not a large one, is kept between loads.
    gfx_pixmap_drop(m_sparePagePixmap);
    m_sparePagePixmap = nullptr;
    if (pixels && pixels->refs == 1 && gfx_pixmap_size(pixels) <= kSparePageBytes)
        m_sparePagePixmap = pixels;
    else
        gfx_pixmap_drop(pixels);
}

QImage QPDFParser::renderPageImage(int pageNumber, double scale)
{
    if (!m_parser || pageNumber < 0 || pageNumber >= m_parser->GetPageCount())
        return QImage();
    if (!(scale > 0) || scale > 100)
        return QImage();
    // Nothing of this run may reach the document or the panels: the page is only drawn.
    DocumentSink *document = m_document;
    AttachmentSink *attachments = m_attachmentPanel;
    const int attachmentCounter = m_attachmentCounter;
    const int targetSlot = m_targetSlot;
    m_document = nullptr;
    m_attachmentPanel = nullptr;
    m_device->setDocument(nullptr);
    m_device->setRasterOnly(true);

    m_targetSlot = -1;
    setSourcePage(pageNumber);
    computePageGeometry();
    const pdf_page_geometry_t geometry = m_geometry;
    // The pixels are drawn unturned: a page turned by 270 degrees has its width and height
    // exchanged in the geometry, so they are exchanged back for the drawing.
    if (geometry.rotation == 270)
        std::swap(m_geometry.width, m_geometry.height);
    m_geometry.rotation = 0;
    m_renderScale = scale;
    // The crop box as the slot shows it, in pixels.
    const gfx_rect_t &b = geometry.box;
    const auto px = [scale](double v) { return gfx_float_to_int_saturated(std::round(v * scale)); };
    const QRect crop(px(b.x0), px(b.y0), px(double(b.x1) - b.x0), px(double(b.y1) - b.y0));
    setCropPixelShift(geometry, crop.topLeft());
    beginPageRender();
    // The page is drawn as a group over the paper, which other readers give a transparent
    // backdrop: blend modes then blend with what the page painted, not with the paper.
    if (m_pagePixmap)
        SplashQPainter::clearPagePixmapTransparent(m_pagePixmap);
    m_annotNumber = -1;
    runPageContents(pageNumber);
    runPageAnnotations();
    QImage page;
    if (m_pagePixmap)
        SplashQPainter::putPagePixmapOnPaper(m_pagePixmap);
    if (const gfx_pixmap_t *pix = m_device->pagePixmap())
        page = pixmapToImage(pix, nullptr, 255);
    endPageRender();
    releasePageFonts();
    m_renderScale = 1;
    m_pixelShiftX = m_pixelShiftY = 0;
    m_geometry = geometry;

    m_device->setRasterOnly(false);
    m_device->setDocument(document);
    m_document = document;
    m_attachmentPanel = attachments;
    m_attachmentCounter = attachmentCounter;
    m_targetSlot = targetSlot;
    if (page.isNull())
        return QImage();
    if (geometry.rotation != 0)
        page = page.transformed(QTransform().rotate(geometry.rotation), Qt::FastTransformation);
    return page.copy(crop.intersected(page.rect()));
}

void QPDFParser::setCropPixelShift(const pdf_page_geometry_t &geometry, const QPoint &cropAt)
{
    // The image is cut at whole pixels, and a turned page is turned as a whole image whose
    // sides are the page's rounded up: both would move the content by a fraction of a pixel
    // against the crop box, which peers place exactly. The content is shifted back by that
    // fraction while it is drawn. `m_geometry` holds the unturned page being drawn.
    const double s = m_renderScale;
    const double w = m_geometry.width * s, h = m_geometry.height * s;
    const gfx_irect_t whole = gfx_rect_round_out({0, 0, float(w), float(h)});
    const double wi = whole.x1, hi = whole.y1;
    // Where the turned image puts the content against where it belongs, plus what the cut
    // at whole pixels leaves, in the turned image's pixels.
    double tx = cropAt.x() - geometry.box.x0 * s;
    double ty = cropAt.y() - geometry.box.y0 * s;
    switch (geometry.rotation) {
    case 90:
        tx -= hi - h;
        break;
    case 180:
        tx -= wi - w;
        ty -= hi - h;
        break;
    case 270:
        ty -= wi - w;
        break;
    default:
        break;
    }
    // The same shift in the unturned page's pixels: turning by 90 degrees takes (x, y) to
    // (-y, x), by 180 to (-x, -y), by 270 to (y, -x).
    switch (geometry.rotation) {
    case 90:
        m_pixelShiftX = ty;
        m_pixelShiftY = -tx;
        break;
    case 180:
        m_pixelShiftX = -tx;
        m_pixelShiftY = -ty;
        break;
    case 270:
        m_pixelShiftX = -ty;
        m_pixelShiftY = tx;
        break;
    default:
        m_pixelShiftX = tx;
        m_pixelShiftY = ty;
        break;
    }
    if (!std::isfinite(m_pixelShiftX) || std::abs(m_pixelShiftX) > 2)
        m_pixelShiftX = 0;
    if (!std::isfinite(m_pixelShiftY) || std::abs(m_pixelShiftY) > 2)
        m_pixelShiftY = 0;
}

QByteArray QPDFParser::pageContentBytes(PdfParser *parser, int pageNumber)
{
    QByteArray bytes;
    if (!parser)
        return bytes;
    QVector<PdfObject *> contents;
    parser->GetPageContents(pageNumber, contents);
    // Streams are separated by a line feed so that a token at the end of one never runs into
    // the first token of the next, except where the first stream ends inside a string or
    // inline image data: that token goes on in the next stream, as its bytes are read on.
    int scanFrom = 0;
    // Streams an open token has run on through; a token is run on through a few at most, so
    // that a file of many short streams inside one string is not read again for each.
    int openStreams = 0;
    for (int i = 0; i < contents.size(); ++i) {
        PdfObject *object = contents[i];
        auto *stream = object && object->IsStream() ? static_cast<PdfStream *>(object) : nullptr;
        const qint64 size = stream && stream->data ? stream->data->size() : 0;
        // The reader counts in 32 bits: content beyond that is not run.
        if (stream && !stream->undecoded && bytes.size() + size + 1 < INT_MAX) {
            stream->GetData(bytes);
            const bool last = i + 1 >= contents.size();
            const int open
                = last || openStreams >= kMaxOpenStreams ? -1 : openTokenAtEnd(bytes, scanFrom);
            if (open >= 0) {
                scanFrom = open;
                ++openStreams;
            } else {
                openStreams = 0;
                bytes.append('\n');
                scanFrom = int(bytes.size());
            }
        }
        PdfObject::Release(object);
    }
    return bytes;
}

void QPDFParser::runPageContents(int pageNumber)
{
    m_content.clear();
    if (!m_parser)
        return;
    m_content = pageContentBytes(m_parser, pageNumber);
    PdfObjectHolder resources(m_parser->GetPageResources(pageNumber));
    if (onPageContent)
        onPageContent(m_targetSlot, m_content);
    // A page without resources still runs: content that names no resource (paths, colours,
    // inline images) draws as it does on any other page, and a named one fails alone.
    {
        pdf_content_reader_t reader;
        reader.set(m_content.constData(), int(m_content.size()));
        pdf_content_state_t *state = newContentState(m_parser, pageBaseMatrix());
        PdfObjectHolder fonts(m_parser->Resolve(PdfObject::Lookup(resources.get(), "Font")));
        if (state)
            runBuffer(state, resources.get(), fonts.get(), &reader);
        freeContentState(state);
        keepUnusedPageFonts(fonts.get());
    }
    m_content.clear();
}

int QPDFParser::importPages(const QString &fileName, const QString &password, int firstPage,
                            int endPage, int insertAfter)
{
    const int result = openParser(fileName, password);
    if (result != 0)
        return result;
    m_info = PdfInfo();
    m_parser->GetInfo(m_info);
    // Never past the other file's last page, whatever range the caller asked for.
    endPage = qMin(endPage, m_parser->GetPageCount());
    m_targetSlot = insertAfter;
    // Points become the document's units: the page, its content (through the page's base
    // matrix) and its annotations are scaled alike.
    m_renderScale = m_documentUnits / 72.0;
    firstPage = qMax(firstPage, 0);
    // Every page is in place before any is read, so that a link to a later imported page
    // leads to it, and the document's own links are renumbered before the imported ones
    // are read.
    for (int page = firstPage; page < endPage; ++page) {
        const int slot = insertAfter + 1 + page - firstPage;
        setSourcePage(page);
        setupPageGeometry(false, true, slot);
        if (m_thumbnails)
            m_thumbnails->insertThumbnail(slot, false);
    }
    m_importFirstPage = firstPage;
    m_importCount = qMax(0, endPage - firstPage);
    m_importSlot = insertAfter + 1;
    // What a save keeps as read from the other file leads to the pages they became.
    if (m_document)
        m_document->filePagesPlaced(m_parser->Serial(), firstPage, m_importCount, m_importSlot);
    for (int page = firstPage; page < endPage; ++page) {
        ++m_targetSlot;
        setSourcePage(page);
        computePageGeometry();
        beginPageRender();
        m_annotNumber = -1;
        runPageContents(page);
        runPageAnnotations();
        endPageRender();
        releasePageFonts();
        if (m_document)
            m_document->pageLoaded(m_targetSlot);
    }
    m_importCount = -1;
    m_renderScale = 1;
    if (m_document)
        m_document->layoutPages();
    return 0;
}

void QPDFParser::loadPageFromFile(const QString &fileName, int pageNumber, int slot)
{
    delete m_parser;
    m_parser = new PdfParser(fileName, QString());
    // The names found so far lead into the file read before.
    forgetNamedDestinations();
    if (!m_parser->IsLoaded() || pageNumber < 0 || pageNumber >= m_parser->GetPageCount())
        return;
    m_foreignFile = true;
    // Minutes and seconds of the current time: fonts of the other file get it in their
    // names so that they never share a name with the open document's fonts.
    m_foreignTag = QTime::currentTime().toString("HH:mm:ss").remove(':').mid(2).toLatin1();
    m_targetSlot = slot;
    setSourcePage(pageNumber);
    computePageGeometry();
    beginPageRender();
    m_annotNumber = -1;
    runPageContents(pageNumber);
    endPageRender();
    releasePageFonts();
}
