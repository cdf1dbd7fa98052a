#pragma once

// Loading PDF font dictionaries into font records: simple fonts with their encodings, Type 0
// fonts with their CID descendant and CMaps, Type 3 fonts with their glyph procedures, and
// substitutes for fonts without a usable program. The loader reads objects through the
// document's parser and files from the resource directory; it keeps no state between fonts
// apart from the glyph list of the Type 3 font it loaded last.

#include "graphics/font_face_type3.h"
#include "graphics/sys_font_list.h"
#include "interpreter/PdfFontInfo.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

class PdfObject;
class PdfParser;
struct cmap_table_t;
struct gfx_pixmap_t;
struct pdf_content_reader_t;

// Pairs of a PDF or Windows font name and the base name of a substitute file in "fonts/",
// searched in order by exact comparison.
struct font_alias_t
{
    const char *fontName;
    const char *file;
};
extern const font_alias_t font_alias_table[67];

class PdfFontLoader
{
public:
    // resourceDir ends with a separator; "cmaps/" and "fonts/" are below it. systemFonts may
    // be null (no catalogue).
    PdfFontLoader(PdfParser *parser, const QString &resourceDir, const SysFontList *systemFonts,
                  int sourcePage = 0);
    ~PdfFontLoader();
    PdfFontLoader(const PdfFontLoader &) = delete;
    PdfFontLoader &operator=(const PdfFontLoader &) = delete;

    // A font dictionary (resolved) into a record: 0 and *out with one reference, or -1.
    int load_font(pdf_font_info_t **out, PdfObject *fontDict);

    int loadSimpleFont(pdf_font_info_t **out, PdfObject *fontDict);
    int loadType0Font(pdf_font_info_t **out, PdfObject *fontDict);
    int loadCidFont(pdf_font_info_t **out, PdfObject *descendant, PdfObject *encoding,
                    PdfObject *toUnicode);
    int loadType3Font(pdf_font_info_t **out, PdfObject *fontDict);
    int loadFontDescriptor(pdf_font_info_t *info, PdfObject *descriptor,
                           const QByteArray &collection, const QByteArray &baseFont);
    int loadEmbeddedFontProgram(pdf_font_info_t *info, PdfObject *reference);
    int loadToUnicode(pdf_font_info_t *info, const QVector<QByteArray> *names,
                      const QByteArray &collection, PdfObject *toUnicode);
    int substituteFont(pdf_font_info_t *info, const QByteArray &fontName,
                       const QByteArray &baseFont, const QByteArray &collection);
    int loadFontFile(pdf_font_info_t *info, const QString &path);
    // A face read from a font file (its bytes owned by the face); null when it cannot be read.
    static gfx_font_t *readFontFile(const QString &path);
    int loadSystemCMap(const QString &name, cmap_table_t **out);
    int loadEmbeddedCMap(PdfObject *stream, cmap_table_t **out);

    // Fills a glyph record from a glyph procedure: outline or picture, matrix and d1 values.
    // Filled paths go into the outline; stroked paths, expanded by the procedure's line
    // width, dashes, caps and joins, into the stroke outline; text the procedure shows in
    // another font adds that font's glyph outlines.
    void buf_to_char(PdfObject *resources, const QByteArray &bytes, type3_glyph_t &glyph);

    // The font dictionary that glyph procedures of a Type 3 font without /Resources take
    // their fonts from: that of the resources the font itself was found in. May be null.
    void setGlyphFontFallback(PdfObject *fonts) { m_glyphFontFallback = fonts; }

    // Decodes the inline image of a glyph procedure; the reader stands just after BI. 0 with
    // a pixmap holding one reference for the caller, anything else when there is none.
    // Images need the content interpreter's colour spaces and filters, so its owner lends
    // this; without it a glyph drawn by an image gets no picture.
    using InlineImageReader = std::function<int(PdfObject *resources, pdf_content_reader_t *reader,
                                                gfx_pixmap_t **out)>;
    void setInlineImageReader(InlineImageReader reader) { m_inlineImages = std::move(reader); }

    // Replaces the 256 names by a base encoding's when the name is one of the four.
    static void applyBaseEncoding(QVector<QByteArray> &names, const QByteArray &encodingName);

    // The file chosen for a substitute, relative to "fonts/" (or an absolute catalogue
    // path), as the last substituteFont call decided; for the probe and tests.
    const QString &lastSubstitute() const { return m_lastSubstitute; }
    // The glyph records of the Type 3 font loaded last.
    QList<type3_glyph_t> &type3Glyphs() { return m_type3Glyphs; }

private:
    int loadEmbeddedCMapAt(PdfObject *stream, cmap_table_t **out, int depth);
    // A font shown by a glyph procedure, loaded once per Type 3 font.
    struct GlyphFont
    {
        pdf_font_info_t *info = nullptr;
        QList<type3_glyph_t> glyphs; // when the font is itself a Type 3 font
    };
    const GlyphFont *glyphFont(PdfObject *resources, const QByteArray &name);
    void releaseGlyphFonts();
    // The text of a key's value (resolved): a name's or a string's text, else empty.
    QByteArray keyText(PdfObject *dict, const char *key);
    QByteArray streamData(PdfObject *stream);
    // A font's array of numbers (/W, /W2, /DW2, /Widths, /FontMatrix, /FontBBox,
    // /Differences) with every reference in it, or in an array nested in it, replaced by the
    // object it names. Writers keep single widths in objects of their own
    // (`[0 [506 14 0 R 306]]`). Anything that is not an array comes back resolved. The
    // result goes into a PdfObjectHolder.
    PdfObject *resolveNumberArray(PdfObject *value);
    // The picture of the inline image whose dictionary starts at position (after BI), or a
    // null image.
    QImage inlineImagePicture(PdfObject *resources, const QByteArray &bytes, qint64 position);
    // Whether a glyph procedure's operator names a resource that a kept procedure would not
    // carry (anything but its images); `name` is the last name operand, `operands` the count
    // of numbers before the operator.
    static bool usesUncarriedResource(const QByteArray &op, const QByteArray &name, int operands);
    // The same for the operators after an inline image that starts at `from`.
    static bool tailUsesResources(const QByteArray &bytes, qint64 from);
    // Whether the resource an operator names (`name`, the last name operand) is in the
    // font's own resources, where a kept procedure finds it in a saved copy of them. Names
    // that need no resource (device colour spaces, the Pattern family) count as found.
    bool ownResourceNamed(PdfObject *resources, const QByteArray &op, const QByteArray &name);
    // The copy of the /Resources of the Type 3 font being loaded, made on first use; null
    // when the font has none or they cannot be copied.
    std::shared_ptr<const pdf_object_graph_t> type3ResourcesCopy();
    // A copy of the image XObject the resources name, or null when the name is not an
    // image.
    std::shared_ptr<const pdf_object_graph_t> glyphImageSource(PdfObject *resources,
                                                               const QByteArray &name);
    int finishCp936(pdf_font_info_t **out, PdfObject *fontDict, PdfObject *descriptor,
                    const QByteArray &baseFont);
    void readSimpleWidths(pdf_font_info_t *info, PdfObject *fontDict);

    PdfParser *m_parser;
    QString m_resourceDir;
    const SysFontList *m_systemFonts;
    int m_sourcePage;
    QString m_lastSubstitute;
    QList<type3_glyph_t> m_type3Glyphs;
    QSet<int> m_embeddedCMapsLoading;
    InlineImageReader m_inlineImages;
    PdfObject *m_glyphFontFallback = nullptr;
    QHash<QByteArray, GlyphFont> m_glyphFonts;
    int m_type3Depth = 0; // Type 3 fonts being loaded around this loader
    // The /Resources entry of the Type 3 font being loaded (as the font holds it: a
    // reference or a dictionary), and its copy once made.
    PdfObject *m_type3ResourcesEntry = nullptr;
    std::shared_ptr<const pdf_object_graph_t> m_type3Resources;
    bool m_type3ResourcesCopied = false;
    gfx_matrix_t m_type3Matrix = {0.001f, 0, 0, 0.001f, 0, 0}; // of the Type 3 font loading
};

// The fonts of the page being run, each loaded on its first use and kept until the page is
// done, with the Type 3 glyph records that go with each. The cache holds one reference per
// font; releasing it drops only those, so spans and clips that still hold a font keep it.
class PageFontCache
{
public:
    struct Entry
    {
        int objectNumber; // -1 for a font given directly in a dictionary
        QByteArray key; // identifies a direct font dictionary; empty for indirect fonts
        pdf_font_info_t *font;
        QList<type3_glyph_t> glyphs;
        int generation = 0; // of an indirect font's object
        // Read only from the file's own objects (an embedded program, no resource name or
        // outer resources in it): the next pages may use the record as it is.
        bool reusable = false;
        // A copy of a font given directly in a dictionary, for runs kept as read (an
        // indirect font is copied by its number when a run needs it).
        std::shared_ptr<const pdf_object_graph_t> directCopy;
    };

    PageFontCache() = default;
    ~PageFontCache() { release(); }
    PageFontCache(const PageFontCache &) = delete;
    PageFontCache &operator=(const PageFontCache &) = delete;

    // The cached entry for the number (indirect fonts) or the key (direct ones), or null.
    const Entry *find(int objectNumber, const QByteArray &key) const;
    // The glyph records kept with the entry whose font is `font`, or null when no entry has it.
    const QList<type3_glyph_t> *glyphsOf(const gfx_font_t *font) const;
    // The entry of a loaded font, or null.
    const Entry *entryOf(const pdf_font_info_t *font) const;
    // Takes over one reference of the font.
    void add(int objectNumber, const QByteArray &key, pdf_font_info_t *font,
             const QList<type3_glyph_t> &glyphs, int generation = 0, bool reusable = false,
             std::shared_ptr<const pdf_object_graph_t> directCopy = nullptr);
    void release();
    int count() const { return int(m_entries.size()); }
    // Takes the entry of an indirect font out of the cache with its reference, when the
    // cache has that object and generation.
    bool take(int objectNumber, int generation, Entry *out);
    // Takes every entry out with its reference.
    QList<Entry> takeAll();
    // Appends an entry taken from another cache, with its reference.
    void append(const Entry &entry) { m_entries.append(entry); }
    // Releases the oldest entries until at most `count` are left and their font programs
    // hold at most `bytes`.
    void trim(int count, qint64 bytes);

private:
    QList<Entry> m_entries;
};
