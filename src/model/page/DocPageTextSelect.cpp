// Text selection on a page: the flowing selection of a drag that starts on text, the
// rectangle selection of Select Text mode, and search hits shown as the selection. The
// selection is a list of rectangles in widget pixels, one per character (one per search
// hit), and the selected characters as one string.

#include "model/page/DocPage.h"

#include <cmath>

namespace {

int truncated(double v)
{
    return saturatedInt(v);
}

// Qt's rounding (halves up), saturated.
int roundedUp(double v)
{
    return saturatedInt(std::floor(v + 0.5));
}

// The characters of a Text shape that take part in selection: one per glyph, as many as
// both lists hold. A character above U+FFFF is one entry.
QList<uint> selectableCharacters(const PdfShape &s)
{
    QList<uint> chars = s.glyphCharacters();
    const qsizetype n = std::min(chars.size(), s.m_glyphs.size());
    chars.resize(n);
    return chars;
}

QString characterText(uint c)
{
    const char32_t u = char32_t(c);
    return QString::fromUcs4(&u, 1);
}

bool selectableText(const PdfShape &s)
{
    return s.m_type == PdfShape::Text && s.m_text != QLatin1String(" ");
}

} // namespace

namespace {

// The running state of one selection pass over the page.
struct SelectionPass
{
    bool newShape = false;
    int prevRight = -1;
    int prevBottom = -1;
};

// The vertical extent of the line that starts at glyph c of the shape, in widget pixels,
// with the baseline it ends on.
void lineBox(const PdfShape &s, int c, int n, double z, int *top, int *bottom, double *baseline)
{
    const glyph_pos_t &g = s.m_glyphs.at(c);
    *baseline = g.y;
    if (s.m_isType3)
        return;
    *top = truncated((g.y - g.bitmapTop) * z);
    *bottom = truncated(g.bitmapRows * z + *top);
    for (int k = c; k < n && !(s.m_glyphs.at(k).y > *baseline); ++k) {
        const glyph_pos_t &h = s.m_glyphs.at(k);
        *top = std::min(*top, roundedUp((h.y - h.bitmapTop) * z));
        *bottom = std::max(*bottom, roundedUp(h.bitmapRows * z + *top));
        *baseline = h.y;
    }
}

} // namespace

void DocPage::selectTextByDrag(const QPoint &point)
{
    clearTextSelection(true);
    searchText.clear();
    searchResume = 0;
    const QPoint p = bandStart;
    const QRect sel(QPoint(std::min(point.x(), p.x()), std::min(point.y(), p.y())),
                    QPoint(std::max(point.x(), p.x()), std::max(point.y(), p.y())));
    const bool down = point.y() >= p.y();
    const double z = zoom;
    SelectionPass pass;
    for (int j = 0; j < shapes.size(); ++j) {
        const PdfShape &s = shapes.at(j);
        if (!selectableText(s))
            continue;
        const int hitTop = s.m_hitRect.top();
        const int hitBottom = s.m_hitRect.bottom();
        int top = truncated(s.m_rect.y());
        int bottom = truncated(s.m_rect.y() + s.m_rect.height() - 3);
        int lastRight = -1;
        double baseline = 0.0;
        const int mid = down ? roundedUp((hitBottom - hitTop + 1) / 1.5 + hitTop)
                             : roundedUp((hitTop + hitBottom) * 0.5);
        const QList<uint> chars = selectableCharacters(s);
        const int n = int(chars.size());
        for (int c = 0; c < n; ++c) {
            const glyph_pos_t &g = s.m_glyphs.at(c);
            const double gr = (g.x + g.bitmapWidth) * z;
            if ((down && sel.left() > gr && sel.top() > hitTop)
                || (down && g.x * z > sel.right() && sel.bottom() < hitTop)
                || (!down && gr > sel.right() && sel.bottom() < hitBottom)
                || (!down && sel.left() > gr && sel.top() > hitTop + (hitBottom - hitTop + 1) / 2))
                continue;
            if (g.y > baseline) {
                if (c > 0)
                    selectedText += QLatin1Char('\n');
                lastRight = -1;
                lineBox(s, c, n, z, &top, &bottom, &baseline);
            }
            const int left = roundedUp((g.x - g.bitmapLeft) * z);
            const int right = left + roundedUp(g.bitmapWidth * z);
            const bool edge = down
                ? right <= sel.right() && right > sel.left() && hitTop < sel.bottom()
                    && hitBottom > sel.bottom()
                : right >= point.x() && hitTop < sel.top() && hitBottom > sel.top();
            if (!((sel.top() < mid && mid < sel.bottom()) || edge))
                continue;
            if (pass.newShape) {
                int d = pass.prevRight;
                if (pass.prevBottom >= 0 && pass.prevBottom < mid) {
                    selectedText += QLatin1Char('\n');
                    d = sel.left();
                }
                if (d > 0 && d < left)
                    selectedText += QLatin1Char(' ');
            }
            pass.newShape = false;
            selectionRects.append(
                QRect(QPoint(lastRight > 0 ? lastRight + 1 : left, top), QPoint(right, bottom)));
            lastRight = right;
            selectedText += characterText(chars.at(c));
            pass.prevBottom = hitBottom;
            pass.prevRight = right;
        }
        pass.newShape = true;
    }
    update(sel);
}

void DocPage::selectTextInRect(const QPoint &point)
{
    clearTextSelection(true);
    searchText.clear();
    searchResume = 0;
    const QPoint p = bandStart;
    const QRect sel(QPoint(std::min(point.x(), p.x()), std::min(point.y(), p.y())),
                    QPoint(std::max(point.x(), p.x()), std::max(point.y(), p.y())));
    const double z = zoom;
    SelectionPass pass;
    for (int j = 0; j < shapes.size(); ++j) {
        const PdfShape &s = shapes.at(j);
        if (!selectableText(s))
            continue;
        int top = truncated(s.m_rect.y());
        int bottom = truncated(s.m_rect.y() + s.m_rect.height() - 3);
        int lastRight = -1;
        double baseline = 0.0;
        const int mid = roundedUp((s.m_rect.y() + s.m_rect.y() + s.m_rect.height()) * 0.5);
        const QList<uint> chars = selectableCharacters(s);
        const int n = int(chars.size());
        for (int c = 0; c < n; ++c) {
            const glyph_pos_t &g = s.m_glyphs.at(c);
            if (g.y > baseline) {
                if (c > 0)
                    selectedText += QLatin1Char('\n');
                lastRight = -1;
                lineBox(s, c, n, z, &top, &bottom, &baseline);
            }
            const int left = roundedUp((g.x - g.bitmapLeft) * z);
            const int right = left + roundedUp(g.bitmapWidth * z);
            if (!(right >= sel.left() && sel.right() >= left && mid >= sel.top()
                  && sel.bottom() >= mid))
                continue;
            if (pass.newShape) {
                int d = pass.prevRight;
                if (pass.prevBottom >= 0 && pass.prevBottom < mid) {
                    selectedText += QLatin1Char('\n');
                    d = sel.left();
                }
                if (d > 0 && d < left)
                    selectedText += QLatin1Char(' ');
            }
            pass.newShape = false;
            selectionRects.append(
                QRect(QPoint(lastRight > 0 ? lastRight + 1 : left, top), QPoint(right, bottom)));
            lastRight = right;
            selectedText += characterText(chars.at(c));
            pass.prevBottom = truncated(s.m_rect.y() + s.m_rect.height());
            searchResume = j;
            pass.prevRight = right;
        }
        pass.newShape = true;
    }
    update(sel);
}

namespace {

// The highlight of a hit at character i (UTF-16 index into the text) of length len: from
// the hit's first glyph to the glyph after it, or to the shape's right edge.
QRect hitRect(const PdfShape &s, qsizetype i, qsizetype len, double z)
{
    QRect r = s.m_rect.toRect();
    // Glyph k shows character k of the text counted in code points.
    const qsizetype first = QStringView(s.m_text).left(i).toUcs4().size();
    const qsizetype end = QStringView(s.m_text).left(i + len).toUcs4().size();
    const qsizetype count = s.m_glyphs.size();
    if (first < count)
        r.setLeft(saturatedInt(s.m_glyphs.at(first).x * z));
    if (end < count)
        r.setRight(saturatedInt(s.m_glyphs.at(end).x * z));
    return r;
}

} // namespace

int DocPage::highlightSearchResult(int shapeIndex, const QString &text, bool caseSensitive)
{
    selectionRects.clear();
    const QString t = caseSensitive ? text : text.toLower();
    if (shapeIndex < 0 || shapeIndex >= shapes.size())
        return -1;
    PdfShape s = shapes.at(shapeIndex);
    if (s.m_boundsPending)
        s.updateTextBounds();
    if (s.m_type != PdfShape::Text)
        return -1;
    const QString u = caseSensitive ? s.m_text : s.m_text.toLower();
    const qsizetype i = u.indexOf(t);
    if (i < 0 || t.isEmpty())
        return -1;
    selectionRects.append(hitRect(s, i, t.size(), zoom));
    update(selectionRects.last());
    return s.m_hitRect.top() + 2 * s.m_hitRect.height();
}

int DocPage::findNext(const QString &text)
{
    clearTextSelection(true);
    const QString t = text.toLower();
    if (t != searchText) {
        searchText = t;
        searchResume = 0;
    }
    if (searchResume < 0)
        searchResume = 0;
    if (t.isEmpty())
        return -1;
    for (int j = searchResume; j < shapes.size(); ++j) {
        if (shapes.at(j).m_type != PdfShape::Text)
            continue;
        const qsizetype i = shapes.at(j).m_text.toLower().indexOf(t);
        if (i < 0)
            continue;
        PdfShape s = shapes.at(j);
        if (s.m_boundsPending)
            s.updateTextBounds();
        searchResume = j + 1;
        selectionRects.append(hitRect(s, i, t.size(), zoom));
        update(s.m_hitRect);
        return saturatedInt(s.m_rect.y() + 2 * s.m_rect.height());
    }
    return -1;
}
