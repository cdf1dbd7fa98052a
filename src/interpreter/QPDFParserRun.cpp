// Content interpreter core: the state record, the run loop that collects operands, and the
// dispatch of operators to their handlers.

#include "core/DebugLog.h"
#include "core/gfx_string.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_object.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Each runBuffer call allocates its own buffer of this size, so a nested run started by an
// operator cannot overwrite the keyword or operand text that the run around it is still reading.
constexpr int kTokenBufferSize = 65536;

// The operator key: up to three bytes as signed characters, 0 for longer keywords.
constexpr int opKey(const char *word)
{
    // The first byte lands in the lowest eight bits: "Tj" is 0x54, 0x6A and gives 0x6A54, and
    // "BDC" gives 0x434442. A fourth byte turns the result into 0, which no case label uses, so
    // longer keywords reach the default branch. Bytes after the terminator are not read.
    int key = 0;
    for (int i = 0; i < 4; ++i) {
        if (word[i] == 0)
            return key;
        if (i == 3)
            return 0;
        // The shift is done unsigned because a byte from 0x80 up is negative here. Its sign
        // extension sets all higher bits, so such a key is negative and cannot equal that of an
        // ASCII operator.
        key |= int((unsigned int)(int)(signed char)word[i] << (8 * i));
    }
    return key;
}

// How many numbers an operator of fixed arity takes, -1 for the others (colours set with
// sc/scn, text showing, operators that take names or none).
int numberOperands(int key)
{
    // Only numbers on the operand stack count. Names, strings, arrays and dictionaries are held in
    // other members of the state.
    switch (key) {
    case opKey("w"):
    case opKey("J"):
    case opKey("j"):
    case opKey("M"):
    // The dash array arrives in state->object, which leaves the phase as the one number on the
    // stack.
    case opKey("d"):
    case opKey("i"):
    case opKey("g"):
    case opKey("G"):
    case opKey("Tc"):
    case opKey("Tw"):
    case opKey("Tz"):
    case opKey("TL"):
    // The font name is in state->name, so only the size is counted.
    case opKey("Tf"):
    case opKey("Tr"):
    case opKey("Ts"):
        return 1;
    case opKey("m"):
    case opKey("l"):
    case opKey("Td"):
    case opKey("TD"):
    case opKey("d0"):
    // Word and character spacing are the two numbers; the text to show is kept apart as a string.
    case opKey("\""):
        return 2;
    case opKey("rg"):
    case opKey("RG"):
        return 3;
    case opKey("v"):
    case opKey("y"):
    case opKey("re"):
    case opKey("k"):
    case opKey("K"):
        return 4;
    case opKey("c"):
    case opKey("cm"):
    case opKey("Tm"):
    case opKey("d1"):
        return 6;
    // With sc and scn the count depends on the current colour space, so nothing can be trimmed
    // here. The numbers of TJ sit inside its array.
    default:
        return -1;
    }
}

} // namespace

// Takes one reference for each resource the paint points to. It is called after a paint has been
// copied by plain assignment, so that both copies can later be dropped independently.
void pdf_paint_keep(pdf_paint_t *paint)
{
    gfx_colorspace_keep(paint->colorspace);
    pdf_pattern_keep(paint->pattern);
    gfx_object_keep(paint->shading);
}

// Gives up the references and clears the pointers, so that dropping the same paint again releases
// nothing twice. Kind, colour and alpha stay as they were.
void pdf_paint_drop(pdf_paint_t *paint)
{
    gfx_colorspace_drop(paint->colorspace);
    pdf_pattern_release(paint->pattern);
    gfx_shading_drop(paint->shading);
    paint->colorspace = nullptr;
    paint->pattern = nullptr;
    paint->shading = nullptr;
}

// Whatever the record held before is overwritten without being released, so this is only for a
// record that owns nothing yet.
void QPDFParser::initGraphicsState(pdf_graphics_state_t *gs, const gfx_matrix_t &ctm)
{
    // Members not set below start at zero, among them character and word spacing, leading, rise
    // and text render mode.
    std::memset(static_cast<void *>(gs), 0, sizeof *gs);
    gs->ctm = ctm;
    gs->clipDepth = 0;
    gs->stroke = gfx_stroke_state_default();
    for (pdf_paint_t *paint : {&gs->strokeMaterial, &gs->fillMaterial}) {
        paint->kind = pdf_paint_color;
        // Stroke and fill each take their own reference to the grey space, because each paint is
        // dropped on its own.
        paint->colorspace = gfx_colorspace_keep(gfx_colorspace_device_gray());
        paint->pattern = nullptr;
        paint->shading = nullptr;
        paint->alpha = 1.0f;
    }
    gs->scale = 1.0f;
    gs->font = nullptr;
    gs->fontSize = -1.0f;
    gs->blendMode = 0;
    gs->softMask = nullptr;
    gs->softMaskMatrix = gfx_identity;
    gs->luminosity = 0;
}

// The caller owns the result and ends it with freeContentState. The plain new leaves simple
// members without a value, so a member added to the record needs its start value here as well.
pdf_content_state_t *QPDFParser::newContentState(PdfParser *parser, const gfx_matrix_t &baseMatrix)
{
    auto *state = new pdf_content_state_t;
    state->parser = parser;
    state->object = nullptr;
    state->name[0] = 0;
    state->optionalTag = 0;
    state->tagName[0] = 0;
    state->string[0] = 0;
    state->stringLength = 0;
    std::memset(state->stack, 0, sizeof state->stack);
    state->top = 0;
    state->inText = 0;
    state->path = gfx_path_create();
    state->span = nullptr;
    state->textLineMatrix = gfx_identity;
    state->textLineOrigin[0] = state->textLineOrigin[1] = 0;
    state->textMatrix = gfx_identity;
    state->pendingRenderMode = 0;
    state->clipAccumulate = 1;
    state->pendingClip = 0;
    state->baseMatrix = baseMatrix;
    // Only the bottom level is set up. The base matrix is both its first ctm and the space in
    // which patterns are placed, and a later cm changes the ctm alone.
    initGraphicsState(&state->gstate[0], baseMatrix);
    state->gtop = 0;
    state->refusedSaves = 0;
    state->nestDepth = 0;
    state->nestedRuns = 0;
    state->markedOverflow = 0;
    state->markedFloor = 0;
    state->overflowFloor = 0;
    return state;
}

// Runs before the first token and after each operator, so operands never carry over to the next
// one. It frees the array or dictionary that was collected, so a handler must not keep that
// pointer without taking it out of the state.
void QPDFParser::resetContentState(pdf_content_state_t *state)
{
    delete state->object;
    state->object = nullptr;
    state->name[0] = 0;
    state->optionalTag = 0;
    state->tagName[0] = 0;
    state->stringLength = 0;
    // Clearing the used slots keeps everything from top upwards at 0, so a slot for which the
    // content gave no number reads as 0 and not as an operand of an earlier operator.
    for (int i = 0; i < state->top && i < pdf_max_operands; ++i)
        state->stack[i] = 0;
    state->top = 0;
}

// Sets the operands of an unfinished operator aside before a nested run. The object is moved, the
// rest is copied; each result must go back through giveBackOperands once, or the object is leaked.
QPDFParser::pdf_operands_t QPDFParser::takeOperands(pdf_content_state_t *state)
{
    pdf_operands_t o;
    o.object = state->object;
    // The nested run starts with a reset that deletes state->object. Without this line it would
    // free the array the outer operator is still walking through.
    state->object = nullptr;
    o.name = QByteArray(state->name);
    o.optionalTag = state->optionalTag;
    // The length is passed explicitly because a string may contain zero bytes, for example
    // two-byte character codes.
    o.string = QByteArray(state->string, std::clamp(state->stringLength, 0, pdf_max_string));
    o.top = std::clamp(state->top, 0, pdf_max_operands);
    std::copy(state->stack, state->stack + o.top, o.stack);
    return o;
}

// Makes the state the owner of the saved object again. The caller resets the state first, so slots
// above the restored top are 0.
void QPDFParser::giveBackOperands(pdf_content_state_t *state, const pdf_operands_t &o)
{
    delete state->object;
    state->object = o.object;
    const qsizetype name = std::min<qsizetype>(o.name.size(), pdf_max_name - 1);
    std::copy(o.name.constData(), o.name.constData() + name, state->name);
    state->name[name] = 0;
    state->optionalTag = o.optionalTag;
    std::copy(o.string.constData(), o.string.constData() + o.string.size(), state->string);
    state->stringLength = int(o.string.size());
    std::copy(o.stack, o.stack + o.top, state->stack);
    state->top = o.top;
}

// Order matters: pending text is drawn while its font, colours and clip still exist, then sections
// are closed, then saved levels are popped, and only then is the bottom level released.
void QPDFParser::freeContentState(pdf_content_state_t *state)
{
    if (!state)
        return;
    // Text still pending at the end of the content is drawn, as ET would have.
    flushText(state);
    // Sections the content left open end with it.
    if (!state->marked.isEmpty()) {
        // The list is emptied before applyLayer so that the layer is worked out with no section
        // open.
        state->marked.clear();
        applyLayer(state);
    }
    m_sectionStarts.clear();
    // Saves that were refused for lack of room are forgotten first, so that the Q calls below are
    // spent on levels that were really pushed.
    state->refusedSaves = 0;
    while (state->gtop > 0)
        run_cmd_Q(state);
    // Level 0 has no save to undo it, so its paints, soft mask and clips are released by hand.
    pdf_graphics_state_t &gs = state->gstate[0];
    pdf_paint_drop(&gs.strokeMaterial);
    pdf_paint_drop(&gs.fillMaterial);
    pdf_xobject_release(gs.softMask);
    gs.softMask = nullptr;
    // clipDepth counts the clips this level pushed on the device; popping exactly that many leaves
    // the device's clip stack as it was before the content.
    for (int i = 0; i < gs.clipDepth; ++i)
        devicePopClip();
    gs.clipDepth = 0;
    gfx_path_free(state->path);
    gfx_text_span_free(state->span);
    resetContentState(state);
    delete state;
}

int QPDFParser::runBuffer(pdf_content_state_t *state, PdfObject *resources, PdfObject *fonts,
                          pdf_content_reader_t *reader)
{
    if (!state || !reader)
        return -1;
    // The buffer is on the heap because runs nest: 64 KB on the stack for each level would add up.
    // The unique_ptr frees it on every way out.
    std::unique_ptr<char[]> buffer(new char[kTokenBufferSize]);
    return runTokens(state, resources, fonts, reader, buffer.get(), kTokenBufferSize);
}

// Operands gather in the state until a keyword arrives, which runs the operator and resets them.
// Returns 0 at the end of the content or when reading is aborted, and -1 on a bad token, too many
// operands or an operator that cannot be continued from.
int QPDFParser::runTokens(pdf_content_state_t *state, PdfObject *resources, PdfObject *fonts,
                          pdf_content_reader_t *reader, char *tokenBuffer, int bufferSize)
{
    // Set only when the trace wants a listing. Tokens are then reported to it and no operator is
    // run, so nothing is painted and the graphics state stays unchanged.
    ContentTrace *lister = m_trace && m_trace->listOnly() ? m_trace : nullptr;
    resetContentState(state);
    for (;;) {
        // Checked before each token, so the push of a number further down needs no bounds test of
        // its own.
        if (state->top >= pdf_max_operands - 1) {
            if (lister)
                lister->stopped(reader->position);
            return -1;
        }
        int kind = 0;
        int length = 0;
        // Remembered before the lexer moves on, so that the listing reports where the bad token
        // begins and not where reading gave up.
        const int tokenStart = reader->position;
        if (lexToken(&kind, reader, tokenBuffer, bufferSize, &length) != 0) {
            if (lister)
                lister->stopped(tokenStart);
            return -1;
        }
        switch (kind) {
        case pdf_tok_eof:
        case pdf_tok_endstream:
            return 0;
        case pdf_tok_open_array:
        case pdf_tok_open_dict: {
            // Arrays are operands also inside text objects: "[3] 0 d" in BT keeps its dash.
            PdfObject *object = nullptr;
            const int rc = kind == pdf_tok_open_array
                ? parseArray(&object, reader, tokenBuffer, bufferSize)
                : parseDictionary(&object, reader, tokenBuffer, bufferSize);
            if (rc != 0) {
                if (lister)
                    lister->stopped(tokenStart);
                return -1;
            }
            if (lister)
                lister->operandObject(object);
            // Only the last array or dictionary before an operator counts: in "[1] [2] 0 d" the
            // first array is freed here and the dash is [2].
            delete state->object;
            state->object = object;
            break;
        }
        case pdf_tok_name: {
            // Two names are remembered, the older one as the tag. In "/OC /MC0 BDC" the second
            // name finds "OC" in state->name, so optionalTag becomes 1, tagName "OC" and name
            // "MC0". This must happen before name is overwritten.
            state->optionalTag = std::strcmp(state->name, "OC") == 0;
            std::memcpy(state->tagName, state->name, sizeof state->tagName);
            // Longer names are cut to leave room for the terminator, while the listing below
            // receives the full name.
            const int n = length < pdf_max_name - 1 ? length : pdf_max_name - 1;
            std::memcpy(state->name, tokenBuffer, size_t(n));
            state->name[n] = 0;
            if (lister)
                lister->operandName(QByteArray(tokenBuffer, length));
            break;
        }
        case pdf_tok_integer:
        case pdf_tok_real: {
            // Both kinds end up as float, which holds whole numbers exactly only up to 16777216:
            // 16777217 reaches the stack as 16777216.
            const float v = kind == pdf_tok_integer
                ? float(gfx_float_to_int_saturated(gfx_parse_double(tokenBuffer)))
                : gfx_parse_float(tokenBuffer);
            state->stack[state->top++] = v;
            if (lister)
                lister->operandNumber(v);
            break;
        }
        case pdf_tok_string:
            // A string too long for the fixed array is stored as an object instead, replacing any
            // array collected before it, so string operands can arrive in either place. The array
            // is not terminated; stringLength alone says where the text ends.
            if (length <= pdf_max_string) {
                std::memcpy(state->string, tokenBuffer, size_t(length));
                state->stringLength = length;
            } else {
                delete state->object;
                state->object = new PdfString(tokenBuffer, length);
                state->object->callerOwns = true;
            }
            if (lister)
                lister->operandString(QByteArray(tokenBuffer, length));
            break;
        case pdf_tok_keyword: {
            if (lister) {
                // The bytes of an inline image are not tokens and would be read as nonsense
                // operators, so the image is consumed as a whole and reported in place of BI.
                if (std::strcmp(tokenBuffer, "BI") == 0) {
                    if (listInlineImage(reader, tokenBuffer, bufferSize) != 0) {
                        lister->stopped(tokenStart);
                        return -1;
                    }
                } else {
                    lister->op(QByteArray(tokenBuffer, length));
                }
                resetContentState(state);
                break;
            }
            // A stopped reading leaves the rest of its page: the document the page belongs
            // to is being closed, and the page is never handed over.
            if (m_abort.load(std::memory_order_relaxed))
                return 0;
            if (runOperator(state, resources, fonts, reader, tokenBuffer) != 0)
                return -1;
            resetContentState(state);
            break;
        }
        default:
            if (lister)
                lister->stopped(tokenStart);
            return -1;
        }
    }
}

// Needs m_trace, so it may be called only while listing. On success the reader stands behind the
// image data and the token loop can go on.
int QPDFParser::listInlineImage(pdf_content_reader_t *reader, char *buffer, int size)
{
    PdfObject *dict = nullptr;
    if (parseDictionary(&dict, reader, buffer, size) != 0)
        return -1;
    // The dictionary is freed on return, so the trace can use the pointer only during its call.
    std::unique_ptr<PdfObject> holder(dict);
    QByteArray data;
    const int count = reader->readInlineImageData(data, inlineImageDataLength(dict));
    m_trace->inlineImage(dict, count);
    return 0;
}

// Failures of gs, SCN, scn and sh are logged and the content goes on without them; only a failed
// BI ends the run.
int QPDFParser::runOperator(pdf_content_state_t *state, PdfObject *resources, PdfObject *fonts,
                            pdf_content_reader_t *reader, const char *keyword)
{
    const int key = opKey(keyword);
    // Numbers left over from damaged content before an operator of fixed arity: the operator
    // takes the last ones, the numbers next to it, as other readers do ("5 180 100 l" draws
    // to 180 100).
    const int wanted = numberOperands(key);
    // "7 1 0 0 1 20 30 cm" has top 7 and wanted 6: the last six numbers move down one slot, the
    // freed slot becomes 0 and top becomes 6. With too few numbers nothing is moved, and the
    // handler sees the smaller top.
    if (wanted > 0 && state->top > wanted && state->top <= pdf_max_operands) {
        // Source and target may overlap; copying forwards is correct because the target starts
        // below the source.
        std::copy(state->stack + state->top - wanted, state->stack + state->top, state->stack);
        std::fill(state->stack + wanted, state->stack + state->top, 0.0f);
        state->top = wanted;
    }
    // The flag singles out the four operators that show text. Unknown keywords are counted too, as
    // this comes before the dispatch.
    if (m_trace)
        m_trace->countOperator(key == opKey("Tj") || key == opKey("TJ") || key == opKey("'")
                               || key == opKey("\""));
    // opKey is evaluated at compile time for the labels, so two operators with the same key would
    // not compile.
    switch (key) {
    case opKey("q"):
        run_cmd_q(state);
        break;
    case opKey("Q"):
        run_cmd_Q(state);
        break;
    case opKey("cm"):
        run_cmd_cm(state);
        break;
    case opKey("w"):
        run_cmd_w(state);
        break;
    case opKey("J"):
        run_cmd_J(state);
        break;
    case opKey("j"):
        run_cmd_j(state);
        break;
    case opKey("M"):
        run_cmd_M(state);
        break;
    case opKey("d"):
        run_cmd_d(state);
        break;
    case opKey("ri"):
        pdf_current_gstate(state).intent = pdfIntentIndex(QString::fromLatin1(state->name));
        break;
    case opKey("gs"):
        if (run_cmd_gs(state, resources) != 0)
            debugLog("QPDFParser::runOperator: cannot run_cmd_gs ");
        break;
    case opKey("m"):
        run_cmd_m(state);
        break;
    case opKey("l"):
        run_cmd_l(state);
        break;
    case opKey("c"):
        run_cmd_c(state);
        break;
    case opKey("v"):
        run_cmd_v(state);
        break;
    case opKey("y"):
        run_cmd_y(state);
        break;
    case opKey("h"):
        run_cmd_h(state);
        break;
    case opKey("re"):
        run_cmd_re(state);
        break;
    case opKey("S"):
        run_cmd_S(state);
        break;
    case opKey("s"):
        run_cmd_s(state);
        break;
    case opKey("f"):
    case opKey("F"):
        run_cmd_f(state);
        break;
    case opKey("f*"):
        run_cmd_f_star(state);
        break;
    case opKey("B"):
        run_cmd_B(state);
        break;
    case opKey("B*"):
        run_cmd_B_star(state);
        break;
    case opKey("b"):
        run_cmd_b(state);
        break;
    case opKey("b*"):
        run_cmd_b_star(state);
        break;
    case opKey("n"):
        run_cmd_n(state);
        break;
    case opKey("W"):
        run_cmd_W(state);
        break;
    case opKey("W*"):
        run_cmd_W_star(state);
        break;
    case opKey("BT"):
        run_cmd_BT(state);
        break;
    case opKey("ET"):
        run_cmd_ET(state);
        break;
    case opKey("Tc"):
        run_cmd_Tc(state);
        break;
    case opKey("Tw"):
        run_cmd_Tw(state);
        break;
    case opKey("Tz"):
        run_cmd_Tz(state);
        break;
    case opKey("TL"):
        run_cmd_TL(state);
        break;
    case opKey("Tf"):
        run_cmd_Tf(state, fonts);
        break;
    case opKey("Tr"):
        run_cmd_Tr(state);
        break;
    case opKey("Ts"):
        run_cmd_Ts(state);
        break;
    case opKey("Td"):
        run_cmd_Td(state);
        break;
    case opKey("TD"):
        run_cmd_TD(state);
        break;
    case opKey("Tm"):
        run_cmd_Tm(state);
        break;
    case opKey("T*"):
        run_cmd_T_star(state);
        break;
    case opKey("Tj"):
        run_cmd_Tj(state);
        break;
    case opKey("TJ"):
        run_cmd_TJ(state);
        break;
    case opKey("'"):
        run_cmd_quote(state);
        break;
    case opKey("\""):
        run_cmd_dquote(state);
        break;
    case opKey("d0"):
        run_cmd_d0(state);
        break;
    case opKey("d1"):
        run_cmd_d1(state);
        break;
    case opKey("CS"):
        run_cmd_CS(state, resources);
        break;
    case opKey("cs"):
        run_cmd_cs(state, resources);
        break;
    case opKey("SC"):
    case opKey("SCN"):
        if (run_cmd_SCN(state, resources) != 0)
            debugLog("QPDFParser::runOperator: error run_cmd_SCN");
        break;
    case opKey("sc"):
    case opKey("scn"):
        if (run_cmd_scn(state, resources) != 0)
            debugLog("QPDFParser::runOperator: error run_cmd_scn");
        break;
    // The six device colour operators first set the colour, then let the resources replace the
    // device space by a default one. The last argument is 1 for stroking and 0 for filling, and
    // the order matters because the replacement works on the colour just set.
    case opKey("G"):
        run_cmd_G(state);
        applyDefaultColourSpace(state, resources, 1);
        break;
    case opKey("g"):
        run_cmd_g(state);
        applyDefaultColourSpace(state, resources, 0);
        break;
    case opKey("RG"):
        run_cmd_RG(state);
        applyDefaultColourSpace(state, resources, 1);
        break;
    case opKey("rg"):
        run_cmd_rg(state);
        applyDefaultColourSpace(state, resources, 0);
        break;
    case opKey("K"):
        run_cmd_K(state);
        applyDefaultColourSpace(state, resources, 1);
        break;
    case opKey("k"):
        run_cmd_k(state);
        applyDefaultColourSpace(state, resources, 0);
        break;
    case opKey("sh"):
        if (run_cmd_sh(state, resources) != 0)
            debugLog("QPDFParser::runOperator: cannot run_cmd_sh ");
        break;
    case opKey("Do"):
        run_cmd_Do(state, resources);
        break;
    case opKey("BI"):
        // After a failure the reader may stand inside the image, where going on would run binary
        // data as operators, so the whole run stops.
        if (run_cmd_BI(state, resources, reader) != 0) {
            debugLog("QPDFParser::runOperator: cannot run_cmd_BI ");
            return -1;
        }
        break;
    case opKey("BMC"):
        beginTaggedContent(state, resources, false);
        break;
    case opKey("BDC"):
        // Set when the name before the last one was OC: the section then depends on a layer's
        // visibility. Either branch opens a section that EMC closes.
        if (state->optionalTag)
            beginMarkedContent(state, optionalContentEntry(state, resources));
        else
            beginTaggedContent(state, resources, true);
        break;
    case opKey("EMC"):
        endMarkedContent(state);
        break;
    default:
        // ri, i, BX, EX, MP, DP and unknown keywords: no effect.
        break;
    }
    return 0;
}

// Returns the level of the state pushed for the run, to be handed to endNestedRun. On -1 nothing
// has been changed, so endNestedRun must not be called.
int QPDFParser::beginNestedRun(pdf_content_state_t *state, int objectNumber, const char *caller)
{
    const QString who = QString::fromLatin1(caller);
    if (state->nestDepth >= pdf_max_nested_runs) {
        debugLog(who + ": nested run skipped, nesting deeper than "
                 + QString::number(pdf_max_nested_runs));
        return -1;
    }
    // Depth alone does not limit the work: forms that each draw two others make 1024 runs at the
    // tenth level. nestedRuns is not lowered when a run ends, so it bounds the total.
    if (state->nestedRuns >= pdf_max_nested_budget) {
        debugLog(who + ": nested run skipped, the page has run "
                 + QString::number(pdf_max_nested_budget) + " already");
        return -1;
    }
    // Content without an object number cannot be recognised here; depth and budget still stop it
    // if it repeats itself.
    if (objectNumber > 0 && state->running.contains(objectNumber)) {
        debugLog(who + ": nested run skipped, object " + QString::number(objectNumber)
                 + " is already running");
        return -1;
    }
    // The save below must really push a level, since endNestedRun pops down to it.
    if (state->gtop >= pdf_max_gstates - 1) {
        debugLog(who + ": nested run skipped, no room to save the graphics state");
        return -1;
    }
    // Text shown before the nested run is drawn with the state it was shown in.
    flushText(state);
    ++state->nestDepth;
    ++state->nestedRuns;
    // Recorded even when the number is not positive, so that endNestedRun finds one entry to
    // remove for each run.
    state->running.append(objectNumber);
    run_cmd_q(state);
    return state->gtop;
}

// Must follow each successful beginNestedRun, also when the contents failed, or the object stays
// marked as running and is refused from then on.
void QPDFParser::endNestedRun(pdf_content_state_t *state, int top, int objectNumber)
{
    flushText(state);
    // Pops what the contents left pushed, then the state pushed for the run.
    while (state->gtop > top)
        run_cmd_Q(state);
    // Contents with more Q than q may already have popped the run's own state. If top is 3 and the
    // level is now 2, another Q would take a state of the surrounding content.
    if (state->gtop == top && top > 0)
        run_cmd_Q(state);
    --state->nestDepth;
    // The last match is the innermost run, which matters for numbers that may occur more than once
    // because they are not positive.
    const int at = state->running.lastIndexOf(objectNumber);
    if (at >= 0)
        state->running.removeAt(at);
}

// Belongs between beginNestedRun and endNestedRun, which handle the graphics state. This part
// shields the other state of the surrounding run, and restores it even when the contents fail.
int QPDFParser::runNestedContents(pdf_content_state_t *state, PdfObject *resources,
                                  pdf_content_reader_t *contents, const gfx_matrix_t &baseMatrix)
{
    // The holder keeps the resolved font dictionary for the whole run, since runBuffer gets only a
    // plain pointer.
    PdfObjectHolder fonts(
        state->parser ? state->parser->Resolve(PdfObject::Lookup(resources, "Font")) : nullptr);
    const gfx_matrix_t savedBase = state->baseMatrix;
    const int savedRefused = state->refusedSaves;
    // Pushes the contents could not make are theirs: a Q after the run must not take them.
    state->refusedSaves = 0;
    // Patterns used inside the contents are placed relative to this matrix. The ctm is not touched
    // here; the caller sets it.
    state->baseMatrix = baseMatrix;
    // The reader outlives a single run, as with a pattern painted several times. Without
    // rewinding, the second run would start at the end and draw nothing.
    contents->position = 0;
    const int markedBefore = int(state->marked.size());
    const int overflowBefore = state->markedOverflow;
    const int savedFloor = state->markedFloor;
    const int savedOverflowFloor = state->overflowFloor;
    // The floors hold the counts at entry, so that sections opened by the contents can be told
    // from those around them: with 3 open outside, markedFloor is 3.
    state->markedFloor = markedBefore;
    state->overflowFloor = overflowBefore;
    // A nested run may start while an operator of the run around it is under way (a span
    // flushed by Tm, Td or a TJ paints under a soft mask, whose group runs): the operator's
    // operands are set aside and given back, so that the run neither reads nor frees them.
    const pdf_operands_t operands = takeOperands(state);
    const int rc = runBuffer(state, resources, fonts.get(), contents);
    // Frees operands the contents left without an operator before the outer ones return.
    resetContentState(state);
    giveBackOperands(state, operands);
    // Sections the contents left open end with them.
    if (state->marked.size() > markedBefore || state->markedOverflow != overflowBefore) {
        // Pending text belongs to the section it was shown in, so it is drawn before that section
        // is closed and the layer changes.
        flushText(state);
        state->markedOverflow = overflowBefore;
        state->marked.resize(markedBefore);
        applyLayer(state);
    }
    state->markedFloor = savedFloor;
    state->overflowFloor = savedOverflowFloor;
    state->baseMatrix = savedBase;
    state->refusedSaves = savedRefused;
    return rc;
}
