#include "writer/QFontSubsetGlyph.h"

#include <QtEndian>

#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The approximation's work list: 52 points allow 16 nested halvings.
constexpr int kWorkPoints = 52;

struct WorkPoint
{
    int x;
    int y;
};

int clampCoordinate(int v)
{
    return std::clamp(v, -kSubsetCoordinateLimit, kSubsetCoordinateLimit);
}

ttf_point_t makePoint(int x, int y, quint8 flags)
{
    ttf_point_t p;
    p.x = qint16(clampCoordinate(x));
    p.y = qint16(clampCoordinate(y));
    p.flags = flags;
    return p;
}

bool samePosition(const ttf_point_t &a, const ttf_point_t &b)
{
    return a.x == b.x && a.y == b.y;
}

// Approximates the cubic from the last point appended (its start) over c1 and c2 to z by
// quadratic pieces and appends their off-curve control points, from the start to the end.
// When the curve starts at an on-curve point that follows an off-curve point of the same
// contour and lies (nearly) midway between that point and the first new control point, the
// on-curve point is implied and removed.
void appendCubicAsQuadratics(QList<ttf_point_t> &points, int contourStart, WorkPoint c1,
                             WorkPoint c2, WorkPoint z)
{
    WorkPoint list[kWorkPoints];
    const ttf_point_t &start = points.constLast();
    list[0] = z;
    list[1] = c2;
    list[2] = c1;
    list[3] = WorkPoint {start.x, start.y};
    const qsizetype n = points.size();
    bool reduce = n - 2 >= contourStart && points[n - 1].flags == 1 && points[n - 2].flags == 0;
    int b = 0;
    while (b >= 0) {
        WorkPoint *p = list + b;
        const WorkPoint i1 {p[1].x + ((p[1].x - p[0].x) >> 1), p[1].y + ((p[1].y - p[0].y) >> 1)};
        const WorkPoint i2 {p[2].x + ((p[2].x - p[3].x) >> 1), p[2].y + ((p[2].y - p[3].y) >> 1)};
        const bool flat = std::abs(i1.x - i2.x) <= 3 && std::abs(i1.y - i2.y) <= 3;
        // A piece that still needs halving when the list is full is taken as it stands.
        if (flat || b + 6 >= kWorkPoints) {
            const WorkPoint q {(i1.x + i2.x) >> 1, (i1.y + i2.y) >> 1};
            if (reduce) {
                const ttf_point_t &o = points[points.size() - 2];
                const WorkPoint m {(o.x + p[2].x) >> 1, (o.y + p[2].y) >> 1};
                if (std::abs(m.x - p[3].x) <= 3 && std::abs(m.y - p[3].y) <= 3)
                    points.removeLast();
                reduce = false;
            }
            points.append(makePoint(q.x, q.y, 0));
            b -= 3;
            continue;
        }
        // Halve the piece: p[0..3] becomes the half at the curve's end, p[3..6] the half at its
        // start, which is taken up first.
        p[6] = p[3];
        WorkPoint c = p[1];
        const WorkPoint d = p[2];
        WorkPoint a {(p[0].x + c.x) >> 1, (p[0].y + c.y) >> 1};
        p[1] = a;
        WorkPoint bb {(p[3].x + d.x) >> 1, (p[3].y + d.y) >> 1};
        p[5] = bb;
        c = WorkPoint {(c.x + d.x) >> 1, (c.y + d.y) >> 1};
        a = WorkPoint {(a.x + c.x) >> 1, (a.y + c.y) >> 1};
        p[2] = a;
        bb = WorkPoint {(bb.x + c.x) >> 1, (bb.y + c.y) >> 1};
        p[4] = bb;
        p[3] = WorkPoint {(a.x + bb.x) >> 1, (a.y + bb.y) >> 1};
        b += 3;
    }
}

// Sets the flags of one coordinate's delta (short: one byte; same: no byte, or with short a
// positive byte), makes a short delta positive and returns the bytes it takes.
int encodeDelta(int &delta, quint8 &flags, quint8 shortBit, quint8 sameBit)
{
    if (delta == 0) {
        flags |= sameBit;
        return 0;
    }
    if (delta >= 1 && delta <= 255) {
        flags |= shortBit | sameBit;
        return 1;
    }
    if (delta >= -255 && delta <= -1) {
        flags |= shortBit;
        delta = -delta;
        return 1;
    }
    return 2;
}

} // namespace

int subsetRound(double v)
{
    if (!(v == v))
        return 0;
    const double r = std::floor(v + 0.5);
    if (r >= double(INT_MAX))
        return INT_MAX;
    if (r <= double(INT_MIN))
        return INT_MIN;
    return int(r);
}

void pathToTrueTypePoints(const QPainterPath &path, QList<ttf_point_t> &points,
                          QList<int> &contourEnds, double em)
{
    if (!(em > 0))
        return;
    const double scale = 2048.0 / em;
    const auto scaled = [scale](double x, double y) {
        return WorkPoint {clampCoordinate(subsetRound(x * scale)),
                          clampCoordinate(subsetRound(-y * scale))};
    };
    qsizetype contourStart = points.size();
    // A contour that ends on its start point drops the duplicate; a contour left without
    // points records no end (TrueType contour ends must grow strictly).
    const auto finishContour = [&]() {
        if (points.size() > contourStart + 1
            && samePosition(points.constLast(), points[contourStart]))
            points.removeLast();
        if (points.size() > contourStart)
            contourEnds.append(int(points.size() - 1));
        contourStart = points.size();
    };
    const int count = path.elementCount();
    // The last element is a contour's return to its start: it is never visited.
    for (int k = 0; k < count - 1; ++k) {
        const QPainterPath::Element e = path.elementAt(k);
        const WorkPoint p = scaled(e.x, e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (k > 0)
                finishContour();
            points.append(makePoint(p.x, p.y, 1));
            break;
        case QPainterPath::LineToElement:
            points.append(makePoint(p.x, p.y, 1));
            break;
        case QPainterPath::CurveToElement: {
            if (k + 2 >= count || points.size() <= contourStart) {
                k = count;
                break;
            }
            const QPainterPath::Element e2 = path.elementAt(k + 1);
            const QPainterPath::Element e3 = path.elementAt(k + 2);
            const WorkPoint z = scaled(e3.x, e3.y);
            appendCubicAsQuadratics(points, int(contourStart), p, scaled(e2.x, e2.y), z);
            points.append(makePoint(z.x, z.y, 1));
            k += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    finishContour();
}

int encodePointDeltas(QList<ttf_point_t> &points)
{
    int size = 0;
    int px = 0;
    int py = 0;
    for (ttf_point_t &p : points) {
        // Coordinates stay within kSubsetCoordinateLimit, so a delta always fits 16 bits.
        int dx = p.x - px;
        int dy = p.y - py;
        px = p.x;
        py = p.y;
        quint8 flags = p.flags & 1;
        size += encodeDelta(dx, flags, 2, 16);
        size += encodeDelta(dy, flags, 4, 32);
        p.x = qint16(dx);
        p.y = qint16(dy);
        p.flags = flags;
    }
    return size;
}

void packGlyphData(ttf_glyph_t &glyph, const QList<ttf_point_t> &points,
                   const QList<int> &contourEnds, int coordinateSize)
{
    const int contours = int(contourEnds.size());
    const int n = int(points.size());
    QByteArray out(10 + 2 * contours + 2 + n + coordinateSize, '\0');
    uchar *d = reinterpret_cast<uchar *>(out.data());
    const auto put16 = [&d](int v) {
        qToBigEndian<quint16>(quint16(v), d);
        d += 2;
    };
    put16(contours);
    put16(glyph.xMin);
    put16(glyph.yMin);
    put16(glyph.xMax);
    put16(glyph.yMax);
    for (int end : contourEnds)
        put16(end);
    put16(0); // no instructions
    for (const ttf_point_t &p : points)
        *d++ = p.flags;
    for (const ttf_point_t &p : points) {
        if (p.flags & 2)
            *d++ = uchar(p.x);
        else if (!(p.flags & 16))
            put16(p.x);
    }
    for (const ttf_point_t &p : points) {
        if (p.flags & 4)
            *d++ = uchar(p.y);
        else if (!(p.flags & 32))
            put16(p.y);
    }
    glyph.data = out;
    glyph.numContours = quint16(contours);
    glyph.numPoints = quint16(n);
}

bool quadraticOutlinePoints(const FT_Outline &outline, double unitsPerPoint, double em,
                            QList<ttf_point_t> &points, QList<int> &contourEnds)
{
    if (!(em > 0) || !(unitsPerPoint > 0) || outline.n_points <= 0 || outline.n_contours <= 0
        || FT_Outline_Check(const_cast<FT_Outline *>(&outline)))
        return false;
    for (int i = 0; i < outline.n_points; ++i) {
        if (FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_CUBIC)
            return false;
    }
    const double scale = 2048.0 / em / unitsPerPoint;
    const qsizetype firstPoint = points.size();
    const qsizetype firstEnd = contourEnds.size();
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int end = outline.contours[c];
        if (end < start || end >= outline.n_points) {
            points.resize(firstPoint);
            contourEnds.resize(firstEnd);
            return false;
        }
        for (int i = start; i <= end; ++i) {
            const bool on = FT_CURVE_TAG(outline.tags[i]) == FT_CURVE_TAG_ON;
            points.append(makePoint(subsetRound(double(outline.points[i].x) * scale),
                                    subsetRound(double(outline.points[i].y) * scale), on ? 1 : 0));
        }
        contourEnds.append(int(points.size() - 1));
        start = end + 1;
    }
    return true;
}

namespace {

// Fills the box, the side bearing and the packed description from the glyph's points.
void finishSubsetGlyph(ttf_glyph_t &glyph, QList<ttf_point_t> &points, const QList<int> &ends);

} // namespace

ttf_glyph_t makeSubsetGlyph(int index, QList<ttf_point_t> points, const QList<int> &contourEnds,
                            double advance, double em)
{
    ttf_glyph_t glyph;
    glyph.index = quint16(index);
    if (!(em > 0))
        return glyph;
    glyph.advanceWidth = quint16(std::clamp(subsetRound(advance * 2048.0 / em), 0, 65535));
    if (points.isEmpty() || contourEnds.isEmpty())
        return glyph;
    finishSubsetGlyph(glyph, points, contourEnds);
    return glyph;
}

ttf_glyph_t makeSubsetGlyph(int index, const QPainterPath &path, double advance, double lsb,
                            double em)
{
    ttf_glyph_t glyph;
    glyph.index = quint16(index);
    if (!(em > 0))
        return glyph;
    glyph.advanceWidth = quint16(std::clamp(subsetRound(advance * 2048.0 / em), 0, 65535));
    glyph.lsb = qint16(std::clamp(subsetRound(lsb * 2048.0 / em), -32768, 32767));
    if (path.elementCount() <= 1)
        return glyph;
    QList<ttf_point_t> points;
    QList<int> ends;
    pathToTrueTypePoints(path, points, ends, em);
    if (points.isEmpty() || ends.isEmpty())
        return glyph;
    finishSubsetGlyph(glyph, points, ends);
    return glyph;
}

namespace {

void finishSubsetGlyph(ttf_glyph_t &glyph, QList<ttf_point_t> &points, const QList<int> &ends)
{
    int x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const ttf_point_t &p : points) {
        x0 = std::min<int>(x0, p.x);
        x1 = std::max<int>(x1, p.x);
        y0 = std::min<int>(y0, p.y);
        y1 = std::max<int>(y1, p.y);
    }
    glyph.xMin = qint16(x0);
    glyph.xMax = qint16(x1);
    glyph.yMin = qint16(y0);
    glyph.yMax = qint16(y1);
    // Renderers place a TrueType glyph so that its left side bearing is its xMin; taking the
    // box's xMin keeps rounding of the converted outline from shifting the glyph.
    glyph.lsb = glyph.xMin;
    const int size = encodePointDeltas(points);
    packGlyphData(glyph, points, ends, size);
}

} // namespace
