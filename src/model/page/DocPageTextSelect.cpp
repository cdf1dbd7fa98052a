// Text selection on a page: the flowing selection of a drag that starts on text, the
// rectangle selection of Select Text mode, and search hits shown as the selection. The
// selection is a list of rectangles in widget pixels, one per character (one per search
// hit), and the selected characters as one string.

#include "model/page/DocPage.h"

#include <cmath>
#include <functional>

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

namespace {

// How one kind of selection picks characters; the walk over the page is shared.
struct CharacterPick
{
    // The vertical point of the shape that decides whether its lines are inside.
    std::function<int(const PdfShape &)> mid;
    // A character passed over before the line step (it changes nothing).
    std::function<bool(const PdfShape &, const glyph_pos_t &)> skip;
    // Whether the character with these horizontal edges is selected.
    std::function<bool(const PdfShape &, int left, int right, int mid)> take;
    // The bottom a following shape compares its middle with (a new line when above it).
    std::function<int(const PdfShape &)> bottom;
};

// Walks the selectable characters of the page's Text shapes in list order with their line
// boxes, appends the picked ones to the selection (one rectangle per character; "\n" at a
// line break inside a shape or before a shape lower than the last one, " " before a shape
// after a gap) and answers the index of the last shape that gave a character, or -1.
int collectSelection(const QList<PdfShape> &shapes, double z, const QRect &sel,
                     const CharacterPick &pick, QVector<QRect> &rects, QString &text)
{
    SelectionPass pass;
    int lastShape = -1;
    for (int j = 0; j < shapes.size(); ++j) {
        const PdfShape &s = shapes.at(j);
        if (!selectableText(s))
            continue;
        int top = truncated(s.m_rect.y());
        int bottom = truncated(s.m_rect.y() + s.m_rect.height() - 3);
        int lastRight = -1;
        double baseline = 0.0;
        const int mid = pick.mid(s);
        const QList<uint> chars = selectableCharacters(s);
        const int n = int(chars.size());
        for (int c = 0; c < n; ++c) {
            const glyph_pos_t &g = s.m_glyphs.at(c);
            if (pick.skip && pick.skip(s, g))
                continue;
            if (g.y > baseline) {
                if (c > 0)
                    text += QLatin1Char('\n');
                lastRight = -1;
                lineBox(s, c, n, z, &top, &bottom, &baseline);
            }
            const int left = roundedUp((g.x - g.bitmapLeft) * z);
            const int right = left + roundedUp(g.bitmapWidth * z);
            if (!pick.take(s, left, right, mid))
                continue;
            if (pass.newShape) {
                int d = pass.prevRight;
                if (pass.prevBottom >= 0 && pass.prevBottom < mid) {
                    text += QLatin1Char('\n');
                    d = sel.left();
                }
                if (d > 0 && d < left)
                    text += QLatin1Char(' ');
            }
            pass.newShape = false;
            rects.append(
                QRect(QPoint(lastRight > 0 ? lastRight + 1 : left, top), QPoint(right, bottom)));
            lastRight = right;
            text += characterText(chars.at(c));
            pass.prevBottom = pick.bottom(s);
            pass.prevRight = right;
            lastShape = j;
        }
        pass.newShape = true;
    }
    return lastShape;
}

QRect bandRect(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

void DocPage::selectTextByDrag(const QPoint &point)
{
    clearTextSelection(true);
    searchText.clear();
    searchResume = 0;
    const QRect sel = bandRect(point, bandStart);
    const bool down = point.y() >= bandStart.y();
    const double z = zoom;
    CharacterPick pick;
    pick.mid = [down](const PdfShape &s) {
        const int hitTop = s.m_hitRect.top();
        const int hitBottom = s.m_hitRect.bottom();
        return down ? roundedUp((hitBottom - hitTop + 1) / 1.5 + hitTop)
                    : roundedUp((hitTop + hitBottom) * 0.5);
    };
    // Characters before the press on its line, or after the pointer on the last line.
    pick.skip = [down, sel, z](const PdfShape &s, const glyph_pos_t &g) {
        const int hitTop = s.m_hitRect.top();
        const int hitBottom = s.m_hitRect.bottom();
        const double gr = (g.x + g.bitmapWidth) * z;
        return (down && sel.left() > gr && sel.top() > hitTop)
            || (down && g.x * z > sel.right() && sel.bottom() < hitTop)
            || (!down && gr > sel.right() && sel.bottom() < hitBottom)
            || (!down && sel.left() > gr && sel.top() > hitTop + (hitBottom - hitTop + 1) / 2);
    };
    pick.take = [down, sel, point](const PdfShape &s, int, int right, int mid) {
        const int hitTop = s.m_hitRect.top();
        const int hitBottom = s.m_hitRect.bottom();
        // The line where the drag ends takes the characters inside its horizontal span, or,
        // upwards, those right of the pointer.
        const bool edge = down ? right <= sel.right() && right > sel.left() && hitTop < sel.bottom()
                && hitBottom > sel.bottom()
                               : right >= point.x() && hitTop < sel.top() && hitBottom > sel.top();
        return (sel.top() < mid && mid < sel.bottom()) || edge;
    };
    pick.bottom = [](const PdfShape &s) { return s.m_hitRect.bottom(); };
    collectSelection(shapes, z, sel, pick, selectionRects, selectedText);
    update(sel);
}

void DocPage::selectTextInRect(const QPoint &point)
{
    clearTextSelection(true);
    searchText.clear();
    searchResume = 0;
    const QRect sel = bandRect(point, bandStart);
    CharacterPick pick;
    pick.mid = [](const PdfShape &s) {
        return roundedUp((s.m_rect.y() + s.m_rect.y() + s.m_rect.height()) * 0.5);
    };
    // The character overlaps the rectangle horizontally and the shape's centre is inside it.
    pick.take = [sel](const PdfShape &, int left, int right, int mid) {
        return right >= sel.left() && sel.right() >= left && mid >= sel.top()
            && sel.bottom() >= mid;
    };
    pick.bottom = [](const PdfShape &s) { return truncated(s.m_rect.y() + s.m_rect.height()); };
    const int last = collectSelection(shapes, zoom, sel, pick, selectionRects, selectedText);
    if (last >= 0)
        searchResume = last;
    update(sel);
}

namespace {

// The highlight of a hit at character i (UTF-16 index into the text) of length len: across
// the run from the hit's first glyph to the glyph after it, or to the shape's edge where the
// run ends. A run that advances right to left, up or down (a turned page) is highlighted
// along its own direction; across it the highlight keeps the shape's extent.
QRect hitRect(const PdfShape &s, qsizetype i, qsizetype len, double z)
{
    QRect r = s.m_rect.toRect();
    // Glyph k shows character k of the text counted in code points.
    const qsizetype first = QStringView(s.m_text).left(i).toUcs4().size();
    const qsizetype end = QStringView(s.m_text).left(i + len).toUcs4().size();
    const qsizetype count = s.m_glyphs.size();
    if (first >= count)
        return r;
    const QPointF d = DocPage::runDirection(s, first);
    const glyph_pos_t &g0 = s.m_glyphs.at(first);
    const bool hasEnd = end < count;
    const glyph_pos_t &g1 = s.m_glyphs.at(hasEnd ? end : first);
    if (std::abs(d.x()) >= std::abs(d.y())) {
        if (d.x() >= 0) {
            r.setLeft(saturatedInt(g0.x * z));
            if (hasEnd)
                r.setRight(saturatedInt(g1.x * z));
        } else {
            r.setRight(saturatedInt(g0.x * z));
            if (hasEnd)
                r.setLeft(saturatedInt(g1.x * z));
        }
    } else if (d.y() >= 0) {
        r.setTop(saturatedInt(g0.y * z));
        if (hasEnd)
            r.setBottom(saturatedInt(g1.y * z));
    } else {
        r.setBottom(saturatedInt(g0.y * z));
        if (hasEnd)
            r.setTop(saturatedInt(g1.y * z));
    }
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

// The direction a run advances in at glyph k (page units, unit length): from the glyph to
// its neighbour, or, for a run of one glyph, along the text matrix (a negative size turns it
// round, as on a page turned by 180 degrees).
QPointF DocPage::runDirection(const PdfShape &s, qsizetype k)
{
    const qsizetype n = s.m_glyphs.size();
    for (qsizetype i : {k, k - 1}) {
        if (i < 0 || i + 1 >= n)
            continue;
        const QPointF d(s.m_glyphs.at(i + 1).x - s.m_glyphs.at(i).x,
                        s.m_glyphs.at(i + 1).y - s.m_glyphs.at(i).y);
        const double len = std::hypot(d.x(), d.y());
        if (len > 1e-6)
            return d / len;
    }
    const double a = s.m_textMatrix[0], b = s.m_textMatrix[1];
    const double len = std::hypot(a, b);
    if (!(len > 1e-6))
        return QPointF(1, 0);
    return QPointF(a, b) / len * (s.m_fontSize < 0 ? -1.0 : 1.0);
}
