// Optional content: the marked-content sections of a run, which of them the file's default
// configuration turns off, and the layer records the shapes made inside them carry. Hidden
// content is still interpreted (its graphics state changes hold, as in any reader) and its
// shapes are kept for saving, but nothing of it is drawn.

#include "core/DebugLog.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/device/SplashQPainter.h"
#include "interpreter/QPDFParser.h"
#include "model/DocumentSink.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <cstring>

namespace {

// Visibility expressions nested deeper than this are taken as on.
constexpr int kMaxExpressionDepth = 32;

} // namespace

void QPDFParser::loadOptionalContentConfig()
{
    if (!m_parser || m_ocSerial == m_parser->Serial())
        return;
    m_ocSerial = m_parser->Serial();
    m_ocOff.clear();
    m_ocHidden.clear();
    m_ocKept.clear();
    m_ocFileKept.reset();
    m_ocFileTried = false;
    PdfObjectHolder properties(
        m_parser->Resolve(PdfObject::Lookup(m_parser->GetCatalog(), "OCProperties")));
    if (!properties || !properties->IsDictionary())
        return;
    PdfObjectHolder config(m_parser->Resolve(PdfObject::Lookup(properties.get(), "D")));
    if (!config || !config->IsDictionary())
        return;
    const auto numbers = [this](PdfObject *list) {
        QSet<int> out;
        PdfObjectHolder array(m_parser->Resolve(list));
        if (!PdfObject::IsArray(array.get()))
            return out;
        for (int i = 0; i < array->ArraySize(); ++i) {
            const PdfObject *item = array->GetItem(i);
            if (item && item->IsReference())
                out.insert(item->objectNumber);
        }
        return out;
    };
    // With /BaseState /OFF every group is off but those /ON lists; otherwise (ON, or
    // Unchanged, which a first reading takes as ON) those /OFF lists are off.
    if (PdfObject::IsNameOf(PdfObject::Lookup(config.get(), "BaseState"), QStringLiteral("OFF"))) {
        m_ocOff = numbers(PdfObject::Lookup(properties.get(), "OCGs"));
        m_ocOff.subtract(numbers(PdfObject::Lookup(config.get(), "ON")));
    } else {
        m_ocOff = numbers(PdfObject::Lookup(config.get(), "OFF"));
    }
}

bool QPDFParser::groupOn(PdfObject *entry)
{
    return !(entry && entry->IsReference() && m_ocOff.contains(entry->objectNumber));
}

bool QPDFParser::visibilityExpression(PdfObject *expression, int depth)
{
    if (!expression || depth > kMaxExpressionDepth)
        return true;
    if (expression->IsReference()) {
        PdfObjectHolder resolved(m_parser->Resolve(expression));
        if (PdfObject::IsArray(resolved.get()))
            return visibilityExpression(resolved.get(), depth + 1);
        return groupOn(expression);
    }
    if (!PdfObject::IsArray(expression) || expression->ArraySize() < 2)
        return true;
    const QString op = PdfObject::TextOf(expression->GetItem(0));
    const int count = expression->ArraySize();
    if (op == QLatin1String("Not"))
        return !visibilityExpression(expression->GetItem(1), depth + 1);
    const bool all = op == QLatin1String("And");
    if (!all && op != QLatin1String("Or"))
        return true;
    for (int i = 1; i < count; ++i) {
        const bool on = visibilityExpression(expression->GetItem(i), depth + 1);
        if (all && !on)
            return false;
        if (!all && on)
            return true;
    }
    return all;
}

bool QPDFParser::optionalContentHidden(PdfObject *entry)
{
    if (!m_parser || !entry)
        return false;
    const int number = entry->IsReference() ? entry->objectNumber : 0;
    if (number > 0) {
        const auto known = m_ocHidden.constFind(number);
        if (known != m_ocHidden.constEnd())
            return known.value();
    }
    bool hidden = false;
    // A direct dictionary is the caller's: only what a reference resolves to is released.
    PdfObjectHolder resolved(number > 0 ? m_parser->Resolve(entry) : nullptr);
    PdfObject *dict = number > 0 ? resolved.get() : entry;
    if (dict && dict->IsDictionary()) {
        const QString type = PdfObject::TextOf(PdfObject::Lookup(dict, "Type"));
        if (type == QLatin1String("OCG")) {
            hidden = !groupOn(entry);
        } else if (type == QLatin1String("OCMD")) {
            // A visibility expression, when there is one, decides; else the policy over
            // the groups (AnyOn when none is named). No group at all leaves it on.
            PdfObjectHolder ve(m_parser->Resolve(PdfObject::Lookup(dict, "VE")));
            if (PdfObject::IsArray(ve.get())) {
                hidden = !visibilityExpression(ve.get(), 0);
            } else {
                PdfObject *groups = PdfObject::Lookup(dict, "OCGs");
                PdfObjectHolder list(groups && !groups->IsReference() ? nullptr
                                                                      : m_parser->Resolve(groups));
                PdfObject *array = PdfObject::IsArray(groups) ? groups : list.get();
                int on = 0;
                int off = 0;
                if (PdfObject::IsArray(array)) {
                    for (int i = 0; i < array->ArraySize(); ++i) {
                        PdfObject *g = array->GetItem(i);
                        if (g && g->IsReference())
                            (groupOn(g) ? on : off) += 1;
                    }
                } else if (groups && groups->IsReference()) {
                    (groupOn(groups) ? on : off) += 1;
                }
                const QString policy = PdfObject::TextOf(PdfObject::Lookup(dict, "P"));
                if (on + off > 0) {
                    if (policy == QLatin1String("AllOn"))
                        hidden = off > 0;
                    else if (policy == QLatin1String("AnyOff"))
                        hidden = off == 0;
                    else if (policy == QLatin1String("AllOff"))
                        hidden = on > 0;
                    else
                        hidden = on == 0;
                }
            }
        }
    }
    if (number > 0)
        m_ocHidden.insert(number, hidden);
    return hidden;
}

PdfObject *QPDFParser::optionalContentEntry(pdf_content_state_t *state, PdfObject *resources)
{
    if (!state->parser)
        return nullptr;
    // Optional content is named by a /Properties entry; "/OC <<...>> BDC" with the
    // dictionary in the content is no reference to a group, and readers show what it marks.
    if (!state->optionalTag)
        return nullptr;
    // "/OC /Name BDC": the run's own /Properties entry, else the nearest calling run's.
    PdfObjectHolder dict(state->parser->Resolve(PdfObject::Lookup(resources, "Properties")));
    PdfObject *entry = dict ? PdfObject::Lookup(dict.get(), state->name) : nullptr;
    for (qsizetype i = state->outerResources.size() - 1; !entry && i >= 0; --i) {
        dict.reset(
            state->parser->Resolve(PdfObject::Lookup(state->outerResources.at(i), "Properties")));
        if (dict)
            entry = PdfObject::Lookup(dict.get(), state->name);
    }
    if (!entry)
        return nullptr;
    // The entry belongs to the dictionary the holder releases: the state keeps a copy,
    // as it keeps the operands, until the operator ends.
    delete state->object;
    state->object = PdfObject::Clone(entry);
    return state->object;
}

void QPDFParser::beginMarkedContent(pdf_content_state_t *state, PdfObject *entry)
{
    if (state->marked.size() >= pdf_max_marked) {
        ++state->markedOverflow;
        return;
    }
    // Content drawn for an annotation is inside the annotation's layer.
    std::shared_ptr<const pdf_layer_t> outer
        = state->marked.isEmpty() ? m_annotLayer : state->marked.last();
    if (!entry) {
        state->marked.append(outer);
        return;
    }
    std::shared_ptr<const pdf_layer_t> layer = makeLayer(state->parser, entry, outer);
    // Text shown before the section belongs to what was in force then.
    flushText(state);
    state->marked.append(layer);
    applyLayer(state);
}

std::shared_ptr<const pdf_layer_t> QPDFParser::makeLayer(PdfParser *parser, PdfObject *entry,
                                                         std::shared_ptr<const pdf_layer_t> outer)
{
    auto layer = std::make_shared<pdf_layer_t>();
    layer->hidden = (outer && outer->hidden) || optionalContentHidden(entry);
    layer->outer = std::move(outer);
    // The entry is kept for saving only when shapes are made.
    if (m_device && m_device->document() && !m_device->rasterOnly() && parser) {
        const int number = entry->IsReference() ? entry->objectNumber : 0;
        PdfKeptValue kept = number > 0 ? m_ocKept.value(number) : nullptr;
        if (!kept) {
            kept = PdfKeptObjects::capture(*parser, entry);
            if (number > 0 && kept)
                m_ocKept.insert(number, kept);
        }
        layer->properties = kept;
        if (!m_ocFileTried) {
            m_ocFileTried = true;
            m_ocFileKept = PdfKeptObjects::capture(
                *parser, PdfObject::Lookup(parser->GetCatalog(), "OCProperties"));
        }
        layer->fileProperties = m_ocFileKept;
    }
    return layer;
}

void QPDFParser::endMarkedContent(pdf_content_state_t *state)
{
    if (state->markedOverflow > state->overflowFloor) {
        --state->markedOverflow;
        return;
    }
    // An EMC without its BMC or BDC (or one of a calling run's) is ignored.
    if (state->marked.size() <= state->markedFloor)
        return;
    const bool changes = state->marked.size() < 2
        ? state->marked.last() != m_annotLayer
        : state->marked.last() != state->marked.at(state->marked.size() - 2);
    if (changes)
        flushText(state);
    const std::shared_ptr<const pdf_layer_t> &closing = state->marked.last();
    const auto start = closing ? m_sectionStarts.find(closing.get()) : m_sectionStarts.end();
    if (start != m_sectionStarts.end()) {
        if (m_document && m_document->shapesTaken() == start.value())
            m_document->addEmptyTaggedSection(m_targetSlot, closing);
        m_sectionStarts.erase(start);
    }
    state->marked.removeLast();
    if (changes)
        applyLayer(state);
}

void QPDFParser::applyLayer(pdf_content_state_t *state)
{
    std::shared_ptr<const pdf_layer_t> layer
        = !state || state->marked.isEmpty() ? m_annotLayer : state->marked.last();
    if (layer == m_appliedLayer)
        return;
    m_appliedLayer = layer;
    if (!m_device)
        return;
    m_device->setHiddenContent(layer && layer->hidden);
    m_device->setContentLayer(layer);
    if (ShapeSink *sink = m_device->document())
        sink->setShapeLayer(layer);
}

void QPDFParser::beginTaggedContent(pdf_content_state_t *state, PdfObject *resources,
                                    bool withProperties)
{
    const bool makingShapes
        = m_device && m_device->document() && !m_device->rasterOnly() && state->parser;
    // "/Tag <<...>> BDC" names its tag last; "/Tag /Name BDC" the name before it.
    const bool inlineProperties = withProperties && state->object && state->object->IsDictionary();
    const char *tag = withProperties && !inlineProperties ? state->tagName : state->name;
    if (!makingShapes || !tag[0] || state->marked.size() >= pdf_max_marked) {
        beginMarkedContent(state, nullptr);
        return;
    }
    PdfObject *entry = nullptr;
    PdfObjectHolder named;
    if (inlineProperties) {
        entry = state->object;
    } else if (withProperties && state->name[0]) {
        // The run's own /Properties entry, else the nearest calling run's.
        named.reset(state->parser->Resolve(PdfObject::Lookup(resources, "Properties")));
        entry = named ? PdfObject::Lookup(named.get(), state->name) : nullptr;
        for (qsizetype i = state->outerResources.size() - 1; !entry && i >= 0; --i) {
            named.reset(state->parser->Resolve(
                PdfObject::Lookup(state->outerResources.at(i), "Properties")));
            if (named)
                entry = PdfObject::Lookup(named.get(), state->name);
        }
    }
    auto node = std::make_shared<pdf_layer_t>();
    node->tag = QByteArray(tag);
    if (entry) {
        PdfObjectHolder resolved(entry->IsReference() ? state->parser->Resolve(entry) : nullptr);
        const PdfObject *dict = entry->IsReference() ? resolved.get() : entry;
        if (dict && dict->IsDictionary()) {
            const auto &entries = static_cast<const PdfDictionary *>(dict)->entries;
            const PdfObject *mcid = entries.value(QStringLiteral("MCID"));
            // Ids of a form's content (or an annotation's appearance) count apart from the
            // page's: written into the page they would name other content.
            if (mcid && mcid->IsNumber() && mcid->NumberOf() >= 0 && mcid->NumberOf() < 1e9
                && state->outerResources.isEmpty() && m_annotObject < 0)
                node->mcid = int(mcid->NumberOf());
            if (entries.size() > (mcid ? 1 : 0))
                node->properties = PdfKeptObjects::capture(*state->parser, entry, {"MCID"});
        }
    }
    std::shared_ptr<const pdf_layer_t> outer
        = state->marked.isEmpty() ? m_annotLayer : state->marked.last();
    node->hidden = outer && outer->hidden;
    node->outer = std::move(outer);
    // Text shown before the section belongs to what was in force then.
    flushText(state);
    if (m_document && m_annotObject < 0 && m_document->shapesTaken() >= 0)
        m_sectionStarts.insert(node.get(), m_document->shapesTaken());
    state->marked.append(std::move(node));
    applyLayer(state);
}
