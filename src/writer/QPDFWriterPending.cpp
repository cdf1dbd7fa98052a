// Placeholder definitions of the writer's image, Type 3 text and annotation operations,
// which the page content calls through PdfPageWriter, until their real definitions exist.
// Each one logs and writes nothing. Delete a definition here when its real one is added.

#include "core/DebugLog.h"
#include "writer/QPDFWriter.h"

void QPDFWriter::writeType3TextRun(const QList<int> &, const PdfShape &, double,
                                   const type3_font_t *, int, const QString &, const float[6],
                                   bool restore)
{
    debugLog("QPDFWriter::writeType3TextRun: Type 3 text is not written yet");
    if (restore && m_page)
        m_page->appendLiteral("Q\n");
}

void QPDFWriter::drawImage(const QRectF &, const QImage &, const QRectF &, bool stateOpen)
{
    debugLog("QPDFWriter::drawImage: images are not written yet");
    if (stateOpen && m_page)
        m_page->appendLiteral("Q\n");
}

void QPDFWriter::drawImageMask(const QRectF &, const QImage &, const QRectF &, const QColor &,
                               bool stateOpen)
{
    debugLog("QPDFWriter::drawImageMask: image masks are not written yet");
    if (stateOpen && m_page)
        m_page->appendLiteral("Q\n");
}

void QPDFWriter::addFieldName(pdf_annot_props_t &record)
{
    if (record.exportValue.isEmpty())
        record.exportValue = record.fieldName;
}

void QPDFWriter::writeAnnotation(pdf_annot_props_t &)
{
    debugLog("QPDFWriter::writeAnnotation: form fields and links are not written yet");
}

void QPDFWriter::writeMarkupAnnotation(pdf_annot_props_t &)
{
    debugLog("QPDFWriter::writeMarkupAnnotation: markup annotations are not written yet");
}

void QPDFWriter::drawAnnotationPath(const QBrush &, const QPen &, const QPainterPath &, int, bool)
{
}

void QPDFWriter::writeAnnotationAppearance() { }
