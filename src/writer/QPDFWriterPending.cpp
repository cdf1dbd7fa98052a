// Placeholder definitions of the writer's image, Type 3 text and annotation operations,
// which the page content calls through PdfPageWriter, until their real definitions exist.
// Each one logs and writes nothing. Delete a definition here when its real one is added.

#include "core/DebugLog.h"
#include "writer/QPDFWriter.h"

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
