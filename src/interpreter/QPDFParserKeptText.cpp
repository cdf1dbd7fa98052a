// Text runs as the file shows them: a run the device makes into a text shape keeps the
// file's font dictionary (one copy per font and document) and the codes its glyphs were read
// from, so that a save writes the run with them while the user leaves it unchanged.

#include "interpreter/QPDFParser.h"

#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_text_span.h"
#include "interpreter/PdfFontInfo.h"
#include "model/DocumentSink.h"
#include "model/PdfShapeTextSource.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"

#include <algorithm>

std::shared_ptr<const pdf_object_graph_t> QPDFParser::keptFontGraph(int number, int generation)
{
    if (!m_parser || number <= 0)
        return nullptr;
    QMutexLocker lock(&m_keptFontsMutex);
    if (m_keptFontsParser != m_parser->Serial()) {
        m_keptFonts.clear();
        m_keptFontsFailed.clear();
        m_recentKeptFonts.clear();
        m_keptFontsParser = m_parser->Serial();
    }
    const quint64 key = pdfObjectKey(number, generation);
    if (auto copy = m_keptFonts.value(key).lock()) {
        holdKeptFont(copy);
        return copy;
    }
    if (m_keptFontsFailed.contains(key))
        return nullptr;
    pdf_object_graph_limits_t limits;
    limits.maxBytes = qint64(64) << 20;
    auto copy = pdfCopyObjectGraph(m_parser, number, generation, limits);
    if (!copy) {
        m_keptFontsFailed.insert(key);
        return nullptr;
    }
    for (auto it = m_keptFonts.begin(); it != m_keptFonts.end();)
        it = it.value().expired() ? m_keptFonts.erase(it) : std::next(it);
    m_keptFonts.insert(key, copy);
    holdKeptFont(copy);
    return copy;
}

void QPDFParser::holdKeptFont(const std::shared_ptr<const pdf_object_graph_t> &copy)
{
    if (!m_recentKeptFonts.isEmpty() && m_recentKeptFonts.first() == copy)
        return;
    m_recentKeptFonts.removeOne(copy);
    m_recentKeptFonts.prepend(copy);
    qint64 bytes = 0;
    for (qsizetype i = 0; i < m_recentKeptFonts.size(); ++i) {
        for (const pdf_copied_object_t &object : m_recentKeptFonts.at(i)->objects)
            bytes += object.data.size();
        if (i >= kKeptFontCount || (i > 0 && bytes > kKeptFontBytes)) {
            m_recentKeptFonts.resize(i);
            break;
        }
    }
}

void QPDFParser::keepTextSource(pdf_content_state_t *state, const gfx_text_span_t *span,
                                long long shapesBefore)
{
    if (!m_document || !m_device || !m_pageOpen || m_trace || !m_parser || !span
        || !m_device->wantsImageSources() || m_device->shapesAdded() != shapesBefore + 1)
        return;
    // Vertical text keeps the substitute's path.
    // A Type 3 font goes through with its own procedures, widths and encoding: a reader
    // makes the same words of its codes (also of those without a procedure, which draw
    // nothing but are text) and applies word spacing to its code 32.
    const pdf_font_info_t *font = state->spanFont;
    if (!font || !font->font || font->wmode != 0 || span->wmode != 0
        || (font->font->t3 && m_device->pageRotation() != 0)
        || state->spanCodeEnds.size() != span->count || state->spanWidths.size() != span->count)
        return;
    // Every item must be a glyph the shape holds, with a code of its own (a continuation
    // shares the code of the glyph before it).
    int start = 0;
    for (int i = 0; i < span->count; ++i) {
        const int glyph = span->items[i].glyph;
        const int end = state->spanCodeEnds[i];
        if (glyph == gfx_glyph_continuation ? end != start : (glyph < 0 || end <= start))
            return;
        start = end;
    }
    const PageFontCache::Entry *entry = m_pageFonts.entryOf(font);
    if (!entry)
        return;
    auto graph = entry->objectNumber > 0 ? keptFontGraph(entry->objectNumber, entry->generation)
                                         : entry->directCopy;
    if (!graph)
        return;
    auto source = std::make_shared<pdf_text_source_t>();
    source->font = std::move(graph);
    source->codes = state->spanCodes;
    source->codeEnds = state->spanCodeEnds;
    source->widths = state->spanWidths;
    source->stringStarts = state->spanStringStarts;
    if (state->spanLineMoves.size() == span->count)
        source->lineMoves = state->spanLineMoves;
    const gfx_stroke_state_t &stroke = pdf_current_gstate(state).stroke;
    source->lineJoin = std::clamp(stroke.line_join, 0, 2);
    source->lineCap = std::clamp(stroke.start_cap, 0, 2);
    source->miterLimit = stroke.miter_limit >= 1 ? stroke.miter_limit : 1.0f;
    const int mode = pdf_current_gstate(state).renderMode;
    if (state->pendingRenderMode == 3 && mode >= 0 && mode <= 2)
        source->fileRenderMode = mode;
    // An upright page read at its own size is written with the content's user space as read
    // (moved with its media box), so the run's matrix carries over.
    if (m_geometry.rotation == 0 && m_renderScale == 1) {
        const gfx_matrix_t &ctm = pdf_current_gstate(state).ctm;
        const float m[6] = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
        source->hasFileMatrix = true;
        std::copy(m, m + 6, source->fileMatrix);
    }
    m_document->setTextSource(m_device->pageSlot(), source);
}
