#include "pdf/PdfKeptObjects.h"

#include "core/DebugLog.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include <QQueue>
#include <QSet>

namespace {

// What one kept value may reach: real ones (an XMP packet, a rendition with its media
// clip, page labels) stay far below; a hostile file's web of objects is cut off there.
constexpr int kMaxKeptObjects = 4096;
constexpr qint64 kMaxKeptStreamBytes = qint64(64) << 20;

// Objects the program writes anew under other numbers: a kept value that refers to them
// refers to null instead of carrying a stale copy along.
bool writtenAnew(const PdfObject *object)
{
    const PdfObject *type = PdfObject::Lookup(object, QStringLiteral("Type"));
    for (const char *name : {"Catalog", "Pages", "Page", "Annot", "Outlines"}) {
        if (PdfObject::IsNameOf(type, QLatin1String(name)))
            return true;
    }
    // Annotations and form fields often leave out their /Type; outline items always do.
    if (PdfObject::Lookup(object, QStringLiteral("Subtype"))
        && PdfObject::Lookup(object, QStringLiteral("Rect")))
        return true;
    if (PdfObject::Lookup(object, QStringLiteral("FT")))
        return true;
    return PdfObject::Lookup(object, QStringLiteral("Title"))
        && PdfObject::Lookup(object, QStringLiteral("Parent"));
}

} // namespace

struct PdfKeptCapture
{
    PdfParser &parser;
    PdfKeptObjects &kept;
    QQueue<int> pending;
    QSet<int> seen;
    qint64 streamBytes = 0;

    // A direct copy of the value; the references in it are queued for reading.
    PdfObject *copy(const PdfObject *o, int depth, const QStringList &dropKeys = {})
    {
        if (!o || depth > PdfParser::maxNesting)
            return new PdfNull;
        switch (o->type) {
        case PdfTypeArray: {
            auto *a = new PdfArray;
            for (const PdfObject *item : static_cast<const PdfArray *>(o)->items)
                a->items.append(copy(item, depth + 1));
            return a;
        }
        case PdfTypeDictionary:
        case PdfTypeStream: {
            const PdfDictionary *d = o->type == PdfTypeStream
                ? static_cast<const PdfStream *>(o)->dict
                : static_cast<const PdfDictionary *>(o);
            auto *c = new PdfDictionary;
            if (d) {
                for (auto it = d->entries.cbegin(); it != d->entries.cend(); ++it) {
                    if (dropKeys.contains(it.key()))
                        continue;
                    // A stream's length is written anew from its data.
                    if (o->type == PdfTypeStream && it.key() == QLatin1String("Length"))
                        continue;
                    c->entries.insert(it.key(), copy(it.value(), depth + 1));
                }
            }
            if (o->type != PdfTypeStream)
                return c;
            auto *s = new PdfStream;
            s->dict = c;
            return s;
        }
        case PdfTypeReference:
            queue(o->objectNumber);
            return PdfObject::Clone(o);
        default:
            return PdfObject::Clone(o);
        }
    }

    void queue(int number)
    {
        if (number <= 0 || seen.contains(number))
            return;
        seen.insert(number);
        const int page = parser.GetPageIndex(number);
        if (page > 0) {
            kept.m_pages.insert(number, page - 1);
            return;
        }
        pending.enqueue(number);
    }

    // Reads the queued objects, each once, and what they reach in turn.
    void drain()
    {
        while (!pending.isEmpty()) {
            const int number = pending.dequeue();
            if (kept.m_objects.size() >= kMaxKeptObjects) {
                debugLog("PdfKeptObjects::capture: too many objects, the rest is left out");
                return;
            }
            PdfObject reference(PdfTypeReference);
            reference.objectNumber = number;
            reference.generation = 0;
            PdfObjectHolder object(parser.ResolveWithoutData(&reference));
            if (!object || object->IsNull() || object->IsReference() || writtenAnew(object.get()))
                continue;
            QByteArray data;
            if (object->IsStream()) {
                auto *stream = static_cast<PdfStream *>(object.get());
                parser.LoadStreamData(stream, false);
                stream->GetData(data);
                if (streamBytes + data.size() > kMaxKeptStreamBytes) {
                    debugLog("PdfKeptObjects::capture: stream data over the limit left out");
                    continue;
                }
                streamBytes += data.size();
            }
            PdfObject *c = copy(object.get(), 0);
            kept.m_objects.insert(number, c);
            kept.m_order.append(number);
            if (c->IsStream())
                kept.m_streamData.insert(number, data);
        }
    }
};

PdfKeptObjects::~PdfKeptObjects()
{
    delete m_root;
    qDeleteAll(m_objects);
}

std::shared_ptr<const PdfKeptObjects> PdfKeptObjects::capture(PdfParser &parser, PdfObject *value,
                                                              const QStringList &dropKeys)
{
    if (!value || value->IsNull())
        return nullptr;
    auto kept = std::make_shared<PdfKeptObjects>();
    PdfKeptCapture walk {parser, *kept, {}, {}, 0};
    if (value->IsReference() && !dropKeys.isEmpty()) {
        // The keys go from the object itself: it is read here and kept as a direct value.
        PdfObjectHolder object(parser.Resolve(value));
        if (!object || object->IsStream())
            return nullptr;
        walk.seen.insert(value->objectNumber);
        kept->m_root = walk.copy(object.get(), 0, dropKeys);
    } else {
        kept->m_root = walk.copy(value, 0, dropKeys);
    }
    walk.drain();
    if (value->IsReference() && !kept->object(value->objectNumber)
        && kept->pageOf(value->objectNumber) < 0 && dropKeys.isEmpty())
        return nullptr;
    return kept;
}
