#pragma once

// Decoded images of one document, kept so that an image or mask drawn many times (on one
// page or on several) is decoded once. Entries are keyed by the parser they were read
// through (its serial), the object number and generation and the role (an image, or the mask
// of one), and remember the whole factors by which they were reduced while decoding: an
// entry serves a draw that may be reduced at least as much. The least recently used entries
// go first once the samples held pass the budget; an entry larger than the budget is not
// kept. An object that failed to decode is remembered as well, so that its further draws
// fail at once instead of decoding (and logging) again.
//
// One mutex guards the entries: pages may be read on a worker thread while the GUI thread
// reopens the file. The pixmaps handed out are counted records without atomic counts, so a
// pixmap found here belongs to the thread of the page read that asked for it.

#include <QHash>
#include <QMutex>
#include <QtGlobal>

struct gfx_pixmap_t;

class ImageCache
{
public:
    ImageCache() = default;
    ~ImageCache();
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    // Reduction factors: those a draw allows, or those an entry was decoded with.
    struct Need
    {
        int fx = 1, fy = 1;
    };
    // An image object: number and generation (numbers of 0 or below are never kept).
    struct Object
    {
        int number = 0;
        int generation = 0;
    };

    // The pixmap of the entry with one reference for the caller, when an entry exists whose
    // factors are at most `need`'s (and whose mask's factors are at most `maskNeed`'s when
    // the image has a mask); else null.
    gfx_pixmap_t *find(quint64 parser, Object object, int role, Need need, Need maskNeed);
    // Keeps a reference to pix under the key, replacing what the key held.
    void insert(quint64 parser, Object object, int role, Need factors, Need maskFactors,
                gfx_pixmap_t *pix);
    // Remembers that decoding the object failed when it was allowed these factors.
    void insertFailure(quint64 parser, Object object, int role, Need factors, Need maskFactors);
    // True when the object failed before with factors at least as fine as these: decoding
    // it again would fail again.
    bool failed(quint64 parser, Object object, int role, Need need, Need maskNeed);
    void clear();

    void setBudget(qint64 bytes);
    qint64 bytesHeld() const;
    int count() const;
    int failureCount() const;

private:
    struct Entry
    {
        gfx_pixmap_t *pix = nullptr;
        Need factors;
        Need maskFactors;
        qint64 bytes = 0;
        quint64 used = 0;
    };
    static quint64 key(Object object, int role)
    {
        return (quint64(quint32(object.number)) << 17)
            | (quint64(quint32(object.generation) & 0xffff) << 1) | quint64(role & 1);
    }
    // Starts over when the parser is another one; false for keys that are never kept.
    bool admit(quint64 parser, Object object);
    void evict();
    void clearLocked();

    mutable QMutex m_mutex;
    QHash<quint64, Entry> m_entries;
    QHash<quint64, Entry> m_failures;
    quint64 m_parser = 0;
    quint64 m_clock = 0;
    qint64 m_bytes = 0;
    qint64 m_budget = qint64(48) << 20;
};
