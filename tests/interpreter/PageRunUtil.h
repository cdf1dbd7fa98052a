#pragma once

// Runs the first page of a file through a loader, as the page reader does, without a device.

#include "graphics/gfx_text_span.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/pdf_content.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "support/TestSupport.h"

namespace pagerun {

// Opens the file in the loader and runs its first page; the page fonts stay cached until
// the caller releases them. False when the file does not open.
inline bool runFirstPage(QPDFParser &loader, const QString &path)
{
    loader.setResourceDirectory(testsupport::binDir() + "/");
    if (loader.openFile(path, QString()) != 0)
        return false;
    PdfParser *parser = loader.parser();
    const QByteArray bytes = QPDFParser::pageContentBytes(parser, 0);
    PdfObjectHolder resources(parser->GetPageResources(0));
    PdfObjectHolder fonts(parser->Resolve(PdfObject::Lookup(resources.get(), "Font")));
    pdf_content_reader_t reader;
    pdf_content_reader_fill(&reader, bytes);
    pdf_content_state_t *state = loader.newContentState(parser, gfx_identity);
    loader.runBuffer(state, resources.get(), fonts.get(), &reader);
    loader.freeContentState(state);
    pdf_content_reader_free(&reader);
    return true;
}

} // namespace pagerun
