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
    for (const auto &[n, g] : kept->order()) {
        pdf_copied_object_t copy;
        copy.number = n;
        copy.generation = g;
        copy.value = kept->objects().value(n);
        if (copy.isStream())
            copy.data = kept->streamData(n);
        graph->objects.push_back(std::move(copy));
    }
    graph->kept = std::move(kept);
    return graph;
}

std::shared_ptr<const pdf_object_graph_t> pdfCopyImageObjectGraph(PdfParser *parser, int number,
                                                                  int generation)
{
    pdf_object_graph_limits_t limits;
    limits.rootKeysLeftOut = {QStringLiteral("OC"), QStringLiteral("StructParent"),
                              QStringLiteral("Alternates"), QStringLiteral("OPI")};
    return pdfCopyObjectGraph(parser, number, generation, limits);
}
