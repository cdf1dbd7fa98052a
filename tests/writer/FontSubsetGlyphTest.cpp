// Subset glyph descriptions, glyph outlines from FreeType slots and traced bitmaps.
#include "writer/QFontSubsetGlyph.h"
#include "writer/QFontSubsetOutline.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

int u16(const QByteArray &b, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(b.constData()) + at);
}

// Signed area of each subpath (shoelace over the elements); positive is clockwise with y down.
QList<double> subpathAreas(const QPainterPath &path)
{
    QList<double> areas;
    QList<QPointF> pts;
    const auto flush = [&]() {
        if (pts.size() > 2) {
            double a = 0;
            for (qsizetype i = 0; i < pts.size(); ++i) {
                const QPointF &p = pts[i];
                const QPointF &q = pts[(i + 1) % pts.size()];
                a += p.x() * q.y() - q.x() * p.y();
            }
            areas.append(a / 2);
        }
        pts.clear();
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            flush();
        pts.append(QPointF(e.x, e.y));
    }
    flush();
    return areas;
}

} // namespace

TEST(SubsetGlyph, RoundingTakesHalvesUp)
{
    EXPECT_EQ(subsetRound(2.5), 3);
    EXPECT_EQ(subsetRound(-2.5), -2);
    EXPECT_EQ(subsetRound(-2.6), -3);
    EXPECT_EQ(subsetRound(0.49), 0);
    EXPECT_EQ(subsetRound(1e300), INT_MAX);
}

TEST(SubsetGlyph, LoneMoveIsEmpty)
{
    QPainterPath path;
    path.moveTo(10, 10);
    const ttf_glyph_t g = makeSubsetGlyph(3, path, 1000, 10, 1000);
    EXPECT_EQ(g.index, 3);
    EXPECT_TRUE(g.data.isEmpty());
    EXPECT_EQ(g.numContours, 0);
    EXPECT_EQ(g.xMin, 0);
    EXPECT_EQ(g.xMax, 0);
    EXPECT_EQ(g.advanceWidth, 2048);
}

TEST(SubsetGlyph, SquareDropsItsClosingPoint)
{
    // A 1000-unit em scales by 2.048; y flips.
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(500, 0);
    path.lineTo(500, -500);
    path.lineTo(0, -500);
    path.lineTo(0, 0);
    QList<ttf_point_t> points;
    QList<int> ends;
    pathToTrueTypePoints(path, points, ends, 1000);
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(ends, QList<int>({3}));
    for (const ttf_point_t &p : points)
        EXPECT_EQ(p.flags, 1);
    EXPECT_EQ(points[2].x, 1024);
    EXPECT_EQ(points[2].y, 1024);

    // The same square closed by the path's own close, then a second contour: the second
    // move first drops the first contour's duplicate of its start.
    QPainterPath two;
    two.addRect(0, 0, 100, 100);
    two.addRect(200, 0, 100, 100);
    points.clear();
    ends.clear();
    pathToTrueTypePoints(two, points, ends, 2048);
    EXPECT_EQ(points.size(), 8);
    EXPECT_EQ(ends, QList<int>({3, 7}));
}

TEST(SubsetGlyph, FlatCubicBecomesOneQuadratic)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(100, 1, 200, -1, 300, 0);
    path.lineTo(0, 0);
    QList<ttf_point_t> points;
    QList<int> ends;
    pathToTrueTypePoints(path, points, ends, 2048);
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[1].flags, 0);
    EXPECT_EQ(points[2].flags, 1);
    EXPECT_EQ(points[2].x, 300);
    EXPECT_NEAR(points[1].x, 150, 2);

    // A round arc needs several pieces, appended from its start to its end.
    QPainterPath arc;
    arc.moveTo(0, 0);
    arc.cubicTo(0, -1000, 1000, -1000, 1000, 0);
    arc.lineTo(0, 0);
    points.clear();
    ends.clear();
    pathToTrueTypePoints(arc, points, ends, 2048);
    ASSERT_GT(points.size(), 3);
    for (qsizetype i = 2; i + 1 < points.size(); ++i)
        EXPECT_GE(points[i].x, points[i - 1].x) << i;
}

TEST(SubsetGlyph, HugeCoordinatesAreClampedNotWrapped)
{
    // Coordinates far past 16 bits, and a curve that cannot be halved flat within the work
    // list: the points stay in range and the description stays decodable.
    QPainterPath path;
    path.moveTo(-1e7, 0);
    path.cubicTo(1e7, -1e7, -1e7, 1e7, 1e7, 0);
    path.lineTo(-1e7, 0);
    const ttf_glyph_t g = makeSubsetGlyph(1, path, 1e9, -1e9, 1000);
    EXPECT_GE(g.xMin, -kSubsetCoordinateLimit);
    EXPECT_LE(g.xMax, kSubsetCoordinateLimit);
    EXPECT_EQ(g.advanceWidth, 65535);
    ASSERT_FALSE(g.data.isEmpty());
    EXPECT_EQ(u16(g.data, 0), 1);
}

TEST(SubsetGlyph, DeltaFlags)
{
    struct Row
    {
        int x;
        quint8 flags;
        int bytes;
    };
    // Previous x 0 each time: 300 right takes two bytes; 200 left one byte, stored positive;
    // the same x no byte.
    const Row rows[] = {{300, 1 | 32, 2}, {-200, 1 | 2 | 32, 1}, {0, 1 | 16 | 32, 0}};
    for (const Row &r : rows) {
        QList<ttf_point_t> pts = {ttf_point_t {qint16(r.x), 0, 1}};
        EXPECT_EQ(encodePointDeltas(pts), r.bytes) << r.x;
        EXPECT_EQ(pts[0].flags, r.flags) << r.x;
        EXPECT_EQ(pts[0].x, qAbs(r.x)) << r.x;
    }
}

TEST(SubsetGlyph, DescriptionSize)
{
    // 2 contours, 10 points, 17 bytes of coordinates: 10 + 4 + 2 + 10 + 17.
    ttf_glyph_t g;
    QList<ttf_point_t> pts(10);
    for (int i = 0; i < 10; ++i)
        pts[i].flags = 1 | 16 | 32;
    packGlyphData(g, pts, {4, 9}, 17);
    EXPECT_EQ(g.data.size(), 43);
    EXPECT_EQ(g.numContours, 2);
    EXPECT_EQ(g.numPoints, 10);
    EXPECT_EQ(u16(g.data, 10), 4);
    EXPECT_EQ(u16(g.data, 12), 9);
}

namespace {

// Runs a hand-made TrueType contour through the outline walk.
QPainterPath walkOutline(std::vector<FT_Vector> points, std::vector<char> tags)
{
    std::vector<short> ends = {short(points.size() - 1)};
    FT_GlyphSlotRec slot {};
    slot.format = FT_GLYPH_FORMAT_OUTLINE;
    slot.outline.n_points = short(points.size());
    slot.outline.n_contours = 1;
    slot.outline.points = points.data();
    slot.outline.tags = tags.data();
    slot.outline.contours = ends.data();
    QPainterPath path;
    outlineToPath(nullptr, &slot, QPointF(0, 0), path, 64, 64);
    return path;
}

} // namespace

TEST(SubsetOutline, ContourStartingOffCurveStartsAtTheMidpoint)
{
    // Off, on, off: the contour begins midway between its first and last (both off-curve).
    const QPainterPath path = walkOutline({{0, 0}, {64 * 10, 0}, {64 * 10, 64 * 10}}, {0, 1, 0});
    ASSERT_GT(path.elementCount(), 0);
    EXPECT_DOUBLE_EQ(path.elementAt(0).x, 5);
    EXPECT_DOUBLE_EQ(path.elementAt(0).y, -5);
    // The contour ends where it began.
    const QPainterPath::Element last = path.elementAt(path.elementCount() - 1);
    EXPECT_DOUBLE_EQ(last.x, 5);
    EXPECT_DOUBLE_EQ(last.y, -5);
}

TEST(SubsetOutline, TwoOffCurvePointsMakeTwoCurvesAtTheirMidpoint)
{
    const QPainterPath path
        = walkOutline({{0, 0}, {0, 64 * 10}, {64 * 10, 64 * 10}, {64 * 10, 0}}, {1, 0, 0, 1});
    int curves = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).type == QPainterPath::CurveToElement) {
            ++curves;
            if (curves == 1) {
                EXPECT_DOUBLE_EQ(path.elementAt(i + 2).x, 5);
                EXPECT_DOUBLE_EQ(path.elementAt(i + 2).y, -10);
            }
        }
    }
    EXPECT_EQ(curves, 2);
}

TEST(SubsetOutline, BrokenOutlineGivesNoPath)
{
    // A contour end beyond the points is refused, not read.
    std::vector<FT_Vector> points = {{0, 0}, {64, 0}};
    std::vector<char> tags = {1, 1};
    std::vector<short> ends = {7};
    FT_GlyphSlotRec slot {};
    slot.format = FT_GLYPH_FORMAT_OUTLINE;
    slot.outline.n_points = 2;
    slot.outline.n_contours = 1;
    slot.outline.points = points.data();
    slot.outline.tags = tags.data();
    slot.outline.contours = ends.data();
    QPainterPath path;
    EXPECT_EQ(outlineToPath(nullptr, &slot, QPointF(), path, 64, 64), 0);
    EXPECT_TRUE(path.isEmpty());
}

TEST(SubsetOutline, SinglePixelTracesItsSquare)
{
    const uchar bits[] = {0x80};
    QPainterPath path;
    bitmapToPath(2, 3, bits, 1, 1, 1, path);
    const QList<QPointF> expected = {{2, 3}, {3, 3}, {3, 4}, {2, 4}, {2, 3}};
    ASSERT_EQ(path.elementCount(), expected.size());
    for (int i = 0; i < path.elementCount(); ++i)
        EXPECT_EQ(QPointF(path.elementAt(i).x, path.elementAt(i).y), expected[i]) << i;
}

TEST(SubsetOutline, RingHasOuterClockwiseAndInnerCounterClockwise)
{
    // 3 x 3 with the centre clear; rows of one byte each, also stored bottom-up.
    const uchar rows[] = {0xE0, 0xA0, 0xE0};
    for (int pitch : {1, -1}) {
        QPainterPath path;
        bitmapToPath(0, 0, rows, pitch, 3, 3, path);
        const QList<double> areas = subpathAreas(path);
        ASSERT_EQ(areas.size(), 2) << pitch;
        EXPECT_DOUBLE_EQ(areas[0], 9) << pitch;
        EXPECT_DOUBLE_EQ(areas[1], -1) << pitch;
    }
}
