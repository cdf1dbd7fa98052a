/*
 * Keeps rendered glyphs, one coloured image of each and glyph advances in memory, grouped by face
 * behind one mutex. find comes first, store follows a miss with the freshly rendered slot, and
 * colored turns the resulting coverage into an image to paint. Images are coloured and advances
 * computed with the mutex released, so other threads may change the cache in between. A running
 * byte count covers all faces; when an addition from store or advance would pass the limit,
 * everything is dropped at once.
 */
#include "graphics/glyph_cache.h"

#include "pdf/PdfUtils.h"

#include <QHash>

#include <mutex>
#include <unordered_map>

namespace {

// Beyond this much coverage and colour data the cache starts again from empty: a page
// rarely holds more than a few thousand distinct glyphs, each a few hundred bytes.
constexpr qint64 kMaxBytes = qint64(48) << 20;

struct KeyHash
{
    size_t operator()(const glyph_key_t &k) const
    {
        return qHashMulti(0, k.glyphId, k.xx, k.xy, k.yx, k.yy, k.phase);
    }
};

struct Entry
{
    cached_glyph_t glyph;
    QRgb color = 0;
    QImage colored; // null until asked for
};

struct FaceGlyphs
{
    std::unordered_map<glyph_key_t, Entry, KeyHash> glyphs;
    std::unordered_map<FT_UInt, FT_Pos> advances;
};

struct Cache
{
    std::mutex mutex;
    std::unordered_map<FT_Face, FaceGlyphs> faces;
    qint64 bytes = 0;

    // The caller must hold the mutex and take references into the maps only afterwards, because
    // clearing faces leaves earlier ones dangling.
    void makeRoom(qint64 more)
    {
        if (bytes + more <= kMaxBytes)
            return;
        faces.clear();
        bytes = 0;
    }
};

Cache &cache()
{
    static Cache c;
    return c;
}

qint64 imageBytes(const QImage &image)
{
    return image.isNull() ? 0 : image.sizeInBytes();
}

} // namespace

namespace glyph_cache {

bool cacheable(FT_Face face)
{
    // Registered faces carry their lock in generic.data and no finalizer.
    return face && face->generic.data && !face->generic.finalizer;
}

bool find(FT_Face face, const glyph_key_t &key, cached_glyph_t &out)
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto f = c.faces.find(face);
    if (f == c.faces.end())
        return false;
    const auto g = f->second.glyphs.find(key);
    if (g == f->second.glyphs.end())
        return false;
    // The copy shares its pixels with the cached image through QImage's reference count, so it
    // stays valid if the entry is dropped after the lock is released.
    out = g->second.glyph;
    return true;
}

cached_glyph_t store(FT_Face face, const glyph_key_t &key, const FT_GlyphSlot slot)
{
    cached_glyph_t glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    const FT_Bitmap &bitmap = slot->bitmap;
    glyph.width = int(bitmap.width);
    glyph.rows = int(bitmap.rows);
    // Other pixel modes leave coverage null; the position and size are still stored, so find can
    // answer for such a glyph too.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // The bitmap's grey levels become the alpha (black with alpha i at index i); the
        // copy takes rows stored either way up.
        const QImage coverage = alphaColorTable(bitmap, Qt::black);
        if (!coverage.isNull())
            glyph.coverage = coverage.convertToFormat(QImage::Format_Alpha8);
    }
    if (!cacheable(face))
        return glyph;
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // 64 is a flat charge for the entry besides its pixels; forgetFace subtracts the same figure,
    // so the two must change together.
    const qint64 more = imageBytes(glyph.coverage) + 64;
    c.makeRoom(more);
    Entry &e = c.faces[face].glyphs[key];
    c.bytes += more - imageBytes(e.glyph.coverage) - imageBytes(e.colored);
    e.glyph = glyph;
    e.colored = QImage();
    return glyph;
}

QImage colored(FT_Face face, const glyph_key_t &key, const cached_glyph_t &glyph, QRgb color)
{
    if (glyph.coverage.isNull())
        return QImage();
    Cache &c = cache();
    if (cacheable(face)) {
        std::lock_guard<std::mutex> lock(c.mutex);
        const auto f = c.faces.find(face);
        if (f != c.faces.end()) {
            const auto g = f->second.glyphs.find(key);
            if (g != f->second.glyphs.end() && !g->second.colored.isNull()
                && g->second.color == color)
                return g->second.colored;
        }
    }
    QImage image(glyph.width, glyph.rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // The coverage is the alpha; the colour's own alpha plays no part (the shape's opacity
    // is applied apart).
    QRgb table[256];
    // Premultiplied output needs each channel scaled by alpha: pure red at coverage 128 becomes
    // red 128, alpha 128.
    for (int i = 0; i < 256; ++i)
        table[i] = qPremultiply(qRgba(qRed(color), qGreen(color), qBlue(color), i));
    for (int y = 0; y < glyph.rows; ++y) {
        const uchar *in = glyph.coverage.constScanLine(y);
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < glyph.width; ++x)
            out[x] = table[in[x]];
    }
    if (cacheable(face)) {
        std::lock_guard<std::mutex> lock(c.mutex);
        // The lock was released while the image was filled, so the entry may be gone; then the
        // image is returned without being kept.
        const auto f = c.faces.find(face);
        if (f != c.faces.end()) {
            const auto e = f->second.glyphs.find(key);
            if (e != f->second.glyphs.end()) {
                const qint64 more = imageBytes(image) - imageBytes(e->second.colored);
                // Over the limit the image is not kept: calling makeRoom here would clear the maps
                // and with them the entry e points to.
                if (c.bytes + more <= kMaxBytes) {
                    e->second.colored = image;
                    e->second.color = color;
                    c.bytes += more;
                }
            }
        }
    }
    return image;
}

FT_Pos advance(FT_Face face, FT_UInt glyphId, FT_Pos (*compute)(FT_Face, FT_UInt))
{
    if (!cacheable(face))
        return compute(face, glyphId);
    Cache &c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        const auto f = c.faces.find(face);
        if (f != c.faces.end()) {
            const auto a = f->second.advances.find(glyphId);
            if (a != f->second.advances.end())
                return a->second;
        }
    }
    // compute runs without the lock: other threads are not held up, and std::mutex would not allow
    // it to call back into this cache.
    const FT_Pos value = compute(face, glyphId);
    std::lock_guard<std::mutex> lock(c.mutex);
    c.makeRoom(32);
    c.faces[face].advances[glyphId] = value;
    c.bytes += 32;
    return value;
}

void forgetFace(FT_Face face)
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto f = c.faces.find(face);
    if (f == c.faces.end())
        return;
    // Charges come off while the entries still exist, using the 64 and 32 that store and advance
    // added.
    for (const auto &g : f->second.glyphs)
        c.bytes -= imageBytes(g.second.glyph.coverage) + 64 + imageBytes(g.second.colored);
    c.bytes -= qint64(f->second.advances.size()) * 32;
    c.faces.erase(f);
    if (c.bytes < 0)
        c.bytes = 0;
}

} // namespace glyph_cache
