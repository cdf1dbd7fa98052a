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

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

} // namespace

void PdfParser::DecodeObjectStreams(const QVector<int> &numbers,
                                    const std::function<void(int)> &decoded)
{
    // Streams read here and not cached yet (owned), with their raw bytes.
    std::vector<std::unique_ptr<PdfStream>> pending(size_t(numbers.size()));
    std::vector<PreInflated> jobs(size_t(numbers.size()));
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const int number = numbers[i];
        if (objStmCache.value(number, nullptr))
            continue;
        std::unique_ptr<PdfStream> stream(LoadObjectStream(number));
        if (!stream)
            continue;
        // The raw (and decrypted) bytes are read here: the file is not shared with workers.
        m_resolving.append(number);
        ReadRawStreamData(stream.get());
        m_resolving.removeLast();
        if (!stream->data)
            continue;
        if (!stream->data->isFileMode() && firstFilterIsFlate(stream.get())) {
            PreInflated &job = jobs[size_t(i)];
            job.input = stream->data;
            job.bytes = stream->data->buffer();
            job.limit = qMin(FirstFlateStageLimit(stream.get()), kWorkerOutputCap);
        }
        pending[size_t(i)] = std::move(stream);
    }

    // Inflating stops taking new streams once the outputs reach kPhaseOutputBytes together:
    // the rest are inflated one by one below, as the cache makes room. Each stream's objects
    // are parsed here, in order, as soon as it is inflated, while the workers go on with the
    // streams after it.
    std::atomic<qint64> produced {0};
    const auto inflateJob = [&jobs, &produced](int i) {
        PreInflated &job = jobs[size_t(i)];
        if (job.bytes.isEmpty() || produced.load() >= kPhaseOutputBytes)
            return;
        // Quiet at the cap: a stream that reaches it is decoded again under its own cap,
        // which says so if it matters.
        job.result = flateDecodeBytes(job.bytes, job.output, job.limit, &job.limitReached,
                                      LimitLog::Quiet);
        job.bytes = QByteArray();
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
            if (job.ready)
                m_preInflated = &job;
            m_resolving.append(number);
            GetStreamBytes(kept);
            m_resolving.removeLast();
            m_preInflated = nullptr;
            job.output = QByteArray();
            NoteObjectStreamDecoded(kept);
        }
        decoded(number);
    };
    parallelForInOrder(int(numbers.size()), kMaxWorkers, inflateJob, useStream);
}

void PdfParser::PrefetchPageTree(PdfObject *root)
{
    // Only files with object streams gain: other objects are parsed straight from the file.
    const bool anyInStreams
        = std::any_of(xref.begin(), xref.end(), [](const PdfXRefEntry &e) { return e.type == 2; });
    if (!anyInStreams || std::thread::hardware_concurrency() < 2)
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
            DecodeObjectStreams(containers, readObjects);
        else
            for (int container : containers)
                readObjects(container);
        readObjects(-1);
        level = next;
    }
}
