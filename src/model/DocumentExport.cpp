// The walks of the XPS save and of the HTML and DOCX exports: every page of the range in
// order through the writer that the shell installed. Pages never read are built through the
// loader for the walk and released again, so that an export right after opening holds
// every page.

#include "model/Document.h"
#include "model/WalkProgress.h"

#include "core/DebugLog.h"

#include <QFile>
#include <QProgressBar>

#include <QSet>
#include <algorithm>

namespace {

// The program bytes of a document face: its own copy, or the file it was opened from.
QByteArray fontProgram(FontFaceList &faces, int index)
{
    QString path;
    {
        QMutexLocker lock(&faces.mutex());
        const font_face_entry_t *e = faces.atLocked(index);
        if (!e)
            return {};
        if (e->data && e->dataLength > 0)
            return QByteArray(reinterpret_cast<const char *>(e->data), e->dataLength);
        path = e->path;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        debugLog(QString("Document::saveXps: cannot read the font file of face %1").arg(index));
        return {};
    }
    return file.readAll();
}

} // namespace

// Clamps an export range: -1 stands for the document's start and end.
static void exportRange(int pageCount, int &first, int &end)
{
    if (first < 0)
        first = 0;
    if (end < 0 || end > pageCount)
        end = pageCount;
}

bool Document::saveXps(PageLoader *pdfLoader, PageLoader *xpsLoader, QProgressBar *bar,
                       const QString &fileName, const doc_properties_t &properties, int first,
                       int end)
{
    completePages();
    exportRange(int(m_pages.size()), first, end);
    if (!m_exportSinks) {
        debugLog("Document::saveXps: no XPS writer");
        return false;
    }
    std::unique_ptr<XpsSink> writer = m_exportSinks->createXps(fileName);
    if (!writer)
        return false;
    WalkProgress progress(bar, std::max(end - first, 0));
    writer->setProperties(properties);
    writer->setUnitsPerInch(m_unitsPerInch);
    bool ok = writer->writePackageParts();
    PageLoader *loader = pdfLoader ? pdfLoader : xpsLoader;
    m_temporaryFonts = true;
    for (int i = first; i < end; ++i) {
        progress.set(i - first);
        DocPage *p = m_pages.at(i);
        const bool built = buildMissingPage(i, loader);
        ok = writer->newPage(p->pageWidth, p->pageHeight) && ok;
        // The fonts the page's text uses, each stored once, when first met: pages built
        // for this save register faces of their own.
        for (const PdfShape &s : std::as_const(p->shapes)) {
            if (s.m_type != PdfShape::Text || s.m_isType3 || s.m_fontIndex < 0
                || writer->hasFont(s.m_fontIndex))
                continue;
            const QByteArray program = fontProgram(m_fontFaces, s.m_fontIndex);
            if (!program.isEmpty())
                ok = writer->addFont(s.m_fontIndex, program) && ok;
        }
        p->exportXps(writer.get());
        if (built)
            releaseBuiltPage(i);
    }
    std::vector<outline_record_t> outlines;
    if (m_outlinePanel)
        m_outlinePanel->getOutlines(outlines);
    writer->writeOutline(outlines);
    ok = writer->close() && ok;
    writer.reset();
    m_temporaryFonts = false;
    purgeTemporaryFonts();
    if (!ok)
        debugLog("Document::saveXps: cannot write " + fileName);
    return ok;
}

bool Document::exportHtml(const QString &fileName, const doc_properties_t &properties, int first,
                          int end, PageLoader *loader)
{
    completePages();
    exportRange(int(m_pages.size()), first, end);
    if (!m_exportSinks) {
        debugLog("Document::exportHtml: no HTML converter");
        return false;
    }
    std::unique_ptr<HtmlSink> converter = m_exportSinks->createHtml();
    if (!converter || !converter->begin(fileName, properties.title))
        return false;
    m_temporaryFonts = true;
    int familiesGiven = 0;
    for (int i = first; i < end; ++i) {
        DocPage *p = m_pages.at(i);
        const bool built = buildMissingPage(i, loader);
        // Faces registered by building a page join the family list in document order.
        for (; familiesGiven < m_fontFaces.count(); ++familiesGiven)
            converter->addFontFamily(fontFaceFamilyName(familiesGiven));
        // The pages stack: each one starts below the one written before it.
        if (i > first)
            converter->endPage(int(m_pages.at(i - 1)->pageHeight));
        p->exportHtml(converter.get());
        if (built)
            releaseBuiltPage(i);
    }
    const bool ok = converter->finish();
    converter.reset();
    m_temporaryFonts = false;
    purgeTemporaryFonts();
    return ok;
}

bool Document::exportDocx(const QString &fileName, const doc_properties_t &properties, int first,
                          int end, PageLoader *loader)
{
    completePages();
    exportRange(int(m_pages.size()), first, end);
    if (!m_exportSinks) {
        debugLog("Document::exportDocx: no DOCX writer");
        return false;
    }
    std::unique_ptr<DocxSink> writer = m_exportSinks->createDocx(fileName);
    if (!writer)
        return false;
    writer->setProperties(properties);
    bool ok = writer->begin();
    m_temporaryFonts = true;
    for (int i = first; i < end; ++i) {
        DocPage *p = m_pages.at(i);
        const bool built = buildMissingPage(i, loader);
        for (int j = 0; j < m_fontFaces.count(); ++j)
            writer->addFontName(j, m_fontFaces.lookupNameAt(j));
        p->exportDocx(writer.get());
        if (built)
            releaseBuiltPage(i);
    }
    ok = writer->finish() && ok;
    writer.reset();
    m_temporaryFonts = false;
    purgeTemporaryFonts();
    return ok;
}
