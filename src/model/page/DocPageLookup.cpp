// Finding shapes on a page (by point, by name), new names and annotation numbers, selection
// and form-field queries, the page-wide text search, the glyphs a font shows on the page,
// and moving one shape to a given place.

#include "model/TextSearch.h"
#include "model/TextSpacing.h"
#include "model/page/DocPage.h"

#include "graphics/gfx_text_span.h"

QString DocPage::nextShapeName()
{
    return QString::number(++shapeCounter);
}

namespace {

// Whether the point (widget pixels) lies on one of the lines of an upright text run: from
// its first glyph's origin to past its last glyph's advance, and from three quarters of an
// em above the baseline to a quarter below. Empty for a run these boxes do not describe
// (turned or Type 3 text): its rectangle decides.
std::optional<bool> onTextLine(const PdfShape &s, const QPointF &p)
{
    if (s.m_isType3 || s.m_glyphs.isEmpty() || !(s.m_textMatrix[0] > 0) || s.m_fontSize < 0
        || std::abs(s.m_textMatrix[1]) > 1e-3 * s.m_textMatrix[0])
        return std::nullopt;
    const double em = runTextSize(s);
    if (!(em > 0))
        return std::nullopt;
    const qsizetype n = s.m_glyphs.size();
    qsizetype first = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const glyph_pos_t &g = s.m_glyphs.at(k);
        const bool lineEnds = k + 1 == n || std::abs(s.m_glyphs.at(k + 1).y - g.y) > 0.5 * em
            || s.m_glyphs.at(k + 1).x < g.x;
        if (!lineEnds)
            continue;
        const double advance = g.width > 0 ? g.width / 1000.0 * em : 0.5 * em;
        const double left = s.m_glyphs.at(first).x;
        const double right = g.x + advance;
        if (p.x() >= left && p.x() <= right && p.y() >= g.y - 0.75 * em && p.y() <= g.y + 0.25 * em)
            return true;
        first = k + 1;
    }
    return false;
}

} // namespace

std::optional<bool> DocPage::finerHit(int i, const QPoint &p) const
{
    const PdfShape &s = shapes.at(i);
    const double z = zoom > 0 ? zoom : 1.0;
    const QPointF at(p.x() / z, p.y() / z);
    if (s.m_type == PdfShape::Text && s.m_annotNumber < 0)
        return onTextLine(s, at);
    if (s.m_annotNumber < 0)
        return std::nullopt;
    // A text markup made here is hit on the lines it marks, not over its whole box. The
    // quadrilaterals are kept by the annotation's record, relative to its box.
    for (const PdfShape &r : shapes) {
        if (r.m_annotNumber != s.m_annotNumber || !r.m_isAnnotation
            || r.m_annot->markupQuads.isEmpty())
            continue;
        for (const QRectF &q : r.m_annot->markupQuads) {
            if (q.translated(r.m_pageRect.topLeft()).contains(at))
                return true;
        }
        return false;
    }
    return std::nullopt;
}

int DocPage::shapeAt(const QPoint &p) const
{
    // The topmost shape under the point. Text and text markups have a finer outline than
    // their rectangles, which reach into the next line: among those above any other shape
    // under the point, the first whose outline holds the point wins; failing that, the
    // topmost rectangle decides.
    int loose = -1;
    for (int i = int(shapes.size()) - 1; i >= 0; --i) {
        const PdfShape &s = shapes.at(i);
        if (editTextMode && s.m_type != PdfShape::Text)
            continue;
        // An annotation kept as read for saving draws nothing and takes no clicks.
        if (s.m_type == PdfShape::None)
            continue;
        if (!s.m_hitRect.contains(p))
            continue;
        const std::optional<bool> fine = finerHit(i, p);
        if (!fine)
            return loose >= 0 ? loose : i;
        if (*fine)
            return i;
        if (loose < 0)
            loose = i;
    }
    return loose;
}

int DocPage::nextShapeNumber() const
{
    int highest = 0;
    for (const PdfShape &s : shapes)
        highest = std::max(highest, s.m_annotNumber);
    // Annotations of a hidden layer keep their numbers too: a new one takes none of them.
    for (const hidden_shape_t &h : hiddenShapes)
        highest = std::max(highest, h.shape.m_annotNumber);
    return highest + 1;
}

bool DocPage::hasMultipleSelection() const
{
    if (!loaded)
        return false;
    int count = 0;
    for (const PdfShape &s : shapes) {
        if (s.m_selected && ++count >= 2)
            return true;
    }
    return false;
}

int DocPage::selectionKind() const
{
    if (editedIndex >= 0)
        return 2;
    int kind = 0;
    for (int i = 0; i < shapes.size(); ++i) {
        const PdfShape &s = shapes.at(i);
        if (!s.m_selected && i != currentIndex)
            continue;
        if (s.m_type == PdfShape::Text)
            return 2;
        kind = 1;
    }
    return kind;
}

int DocPage::indexOfShape(const QString &name) const
{
    for (int i = 0; i < shapes.size(); ++i) {
        if (shapes.at(i).m_name == name)
            return i;
    }
    return -1;
}

QString DocPage::uniqueShapeName(const QString &base) const
{
    if (indexOfShape(base) < 0)
        return base;
    // At most one candidate per shape can be taken, so this ends.
    for (qsizetype n = 1;; ++n) {
        const QString candidate = base + QString::number(n);
        if (indexOfShape(candidate) < 0)
            return candidate;
    }
}

QString DocPage::currentShapeName() const
{
    if (currentIndex >= 0 && currentIndex < shapes.size())
        return shapes.at(currentIndex).m_name;
    return QString("");
}

bool DocPage::hasFormFields() const
{
    if (!loaded)
        return false;
    for (const PdfShape &s : shapes) {
        if (s.m_isAnnotation && s.m_annot->kind > 0 && s.m_annotNumber == -1)
            return true;
    }
    return false;
}

void DocPage::collectFontGlyphs(QList<QPair<int, QChar>> &list, int font) const
{
    for (const PdfShape &s : shapes) {
        if (s.m_type != PdfShape::Text || s.m_fontIndex != font)
            continue;
        // Glyph i shows character i; a character above U+FFFF (two units of the text) has
        // no single QChar and is left out of the list, the later pairs stay aligned.
        const QList<uint> characters = s.glyphCharacters();
        const qsizetype n = std::min(characters.size(), s.m_glyphIds.size());
        for (qsizetype i = 0; i < n; ++i) {
            // A ligature's further characters (continuation entries) have no glyph of their
            // own, and the ligature's glyph shows more than its first character: neither
            // pairs a glyph with one character.
            const bool ligature
                = i + 1 < s.m_glyphIds.size() && s.m_glyphIds.at(i + 1) == gfx_glyph_continuation;
            if (!QChar::requiresSurrogates(characters.at(i)) && s.m_glyphIds.at(i) >= 0
                && !ligature)
                list.append({s.m_glyphIds.at(i), QChar(char16_t(characters.at(i)))});
        }
    }
}

PdfShape DocPage::currentShape() const
{
    if (currentIndex >= 0 && currentIndex < shapes.size())
        return shapes.at(currentIndex);
    return PdfShape();
}

void DocPage::selectedShapes(QList<PdfShape> &out) const
{
    for (int i = 0; i < shapes.size(); ++i) {
        if (shapes.at(i).m_selected || i == currentIndex)
            out.append(shapes.at(i));
    }
}

PdfShape DocPage::shapeByName(const QString &name) const
{
    const int i = indexOfShape(name);
    return i >= 0 ? shapes.at(i) : PdfShape();
}

QList<DocPage::PageHit> DocPage::searchPage(const QString &text, bool caseSensitive, int from,
                                            bool firstOnly) const
{
    QList<PageHit> hits;
    const QString word = FoldedText::foldWord(text, caseSensitive);
    if (word.isEmpty())
        return hits;
    // Every Text shape's text, each followed by a line feed (which no search word holds),
    // folded once.
    QString joined;
    QVector<int> pieces;
    QVector<qsizetype> starts;
    for (int i = std::max(0, from); i < shapes.size(); ++i) {
        if (shapes.at(i).m_type != PdfShape::Text || shapes.at(i).m_text.isEmpty())
            continue;
        pieces.append(i);
        starts.append(joined.size());
        joined += shapes.at(i).m_text;
        joined += QLatin1Char('\n');
    }
    const FoldedText folded(joined, caseSensitive);
    qsizetype at = 0;
    while (at < joined.size()) {
        const TextMatch m = folded.find(word, at);
        if (!m.found())
            break;
        // The piece the match starts in; each shape gives one hit.
        const qsizetype k
            = std::upper_bound(starts.begin(), starts.end(), m.start) - starts.begin() - 1;
        const qsizetype end = k + 1 < starts.size() ? starts.at(k + 1) : joined.size();
        hits.append({pieces.at(k), m.start - starts.at(k), std::min(m.length, end - 1 - m.start)});
        if (firstOnly)
            break;
        at = end;
    }
    return hits;
}

QString DocPage::hitContext(const PageHit &hit) const
{
    if (hit.shape < 0 || hit.shape >= shapes.size())
        return QString();
    constexpr qsizetype kBefore = 30, kAfter = 40;
    const SpacedText spaced = spacedRunText(shapes.at(hit.shape));
    // The hit's place in the spaced text.
    qsizetype from = 0;
    while (from < spaced.origins.size() && spaced.origins.at(from) < hit.start)
        ++from;
    qsizetype to = from;
    while (to < spaced.origins.size() && spaced.origins.at(to) < hit.start + hit.length)
        ++to;
    QString before = spaced.text.left(from);
    QString after = spaced.text.mid(to);
    // Neighbouring runs of the page give context where this one has little; a run that goes
    // on with the word of its neighbour (kerned letters set one by one) joins it without a
    // space, as copied text does.
    const auto gap = [](const PdfShape &a, const PdfShape &b) {
        return runsWordApart(a, b) ? QStringLiteral(" ") : QString();
    };
    int joined = hit.shape;
    for (int i = hit.shape - 1; i >= 0 && before.size() < kBefore; --i) {
        if (shapes.at(i).m_type == PdfShape::Text && !shapes.at(i).m_text.isEmpty()) {
            before.prepend(spacedRunText(shapes.at(i)).text + gap(shapes.at(i), shapes.at(joined)));
            joined = i;
        }
    }
    // The joins next to the hit's run were written into before and after already.
    const bool runBefore = joined != hit.shape;
    joined = hit.shape;
    for (int i = hit.shape + 1; i < shapes.size() && after.size() < kAfter; ++i) {
        if (shapes.at(i).m_type == PdfShape::Text && !shapes.at(i).m_text.isEmpty()) {
            after.append(gap(shapes.at(joined), shapes.at(i)) + spacedRunText(shapes.at(i)).text);
            joined = i;
        }
    }
    const bool runAfter = joined != hit.shape;
    const bool endSpaceBefore = before.endsWith(QLatin1Char(' '));
    const bool startSpaceAfter = after.startsWith(QLatin1Char(' '));
    before = before.simplified();
    after = after.simplified();
    QString line = spaced.text.mid(from, to - from);
    if (before.size() > kBefore) {
        const qsizetype cut = before.indexOf(QLatin1Char(' '), before.size() - kBefore);
        before = QString(QChar(0x2026)) + before.mid(cut >= 0 ? cut + 1 : before.size() - kBefore);
    }
    if (after.size() > kAfter) {
        const qsizetype cut = after.lastIndexOf(QLatin1Char(' '), kAfter);
        after = after.left(cut > 0 ? cut : kAfter) + QChar(0x2026);
    }
    const bool spaceBefore
        = from > 0 ? spaced.text.at(from - 1).isSpace() : !runBefore || endSpaceBefore;
    const bool spaceAfter
        = to < spaced.text.size() ? spaced.text.at(to).isSpace() : !runAfter || startSpaceAfter;
    if (!before.isEmpty())
        line.prepend(before + (spaceBefore ? QStringLiteral(" ") : QString()));
    if (!after.isEmpty())
        line.append((spaceAfter ? QStringLiteral(" ") : QString()) + after);
    return line;
}

QList<search_st_t> DocPage::findAll(const QString &text, bool caseSensitive)
{
    clearTextSelection(true);
    QList<search_st_t> hits;
    const QList<PageHit> found = searchPage(text, caseSensitive, 0, false);
    for (const PageHit &h : found)
        hits.append({position, hitContext(h), h.shape, int(h.start), int(h.length)});
    if (!found.isEmpty()) {
        searchText = caseSensitive ? text : text.toLower();
        searchResume = found.last().shape + 1;
    }
    return hits;
}

void DocPage::moveShapeTo(PdfShape &s, const QRect &target, bool repaint)
{
    if (repaint)
        update(s.m_hitRect);
    const QRect inner = target.adjusted(5, 5, -5, -5);
    const double dx = saturatedInt(inner.x() - s.m_rect.x());
    const double dy = saturatedInt(inner.y() - s.m_rect.y());
    const double z = zoom != 0 ? zoom : 1.0;
    const auto moveCorners = [&] {
        s.m_rect.moveTopLeft(QPointF(inner.topLeft()));
        s.m_pageRect.moveTopLeft(QPointF(inner.x() / z, inner.y() / z));
    };
    const auto moveClip = [&] {
        if (!s.m_clipPath.isEmpty()) {
            s.m_clipPath.translate(dx, dy);
            s.m_pageClipPath.translate(dx / z, dy / z);
        }
    };
    if (s.m_type == PdfShape::Text) {
        s.translateGlyphs(dx / z, dy / z);
        moveCorners();
        moveClip();
    } else if (s.m_type == PdfShape::Path) {
        s.m_path.translate(dx, dy);
        s.m_pagePath.translate(dx / z, dy / z);
        moveCorners();
        moveClip();
    } else {
        moveCorners();
        moveClip();
        s.m_rect = QRectF(inner);
    }
    s.updateHitRect();
    if (repaint)
        update(s.m_hitRect);
}
