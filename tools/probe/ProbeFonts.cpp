// scrivet-probe fonts: every font of a page (and of the forms it draws) loaded into a font
// record, with what was read and which substitute was chosen.
#include "ProbeCommands.h"

#include "graphics/gfx_font.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/CMap.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/QPDFParserFonts.h"
#include "interpreter/pdf_content.h"
#include "model/RecordingDocument.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfParser.h"
#include "xps/XpsPageReader.h"
#include "xps/XpsParser.h"

#include <QCoreApplication>
#include <QSet>

#include <memory>

namespace {

// Depth 0 is the page itself, so forms nested up to 16 levels below it are read; fonts of deeper
// forms are left out without a message.
constexpr int maxFormDepth = 16;

// One entry of a /Font dictionary. The value is borrowed from that dictionary's entries, so the
// dictionary must stay alive for as long as the FontRef is used.
struct FontRef
{
    QString resource;
    PdfObject *value; // as stored in the font dictionary
};

// Walks depth first: the fonts of these resources go to out, then each form among the XObjects is
// entered with its own resources. Fonts are not compared, so one font named in both the page and a
// form gives two entries. Objects put in owned are for the caller to release, and only once it has
// finished with out.
void collectFonts(PdfParser &parser, PdfObject *resources, QList<FontRef> &out,
                  QSet<int> &visitedForms, int depth, QList<PdfObject *> &owned)
{
    if (!resources || depth > maxFormDepth)
        return;
    PdfObject *fonts = parser.Resolve(PdfObject::Lookup(resources, "Font"));
    // Not released here, because the entries added to out point into this dictionary.
    if (fonts && fonts->callerOwns)
        owned << fonts;
    if (fonts && fonts->IsDictionary()) {
        const auto &entries = static_cast<PdfDictionary *>(fonts)->entries;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            out << FontRef {it.key(), it.value()};
    }
    PdfObject *xobjects = parser.Resolve(PdfObject::Lookup(resources, "XObject"));
    if (xobjects && xobjects->callerOwns)
        owned << xobjects;
    if (!xobjects || !xobjects->IsDictionary())
        return;
    const auto &entries = static_cast<PdfDictionary *>(xobjects)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        PdfObject *ref = it.value();
        // Forms are told apart by object number, so direct entries are passed over. The visited
        // set is shared by the whole walk: a form that draws itself, or that two others draw, is
        // entered once, which also ends cycles.
        if (!ref || !ref->IsReference() || visitedForms.contains(ref->objectNumber))
            continue;
        // Marked before the object is resolved and its subtype known, so an image used in several
        // places is looked at just once too.
        visitedForms.insert(ref->objectNumber);
        PdfObject *form = parser.Resolve(ref);
        if (!form)
            continue;
        owned << form;
        if (!PdfObject::IsNameOf(PdfObject::Lookup(form, "Subtype"), "Form"))
            continue;
        PdfObject *formResources = parser.Resolve(PdfObject::Lookup(form, "Resources"));
        if (formResources && formResources->callerOwns)
            owned << formResources;
        // Null resources end the call at its first test, so a form for which none were found adds
        // no fonts.
        collectFonts(parser, formResources, out, visitedForms, depth + 1, owned);
    }
}

// Follows a reference if there is one and returns the text of a name or string. A value of another
// type, such as a dictionary, gives an empty string, which probeFonts relies on when it describes
// /Encoding.
QString textOf(PdfParser &parser, PdfObject *dict, const char *key)
{
    PdfObjectHolder v(parser.Resolve(PdfObject::Lookup(dict, key)));
    return v && PdfObject::IsNameOrString(v.get()) ? PdfObject::TextOf(v.get()) : QString();
}

} // namespace

int probeFonts(const QStringList &args)
{
    const ProbeArgs a(args);
    bool pageOk = false;
    const int page = a.at(1).toInt(&pageOk);
    // Only the lower bound of the page can be tested here; the upper one needs the page count of
    // the opened file.
    if (!a.ok() || a.count() != 2 || !pageOk || page < 1) {
        probeErr("usage: scrivet-probe fonts FILE PAGE [--password P]");
        return 2;
    }
    PdfParser parser(a.at(0), a.value("password"));
    if (!parser.IsLoaded() || page > parser.GetPageCount()) {
        probeErr(QString("cannot open %1 or no page %2").arg(a.at(0)).arg(page));
        return 1;
    }
    const QString resourceDir = QCoreApplication::applicationDirPath() + "/";
    SysFontList catalogue;
    addApplicationFonts(QCoreApplication::applicationDirPath(), catalogue);

    QList<FontRef> refs;
    QSet<int> visited;
    QList<PdfObject *> owned;
    // Held until the function returns, since refs may point into the page's own resources.
    PdfObjectHolder resources(parser.GetPageResources(page - 1));
    collectFonts(parser, resources.get(), refs, visited, 0, owned);

    QStringList items;
    for (const FontRef &ref : refs) {
        PdfObjectHolder dict(parser.Resolve(ref.value));
        // A new loader for each font, so that lastSubstitute() cannot report the choice made for
        // the font before it.
        PdfFontLoader loader(&parser, resourceDir, &catalogue, page - 1);
        pdf_font_info_t *info = nullptr;
        const bool loaded = dict && loader.load_font(&info, dict.get()) == 0;
        QString descendant = "null";
        QString encoding = textOf(parser, dict.get(), "Encoding");
        PdfObject *encodingValue = PdfObject::Lookup(dict.get(), "Encoding");
        // A name reached through a reference keeps its text; a reference that leads to no name or
        // string is reported as "stream".
        if (encodingValue && encodingValue->IsReference())
            encoding = encoding.isEmpty() ? "stream" : encoding;
        else if (encodingValue && encodingValue->IsDictionary())
            encoding = "dictionary";
        QString baseFont = textOf(parser, dict.get(), "BaseFont");
        PdfObjectHolder descendants(
            parser.Resolve(PdfObject::Lookup(dict.get(), "DescendantFonts")));
        // Only a composite font has descendants. The word null stays unquoted in the JSON for
        // other fonts, so a subtype found here brings its own quotes.
        if (descendants && descendants->type == PdfTypeArray) {
            PdfObjectHolder d(parser.Resolve(descendants->GetItem(0)));
            descendant = jsonString(textOf(parser, d.get(), "Subtype"));
        }
        QString toUnicode = "none";
        PdfObject *tu = PdfObject::Lookup(dict.get(), "ToUnicode");
        // The dictionary's own reference comes first; "collection" is reported only without one,
        // when the loaded record still has a Unicode map.
        if (tu && tu->IsReference())
            toUnicode = "stream";
        else if (info && info->toUnicode)
            toUnicode = "collection";
        QString substitute = "null";
        // An absolute path is printed as it is and another name gets the folder in front: "a.ttf"
        // becomes "fonts/a.ttf".
        if (info && info->fileSubstitute && !loader.lastSubstitute().isEmpty())
            substitute = jsonString(loader.lastSubstitute().startsWith('/')
                                        ? loader.lastSubstitute()
                                        : "fonts/" + loader.lastSubstitute());
        // The descendant and substitute values are already JSON, either null or a quoted string,
        // so the template puts no quotes around them. A font written directly in the resources has
        // no object number and prints -1.
        items << QString("{\"resource\":%1,\"object\":%2,\"basefont\":%3,\"subtype\":%4,"
                         "\"descendant\":%5,\"embedded\":%6,\"substitute\":%7,"
                         "\"encoding\":%8,\"tounicode\":\"%9\",\"loaded\":%10}")
                     .arg(jsonString(ref.resource))
                     .arg(ref.value && ref.value->IsReference() ? ref.value->objectNumber : -1)
                     .arg(jsonString(baseFont), jsonString(textOf(parser, dict.get(), "Subtype")),
                          descendant, info && info->embedded ? "true" : "false", substitute,
                          jsonString(encoding), toUnicode, loaded ? "true" : "false");
        // The embedded, substitute and Unicode fields above are read from info, so it is released
        // last in each pass.
        pdf_font_info_release(info);
    }
    // Safe to let go only after the loop, which resolved values stored inside these dictionaries.
    for (PdfObject *o : owned)
        PdfObject::Release(o);
    probeOutLine(QString("{\"page\":%1,\"fonts\":[%2]}").arg(page).arg(items.join(',')));
    return 0;
}

// One text span as JSON: its font, text rendering matrix and glyphs (page positions, glyph
// id, Unicode value, width).
static QString spanJson(const gfx_text_span_t *span, const gfx_matrix_t &ctm,
                        const QString &fontName, int object, bool type3, int mode)
{
    // The printed matrix combines the span's own with the page's, while glyph positions below take
    // ctm alone, because they are not expressed in the span's matrix. With a ctm that scales by 2,
    // a glyph at 10,5 is printed at 20,10.
    const gfx_matrix_t m = gfx_matrix_concat(span->matrix, ctm);
    QStringList glyphs;
    for (int i = 0; i < span->count; ++i) {
        const gfx_glyph_item_t &g = span->items[i];
        const gfx_point_t p = gfx_point_transform(ctm, g.x, g.y);
        glyphs << QString("[%1,%2,%3,%4,%5]")
                      .arg(p.x, 0, 'f', 3)
                      .arg(p.y, 0, 'f', 3)
                      .arg(g.glyph)
                      .arg(g.unicode)
                      .arg(g.width, 0, 'f', 1);
    }
    return QString("{\"font\":%1,\"object\":%2,\"type3\":%3,\"mode\":%4,\"wmode\":%5,"
                   "\"matrix\":[%6,%7,%8,%9,%10,%11],\"glyphs\":[%12]}")
        .arg(jsonString(fontName))
        .arg(object)
        .arg(type3 ? "true" : "false")
        .arg(mode)
        .arg(span->wmode)
        .arg(m.a, 0, 'g', 6)
        .arg(m.b, 0, 'g', 6)
        .arg(m.c, 0, 'g', 6)
        .arg(m.d, 0, 'g', 6)
        .arg(m.e, 0, 'g', 6)
        .arg(m.f, 0, 'g', 6)
        .arg(glyphs.join(','));
}

// One span per glyph run of an XPS page, as the layout built it; the font is its part name.
static int xpsSpans(const ProbeArgs &a, int page)
{
    // Declared before the loader, which is given its address, so it is destroyed after it.
    RecordingDocument doc;
    xpsParser loader;
    if (!loader.openFile(a.at(0), nullptr, &doc) || page > loader.pageCount()) {
        probeErr(QString("cannot open %1 or no page %2: %3")
                     .arg(a.at(0))
                     .arg(page)
                     .arg(loader.lastError()));
        return 1;
    }
    QStringList spans;
    // Must be set before loadPage, during which the runs arrive. An XPS run has no PDF object
    // number, Type 3 font or rendering mode, so -1, false and 0 fill those fields and both formats
    // print the same shape of JSON.
    loader.pageReader()->onGlyphRun
        = [&](const gfx_text_span_t *span, const gfx_matrix_t &ctm, const char *fontName) {
              spans << spanJson(span, ctm, QString::fromUtf8(fontName), -1, false, 0);
          };
    loader.loadPage(page - 1, page - 1, false);
    // Success is asked for separately after the load; on failure the spans gathered so far are
    // dropped and only the error is printed.
    if (!loader.lastPageRead()) {
        probeErr(loader.lastError());
        return 1;
    }
    probeOutLine(QString("{\"spans\":[%1]}").arg(spans.join(',')));
    return 0;
}

// Chooses the reader by the kind of file. For a PDF it runs the page's content through the
// interpreter and collects the spans reported to a callback, so the output follows drawing order
// rather than the order of the font dictionary.
int probeSpans(const QStringList &args)
{
    const ProbeArgs a(args);
    bool pageOk = false;
    const int page = a.at(1).toInt(&pageOk);
    if (!a.ok() || a.count() != 2 || !pageOk || page < 1) {
        probeErr("usage: scrivet-probe spans FILE PAGE [--password P]");
        return 2;
    }
    if (isXpsDocumentFile(a.at(0)))
        return xpsSpans(a, page);
    SysFontList catalogue;
    addApplicationFonts(QCoreApplication::applicationDirPath(), catalogue);
    QPDFParser loader;
    loader.setResourceDirectory(QCoreApplication::applicationDirPath() + "/");
    loader.setSystemFontList(&catalogue);
    // Zero means success here, unlike the XPS loader's openFile, which returns true.
    if (loader.openFile(a.at(0), a.value("password")) != 0 || page > loader.pageCount()) {
        probeErr(QString("cannot open %1 or no page %2").arg(a.at(0)).arg(page));
        return 1;
    }
    PdfParser *parser = loader.parser();
    QStringList spans;
    // Each span is turned into text at once, so nothing in spans refers to the span or its font
    // after the callback returns. The font's second name is preferred, and its first is used when
    // that is empty.
    loader.onTextSpan = [&](const gfx_text_span_t *span, const gfx_matrix_t &ctm, int mode) {
        gfx_font_t *font = span->font;
        spans << spanJson(
            span, ctm, QString::fromLatin1(font->second_name[0] ? font->second_name : font->name),
            font->object_number, font->t3 != 0, mode);
    };
    const QByteArray bytes = QPDFParser::pageContentBytes(parser, page - 1);
    PdfObjectHolder resources(parser->GetPageResources(page - 1));
    PdfObjectHolder fonts(parser->Resolve(PdfObject::Lookup(resources.get(), "Font")));
    pdf_content_reader_t reader;
    pdf_content_reader_fill(&reader, bytes);
    // Starting from the identity adds no zoom or page rotation to the positions.
    pdf_content_state_t *state = loader.newContentState(parser, gfx_identity);
    loader.runBuffer(state, resources.get(), fonts.get(), &reader);
    loader.freeContentState(state);
    pdf_content_reader_free(&reader);
    // Comes after the run and the freeing of its state, since spans reported during the run point
    // to their fonts.
    loader.releasePageFonts();
    probeOutLine(QString("{\"spans\":[%1]}").arg(spans.join(',')));
    return 0;
}
