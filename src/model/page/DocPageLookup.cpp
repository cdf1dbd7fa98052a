// Finding shapes on a page (by point, by name), new names and annotation numbers, selection
// and form-field queries, the page-wide text search, the glyphs a font shows on the page,
// and moving one shape to a given place.

#include "model/TextSearch.h"
#include "model/page/DocPage.h"

#include "graphics/gfx_text_span.h"

QString DocPage::nextShapeName()
{
    return QString::number(++shapeCounter);
}

int DocPage::shapeAt(const QPoint &p) const
{
    for (int i = int(shapes.size()) - 1; i >= 0; --i) {
        const PdfShape &s = shapes.at(i);
        if (editTextMode && s.m_type != PdfShape::Text)
            continue;
        // An annotation kept as read for saving draws nothing and takes no clicks.
        if (s.m_type == PdfShape::None)
            continue;
        if (s.m_hitRect.contains(p))
            return i;
    }
    return -1;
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
        if (s.m_isAnnotation && s.m_annot.kind > 0 && s.m_annotNumber == -1)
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

QList<search_st_t> DocPage::findAll(const QString &text, bool caseSensitive)
{
    clearTextSelection(true);
    const QString needle = caseSensitive ? text : text.toLower();
    QList<search_st_t> hits;
    for (int i = 0; i < shapes.size(); ++i) {
        const PdfShape &s = shapes.at(i);
        if (s.m_type != PdfShape::Text)
            continue;
        if (!findTextMatch(s.m_text, text, caseSensitive).found())
            continue;
        searchText = needle;
        searchResume = i + 1;
        clearTextSelection(false);
        hits.append({position, s.m_text, i});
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
