#pragma once

// Decoded images of one document, kept so that an image or mask drawn many times (on one
// page or on several) is decoded once. Entries are keyed by the parser they were read
// through (its serial), the object number and the role (an image, or the mask of one), and
// remember the whole factors by which they were reduced while decoding: an entry serves a
// draw that may be reduced at least as much. The least recently used entries go first once
// the samples held pass the budget; an entry larger than the budget is not kept.

#include <QHash>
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

    // The pixmap of the entry with one reference for the caller, when an entry exists whose
    // factors are at most `need`'s (and whose mask's factors are at most `maskNeed`'s when
    // the image has a mask); else null.
    gfx_pixmap_t *find(quint64 parser, int objectNumber, int role, Need need, Need maskNeed);
    // Keeps a reference to pix under the key, replacing what the key held.
    void insert(quint64 parser, int objectNumber, int role, Need factors, Need maskFactors,
                gfx_pixmap_t *pix);
    void clear();

    void setBudget(qint64 bytes) { m_budget = bytes; }
    qint64 bytesHeld() const { return m_bytes; }
    int count() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        gfx_pixmap_t *pix = nullptr;
        Need factors;
        Need maskFactors;
        qint64 bytes = 0;
        quint64 used = 0;
    };
    static quint64 key(int objectNumber, int role)
    {
        return (quint64(quint32(objectNumber)) << 1) | quint64(role & 1);
    }
    void evict();

    QHash<quint64, Entry> m_entries;
    quint64 m_parser = 0;
    quint64 m_clock = 0;
    qint64 m_bytes = 0;
    qint64 m_budget = qint64(48) << 20;
};
