// Painting text objects into images: ink stays inside the reported bounds at any zoom and
// page rotation, opacity, width fitting, stroked render modes and Type 3 glyphs.
#include "graphics/font_face.h"
#include "graphics/font_face_type3.h"
#include "graphics/glyph_cache.h"
#include "model/PdfShape.h"

#include <QFile>
#include <QPainter>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");

// A text object in the list's face 0, laid out from its characters at (x, y) page units.
PdfShape makeText(FontFaceList &faces, const QString &text, double size, double x, double y)
{
    PdfShape s(PdfShape::Text, Qt::black, text, QRectF(x, y - size, 10, size));
    for (int i = 0; i < text.size(); ++i) {
        s.m_glyphs.append({x, y, 0, 0, 0, 0, 0});
        s.m_glyphIds.append(0);
    }
    s.m_fontSize = size;
    s.setFont(faces.faceAt(0), 0);
    s.layoutGlyphs(0);
    return s;
}

QImage blankImage(int w = 500, int h = 500)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel with some alpha; null when nothing is inked.
QRect inkBox(const QImage &image, int *pixels = nullptr)
{
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                continue;
            ++count;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    if (pixels)
        *pixels = count;
    return maxX < 0 ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

class GuiPdfShapePaint : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(addFontFaceFromFile(faces, "DejaVu", kDejaVu, false), 0); }
    FontFaceList faces;
};

} // namespace

SCRIVET_TEST_KIND("GuiPdfShapePaint", "gui", 60);

TEST_F(GuiPdfShapePaint, InkStaysInsideBoundsAtZoomsAndRotations)
{
    struct Case
    {
        double zoom;
        int angle;
        bool bold;
    };
    const Case cases[] = {{1, 0, false},  {2.5, 0, false}, {1.5, 90, false},
                          {1, 270, true}, {2, 180, false}, {0.75, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " angle " << c.angle);
        PdfShape s = makeText(faces, "Hagj,_Qy", 14, 20.3, 60.6);
        if (c.bold)
            s.setBold(true, true);
        if (c.angle)
            s.rotate(c.angle, c.angle == 180 ? 200 : 180, c.angle == 180 ? 180 : 200);
        s.applyZoom(c.zoom);
        s.updateTextBounds();
        EXPECT_FALSE(s.m_boundsPending);

        QImage image = blankImage();
        QPainter painter(&image);
        if (c.bold)
            s.paintText(&painter);
        else
            s.paintGlyphBitmaps(&painter);
        painter.end();

        int pixels = 0;
        const QRect ink = inkBox(image, &pixels);
        ASSERT_GT(pixels, 20);
        const QRect cover = s.m_rect.toAlignedRect();
        EXPECT_TRUE(cover.contains(ink))
            << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height()
            << " bounds " << cover.x() << "," << cover.y() << " " << cover.width() << "x"
            << cover.height();
        EXPECT_TRUE(s.m_hitRect.contains(ink));
        // The page-unit box is the zoomed one divided back.
        EXPECT_NEAR(s.m_pageRect.left() * c.zoom, s.m_rect.left(), 1e-6);
        EXPECT_NEAR(s.m_pageRect.bottom() * c.zoom, s.m_rect.bottom(), 1e-6);
        // The box is not grossly larger than the ink.
        EXPECT_LT(s.m_rect.width(), ink.width() + 40 * c.zoom);
        EXPECT_LT(s.m_rect.height(), ink.height() + 40 * c.zoom);
    }
}

TEST_F(GuiPdfShapePaint, OpacityIsTheAlphaOfEveryInkedPixel)
{
    for (int mode : {0, 2}) {
        PdfShape s = makeText(faces, "Opacity", 20, 10, 50);
        s.m_opacity = 128;
        s.m_fillColor = Qt::blue;
        s.m_textRenderMode = mode;
        QImage image = blankImage(300, 100);
        QPainter painter(&image);
        if (mode == 0)
            s.paintGlyphBitmaps(&painter);
        else
            s.paintText(&painter);
        painter.end();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                if (a == 0)
                    continue;
                ++inked;
                ASSERT_EQ(a, 128) << "mode " << mode << " at " << x << "," << y;
            }
        }
        EXPECT_GT(inked, 50) << mode;
    }
}

TEST_F(GuiPdfShapePaint, DeclaredWidthSqueezesOnlyWiderGlyphs)
{
    const auto inkWidth = [&](int declared) {
        PdfShape s = makeText(faces, "H", 100, 20, 150);
        s.m_glyphs[0].width = declared;
        QImage image = blankImage(300, 200);
        QPainter painter(&image);
        s.paintGlyphBitmaps(&painter);
        painter.end();
        return inkBox(image).width();
    };
    const int natural = inkWidth(0);
    ASSERT_GT(natural, 40);
    // DejaVu Sans' H advances 752 thousandths: half of that halves the glyph.
    EXPECT_NEAR(inkWidth(376), natural * 0.5, 2.0);
    EXPECT_EQ(inkWidth(1000), natural);
    EXPECT_EQ(inkWidth(752), natural);
}

TEST_F(GuiPdfShapePaint, StrokedRenderModes)
{
    const auto paint = [&](int mode) {
        PdfShape s = makeText(faces, "O", 80, 20, 100);
        s.m_fillColor = Qt::red;
        s.m_strokeColor = Qt::blue;
        s.m_strokeWidth = 1.5;
        s.m_textRenderMode = mode;
        QImage image = blankImage(200, 150);
        QPainter painter(&image);
        s.paintText(&painter);
        painter.end();
        int red = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) < 200)
                    continue;
                red += qRed(p) > 200 && qBlue(p) < 50;
                blue += qBlue(p) > 200 && qRed(p) < 50;
            }
        }
        return std::make_pair(red, blue);
    };
    const auto outline = paint(1);
    EXPECT_EQ(outline.first, 0);
    EXPECT_GT(outline.second, 50);
    const auto filled = paint(2);
    EXPECT_GT(filled.first, 50);
    EXPECT_GT(filled.second, 50);
}

TEST_F(GuiPdfShapePaint, StrokedGlyphsAreWholeUnderEveryRotation)
{
    // Filled and stroked (render mode 2) the same glyphs cover the same place: a stroked
    // glyph is never cut by its private image, whichever way the page turns it.
    for (int angle : {0, 90, 180, 270}) {
        for (const char *text : {"H", "g", "Q"}) {
            SCOPED_TRACE(testing::Message() << text << " at " << angle);
            const auto inkOf = [&](bool stroked) {
                PdfShape s = makeText(faces, text, 30, 40, 100);
                if (angle)
                    s.rotate(angle, 200, 200);
                s.m_strokeWidth = 0.5;
                s.m_textRenderMode = stroked ? 2 : 0;
                QImage image = blankImage(220, 220);
                QPainter painter(&image);
                if (stroked)
                    s.paintText(&painter);
                else
                    s.paintGlyphBitmaps(&painter);
                painter.end();
                int pixels = 0;
                const QRect box = inkBox(image, &pixels);
                return std::make_pair(box, pixels);
            };
            const auto filled = inkOf(false);
            const auto stroked = inkOf(true);
            ASSERT_FALSE(filled.first.isNull());
            EXPECT_TRUE(stroked.first.adjusted(-1, -1, 1, 1).contains(filled.first));
            EXPECT_GE(stroked.second, filled.second * 9 / 10);
        }
    }
}

TEST_F(GuiPdfShapePaint, TextWithoutFontOrWithMismatchedListsIsSafe)
{
    PdfShape s = makeText(faces, "ab", 12, 10, 20);
    s.m_fontIndex = -1; // face pointer still set: index rules
    QImage image = blankImage(100, 50);
    QPainter painter(&image);
    s.paintGlyphBitmaps(&painter);
    s.paintText(&painter);
    painter.end();
    EXPECT_TRUE(inkBox(image).isNull());
    s.setImage(blankImage(100, 50));
    s.m_image.fill(Qt::green);
    const QImage clipped = s.renderClipImageText(true); // no glyphs: nothing shows through
    EXPECT_FALSE(clipped.isNull());
    EXPECT_TRUE(inkBox(clipped).isNull());

    PdfShape t = makeText(faces, "abc", 12, 10, 20);
    t.m_glyphIds.append({5, 6, 7}); // more ids than positions
    QPainter p2(&image);
    t.paintGlyphBitmaps(&p2);
    p2.end();
    t.updateTextBounds();
    EXPECT_FALSE(inkBox(image).isNull());
}

TEST_F(GuiPdfShapePaint, HostileSizesAreRefusedNotAllocated)
{
    // A font size from a broken file would make every glyph millions of pixels wide.
    PdfShape s = makeText(faces, "Wm", 12, 10, 20);
    s.m_fontSize = 1e6;
    s.applyZoom(4);
    QImage image = blankImage(100, 100);
    QPainter painter(&image);
    s.paintGlyphBitmaps(&painter);
    s.m_textRenderMode = 2;
    s.paintText(&painter);
    painter.end();
    s.updateTextBounds();
    EXPECT_FALSE(s.m_boundsPending);

    PdfShape huge(PdfShape::ClipImageText, Qt::black, "x", QRectF(0, 0, 1e12, 1e30));
    EXPECT_TRUE(huge.renderClipImageText(true).isNull());
    PdfShape nan(PdfShape::Path, Qt::black, "", QRectF(qQNaN(), 1e300, -1e300, 5));
    nan.applyZoom(3); // the hit rectangle stays computable
    EXPECT_EQ(nan.m_hitRect.top(), 1000000000 - 5);
}

TEST_F(GuiPdfShapePaint, ClipImageTextShowsTheImageThroughTheGlyphs)
{
    PdfShape s = makeText(faces, "IM", 60, 10, 70);
    s.m_type = PdfShape::ClipImageText;
    QImage picture(int(s.m_rect.width()) + 1, int(s.m_rect.height()) + 1, QImage::Format_RGB32);
    picture.fill(Qt::green);
    s.setImage(picture);
    const QImage out = s.renderClipImageText(true);
    ASSERT_EQ(out.width(), qRound(s.m_rect.width()));
    ASSERT_EQ(out.height(), qRound(s.m_rect.height()));
    int inked = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            inked += qAlpha(out.pixel(x, y)) == 255 && qGreen(out.pixel(x, y)) > 200;
    const int total = out.width() * out.height();
    EXPECT_GT(inked, total / 20); // the glyphs show the picture
    EXPECT_LT(inked, total * 3 / 4); // and nothing else does
}

SCRIVET_TEST_KIND("GuiPdfShapeType3", "gui", 60);

// A code the font has no glyph for (a space without a procedure, say) paints nothing and
// adds nothing to the box; the glyphs after it are painted and bounded all the same.
TEST(GuiPdfShapeType3, MissingCodeIsSkippedInPaintingAndBounds)
{
    type3_font_t font;
    font.fontMatrix = {0.001f, 0, 0, 0.001f, 0, 0};
    type3_glyph_t square;
    square.code = 1;
    square.path.addRect(0, 0, 1000, 1000);
    font.glyphs = {square};

    PdfShape s(PdfShape::Text, Qt::black, "ab", QRectF(20, 20, 1, 1));
    s.m_isType3 = true;
    s.setFontFace(&font);
    s.setTextMatrix(10, 0, 0, 10, 0, 0);
    s.m_glyphs = {{20, 20, 0, 0, 0, 0, 0}, {60, 20, 0, 0, 0, 0, 0}, {100, 20, 0, 0, 0, 0, 0}};
    s.m_glyphIds = {1, 2, 1};
    QImage image = blankImage(200, 100);
    QPainter painter(&image);
    s.paintImageGlyphs(&painter);
    painter.end();
    EXPECT_EQ(inkBox(image), QRect(20, 20, 90, 10));
    EXPECT_EQ(qAlpha(image.pixel(65, 25)), 0); // the missing glyph's place stays blank

    s.updateTextBounds();
    EXPECT_FALSE(s.m_boundsPending);
    EXPECT_LE(s.m_rect.left(), 20);
    EXPECT_GE(s.m_rect.right(), 110);
    EXPECT_LT(s.m_rect.right(), 130);
    EXPECT_EQ(s.m_glyphs[0].bitmapWidth, 10);
    EXPECT_EQ(s.m_glyphs[2].bitmapWidth, 10);

    // A glyph space that is not right-handed (a = 0) leaves the box alone.
    s.setTextMatrix(0, 10, -10, 0, 0, 0);
    s.m_rect = QRectF(1, 2, 3, 4);
    s.m_boundsPending = true;
    s.updateTextBounds();
    EXPECT_EQ(s.m_rect, QRectF(1, 2, 3, 4));
    EXPECT_FALSE(s.m_boundsPending);
}

TEST(GuiPdfShapeType3, ImageGlyphsSnapTheirOffsetToFifths)
{
    type3_font_t font;
    font.fontMatrix = {1, 0, 0, 1, 0, 0};
    type3_glyph_t picture;
    picture.code = 5;
    picture.image = QImage(10, 10, QImage::Format_RGB32);
    picture.image.fill(Qt::black); // becomes colour 1 of the mask: painted
    font.glyphs = {picture};

    PdfShape s(PdfShape::Text, Qt::red, "x", QRectF(20, 20, 10, 10));
    s.m_isType3 = true;
    s.setFontFace(&font);
    s.setTextMatrix(10, 0, 0, 10, 3.73f, 0); // e is used as 0.6
    s.m_glyphs = {{20, 20, 0, 0, 0, 0, 0}};
    s.m_glyphIds = {5};
    QImage image = blankImage(100, 100);
    QPainter painter(&image);
    s.paintImageGlyphs(&painter);
    painter.end();
    const QRect ink = inkBox(image);
    ASSERT_FALSE(ink.isNull());
    EXPECT_LE(std::abs(ink.left() - 21), 1);
    EXPECT_EQ(ink.top(), 20);
    EXPECT_EQ(qRed(image.pixel(ink.center())), 255);

    s.updateTextBounds();
    EXPECT_TRUE(s.m_rect.contains(QRectF(ink)));
}

SCRIVET_TEST_KIND("GuiPdfShapePaint.FacesRegisteredWhilePainting", "gui threads", 60);

// Faces are registered on a worker thread while this thread paints and measures with a
// face of the same list. Check the locking with the tsan preset and
// TSAN_OPTIONS=ignore_noninstrumented_modules=1: Qt's own pooled image threads are not
// instrumented and would otherwise be reported.
TEST_F(GuiPdfShapePaint, FacesRegisteredWhilePainting)
{
    const QByteArray bytes = [] {
        QFile f(kDejaVu);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(bytes.isEmpty());
    std::atomic<bool> done {false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            addFontFaceFromFile(faces, QString("File%1").arg(i), kDejaVu, i % 2 == 0);
            addFontFaceFromMemory(faces, bytes.constData(), int(bytes.size()),
                                  QString("Mem%1").arg(i), QString(), QString(), false, false);
            fontFaceIndexOf(faces, "File0");
            // The worker also measures text in the shared face 0.
            PdfShape w = makeText(faces, "worker", 10, 5, 20);
            w.updateTextBounds();
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < 5) {
        PdfShape s = makeText(faces, "paint", 16, 10, 40);
        s.applyZoom(1 + (rounds % 3) * 0.5);
        QImage image = blankImage(200, 100);
        QPainter painter(&image);
        s.paintGlyphBitmaps(&painter);
        painter.end();
        faces.count();
        fontFaceNameAt(faces, faces.count() - 1);
        ++rounds;
    }
    worker.join();
    EXPECT_EQ(faces.count(), 41);
    EXPECT_EQ(fontFaceIndexOf(faces, "Mem19"), 40);
    faces.removeTemporary();
    EXPECT_EQ(faces.count(), 31);
    EXPECT_EQ(faces.lookupNameAt(0), "DejaVu");
}

// Glyphs come from the shared cache once rendered: a second paint, a paint in another colour
// and a paint after the cache forgot the face give the pixels of a fresh rendering, and
// closing a face drops its glyphs.
TEST_F(GuiPdfShapePaint, CachedGlyphsPaintAsFreshOnes)
{
    auto paint = [&](const QColor &color) {
        PdfShape s = makeText(faces, "Hello, glyph cache", 13, 10.4, 40.7);
        s.m_fillColor = color;
        s.applyZoom(1.7);
        s.updateTextBounds();
        QImage image = blankImage(400, 120);
        QPainter painter(&image);
        s.paintGlyphBitmaps(&painter);
        return image;
    };
    FT_Face face = faces.faceAt(0);
    glyph_cache::forgetFace(face);
    const QImage fresh = paint(Qt::black);
    int pixels = 0;
    inkBox(fresh, &pixels);
    ASSERT_GT(pixels, 100);
    EXPECT_EQ(paint(Qt::black), fresh);
    const QImage red = paint(QColor(200, 30, 10));
    glyph_cache::forgetFace(face);
    EXPECT_EQ(paint(QColor(200, 30, 10)), red);
    EXPECT_NE(red, fresh);
    EXPECT_EQ(paint(Qt::black), fresh);

    const glyph_key_t key {FT_Get_Char_Index(face, 'H'), 0x10000 * 12, 0, 0, 0x10000 * 12};
    FT_Set_Char_Size(face, 0x10000, 0x10000, 72, 72);
    FT_Matrix m {key.xx, key.xy, key.yx, key.yy};
    FT_Set_Transform(face, &m, nullptr);
    ASSERT_EQ(FT_Load_Glyph(face, key.glyphId, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    glyph_cache::store(face, key, face->glyph);
    cached_glyph_t found;
    EXPECT_TRUE(glyph_cache::find(face, key, found));
    EXPECT_GT(found.width, 0);
    faces.clear();
    EXPECT_FALSE(glyph_cache::find(face, key, found));
}
