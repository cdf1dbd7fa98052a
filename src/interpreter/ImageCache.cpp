#include "interpreter/ImageCache.h"

#include "graphics/gfx_object.h"
#include "graphics/gfx_pixmap.h"

ImageCache::~ImageCache()
{
    clear();
}

gfx_pixmap_t *ImageCache::find(quint64 parser, int objectNumber, int role, Need need, Need maskNeed)
{
    if (parser != m_parser || objectNumber <= 0)
        return nullptr;
    auto it = m_entries.find(key(objectNumber, role));
    if (it == m_entries.end())
        return nullptr;
    const Entry &e = it.value();
    if (e.factors.fx > need.fx || e.factors.fy > need.fy)
        return nullptr;
    if (e.pix->mask && (e.maskFactors.fx > maskNeed.fx || e.maskFactors.fy > maskNeed.fy))
        return nullptr;
    it->used = ++m_clock;
    return gfx_object_keep(e.pix);
}

void ImageCache::insert(quint64 parser, int objectNumber, int role, Need factors, Need maskFactors,
                        gfx_pixmap_t *pix)
{
    if (!pix || objectNumber <= 0)
        return;
    if (parser != m_parser) {
        clear();
        m_parser = parser;
    }
    // A mask has an entry of its own, which counts its samples.
    const qint64 bytes = gfx_pixmap_size(pix);
    const quint64 k = key(objectNumber, role);
    auto it = m_entries.find(k);
    if (it != m_entries.end()) {
        m_bytes -= it->bytes;
        gfx_pixmap_drop(it->pix);
        m_entries.erase(it);
    }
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
    evict();
}

void ImageCache::evict()
{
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
    for (Entry &e : m_entries)
        gfx_pixmap_drop(e.pix);
    m_entries.clear();
    m_bytes = 0;
    m_parser = 0;
}
