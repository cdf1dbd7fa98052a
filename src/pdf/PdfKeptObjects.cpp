#include "pdf/PdfKeptObjects.h"

#include "core/DebugLog.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "pdf/StreamDevice.h"
#include "pdf/crypt/PdfDecryptor.h"

#include <QPair>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace {

// Objects the program writes anew under other numbers: a kept value never carries a stale
// copy of one along.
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

// Whether a stream's filter chain names a crypt filter of its own: its bytes are then not
// what the file's key decrypts, and no writer could write them again.
bool hasCryptFilter(PdfParser &parser, const PdfStream *stream)
{
    PdfObjectHolder filter(parser.Resolve(stream->GetKey(QStringLiteral("Filter"))));
    if (PdfObject::IsNameOf(filter.get(), QStringLiteral("Crypt")))
        return true;
    const int count = PdfObject::ArrayLength(filter.get());
    for (int i = 0; i < count; ++i)
        if (PdfObject::IsNameOf(filter->GetItem(i), QStringLiteral("Crypt")))
            return true;
    return false;
}

void appendReferences(const PdfObject *o, int depth, QList<QPair<int, int>> &out)
{
    if (!o || depth > PdfParser::maxNesting)
        return;
    switch (o->type) {
    case PdfTypeReference:
        out.append({o->objectNumber, o->generation});
        break;
    case PdfTypeArray:
        for (const PdfObject *item : static_cast<const PdfArray *>(o)->items)
            appendReferences(item, depth + 1, out);
        break;
    case PdfTypeDictionary: {
        const auto &entries = static_cast<const PdfDictionary *>(o)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            appendReferences(it.value(), depth + 1, out);
        break;
    }
    case PdfTypeStream:
        appendReferences(static_cast<const PdfStream *>(o)->dict, depth + 1, out);
        break;
    default:
        break;
    }
}

} // namespace

// The walk every way of keeping shares. A drawing (whole) is kept entirely or not at all: a
// part it cannot keep fails the set. Document data (not whole) keeps what it can: a page
// becomes its index, and what it cannot keep is left out, which a writer writes as null.
struct PdfKeptWalk
{
    PdfParser &parser;
    PdfKeptObjects &kept;
    PdfKeptCache *cache;
    bool whole;
    int maxObjects;
    qint64 maxBytes;
    qint64 bytes = 0;
    bool failed = false;
    QList<QPair<int, int>> pending;
    QSet<int> seen;
    // The object whose own dictionary leaves out trimmedKeys and takes setKeys in place of
    // its own entries (collectObject's root).
    int trimmed = 0;
    QStringList trimmedKeys;
    QMap<QString, const PdfObject *> setKeys;
    // The embedded file stream kept sealed (captureSealedFile's root): its bytes stay as
    // stored, still encrypted, so that its own crypt filter still applies to them.
    int sealed = 0;
    // A walk quiet about reaching maxObjects leaves the decision to its caller, which drops
    // the value.
    bool quietLimit = false;
    // A page kept as read (capturePage): pages become their index as in document data, but
    // any other part that cannot be kept fails the set as for a drawing. Objects `skip`
    // names are not read.
    bool strict = false;
    std::function<bool(int)> skip;

    bool failsWhole() const { return whole || strict; }

    void keep(const QPair<int, int> &ref, const std::shared_ptr<const PdfObject> &object)
    {
        kept.m_objects.insert(ref.first, object);
        kept.m_order.append({ref.first, std::max(ref.second, 0)});
    }

    void fail(const QString &why)
    {
        if (!failed)
            debugLog(QStringLiteral("PdfKeptObjects::collect: ") + why);
        failed = true;
    }

    // A direct copy of the value; the references in it are queued for reading. Parts nested
    // deeper than the parser accepts are null (or fail a whole set).
    PdfObject *copy(const PdfObject *o, int depth, const QStringList &dropKeys = {})
    {
        if (!o)
            return new PdfNull;
        if (depth > PdfParser::maxNesting) {
            if (failsWhole())
                fail(QStringLiteral("a value is nested too deep"));
            return new PdfNull;
        }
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
                    // A stream's length is written anew from its data.
                    if (dropKeys.contains(it.key())
                        || (o->type == PdfTypeStream && it.key() == QLatin1String("Length")))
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
            pending.append({o->objectNumber, o->generation});
            return PdfObject::Clone(o);
        default:
            return PdfObject::Clone(o);
        }
    }

    // Reads the queued objects, each once, and what they reach in turn.
    void drain()
    {
        while (!pending.isEmpty() && !failed) {
            const QPair<int, int> ref = pending.takeFirst();
            if (ref.first <= 0 || seen.contains(ref.first))
                continue;
            seen.insert(ref.first);
            if (skip && skip(ref.first))
                continue;
            if (kept.m_objects.size() >= maxObjects) {
                if (failsWhole())
                    return fail(QStringLiteral("too many objects"));
                if (!quietLimit)
                    debugLog("PdfKeptObjects::capture: too many objects, the rest is left out");
                return;
            }
            // collectObject's root is read anew: its own dictionary is trimmed.
            if (std::shared_ptr<const PdfObject> cached
                = cache && ref.first != trimmed ? cache->find(ref.first) : nullptr) {
                // Counted as if read, so that the limits hold whatever the cache holds.
                const PdfStream *stream
                    = cached->IsStream() ? static_cast<const PdfStream *>(cached.get()) : nullptr;
                if (stream && stream->data) {
                    if (bytes + stream->data->size() > maxBytes)
                        return fail(QStringLiteral("the streams are too large"));
                    bytes += stream->data->size();
                }
                keep(ref, cached);
                PdfKeptObjects::referencesOf(cached.get(), pending);
                continue;
            }
            if (!whole) {
                const int page = parser.GetPageIndex(ref.first);
                if (page > 0) {
                    kept.m_pages.insert(ref.first, page - 1);
                    continue;
                }
            }
            PdfIndirectReference reference(ref.first, ref.second);
            PdfObjectHolder object(parser.ResolveWithoutData(&reference));
            // A reference to nothing is null, as readers take it.
            if (!object || object->IsNull() || object->IsReference()) {
                if (whole)
                    keep(ref, std::make_shared<PdfNull>());
                continue;
            }
            if (writtenAnew(object.get())) {
                if (failsWhole())
                    return fail(QStringLiteral("object %1 is a page or annotation").arg(ref.first));
                continue;
            }
            StreamDevice *data = nullptr;
            if (object->IsStream()) {
                auto *stream = static_cast<PdfStream *>(object.get());
                if (ref.first != sealed && hasCryptFilter(parser, stream)) {
                    if (failsWhole())
                        return fail(QStringLiteral("stream %1 has a crypt filter").arg(ref.first));
                    continue;
                }
                stream->SetObjectNumber(ref.first, ref.second);
                parser.ReadRawStreamData(stream);
                if (!stream->data) {
                    if (failsWhole())
                        return fail(QStringLiteral("stream %1 has no data").arg(ref.first));
                    continue;
                }
                if (bytes + stream->data->size() > maxBytes) {
                    if (failsWhole())
                        return fail(QStringLiteral("the streams are too large"));
                    debugLog("PdfKeptObjects::capture: stream data over the limit left out");
                    continue;
                }
                bytes += stream->data->size();
                data = stream->data;
                stream->data = nullptr;
            }
            PdfObject *c
                = copy(object.get(), 0, ref.first == trimmed ? trimmedKeys : QStringList());
            if (ref.first == trimmed && !setKeys.isEmpty()) {
                PdfDictionary *d = c->IsStream()
                    ? static_cast<PdfStream *>(c)->dict
                    : (c->IsDictionary() ? static_cast<PdfDictionary *>(c) : nullptr);
                for (auto it = setKeys.cbegin(); d && it != setKeys.cend(); ++it) {
                    delete d->entries.take(it.key());
                    if (it.value())
                        d->entries.insert(it.key(), copy(it.value(), 1));
                }
            }
            if (c->IsStream())
                static_cast<PdfStream *>(c)->data = data;
            else
                delete data;
            const std::shared_ptr<const PdfObject> stored(c);
            keep(ref, stored);
            if (cache && !failed && ref.first != trimmed)
                cache->insert(ref.first, stored);
        }
    }
};

void PdfKeptObjects::referencesOf(const PdfObject *value, QList<QPair<int, int>> &out)
{
    appendReferences(value, 0, out);
}

std::shared_ptr<const PdfObject> PdfKeptCache::find(int number)
{
    QMutexLocker lock(&m_lock);
    if (std::shared_ptr<const PdfObject> held = m_shared.value(number))
        return held;
    const auto it = m_objects.constFind(number);
    if (it == m_objects.cend())
        return nullptr;
    std::shared_ptr<const PdfObject> object = it->lock();
    if (!object) {
        m_objects.erase(it);
        return nullptr;
    }
    // Asked for again while another set holds it: shared, so held on.
    const qint64 bytes = object->IsStream() && static_cast<const PdfStream *>(object.get())->data
        ? static_cast<const PdfStream *>(object.get())->data->size()
        : 0;
    if (m_shared.size() < kMaxShared && m_sharedBytes + bytes <= kMaxSharedBytes) {
        m_shared.insert(number, object);
        m_sharedBytes += bytes;
    }
    return object;
}

void PdfKeptCache::insert(int number, const std::shared_ptr<const PdfObject> &object)
{
    QMutexLocker lock(&m_lock);
    if (m_objects.size() >= m_sweepAt) {
        for (auto it = m_objects.begin(); it != m_objects.end();)
            it = it->expired() ? m_objects.erase(it) : std::next(it);
        m_sweepAt = std::max<qsizetype>(1024, 2 * m_objects.size());
    }
    m_objects.insert(number, object);
}

void PdfKeptCache::clear()
{
    QMutexLocker lock(&m_lock);
    m_objects.clear();
    m_shared.clear();
    m_sharedBytes = 0;
}

void PdfKeptCache::useFor(quint64 readerSerial)
{
    QMutexLocker lock(&m_lock);
    if (m_serial != readerSerial) {
        m_objects.clear();
        m_shared.clear();
        m_sharedBytes = 0;
    }
    m_serial = readerSerial;
}

PdfKeptObjects::~PdfKeptObjects()
{
    qDeleteAll(m_values);
}

QByteArray PdfKeptObjects::streamData(int number) const
{
    QByteArray data;
    const PdfObject *o = object(number);
    if (o && o->IsStream())
        static_cast<const PdfStream *>(o)->GetData(data);
    return data;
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
    PdfKeptWalk walk {*parser, *kept, cache, true, maxObjects, maxBytes};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value())
            kept->m_values.insert(it.key(), walk.copy(it.value(), 0));
    }
    walk.drain();
    return walk.failed ? nullptr : kept;
}

std::shared_ptr<const PdfKeptObjects> PdfKeptObjects::capture(PdfParser &parser, PdfObject *value,
                                                              const QStringList &dropKeys)
{
    return captureUpTo(parser, value, dropKeys, 4096, false);
}

std::shared_ptr<const PdfKeptObjects>
PdfKeptObjects::captureWithin(PdfParser &parser, PdfObject *value, int maxObjects)
{
    return captureUpTo(parser, value, {}, maxObjects, true);
}

std::shared_ptr<const PdfKeptObjects> PdfKeptObjects::captureKeys(PdfParser &parser,
                                                                  PdfObject *dictionary,
                                                                  const QStringList &keys,
                                                                  PdfKeptCache *cache)
{
    // A dictionary given in place is borrowed: only one read here is released here.
    PdfObject *resolved = parser.Resolve(dictionary);
    PdfObjectHolder read(resolved != dictionary ? resolved : nullptr);
    if (!resolved || !resolved->IsDictionary())
        return nullptr;
    QStringList dropKeys;
    bool any = false;
    const auto &entries = static_cast<const PdfDictionary *>(resolved)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (keys.contains(it.key()))
            any = true;
        else
            dropKeys.append(it.key());
    }
    if (!any)
        return nullptr;
    // Kept as a direct value, whether the file holds it in place or as an object.
    return captureUpTo(parser, resolved, dropKeys, 4096, false, cache);
}

std::shared_ptr<const PdfKeptObjects>
PdfKeptObjects::captureUpTo(PdfParser &parser, PdfObject *value, const QStringList &dropKeys,
                            int maxObjects, bool within, PdfKeptCache *cache)
{
    if (!value || value->IsNull())
        return nullptr;
    auto kept = std::make_shared<PdfKeptObjects>();
    kept->m_source = parser.Serial();
    if (cache)
        cache->useFor(parser.Serial());
    PdfKeptWalk walk {parser, *kept, cache, false, maxObjects, qint64(64) << 20};
    walk.quietLimit = within;
    if (value->IsReference() && !dropKeys.isEmpty()) {
        // The keys go from the object itself: it is read here and kept as a direct value.
        PdfObjectHolder object(parser.Resolve(value));
        if (!object || object->IsStream())
            return nullptr;
        walk.seen.insert(value->objectNumber);
        kept->m_values.insert(QString(), walk.copy(object.get(), 0, dropKeys));
    } else {
        kept->m_values.insert(QString(), walk.copy(value, 0, dropKeys));
    }
    walk.drain();
    if (within && kept->m_objects.size() >= maxObjects)
        return nullptr;
    if (value->IsReference() && !kept->object(value->objectNumber)
        && kept->pageOf(value->objectNumber) < 0 && dropKeys.isEmpty())
        return nullptr;
    return kept;
}

std::shared_ptr<const PdfKeptObjects>
PdfKeptObjects::collectObject(PdfParser *parser, int number, int generation, int maxObjects,
                              qint64 maxBytes, const QStringList &dropKeys,
                              const QMap<QString, const PdfObject *> &setKeys, PdfKeptCache *cache)
{
    if (!parser || number <= 0)
        return nullptr;
    auto kept = std::make_shared<PdfKeptObjects>();
    kept->m_source = parser->Serial();
    if (cache)
        cache->useFor(parser->Serial());
    PdfKeptWalk walk {*parser, *kept, cache, true, maxObjects, maxBytes};
    walk.trimmed = number;
    walk.trimmedKeys = dropKeys;
    walk.setKeys = setKeys;
    walk.pending.append({number, std::max(generation, 0)});
    walk.drain();
    if (walk.failed)
        return nullptr;
    const PdfObject *root = kept->object(number);
    if (!root || root->IsNull()) {
        debugLog(QString("PdfKeptObjects::collectObject: object %1 cannot be read").arg(number));
        return nullptr;
    }
    return kept;
}

std::shared_ptr<const PdfKeptObjects>
PdfKeptObjects::captureSealedFile(PdfParser &parser, const PdfObject *reference, qint64 maxBytes)
{
    // Only while the file's embedded files are locked does the parser leave their bytes as
    // stored; opened with the password it would hand them over decrypted. Only AES-256 uses
    // the file key itself: RC4 and AES-128 mix the object's number into it, so the bytes
    // would not decrypt under the number a save gives them.
    const PdfDecryptor *decryptor = parser.GetDecryptor();
    if (!reference || !reference->IsReference() || reference->objectNumber <= 0
        || !parser.EmbeddedFilesLocked() || !decryptor
        || decryptor->EmbeddedFileMethod() != PdfCryptAESV3)
        return nullptr;
    auto kept = std::make_shared<PdfKeptObjects>();
    kept->m_source = parser.Serial();
    PdfKeptWalk walk {parser, *kept, nullptr, true, 256, maxBytes};
    walk.sealed = reference->objectNumber;
    kept->m_values.insert(QString(), walk.copy(reference, 0));
    walk.drain();
    const PdfObject *file = kept->object(reference->objectNumber);
    if (walk.failed || !file || !file->IsStream()) {
        debugLog(QString("PdfKeptObjects::captureSealedFile: embedded file %1 cannot be kept")
                     .arg(reference->objectNumber));
        return nullptr;
    }
    return kept;
}

std::shared_ptr<const PdfKeptObjects>
PdfKeptObjects::capturePage(PdfParser &parser, int index, const QStringList &dropKeys,
                            const std::function<bool(int)> &skip, int maxObjects, qint64 maxBytes)
{
    PdfObject *page = parser.GetPageDictionary(index);
    if (!page || !page->IsDictionary())
        return nullptr;
    auto kept = std::make_shared<PdfKeptObjects>();
    kept->m_source = parser.Serial();
    PdfKeptWalk walk {parser, *kept, nullptr, false, maxObjects, maxBytes};
    walk.strict = true;
    walk.skip = skip;
    walk.seen.insert(parser.GetPageObjectNumber(index));
    auto *root = static_cast<PdfDictionary *>(walk.copy(page, 0, dropKeys));
    kept->m_values.insert(QString(), root);
    // The attributes a page inherits are written into its own dictionary: the page is
    // written under a page tree of this save's own.
    QStringList missing;
    for (const char *key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
        if (!root->entries.contains(QLatin1String(key)) && !dropKeys.contains(QLatin1String(key)))
            missing.append(QLatin1String(key));
    }
    PdfObjectHolder node;
    QSet<int> climbed;
    const PdfObject *parent = page->GetKey(QStringLiteral("Parent"));
    for (int depth = 0; !missing.isEmpty() && depth < 64; ++depth) {
        if (!parent || !parent->IsReference() || climbed.contains(parent->objectNumber))
            break;
        climbed.insert(parent->objectNumber);
        PdfIndirectReference reference(parent->objectNumber, parent->generation);
        node.reset(parser.Resolve(&reference));
        if (!node || !node->IsDictionary())
            break;
        for (qsizetype k = missing.size() - 1; k >= 0; --k) {
            if (const PdfObject *value = node->GetKey(missing.at(k))) {
                root->entries.insert(missing.at(k), walk.copy(value, 1));
                missing.removeAt(k);
            }
        }
        parent = node->GetKey(QStringLiteral("Parent"));
    }
    walk.drain();
    if (walk.failed)
        return nullptr;
    return kept;
}
