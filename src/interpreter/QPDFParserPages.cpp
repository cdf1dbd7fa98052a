// Building pages on demand, importing pages of another file, and putting the content of
// another file's page onto an existing page.

#include "core/DebugLog.h"
#include "interpreter/QPDFParser.h"
#include "model/DocumentSink.h"
#include "model/LoaderPanels.h"
#include "pdf/PdfParser.h"

#include <QTime>

#include <climits>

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
    m_annotNumber = -1;
    runPageContents(pageNumber);
    loadAnnotations();
    if (notify)
        emit updatePage(slot);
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
    m_annotNumber = -1;
    loadAnnotations();
}

void QPDFParser::runPageContents(int pageNumber)
{
    m_content.clear();
    if (!m_parser)
        return;
    QVector<PdfObject *> contents;
    m_parser->GetPageContents(pageNumber, contents);
    for (PdfObject *object : contents) {
        auto *stream = object && object->IsStream() ? static_cast<PdfStream *>(object) : nullptr;
        const qint64 size = stream && stream->data ? stream->data->size() : 0;
        // The reader counts in 32 bits: content beyond that is not run.
        if (stream && !stream->undecoded && m_content.size() + size + 1 < INT_MAX) {
            stream->GetData(m_content);
            // Keeps the last token of one stream from running into the next one's first.
            m_content.append('\n');
        }
        delete object;
    }
    PdfObjectHolder resources(m_parser->GetPageResources(pageNumber));
    if (onPageContent)
        onPageContent(m_targetSlot, m_content);
    // A page without resources is not run and stays empty.
    if (resources) {
        pdf_content_reader_t reader;
        reader.set(m_content.constData(), int(m_content.size()));
        pdf_content_state_t *state = newContentState(m_parser, gfx_identity);
        PdfObjectHolder fonts(m_parser->Resolve(PdfObject::Lookup(resources.get(), "Font")));
        if (state)
            runBuffer(state, resources.get(), fonts.get(), &reader);
        freeContentState(state);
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
    loadNamedDestinations();
    // Never past the other file's last page, whatever range the caller asked for.
    endPage = qMin(endPage, m_parser->GetPageCount());
    m_targetSlot = insertAfter;
    for (int page = qMax(firstPage, 0); page < endPage; ++page) {
        ++m_targetSlot;
        setSourcePage(page);
        setupPageGeometry(false, true, m_targetSlot);
        m_annotNumber = -1;
        runPageContents(page);
        loadAnnotations();
        if (m_thumbnails)
            m_thumbnails->insertThumbnail(m_targetSlot, false);
        if (m_document)
            m_document->pageLoaded(m_targetSlot);
    }
    if (m_document)
        m_document->layoutPages();
    return 0;
}

void QPDFParser::loadPageFromFile(const QString &fileName, int pageNumber, int slot)
{
    delete m_parser;
    m_parser = new PdfParser(fileName, QString());
    if (!m_parser->IsLoaded() || pageNumber < 0 || pageNumber >= m_parser->GetPageCount())
        return;
    m_foreignFile = true;
    // Minutes and seconds of the current time: fonts of the other file get it in their
    // names so that they never share a name with the open document's fonts.
    m_foreignTag = QTime::currentTime().toString("HH:mm:ss").remove(':').mid(2).toLatin1();
    m_targetSlot = slot;
    setSourcePage(pageNumber);
    computePageGeometry();
    m_annotNumber = -1;
    runPageContents(pageNumber);
}
