/*
 * Keeps decoded pixmaps and records of failed decodes for one parser at a time, in two hashes
 * under the same keys. Lookups compare reduction factors and miss on another parser's serial,
 * while both inserts go through admit(), which empties the cache when the serial changes. The
 * private helpers leave locking to their callers, because QMutex is not recursive by default. A
 * stored pixmap holds one reference, dropped when its entry goes.
 */
#include "interpreter/ImageCache.h"

#include "graphics/gfx_object.h"
#include "graphics/gfx_pixmap.h"

#include <QMutexLocker>

namespace {

// Failures remembered per document: a file with more broken images than this decodes the
// rest each time they are drawn.
constexpr int kMaxFailures = 4096;

// Both axes must hold, so factors may be unordered: neither of 4x1 and 2x2 is at most the other.
bool atMost(ImageCache::Need a, ImageCache::Need b)
{
    return a.fx <= b.fx && a.fy <= b.fy;
}

} // namespace

ImageCache::~ImageCache()
{
    clearLocked();
}

gfx_pixmap_t *ImageCache::find(quint64 parser, Object object, int role, Need need, Need maskNeed)
{
    QMutexLocker lock(&m_mutex);
    if (parser != m_parser || object.number <= 0)
        return nullptr;
    auto it = m_entries.find(key(object, role));
    if (it == m_entries.end())
        return nullptr;
    const Entry &e = it.value();
    // An entry reduced by 2x2 serves a need of 4x4, but not one of 1x4, which allows no reduction
    // in x.
    if (!atMost(e.factors, need))
        return nullptr;
    if (e.pix->mask && !atMost(e.maskFactors, maskNeed))
        return nullptr;
    it->used = ++m_clock;
    return gfx_object_keep(e.pix);
}

bool ImageCache::admit(quint64 parser, Object object)
{
    // Tested before the serial, so that an object that is never kept cannot wipe the entries of
    // the current parser.
    if (object.number <= 0)
        return false;
    if (parser != m_parser) {
        clearLocked();
        // Set after clearLocked(), which zeroes the serial.
        m_parser = parser;
    }
    return true;
}

void ImageCache::insert(quint64 parser, Object object, int role, Need factors, Need maskFactors,
                        gfx_pixmap_t *pix)
{
    QMutexLocker lock(&m_mutex);
    if (!pix || !admit(parser, object))
        return;
    // A mask has an entry of its own, which counts its samples.
    const qint64 bytes = gfx_pixmap_size(pix);
    const quint64 k = key(object, role);
    m_failures.remove(k);
    auto it = m_entries.find(k);
    if (it != m_entries.end()) {
        m_bytes -= it->bytes;
        gfx_pixmap_drop(it->pix);
        m_entries.erase(it);
    }
    // The key's old entry and failure are already gone here, so an oversized pixmap leaves the key
    // empty.
    if (bytes > m_budget)
        return;
    Entry e;
    e.pix = gfx_object_keep(pix);
    e.factors = factors;
    e.maskFactors = maskFactors;
    e.bytes = bytes;
    e.used = ++m_clock;
    m_entries.insert(k, e);
    m_bytes += bytes;
    // The new entry has the latest stamp and fits the budget alone, so older entries go and it
    // stays.
    evict();
}

void ImageCache::insertFailure(quint64 parser, Object object, int role, Need factors,
                               Need maskFactors)
{
    QMutexLocker lock(&m_mutex);
    if (!admit(parser, object))
        return;
    const quint64 k = key(object, role);
    auto it = m_failures.find(k);
    // At the limit new keys are turned away, while a known key can still get coarser factors.
    if (it == m_failures.end() && m_failures.size() >= kMaxFailures)
        return;
    // A failure with finer factors than one already known says less: keep the coarser.
    if (it != m_failures.end() && atMost(factors, it->factors)
        && atMost(maskFactors, it->maskFactors))
        return;
    Entry e;
    e.factors = factors;
    e.maskFactors = maskFactors;
    m_failures.insert(k, e);
}

bool ImageCache::failed(quint64 parser, Object object, int role, Need need, Need maskNeed)
{
    QMutexLocker lock(&m_mutex);
    if (parser != m_parser || object.number <= 0)
        return false;
    // After a failure at 4x4, a need of 2x2 counts as failed, while 8x8 is worth another try.
    auto it = m_failures.constFind(key(object, role));
    // A draw that may be reduced further than the failed decode was might still succeed
    // (an image too large at one size may fit at a smaller one).
    return it != m_failures.constEnd() && atMost(need, it->factors)
        && atMost(maskNeed, it->maskFactors);
}

void ImageCache::evict()
{
    // Each round scans all entries for the smallest stamp; the emptiness test ends the loop even
    // when the budget is negative.
    while (m_bytes > m_budget && !m_entries.isEmpty()) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->used < oldest->used)
                oldest = it;
        }
        m_bytes -= oldest->bytes;
        gfx_pixmap_drop(oldest->pix);
        m_entries.erase(oldest);
    }
}

void ImageCache::clear()
{
    QMutexLocker lock(&m_mutex);
    clearLocked();
}

void ImageCache::clearLocked()
{
    for (Entry &e : m_entries)
        gfx_pixmap_drop(e.pix);
    m_entries.clear();
    m_failures.clear();
    m_bytes = 0;
    m_parser = 0;
}

void ImageCache::setBudget(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_budget = bytes;
    evict();
}

qint64 ImageCache::bytesHeld() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

int ImageCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

int ImageCache::failureCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_failures.size());
}
