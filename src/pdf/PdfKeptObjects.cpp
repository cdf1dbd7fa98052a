#include "pdf/PdfKeptObjects.h"

#include "core/DebugLog.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/StreamDevice.h"

#include <QList>
#include <QPair>

namespace {

// Direct values nested deeper than this are not kept (the parser accepts less).
constexpr int kMaxDepth = 64;

// Appends the numbers and generations of the references in a value; false when it is
// nested too deep.
bool collectReferences(const PdfObject *o, QList<QPair<int, int>> &out, int depth = 0)
{
    if (!o)
        return true;
    if (depth > kMaxDepth)
        return false;
    switch (o->type) {
    case PdfTypeReference:
        out.append({o->objectNumber, o->generation});
        return true;
    case PdfTypeArray:
        for (const PdfObject *item : static_cast<const PdfArray *>(o)->items) {
            if (!collectReferences(item, out, depth + 1))
                return false;
        }
        return true;
    case PdfTypeDictionary: {
        const auto &entries = static_cast<const PdfDictionary *>(o)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!collectReferences(it.value(), out, depth + 1))
                return false;
        }
        return true;
    }
    case PdfTypeStream:
        return collectReferences(static_cast<const PdfStream *>(o)->dict, out, depth + 1);
    default:
        return true;
    }
}

// Pages and annotations are never part of a drawing: a value that reaches one would drag
// the document's structure along.
bool isStructure(const PdfObject *o)
{
    const PdfObject *type = PdfObject::Lookup(o, QStringLiteral("Type"));
    return PdfObject::IsNameOf(type, QStringLiteral("Page"))
        || PdfObject::IsNameOf(type, QStringLiteral("Pages"))
        || PdfObject::IsNameOf(type, QStringLiteral("Annot"))
        || PdfObject::IsNameOf(type, QStringLiteral("Catalog"));
}

} // namespace

std::shared_ptr<const PdfObject> PdfKeptCache::find(int number) const
{
    QMutexLocker lock(&m_lock);
    return m_objects.value(number);
}

void PdfKeptCache::insert(int number, const std::shared_ptr<const PdfObject> &object)
{
    QMutexLocker lock(&m_lock);
    m_objects.insert(number, object);
}

void PdfKeptCache::clear()
{
    QMutexLocker lock(&m_lock);
    m_objects.clear();
}

void PdfKeptCache::useFor(quint64 readerSerial)
{
    QMutexLocker lock(&m_lock);
    if (m_serial != readerSerial)
        m_objects.clear();
    m_serial = readerSerial;
}

PdfKeptObjects::~PdfKeptObjects()
{
    qDeleteAll(m_values);
}

std::shared_ptr<const PdfKeptObjects>
PdfKeptObjects::collect(PdfParser *parser, const QMap<QString, PdfObject *> &values,
                        PdfKeptCache *cache, int maxObjects, qint64 maxBytes)
{
    if (!parser)
        return nullptr;
    auto kept = std::make_shared<PdfKeptObjects>();
    kept->m_source = parser->Serial();
    if (cache)
        cache->useFor(parser->Serial());
    QList<QPair<int, int>> pending;
    const auto fail = [](const QString &why) {
        debugLog(QStringLiteral("PdfKeptObjects::collect: ") + why);
        return nullptr;
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!it.value())
            continue;
        PdfObject *copy = PdfObject::Clone(it.value());
        kept->m_values.insert(it.key(), copy);
        if (!collectReferences(copy, pending))
            return fail(QStringLiteral("a value is nested too deep"));
    }
    qint64 bytes = 0;
    while (!pending.isEmpty()) {
        const QPair<int, int> ref = pending.takeLast();
        if (kept->m_objects.contains(ref.first))
            continue;
        if (kept->m_objects.size() >= maxObjects)
            return fail(QStringLiteral("too many objects"));
        if (std::shared_ptr<const PdfObject> cached = cache ? cache->find(ref.first) : nullptr) {
            kept->m_objects.insert(ref.first, cached);
            if (!collectReferences(cached.get(), pending))
                return fail(QStringLiteral("object %1 is nested too deep").arg(ref.first));
            continue;
        }
        PdfIndirectReference reference(ref.first, ref.second);
        PdfObjectHolder object(parser->ResolveWithoutData(&reference));
        // A reference to nothing is null, as readers take it.
        if (!object || object->IsReference()) {
            kept->m_objects.insert(ref.first, std::make_shared<PdfNull>());
            continue;
        }
        if (isStructure(object.get()))
            return fail(QStringLiteral("object %1 is a page or annotation").arg(ref.first));
        if (object->IsStream()) {
            auto *stream = static_cast<PdfStream *>(object.get());
            stream->SetObjectNumber(ref.first, ref.second);
            parser->ReadRawStreamData(stream);
            if (!stream->data)
                return fail(QStringLiteral("stream %1 has no data").arg(ref.first));
            bytes += stream->data->size();
            if (bytes > maxBytes)
                return fail(QStringLiteral("the streams are too large"));
            // The data's length is known now: a /Length kept as a reference would keep its
            // object for nothing.
            if (stream->dict) {
                delete stream->dict->entries.take(QStringLiteral("Length"));
                stream->dict->entries.insert(QStringLiteral("Length"),
                                             new PdfNumber(int(stream->data->size())));
            }
        }
        PdfObject *taken
            = object.get()->callerOwns ? object.take() : PdfObject::Clone(object.get());
        taken->callerOwns = false;
        const std::shared_ptr<const PdfObject> stored(taken);
        kept->m_objects.insert(ref.first, stored);
        if (cache)
            cache->insert(ref.first, stored);
        if (!collectReferences(stored.get(), pending))
            return fail(QStringLiteral("object %1 is nested too deep").arg(ref.first));
    }
    return kept;
}
