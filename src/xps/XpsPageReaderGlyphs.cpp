// Glyph runs: the font part (de-obfuscated when it is an ".odttf" part), kept in the document
// record's font cache, the glyph layout from Indices and UnicodeString, and the text span
// handed to the page device.
#include "xps/XpsPageReader.h"

#include "core/gfx_memory.h"
#include "core/gfx_string.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_text_span.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"
#include "xps/XpsMarkup.h"
#include "xps/XpsPackage.h"
#include "xps/XpsPageDevice.h"
#include "xps/ZipPackage.h"

#include <freetype/ftadvanc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Largest glyph count one cluster may ask for, and largest run.
constexpr int kMaxClusterGlyphs = 256;
// The limit is tested between clusters, not inside one, so a run may pass it by up to 255 glyphs:
// at 65535 glyphs another cluster of 256 still goes in, which gives 65791.
constexpr int kMaxRunGlyphs = 1 << 16;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNumberChar(char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

const char *readDecimal(const char *s, int *value)
{
    long long v = 0;
    while (isDigit(*s)) {
        // Below the bound v is at most 99999999, so one more digit gives at most 999999999, which
        // fits an int. Further digits are passed over without being counted, which still leaves
        // the reader after the number.
        if (v < 100000000)
            v = v * 10 + (*s - '0');
        ++s;
    }
    *value = int(v);
    return s;
}

// Advances of a glyph as fractions of the em: horizontal and vertical.
void glyphAdvances(gfx_font_t *font, int glyph, float *h, float *v)
{
    *h = 0;
    *v = 0;
    FT_Face face = font ? font->face : nullptr;
    if (!face || glyph < 0)
        return;
    // Unscaled advances come in font units, so dividing by the em makes them independent of the
    // size: 1024 units of a 2048 unit em are 0.5. The 1000 guards the division for faces that
    // state no em.
    const float em = face->units_per_EM > 0 ? float(face->units_per_EM) : 1000.0f;
    FT_Fixed a = 0;
    if (FT_Get_Advance(face, FT_UInt(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &a) == 0)
        *h = float(a) / em;
    if (FT_Get_Advance(face, FT_UInt(glyph),
                       FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_VERTICAL_LAYOUT, &a)
        == 0)
        *v = float(a) / em;
}

} // namespace

// Leaves *value alone when no number stands at s. Empty fields in Indices rely on this: the
// default that the caller put there stays in force.
const char *readIndicesNumber(const char *s, float *value)
{
    char buf[64];
    int n = 0;
    while (isNumberChar(*s)) {
        // Characters beyond 63 are consumed but not stored, which keeps room for the terminator
        // and still moves past an overlong number.
        if (n < 63)
            buf[n++] = *s;
        ++s;
    }
    buf[n] = 0;
    if (n > 0)
        *value = gfx_parse_float(buf);
    return s;
}

// Reads an optional cluster prefix such as "(2:1)", two codes drawn as one glyph. "(3)" sets the
// code count and leaves the glyph count at the caller's value. Zero is stored as written;
// layoutGlyphs brings the counts into range.
const char *readClusterMap(const char *s, int *codeCount, int *glyphCount)
{
    if (*s == '(') {
        ++s;
        s = readDecimal(s, codeCount);
        if (*s == ':') {
            ++s;
            s = readDecimal(s, glyphCount);
        }
        if (*s == ')')
            ++s;
    }
    return s;
}

// An entry without an index, such as ",80", leaves *index as it was. layoutGlyphs passes -1 in and
// takes a remaining -1 as the sign to look the glyph up by its character.
const char *readGlyphIndex(const char *s, int *index)
{
    if (isDigit(*s))
        s = readDecimal(s, index);
    return s;
}

// Reads up to three fields, each led by a comma and possibly empty. For ",55,,10" the advance
// becomes 55, uOffset keeps its value because no number follows the second comma, and vOffset
// becomes 10.
const char *readGlyphMetrics(const char *s, float *advance, float *uOffset, float *vOffset)
{
    if (*s == ',') {
        s = readIndicesNumber(s + 1, advance);
        if (*s == ',') {
            s = readIndicesNumber(s + 1, uOffset);
            if (*s == ',')
                s = readIndicesNumber(s + 1, vOffset);
        }
    }
    return s;
}

void selectPreferredCharmap(gfx_font_t *font)
{
    FT_Face face = font ? font->face : nullptr;
    if (!face)
        return;
    // Pairs of platform and encoding, best first. The outer loop runs over this list and not over
    // the font's maps, so the font's own order has no influence: with (1, 0) and (3, 1) present,
    // (3, 1) wins. Without a match the active map stays.
    static const int pairs[][2] = {{3, 10}, {3, 1}, {3, 5}, {3, 4}, {3, 3}, {3, 2}, {3, 0}, {1, 0}};
    for (const auto &p : pairs) {
        for (int i = 0; i < face->num_charmaps; ++i) {
            FT_CharMap map = face->charmaps[i];
            if (map->platform_id == p[0] && map->encoding_id == p[1]) {
                FT_Set_Charmap(face, map);
                return;
            }
        }
    }
}

int glyphIndexForChar(gfx_font_t *font, int unicode)
{
    FT_Face face = font ? font->face : nullptr;
    if (!face || unicode < 0)
        return 0;
    int gid = int(FT_Get_Char_Index(face, FT_ULong(unicode)));
    // Symbol fonts commonly keep their characters from 0xF000 upwards, so a character that such a
    // map lacks is tried there again: 0x41 becomes 0xF041.
    if (gid == 0 && face->charmap && face->charmap->platform_id == 3
        && face->charmap->encoding_id == 0)
        gid = int(FT_Get_Char_Index(face, FT_ULong(unicode) | 0xF000));
    return gid;
}

// Restores the font bytes in place with a key taken from the part's own file name. The operation
// is an XOR, so a second call on the same bytes would scramble them again; loadFont runs it once
// on a freshly read part.
void deobfuscateFont(package_part_t *part)
{
    if (!part || !part->name)
        return;
    const char *file = std::strrchr(part->name, '/');
    file = file ? file + 1 : part->name;
    unsigned char digits[32];
    int n = 0;
    // Characters that are no hex digits, such as the hyphens of a GUID, are skipped. Stopping at
    // 32 digits keeps the d and f of an ".odttf" extension out of the key once the GUID is
    // complete.
    for (const char *s = file; *s && n < 32; ++s) {
        const char c = *s;
        if (isDigit(c))
            digits[n++] = static_cast<unsigned char>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digits[n++] = static_cast<unsigned char>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digits[n++] = static_cast<unsigned char>(c - 'A' + 10);
    }
    // The key covers the first 32 bytes: a shorter part is no obfuscated font.
    if (n != 32 || part->length < 32)
        return;
    unsigned char key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(digits[2 * i] * 16 + digits[2 * i + 1]);
    // The key runs backwards and serves two blocks: bytes 0 and 16 are combined with key[15],
    // bytes 15 and 31 with key[0].
    for (int i = 0; i < 16; ++i) {
        part->data[i] = char(part->data[i] ^ key[15 - i]);
        part->data[16 + i] = char(part->data[16 + i] ^ key[15 - i]);
    }
}

namespace {

quint32 readU32(const unsigned char *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

void writeU32(unsigned char *p, quint32 v)
{
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

} // namespace

// Rebuilds one face of a collection as a standalone font and puts it in place of the part's bytes.
// The checks come before any change, so on false the part is as it was and still has to be opened
// with its face index; on true the face is number 0.
bool extractCollectionFace(package_part_t *part, int faceIndex)
{
    if (!part || !part->data || faceIndex < 0)
        return false;
    const auto *data = reinterpret_cast<const unsigned char *>(part->data);
    const quint64 length = quint64(part->length);
    if (length < 12 || std::memcmp(data, "ttcf", 4) != 0)
        return false;
    const quint32 fonts = readU32(data + 8);
    if (quint64(faceIndex) >= fonts || 12 + 4 * (quint64(faceIndex) + 1) > length)
        return false;
    // The face's table directory; its tables lie anywhere in the collection.
    const quint64 directory = readU32(data + 12 + 4 * quint64(faceIndex));
    if (directory + 12 > length)
        return false;
    const int tables = (data[directory + 4] << 8) | data[directory + 5];
    const quint64 header = 12 + 16 * quint64(tables);
    if (tables == 0 || directory + header > length)
        return false;
    quint64 total = header;
    for (int i = 0; i < tables; ++i) {
        const unsigned char *record = data + directory + 12 + 16 * i;
        const quint64 offset = readU32(record + 8), size = readU32(record + 12);
        if (offset > length || size > length - offset)
            return false;
        total += (size + 3) & ~quint64(3);
    }
    // Tables that share bytes are counted once for each record. The limit also bounds the
    // allocation and keeps the total inside the int of part->length.
    if (total > length)
        return false; // a face never holds more than its collection
    auto *out = static_cast<unsigned char *>(gfx_malloc(size_t(total) + 1));
    std::memset(out, 0, size_t(total) + 1);
    std::memcpy(out, data + directory, size_t(header));
    quint64 at = header;
    for (int i = 0; i < tables; ++i) {
        unsigned char *record = out + 12 + 16 * i;
        // The copied record still holds the offset into the collection, so it must be read before
        // writeU32 replaces it with the new place.
        const quint64 offset = readU32(record + 8), size = readU32(record + 12);
        std::memcpy(out + at, data + offset, size_t(size));
        writeU32(record + 8, quint32(at));
        at += (size + 3) & ~quint64(3);
    }
    // The old buffer is the source of the copies above, so it can be freed only now.
    std::free(part->data);
    part->data = reinterpret_cast<char *>(out);
    part->length = int(total);
    return true;
}

// Walks UnicodeString and Indices side by side, one cluster at a time, until both are used up, and
// returns a span the caller frees. With "(2:1)57,80;" and "fix" at size 10, glyph 57 stands for f
// and i and moves the pen by 8; x has no entry left and is looked up by its character.
gfx_text_span_t *layoutGlyphs(gfx_font_t *font, float size, float originX, float originY,
                              bool sideways, int bidiLevel, const char *indices,
                              const char *unicode)
{
    const char *us = unicode ? unicode : "";
    // A leading "{}" is the markup's escape for text that begins with a brace; it is not part of
    // the text.
    if (us[0] == '{' && us[1] == '}')
        us += 2;
    int remaining = int(std::strlen(us));
    const char *is = indices ? indices : "";
    gfx_matrix_t tm = gfx_matrix_scale(size, -size);
    if (sideways)
        tm = gfx_matrix_concat(gfx_matrix_scale(-size, size), gfx_matrix_rotate(90));
    gfx_text_span_t *span = gfx_text_span_create(font, tm, sideways ? 1 : 0);
    const bool rtl = (bidiLevel & 1) != 0;
    const FT_Face face = font ? font->face : nullptr;
    const float em = face && face->units_per_EM > 0 ? float(face->units_per_EM) : 1000.0f;
    const float ascender = face ? float(face->ascender) / em : 0.8f;
    float pen = originX;
    while ((remaining > 0 || *is) && span->count < kMaxRunGlyphs) {
        const char *isBefore = is;
        const int remainingBefore = remaining;
        int codeCount = 1, glyphCount = 1;
        if (*is)
            is = readClusterMap(is, &codeCount, &glyphCount);
        // Brings counts such as the 0 of "(0:1)" or an oversized number into 1 to 256, so a pass
        // takes at least one code and places at least one glyph.
        codeCount = std::max(1, std::min(codeCount, kMaxClusterGlyphs));
        glyphCount = std::max(1, std::min(glyphCount, kMaxClusterGlyphs));
        // The glyphs of a cluster share one code, the last one the cluster takes from the text;
        // '?' stands in once the text has run out.
        int c = '?';
        if (remaining > 0) {
            for (int k = 0; k < codeCount && remaining > 0; ++k) {
                int cp = 0;
                const int used = gfx_utf8_decode(&cp, us, remaining);
                us += used;
                remaining -= used;
                c = cp;
            }
        }
        for (int k = 0; k < glyphCount; ++k) {
            int gid = -1;
            if (*is)
                is = readGlyphIndex(is, &gid);
            if (gid < 0)
                gid = glyphIndexForChar(font, c);
            float hadv = 0, vadv = 0;
            glyphAdvances(font, gid, &hadv, &vadv);
            // Indices gives advances in hundredths of the em, so the font's own advance is brought
            // to that unit first: 0.6 becomes 60. It is the default that readGlyphMetrics may
            // overwrite.
            float advance = sideways ? vadv * 100 : hadv * 100;
            if (rtl && !sideways)
                advance = -advance;
            float uOffset = 0, vOffset = 0;
            if (*is)
                is = readGlyphMetrics(is, &advance, &uOffset, &vOffset);
            // Consumed for each glyph, not each cluster, so "(1:2)5;6" gives glyphs 5 and 6 to the
            // same character.
            if (*is == ';')
                ++is;
            // In right-to-left text the pen stands at the glyph's right edge, so the glyph starts
            // its own width further left: an advance of 0.5 em at size 12 gives -6.
            float u = rtl ? -(hadv * 100) - uOffset : uOffset;
            float v = vOffset;
            u *= size / 100;
            v *= size / 100;
            float x = pen + u;
            float y = originY - v;
            if (sideways) {
                x += size * ascender;
                y += size * hadv / 2;
            }
            gfx_text_span_add_glyph(span, gid, c, x, y, 0);
            pen += advance * size / 100;
        }
        // Indices text that none of the readers takes is skipped, so the loop always moves.
        if (is == isBefore && remaining == remainingBefore && *is)
            ++is;
    }
    return span;
}

// Returns a reference the caller must drop, or null when the part cannot be read or opened as a
// font. A failure is not cached, so the next run with that font reads the part again.
gfx_font_t *XpsPageReader::loadFont(const char *partName, int faceIndex)
{
    // Faces of one collection are fonts of their own: the cache and the document know a
    // face other than the first by the package entry's name with "#N".
    QByteArray key(partName);
    if (faceIndex > 0)
        key += "#" + QByteArray::number(faceIndex);
    for (xps_font_cache_t *e = m_doc->font_table; e; e = e->next) {
        if (part_name_compare(e->name, key.constData()) == 0) {
            gfx_object_keep(e->font);
            return e->font;
        }
    }
    package_part_t *part = m_package->readPart(partName);
    if (!part)
        return nullptr;
    // Has to come before the collection test and the font creation, since both look at the first
    // bytes, which are the scrambled ones.
    if (std::strstr(partName, ".odttf") || std::strstr(partName, ".ODTTF"))
        deobfuscateFont(part);
    // The face is taken out of its collection, so that it is laid out and drawn (and
    // saved) from a program of its own, not the collection's first face.
    if (faceIndex > 0 && extractCollectionFace(part, faceIndex))
        faceIndex = 0;
    gfx_font_t *font = nullptr;
    // Taken after the extraction, which may have replaced the part's buffer.
    auto *data = reinterpret_cast<unsigned char *>(part->data);
    if (gfx_font_create_from_memory(&font, data, part->length, faceIndex) != 0 || !font) {
        package_part_free(part);
        return nullptr;
    }
    // The font keeps the bytes and frees them with the face.
    font->data = data;
    font->data_length = part->length;
    // Cleared so that freeing the part does not free the bytes the font now holds.
    part->data = nullptr;
    package_part_free(part);
    gfx_copy_string(font->second_name, key.constData(), sizeof(font->second_name));
    selectPreferredCharmap(font);
    auto *entry = static_cast<xps_font_cache_t *>(gfx_malloc(sizeof(xps_font_cache_t)));
    entry->name = gfx_strdup(key.constData());
    entry->font = font; // the cache holds the reference made at creation
    entry->next = m_doc->font_table;
    m_doc->font_table = entry;
    // A second reference, for the caller, beside the one the cache holds.
    gfx_object_keep(font);
    return font;
}

// Draws one run: resolves its attributes and property elements, loads the font, lays the glyphs
// out and paints them in a plain colour or through a brush. Once the font is loaded there is no
// early return, so the clip, the span and the font reference are released at the end.
void XpsPageReader::drawGlyphs(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                               xml_node_t *element)
{
    const char *bidi = xml_node_attr(element, "BidiLevel");
    const char *fill = xml_node_attr(element, "Fill");
    const char *fontUri = xml_node_attr(element, "FontUri");
    const char *emSize = xml_node_attr(element, "FontRenderingEmSize");
    const char *sidewaysText = xml_node_attr(element, "IsSideways");
    const char *mask = xml_node_attr(element, "OpacityMask");
    const char *transform = xml_node_attr(element, "RenderTransform");
    const char *clip = xml_node_attr(element, "Clip");
    const char *originX = xml_node_attr(element, "OriginX");
    const char *originY = xml_node_attr(element, "OriginY");
    const char *indices = xml_node_attr(element, "Indices");
    const char *unicode = xml_node_attr(element, "UnicodeString");
    xml_node_t *transformElement = nullptr;
    xml_node_t *maskElement = nullptr;
    xml_node_t *clipElement = nullptr;
    xml_node_t *fillElement = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (xml_named(c, "Glyphs.RenderTransform"))
            transformElement = c->first_child;
        else if (xml_named(c, "Glyphs.OpacityMask"))
            maskElement = c->first_child;
        else if (xml_named(c, "Glyphs.Clip"))
            clipElement = c->first_child;
        else if (xml_named(c, "Glyphs.Fill"))
            fillElement = c->first_child;
    }
    char fillBase[1024];
    char maskBase[1024];
    gfx_copy_string(fillBase, base, sizeof(fillBase));
    gfx_copy_string(maskBase, base, sizeof(maskBase));
    resource_resolve_attr(dict, &transform, &transformElement, nullptr);
    resource_resolve_attr(dict, &clip, &clipElement, nullptr);
    resource_resolve_attr(dict, &fill, &fillElement, fillBase);
    resource_resolve_attr(dict, &mask, &maskElement, maskBase);
    if (!emSize || !fontUri || !originX || !originY || (!indices && !unicode))
        return;
    const bool sideways = sidewaysText && std::strcmp(sidewaysText, "true") == 0;
    const int bidiLevel = bidi ? std::atoi(bidi) : 0;

    char partName[1024];
    part_name_resolve(partName, base, fontUri, sizeof(partName));
    // The font address may end in "#N" for a face of a collection. The ending is cut off for the
    // part lookup; a negative number, or text that is no number, gives face 0.
    int faceIndex = 0;
    if (char *hash = std::strrchr(partName, '#')) {
        faceIndex = std::atoi(hash + 1);
        *hash = 0;
        if (faceIndex < 0)
            faceIndex = 0;
    }
    gfx_font_t *font = loadFont(partName, faceIndex);
    if (!font)
        return;

    gfx_matrix_t m = ctm;
    if (transform || transformElement) {
        gfx_matrix_t t = gfx_identity;
        if (transform)
            matrix_from_text(transform, &t);
        if (transformElement)
            matrix_from_element(transformElement, &t);
        m = gfx_matrix_concat(t, ctm);
    }
    const bool clipped = clip || clipElement;
    if (clipped)
        pushClipGeometry(m, dict, clip, clipElement);

    const float size = gfx_parse_float(emSize);
    gfx_text_span_t *span
        = layoutGlyphs(font, size, gfx_parse_float(originX), gfx_parse_float(originY), sideways,
                       bidiLevel, indices, unicode);
    // Called before the fill is looked at, so runs that paint nothing are reported as well.
    if (onGlyphRun)
        onGlyphRun(span, m, partName);
    const gfx_rect_t area = gfx_text_span_bounds(span, m);
    noteLink(element, area);
    // -1 marks a brush without Opacity; a given value replaces the alpha in values[0].
    float fillAlpha = -1;
    if (xml_named(fillElement, "SolidColorBrush")) {
        fill = xml_node_attr(fillElement, "Color");
        if (const char *o = xml_node_attr(fillElement, "Opacity"))
            fillAlpha = gfx_parse_float(o);
        fillElement = nullptr;
    }
    if (fill) {
        gfx_colorspace_t *cs = nullptr;
        float values[32];
        color_from_text(fill, &cs, values);
        if (fillAlpha >= 0)
            values[0] = fillAlpha;
        context_set_color(m_doc, cs, values);
        m_device->drawGlyphRun(span, m, m_doc->colorspace, m_doc->color, m_doc->alpha);
    }
    if (fillElement) {
        // A brush too costly to tile paints the glyphs in one colour instead.
        const brush_target_t outerTarget = m_brushTarget;
        m_brushTarget = brush_target_t();
        m_brushTarget.span = span;
        m_brushTarget.matrix = m;
        applyBrush(m, area, fillBase, dict, fillElement);
        // The target points at this span, so the outer one must be back in place before the span
        // is freed.
        m_brushTarget = outerTarget;
    }
    gfx_text_span_free(span);
    if (clipped)
        m_device->popClip();
    gfx_font_drop(font);
}
