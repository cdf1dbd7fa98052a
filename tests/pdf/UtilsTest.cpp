/*
 * Exercises the free helper functions of the PDF code with small hand-made inputs whose results
 * can be worked out on paper. The tests share no fixture: each builds its own image, bitmap, path
 * or glyph, and the user name test puts back the environment variables it changes. Seeded noise
 * feeds both JPEG tests, one checking sizes and markers, the other handing the result to the
 * external djpeg program. The outline tests build a FreeType slot in memory, so no font file is
 * needed, and reduce the resulting path to a string of element letters.
 */
#include "pdf/PdfUtils.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QThread>

#include <cstring>

// The expected values follow Qt's qGray weights, (11 r + 16 g + 5 b) / 32, cut to an integer. Pure
// red gives 255 * 11 / 32 = 87 and (10, 20, 30) gives 580 / 32 = 18. The weights add up to 32, so
// white stays exactly 255.
TEST(Utils, GrayscaleWeights)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(255, 255, 255));
    image.setPixel(2, 0, qRgb(0, 0, 255));
    image.setPixel(0, 1, qRgb(0, 255, 0));
    image.setPixel(1, 1, qRgb(0, 0, 0));
    image.setPixel(2, 1, qRgb(10, 20, 30));
    const QImage gray = toGrayscale(image);
    ASSERT_EQ(gray.size(), image.size());
    EXPECT_EQ(gray.format(), QImage::Format_RGB32);
    EXPECT_EQ(gray.pixel(0, 0), 0xFF000000u + 87u * 0x010101u);
    EXPECT_EQ(gray.pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(gray.pixel(2, 0), 0xFF000000u + 39u * 0x010101u);
    EXPECT_EQ(gray.pixel(0, 1), 0xFF000000u + 127u * 0x010101u);
    EXPECT_EQ(gray.pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(gray.pixel(2, 1), 0xFF000000u + 18u * 0x010101u);

    // Transparent pixels become opaque gray; other formats keep their format.
    QImage argb(1, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(255, 255, 255, 0));
    EXPECT_EQ(toGrayscale(argb).pixel(0, 0), 0xFFFFFFFFu);
    QImage rgb888(1, 1, QImage::Format_RGB888);
    rgb888.setPixel(0, 0, qRgb(255, 0, 0));
    const QImage g888 = toGrayscale(rgb888);
    EXPECT_EQ(g888.format(), QImage::Format_RGB888);
    EXPECT_EQ(qRed(g888.pixel(0, 0)), 87);
    EXPECT_TRUE(toGrayscale(QImage()).isNull());
}

TEST(Utils, AlphaColorTable)
{
    // Each row has three pixels and one padding byte, 0xAA, so code that took the width for the
    // pitch would read the second row from the wrong place.
    uchar pixels[2 * 4] = {0, 128, 255, 0xAA, 1, 2, 3, 0xAA};
    FT_Bitmap bitmap;
    // Fields that the test doesn't set, such as the pixel mode, are zero.
    std::memset(&bitmap, 0, sizeof(bitmap));
    bitmap.width = 3;
    bitmap.rows = 2;
    bitmap.pitch = 4;
    bitmap.buffer = pixels;
    const QImage image = alphaColorTable(bitmap, QColor(10, 20, 30));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.bytesPerLine(), 4);
    EXPECT_EQ(image.constBits(), pixels); // built over the bitmap, not copied
    EXPECT_EQ(image.colorCount(), 256);
    // The byte is the index into the colour table, and entry i is the given colour with alpha i.
    // Byte 128 therefore shows as (10, 20, 30) at alpha 128.
    EXPECT_EQ(image.pixel(1, 0), qRgba(10, 20, 30, 128));
    EXPECT_EQ(image.pixel(2, 1), qRgba(10, 20, 30, 3));

    // A bottom-up bitmap is copied with its rows in top-down order.
    FT_Bitmap flipped = bitmap;
    // With a negative pitch the first row in memory is the bottom one, so the row starting with 1
    // becomes row 0 of the image. QImage can't walk backwards over a buffer, hence the copy.
    flipped.pitch = -4;
    const QImage copy = alphaColorTable(flipped, Qt::black);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.pixelIndex(0, 0), 1);
    EXPECT_EQ(copy.pixelIndex(0, 1), 0);

    // Bitmaps without pixels give no image at all.
    for (const auto &[w, r, pitch, buffer] :
         {std::tuple {0, 2, 4, pixels}, std::tuple {3, 0, 4, pixels},
          std::tuple {3, 2, 4, static_cast<uchar *>(nullptr)}, std::tuple {3, 2, 2, pixels}}) {
        FT_Bitmap b = bitmap;
        b.width = unsigned(w);
        b.rows = unsigned(r);
        b.pitch = pitch;
        b.buffer = buffer;
        EXPECT_TRUE(alphaColorTable(b, Qt::red).isNull()) << w << " " << r << " " << pitch;
    }
}

TEST(Utils, NumbersAndNames)
{
    EXPECT_EQ(intToString(-5), "-5");
    EXPECT_EQ(intToString(0), "0");
    EXPECT_EQ(stringToInt("42"), 42);
    EXPECT_EQ(stringToInt("-7"), -7);
    // Trailing text, empty input, a hex prefix and a value too large for int all give 0, so a
    // caller can't tell them from a real "0".
    EXPECT_EQ(stringToInt("12x"), 0);
    EXPECT_EQ(stringToInt(""), 0);
    EXPECT_EQ(stringToInt("0x10"), 0);
    EXPECT_EQ(stringToInt("99999999999"), 0);

    // The environment belongs to the whole process, so both values are kept and put back at the
    // end. The checks in between are EXPECT, not ASSERT, since a failing ASSERT would return
    // before the restore.
    const QByteArray savedUserName = qgetenv("USERNAME");
    const QByteArray savedUser = qgetenv("USER");
    qputenv("USERNAME", "Ærwin");
    qputenv("USER", "other");
    // USERNAME wins over USER when both are set, and its bytes are read as UTF-8.
    EXPECT_EQ(currentUserName(), QString::fromUtf8("Ærwin"));
    qunsetenv("USERNAME");
    EXPECT_EQ(currentUserName(), "other");
    qunsetenv("USER");
    EXPECT_FALSE(currentUserName().isEmpty()); // from the password database
    if (!savedUserName.isNull())
        qputenv("USERNAME", savedUserName);
    if (!savedUser.isNull())
        qputenv("USER", savedUser);
}

// Offsets are seconds east of UTC. For example 20700 = 5 * 3600 + 45 * 60 gives +05'45'. The -1800
// case has zero hours, so its sign has to come from the whole offset and not from the hour part.
TEST(Utils, TimeZoneSuffixKeepsMinutes)
{
    const struct
    {
        int offset;
        const char *suffix;
    } cases[] = {
        {0, "+00'00'"},     {36000, "+10'00'"},  {-39600, "-11'00'"},
        {19800, "+05'30'"}, {-12600, "-03'30'"}, {-1800, "-00'30'"},
        {20700, "+05'45'"}, {50400, "+14'00'"},  {3600, "+01'00'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(timeZoneSuffixForOffset(c.offset), c.suffix) << c.offset;
    // The current suffix always has the full form that PDF dates take.
    EXPECT_EQ(timeZoneSuffix().size(), 7);
}

TEST(Utils, PathsAndFiles)
{
    // Both separators count on every platform, and the last one of either kind splits the path.
    // The folder keeps that separator, so folder plus file name gives the path again.
    EXPECT_EQ(fileNameFromPath("C:/docs\\a.pdf"), "a.pdf");
    EXPECT_EQ(fileNameFromPath("C:\\docs/a.pdf"), "a.pdf");
    EXPECT_EQ(fileNameFromPath("a.pdf"), "a.pdf");
    EXPECT_EQ(fileNameFromPath("/home/u/"), "");
    EXPECT_EQ(folderFromPath("/home/u/a.pdf"), "/home/u/");
    EXPECT_EQ(folderFromPath("C:\\dir\\file.pdf"), "C:\\dir\\");
    EXPECT_EQ(folderFromPath("a.pdf"), "");

    const QString dir = testsupport::tempDir();
    const QString a = dir + "/utils-a.txt";
    const QString b = dir + "/utils-b.txt";
    ASSERT_TRUE(testsupport::writeFile(a, "x"));
    EXPECT_TRUE(fileExists(a));
    // The order matters: the first rename moves the file away, so the same call fails the second
    // time because its source is gone. Removal is checked twice in the same way.
    EXPECT_TRUE(renameFile(a, b));
    EXPECT_FALSE(fileExists(a));
    EXPECT_FALSE(renameFile(a, b));
    EXPECT_TRUE(removeFile(b));
    EXPECT_FALSE(removeFile(b));
    EXPECT_FALSE(fileExists(b));
}

namespace {

// Random RGB bytes, three per pixel, which compress badly. The fixed seed gives the same picture
// on every run, and the cast to qsizetype makes the size product wide before it is multiplied.
QByteArray noise(int width, int height)
{
    QByteArray rgb(qsizetype(width) * height * 3, '\0');
    QRandomGenerator gen(1234);
    for (qsizetype i = 0; i < rgb.size(); ++i)
        rgb[i] = char(gen.bounded(256));
    return rgb;
}

// Checks only the frame of a JPEG stream: the start-of-image marker FF D8 and the end-of-image
// marker FF D9. A stream cut short by a full output buffer would lack the second.
bool looksLikeJpeg(const QByteArray &data)
{
    return data.size() > 4 && data.startsWith("\xFF\xD8") && data.endsWith("\xFF\xD9");
}

} // namespace

TEST(Utils, JpegOutputGrowsBeyondRawSize)
{
    // Tiny and noisy images need far more than width x height x 3 bytes.
    for (const auto &[w, h] : {std::pair {1, 1}, std::pair {2, 2}, std::pair {17, 5}}) {
        const QByteArray rgb = noise(w, h);
        QByteArray out;
        const int n
            = encodeRgbToJpeg(reinterpret_cast<const uchar *>(rgb.constData()), w, h, 100, out);
        EXPECT_EQ(n, out.size());
        // For 1 x 1 the raw data is 3 bytes, while the JPEG tables and headers alone take far
        // more, so an output buffer of the raw size would be too small.
        EXPECT_GT(n, w * h * 3);
        EXPECT_TRUE(looksLikeJpeg(out)) << w << "x" << h;
    }
    // Starts with old content to show that a refused call also clears the output.
    QByteArray out = "old";
    const uchar pixel[3] = {1, 2, 3};
    EXPECT_EQ(encodeRgbToJpeg(pixel, 0, 1, 80, out), 0);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(encodeRgbToJpeg(pixel, 1, -1, 80, out), 0);
    EXPECT_EQ(encodeRgbToJpeg(nullptr, 1, 1, 80, out), 0);
    // JPEG stores each dimension in 16 bits, so 70000 doesn't fit. The array holds a single pixel,
    // so the refusal has to come before the row is read.
    EXPECT_EQ(encodeRgbToJpeg(pixel, 70000, 1, 80, out), 0);
    // Out-of-range qualities are clamped, not rejected.
    EXPECT_GT(encodeRgbToJpeg(pixel, 1, 1, 500, out), 0);
    EXPECT_GT(encodeRgbToJpeg(pixel, 1, 1, -3, out), 0);
}

SCRIVET_TEST_KIND("OracleUtils", "oracle", 120);

// JPEG is lossy, so the decoded pixels aren't compared, only the PPM header and the byte count.
// The large case must give 3000 * 2000 * 3 = 18,000,000 bytes after the header.
TEST(OracleUtils, JpegDecodesWithDjpeg)
{
    REQUIRE_TOOL("djpeg");
    for (const auto &[w, h] : {std::pair {1, 1}, std::pair {3000, 2000}}) {
        const QByteArray rgb = noise(w, h);
        QByteArray out;
        ASSERT_GT(encodeRgbToJpeg(reinterpret_cast<const uchar *>(rgb.constData()), w, h, 90, out),
                  0);
        const testsupport::ToolResult r = testsupport::runTool("djpeg", {"-pnm"}, out);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        // djpeg reports damaged data as warnings on its error output, so any text there counts as
        // a failure.
        EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
        const QByteArray header
            = QByteArray("P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
        EXPECT_TRUE(r.out.startsWith(header));
        EXPECT_EQ(r.out.size(), header.size() + qsizetype(w) * h * 3);
    }
}

namespace {

// A glyph slot holding a hand-made outline; units per em 1000.
struct FakeGlyph
{
    FT_FaceRec face;
    FT_GlyphSlotRec slot;
    // The outline in the slot points into these three vectors, so they must not be resized while
    // the slot is in use.
    QVector<FT_Vector> points;
    QVector<char> tags;
    QVector<short> ends;

    FakeGlyph(const QVector<FT_Vector> &p, const QVector<char> &t, const QVector<short> &e)
        : points(p)
        , tags(t)
        , ends(e)
    {
        std::memset(&face, 0, sizeof(face));
        std::memset(&slot, 0, sizeof(slot));
        face.units_per_EM = 1000;
        slot.format = FT_GLYPH_FORMAT_OUTLINE;
        slot.outline.n_points = short(points.size());
        // The non-const data() detaches the vector from the caller's copy, so scaling in place
        // changes this object's points and nothing else.
        slot.outline.points = points.data();
        slot.outline.tags = tags.data();
        slot.outline.n_contours = short(ends.size());
        // Each entry is the index of the last point of a contour, inclusive: {3, 7} means points 0
        // to 3 and 4 to 7.
        slot.outline.contours = ends.data();
    }
};

// Gives one letter per drawing step. Qt stores a cubic as one CurveToElement and two data
// elements; the data elements add no letter, so letter positions don't match element indices once
// a curve has occurred.
QString elementKinds(const QPainterPath &path)
{
    QString kinds;
    for (int i = 0; i < path.elementCount(); ++i) {
        switch (path.elementAt(i).type) {
        case QPainterPath::MoveToElement:
            kinds += 'M';
            break;
        case QPainterPath::LineToElement:
            kinds += 'L';
            break;
        case QPainterPath::CurveToElement:
            kinds += 'C';
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return kinds;
}

constexpr char kOn = FT_CURVE_TAG_ON;
constexpr char kConic = FT_CURVE_TAG_CONIC;
constexpr char kCubic = FT_CURVE_TAG_CUBIC;

} // namespace

TEST(Utils, GlyphOutlineOfLines)
{
    // A square of four on-curve points: one move, three lines and the closing.
    FakeGlyph g({{0, 0}, {640, 0}, {640, 640}, {0, 640}}, {kOn, kOn, kOn, kOn}, {3});
    QPainterPath path;
    // With 1000 units per em, a scale of 64000 leaves the points unchanged. Outline coordinates
    // are in 1/64 of a path unit, so 640 becomes 10, and the result is the number of contours.
    EXPECT_EQ(appendGlyphOutline(&g.face, &g.slot, QPointF(100, 200), path, 64000, 64000), 1);
    EXPECT_EQ(elementKinds(path), "MLLLL"); // the last element is the closing line
    EXPECT_EQ(path.elementAt(0).x, 100);
    EXPECT_EQ(path.elementAt(0).y, 200);
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(110, 190)); // y grows downwards
    EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(100, 200));
    EXPECT_EQ(path.boundingRect(), QRectF(100, 190, 10, 10));
}

TEST(Utils, GlyphOutlineOfCurvesAndScaling)
{
    // Two contours: a conic "diamond" with implied on-curve points (starting off the curve)
    // and a triangle with a cubic segment.
    FakeGlyph g(
        {{0, 640}, {640, 640}, {640, 0}, {0, 0}, {1280, 0}, {1600, 640}, {1920, 640}, {2240, 0}},
        {kConic, kConic, kConic, kConic, kOn, kCubic, kCubic, kOn}, {3, 7});
    QPainterPath path;
    // Half size in x, double in y.
    EXPECT_EQ(appendGlyphOutline(&g.face, &g.slot, QPointF(0, 0), path, 32000, 128000), 2);
    EXPECT_EQ(g.points[1].x, 320); // scaled in place
    EXPECT_EQ(g.points[1].y, 1280);
    const QString kinds = elementKinds(path);
    EXPECT_EQ(kinds.count('M'), 2);
    EXPECT_EQ(kinds.count('C'), 5); // four conics and one cubic
    // The conic contour starts at the midpoint of its first and last points.
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, -10));
    const QRectF box = path.boundingRect();
    EXPECT_NEAR(box.left(), 0.0, 1e-9);
    EXPECT_NEAR(box.right(), 17.5, 1e-9);
    // The top comes from the conic contour, whose implied point between its two upper controls
    // lies at 1280 / 64 = 20. The cubic only reaches 3/4 of its control height, 15. The right edge
    // is its last point, 2240 / 2 / 64 = 17.5.
    EXPECT_NEAR(box.top(), -20.0, 1e-9);
    EXPECT_NEAR(box.bottom(), 0.0, 1e-9);
}

TEST(Utils, GlyphOutlineRejectsOtherSlots)
{
    FakeGlyph g({{0, 0}}, {kOn}, {0});
    g.slot.format = FT_GLYPH_FORMAT_BITMAP;
    QPainterPath path;
    EXPECT_EQ(appendGlyphOutline(&g.face, &g.slot, QPointF(), path, 64000, 64000), 0);
    EXPECT_EQ(appendGlyphOutline(&g.face, nullptr, QPointF(), path, 64000, 64000), 0);
    EXPECT_TRUE(path.isEmpty());
    // Contour ends that point past the points are refused by FreeType, not read.
    FakeGlyph bad({{0, 0}, {64, 0}}, {kOn, kOn}, {5});
    EXPECT_EQ(appendGlyphOutline(&bad.face, &bad.slot, QPointF(), path, 64000, 64000), 0);
}

TEST(Utils, TickCounterAdvances)
{
    const quint32 start = tickCount();
    QThread::msleep(30);
    // Unsigned arithmetic stays right across a counter overflow: from 0xFFFFFFF0 to 0x10 is 32
    // ticks. The lower bound of 25 leaves some room for a coarse clock.
    const quint32 elapsed = tickCount() - start; // wrapping subtraction
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 60000u);
}
