// Text selection on a page: the flowing selection of a drag that starts on text, the
// rectangle selection of Select Text mode, and search hits shown as the selection. The
// selection is a list of rectangles in widget pixels, one per character (one per search
// hit), and the selected characters as one string.

#include "model/TextSearch.h"
#include "model/TextSpacing.h"
#include "model/page/DocPage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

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
    int prevShape = -1; // the shape that gave the last character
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

// The frame a run reads in: its text advances along +x and its lines go down along +y. A
// run that advances down, left or up (a page turned by a quarter, a half or three quarters,
// or turned text) is turned back into it about the page's size, so that every coordinate
// stays positive. Find highlights and text selection place their boxes through it.
struct RunFrame
{
    int quarter = 0; // the way the run advances: 0 right, 90 down, 180 left, 270 up
    double w = 0; // the page's width and height in the units of the mapped points
    double h = 0;

    RunFrame(const PdfShape &s, double width, double height)
        : w(width)
        , h(height)
    {
        const QPointF d = DocPage::runDirection(s, 0);
        if (std::abs(d.x()) >= std::abs(d.y()))
            quarter = d.x() >= 0 ? 0 : 180;
        else
            quarter = d.y() >= 0 ? 90 : 270;
    }
    RunFrame scaled(double z) const
    {
        RunFrame f = *this;
        f.w *= z;
        f.h *= z;
        return f;
    }
    bool upright() const { return quarter == 0; }
    QPointF map(const QPointF &p) const
    {
        switch (quarter) {
        case 90:
            return {p.y(), w - p.x()};
        case 180:
            return {w - p.x(), h - p.y()};
        case 270:
            return {h - p.y(), p.x()};
        default:
            return p;
        }
    }
    QPointF unmap(const QPointF &r) const
    {
        switch (quarter) {
        case 90:
            return {w - r.y(), r.x()};
        case 180:
            return {w - r.x(), h - r.y()};
        case 270:
            return {r.y(), h - r.x()};
        default:
            return r;
        }
    }
    QRectF mapRect(const QRectF &r) const
    {
        return QRectF(map(r.topLeft()), map(r.bottomRight())).normalized();
    }
    QRect mapRect(const QRect &r) const
    {
        const QPointF a = map(QPointF(r.left(), r.top()));
        const QPointF b = map(QPointF(r.right(), r.bottom()));
        return QRect(QPoint(roundedUp(std::min(a.x(), b.x())), roundedUp(std::min(a.y(), b.y()))),
                     QPoint(roundedUp(std::max(a.x(), b.x())), roundedUp(std::max(a.y(), b.y()))));
    }
    QRect unmapRect(const QRect &r) const
    {
        const QPointF a = unmap(QPointF(r.left(), r.top()));
        const QPointF b = unmap(QPointF(r.right(), r.bottom()));
        return QRect(QPoint(roundedUp(std::min(a.x(), b.x())), roundedUp(std::min(a.y(), b.y()))),
                     QPoint(roundedUp(std::max(a.x(), b.x())), roundedUp(std::max(a.y(), b.y()))));
    }
};

// A turned run as its reader sees it: glyph origins and the shape's boxes in its frame, and
// a box per glyph from its origin to the next glyph's origin along the line (the declared
// advance for a line's last glyph) and one em high across it. The rendered glyph's box is
// not used: it is measured upright or turned depending on when the run was last laid out.
// The boxes are written in the form the upright walk reads them (left edge x - bitmapLeft,
// top y - bitmapTop).
PdfShape framedRun(const PdfShape &s, const RunFrame &frame, double z)
{
    PdfShape t = s;
    const double em
        = std::abs(s.m_fontSize) * std::hypot(double(s.m_textMatrix[0]), double(s.m_textMatrix[1]));
    const qsizetype n = t.m_glyphs.size();
    QList<QPointF> origins(n);
    for (qsizetype k = 0; k < n; ++k)
        origins[k] = frame.map(QPointF(t.m_glyphs.at(k).x, t.m_glyphs.at(k).y));
    for (qsizetype k = 0; k < n; ++k) {
        glyph_pos_t &g = t.m_glyphs[k];
        double advance = g.width > 0 ? g.width / 1000.0 * em : 0.5 * em;
        if (k + 1 < n && std::abs(origins.at(k + 1).y() - origins.at(k).y()) < 1e-3
            && origins.at(k + 1).x() > origins.at(k).x())
            advance = origins.at(k + 1).x() - origins.at(k).x();
        g.x = origins.at(k).x();
        g.y = origins.at(k).y();
        g.bitmapLeft = 0;
        g.bitmapWidth = std::max(1, roundedUp(advance));
        g.bitmapTop = std::max(1, roundedUp(0.8 * em));
        g.bitmapRows = std::max(1, roundedUp(1.05 * em));
    }
    const RunFrame px = frame.scaled(z);
    t.m_rect = px.mapRect(t.m_rect);
    t.m_hitRect = px.mapRect(t.m_hitRect);
    return t;
}

// The band of a selection in a run's frame: its rectangle, the pointer, and whether the drag
// goes down the run's lines.
struct Band
{
    QRect sel;
    QPoint point;
    QPoint press;
    bool down = true;
};

// How one kind of selection picks characters; the walk over the page is shared.
struct CharacterPick
{
    // The vertical point of the shape that decides whether its lines are inside.
    std::function<int(const PdfShape &, const Band &)> mid;
    // A character passed over before the line step (it changes nothing).
    std::function<bool(const PdfShape &, const glyph_pos_t &, const Band &)> skip;
    // Whether the character with these edges (its line's top and bottom) is selected.
    std::function<bool(const PdfShape &, int left, int right, int top, int bottom, int mid,
                       const Band &)>
        take;
    // Whether a character reaches to the next one's origin (the flowing selection, where a
    // press anywhere over a character's advance takes it) rather than its ink's right edge.
    bool byAdvance = false;
    // The bottom a following shape compares its middle with (a new line when above it).
    std::function<int(const PdfShape &)> bottom;
};

QRect bandRect(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Walks the selectable characters of the page's Text shapes in list order with their line
// boxes, appends the picked ones to the selection (one rectangle per character; "\n" at a
// line break inside a shape between two picked characters or before a shape lower than the
// last one, " " before a shape after a gap) and answers the index of the last shape that gave a
// character, or -1. A turned run is walked in its own frame (start and point of the band mapped
// into it), so that the characters picked are the ones the user sees under the band; its rectangles
// are turned back onto the page.
int collectSelection(const QList<PdfShape> &shapes, double z, const QSizeF &page,
                     const QPoint &start, const QPoint &point, const CharacterPick &pick,
                     QVector<QRect> &rects, QString &text)
{
    SelectionPass pass;
    int lastShape = -1;
    for (int j = 0; j < shapes.size(); ++j) {
        if (!selectableText(shapes.at(j)))
            continue;
        const RunFrame frame(shapes.at(j), page.width(), page.height());
        const RunFrame px = frame.scaled(z);
        const PdfShape turned = frame.upright() ? PdfShape() : framedRun(shapes.at(j), frame, z);
        const PdfShape &s = frame.upright() ? shapes.at(j) : turned;
        Band band;
        const QPoint a = px.map(QPointF(start)).toPoint();
        band.point = px.map(QPointF(point)).toPoint();
        band.press = a;
        band.sel = bandRect(band.point, a);
        band.down = band.point.y() >= a.y();
        const QRect &sel = band.sel;
        int top = truncated(s.m_rect.y());
        int bottom = truncated(s.m_rect.y() + s.m_rect.height() - 3);
        int lastRight = -1;
        double baseline = 0.0;
        // A line break of the run goes into the text only between two picked characters:
        // lines before the first pick (a drag that starts inside a line) or after the last
        // add nothing, so the copied text neither starts nor ends with a break.
        bool taken = false;
        bool lineBreak = false;
        int lastTaken = -1;
        const int mid = pick.mid(s, band);
        const QList<uint> chars = selectableCharacters(s);
        const int n = int(chars.size());
        QList<double> advances; // read when two neighbouring characters are taken
        for (int c = 0; c < n; ++c) {
            const glyph_pos_t &g = s.m_glyphs.at(c);
            if (pick.skip && pick.skip(s, g, band))
                continue;
            if (g.y > baseline) {
                if (c > 0)
                    lineBreak = true;
                lastRight = -1;
                lineBox(s, c, n, z, &top, &bottom, &baseline);
            }
            const int left = roundedUp((g.x - g.bitmapLeft) * z);
            const int right = left + roundedUp(g.bitmapWidth * z);
            int reach = right;
            if (pick.byAdvance && c + 1 < n && s.m_glyphs.at(c + 1).y == g.y
                && s.m_glyphs.at(c + 1).x > g.x)
                reach = std::max(right, roundedUp(s.m_glyphs.at(c + 1).x * z));
            if (!pick.take(s, left, reach, top, bottom, mid, band))
                continue;
            if (lineBreak && taken) {
                text += QLatin1Char('\n');
            } else if (taken && lastTaken == c - 1) {
                // Words a TJ array sets apart by position only get the space a reader sees.
                if (advances.isEmpty())
                    advances = runGlyphAdvances(s);
                if (glyphsWordApart(s, chars, advances, c))
                    text += QLatin1Char(' ');
            }
            lineBreak = false;
            taken = true;
            lastTaken = c;
            if (pass.newShape) {
                int d = pass.prevRight;
                bool newLine = false;
                // A run that goes on along the line of the last one (after a raised mark)
                // is no new line.
                if (pass.prevBottom >= 0 && pass.prevBottom < mid
                    && !(pass.prevShape >= 0
                         && runsOnOneLine(shapes.at(pass.prevShape), shapes.at(j)))) {
                    text += QLatin1Char('\n');
                    d = sel.left();
                    newLine = true;
                }
                // A run that goes on with the word of the one before (letters of a logo set
                // one by one) joins it without a space.
                const bool apart = newLine || pass.prevShape < 0
                    || runsWordApart(shapes.at(pass.prevShape), shapes.at(j));
                if (apart && d > 0 && d < left)
                    text += QLatin1Char(' ');
            }
            pass.newShape = false;
            const QRect r(QPoint(lastRight > 0 ? lastRight + 1 : left, top), QPoint(right, bottom));
            rects.append(frame.upright() ? r : px.unmapRect(r));
            lastRight = right;
            text += characterText(chars.at(c));
            pass.prevBottom = pick.bottom(s);
            pass.prevRight = right;
            pass.prevShape = j;
            lastShape = j;
        }
        pass.newShape = true;
    }
    return lastShape;
}

} // namespace

void DocPage::selectTextByDrag(const QPoint &point)
{
    clearTextSelection(true);
    searchText.clear();
    searchResume = 0;
    const double z = zoom;
    CharacterPick pick;
    pick.mid = [](const PdfShape &s, const Band &b) {
        const int hitTop = s.m_hitRect.top();
        const int hitBottom = s.m_hitRect.bottom();
        return b.down ? roundedUp((hitBottom - hitTop + 1) / 1.5 + hitTop)
                      : roundedUp((hitTop + hitBottom) * 0.5);
    };
    // The text flows from the press to the pointer: on the press's line the characters
    // from the press on, on the pointer's line those before it, and every line between
    // them whole. A character is on a line when its line's box reaches the point's height
    // (within a quarter of the box), so raised and lowered characters (marks, commas,
    // superscripts) go with their line. The text runs under the press and the pointer give
    // the column: runs beside it (another column of the page) are not taken.
    int columnLeft = std::numeric_limits<int>::min();
    int columnRight = std::numeric_limits<int>::max();
    // The height of the line under each end, where a one-line run lies there: a character
    // whose box meets it is on that line.
    QPair<int, int> lines[2] = {{INT_MAX, INT_MIN}, {INT_MAX, INT_MIN}};
    {
        QRect column;
        int k = 0;
        for (const QPoint &end : {bandStart, point}) {
            const int i = shapeAt(end);
            if (i >= 0 && shapes.at(i).m_type == PdfShape::Text
                && RunFrame(shapes.at(i), pageWidth, pageHeight).upright()) {
                const PdfShape &s = shapes.at(i);
                column = column.united(s.m_hitRect);
                if (s.m_hitRect.height() < 1.3 * runTextSize(s) * z)
                    lines[k] = {s.m_hitRect.top(), s.m_hitRect.bottom()};
            }
            ++k;
        }
        if (!column.isNull()) {
            columnLeft = column.left();
            columnRight = column.right();
        }
    }
    const bool down = point.y() >= bandStart.y();
    const QPair<int, int> firstLine = down ? lines[0] : lines[1];
    const QPair<int, int> lastLine = down ? lines[1] : lines[0];
    pick.byAdvance = true;
    pick.take = [columnLeft, columnRight, firstLine, lastLine](const PdfShape &s, int left,
                                                               int right, int top, int bottom, int,
                                                               const Band &b) {
        // A run beside the column (another column of the page) is not taken.
        if (s.m_hitRect.right() < columnLeft || s.m_hitRect.left() > columnRight)
            return false;
        const QPoint &first = b.down ? b.press : b.point;
        const QPoint &last = b.down ? b.point : b.press;
        const int slack = (bottom - top) / 4;
        const auto onLine = [&](const QPoint &end, const QPair<int, int> &line) {
            if (line.first <= line.second)
                return top <= line.second && bottom >= line.first;
            return top - slack <= end.y() && end.y() <= bottom + slack;
        };
        const bool onFirst = onLine(first, firstLine);
        const bool onLast = onLine(last, lastLine);
        // The press takes the character it lies on; the pointer those whose middle it passed.
        const int centre = (left + right) / 2;
        if (onFirst && onLast)
            return right > std::min(first.x(), last.x()) && centre < std::max(first.x(), last.x());
        if (onFirst)
            return right > first.x();
        if (onLast)
            return centre < last.x();
        const int middle = (top + bottom) / 2;
        return middle > first.y() && middle < last.y();
    };
    pick.bottom = [](const PdfShape &s) { return s.m_hitRect.bottom(); };
    collectSelection(shapes, z, QSizeF(pageWidth, pageHeight), bandStart, point, pick,
                     selectionRects, selectedText);
    update(bandRect(point, bandStart));
    for (const QRect &r : std::as_const(selectionRects))
        update(r);
}

void DocPage::selectTextInRect(const QPoint &point)
{
    clearTextSelection(true);
    searchText.clear();
    searchResume = 0;
    CharacterPick pick;
    pick.mid = [](const PdfShape &s, const Band &) {
        return roundedUp((s.m_rect.y() + s.m_rect.y() + s.m_rect.height()) * 0.5);
    };
    // The character overlaps the rectangle horizontally and the shape's centre is inside it.
    pick.take = [](const PdfShape &, int left, int right, int, int, int mid, const Band &b) {
        const QRect &sel = b.sel;
        return right >= sel.left() && sel.right() >= left && mid >= sel.top()
            && sel.bottom() >= mid;
    };
    pick.bottom = [](const PdfShape &s) { return truncated(s.m_rect.y() + s.m_rect.height()); };
    const int last = collectSelection(shapes, zoom, QSizeF(pageWidth, pageHeight), bandStart, point,
                                      pick, selectionRects, selectedText);
    if (last >= 0)
        searchResume = last;
    update(bandRect(point, bandStart));
    for (const QRect &r : std::as_const(selectionRects))
        update(r);
}

namespace {

// The highlight of a hit at character i (UTF-16 index into the text) of length len: along
// the run, in its frame, from the hit's first glyph to the glyph after it, or to the shape's
// edge where the run ends; across it the highlight keeps the shape's extent.
QRect hitRect(const PdfShape &s, qsizetype i, qsizetype len, double z, const QSizeF &page)
{
    const QRect r = s.m_rect.toRect();
    // Glyph k shows character k of the text counted in code points.
    const qsizetype first = QStringView(s.m_text).left(i).toUcs4().size();
    const qsizetype end = QStringView(s.m_text).left(i + len).toUcs4().size();
    const qsizetype count = s.m_glyphs.size();
    if (first >= count)
        return r;
    const RunFrame px = RunFrame(s, page.width(), page.height()).scaled(z);
    const QPointF a = px.map(QPointF(r.left(), r.top()));
    const QPointF b = px.map(QPointF(r.right(), r.bottom()));
    double left = std::min(a.x(), b.x());
    double right = std::max(a.x(), b.x());
    const double top = std::min(a.y(), b.y());
    const double bottom = std::max(a.y(), b.y());
    const glyph_pos_t &g0 = s.m_glyphs.at(first);
    left = px.map(QPointF(g0.x * z, g0.y * z)).x();
    if (end < count) {
        const glyph_pos_t &g1 = s.m_glyphs.at(end);
        right = px.map(QPointF(g1.x * z, g1.y * z)).x();
    }
    const QPointF u = px.unmap(QPointF(left, top));
    const QPointF v = px.unmap(QPointF(right, bottom));
    return QRect(
        QPoint(saturatedInt(std::min(u.x(), v.x())), saturatedInt(std::min(u.y(), v.y()))),
        QPoint(saturatedInt(std::max(u.x(), v.x())), saturatedInt(std::max(u.y(), v.y()))));
}

} // namespace

int DocPage::highlightSearchResult(int shapeIndex, const QString &text, bool caseSensitive)
{
    selectionRects.clear();
    if (shapeIndex < 0 || shapeIndex >= shapes.size())
        return -1;
    PdfShape s = shapes.at(shapeIndex);
    if (s.m_boundsPending)
        s.updateTextBounds();
    if (s.m_type != PdfShape::Text)
        return -1;
    const TextMatch m = findTextMatch(s.m_text, text, caseSensitive);
    if (!m.found())
        return -1;
    selectionRects.append(hitRect(s, m.start, m.length, zoom, QSizeF(pageWidth, pageHeight)));
    update(selectionRects.last());
    return std::max(0, selectionRects.last().center().y());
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
    const QList<PageHit> found = searchPage(text, false, searchResume, true);
    for (const PageHit &hit : found) {
        const int j = hit.shape;
        const TextMatch m {hit.start, hit.length};
        PdfShape s = shapes.at(j);
        if (s.m_boundsPending)
            s.updateTextBounds();
        searchResume = j + 1;
        selectionRects.append(hitRect(s, m.start, m.length, zoom, QSizeF(pageWidth, pageHeight)));
        update(s.m_hitRect);
        return std::max(0, selectionRects.last().center().y());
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
