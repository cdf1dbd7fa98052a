/*
 * Builds the font record for fonts whose character codes are single bytes. A face is loaded from
 * the descriptor or substituted, the encoding gives each of the 256 codes a glyph name where it
 * can, and names and the face's character map together give the glyph table. The names also feed
 * the Unicode mapping when the font is loaded. Widths are read last, because without a Widths
 * array they are measured from the face through the finished code-to-glyph mapping. Certain fonts
 * with Chinese names leave this path early and are loaded through system CMaps instead.
 */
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

#include <algorithm>
#include <cstring>

namespace {

// A missing object or one that is not a number gives 0; numbers too large for an int are clamped
// to its range.
int intOf(const PdfObject *object)
{
    return object && object->IsNumber() ? gfx_float_to_int_saturated(object->NumberOf()) : 0;
}

// FreeType's glyph of a name; 0 when the face has none of that name.
int glyphOfName(FT_Face face, const QByteArray &name)
{
    return int(FT_Get_Name_Index(face, const_cast<char *>(name.constData())));
}

// Chinese fonts that declare WinAnsiEncoding but hold GB2312 text: their GB2312 names and
// the font names under which they are loaded as Adobe-GB1 fonts.
struct Cp936Row
{
    // Looked for anywhere within the font's BaseFont, not compared with the whole name, so
    // prefixes and suffixes do not matter.
    const char *bytes;
    const char *fontName;
};
const Cp936Row cp936Rows[] = {
    {"\xCB\xCE\xCC\xE5", "SimSun,Regular"},        {"\xBA\xDA\xCC\xE5", "SimHei,Regular"},
    {"\xBF\xAC\xCC\xE5_GB2312", "SimKai,Regular"}, {"\xB7\xC2\xCB\xCE_GB2312", "SimFang,Regular"},
    {"\xC1\xA5\xCA\xE9", "SimLi,Regular"},
};

} // namespace

// Replaces all 256 names, so it has to run before Differences are applied. An unknown encoding
// name leaves the names as they were.
void PdfFontLoader::applyBaseEncoding(QVector<QByteArray> &names, const QByteArray &encodingName)
{
    const char *const *table = baseEncodingTable(encodingName);
    if (!table)
        return;
    names.resize(256);
    for (int c = 0; c < 256; ++c)
        names[c] = QByteArray(table[c]);
}

// Records a width per code, from the Widths array if there is one and otherwise from the face.
// Codes outside FirstChar to LastChar are left to the default set from missingWidth.
void PdfFontLoader::readSimpleWidths(pdf_font_info_t *info, PdfObject *fontDict)
{
    info->hmtxDefault.width = pdf_font_info_width_value(info->missingWidth);
    PdfObjectHolder widths(resolveNumberArray(PdfObject::Lookup(fontDict, "Widths")));
    if (widths) {
        PdfObjectHolder firstValue(m_parser->Resolve(PdfObject::Lookup(fontDict, "FirstChar")));
        PdfObjectHolder lastValue(m_parser->Resolve(PdfObject::Lookup(fontDict, "LastChar")));
        int first = intOf(firstValue.get());
        int last = intOf(lastValue.get());
        // An impossible range is reduced to the single code 0, which keeps the codes below within
        // 0 to 255.
        if (first < 0 || last > 255 || last < first)
            first = last = 0;
        // Entry i belongs to code first + i: with FirstChar 32, entry 2 is the width of code 34.
        // An entry that is not a number counts as width 0.
        for (int i = 0; i <= last - first; ++i) {
            PdfObject *item = widths->type == PdfTypeArray ? widths->GetItem(i) : nullptr;
            PdfObjectHolder w(m_parser->Resolve(item));
            const double width = w && w->IsNumber() ? w->NumberOf() : 0.0;
            pdf_font_info_add_width_range(info, first + i, first + i,
                                          pdf_font_info_width_value(width));
        }
    } else if (info->font && info->font->face) {
        FT_Face face = info->font->face;
        // A size of 1000 points at 72 dpi makes one em 1000 pixels. Advances come in 64ths of a
        // pixel, so half an em reads as 32000 and 32000 / 64 = 500 thousandths of an em. A glyph
        // that fails to load gets 0.
        FT_Set_Char_Size(face, 1000 * 64, 1000 * 64, 72, 72);
        for (int c = 0; c < 256; ++c) {
            const int glyph = pdf_font_info_glyph_of(info, c);
            int advance = 0;
            if (FT_Load_Glyph(face, FT_UInt(glyph), 0x80A) == 0)
                advance = int(face->glyph->metrics.horiAdvance / 64);
            pdf_font_info_add_width_range(info, c, c, advance);
        }
    }
    // Sorting comes after the last range has been added, on both ways of getting the widths.
    pdf_font_info_sort_metrics(info, false);
}

// Has three results: 0 with the font in out, -1 when a matching font could not be loaded, and 1
// when no row matches and the caller should go on as usual.
int PdfFontLoader::finishCp936(pdf_font_info_t **out, PdfObject *fontDict, PdfObject *descriptor,
                               const QByteArray &baseFont)
{
    for (const Cp936Row &row : cp936Rows) {
        if (!baseFont.contains(row.bytes))
            continue;
        // A new record is made because the caller's has already been filled from the descriptor in
        // the ordinary way; the caller releases that one itself.
        pdf_font_info_t *info = pdf_font_info_create();
        const bool descriptorOk
            = loadFontDescriptor(info, descriptor, "Adobe-GB1", row.fontName) == 0;
        const bool encodingOk = loadSystemCMap("GBK-EUC-H", &info->encoding) == 0;
        const bool toUnicodeOk = loadSystemCMap("Adobe-GB1-UCS2", &info->toUnicode) == 0;
        const bool glyphMapOk = loadSystemCMap("Adobe-GB1-UCS2", &info->unicodeGlyphMap) == 0;
        if (!descriptorOk || !encodingOk || !toUnicodeOk || !glyphMapOk) {
            debugLog("ERROR load font");
            pdf_font_info_release(info);
            return -1;
        }
        readSimpleWidths(info, fontDict);
        *out = info;
        return 0;
    }
    return 1; // no GB2312 name: load as an ordinary font
}

// On success the caller gets the new record in out; on failure out is null and the record has been
// released.
int PdfFontLoader::loadSimpleFont(pdf_font_info_t **out, PdfObject *fontDict)
{
    *out = nullptr;
    const QByteArray baseFont = keyText(fontDict, "BaseFont");
    pdf_font_info_t *info = pdf_font_info_create();
    PdfObjectHolder descriptor(m_parser->Resolve(PdfObject::Lookup(fontDict, "FontDescriptor")));
    if (descriptor && descriptor->IsDictOrStream()) {
        if (loadFontDescriptor(info, descriptor.get(), QByteArray(), baseFont) != 0) {
            pdf_font_info_release(info);
            return -1;
        }
    } else {
        // Clears an object of the wrong type too, so that the later tests of descriptor mean a
        // usable dictionary.
        descriptor.reset();
        if (substituteFont(info, baseFont, baseFont, QByteArray()) != 0) {
            pdf_font_info_release(info);
            return -1;
        }
        gfx_copy_string(info->font->second_name, baseFont.constData(),
                        sizeof(info->font->second_name));
    }
    FT_Face face = info->font->face;
    PdfObjectHolder toUnicode(m_parser->Resolve(PdfObject::Lookup(fontDict, "ToUnicode")));
    PdfObjectHolder encoding(m_parser->Resolve(PdfObject::Lookup(fontDict, "Encoding")));

    // All of these must hold before the name is tried: a usable descriptor, no name on the loaded
    // font, no ToUnicode, and WinAnsiEncoding given directly. The flags must equal 4, not merely
    // contain that bit.
    if (descriptor && info->font->name[0] == 0 && !toUnicode
        && PdfObject::IsNameOrString(encoding.get())
        && PdfObject::TextOf(encoding.get()) == "WinAnsiEncoding" && info->flags == 4) {
        pdf_font_info_t *cp936 = nullptr;
        const int result = finishCp936(&cp936, fontDict, descriptor.get(), baseFont);
        // Both success and failure end the load here; after a failure cp936 is still null and so
        // is out.
        if (result <= 0) {
            pdf_font_info_release(info);
            *out = cp936;
            return result;
        }
    }

    // Face box in thousandths of an em; bitmap faces without units per em count 1000.
    const long upem = face->units_per_EM ? face->units_per_EM : 1000;
    // With 2048 units per em, a face box edge at -512 becomes -512 * 1000 / 2048 = -250.
    const long box[4] = {face->bbox.xMin, face->bbox.yMin, face->bbox.xMax, face->bbox.yMax};
    for (int i = 0; i < 4; ++i)
        info->font->bbox[i] = float(box[i] * 1000 / upem);
    // A left or bottom edge of 0 makes the descriptor's FontBBox preferred. It is used when it
    // holds exactly four numbers, with its corners put in order; otherwise the face's box stays.
    if (info->font->bbox[0] == 0 || info->font->bbox[1] == 0) {
        PdfObjectHolder fontBox(
            resolveNumberArray(PdfObject::Lookup(descriptor.get(), "FontBBox")));
        if (fontBox && fontBox->type == PdfTypeArray && fontBox->ArraySize() == 4) {
            bool numbers = true;
            for (int i = 0; i < 4; ++i)
                numbers = numbers && fontBox->GetItem(i) && fontBox->GetItem(i)->IsNumber();
            if (numbers) {
                const float b[4] = {
                    float(fontBox->GetItem(0)->NumberOf()), float(fontBox->GetItem(1)->NumberOf()),
                    float(fontBox->GetItem(2)->NumberOf()), float(fontBox->GetItem(3)->NumberOf())};
                info->font->bbox[0] = std::min(b[0], b[2]);
                info->font->bbox[1] = std::min(b[1], b[3]);
                info->font->bbox[2] = std::max(b[0], b[2]);
                info->font->bbox[3] = std::max(b[1], b[3]);
            }
        }
    }

    const int format = fontFaceFormatOf(face);
    // The character map must be chosen before the glyph loops below, since FT_Get_Char_Index looks
    // codes up in the active one.
    const FT_CharMap charmap = fontFaceSimpleCharmap(face, format);
    if (!charmap)
        debugLog("ERROR: freetype could not find any cmaps");
    else if (FT_Set_Charmap(face, charmap) != 0)
        debugLog("ERROR: freetype could not set cmap");

    const bool symbolic = info->flags & pdf_font_info_t::Symbolic;
    QVector<QByteArray> names(256);
    if (PdfObject::IsNameOrString(encoding.get())) {
        applyBaseEncoding(names, PdfObject::TextOf(encoding.get()).toLatin1());
    } else if (encoding && encoding->IsDictOrStream()) {
        PdfObjectHolder base(m_parser->Resolve(PdfObject::Lookup(encoding.get(), "BaseEncoding")));
        if (PdfObject::IsNameOrString(base.get()))
            applyBaseEncoding(names, PdfObject::TextOf(base.get()).toLatin1());
        else if (!info->embedded && !symbolic)
            applyBaseEncoding(names, "StandardEncoding");
        PdfObjectHolder differences(
            resolveNumberArray(PdfObject::Lookup(encoding.get(), "Differences")));
        if (differences && differences->type == PdfTypeArray) {
            // A number sets the code and the names after it take consecutive codes: 65 /A /B 200
            // /C names 65, 66 and 200.
            int code = 0;
            for (int i = 0; i < differences->ArraySize(); ++i) {
                PdfObject *item = differences->GetItem(i);
                if (item && item->IsNumber())
                    code = intOf(item);
                else if (item && item->IsName())
                    names[code++] = PdfObject::TextOf(item).toLatin1();
                // Keeps the index into names valid whatever numbers the file gives. Names that run
                // past the end all land on 255, where the last one stays.
                code = std::clamp(code, 0, 255);
            }
        }
    }

    // Indexed by character code; the table is handed to the font record at the end.
    uint16_t *glyphs = static_cast<uint16_t *>(gfx_malloc_array(256, 2));
    for (int c = 0; c < 256; ++c) {
        int g = int(FT_Get_Char_Index(face, FT_ULong(c)));
        // Symbol fonts often place their characters at 0xF000 plus the code, so code 65 is also
        // tried as 0xF041.
        if (g == 0)
            g = int(FT_Get_Char_Index(face, FT_ULong(0xf000 + c)));
        glyphs[c] = uint16_t(g);
    }
    // Taken after the selection above, and null when the face has no active map, hence the tests
    // of it below.
    const FT_CharMap current = face->charmap;
    // Where the encoding names a code, the name decides over the lookup by code above; codes
    // without a name keep what was found there.
    for (int c = 0; c < 256; ++c) {
        const QByteArray &name = names[c];
        if (name.isEmpty())
            continue;
        int g = 0;
        if (format == 1) {
            g = glyphOfName(face, name);
            if (g == 0) {
                // The face may know the same character under another name, so other names for its
                // Unicode value are tried in turn.
                for (const QByteArray &alt :
                     glyphNameAlternatives(glyphNameToUnicode(name.constData()))) {
                    g = glyphOfName(face, alt);
                    if (g)
                        break;
                }
            }
        } else if (format == 2 && !symbolic && current && current->platform_id == 3) {
            const int u = glyphNameToUnicode(name.constData());
            g = u ? fontCharIndexOf(face, u) : glyphOfName(face, name);
        } else if (format == 2 && !symbolic && current && current->platform_id == 1) {
            int k = -1;
            // Platform 1 maps are looked up by Mac Roman code, so the name is searched for in that
            // table. The search starts at 1, which leaves 0 and below to mean not found.
            for (int i = 1; i < 256; ++i) {
                if (name == macRomanEncoding[i]) {
                    k = i;
                    break;
                }
            }
            g = k > 0 ? fontCharIndexOf(face, k) : glyphOfName(face, name);
        } else if (format == 2) {
            g = glyphOfName(face, name);
            if (g == 0) {
                g = int(FT_Get_Char_Index(face, FT_ULong(c)));
                if (g == 0)
                    g = int(FT_Get_Char_Index(face, FT_ULong(0xf000 + c)));
            }
        } else {
            // For the other formats the glyph found by code stands.
            continue;
        }
        glyphs[c] = uint16_t(g);
    }
    // Goes the other way, from glyph to name, for codes that have a glyph but no name, so that
    // loadToUnicode has something to work from. Faces without names of their own use the WinAnsi
    // name of the code.
    const bool hasGlyphNames = FT_HAS_GLYPH_NAMES(face);
    for (int c = 0; c < 256; ++c) {
        if (glyphs[c] == 0 || !names[c].isEmpty())
            continue;
        if (hasGlyphNames) {
            char buffer[32] = {0};
            if (FT_Get_Glyph_Name(face, glyphs[c], buffer, sizeof(buffer)) == 0 && buffer[0])
                names[c] = QByteArray(buffer);
        } else {
            names[c] = QByteArray(winAnsiEncoding[c]);
        }
    }
    // A font neither embedded nor symbolic that names no encoding has the standard one: a
    // code the substitute face has no glyph for keeps its standard name, so that its
    // character stays known (for search, copying and a saved copy's text) rather than "?".
    const bool namesEncoding
        = PdfObject::IsNameOrString(encoding.get()) || (encoding && encoding->IsDictOrStream());
    if (!namesEncoding && !info->embedded && !symbolic) {
        QVector<QByteArray> standard(256);
        applyBaseEncoding(standard, "StandardEncoding");
        for (int c = 0; c < 256; ++c) {
            if (glyphs[c] == 0 && names[c].isEmpty())
                names[c] = standard[c];
        }
    }
    // Codes pass through unchanged, which is why the glyph table can be indexed by code and has
    // 256 entries. This and the table must be in place before readSimpleWidths asks for glyphs.
    info->encoding = createIdentityCMap(0, 1);
    info->cidToGlyph = glyphs;
    info->cidToGlyphLength = 256;
    // A failure here is logged and the font is still returned.
    if (loadToUnicode(info, &names, QByteArray(), toUnicode.get()) != 0)
        debugLog("cannot load ToUnicode");
    readSimpleWidths(info, fontDict);
    *out = info;
    return 0;
}
