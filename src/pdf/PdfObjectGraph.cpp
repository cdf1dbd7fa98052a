#include "pdf/PdfObjectGraph.h"

#include "core/DebugLog.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

quint64 pdfObjectKey(int number, int generation)
{
    return (quint64(quint32(number)) << 16) | (quint64(quint32(std::max(generation, 0))) & 0xffff);
}

pdf_copied_object_t::~pdf_copied_object_t() = default;

bool pdf_copied_object_t::isStream() const
{
    return value && value->IsStream();
}

const pdf_copied_object_t *pdf_object_graph_t::find(int number, int generation) const
{
    for (const pdf_copied_object_t &o : objects)
        if (o.number == number && o.generation == std::max(generation, 0))
            return &o;
    return nullptr;
}

namespace {

// The kept set's objects as copied objects, in the order the walk reached them.
void appendKeptObjects(pdf_object_graph_t &graph, const PdfKeptValue &kept)
{
    for (const auto &[n, g] : kept->order()) {
        pdf_copied_object_t copy;
        copy.number = n;
        copy.generation = g;
        copy.value = kept->objects().value(n);
        if (copy.isStream())
            copy.data = kept->streamData(n);
        graph.objects.push_back(std::move(copy));
    }
}

} // namespace

std::shared_ptr<const pdf_object_graph_t>
pdfCopyObjectGraph(PdfParser *parser, int number, int generation,
                   const pdf_object_graph_limits_t &limits)
{
    const QStringList dropKeys(limits.rootKeysLeftOut.cbegin(), limits.rootKeysLeftOut.cend());
    PdfKeptValue kept = PdfKeptObjects::collectObject(parser, number, generation, limits.maxObjects,
                                                      limits.maxBytes, dropKeys);
    if (!kept)
        return nullptr;
    auto graph = std::make_shared<pdf_object_graph_t>();
    graph->source = kept->source();
    // The walk reaches the root first.
    appendKeptObjects(*graph, kept);
    graph->kept = std::move(kept);
    return graph;
}

std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectObjectGraph(PdfParser *parser, const PdfObject *value,
                         const pdf_object_graph_limits_t &limits)
{
    // A direct stream has no number to read its data by.
    if (!parser || !value || !value->IsDictionary())
        return nullptr;
    PdfKeptValue kept
        = PdfKeptObjects::collect(parser, {{QString(), const_cast<PdfObject *>(value)}}, nullptr,
                                  limits.maxObjects, limits.maxBytes);
    if (!kept || !kept->root())
        return nullptr;
    auto graph = std::make_shared<pdf_object_graph_t>();
    graph->source = kept->source();
    // The root is the kept value itself, numbered 0; the objects it reaches follow.
    pdf_copied_object_t root;
    root.value = std::shared_ptr<const PdfObject>(kept, kept->root());
    graph->objects.push_back(std::move(root));
    appendKeptObjects(*graph, kept);
    graph->kept = std::move(kept);
    return graph;
}

std::shared_ptr<const pdf_object_graph_t> pdfCopyShadingObjectGraph(PdfParser *parser,
                                                                    const PdfObject *entry)
{
    if (!parser || !entry)
        return nullptr;
    // Streams are always indirect; a dictionary that is no reference is the value itself.
    if (entry->IsReference() || (entry->IsStream() && entry->objectNumber > 0))
        return pdfCopyObjectGraph(parser, entry->objectNumber, entry->generation);
    return pdfCopyDirectObjectGraph(parser, entry);
}

std::shared_ptr<const pdf_object_graph_t> pdfCopyImageObjectGraph(PdfParser *parser, int number,
                                                                  int generation)
{
    pdf_object_graph_limits_t limits;
    limits.rootKeysLeftOut = {QStringLiteral("OC"), QStringLiteral("StructParent"),
                              QStringLiteral("Alternates"), QStringLiteral("OPI")};
    return pdfCopyObjectGraph(parser, number, generation, limits);
}
