/*
 * Registers a captureless factory that builds a new QPDFWriter per call and hands its ownership to
 * the caller as a PdfPageWriter.
 */
#include "writer/QPDFWriter.h"

void installPdfWriterFactory()
{
    setPdfPageWriterFactory([](const QString &fileName, int pageCount, bool signing,
                               const QString &resourceDir,
                               const SysFontList *fonts) -> std::unique_ptr<PdfPageWriter> {
        return std::make_unique<QPDFWriter>(fileName, pageCount, signing, resourceDir, fonts);
    });
}
