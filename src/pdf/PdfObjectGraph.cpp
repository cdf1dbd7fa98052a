#include "pdf/PdfObjectGraph.h"

#include "core/DebugLog.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QHash>

namespace {

// Appends the references the value holds, at any depth up to the parser's nesting limit.
void collectReferences(const PdfObject *o, int depth, bool topStream,
                       std::vector<std::pair<int, int>> &out)
{
    if (!o || depth > PdfParser::maxNesting)
        return;
    switch (o->type) {
    case PdfTypeReference:
        out.emplace_back(o->objectNumber, o->generation);
        return;
    case PdfTypeArray:
        for (const PdfObject *item : static_cast<const PdfArray *>(o)->items)
            collectReferences(item, depth + 1, false, out);
        return;
    case PdfTypeDictionary:
    case PdfTypeStream: {
        const PdfDictionary *d = o->type == PdfTypeStream ? static_cast<const PdfStream *>(o)->dict
                                                          : static_cast<const PdfDictionary *>(o);
        if (!d)
            return;
        for (auto it = d->entries.cbegin(); it != d->entries.cend(); ++it) {
            // The writer writes a stream's length itself.
            if (topStream && it.key() == QLatin1String("Length"))
                continue;
            collectReferences(it.value(), depth + 1, false, out);
        }
        return;
    }
    default:
        return;
    }
}

// Whether a stream's filter chain names a crypt filter of its own: its bytes are then not
// what the file's key decrypts.
bool hasCryptFilter(PdfParser *parser, const PdfStream *stream)
{
    PdfObjectHolder filter(parser->Resolve(stream->GetKey(QStringLiteral("Filter"))));
    if (PdfObject::IsNameOf(filter.get(), QStringLiteral("Crypt")))
        return true;
    const int count = PdfObject::ArrayLength(filter.get());
    for (int i = 0; i < count; ++i)
        if (PdfObject::IsNameOf(filter->GetItem(i), QStringLiteral("Crypt")))
            return true;
    return false;
}

} // namespace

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

// Copies the objects the queue names and every object they reach into the graph, after
// whatever it holds already. `origin` names the copy in log lines; `rootIsQueued` says
// whether the first queued object is the root (it must then be readable).
bool copyReachable(PdfParser *parser, pdf_object_graph_t &graph,
                   std::vector<std::pair<int, int>> &queue, QSet<quint64> &seen, int origin,
                   bool rootIsQueued, const pdf_object_graph_limits_t &limits)
{
    qint64 bytes = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto [n, g] = queue[i];
        if (int(graph.objects.size()) >= limits.maxObjects) {
            debugLog(QString("pdfCopyObjectGraph: object %1 reaches more than %2 objects")
                         .arg(origin)
                         .arg(limits.maxObjects));
            return false;
        }
        const bool isRoot = rootIsQueued && i == 0;
        PdfIndirectReference reference(n, g);
        PdfObjectHolder held(parser->ResolveWithoutData(&reference));
        PdfObject *o = held.get();
        if (!o || o == &reference) {
            // A reference to nothing is written as null; only the root must be there.
            if (isRoot) {
                debugLog(QString("pdfCopyObjectGraph: object %1 cannot be read").arg(origin));
                return false;
            }
            continue;
        }
        pdf_copied_object_t copy;
        copy.number = n;
        copy.generation = g;
        if (o->IsStream()) {
            auto *stream = static_cast<PdfStream *>(o);
            if (hasCryptFilter(parser, stream)) {
                debugLog(QString("pdfCopyObjectGraph: object %1 has a crypt filter").arg(n));
                return false;
            }
            parser->LoadStreamData(stream, false);
            if (!stream->data) {
                debugLog(
                    QString("pdfCopyObjectGraph: the data of object %1 cannot be read").arg(n));
                return false;
            }
            stream->GetData(copy.data);
            bytes += copy.data.size();
            if (bytes > limits.maxBytes) {
                debugLog(QString("pdfCopyObjectGraph: object %1 holds too many bytes").arg(origin));
                return false;
            }
            auto *shell = new PdfStream;
            shell->dict = static_cast<PdfDictionary *>(PdfObject::Clone(stream->dict));
            copy.value.reset(shell);
        } else {
            copy.value.reset(PdfObject::Clone(o));
        }
        if (isRoot && !limits.rootKeysLeftOut.isEmpty()) {
            PdfDictionary *d = copy.value->IsStream()
                ? static_cast<PdfStream *>(copy.value.get())->dict
                : (copy.value->IsDictionary() ? static_cast<PdfDictionary *>(copy.value.get())
                                              : nullptr);
            for (const QString &key : limits.rootKeysLeftOut)
                if (d)
                    delete d->entries.take(key);
        }
        std::vector<std::pair<int, int>> found;
        collectReferences(copy.value.get(), 0, copy.value->IsStream(), found);
        for (const auto &[rn, rg] : found) {
            if (rn > 0 && !seen.contains(pdfObjectKey(rn, rg))) {
                seen.insert(pdfObjectKey(rn, rg));
                queue.emplace_back(rn, std::max(rg, 0));
            }
        }
        graph.objects.push_back(std::move(copy));
    }
    return true;
}

} // namespace

std::shared_ptr<const pdf_object_graph_t>
pdfCopyObjectGraph(PdfParser *parser, int number, int generation,
                   const pdf_object_graph_limits_t &limits)
{
    if (!parser || number <= 0)
        return nullptr;
    auto graph = std::make_shared<pdf_object_graph_t>();
    graph->source = parser->Serial();
    std::vector<std::pair<int, int>> queue {{number, std::max(generation, 0)}};
    QSet<quint64> seen {pdfObjectKey(number, generation)};
    if (!copyReachable(parser, *graph, queue, seen, number, true, limits))
        return nullptr;
    return graph;
}

std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectObjectGraph(PdfParser *parser, const PdfObject *value,
                         const pdf_object_graph_limits_t &limits)
{
    // A direct stream has no number to read its data by.
    if (!parser || !value || !value->IsDictionary())
        return nullptr;
    auto graph = std::make_shared<pdf_object_graph_t>();
    graph->source = parser->Serial();
    pdf_copied_object_t root;
    root.value.reset(PdfObject::Clone(value));
    std::vector<std::pair<int, int>> queue;
    QSet<quint64> seen;
    std::vector<std::pair<int, int>> found;
    collectReferences(root.value.get(), 0, false, found);
    for (const auto &[rn, rg] : found) {
        if (rn > 0 && !seen.contains(pdfObjectKey(rn, rg))) {
            seen.insert(pdfObjectKey(rn, rg));
            queue.emplace_back(rn, std::max(rg, 0));
        }
    }
    graph->objects.push_back(std::move(root));
    if (!copyReachable(parser, *graph, queue, seen, 0, false, limits))
        return nullptr;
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
