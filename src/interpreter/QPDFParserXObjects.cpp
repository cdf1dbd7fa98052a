// Form XObjects, transparency groups and soft masks: Do, running a form inside the
// current graphics state, and the mask and blend-mode group around every painting step.

#include "core/DebugLog.h"
#include "core/gfx_memory.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_path.h"
#include "interpreter/ContentTrace.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"

#include <algorithm>
#include <cstring>

pdf_xobject_t *pdf_xobject_keep(pdf_xobject_t *xobject)
{
    if (xobject)
        ++xobject->refs;
    return xobject;
}

void pdf_xobject_release(pdf_xobject_t *xobject)
{
    if (!xobject || --xobject->refs > 0)
        return;
    gfx_colorspace_drop(xobject->colorspace);
    delete xobject->resources;
    pdf_content_reader_free(&xobject->contents);
    delete xobject;
}

int QPDFParser::readContentStream(pdf_content_state_t *state, PdfObject *stream,
                                  pdf_content_reader_t *reader)
{
    // Resolved streams come with their data decoded.
    if (!stream || !stream->IsStream())
        return -1;
    QByteArray bytes;
    static_cast<PdfStream *>(stream)->GetData(bytes);
    pdf_content_reader_fill(reader, bytes);
    Q_UNUSED(state);
    return 0;
}

int QPDFParser::load_xobject(pdf_content_state_t *state, pdf_xobject_t **out, PdfObject *stream)
{
    *out = nullptr;
    if (!stream || !stream->IsStream()) {
        debugLog("QPDFParser::load_xobject: cannot load_xobject ");
        return -1;
    }
    auto *x = new pdf_xobject_t;
    std::memset(static_cast<void *>(x), 0, sizeof *x);
    x->refs = 1;
    PdfParser *parser = state ? state->parser : nullptr;
    // /BBox and /Matrix may be references to their arrays (a box read as all zero would
    // clip the whole form away).
    const ResolvedObject bbox(parser, PdfObject::Lookup(stream, "BBox"));
    x->bbox = PdfObject::RectOf(bbox.get());
    const ResolvedObject matrix(parser, PdfObject::Lookup(stream, "Matrix"));
    x->matrix = PdfObject::MatrixOf(matrix.get());
    x->objectNumber = stream->objectNumber;
    x->resources = PdfObject::Clone(PdfObject::Lookup(stream, "Resources"));
    PdfObject *groupEntry = PdfObject::Lookup(stream, "Group");
    PdfObjectHolder group(parser ? parser->Resolve(groupEntry) : groupEntry);
    if (group && group->IsDictOrStream()) {
        const PdfObject *i = PdfObject::Lookup(group.get(), "I");
        const PdfObject *k = PdfObject::Lookup(group.get(), "K");
        x->isolated = i && i->IsBoolean() && static_cast<const PdfBoolean *>(i)->value;
        x->knockout = k && k->IsBoolean() && static_cast<const PdfBoolean *>(k)->value;
        x->transparency = PdfObject::IsNameOf(PdfObject::Lookup(group.get(), "S"), "Transparency");
        PdfObject *cs = PdfObject::Lookup(group.get(), "CS");
        if (cs && loadColorSpace(state, &x->colorspace, cs) != 0)
            x->colorspace = nullptr;
    }
    if (readContentStream(state, stream, &x->contents) != 0) {
        debugLog("QPDFParser::load_xobject: cannot load_xobject ");
        pdf_xobject_release(x);
        return -1;
    }
    *out = x;
    return 0;
}

void QPDFParser::run_cmd_Do(pdf_content_state_t *state, PdfObject *resources)
{
    if (!state->parser)
        return;
    PdfParser *parser = state->parser;
    // The run's own XObject entry, else the nearest calling run's.
    PdfObject *entry = nullptr;
    PdfObjectHolder dict(parser->Resolve(PdfObject::Lookup(resources, "XObject")));
    if (dict)
        entry = PdfObject::Lookup(dict.get(), state->name);
    for (qsizetype i = state->outerResources.size() - 1; !entry && i >= 0; --i) {
        dict.reset(parser->Resolve(PdfObject::Lookup(state->outerResources.at(i), "XObject")));
        if (dict)
            entry = PdfObject::Lookup(dict.get(), state->name);
    }
    if (!entry)
        return;
    // The data are read once the kind is known: an image drawn before comes from the
    // image cache without them.
    PdfObjectHolder xobject(parser->ResolveWithoutData(entry));
    if (!xobject || !xobject->IsStream())
        return;
    QString subtype = PdfObject::TextOf(PdfObject::Lookup(xobject.get(), "Subtype"));
    if (subtype == "Form") {
        const PdfObject *subtype2 = PdfObject::Lookup(xobject.get(), "Subtype2");
        if (subtype2)
            subtype = PdfObject::TextOf(subtype2);
    }
    // A form or image of a layer is drawn inside a section of that layer.
    PdfObject *optional = PdfObject::Lookup(xobject.get(), "OC");
    PdfObjectHolder optionalCopy(optional ? PdfObject::Clone(optional) : nullptr);
    if (optionalCopy)
        optionalCopy->callerOwns = true;
    if (optionalCopy)
        beginMarkedContent(state, optionalCopy.get());
    if (subtype == "Form") {
        parser->LoadStreamData(static_cast<PdfStream *>(xobject.get()));
        pdf_xobject_t *form = nullptr;
        if (load_xobject(state, &form, xobject.get()) != 0) {
            if (optionalCopy)
                endMarkedContent(state);
            return;
        }
        const int runsBefore = state->nestedRuns;
        m_doSource = paintSource(state, xobject.get(), resources, true);
        runXObject(state, resources, form, gfx_identity);
        m_doSource = nullptr;
        if (m_trace && state->nestedRuns != runsBefore)
            ++m_trace->counts.forms;
        pdf_xobject_release(form);
    } else if (subtype == "Image") {
        m_doSource = paintSource(state, xobject.get(), resources, false);
        runImageXObject(state, resources, xobject.get());
        m_doSource = nullptr;
    }
    if (optionalCopy)
        endMarkedContent(state);
}

int QPDFParser::runXObject(pdf_content_state_t *state, PdfObject *resources, pdf_xobject_t *xobject,
                           const gfx_matrix_t &transform)
{
    // What Do noted is for this run only, and only when it opens a group.
    std::shared_ptr<pdf_shading_source_t> kept = std::move(m_doSource);
    m_doSource = nullptr;
    if (!state || !xobject)
        return 0;
    const int top = beginNestedRun(state, xobject->objectNumber, "QPDFParser::runXObject");
    if (top < 0)
        return 0;
    pdf_graphics_state_t *gs = &pdf_current_gstate(state);
    const gfx_matrix_t placed = gfx_matrix_concat(xobject->matrix, transform);
    gs->ctm = gfx_matrix_concat(placed, gs->ctm);

    bool grouped = false;
    bool masked = false;
    if (xobject->transparency) {
        // The group's soft mask is drawn under the matrix it was set with, not the group's.
        masked = drawSoftMask(state);
        // The outermost level the group opens is the one whose picture shows all of it.
        if (masked)
            keepPaintSource(std::move(kept));
        gs = &pdf_current_gstate(state);
        // The group carries the mask; its contents are not masked once more.
        pdf_xobject_release(gs->softMask);
        gs->softMask = nullptr;
        deviceBeginGroup(gfx_rect_transform(gs->ctm, xobject->bbox), xobject->isolated,
                         xobject->knockout, gs->blendMode, gs->fillMaterial.alpha);
        if (!masked)
            keepPaintSource(std::move(kept));
        grouped = true;
        gs->blendMode = 0;
        gs->strokeMaterial.alpha = 1.0f;
        gs->fillMaterial.alpha = 1.0f;
    }

    // Clip to the form's box.
    clipToRect(state, xobject->bbox);

    // The form's own resources, else those of the run that called it.
    PdfObjectHolder own(state->parser ? state->parser->Resolve(xobject->resources)
                                      : xobject->resources);
    PdfObject *runResources = own && own->IsDictionary() ? own.get() : resources;
    const bool outer = resources && runResources != resources;
    if (outer)
        state->outerResources.append(resources);
    if (runNestedContents(state, runResources, &xobject->contents, pdf_current_gstate(state).ctm)
        != 0)
        debugLog("QPDFParser::runXObject: cannot run XObject buffer");
    if (outer)
        state->outerResources.removeLast();

    endNestedRun(state, top, xobject->objectNumber);
    if (grouped)
        deviceEndGroup();
    if (masked)
        devicePopClip();
    return 0;
}

bool QPDFParser::drawSoftMask(pdf_content_state_t *state)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    pdf_xobject_t *mask = gs.softMask;
    if (!mask)
        return false;
    if (state->nestDepth >= pdf_max_nested_runs || state->nestedRuns >= pdf_max_nested_budget
        || (mask->objectNumber > 0 && state->running.contains(mask->objectNumber))
        || state->gtop >= pdf_max_gstates - 1) {
        debugLog("QPDFParser::drawSoftMask: soft mask skipped, it would run inside itself or "
                 "too deep");
        return false;
    }
    // Taken out of the state while it draws, so that its own painting is not masked again.
    gs.softMask = nullptr;
    const gfx_matrix_t savedCtm = gs.ctm;
    gs.ctm = gs.softMaskMatrix;
    const gfx_rect_t area
        = gfx_rect_transform(gfx_matrix_concat(mask->matrix, gs.softMaskMatrix), mask->bbox);
    deviceBeginMask(area, gs.luminosity, mask->colorspace, gs.softMaskBackdrop,
                    gs.softMaskTransferSet ? gs.softMaskTransfer : nullptr);
    runXObject(state, nullptr, mask, gfx_identity);
    deviceEndMask();
    pdf_graphics_state_t &after = pdf_current_gstate(state);
    after.ctm = savedCtm;
    after.softMask = mask;
    return true;
}

int QPDFParser::beginPaintGroup(pdf_content_state_t *state, const gfx_rect_t &bbox)
{
    std::shared_ptr<pdf_shading_source_t> kept = std::move(m_doSource);
    m_doSource = nullptr;
    int opened = 0;
    if (drawSoftMask(state)) {
        opened |= 1;
        keepPaintSource(kept);
    }
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    if (gs.blendMode != 0) {
        deviceBeginGroup(bbox, 1, 0, gs.blendMode, 1.0f);
        opened |= 2;
        if (!(opened & 1))
            keepPaintSource(kept);
    }
    return opened;
}

void QPDFParser::endPaintGroup(pdf_content_state_t *state, int opened)
{
    Q_UNUSED(state);
    if (opened & 2)
        deviceEndGroup();
    if (opened & 1)
        devicePopClip();
}

void QPDFParser::keepPaintSource(std::shared_ptr<pdf_shading_source_t> source)
{
    if (source && m_device && !m_trace)
        m_device->keepLevelSource(std::move(source));
}

std::shared_ptr<pdf_shading_source_t> QPDFParser::paintSource(pdf_content_state_t *state,
                                                              PdfObject *xobject,
                                                              PdfObject *resources, bool form)
{
    PdfParser *parser = state ? state->parser : nullptr;
    if (!parser || !xobject || xobject->objectNumber <= 0 || !m_device || !m_pageOpen || m_trace
        || !m_device->wantsImageSources())
        return nullptr;
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    if (form) {
        // Only a transparency group is drawn as one picture. Its content names resources of
        // its own: the written page has none of the file's.
        const ResolvedObject group(parser, PdfObject::Lookup(xobject, "Group"));
        if (!PdfObject::IsNameOf(PdfObject::Lookup(group.get(), "S"), "Transparency")
            || !PdfObject::Lookup(xobject, "Resources"))
            return nullptr;
    } else {
        // An image alone is a picture of its own unless a mask, blend mode or fading
        // opacity applies; a stencil mask paints the fill colour, which the writer does not
        // set for it.
        const ResolvedObject stencil(parser, PdfObject::Lookup(xobject, "ImageMask"));
        if ((!gs.softMask && gs.blendMode == 0 && !(gs.fillMaterial.alpha < 1.0f))
            || (stencil.get() && stencil.get()->IsBoolean()
                && static_cast<const PdfBoolean *>(stencil.get())->value))
            return nullptr;
    }
    auto kept = std::make_shared<pdf_shading_source_t>();
    kept->xobject = form ? formSource(parser, xobject->objectNumber, xobject->generation)
                         : imageSource(parser, xobject, resources);
    if (!kept->xobject || !keepPaintState(state, parser, *kept))
        return nullptr;
    return kept;
}

bool QPDFParser::keepPaintState(pdf_content_state_t *state, PdfParser *parser,
                                pdf_shading_source_t &kept)
{
    const pdf_graphics_state_t &gs = pdf_current_gstate(state);
    // A transfer function would have to be copied too; such masks stay pictures.
    if (gs.softMask
        && ((gs.softMaskFlags & pdf_soft_mask_transfer) != 0 || gs.softMask->objectNumber <= 0))
        return false;
    if (gs.softMask) {
        kept.softMask = formSource(parser, gs.softMask->objectNumber, 0);
        if (!kept.softMask)
            return false;
        const gfx_matrix_t &m = gs.softMaskMatrix;
        const double values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
        std::copy(values, values + 6, kept.softMaskMatrix);
        kept.luminosity = gs.luminosity != 0;
        if (gs.softMaskFlags & pdf_soft_mask_backdrop) {
            const int n
                = gs.softMask->colorspace ? std::clamp(gs.softMask->colorspace->n, 1, 32) : 1;
            kept.backdrop.assign(gs.softMaskBackdrop, gs.softMaskBackdrop + n);
        }
    }
    const gfx_matrix_t &c = gs.ctm;
    const double values[6] = {c.a, c.b, c.c, c.d, c.e, c.f};
    std::copy(values, values + 6, kept.matrix);
    kept.blendMode = gs.blendMode;
    kept.fillAlpha = gs.fillMaterial.alpha;
    kept.strokeAlpha = gs.strokeMaterial.alpha;
    return true;
}

std::shared_ptr<const pdf_object_graph_t> QPDFParser::formSource(PdfParser *parser, int number,
                                                                 int generation)
{
    if (!parser || number <= 0)
        return nullptr;
    const quint64 key = pdfObjectKey(number, generation);
    QMutexLocker lock(&m_formSourcesMutex);
    if (m_formSourcesParser != parser->Serial()) {
        m_formSources.clear();
        m_formSourcesParser = parser->Serial();
    }
    std::shared_ptr<const pdf_object_graph_t> graph = m_formSources.value(key).lock();
    if (graph)
        return graph;
    // What a written file cannot honour is left out, as for images: optional content and
    // the structure tree's entries. Forms reach more objects than an image (fonts, images).
    pdf_object_graph_limits_t limits;
    limits.maxObjects = 4096;
    limits.rootKeysLeftOut = {QStringLiteral("OC"), QStringLiteral("StructParent"),
                              QStringLiteral("StructParents"), QStringLiteral("OPI")};
    limits.cache = m_formObjects.get();
    graph = pdfCopyObjectGraph(parser, number, generation, limits);
    // Drop entries whose copies are gone, so the table does not grow with the file.
    for (auto it = m_formSources.begin(); it != m_formSources.end();)
        it = it.value().expired() ? m_formSources.erase(it) : std::next(it);
    if (graph)
        m_formSources.insert(key, graph);
    return graph;
}
