#include "interpreter/PdfFontInfo.h"

#include "core/gfx_memory.h"
#include "interpreter/CMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

pdf_font_info_t *pdf_font_info_create()
{
    auto *info = static_cast<pdf_font_info_t *>(gfx_malloc(sizeof(pdf_font_info_t)));
    std::memset(info, 0, sizeof(pdf_font_info_t));
    info->refs = 1;
    info->hmtxDefault = {0, 0xffff, 1000};
    info->vmtxDefault = {0, 0xffff, 0, 880, -1000};
    return info;
}

void pdf_font_info_keep(pdf_font_info_t *info)
{
    if (info)
        ++info->refs;
}

void pdf_font_info_release(pdf_font_info_t *info)
{
    if (!info || --info->refs > 0)
        return;
    gfx_font_drop(info->font);
    gfx_font_drop(info->fallbackFont);
    if (info->encoding)
        info->encoding->release();
    if (info->unicodeGlyphMap)
        info->unicodeGlyphMap->release();
    if (info->toUnicode)
        info->toUnicode->release();
    std::free(info->cidToGlyph);
    std::free(info->codeToUnicode);
    std::free(info->hmtx);
    std::free(info->vmtx);
    std::free(info);
}

namespace {

// Width tables of CID fonts list one entry a code and may hold tens of thousands: grow by
// half each time, so that adding them stays linear.
int nextMetricsCapacity(int capacity)
{
    return capacity < 16 ? 16 : capacity + capacity / 2;
}

} // namespace

float pdf_font_info_width_value(double value)
{
    return std::isfinite(value) ? float(std::clamp(value, -1e7, 1e7)) : 0.0f;
}

void pdf_font_info_add_width_range(pdf_font_info_t *info, int first, int last, float width)
{
    if (info->hmtxCount + 1 >= info->hmtxCapacity) {
        info->hmtxCapacity = nextMetricsCapacity(info->hmtxCapacity);
        info->hmtx = static_cast<pdf_width_entry_t *>(
            gfx_realloc_array(info->hmtx, info->hmtxCapacity, sizeof(pdf_width_entry_t)));
    }
    info->hmtx[info->hmtxCount++] = {uint16_t(first), uint16_t(last), width};
}

void pdf_font_info_add_vertical_range(pdf_font_info_t *info, int first, int last, int x, int y,
                                      int w)
{
    if (info->vmtxCount + 1 >= info->vmtxCapacity) {
        info->vmtxCapacity = nextMetricsCapacity(info->vmtxCapacity);
        info->vmtx = static_cast<pdf_vertical_entry_t *>(
            gfx_realloc_array(info->vmtx, info->vmtxCapacity, sizeof(pdf_vertical_entry_t)));
    }
    info->vmtx[info->vmtxCount++]
        = {uint16_t(first), uint16_t(last), int16_t(x), int16_t(y), int16_t(w)};
}

void pdf_font_info_sort_metrics(pdf_font_info_t *info, bool vertical)
{
    if (vertical)
        std::stable_sort(info->vmtx, info->vmtx + info->vmtxCount,
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::stable_sort(info->hmtx, info->hmtx + info->hmtxCount,
                         [](const auto &a, const auto &b) { return a.first < b.first; });
}

namespace {

// Binary search over entries sorted by first CID; entries may overlap, so the search
// narrows to the last entry starting at or before cid and then looks back for one that
// still covers it.
template<typename Entry> const Entry *findEntry(const Entry *entries, int count, int cid)
{
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (cid < entries[mid].first)
            hi = mid - 1;
        else if (cid > entries[mid].last)
            lo = mid + 1;
        else
            return &entries[mid];
    }
    return nullptr;
}

} // namespace

pdf_width_entry_t pdf_font_info_width_of(const pdf_font_info_t *info, int cid)
{
    if (const pdf_width_entry_t *e = findEntry(info->hmtx, info->hmtxCount, cid))
        return *e;
    return info->hmtxDefault;
}

pdf_vertical_entry_t pdf_font_info_vertical_of(const pdf_font_info_t *info, int cid)
{
    if (const pdf_vertical_entry_t *e = findEntry(info->vmtx, info->vmtxCount, cid))
        return *e;
    pdf_vertical_entry_t v = info->vmtxDefault;
    v.x = int16_t(gfx_float_to_int_saturated(pdf_font_info_width_of(info, cid).width / 2));
    return v;
}

int fontCharIndexOf(FT_Face face, int unicode)
{
    if (!face)
        return 0;
    int glyph = int(FT_Get_Char_Index(face, FT_ULong(unicode)));
    if (glyph == 0)
        glyph = int(FT_Get_Char_Index(face, FT_ULong(0xf000 + unicode)));
    if (glyph == 0 && unicode == 0x22ef)
        glyph = int(FT_Get_Char_Index(face, 0x2026));
    return glyph;
}

namespace {

// Punctuation whose shape turns in vertical writing, with the Unicode character of its
// vertical form, sorted by the first.
struct VerticalForm
{
    uint16_t horizontal;
    uint16_t vertical;
};
constexpr VerticalForm verticalForms[] = {
    {0x2013, 0xfe32}, {0x2014, 0xfe31}, {0x2025, 0xfe30}, {0x2026, 0xfe19}, {0x3001, 0xfe11},
    {0x3002, 0xfe12}, {0x3008, 0xfe3f}, {0x3009, 0xfe40}, {0x300a, 0xfe3d}, {0x300b, 0xfe3e},
    {0x300c, 0xfe41}, {0x300d, 0xfe42}, {0x300e, 0xfe43}, {0x300f, 0xfe44}, {0x3010, 0xfe3b},
    {0x3011, 0xfe3c}, {0x3014, 0xfe39}, {0x3015, 0xfe3a}, {0x3016, 0xfe17}, {0x3017, 0xfe18},
    {0xff01, 0xfe15}, {0xff08, 0xfe35}, {0xff09, 0xfe36}, {0xff0c, 0xfe10}, {0xff1a, 0xfe13},
    {0xff1b, 0xfe14}, {0xff1f, 0xfe16}, {0xff3f, 0xfe33}, {0xff5b, 0xfe37}, {0xff5d, 0xfe38},
};

int verticalFormOf(int unicode)
{
    const VerticalForm *end = std::end(verticalForms);
    const VerticalForm *it
        = std::lower_bound(std::begin(verticalForms), end, unicode,
                           [](const VerticalForm &f, int u) { return int(f.horizontal) < u; });
    return it != end && it->horizontal == unicode ? it->vertical : 0;
}

} // namespace

int pdf_font_info_glyph_of(const pdf_font_info_t *info, int cid)
{
    if (!info->font || !info->font->face)
        return cid;
    if (info->unicodeGlyphMap) {
        const int u = info->unicodeGlyphMap->lookup(cid);
        // A substitute face is found through Unicode, which names the horizontal shape of
        // brackets and punctuation: vertical text takes their vertical forms where the face
        // has them.
        if (info->wmode == 1) {
            const int v = verticalFormOf(u);
            const int glyph = v ? fontCharIndexOf(info->font->face, v) : 0;
            if (glyph)
                return glyph;
        }
        return fontCharIndexOf(info->font->face, u < 0 ? 0 : u);
    }
    if (info->cidToGlyph) {
        // A CID past the table has no glyph of its own: it shows the missing glyph.
        if (cid < 0 || cid >= info->cidToGlyphLength)
            return 0;
        return info->cidToGlyph[cid];
    }
    return cid;
}

int pdf_font_info_fallback_glyph_of(const pdf_font_info_t *info, int cid)
{
    if (!info->fallbackFont || !info->fallbackFont->face || !info->unicodeGlyphMap)
        return 0;
    const int u = info->unicodeGlyphMap->lookup(cid);
    return u > 0 ? fontCharIndexOf(info->fallbackFont->face, u) : 0;
}
