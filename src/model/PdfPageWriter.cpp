/*
 * Keeps the process-wide writer factory in a function-local static, empty until the setter
 * installs one.
 */
#include "model/PdfPageWriter.h"

static PdfPageWriterFactory &factoryStore()
{
    static PdfPageWriterFactory factory;
    return factory;
}

void setPdfPageWriterFactory(const PdfPageWriterFactory &factory)
{
    factoryStore() = factory;
}

const PdfPageWriterFactory &pdfPageWriterFactory()
{
    return factoryStore();
}
