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

// The kept set's objects as copied objects, in the order the walk reached them, but for
// `skip` (a root that the graph holds as a direct object).
void appendKeptObjects(pdf_object_graph_t &graph, const PdfKeptValue &kept, int skip = 0)
{
    for (const auto &[n, g] : kept->order()) {
        if (n == skip)
            continue;
        pdf_copied_object_t copy;
        copy.number = n;
        copy.generation = g;
        copy.value = kept->objects().value(n);
        if (copy.isStream())
            copy.data = kept->streamData(n);
        graph.objects.push_back(std::move(copy));
    }
}

// A graph whose root is direct (numbered 0): `root` (a value of `kept` or one of its objects)
// with `data` for a stream, then the objects of the set.
std::shared_ptr<const pdf_object_graph_t> directGraph(PdfKeptValue kept, const PdfObject *root,
                                                      const QByteArray &data, int skip = 0)
{
    auto graph = std::make_shared<pdf_object_graph_t>();
    graph->source = kept->source();
    pdf_copied_object_t copy;
    copy.value = std::shared_ptr<const PdfObject>(kept, root);
    if (copy.isStream())
        copy.data = data;
    graph->objects.push_back(std::move(copy));
    appendKeptObjects(*graph, kept, skip);
    graph->kept = std::move(kept);
    return graph;
}

} // namespace

std::shared_ptr<const pdf_object_graph_t>
pdfCopyObjectGraph(PdfParser *parser, int number, int generation,
                   const pdf_object_graph_limits_t &limits)
{
    const QStringList dropKeys(limits.rootKeysLeftOut.cbegin(), limits.rootKeysLeftOut.cend());
    QMap<QString, const PdfObject *> setKeys;
    if (limits.rootColorSpace)
        setKeys.insert(QStringLiteral("ColorSpace"), limits.rootColorSpace);
    PdfKeptValue kept
        = PdfKeptObjects::collectObject(parser, number, generation, limits.maxObjects,
                                        limits.maxBytes, dropKeys, setKeys, limits.cache);
    if (!kept)
        return nullptr;
    // A root with another colour space is no longer the file's object: other copies of
    // that object (the image drawn where no default space applies) must not be taken for it.
    if (limits.rootColorSpace)
        return directGraph(kept, kept->object(number), kept->streamData(number), number);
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
    // A direct stream has no number to read its data by (pdfCopyDirectStreamGraph is given
    // its data).
    if (!parser || !value || !value->IsDictionary())
        return nullptr;
    PdfKeptValue kept
        = PdfKeptObjects::collect(parser, {{QString(), const_cast<PdfObject *>(value)}}, nullptr,
                                  limits.maxObjects, limits.maxBytes);
    if (!kept || !kept->root())
        return nullptr;
    return directGraph(kept, kept->root(), QByteArray());
}

std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectStreamGraph(PdfParser *parser, PdfDictionary *dict, const QByteArray &data,
                         const pdf_object_graph_limits_t &limits)
{
    PdfStream shell;
    shell.dict = dict;
    if (!parser || !dict)
        return nullptr;
    if (data.size() > limits.maxBytes) {
        debugLog(QString("pdfCopyDirectStreamGraph: a stream of %1 bytes is too large")
                     .arg(data.size()));
        return nullptr;
    }
    // The walk keeps the dictionary (as a stream without data) and what it reaches; the data
    // stay with the root.
    PdfKeptValue kept = PdfKeptObjects::collect(parser, {{QString(), &shell}}, nullptr,
                                                limits.maxObjects, limits.maxBytes - data.size());
    if (!kept || !kept->root() || !kept->root()->IsStream())
        return nullptr;
    return directGraph(kept, kept->root(), data);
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

std::shared_ptr<const pdf_object_graph_t>
pdfCopyImageObjectGraph(PdfParser *parser, int number, int generation, const PdfObject *colorSpace)
{
    pdf_object_graph_limits_t limits;
    limits.rootKeysLeftOut = {QStringLiteral("OC"), QStringLiteral("StructParent"),
                              QStringLiteral("Alternates"), QStringLiteral("OPI")};
    limits.rootColorSpace = colorSpace;
    return pdfCopyObjectGraph(parser, number, generation, limits);
}
