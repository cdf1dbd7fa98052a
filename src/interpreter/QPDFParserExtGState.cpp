// The gs operator: a named graphics-state parameter dictionary applied to the current
// graphics state.

#include "core/DebugLog.h"
#include "graphics/gfx_blend.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_function.h"
#include "interpreter/QPDFParser.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <algorithm>
#include <cmath>

namespace {

// Alpha values are 0..1; a value that is no number at all leaves the paint opaque.
float clampAlpha(double v)
{
    // Tested first because std::clamp hands a NaN back unchanged: each of its comparisons with NaN
    // is false.
    if (std::isnan(v))
        return 1.0f;
    // Values out of range go to the nearer end, so 1.5 becomes 1 and -0.2 becomes 0.
    return float(std::clamp(v, 0.0, 1.0));
}

double numberOf(const PdfObject *object)
{
    // A null pointer and an object of another type both read as 0, so the key branches below need
    // no test of their own before they take a number.
    return object && object->IsNumber() ? object->NumberOf() : 0.0;
}

} // namespace

int pdfIntentIndex(const QString &name)
{
    // Starts at 1 because 0 is the result for a name not in the table. The index is stored in the
    // graphics state, and colourSourceOf turns it back into a name through the same table.
    for (int i = 1; i < 5; ++i)
        if (name == QLatin1String(pdf_intent_names[i]))
            return i;
    return 0;
}

// Finds the dictionary named by the operand in the ExtGState resources and applies it. Each way to
// fail logs its own message and returns -1.
int QPDFParser::run_cmd_gs(pdf_content_state_t *state, PdfObject *resources)
{
    PdfParser *parser = state->parser;
    PdfObjectHolder dict(parser ? parser->Resolve(PdfObject::Lookup(resources, "ExtGState"))
                                : nullptr);
    // Also covers a missing parser, since the holder is empty then. The lines after this test can
    // use the parser without asking again.
    if (!dict) {
        debugLog("QPDFParser::run_cmd_gs: cannot load extgstate: ExtGState is missing");
        return -1;
    }
    PdfObjectHolder entry(parser->Resolve(PdfObject::Lookup(dict.get(), state->name)));
    if (!entry) {
        debugLog("QPDFParser::run_cmd_gs: cannot load extgstate: Object is missing");
        return -1;
    }
    if (applyExtGState(state, entry.get()) != 0) {
        debugLog("QPDFParser::run_cmd_gs: cannot run extgstate ");
        return -1;
    }
    return 0;
}

// Applies the entries one by one straight to the current graphics state. Nothing is rolled back:
// when a key fails, those visited before it keep their effect and those after it are not read.
int QPDFParser::applyExtGState(pdf_content_state_t *state, PdfObject *extGState)
{
    flushText(state);
    // A stream is accepted too and is read through its dictionary.
    if (!extGState || !extGState->IsDictOrStream())
        return -1;
    const PdfDictionary *dict = extGState->IsStream() ? static_cast<PdfStream *>(extGState)->dict
                                                      : static_cast<PdfDictionary *>(extGState);
    if (!dict)
        return -1;
    PdfParser *parser = state->parser;
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    // Keys in sorted order; a failing Font, D or SMask ends the visit.
    for (auto it = dict->entries.cbegin(); it != dict->entries.cend(); ++it) {
        const QString &key = it.key();
        // The holder keeps the resolved object for the whole pass of the loop, which the plain
        // pointer v relies on.
        PdfObjectHolder value(parser ? parser->Resolve(it.value()) : it.value());
        const PdfObject *v = value.get();
        if (key == "Font") {
            if (PdfObject::ArrayLength(v) != 2) {
                debugLog("QPDFParser::applyExtGState: cannot load extgstate /Font");
                return -1;
            }
            // Cleared before the lookup, so a failed entry leaves no font selected instead of the
            // earlier one with a doubtful size.
            gs.font = nullptr;
            PdfObject *first = PdfObject::ArrayItem(v, 0);
            if (!first) {
                debugLog("QPDFParser::applyExtGState: cannot load extgstate /Font1");
                return -1;
            }
            // The page font cache owns the font, as for Tf.
            gs.font = pageFont(state, first);
            if (!gs.font) {
                debugLog("QPDFParser::applyExtGState: cannot load extgstate /Font0");
                return -1;
            }
            // The second item is the size, and it is set only once the font is there.
            gs.fontSize = float(PdfObject::ArrayNumber(v, 1));
        } else if (key == "LC") {
            // The one value sets the caps at the start, at the end and on the dashes alike.
            gs.stroke.start_cap = gs.stroke.dash_cap = gs.stroke.end_cap
                = gfx_float_to_int_saturated(numberOf(v));
        } else if (key == "LW") {
            gs.stroke.line_width = float(numberOf(v));
        } else if (key == "LJ") {
            gs.stroke.line_join = gfx_float_to_int_saturated(numberOf(v));
        } else if (key == "ML") {
            gs.stroke.miter_limit = float(numberOf(v));
        } else if (key == "D") {
            if (PdfObject::ArrayLength(v) != 2) {
                debugLog("QPDFParser::applyExtGState: cannot load extgstate /D");
                return -1;
            }
            // The list of lengths may itself be a reference inside the outer array, so it is
            // resolved on its own. For [[3 2] 0] the lengths are 3 and 2 and the phase is 0.
            PdfObjectHolder lengths(parser ? parser->Resolve(PdfObject::ArrayItem(v, 0))
                                           : PdfObject::ArrayItem(v, 0));
            if (!PdfObject::IsArray(lengths.get())) {
                debugLog("QPDFParser::applyExtGState: cannot load extgstate /D");
                return -1;
            }
            pdf_set_dash(gs.stroke, lengths.get(), float(PdfObject::ArrayNumber(v, 1)));
        } else if (key == "CA") {
            // The upper-case key is for strokes and the lower-case key for fills; each changes
            // only its own paint.
            gs.strokeMaterial.alpha = clampAlpha(numberOf(v));
        } else if (key == "ca") {
            gs.fillMaterial.alpha = clampAlpha(numberOf(v));
        } else if (key == "OP" && v && v->IsBoolean()) {
            // The fill takes the stroke's setting unless op follows (keys come sorted).
            gs.overprintStroke = gs.overprintFill
                = static_cast<const PdfBoolean *>(v)->value ? 2 : 1;
        } else if (key == "op" && v && v->IsBoolean()) {
            // Stored as 2 for true and 1 for false. The order of the keys matters: with OP true
            // and op false, OP first sets both sides to 2, and op then sets the fill to 1.
            gs.overprintFill = static_cast<const PdfBoolean *>(v)->value ? 2 : 1;
        } else if (key == "OPM") {
            gs.overprintMode = numberOf(v) != 0 ? 2 : 1;
        } else if (key == "RI") {
            gs.intent = pdfIntentIndex(PdfObject::TextOf(v));
        } else if (key == "BM") {
            // The mode may be a name or an array of names; only the first name of an array is
            // looked at.
            const PdfObject *name = PdfObject::IsArray(v) ? PdfObject::ArrayItem(v, 0) : v;
            gs.blendMode = gfx_blend_mode_lookup(PdfObject::TextOf(name).toLatin1().constData());
        } else if (key == "SMask") {
            if (v && v->IsDictOrStream()) {
                // The old mask is released and the pointer cleared before anything is loaded. If
                // the new group then fails, the state has no mask and no pointer to a released
                // one.
                pdf_xobject_release(gs.softMask);
                gs.softMask = nullptr;
                PdfObjectHolder group(parser ? parser->Resolve(PdfObject::Lookup(v, "G"))
                                             : nullptr);
                if (!group) {
                    debugLog("QPDFParser::applyExtGState: error load softmask group ");
                    return -1;
                }
                pdf_xobject_t *mask = nullptr;
                if (load_xobject(state, &mask, group.get()) != 0) {
                    debugLog("QPDFParser::applyExtGState: cannot load xobject ");
                    return -1;
                }
                // The mask runs under the ctm in force now; its own /Matrix is applied
                // when it runs, once.
                gs.softMaskMatrix = gs.ctm;
                // The reference from load_xobject passes to the graphics state and is given up
                // when a later SMask entry replaces or removes the mask.
                gs.softMask = mask;
                // The number of backdrop components follows the group's colour space, within 1 to
                // 32; a group without a space counts as one component.
                const int n = mask->colorspace ? std::clamp(mask->colorspace->n, 1, 32) : 1;
                std::fill(std::begin(gs.softMaskBackdrop), std::end(gs.softMaskBackdrop), 0.0f);
                // The parser can be used without a test here, because group would have been empty
                // without one.
                PdfObjectHolder bc(parser->Resolve(PdfObject::Lookup(v, "BC")));
                // Noted so that a save painting the masked content again gives the mask
                // the same dictionary.
                const PdfObject *transfer = PdfObject::Lookup(v, "TR");
                // An Identity transfer counts as none, so neither the flag nor a table is set for
                // it.
                gs.softMaskFlags = (PdfObject::IsArray(bc.get()) ? pdf_soft_mask_backdrop : 0)
                    | (transfer && !PdfObject::IsNameOf(transfer, "Identity")
                           ? pdf_soft_mask_transfer
                           : 0);
                // The transfer function maps each mask value; it is sampled once here at
                // the 256 values a mask sample can take. One that cannot be read leaves the
                // values as they are.
                gs.softMaskTransferSet = 0;
                pdf_function_t *fn = nullptr;
                if ((gs.softMaskFlags & pdf_soft_mask_transfer)
                    && loadFunction(state, &fn, const_cast<PdfObject *>(transfer)) && fn) {
                    if (fn->m == 1 && fn->n == 1) {
                        for (int i = 0; i < 256; ++i) {
                            // Spreads the index over 0 to 1. For a function that gives 1 - x,
                            // index 51 goes in as 0.2, comes out as 0.8 and is stored as 204.
                            const float in = float(i) / 255.0f;
                            float out = 0;
                            pdf_function_evaluate(fn, &in, 1, &out, 1);
                            // A result that is not finite becomes 0 before rounding; others are
                            // limited to 0..1, so the product fits the byte.
                            gs.softMaskTransfer[i] = static_cast<uint8_t>(
                                std::isfinite(out) ? std::lround(std::clamp(out, 0.0f, 1.0f) * 255)
                                                   : 0);
                        }
                        // Set only after all 256 entries are written. A function of another shape
                        // leaves it at 0.
                        gs.softMaskTransferSet = 1;
                    } else {
                        debugLog("QPDFParser::applyExtGState: soft mask transfer function is "
                                 "not one input to one output");
                    }
                }
                pdf_function_release(fn);
                if (PdfObject::IsArray(bc.get())) {
                    // Reads no more values than the space has components: of four numbers for a
                    // three-component space the first three count. Where BC is shorter, the
                    // remaining places keep the zeros filled in above.
                    const int count = std::min(PdfObject::ArrayLength(bc.get()), n);
                    for (int i = 0; i < count; ++i)
                        gs.softMaskBackdrop[i] = float(PdfObject::ArrayNumber(bc.get(), i));
                }
                // Any subtype other than Luminosity gives 0.
                gs.luminosity
                    = PdfObject::IsNameOf(PdfObject::Lookup(v, "S"), "Luminosity") ? 1 : 0;
            } else if (PdfObject::IsNameOf(v, "None")) {
                // The name None removes the mask in force. The matrix, backdrop and flags noted
                // for it stay behind.
                pdf_xobject_release(gs.softMask);
                gs.softMask = nullptr;
            } else {
                // Any other value is logged and the current mask stays; the loop goes on with the
                // next key.
                debugLog("QPDFParser::applyExtGState: extgstate error load SMask");
            }
        }
    }
    // Keys without a branch above are passed over and do not count as a failure.
    return 0;
}
