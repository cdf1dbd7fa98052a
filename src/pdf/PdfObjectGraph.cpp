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

// Copies the objects of the queue from `first` on, adding the objects they refer to as they
// are met. False, logged, when an object past the root cannot be copied or the limits are
// passed.
bool copyQueued(PdfParser *parser, pdf_object_graph_t &graph,
                std::vector<std::pair<int, int>> &queue, QSet<quint64> &seen, size_t first,
                int rootNumber, const pdf_object_graph_limits_t &limits)
{
    qint64 bytes = 0;
    for (const pdf_copied_object_t &o : graph.objects)
        bytes += o.data.size();
    const auto follow = [&](const pdf_copied_object_t &copy) {
        std::vector<std::pair<int, int>> found;
        collectReferences(copy.value.get(), 0, copy.value->IsStream(), found);
        for (const auto &[rn, rg] : found) {
            if (rn > 0 && !seen.contains(pdfObjectKey(rn, rg))) {
                seen.insert(pdfObjectKey(rn, rg));
                queue.emplace_back(rn, std::max(rg, 0));
            }
        }
    };
    for (const pdf_copied_object_t &o : graph.objects)
        follow(o);
    for (size_t i = first; i < queue.size(); ++i) {
        const auto [n, g] = queue[i];
        if (int(graph.objects.size()) >= limits.maxObjects) {
            debugLog(QString("pdfCopyObjectGraph: object %1 reaches more than %2 objects")
                         .arg(rootNumber)
                         .arg(limits.maxObjects));
            return false;
        }
        PdfIndirectReference reference(n, g);
        PdfObjectHolder held(parser->ResolveWithoutData(&reference));
        PdfObject *o = held.get();
        if (!o || o == &reference) {
            // A reference to nothing is written as null; only the root must be there.
            if (graph.objects.empty()) {
                debugLog(QString("pdfCopyObjectGraph: object %1 cannot be read").arg(n));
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
                debugLog(
                    QString("pdfCopyObjectGraph: object %1 holds too many bytes").arg(rootNumber));
                return false;
            }
            auto *shell = new PdfStream;
            shell->dict = static_cast<PdfDictionary *>(PdfObject::Clone(stream->dict));
            copy.value.reset(shell);
        } else {
            copy.value.reset(PdfObject::Clone(o));
        }
        if (graph.objects.empty()) {
            PdfDictionary *d = copy.value->IsStream()
                ? static_cast<PdfStream *>(copy.value.get())->dict
                : (copy.value->IsDictionary() ? static_cast<PdfDictionary *>(copy.value.get())
                                              : nullptr);
            for (const QString &key : limits.rootKeysLeftOut)
                if (d)
                    delete d->entries.take(key);
            if (d && limits.rootColorSpace) {
                delete d->entries.take(QStringLiteral("ColorSpace"));
                d->entries.insert(QStringLiteral("ColorSpace"),
                                  PdfObject::Clone(limits.rootColorSpace));
            }
        }
        follow(copy);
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
    if (!copyQueued(parser, *graph, queue, seen, 0, number, limits) || graph->objects.empty())
        return nullptr;
    return graph;
}

std::shared_ptr<const pdf_object_graph_t>
pdfCopyDirectStreamGraph(PdfParser *parser, PdfDictionary *dict, const QByteArray &data,
                         const pdf_object_graph_limits_t &limits)
{
    if (!dict)
        return nullptr;
    auto graph = std::make_shared<pdf_object_graph_t>();
    graph->source = parser ? parser->Serial() : 0;
    pdf_copied_object_t root;
    auto *shell = new PdfStream;
    shell->dict = dict;
    root.value.reset(shell);
    root.data = data;
    if (data.size() > limits.maxBytes)
        return nullptr;
    graph->objects.push_back(std::move(root));
    std::vector<std::pair<int, int>> queue;
    QSet<quint64> seen;
    if (parser && !copyQueued(parser, *graph, queue, seen, 0, 0, limits))
        return nullptr;
    // Without a parser nothing it refers to can be copied: such a stream must refer to
    // nothing.
    if (!parser && graph->objects.size() == 1) {
        std::vector<std::pair<int, int>> found;
        collectReferences(graph->objects.front().value.get(), 0, true, found);
        if (!found.empty())
            return nullptr;
    }
    return graph;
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
