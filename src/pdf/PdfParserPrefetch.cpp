// Reading the page tree ahead of the walk that builds the page list.
//
// Opening a file whose objects live in object streams spends most of its time inflating
// those streams, one after another, as the depth-first walk of the page tree meets them.
// Here the tree is read a level at a time instead: the kids of every node of one level are
// known before any of them is read, so the object streams holding them can be inflated
// together on worker threads. The parsed objects wait in m_prefetched and the walk itself
// (ParsePageTreeAt) takes them from there, so the page list is built exactly as before.
#include "core/DebugLog.h"
#include "core/ParallelFor.h"
#include "pdf/PdfDecoders.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfTokenizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

// What the streams inflated together may produce, and the most a worker inflates of one:
// they bound the memory held before the streams join the cache. A stream that inflates past
// the second is inflated again in the usual way.
constexpr qint64 kPhaseOutputBytes = qint64(64) << 20;
constexpr qint64 kWorkerOutputCap = qint64(8) << 20;
// Worker threads at most, and object streams a level must need before threads pay off.
constexpr int kMaxWorkers = 8;
constexpr int kMinParallelStreams = 4;

bool isFlateName(const PdfObject *name)
{
    return PdfObject::IsNameOf(name, QStringLiteral("FlateDecode"))
        || PdfObject::IsNameOf(name, QStringLiteral("Fl"));
}

// True when the first stage of the stream's filter chain is Flate, named directly.
bool firstFilterIsFlate(PdfStream *stream)
{
    const PdfObject *filter = stream->GetKey(QStringLiteral("Filter"), QStringLiteral("F"));
    if (filter && filter->type == PdfTypeArray) {
        const auto *array = static_cast<const PdfArray *>(filter);
        return !array->items.isEmpty() && isFlateName(array->items.first());
    }
    return isFlateName(filter);
}

// True when Flate is the stream's only filter, without parameters: its inflated bytes are
// then the decoded data as they stand.
bool onlyFilterIsFlate(PdfStream *stream)
{
    if (stream->GetKey(QStringLiteral("DecodeParms"), QStringLiteral("DP")))
        return false;
    const PdfObject *filter = stream->GetKey(QStringLiteral("Filter"), QStringLiteral("F"));
    if (filter && filter->type == PdfTypeArray) {
        const auto *array = static_cast<const PdfArray *>(filter);
        return array->items.size() == 1 && isFlateName(array->items.first());
    }
    return isFlateName(filter);
}

// A direct whole number of the stream's dictionary, -1 when the key holds anything else.
qint64 directCount(PdfStream *stream, const QString &key)
{
    const PdfObject *value = stream->GetKey(key);
    if (!value || !value->IsNumber())
        return -1;
    const double v = value->NumberOf();
    return v >= 0 && v <= double(std::numeric_limits<int>::max()) && v == std::floor(v) ? qint64(v)
                                                                                        : -1;
}

// The cores this process may run on: a process held to a few cores (taskset, a container's
// CPU set) gains nothing from more threads than that, and each extra one costs its start and
// its heap.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

void PdfParser::DecodeObjectStreams(const QVector<int> &numbers,
                                    const std::function<void(int)> &decoded,
                                    const QHash<int, QVector<int>> *objectsOf)
{
    // Streams read here and not cached yet (owned), with their raw bytes.
    std::vector<std::unique_ptr<PdfStream>> pending(size_t(numbers.size()));
    std::vector<PreInflated> jobs(size_t(numbers.size()));
    // The objects a worker parses out of a stream it inflated: what it needs of the
    // stream's dictionary (read here), the stream's index, and the objects.
    struct PreParsed
    {
        qint64 first = -1;
        int count = 0;
        // Object numbers with their index in the stream.
        QVector<QPair<int, int>> wanted;
        bool indexRead = false;
        QList<int> offsets;
        QList<int> objectNumbers;
        std::vector<std::pair<int, PdfObject *>> objects;
    };
    std::vector<PreParsed> parsed(size_t(numbers.size()));
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const int number = numbers[i];
        if (objStmCache.value(number, nullptr))
            continue;
        std::unique_ptr<PdfStream> stream(LoadObjectStream(number));
        if (!stream)
            continue;
        // The raw (and decrypted) bytes are read here: the file is not shared with workers.
        // The stream joins the cache or goes within this call, so its raw data may stay in
        // the file's bytes.
        m_resolving.append(number);
        m_viewRawStreams = true;
        ReadRawStreamData(stream.get());
        m_viewRawStreams = false;
        m_resolving.removeLast();
        if (!stream->data)
            continue;
        if (!stream->data->isFileMode() && firstFilterIsFlate(stream.get())) {
            PreInflated &job = jobs[size_t(i)];
            job.input = stream->data;
            job.bytes = stream->data->buffer();
            job.limit = qMin(FirstFlateStageLimit(stream.get()), kWorkerOutputCap);
            // Objects in a stream of the plain kind with a direct /First and /N are parsed
            // by the worker too; any other case is left to ReadFromObjStm.
            const QVector<int> *wanted = nullptr;
            if (objectsOf) {
                const auto it = objectsOf->constFind(number);
                if (it != objectsOf->constEnd())
                    wanted = &it.value();
            }
            if (wanted && onlyFilterIsFlate(stream.get())) {
                PreParsed &pre = parsed[size_t(i)];
                pre.first = directCount(stream.get(), QStringLiteral("First"));
                pre.count = int(directCount(stream.get(), QStringLiteral("N")));
                if (pre.first >= 0 && pre.count > 0) {
                    for (int n : *wanted)
                        pre.wanted.append({n, xref[size_t(n)].a});
                }
            }
        }
        pending[size_t(i)] = std::move(stream);
    }

    // Inflating stops taking new streams once the outputs reach kPhaseOutputBytes together:
    // the rest are inflated one by one below, as the cache makes room. Each stream's objects
    // are parsed here, in order, as soon as it is inflated, while the workers go on with the
    // streams after it.
    std::atomic<qint64> produced {0};
    // Parsers that workers parse objects with, over the inflated bytes: one per thread at a
    // time, taken from here and given back.
    std::mutex helpersMutex;
    std::vector<std::unique_ptr<PdfParser>> helpers;
    const auto parseObjects = [&](const PreInflated &job, PreParsed &pre) {
        PdfStream index;
        if (!ReadObjStmHeaderDigits(job.output, pre.count, pre.first, &index))
            return; // an index of another form: ReadFromObjStm reads it
        pre.indexRead = true;
        pre.offsets = index.offsets;
        pre.objectNumbers = index.objectNumbers;
        std::unique_ptr<PdfParser> helper;
        {
            std::lock_guard<std::mutex> lock(helpersMutex);
            if (!helpers.empty()) {
                helper = std::move(helpers.back());
                helpers.pop_back();
            }
        }
        if (!helper)
            helper = std::make_unique<PdfParser>(nullptr, 0);
        // As ReadFromObjStm reads them: the object stream's own data (decrypted already as
        // a whole), the object at the offset its index entry gives.
        StreamDevice data(job.output);
        helper->tokenizer->input = &data;
        for (const auto &[n, at] : pre.wanted) {
            if (at < 0 || at >= pre.objectNumbers.size() || pre.objectNumbers.at(at) != n)
                continue; // the index disagrees: ReadFromObjStm looks the object up
            const int offset = pre.offsets.at(at);
            if (offset <= 0 || offset >= data.size())
                continue;
            data.seek(offset);
            pre.objects.emplace_back(n, helper->ParseObjectAt(0));
        }
        helper->tokenizer->input = &helper->input;
        std::lock_guard<std::mutex> lock(helpersMutex);
        helpers.push_back(std::move(helper));
    };
    const auto inflateJob = [&](int i) {
        PreInflated &job = jobs[size_t(i)];
        if (job.bytes.isEmpty() || produced.load() >= kPhaseOutputBytes)
            return;
        // Quiet at the cap: a stream that reaches it is decoded again under its own cap,
        // which says so if it matters.
        job.result = flateDecodeBytes(job.bytes, job.output, job.limit, &job.limitReached,
                                      LimitLog::Quiet);
        job.bytes = QByteArray();
        PreParsed &pre = parsed[size_t(i)];
        if (!pre.wanted.isEmpty() && job.result == DecodeResult::Ok && !job.limitReached)
            parseObjects(job, pre);
        job.ready = true;
        produced += job.output.size();
    };
    const auto useStream = [&](int i) {
        const int number = numbers[i];
        std::unique_ptr<PdfStream> stream = std::move(pending[size_t(i)]);
        // A stream cached meanwhile (read on behalf of another one) is the one kept.
        if (stream && !objStmCache.value(number, nullptr)) {
            PdfStream *kept = stream.release();
            CacheObjectStream(number, kept);
            // FlateDecode takes the inflated bytes when GetStreamBytes reaches the first
            // stage.
            PreInflated &job = jobs[size_t(i)];
            const char *inflated = job.ready ? job.output.constData() : nullptr;
            const qsizetype inflatedSize = job.output.size();
            if (job.ready)
                m_preInflated = &job;
            m_resolving.append(number);
            GetStreamBytes(kept);
            m_resolving.removeLast();
            m_preInflated = nullptr;
            job.output = QByteArray();
            NoteObjectStreamDecoded(kept);
            // The worker's objects stand for ReadFromObjStm's when the stream's data are the
            // very bytes the worker parsed them from.
            PreParsed &pre = parsed[size_t(i)];
            if (pre.indexRead && inflated && kept->data && !kept->data->isFileMode()
                && !kept->undecoded && kept->data->buffer().constData() == inflated
                && kept->data->size() == inflatedSize && !kept->offsetsCached) {
                kept->offsets = std::move(pre.offsets);
                kept->objectNumbers = std::move(pre.objectNumbers);
                kept->offsetsCached = true;
                for (auto &[n, object] : pre.objects) {
                    if (object) {
                        object->SetObjectNumber(n, 0);
                        // As ReadSingleObject does: a stream's data offset would point
                        // into the object stream, not the file.
                        if (object->type == PdfTypeStream)
                            static_cast<PdfStream *>(object)->SetData(new StreamDevice);
                    }
                    m_objStmLastUse[number] = ++m_objStmUseClock;
                    m_prefetched.insert(n, object);
                    object = nullptr;
                }
            }
        }
        decoded(number);
    };
    parallelForInOrder(int(numbers.size()), std::min(kMaxWorkers, usableCores()), inflateJob,
                       useStream);
    // Objects parsed for streams that were not used after all.
    for (PreParsed &pre : parsed) {
        for (auto &entry : pre.objects)
            delete entry.second;
    }
}

void PdfParser::PrefetchPageTree(PdfObject *root)
{
    // Only files with object streams gain: other objects are parsed straight from the file.
    const bool anyInStreams
        = std::any_of(xref.begin(), xref.end(), [](const PdfXRefEntry &e) { return e.type == 2; });
    if (!anyInStreams || usableCores() < 2)
        return;

    QSet<int> seen;
    auto kidNumbers = [&](PdfObject *node, QVector<int> &into) {
        const PdfObject *kids = PdfObject::Lookup(node, QStringLiteral("Kids"));
        if (!kids || kids->type != PdfTypeArray)
            return;
        for (const PdfObject *item : static_cast<const PdfArray *>(kids)->items) {
            if (item && item->IsReference() && item->objectNumber >= 0
                && item->objectNumber < int(xref.size()) && !seen.contains(item->objectNumber)) {
                seen.insert(item->objectNumber);
                into.append(item->objectNumber);
            }
        }
    };
    if (root && root->objectNumber >= 0)
        seen.insert(root->objectNumber);
    QVector<int> level;
    kidNumbers(root, level);

    for (int depth = 0; depth < maxTreeDepth && !level.isEmpty(); ++depth) {
        // The level's objects by the object stream that holds them (-1: in the file).
        QVector<int> containers;
        QHash<int, QVector<int>> byContainer;
        for (int n : level) {
            const PdfXRefEntry &e = xref[size_t(n)];
            const int container = e.type == 2 ? e.b : -1;
            auto it = byContainer.find(container);
            if (it == byContainer.end()) {
                it = byContainer.insert(container, {});
                if (container >= 0)
                    containers.append(container);
            }
            it->append(n);
        }
        QVector<int> next;
        auto readObjects = [&](int container) {
            for (int n : byContainer.value(container)) {
                PdfObject *object = ReadSingleObject(n);
                m_prefetched.insert(n, object);
                kidNumbers(object, next);
            }
        };
        // The streams are inflated together; each one's objects are parsed as soon as it
        // has joined the cache.
        if (containers.size() >= kMinParallelStreams)
            DecodeObjectStreams(containers, readObjects, &byContainer);
        else
            for (int container : containers)
                readObjects(container);
        readObjects(-1);
        level = next;
    }
}
