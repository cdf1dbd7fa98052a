// Type 3 glyph records and the path and image transforms they share with text objects.
#include "graphics/font_face_type3.h"

#include <gtest/gtest.h>

TEST(GlyphTransforms, TransformPainterPathKeepsElementsAndFillRule)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(1, 2);
    path.lineTo(3, 4);
    path.cubicTo(5, 6, 7, 8, 9, 10);
    const QPainterPath out = transformPainterPath(path, {2, 0, 0, 3, 1, -1});
    ASSERT_EQ(out.elementCount(), path.elementCount());
    // A glyph's outline keeps the rule its procedure filled it with.
    EXPECT_EQ(out.fillRule(), Qt::WindingFill);
    for (int i = 0; i < path.elementCount(); ++i) {
        EXPECT_EQ(out.elementAt(i).type, path.elementAt(i).type) << i;
        EXPECT_DOUBLE_EQ(out.elementAt(i).x, 2 * path.elementAt(i).x + 1) << i;
        EXPECT_DOUBLE_EQ(out.elementAt(i).y, 3 * path.elementAt(i).y - 1) << i;
    }
    // The off-diagonal entries: x' = a*x + c*y + e, y' = b*x + d*y + f.
    const QPainterPath turned = transformPainterPath(path, {0, 1, -1, 0, 0, 0});
    EXPECT_EQ(turned.elementAt(0).x, -2);
    EXPECT_EQ(turned.elementAt(0).y, 1);
}

TEST(GlyphTransforms, RotateImageTurnsTheImage)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    const QImage half = rotateImage(180, image);
    ASSERT_EQ(half.size(), image.size());
    EXPECT_EQ(half.pixel(3, 1), qRgb(255, 0, 0));
    EXPECT_EQ(rotateImage(90, image).size(), QSize(2, 4));
    EXPECT_TRUE(rotateImage(90, QImage()).isNull());
}

TEST(GlyphTransforms, RotateGlyphRecords)
{
    type3_glyph_t outline;
    outline.code = 65;
    outline.path.moveTo(1, 0);
    outline.path.lineTo(2, 0);
    type3_glyph_t picture;
    picture.code = 66;
    picture.image = QImage(4, 2, QImage::Format_Mono);
    picture.matrix = {2, 0, 0, 2, 0, 0};
    QList<type3_glyph_t> records = {outline, picture};
    gfx_matrix_t fontMatrix = {0.001f, 0, 0, 0.001f, 0, 0};

    rotateGlyphRecords(records, 90, fontMatrix);
    // Outlines at 90 degrees: rotated, then mirrored through the origin.
    EXPECT_NEAR(records[0].path.elementAt(0).x, 0, 1e-9);
    EXPECT_NEAR(records[0].path.elementAt(0).y, -1, 1e-9);
    EXPECT_EQ(records[1].image.size(), QSize(2, 4));
    // Every matrix is followed by a turn of -90 degrees: (x, y) -> (y, -x).
    const gfx_matrix_t expectGlyph = {0, -2, 2, 0, 0, 0};
    const gfx_matrix_t expectFont = {0, -0.001f, 0.001f, 0, 0, 0};
    EXPECT_EQ(0, memcmp(&records[1].matrix, &expectGlyph, sizeof expectGlyph));
    EXPECT_EQ(0, memcmp(&fontMatrix, &expectFont, sizeof expectFont));

    // Any other angle leaves outlines and images as they are.
    QList<type3_glyph_t> same = {outline};
    gfx_matrix_t m = gfx_identity;
    rotateGlyphRecords(same, 45, m);
    EXPECT_EQ(same[0].path, outline.path);
}

TEST(GlyphTransforms, Type3FontUsesLastRecordOfACode)
{
    type3_font_t font;
    type3_glyph_t a;
    a.code = 7;
    a.name = "first";
    type3_glyph_t b = a;
    b.name = "second";
    font.glyphs = {a, b};
    ASSERT_NE(font.glyphForCode(7), nullptr);
    EXPECT_EQ(font.glyphForCode(7)->name, "second");
    EXPECT_EQ(font.glyphForCode(8), nullptr);
}
