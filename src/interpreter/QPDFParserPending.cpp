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

// ---- Text operators and fonts (placeholders) ----

void QPDFParser::run_cmd_BT(pdf_content_state_t *state)
{
    state->inText = 1;
}

void QPDFParser::run_cmd_ET(pdf_content_state_t *state)
{
    state->inText = 0;
}

void QPDFParser::run_cmd_Tc(pdf_content_state_t *) { }
void QPDFParser::run_cmd_Tw(pdf_content_state_t *) { }
void QPDFParser::run_cmd_Tz(pdf_content_state_t *) { }
void QPDFParser::run_cmd_TL(pdf_content_state_t *) { }

int QPDFParser::run_cmd_Tf(pdf_content_state_t *, PdfObject *)
{
    return 0;
}

void QPDFParser::run_cmd_Tr(pdf_content_state_t *) { }
void QPDFParser::run_cmd_Ts(pdf_content_state_t *) { }
void QPDFParser::run_cmd_Td(pdf_content_state_t *) { }
void QPDFParser::run_cmd_TD(pdf_content_state_t *) { }
void QPDFParser::run_cmd_Tm(pdf_content_state_t *) { }
void QPDFParser::run_cmd_T_star(pdf_content_state_t *) { }
void QPDFParser::run_cmd_Tj(pdf_content_state_t *) { }
void QPDFParser::run_cmd_TJ(pdf_content_state_t *) { }
void QPDFParser::run_cmd_quote(pdf_content_state_t *) { }
void QPDFParser::run_cmd_dquote(pdf_content_state_t *) { }
void QPDFParser::run_cmd_d0(pdf_content_state_t *) { }
void QPDFParser::run_cmd_d1(pdf_content_state_t *) { }
void QPDFParser::flushText(pdf_content_state_t *) { }

int QPDFParser::load_font(pdf_font_info_t **out, PdfObject *)
{
    *out = nullptr;
    return -1;
}

pdf_font_info_t *QPDFParser::pageFont(pdf_content_state_t *, PdfObject *)
{
    return nullptr;
}
