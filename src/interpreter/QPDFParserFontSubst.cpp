#include "interpreter/QPDFParserFonts.h"

#include "graphics/gfx_font.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

// Names are matched exactly and case-sensitively against baseFont. The bound must equal the number
// of entries: a larger one would leave trailing entries with null names for the lookup loop to
// compare.
constexpr font_alias_t font_alias_table[67] = {
    {"Arial", "NimbusSanL-Regu"},
    {"ArialMT", "NimbusSanL-Regu"},
    {"Helvetica", "NimbusSanL-Regu"},
    {"Arial,Bold", "NimbusSanL-Bold"},
    {"Arial-Bold", "NimbusSanL-Bold"},
    {"Arial-BoldMT", "NimbusSanL-Bold"},
    {"Helvetica,Bold", "NimbusSanL-Bold"},
    {"Helvetica-Bold", "NimbusSanL-Bold"},
    {"Arial,BoldItalic", "NimbusSanL-BoldItal"},
    {"Arial-BoldItalic", "NimbusSanL-BoldItal"},
    {"Arial-BoldItalicMT", "NimbusSanL-BoldItal"},
    {"Helvetica,BoldItalic", "NimbusSanL-BoldItal"},
    {"Helvetica-BoldItalic", "NimbusSanL-BoldItal"},
    {"Arial,Italic", "NimbusSanL-ReguItal"},
    {"Arial-Italic", "NimbusSanL-ReguItal"},
    {"Arial-ItalicMT", "NimbusSanL-ReguItal"},
    {"Helvetica,Italic", "NimbusSanL-ReguItal"},
    {"Helvetica-Italic", "NimbusSanL-ReguItal"},
    {"Helvetica-Oblique", "NimbusSanL-ReguItal"},
    {"Helvetica-BoldOblique", "NimbusSanL-BoldItal"},
    {"Courier", "NimbusMonL-Regu"},
    {"CourierNew", "NimbusMonL-Regu"},
    {"CourierNewPSMT", "NimbusMonL-Regu"},
    {"Courier,Bold", "NimbusMonL-Bold"},
    {"CourierNew-Bold", "NimbusMonL-Bold"},
    {"CourierNew,Bold", "NimbusMonL-Bold"},
    {"CourierNewPS-BoldMT", "NimbusMonL-Bold"},
    {"Courier,Italic", "NimbusMonL-ReguObli"},
    {"CourierNew-Italic", "NimbusMonL-ReguObli"},
    {"CourierNew,Italic", "NimbusMonL-ReguObli"},
    {"CourierNewPS-ItalicMT", "NimbusMonL-ReguObli"},
    {"Courier,BoldItalic", "NimbusMonL-BoldObli"},
    {"CourierNew,BoldItalic", "NimbusMonL-BoldObli"},
    {"CourierNew-BoldItalic", "NimbusMonL-BoldObli"},
    {"CourierNewPS-BoldItalicMT", "NimbusMonL-BoldObli"},
    {"Courier-Bold", "NimbusMonL-Bold"},
    {"Courier,Oblique", "NimbusMonL-ReguObli"},
    {"Courier-BoldOblique", "NimbusMonL-BoldObli"},
    {"Courier-Oblique", "NimbusMonL-ReguObli"},
    {"Times-Roman", "NimbusRomNo9L-Regu"},
    {"TimesNewRoman", "NimbusRomNo9L-Regu"},
    {"TimesNewRomanPS", "NimbusRomNo9L-Regu"},
    {"TimesNewRomanPSMT", "NimbusRomNo9L-Regu"},
    {"TimesNewRoman-Italic", "NimbusRomNo9L-ReguItal"},
    {"TimesNewRoman,Italic", "NimbusRomNo9L-ReguItal"},
    {"TimesNewRomanPS-Italic", "NimbusRomNo9L-ReguItal"},
    {"TimesNewRomanPS-ItalicMT", "NimbusRomNo9L-ReguItal"},
    {"TimesNewRomanPSMT,Italic", "NimbusRomNo9L-ReguItal"},
    {"Times-Italic", "NimbusRomNo9L-ReguItal"},
    {"Times-BoldItalic", "NimbusRomNo9L-MediItal"},
    {"Times-Bold", "NimbusRomNo9L-Medi"},
    {"TimesNewRoman,Bold", "NimbusRomNo9L-Medi"},
    {"TimesNewRoman-Bold", "NimbusRomNo9L-Medi"},
    {"TimesNewRomanPS-Bold", "NimbusRomNo9L-Medi"},
    {"TimesNewRomanPS-BoldMT", "NimbusRomNo9L-Medi"},
    {"TimesNewRomanPSMT,Bold", "NimbusRomNo9L-Medi"},
    {"TimesNewRoman,BoldItalic", "NimbusRomNo9L-MediItal"},
    {"TimesNewRoman-BoldItalic", "NimbusRomNo9L-MediItal"},
    {"TimesNewRomanPS-BoldItalic", "NimbusRomNo9L-MediItal"},
    {"TimesNewRomanPS-BoldItalicMT", "NimbusRomNo9L-MediItal"},
    {"TimesNewRomanPSMT,BoldItalic", "NimbusRomNo9L-MediItal"},
    {"Symbol", "StandardSymL"},
    {"Symbol,Bold", "StandardSymL"},
    {"Symbol,BoldItalic", "StandardSymL"},
    {"Symbol,Italic", "StandardSymL"},
    {"Dingbats", "Dingbats"},
    {"ZapfDingbats", "Dingbats"},
};

namespace {

// One of four files by style: bold italic, italic, bold, regular.
const char *byStyle(bool bold, bool italic, const char *boldItalic, const char *italicFile,
                    const char *boldFile, const char *regular)
{
    // The combined case has to come first, since the italic test alone would also accept a bold
    // italic font.
    if (bold && italic)
        return boldItalic;
    if (italic)
        return italicFile;
    return bold ? boldFile : regular;
}

} // namespace

// info->flags must be filled in before the call, as loadFontDescriptor does, because the flags add
// to what the name says. fontName drives the style tests and the system lookup, while baseFont
// serves only for the alias table. Returns 0 with info->font set, or -1 when no candidate loads.
int PdfFontLoader::substituteFont(pdf_font_info_t *info, const QByteArray &fontName,
                                  const QByteArray &baseFont, const QByteArray &collection)
{
    // Lower-casing makes the substring tests below independent of case; the alias lookup still
    // uses the original spelling of baseFont.
    const QByteArray n = fontName.toLower();
    const bool arial = n.contains("arial");
    const bool times = n.contains("times");
    const bool italic
        = n.contains("italic") || n.contains("oblique") || (info->flags & pdf_font_info_t::Italic);
    const bool heavy
        = n.contains("bold") || n.contains("black") || (info->flags & pdf_font_info_t::ForceBold);
    // An empty file means that nothing is chosen yet; the later stages test for that.
    QByteArray file;
    bool bold = false;
    // Outside the Adobe collections this choice stands unless baseFont has an alias, so
    // ArialNarrow-Bold gets DroidSans-Bold.ttf and not NimbusSanL-Bold.
    if (heavy && n.contains("narrow"))
        file = "droid/DroidSans-Bold.ttf";
    else
        bold = heavy;
    const bool serif = n.contains("serif") || (info->flags & pdf_font_info_t::Serif);
    const bool mono = n.contains("mono") || n.contains("lucida") || n.contains("courier")
        || n.contains("console") || (info->flags & pdf_font_info_t::FixedPitch);

    // loadCidFont passes the collection as Registry-Ordering, for example Adobe-Japan1. The four
    // CJK collections take the fallback face whatever the style, and others such as Adobe-Identity
    // go by style. Each branch sets file, so the alias table and the family choice below are
    // skipped.
    if (collection.contains("Adobe")) {
        if (collection.contains("Adobe-CNS1") || collection.contains("Adobe-GB1")
            || collection.contains("Adobe-Japan1") || collection.contains("Adobe-Korea1"))
            file = "droid/DroidSansFallback.ttf";
        else if (bold)
            file = "droid/DroidSans-Bold.ttf";
        else if (serif || times)
            file = "droid/DroidSans.ttf";
        else if (mono)
            file = "droid/DroidSansMono.ttf";
        else
            file = "droid/DroidSansFallback.ttf";
    } else {
        // A subset name such as ABCDEF+Arial-BoldMT finds no alias here, but its "arial" and
        // "bold" still lead to NimbusSanL-Bold further down.
        for (const font_alias_t &alias : font_alias_table) {
            if (baseFont == alias.fontName) {
                file = alias.file;
                break;
            }
        }
    }

    const QString name = QString::fromLatin1(fontName);
    // Kept as a lambda so that the system list is searched only when needed; without a list the
    // result is an empty path.
    auto catalogue = [&]() {
        return m_systemFonts ? findSystemFontFile(*m_systemFonts, name, bold, italic) : QString();
    };
    if (file.isEmpty()) {
        // The first style word decides; serif faces get the sans files too, as the
        // substitute keeps the metrics rather than the design.
        if (arial)
            file = byStyle(bold, italic, "NimbusSanL-BoldItal", "NimbusSanL-ReguItal",
                           "NimbusSanL-Bold", "NimbusSanL-Regu");
        else if (times)
            file = byStyle(bold, italic, "NimbusRomNo9L-MediItal", "NimbusRomNo9L-ReguItal",
                           "NimbusRomNo9L-Medi", "NimbusRomNo9L-Regu");
        else if (mono)
            file = byStyle(bold, italic, "NimbusMonL-BoldObli", "NimbusMonL-ReguObli",
                           "NimbusMonL-Bold", "NimbusMonL-Regu");
        else if (serif)
            file = byStyle(bold, italic, "NimbusSanL-BoldItal", "NimbusSanL-ReguItal",
                           "NimbusSanL-Bold", "NimbusSanL-Regu");
        // Still empty when neither the name nor the flags point to a family. An installed font is
        // then preferred to the generic Droid files, and its load result is final.
        if (file.isEmpty()) {
            const QString path = catalogue();
            if (!path.isEmpty()) {
                m_lastSubstitute = path;
                return loadFontFile(info, path);
            }
            file = bold ? "droid/DroidSans-Bold.ttf" : "droid/DroidSansFallback.ttf";
        }
    }
    // Recorded before loading as the bare bundled name; a system font that replaces it is recorded
    // by its path instead.
    m_lastSubstitute = QString::fromLatin1(file);
    // m_resourceDir is joined without a separator, so it must already end with one.
    if (loadFontFile(info, m_resourceDir + "fonts/" + QString::fromLatin1(file)) != 0) {
        const QString path = catalogue();
        if (path.isEmpty())
            return -1;
        m_lastSubstitute = path;
        return loadFontFile(info, path);
    }
    // loadCidFont reads this flag to select the Unicode charmap and, for CJK collections, to load
    // the UCS2 map. System fonts have returned earlier and do not get it.
    if (file.contains("Droid"))
        info->font->substitute = 1;
    // The symbol substitutes have their own built-in encodings: mark the font symbolic so
    // that no Latin base encoding is assumed for it.
    if (file == "StandardSymL" || file == "Dingbats")
        info->flags |= pdf_font_info_t::Symbolic;
    return 0;
}

// Leaves the font info alone, so loadCidFont can also use it for its Latin fallback font. Returns
// null on any failure.
gfx_font_t *PdfFontLoader::readFontFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const qint64 size = file.size();
    // The size is later narrowed to int, whose largest value is 0x7fffffff; empty files are
    // refused too.
    if (size <= 0 || size > 0x7fffffff)
        return nullptr;
    auto *data = static_cast<unsigned char *>(std::malloc(size_t(size)));
    if (!data)
        return nullptr;
    // A short read counts as failure, so a truncated program never reaches the font parser.
    if (file.read(reinterpret_cast<char *>(data), size) != size) {
        std::free(data);
        return nullptr;
    }
    gfx_font_t *font = nullptr;
    if (gfx_font_create_from_memory(&font, data, int(size), 0) != 0) {
        std::free(data);
        return nullptr;
    }
    // From here the buffer belongs with the font and must not be freed in this method.
    font->data = data;
    font->data_length = int(size);
    return font;
}

int PdfFontLoader::loadFontFile(pdf_font_info_t *info, const QString &path)
{
    gfx_font_t *font = readFontFile(path);
    if (!font)
        return -1;
    // The old font is dropped only once the new one exists. A failed load therefore leaves info
    // unchanged, and substituteFont can go on to try a system font.
    gfx_font_drop(info->font);
    info->font = font;
    info->fileSubstitute = 1;
    return 0;
}
