// Text operators, the text state and the page font cache: strings become positioned glyphs
// collected in one pending span, which is drawn when font, writing mode, the linear part of
// the text rendering matrix or the render mode change, and at the operators that must see
// the text drawn first.
#include "interpreter/QPDFParser.h"

#include "core/DebugLog.h"
#include "core/gfx_geometry.h"
#include "core/gfx_string.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/CMap.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Render modes: fill, stroke, clip, invisible.
struct RenderFlags
{
    bool fill, stroke, clip, invisible;
};

bool renderFlags(int mode, RenderFlags &flags)
{
    static const RenderFlags table[8] = {
        {true, false, false, false}, {false, true, false, false}, {true, true, false, false},
        {false, false, false, true}, {true, false, true, false},  {false, true, true, false},
        {true, true, true, false},   {false, false, true, false},
    };
    if (mode < 0 || mode > 7)
        return false;
    flags = table[mode];
    return true;
}

// Forgets the codes of the span just drawn or dropped.
void clearSpanCodes(pdf_content_state_t *state)
{
    state->spanCodes.clear();
    state->spanCodeEnds.clear();
    state->spanWidths.clear();
    state->spanStringStarts.clear();
    state->spanLineMoves.clear();
    state->spanFont = nullptr;
}

// Identifies a font dictionary given directly under a resource name: two such fonts are
// the same only when they agree in these entries.
QByteArray directFontKey(PdfObject *dict, PdfObject *container, const QByteArray &resourceName)
{
    QByteArray key
        = resourceName + '@' + QByteArray::number(container ? container->objectNumber : -1);
    if (!dict || !dict->IsDictionary())
        return key;
    const auto &entries = static_cast<PdfDictionary *>(dict)->entries;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        key += '/' + it.key().toLatin1() + '=';
        PdfObject *v = it.value();
        if (!v)
            continue;
        if (v->IsReference())
            key += QByteArray::number(v->objectNumber) + 'R';
        else if (PdfObject::IsNameOrString(v))
            key += PdfObject::TextOf(v).toLatin1();
        else if (v->IsNumber())
            key += QByteArray::number(v->NumberOf());
        else if (v->type == PdfTypeArray)
            key += '[' + QByteArray::number(v->ArraySize()) + ']';
        else
            key += QByteArray::number(v->type);
    }
    return key;
}

} // namespace

// ---- Page font cache ----

const PageFontCache::Entry *PageFontCache::find(int objectNumber, const QByteArray &key) const
{
    for (const Entry &e : m_entries) {
        if (objectNumber >= 0 ? e.objectNumber == objectNumber
                              : (e.objectNumber < 0 && e.key == key))
            return &e;
    }
    return nullptr;
}

const QList<type3_glyph_t> *PageFontCache::glyphsOf(const gfx_font_t *font) const
{
    for (const Entry &e : m_entries) {
        if (font && e.font && e.font->font == font)
            return &e.glyphs;
    }
    return nullptr;
}

const PageFontCache::Entry *PageFontCache::entryOf(const pdf_font_info_t *font) const
{
    for (const Entry &e : m_entries) {
        if (font && e.font == font)
            return &e;
    }
    return nullptr;
}

void PageFontCache::add(int objectNumber, const QByteArray &key, pdf_font_info_t *font,
                        const QList<type3_glyph_t> &glyphs, int generation, bool reusable,
                        std::shared_ptr<const pdf_object_graph_t> directCopy)
{
    m_entries.append(
        {objectNumber, key, font, glyphs, generation, reusable, std::move(directCopy)});
}

bool PageFontCache::take(int objectNumber, int generation, Entry *out)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries.at(i);
        if (e.objectNumber == objectNumber && e.generation == generation) {
            *out = m_entries.takeAt(i);
            return true;
        }
    }
    return false;
}

QList<PageFontCache::Entry> PageFontCache::takeAll()
{
    return std::exchange(m_entries, {});
}

void PageFontCache::trim(int count, qint64 bytes)
{
    qint64 held = 0;
    for (const Entry &e : m_entries) {
        if (e.font && e.font->font)
            held += e.font->font->data_length;
    }
    while (!m_entries.isEmpty() && (m_entries.size() > count || held > bytes)) {
        Entry oldest = m_entries.takeFirst();
        if (oldest.font && oldest.font->font)
            held -= oldest.font->font->data_length;
        pdf_font_info_release(oldest.font);
    }
}

void PageFontCache::release()
{
    for (Entry &e : m_entries)
        pdf_font_info_release(e.font);
    m_entries.clear();
}

void QPDFParser::releasePageFonts()
{
    // Embedded fonts read from the file alone are kept for the pages to come: a document's
    // pages select the same few fonts, and opening a font program again for every page
    // costs more than anything else in reading them. The most recent ones are kept, within
    // a bound on their number and the size of their programs.
    for (const PageFontCache::Entry &e : m_pageFonts.takeAll()) {
        if (e.reusable)
            m_earlierPageFonts.append(e);
        else
            pdf_font_info_release(e.font);
    }
    m_earlierPageFonts.trim(kKeptFontCount, kKeptFontBytes);
    m_type3Glyphs.clear();
}

// ---- Font loading ----

int QPDFParser::load_font(pdf_font_info_t **out, PdfObject *fontDictionary)
{
    *out = nullptr;
    if (!m_parser)
        return -1;
    QString dir = m_resourceDir;
    if (!dir.isEmpty() && !dir.endsWith('/'))
        dir += '/';
    PdfFontLoader loader(m_parser, dir, m_fontList, m_sourcePage);
    // Type 3 glyphs drawn by inline images are decoded like inline images of a page.
    loader.setInlineImageReader(
        [this](PdfObject *resources, pdf_content_reader_t *reader, gfx_pixmap_t **out) {
            pdf_content_state_t *state = newContentState(m_parser, gfx_identity);
            if (!state)
                return -1;
            const int result = parseInlineImage(state, resources, reader, out);
            freeContentState(state);
            return result;
        });
    loader.setGlyphFontFallback(m_loadingFontContainer);
    const int result = loader.load_font(out, fontDictionary);
    if (result == 0 && *out && (*out)->font && (*out)->font->t3)
        m_type3Glyphs = loader.type3Glyphs();
    return result;
}

pdf_font_info_t *QPDFParser::cachedFont(PdfObject *fontObject, PdfObject *container,
                                        const QByteArray &resourceName)
{
    if (!fontObject || !m_parser)
        return nullptr;
    const int number = fontObject->objectNumber;
    // A font by reference is found by its number before anything is parsed: pages select
    // the same font many times.
    if (number >= 0) {
        if (const PageFontCache::Entry *hit = m_pageFonts.find(number, QByteArray())) {
            m_type3Glyphs = hit->glyphs;
            return hit->font;
        }
        // A font an earlier page read comes back to this page's cache with its reference.
        if (m_earlierPageFontsParser != m_parser->Serial()) {
            m_earlierPageFonts.release();
            m_earlierPageFontsParser = m_parser->Serial();
        }
        PageFontCache::Entry kept;
        if (!m_foreignFile && m_earlierPageFonts.take(number, fontObject->generation, &kept)) {
            m_type3Glyphs.clear();
            m_pageFonts.append(kept);
            return kept.font;
        }
    }
    PdfObjectHolder dict(fontObject->IsReference() ? m_parser->Resolve(fontObject) : nullptr);
    PdfObject *resolved = fontObject->IsReference() ? dict.get() : fontObject;
    // Fonts given directly share no object number: each is known by its resource name, its
    // container and its own entries, so that two different direct fonts never mix.
    const QByteArray key
        = number < 0 ? directFontKey(resolved, container, resourceName) : QByteArray();
    if (const PageFontCache::Entry *hit = m_pageFonts.find(number, key)) {
        m_type3Glyphs = hit->glyphs;
        return hit->font;
    }
    pdf_font_info_t *info = nullptr;
    m_loadingFontContainer = container;
    const int loaded = resolved ? load_font(&info, resolved) : -1;
    m_loadingFontContainer = nullptr;
    if (loaded != 0 || !info || !info->font)
        return nullptr;
    gfx_font_t *font = info->font;
    // A font named by the page's resource name, or read with the outer resources of a Type 3
    // glyph, holds something of this page: the next page reads its own.
    const bool reusable
        = number >= 0 && !m_foreignFile && !font->t3 && info->embedded && font->second_name[0];
    if (!font->second_name[0])
        gfx_copy_string(font->second_name, resourceName.constData(), sizeof(font->second_name));
    if (m_foreignFile) {
        const QByteArray tag = m_foreignTag.toHex();
        gfx_append_string(font->name, tag.constData(), sizeof(font->name));
        gfx_append_string(font->second_name, tag.constData(), sizeof(font->second_name));
    }
    font->object_number = number;
    if (!font->t3)
        m_type3Glyphs.clear();
    // A font given in place has no number to copy it by once a run needs it: it is copied
    // now, while its dictionary is at hand, when the page keeps its runs as read.
    std::shared_ptr<const pdf_object_graph_t> directCopy;
    if (number < 0 && resolved && m_document && m_device && !m_trace
        && m_device->wantsImageSources()) {
        pdf_object_graph_limits_t limits;
        limits.maxBytes = qint64(64) << 20;
        directCopy = pdfCopyDirectObjectGraph(m_parser, resolved, limits);
    }
    m_pageFonts.add(number, key, info, font->t3 ? m_type3Glyphs : QList<type3_glyph_t>(),
                    number >= 0 ? fontObject->generation : 0, reusable, std::move(directCopy));
    return info;
}

pdf_font_info_t *QPDFParser::pageFont(pdf_content_state_t *state, PdfObject *fontObject)
{
    Q_UNUSED(state);
    return cachedFont(fontObject, nullptr, QByteArray());
}

namespace {

// Whether a simple or CID font dictionary (resolved) carries its font program in the file.
bool embedsProgram(PdfParser *parser, PdfObject *font)
{
    PdfObjectHolder descriptor(parser->Resolve(PdfObject::Lookup(font, "FontDescriptor")));
    for (const char *key : {"FontFile", "FontFile2", "FontFile3"}) {
        if (PdfObject::Lookup(descriptor.get(), key))
            return true;
    }
    return false;
}

} // namespace

void QPDFParser::keepUnusedPageFonts(PdfObject *fonts)
{
    if (!m_document || m_targetSlot < 0 || !m_parser)
        return;
    QList<std::shared_ptr<const pdf_object_graph_t>> kept;
    if (fonts && fonts->IsDictionary()) {
        const auto &entries = static_cast<PdfDictionary *>(fonts)->entries;
        for (PdfObject *entry : entries) {
            // Also the fonts the content selected: one may show no glyph (selected outside a
            // text object, before a form, or with empty strings), or show text the page
            // draws some other way. The writer lists a font its kept runs use only once. A
            // font given in place has no object to copy.
            if (!entry || !entry->IsReference())
                continue;
            PdfObjectHolder font(m_parser->Resolve(entry));
            if (!font || !font->IsDictionary()
                || PdfObject::IsNameOf(PdfObject::Lookup(font.get(), "Subtype"), "Type3"))
                continue;
            PdfObject *program = font.get();
            PdfObjectHolder descendant;
            if (PdfObject::IsNameOf(PdfObject::Lookup(font.get(), "Subtype"), "Type0")) {
                PdfObjectHolder list(
                    m_parser->Resolve(PdfObject::Lookup(font.get(), "DescendantFonts")));
                descendant.reset(m_parser->Resolve(PdfObject::ArrayItem(list.get(), 0)));
                program = descendant.get();
            }
            if (!program || !embedsProgram(m_parser, program))
                continue;
            if (auto copy = keptFontGraph(entry->objectNumber, entry->generation))
                kept.append(std::move(copy));
        }
    }
    m_document->setPageKeptFonts(m_targetSlot, kept);
}

// ---- Operators ----

void QPDFParser::run_cmd_BT(pdf_content_state_t *state)
{
    state->inText = 1;
    state->textMatrix = gfx_identity;
    state->textLineMatrix = gfx_identity;
    state->textLineOrigin[0] = state->textLineOrigin[1] = 0;
}

void QPDFParser::run_cmd_ET(pdf_content_state_t *state)
{
    flushText(state);
    // A text clip holds from the end of its text object on.
    if (state->clipAccumulate == 2)
        deviceEndTextClip();
    state->clipAccumulate = 1;
    state->inText = 0;
}

void QPDFParser::run_cmd_Tc(pdf_content_state_t *state)
{
    pdf_current_gstate(state).charSpacing = state->stack[0];
}

void QPDFParser::run_cmd_Tw(pdf_content_state_t *state)
{
    pdf_current_gstate(state).wordSpacing = state->stack[0];
}

void QPDFParser::run_cmd_TL(pdf_content_state_t *state)
{
    pdf_current_gstate(state).leading = state->stack[0];
}

void QPDFParser::run_cmd_Ts(pdf_content_state_t *state)
{
    pdf_current_gstate(state).rise = state->stack[0];
}

void QPDFParser::run_cmd_Tz(pdf_content_state_t *state)
{
    flushText(state);
    pdf_current_gstate(state).scale = state->stack[0] / 100.0f;
}

void QPDFParser::run_cmd_Tr(pdf_content_state_t *state)
{
    pdf_current_gstate(state).renderMode = gfx_float_to_int_saturated(state->stack[0]);
}

namespace {

// The size recorded in the device font. The device divides by it: a size below 1 in
// magnitude is kept as 1 with its sign instead of 0.
int deviceFontSize(float fontSize)
{
    const int size = gfx_float_to_int_saturated(fontSize);
    if (size == 0)
        return fontSize < 0 ? -1 : 1;
    return size;
}

} // namespace

int QPDFParser::run_cmd_Tf(pdf_content_state_t *state, PdfObject *fonts)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    const QByteArray name(state->name);
    PdfObject *entry = fonts ? PdfObject::Lookup(fonts, QString::fromLatin1(name)) : nullptr;
    // A name the run's fonts lack is looked up in the fonts of the runs that called it.
    PdfObjectHolder outerFonts;
    for (qsizetype i = state->outerResources.size() - 1; !entry && i >= 0 && m_parser; --i) {
        outerFonts.reset(m_parser->Resolve(PdfObject::Lookup(state->outerResources.at(i), "Font")));
        if (outerFonts)
            entry = PdfObject::Lookup(outerFonts.get(), QString::fromLatin1(name));
    }
    if (outerFonts && entry)
        fonts = outerFonts.get();
    // Selecting again the font and size in use changes nothing, so the pending text goes on
    // in the same span: text written a few glyphs at a time with a selection before each run
    // stays one text object instead of one object a run.
    if (state->span && gs.font && entry && entry->objectNumber >= 0
        && gs.fontSize == state->stack[0]) {
        const PageFontCache::Entry *hit = m_pageFonts.find(entry->objectNumber, QByteArray());
        if (hit && hit->font == gs.font && gs.font->font && !gs.font->font->t3
            && gs.font->font->size == deviceFontSize(gs.fontSize))
            return 0;
    }
    flushText(state);
    gs.fontSize = state->stack[0];
    gs.font = nullptr;
    if (!entry)
        return -1;
    pdf_font_info_t *font = cachedFont(entry, fonts, name);
    if (!font) {
        debugLog("error load font name:" + QString::fromLatin1(name));
        return -1;
    }
    gs.font = font;
    font->font->size = deviceFontSize(gs.fontSize);
    if (font->fallbackFont)
        font->fallbackFont->size = font->font->size;
    return 0;
}

// Moves the text line matrix by (tx, ty) in its own space; the origin adds up in double
// precision (textLineOrigin).
static void moveTextLine(pdf_content_state_t *state, float tx, float ty)
{
    gfx_matrix_t &line = state->textLineMatrix;
    double *origin = state->textLineOrigin;
    origin[0] += double(tx) * line.a + double(ty) * line.c;
    origin[1] += double(tx) * line.b + double(ty) * line.d;
    line.e = float(origin[0]);
    line.f = float(origin[1]);
}

void QPDFParser::lineMove(pdf_content_state_t *state, float tx, float ty)
{
    moveTextLine(state, tx, ty);
    // A span holds one baseline: a move off the line the text stands on (along the text's
    // own direction, which need not be horizontal) ends it, so that each line is a run of
    // its own.
    const gfx_matrix_t &line = state->textLineMatrix;
    const gfx_matrix_t &now = state->textMatrix;
    const double across
        = double(now.a) * (double(line.f) - now.f) - double(now.b) * (double(line.e) - now.e);
    if (std::abs(across) > 1e-4 * std::max(1e-6, std::hypot(double(now.a), double(now.b))))
        flushText(state);
    state->textMatrix = state->textLineMatrix;
    state->lineMoved = true;
}

void QPDFParser::run_cmd_Td(pdf_content_state_t *state)
{
    lineMove(state, state->stack[0], state->stack[1]);
}

void QPDFParser::run_cmd_TD(pdf_content_state_t *state)
{
    pdf_current_gstate(state).leading = -state->stack[1];
    lineMove(state, state->stack[0], state->stack[1]);
}

void QPDFParser::run_cmd_Tm(pdf_content_state_t *state)
{
    flushText(state);
    const float *s = state->stack;
    state->textMatrix = {s[0], s[1], s[2], s[3], s[4], s[5]};
    state->textLineMatrix = state->textMatrix;
    state->textLineOrigin[0] = s[4];
    state->textLineOrigin[1] = s[5];
}

void QPDFParser::run_cmd_T_star(pdf_content_state_t *state)
{
    flushText(state);
    const float leading = pdf_current_gstate(state).leading;
    moveTextLine(state, 0, -leading);
    state->textMatrix = state->textLineMatrix;
}

void QPDFParser::showOperand(pdf_content_state_t *state)
{
    if (state->stringLength > 0)
        showString(state, reinterpret_cast<const unsigned char *>(state->string),
                   state->stringLength);
    else
        showTextObject(state, state->object);
}

void QPDFParser::run_cmd_Tj(pdf_content_state_t *state)
{
    showOperand(state);
}

void QPDFParser::run_cmd_TJ(pdf_content_state_t *state)
{
    showOperand(state);
}

void QPDFParser::run_cmd_quote(pdf_content_state_t *state)
{
    // The move to the next line, as T* makes it: it ends the span of the line before.
    run_cmd_T_star(state);
    showOperand(state);
}

void QPDFParser::run_cmd_dquote(pdf_content_state_t *state)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    gs.wordSpacing = state->stack[0];
    gs.charSpacing = state->stack[1];
    run_cmd_quote(state);
}

// Glyph metrics operators belong to glyph procedures, which are read when a Type 3 font
// loads; in page content they do nothing.
void QPDFParser::run_cmd_d0(pdf_content_state_t *) { }
void QPDFParser::run_cmd_d1(pdf_content_state_t *) { }

// ---- Showing text ----

void QPDFParser::showString(pdf_content_state_t *state, const unsigned char *bytes, int length)
{
    pdf_font_info_t *font = pdf_current_gstate(state).font;
    if (!font || !font->encoding || !bytes || length <= 0)
        return;
    const unsigned char *end = bytes + length;
    state->stringBegins = true;
    while (bytes < end) {
        uint32_t code = 0;
        const int used = font->encoding->decode(bytes, end, &code);
        if (used <= 0)
            break;
        state->glyphCode = bytes;
        state->glyphCodeLength = used;
        bytes += used;
        const int cid = font->encoding->lookup(code);
        if (cid != -1)
            showGlyph(state, cid);
        state->glyphCode = nullptr;
        state->glyphCodeLength = 0;
        if (code == 32)
            adjustTextPosition(state, pdf_current_gstate(state).wordSpacing);
    }
}

void QPDFParser::showGlyph(pdf_content_state_t *state, int cid)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    pdf_font_info_t *font = gs.font;
    const float size = gs.fontSize;
    gfx_matrix_t tsm = {size * gs.scale, 0, 0, size, 0, gs.rise};

    // The glyph's characters: all of what the ToUnicode map gives (UTF-16 units, surrogate
    // pairs joined), else the code's character from the encoding.
    int characters[cmap_table_t::maxResults];
    int characterCount = 0;
    int values[cmap_table_t::maxResults];
    const int units = font->toUnicode ? font->toUnicode->lookupFull(cid, values) : 0;
    for (int k = 0; k < units; ++k) {
        if (k + 1 < units && QChar::isHighSurrogate(char32_t(values[k]))
            && QChar::isLowSurrogate(char32_t(values[k + 1]))) {
            characters[characterCount++]
                = int(QChar::surrogateToUcs4(char16_t(values[k]), char16_t(values[k + 1])));
            ++k;
        } else {
            characters[characterCount++] = values[k];
        }
    }
    if (characterCount == 0 && cid >= 0 && cid < font->codeToUnicodeLength)
        characters[characterCount++] = font->codeToUnicode[cid];
    if (characterCount == 0 || characters[0] == 0) {
        characters[0] = '?';
        characterCount = 1;
    }
    const int unicode = characters[0];
    int glyph = pdf_font_info_glyph_of(font, cid);
    // A character the substitute face lacks is drawn from the fallback face when that has
    // it: a run of its own in that face.
    gfx_font_t *face = font->font;
    if (glyph == 0 && font->fileSubstitute) {
        if (const int fallback = pdf_font_info_fallback_glyph_of(font, cid)) {
            glyph = fallback;
            face = font->fallbackFont;
        }
    }
    // A character no substitute of a font that is not embedded has is shown by nothing
    // (not by the substitute's .notdef box): it becomes invisible text, a run of its own, so
    // that it stays in the page's text for search, copying and editing.
    const bool missingGlyph = glyph == 0 && font->fileSubstitute && font->font && !font->font->t3;
    const int renderMode = missingGlyph ? 3 : gs.renderMode;

    pdf_vertical_entry_t v = {};
    if (font->wmode == 1) {
        v = pdf_font_info_vertical_of(font, cid);
        tsm.e -= v.x * size * 0.001f;
        tsm.f -= v.y * size * 0.001f;
    }
    const gfx_matrix_t trm = gfx_matrix_concat(tsm, state->textMatrix);
    constexpr float epsilon = 1.1920929e-7f;
    gfx_text_span_t *span = state->span;
    if (!span || span->font != face || span->wmode != font->wmode
        || std::fabs(trm.a - span->matrix.a) > epsilon
        || std::fabs(trm.b - span->matrix.b) > epsilon
        || std::fabs(trm.c - span->matrix.c) > epsilon
        || std::fabs(trm.d - span->matrix.d) > epsilon || renderMode != state->pendingRenderMode) {
        flushText(state);
        gfx_matrix_t m = trm;
        m.e = 0;
        m.f = 0;
        state->span = gfx_text_span_create(face, m, font->wmode);
        state->pendingRenderMode = renderMode;
        state->spanFont = font;
    }
    // The glyph's width, once: it sets both the glyph's record and the advance below.
    const float declared = pdf_font_info_width_of(font, cid).width;
    const float width = font->fileSubstitute ? declared : 0.0f;
    gfx_text_span_add_glyph(state->span, glyph, unicode, trm.e, trm.f, width);
    if (state->stringBegins && !state->spanCodeEnds.isEmpty())
        state->spanStringStarts.append(int(state->spanCodeEnds.size()));
    state->stringBegins = false;
    // The code the glyph was read from, for a save that writes the run as the file had it.
    if (state->glyphCode && state->glyphCodeLength > 0)
        state->spanCodes.append(reinterpret_cast<const char *>(state->glyphCode),
                                state->glyphCodeLength);
    state->spanCodeEnds.append(int(state->spanCodes.size()));
    state->spanWidths.append(declared);
    state->spanLineMoves.append(state->lineMoved);
    state->lineMoved = false;
    for (int k = 1; k < characterCount; ++k) {
        if (characters[k] != 0) {
            gfx_text_span_add_glyph(state->span, gfx_glyph_continuation, characters[k], trm.e,
                                    trm.f, 0);
            state->spanCodeEnds.append(int(state->spanCodes.size()));
            state->spanWidths.append(0);
            state->spanLineMoves.append(false);
        }
    }

    pdf_graphics_state_t &cur = pdf_current_gstate(state);
    if (font->wmode == 0) {
        const float tx = (declared * 0.001f * size + cur.charSpacing) * cur.scale;
        state->textMatrix = gfx_matrix_concat(gfx_matrix_translate(tx, 0), state->textMatrix);
    } else {
        const float ty = v.w * 0.001f * size + cur.charSpacing;
        state->textMatrix = gfx_matrix_concat(gfx_matrix_translate(0, ty), state->textMatrix);
    }
}

void QPDFParser::adjustTextPosition(pdf_content_state_t *state, float amount)
{
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    if (!gs.font)
        return;
    const gfx_matrix_t move = gs.font->wmode == 0 ? gfx_matrix_translate(amount * gs.scale, 0)
                                                  : gfx_matrix_translate(0, amount);
    state->textMatrix = gfx_matrix_concat(move, state->textMatrix);
}

void QPDFParser::showTextObject(pdf_content_state_t *state, PdfObject *object)
{
    if (!object)
        return;
    auto showStringObject = [&](PdfObject *item) {
        int count = 0;
        const char *bytes = static_cast<PdfString *>(item)->GetBytes(&count);
        showString(state, reinterpret_cast<const unsigned char *>(bytes), count);
    };
    if (object->type == PdfTypeArray) {
        for (PdfObject *item : static_cast<PdfArray *>(object)->items) {
            if (item && item->IsString()) {
                showStringObject(item);
            } else {
                const double n = item && item->IsNumber() ? item->NumberOf() : 0.0;
                adjustTextPosition(state, float(n * pdf_current_gstate(state).fontSize * -0.001));
            }
        }
    } else if (object->IsString()) {
        showStringObject(object);
    }
}

void QPDFParser::flushText(pdf_content_state_t *state)
{
    gfx_text_span_t *span = state->span;
    if (!span)
        return;
    state->span = nullptr;
    RenderFlags flags;
    if (!renderFlags(state->pendingRenderMode, flags) || span->count == 0) {
        gfx_text_span_free(span);
        clearSpanCodes(state);
        return;
    }
    pdf_graphics_state_t &gs = pdf_current_gstate(state);
    if (onTextSpan)
        onTextSpan(span, gs.ctm, state->pendingRenderMode);
    const gfx_rect_t bbox = gfx_text_span_bounds(span, gs.ctm);
    // Under a soft mask or blend mode the run becomes one picture, which keeps the run as
    // content (the file's font and codes) for a save. So does a run painted with a shading
    // or tiling pattern: it is drawn in a plain group of its own (isolated, normal blending,
    // fully opaque, which draws as without it), whose picture keeps the run and the pattern. A
    // run that also clips stays as the device draws it: its text clip gathers over the text
    // object, beyond such a group. Such a group
    // holds the sides painted with the pattern only: a side painted in a colour is drawn
    // after it as the file's run in that mode.
    std::shared_ptr<pdf_shading_source_t> patternRun;
    const bool masked = gs.softMask || gs.blendMode != 0;
    const bool fillPainted = flags.fill && gs.fillMaterial.kind != pdf_paint_color;
    const bool strokePainted = flags.stroke && gs.strokeMaterial.kind != pdf_paint_color;
    if (!flags.invisible) {
        const int sourceMode = masked      ? state->pendingRenderMode & 3
            : fillPainted && strokePainted ? 2
            : fillPainted                  ? 0
                                           : 1;
        auto source = textPaintSource(state, span, sourceMode);
        if (masked)
            m_doSource = std::move(source);
        else if (!flags.clip)
            patternRun = std::move(source);
    }
    const int opened = beginPaintGroup(state, bbox);
    // The group steps may run a soft mask, which pushes and pops states: look again.
    pdf_graphics_state_t &cur = pdf_current_gstate(state);
    pdf_paint_t &fill = cur.fillMaterial;
    pdf_paint_t &stroke = cur.strokeMaterial;
    const long long shapesBefore = m_device ? m_device->shapesAdded() : 0;
    // Text that only clips (mode 7) is also a run of invisible text: the page keeps its font
    // and words, and the clip it makes goes to what follows as before.
    if (flags.invisible || (flags.clip && !flags.fill && !flags.stroke)) {
        deviceFillText(bbox, span, cur.ctm, fill.colorspace, stroke.colorspace, fill.color,
                       stroke.color, fill.alpha, stroke.alpha, cur.stroke, 3);
        keepTextSource(state, span, shapesBefore);
    }
    auto paintWith = [&](pdf_paint_t &m, int side) {
        if (m.kind == pdf_paint_pattern && m.pattern) {
            deviceClipText(span, cur.ctm, 0);
            pdfShowPattern(state, m.pattern, bbox, side);
            devicePopClip();
        } else if (m.kind == pdf_paint_shading && m.shading) {
            deviceClipText(span, cur.ctm, 0);
            deviceFillShading(m.shading, state->baseMatrix, m.alpha);
            devicePopClip();
        }
    };
    const bool runGroup = patternRun != nullptr;
    const bool fillColour = flags.fill && fill.kind == pdf_paint_color;
    const bool strokeColour = flags.stroke && stroke.kind == pdf_paint_color;
    // The sides painted with a colour, as one run: a side painted with a pattern or shading
    // is painted through the glyphs apart, and its colour values are no colour.
    auto paintColour = [&] {
        const int mode = fillColour && strokeColour ? 2 : fillColour ? 0 : 1;
        const long long before = m_device ? m_device->shapesAdded() : 0;
        setDeviceColourSources(cur, fillColour ? &fill : nullptr, strokeColour ? &stroke : nullptr);
        deviceFillText(bbox, span, cur.ctm, fill.colorspace, stroke.colorspace, fill.color,
                       stroke.color, fill.alpha, stroke.alpha, cur.stroke, mode);
        setDeviceColourSources(cur, nullptr, nullptr);
        // Text painted with a pattern or shading on one side is not the file's run alone,
        // unless the group keeps that side.
        if (runGroup || ((!flags.fill || fillColour) && (!flags.stroke || strokeColour)))
            keepTextSource(state, span, before);
    };
    // The fill goes before the stroke: a fill in a colour before a stroke with a pattern.
    const bool colourFirst = fillColour && flags.stroke && !strokeColour;
    if (colourFirst)
        paintColour();
    if (runGroup) {
        deviceBeginGroup(bbox, 1, 0, 0, 1.0f);
        keepPaintSource(std::move(patternRun));
    }
    if (flags.fill)
        paintWith(fill, 0);
    if (flags.stroke)
        paintWith(stroke, 1);
    if (runGroup)
        deviceEndGroup();
    if (!colourFirst && (fillColour || strokeColour))
        paintColour();
    endPaintGroup(state, opened);
    // The clip is added once the soft mask or blend group of the painting is closed: pushed
    // inside it, the group's close would take the clip away instead, and leave the mask on.
    if (flags.clip) {
        pdf_graphics_state_t &now = pdf_current_gstate(state);
        if (state->clipAccumulate < 2)
            ++now.clipDepth;
        deviceClipText(span, now.ctm, state->clipAccumulate);
        state->clipAccumulate = 2;
    }
    gfx_text_span_free(span);
    clearSpanCodes(state);
}
