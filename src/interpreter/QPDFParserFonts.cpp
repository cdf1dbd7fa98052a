#include "interpreter/QPDFParserFonts.h"

#include "core/DebugLog.h"
#include "core/gfx_geometry.h"
#include "core/gfx_memory.h"
#include "core/gfx_string.h"
#include "graphics/font_face.h"
#include "interpreter/CMap.h"
#include "interpreter/GlyphNames.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"

#include FT_CID_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Embedded CMaps that name their parent through /UseCMap: chains are cut at this depth.
constexpr int maxEmbeddedCMapDepth = 8;

int intOf(const PdfObject *object)
{
    return object && object->IsNumber() ? gfx_float_to_int_saturated(object->NumberOf()) : 0;
}

float floatOf(const PdfObject *object)
{
    return object && object->IsNumber() ? float(object->NumberOf()) : 0.0f;
}

// Whether the array, or an array nested in it down to depth levels, holds a reference.
bool holdsReference(const PdfObject *array, int depth)
{
    for (int i = 0; i < PdfObject::ArrayLength(array); ++i) {
        const PdfObject *item = array->GetItem(i);
        if (item && item->IsReference())
            return true;
        if (depth > 0 && item && item->type == PdfTypeArray && holdsReference(item, depth - 1))
            return true;
    }
    return false;
}

// Replaces the references among the array's items (and those of arrays nested down to depth
// levels) by the objects they name; an unreadable one becomes null.
void resolveArrayItems(PdfParser *parser, PdfArray *array, int depth)
{
    for (PdfObject *&item : array->items) {
        if (item && item->IsReference()) {
            PdfObject *target = parser->Resolve(item);
            if (target && !target->callerOwns)
                target = PdfObject::Clone(target);
            delete item;
            item = target ? target : new PdfNull;
            item->callerOwns = false;
        }
        if (depth > 0 && item && item->type == PdfTypeArray)
            resolveArrayItems(parser, static_cast<PdfArray *>(item), depth - 1);
    }
}

} // namespace

PdfFontLoader::PdfFontLoader(PdfParser *parser, const QString &resourceDir,
                             const SysFontList *systemFonts, int sourcePage)
    : m_parser(parser)
    , m_resourceDir(resourceDir)
    , m_systemFonts(systemFonts)
    , m_sourcePage(sourcePage)
{
}

PdfFontLoader::~PdfFontLoader()
{
    releaseGlyphFonts();
}

QByteArray PdfFontLoader::keyText(PdfObject *dict, const char *key)
{
    PdfObjectHolder value(m_parser->Resolve(PdfObject::Lookup(dict, QString::fromLatin1(key))));
    if (!value || !PdfObject::IsNameOrString(value.get()))
        return QByteArray();
    return PdfObject::TextOf(value.get()).toLatin1();
}

PdfObject *PdfFontLoader::resolveNumberArray(PdfObject *value)
{
    PdfObjectHolder resolved(m_parser ? m_parser->Resolve(value) : value);
    // Width arrays nest one level ([c [w1 w2 ...]]); a nested array named by reference is
    // resolved and its items too.
    constexpr int nesting = 1;
    if (!m_parser || !resolved || resolved->type != PdfTypeArray
        || !holdsReference(resolved.get(), nesting))
        return resolved.take();
    PdfObject *copy = resolved->callerOwns ? resolved.take() : PdfObject::Clone(resolved.get());
    copy->callerOwns = true;
    resolveArrayItems(m_parser, static_cast<PdfArray *>(copy), nesting);
    return copy;
}

QByteArray PdfFontLoader::streamData(PdfObject *stream)
{
    QByteArray bytes;
    if (stream && stream->IsStream())
        static_cast<PdfStream *>(stream)->GetData(bytes);
    return bytes;
}

int PdfFontLoader::load_font(pdf_font_info_t **out, PdfObject *fontDict)
{
    *out = nullptr;
    if (!fontDict || !fontDict->IsDictOrStream()) {
        debugLog("error load_font type:");
        return -1;
    }
    PdfObject *subtypeValue = PdfObject::Lookup(fontDict, "Subtype");
    const QByteArray subtype = PdfObject::IsNameOrString(subtypeValue)
        ? PdfObject::TextOf(subtypeValue).toLatin1()
        : QByteArray();
    int result;
    if (subtype == "Type0")
        result = loadType0Font(out, fontDict);
    else if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType")
        result = loadSimpleFont(out, fontDict);
    else if (subtype == "Type3")
        result = loadType3Font(out, fontDict);
    else if (PdfObject::Lookup(fontDict, "CharProcs"))
        result = loadType3Font(out, fontDict);
    else if (PdfObject::Lookup(fontDict, "DescendantFonts"))
        result = loadType0Font(out, fontDict);
    else
        result = loadSimpleFont(out, fontDict);
    if (result != 0) {
        *out = nullptr;
        debugLog("error load_font type:" + QString::fromLatin1(subtype));
    }
    return result;
}

int PdfFontLoader::loadFontDescriptor(pdf_font_info_t *info, PdfObject *descriptor,
                                      const QByteArray &collection, const QByteArray &baseFont)
{
    QByteArray fontName = baseFont;
    if (PdfObject *nameValue = PdfObject::Lookup(descriptor, "FontName")) {
        PdfObjectHolder resolved(m_parser->Resolve(nameValue));
        fontName = PdfObject::IsNameOrString(resolved.get())
            ? PdfObject::TextOf(resolved.get()).toLatin1()
            : QByteArray();
    }
    {
        PdfObjectHolder flags(m_parser->Resolve(PdfObject::Lookup(descriptor, "Flags")));
        info->flags = intOf(flags.get());
    }
    struct Field
    {
        const char *key;
        float *target;
    } fields[] = {{"ItalicAngle", &info->italicAngle}, {"Ascent", &info->ascent},
                  {"Descent", &info->descent},         {"CapHeight", &info->capHeight},
                  {"XHeight", &info->xHeight},         {"MissingWidth", &info->missingWidth}};
    for (const Field &f : fields) {
        PdfObjectHolder v(m_parser->Resolve(PdfObject::Lookup(descriptor, f.key)));
        *f.target = floatOf(v.get());
    }

    PdfObject *program = nullptr;
    for (const char *key : {"FontFile", "FontFile2", "FontFile3"}) {
        program = PdfObject::Lookup(descriptor, key);
        if (program)
            break;
    }
    const bool embedded
        = program && program->IsReference() && loadEmbeddedFontProgram(info, program) == 0;
    if (!embedded && substituteFont(info, fontName, baseFont, collection) != 0)
        return -1;
    if (info->font)
        gfx_copy_string(info->font->second_name, fontName.constData(),
                        sizeof(info->font->second_name));
    return 0;
}

int PdfFontLoader::loadEmbeddedFontProgram(pdf_font_info_t *info, PdfObject *reference)
{
    PdfObjectHolder stream(m_parser->Resolve(reference));
    if (!stream || !stream->IsStream())
        return -1;
    const QByteArray bytes = streamData(stream.get());
    if (bytes.isEmpty())
        return -1;
    auto *data = static_cast<unsigned char *>(gfx_malloc(size_t(bytes.size())));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    gfx_font_t *font = nullptr;
    if (gfx_font_create_from_memory(&font, data, int(bytes.size()), 0) != 0) {
        std::free(data);
        return -1;
    }
    font->data = data;
    font->data_length = int(bytes.size());
    gfx_font_drop(info->font);
    info->font = font;
    info->embedded = 1;
    return 0;
}

int PdfFontLoader::loadType0Font(pdf_font_info_t **out, PdfObject *fontDict)
{
    *out = nullptr;
    PdfObjectHolder descendants(m_parser->Resolve(PdfObject::Lookup(fontDict, "DescendantFonts")));
    if (!descendants)
        return -1;
    PdfObject *first = descendants->type == PdfTypeArray ? descendants->GetItem(0) : nullptr;
    PdfObjectHolder descendant(m_parser->Resolve(first));
    if (!descendant || !descendant->IsDictOrStream())
        return -1;
    PdfObjectHolder subtype(m_parser->Resolve(PdfObject::Lookup(descendant.get(), "Subtype")));
    PdfObjectHolder encoding(m_parser->Resolve(PdfObject::Lookup(fontDict, "Encoding")));
    PdfObjectHolder toUnicode(m_parser->Resolve(PdfObject::Lookup(fontDict, "ToUnicode")));
    if (!subtype || !encoding || !PdfObject::IsNameOrString(subtype.get()))
        return -1;
    const QString kind = PdfObject::TextOf(subtype.get());
    if (kind != "CIDFontType0" && kind != "CIDFontType2")
        return -1;
    if (loadCidFont(out, descendant.get(), encoding.get(), toUnicode.get()) != 0)
        return -1;
    // The font is known by the composite font's own /BaseFont (the name readers list for
    // it), not by its descendant's, which may be spelled otherwise; a save keeps that name.
    const QByteArray baseFont = keyText(fontDict, "BaseFont");
    if (*out && (*out)->font && !baseFont.isEmpty())
        gfx_copy_string((*out)->font->second_name, baseFont.constData(),
                        sizeof((*out)->font->second_name));
    return 0;
}

namespace {

// Highest CID a CID-keyed program's charset may name (CIDs are 16-bit in a PDF CID font).
constexpr int maxCharsetCid = 0xffff;

// FreeType reaches the glyphs of a bare CID-keyed CFF program by CID, but those of one wrapped
// in an OpenType (OTTO) file by glyph index. For the wrapped kind the CIDs the text shows are
// mapped to glyph indices through the program's charset, so a subset whose glyphs are not in
// CID order still draws the right shapes. Any other program is left as it is (CID = glyph).
void mapCidsThroughCharset(pdf_font_info_t *info)
{
    FT_Face face = info->font->face;
    const char *format = face ? FT_Get_Font_Format(face) : nullptr;
    if (!format || !FT_IS_SFNT(face) || std::strcmp(format, "CFF") != 0)
        return;
    std::vector<uint16_t> glyphs;
    for (FT_Long gid = 1; gid < face->num_glyphs && gid <= 0xffff; ++gid) {
        FT_UInt cid = 0;
        // A name-keyed program has no CIDs: FreeType refuses the first glyph already.
        if (FT_Get_CID_From_Glyph_Index(face, FT_UInt(gid), &cid) != 0)
            return;
        if (cid == 0 || cid > FT_UInt(maxCharsetCid))
            continue;
        if (cid >= glyphs.size())
            glyphs.resize(size_t(cid) + 1, 0);
        if (!glyphs[cid])
            glyphs[cid] = uint16_t(gid);
    }
    if (glyphs.empty())
        return;
    info->cidToGlyphLength = int(glyphs.size());
    info->cidToGlyph = static_cast<uint16_t *>(gfx_malloc_array(info->cidToGlyphLength, 2));
    std::memcpy(info->cidToGlyph, glyphs.data(), glyphs.size() * 2);
}

} // namespace

int PdfFontLoader::loadCidFont(pdf_font_info_t **out, PdfObject *descendant, PdfObject *encoding,
                               PdfObject *toUnicode)
{
    *out = nullptr;
    PdfObjectHolder subtype(m_parser->Resolve(PdfObject::Lookup(descendant, "Subtype")));
    const bool isType2 = PdfObject::IsNameOrString(subtype.get())
        && PdfObject::TextOf(subtype.get()) == QLatin1String("CIDFontType2");
    const QByteArray baseFont = keyText(descendant, "BaseFont");
    PdfObjectHolder systemInfo(m_parser->Resolve(PdfObject::Lookup(descendant, "CIDSystemInfo")));
    if (!systemInfo || !systemInfo->IsDictOrStream())
        return -1;
    const QByteArray collection
        = (keyText(systemInfo.get(), "Registry") + "-" + keyText(systemInfo.get(), "Ordering"))
              .left(255);
    PdfObjectHolder descriptor(m_parser->Resolve(PdfObject::Lookup(descendant, "FontDescriptor")));
    pdf_font_info_t *info = pdf_font_info_create();
    auto fail = [&]() {
        pdf_font_info_release(info);
        return -1;
    };
    if (descriptor && descriptor->IsDictOrStream()) {
        if (loadFontDescriptor(info, descriptor.get(), collection, baseFont) != 0)
            return fail();
    } else {
        // Files in the wild omit the descriptor of a non-embedded CID font; its text is
        // still shown with the collection's substitute rather than dropped.
        if (substituteFont(info, baseFont, baseFont, collection) != 0)
            return fail();
        gfx_copy_string(info->font->second_name, baseFont.constData(),
                        sizeof(info->font->second_name));
    }
    const int format = info->font ? fontFaceFormatOf(info->font->face) : 0;

    cmap_table_t *cmap = nullptr;
    if (PdfObject::IsNameOrString(encoding)) {
        const QString name = PdfObject::TextOf(encoding);
        if (name == "Identity-H")
            cmap = createIdentityCMap(0, 2);
        else if (name == "Identity-V")
            cmap = createIdentityCMap(1, 2);
        else if (loadSystemCMap(name, &cmap) != 0)
            return fail();
    } else if (encoding && (encoding->IsStream() || encoding->IsReference())) {
        if (loadEmbeddedCMap(encoding, &cmap) != 0)
            return fail();
        // The map's text may name a predefined parent with the usecmap operator (the
        // stream's /UseCMap, when it has one, decided already); a name the folder lacks
        // leaves the map as it is.
        cmap_table_t *named = nullptr;
        const QString parent = QString::fromLatin1(cmap->usecmap);
        if (!cmap->parent && !parent.isEmpty()) {
            if (parent == "Identity-H" || parent == "Identity-V")
                named = createIdentityCMap(parent.endsWith('V'), 2);
            else if (loadSystemCMap(parent, &named) != 0)
                named = nullptr;
        }
        if (named) {
            cmap->setUseCMap(named);
            named->release();
        }
    } else {
        debugLog("error: font missing encoding");
        return fail();
    }
    info->encoding = cmap;
    info->wmode = cmap->wmode;

    bool unicodeMapStep = true;
    // The CID-to-glyph map belongs to the CIDFontType2 dictionary, whatever program the file
    // embeds: a TrueType-flavoured font may carry an OpenType CFF program whose glyphs are
    // still reached through the map. A TrueType program under a CIDFontType0 dictionary takes
    // it as well.
    if (format == 2 || isType2) {
        PdfObject *mapValue = PdfObject::Lookup(descendant, "CIDToGIDMap");
        PdfObjectHolder map(m_parser->Resolve(mapValue));
        if (map && map->IsStream()) {
            const QByteArray bytes = streamData(map.get());
            const int length = int(bytes.size() / 2);
            info->cidToGlyphLength = length;
            info->cidToGlyph = static_cast<uint16_t *>(gfx_malloc_array(length, 2));
            const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
            for (int i = 0; i < length; ++i)
                info->cidToGlyph[i] = uint16_t(b[2 * i] << 8 | b[2 * i + 1]);
            if (mapValue->IsReference())
                unicodeMapStep = false;
        }
    }
    if (!info->cidToGlyph && info->embedded && info->font)
        mapCidsThroughCharset(info);
    if (unicodeMapStep && info->font && info->font->substitute) {
        if (FT_Select_Charmap(info->font->face, FT_ENCODING_UNICODE) != 0)
            return fail();
        static const char *const collections[]
            = {"Adobe-CNS1", "Adobe-GB1", "Adobe-Japan1", "Adobe-Japan2", "Adobe-Korea1"};
        for (const char *c : collections) {
            if (collection != c)
                continue;
            if (loadSystemCMap(QString::fromLatin1(collection) + "-UCS2", &info->unicodeGlyphMap)
                != 0) {
                debugLog("cannot load system cmap");
                return fail();
            }
        }
        // The CJK substitute lacks Latin letters: they are drawn from the Latin substitute,
        // so that they show and are saved as text rather than as the missing glyph.
        if (info->unicodeGlyphMap) {
            info->fallbackFont = readFontFile(m_resourceDir + "fonts/droid/DroidSans.ttf");
            if (info->fallbackFont
                && FT_Select_Charmap(info->fallbackFont->face, FT_ENCODING_UNICODE) != 0) {
                gfx_font_drop(info->fallbackFont);
                info->fallbackFont = nullptr;
            }
        }
    }

    if (!(collection == "Adobe-Identity" && !(toUnicode && toUnicode->IsStream()))) {
        if (loadToUnicode(info, nullptr, collection, toUnicode) != 0)
            debugLog("cannot load ToUnicode");
    }

    PdfObjectHolder dw(m_parser->Resolve(PdfObject::Lookup(descendant, "DW")));
    info->hmtxDefault.width
        = dw && dw->IsNumber() ? pdf_font_info_width_value(dw->NumberOf()) : 1000;

    PdfObjectHolder widths(resolveNumberArray(PdfObject::Lookup(descendant, "W")));
    if (widths && widths->type == PdfTypeArray) {
        const int n = widths->ArraySize();
        int i = 0;
        while (i < n) {
            const int c = intOf(widths->GetItem(i));
            PdfObject *next = widths->GetItem(i + 1);
            if (next && next->type == PdfTypeArray) {
                const int k = next->ArraySize();
                for (int j = 0; j < k && c + j <= 0xffff; ++j)
                    pdf_font_info_add_width_range(
                        info, c + j, c + j, pdf_font_info_width_value(floatOf(next->GetItem(j))));
                i += 2;
            } else {
                pdf_font_info_add_width_range(
                    info, c, intOf(next),
                    pdf_font_info_width_value(floatOf(widths->GetItem(i + 2))));
                i += 3;
            }
        }
        pdf_font_info_sort_metrics(info, false);
    }

    if (info->wmode == 1) {
        PdfObjectHolder dw2(resolveNumberArray(PdfObject::Lookup(descendant, "DW2")));
        if (dw2 && dw2->type == PdfTypeArray) {
            info->vmtxDefault.y = int16_t(intOf(dw2->GetItem(0)));
            info->vmtxDefault.w = int16_t(intOf(dw2->GetItem(1)));
        }
        PdfObjectHolder w2(resolveNumberArray(PdfObject::Lookup(descendant, "W2")));
        if (w2 && w2->type == PdfTypeArray) {
            const int n = w2->ArraySize();
            int i = 0;
            while (i < n) {
                const int c = intOf(w2->GetItem(i));
                PdfObject *next = w2->GetItem(i + 1);
                if (next && next->type == PdfTypeArray) {
                    const int k = next->ArraySize() / 3;
                    for (int j = 0; j < k && c + j <= 0xffff; ++j)
                        pdf_font_info_add_vertical_range(
                            info, c + j, c + j, intOf(next->GetItem(3 * j + 1)),
                            intOf(next->GetItem(3 * j + 2)), intOf(next->GetItem(3 * j)));
                    i += 2;
                } else {
                    pdf_font_info_add_vertical_range(
                        info, c, intOf(next), intOf(w2->GetItem(i + 3)), intOf(w2->GetItem(i + 4)),
                        intOf(w2->GetItem(i + 2)));
                    i += 5;
                }
            }
            pdf_font_info_sort_metrics(info, true);
        }
    }
    *out = info;
    return 0;
}

namespace {

// The ToUnicode map of a font keyed by CID (what the text interpreter looks up) from the one
// the file gives, keyed by character code, for codes 0..last. Under an identity encoding the
// two are the same map and it is shared. Otherwise only the codes the file's map gives a
// result for are carried over, each through the encoding: a CID font's codes run to 0xffff,
// and walking all of them for every font each page loads was the largest cost of building a
// page of text.
cmap_table_t *toUnicodeByCid(const cmap_table_t *encoding, cmap_table_t *byCode, int last)
{
    if (last == 0xffff && (!encoding || encoding->isIdentity())) {
        if (byCode->refs >= 0)
            ++byCode->refs;
        return byCode;
    }
    // Codes of three or four bytes (above 0xffff) are carried over from the ranges that map
    // them, up to a bound: each takes one lookup through the encoding.
    constexpr size_t maxWideCodes = size_t(1) << 18;
    std::vector<bool> mapped(size_t(last) + 1, false);
    std::vector<uint32_t> wide;
    const bool wideCodes = last == 0xffff && encoding;
    byCode->forEachMappedRange([&](uint32_t low, uint32_t high) {
        for (uint32_t code = low; code <= std::min<uint32_t>(high, uint32_t(last)); ++code)
            mapped[size_t(code)] = true;
        if (!wideCodes || high <= 0xffff)
            return;
        for (uint64_t code = std::max<uint32_t>(low, 0x10000);
             code <= high && wide.size() < maxWideCodes; ++code)
            wide.push_back(uint32_t(code));
    });
    if (wide.size() >= maxWideCodes)
        debugLog("toUnicodeByCid: ToUnicode map of too many long codes, the rest is left out");
    std::sort(wide.begin(), wide.end());
    wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
    cmap_table_t *copy = cmap_table_t::create();
    int values[cmap_table_t::maxResults];
    const auto carry = [&](uint32_t code) {
        const int cid = encoding ? encoding->lookup(code) : int(code);
        if (cid < 0)
            return;
        const int k = byCode->lookupFull(code, values);
        if (k == 1)
            copy->mapRange(uint32_t(cid), uint32_t(cid), values[0]);
        else if (k > 1)
            copy->mapOneToMany(uint32_t(cid), values, k);
    };
    for (int code = 0; code <= last; ++code) {
        if (mapped[size_t(code)])
            carry(uint32_t(code));
    }
    for (const uint32_t code : wide)
        carry(code);
    copy->sort();
    return copy;
}

} // namespace

int PdfFontLoader::loadToUnicode(pdf_font_info_t *info, const QVector<QByteArray> *names,
                                 const QByteArray &collection, PdfObject *toUnicode)
{
    if (toUnicode && toUnicode->IsStream()) {
        cmap_table_t *embedded = nullptr;
        if (loadEmbeddedCMap(toUnicode, &embedded) != 0) {
            debugLog("cannot load embedded cmap");
            return -1;
        }
        if (info->toUnicode)
            info->toUnicode->release();
        info->toUnicode = toUnicodeByCid(info->encoding, embedded, names ? 255 : 65535);
        embedded->release();
    } else if (!collection.isEmpty()) {
        cmap_table_t *cmap = nullptr;
        if (loadSystemCMap(QString::fromLatin1(collection) + "-UCS2", &cmap) != 0)
            return 0;
        if (info->toUnicode)
            info->toUnicode->release();
        info->toUnicode = cmap;
    }
    if (names) {
        std::free(info->codeToUnicode);
        info->codeToUnicodeLength = 256;
        info->codeToUnicode = static_cast<uint16_t *>(gfx_malloc_array(256, 2));
        for (int c = 0; c < 256; ++c) {
            const QByteArray &name = c < names->size() ? (*names)[c] : QByteArray();
            info->codeToUnicode[c]
                = name.isEmpty() ? uint16_t('?') : uint16_t(glyphNameToUnicode(name.constData()));
        }
    }
    return 0;
}

int PdfFontLoader::loadSystemCMap(const QString &name, cmap_table_t **out)
{
    CMapFileLoader loader(m_resourceDir + "cmaps/");
    return loader.load(name, out);
}

int PdfFontLoader::loadEmbeddedCMap(PdfObject *stream, cmap_table_t **out)
{
    m_embeddedCMapsLoading.clear();
    return loadEmbeddedCMapAt(stream, out, 0);
}

int PdfFontLoader::loadEmbeddedCMapAt(PdfObject *stream, cmap_table_t **out, int depth)
{
    *out = nullptr;
    // Only a reference is resolved here: a stream the caller already holds stays its own.
    PdfObjectHolder holder(stream && stream->IsReference() ? m_parser->Resolve(stream) : nullptr);
    PdfObject *resolvedStream = stream && stream->IsReference() ? holder.get() : stream;
    if (!resolvedStream || !resolvedStream->IsStream()) {
        debugLog("error parse cmap stream");
        return -1;
    }
    const int number = resolvedStream->objectNumber;
    cmap_table_t *cmap = nullptr;
    if (parseCMap(streamData(resolvedStream), &cmap) != 0) {
        debugLog("error parse cmap stream");
        return -1;
    }
    PdfObject *wmode = PdfObject::Lookup(resolvedStream, "WMode");
    if (wmode && wmode->IsNumber())
        cmap->wmode = intOf(wmode);
    PdfObject *use = PdfObject::Lookup(resolvedStream, "UseCMap");
    if (!use) {
        *out = cmap;
        return 0;
    }
    cmap_table_t *parent = nullptr;
    int result = 0;
    if (PdfObject::IsNameOrString(use)) {
        result = loadSystemCMap(PdfObject::TextOf(use), &parent);
    } else if (use->IsReference()) {
        // A parent chain that comes back to a stream being loaded, or runs too deep, fails.
        if (depth + 1 >= maxEmbeddedCMapDepth || m_embeddedCMapsLoading.contains(number)
            || use->objectNumber == number) {
            debugLog("PdfFontLoader::loadEmbeddedCMap: UseCMap chain too deep or circular");
            result = -1;
        } else {
            m_embeddedCMapsLoading.insert(number);
            result = loadEmbeddedCMapAt(use, &parent, depth + 1);
            m_embeddedCMapsLoading.remove(number);
        }
    } else {
        *out = cmap;
        return 0;
    }
    if (result != 0) {
        cmap->release();
        return -1;
    }
    cmap->setUseCMap(parent);
    parent->release();
    *out = cmap;
    return 0;
}
