// PLACEHOLDERS. Every body in this file stands in for code that belongs to the colour and
// image operators or to the text and font operators, so that the interpreter core links
// and runs without them. Each does nothing (or reports failure) and draws nothing.
//
// When the real body lands in its own file, delete the placeholder here in the same
// commit. Contracts the real bodies keep:
// - Handlers read their operands from the state (stack, name, string, object) and never
//   reset them; the run loop resets after every operator.
// - Painting goes through beginPaintGroup/endPaintGroup and the device* forwarders.
// - A nested run (a tiling pattern's cell) uses beginNestedRun / runNestedContents /
//   endNestedRun, so that self-reaching patterns, depth and the page budget are guarded.
// - Text pending in the state is drawn by flushText; q/Q, cm, gs, nested runs and the end
//   of the page already call it.

#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"

// ---- Colour, shading, pattern and image operators (placeholders) ----

int QPDFParser::run_cmd_CS(pdf_content_state_t *, PdfObject *)
{
    return 0;
}

int QPDFParser::run_cmd_cs(pdf_content_state_t *, PdfObject *)
{
    return 0;
}

int QPDFParser::run_cmd_SCN(pdf_content_state_t *, PdfObject *)
{
    return 0;
}

int QPDFParser::run_cmd_scn(pdf_content_state_t *, PdfObject *)
{
    return 0;
}

void QPDFParser::run_cmd_G(pdf_content_state_t *) { }
void QPDFParser::run_cmd_g(pdf_content_state_t *) { }
void QPDFParser::run_cmd_RG(pdf_content_state_t *) { }
void QPDFParser::run_cmd_rg(pdf_content_state_t *) { }
void QPDFParser::run_cmd_K(pdf_content_state_t *) { }
void QPDFParser::run_cmd_k(pdf_content_state_t *) { }

int QPDFParser::run_cmd_sh(pdf_content_state_t *, PdfObject *)
{
    return 0;
}

int QPDFParser::run_cmd_BI(pdf_content_state_t *, PdfObject *, pdf_content_reader_t *reader)
{
    // Skips the inline image so that the run goes on after EI.
    char buffer[256];
    PdfObject *dict = nullptr;
    if (parseDictionary(&dict, reader, buffer, int(sizeof buffer)) != 0)
        return -1;
    delete dict;
    QByteArray data;
    reader->readInlineImageData(data);
    return 0;
}

void QPDFParser::runImageXObject(pdf_content_state_t *, PdfObject *, PdfObject *) { }

int QPDFParser::pdfShowPattern(pdf_content_state_t *, pdf_pattern_t *, const gfx_rect_t &, int)
{
    return 0;
}

int QPDFParser::loadColorSpace(pdf_content_state_t *, gfx_colorspace_t **out, PdfObject *)
{
    *out = nullptr;
    return -1;
}

pdf_pattern_t *pdf_pattern_keep(pdf_pattern_t *pattern)
{
    return pattern;
}

void pdf_pattern_release(pdf_pattern_t *) { }
