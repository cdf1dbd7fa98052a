// The fields the trace gives shadings and images: the kind of shading with its number of
// mesh triangles, and the pixel size of images and stencil masks.
#include "ContentFixture.h"

#include <gtest/gtest.h>

using contentfixture::runFile;
using contentfixture::stream;

TEST(TraceFields, ShadingKindAndTriangles)
{
    QMap<int, QByteArray> objects;
    objects[5] = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
                 "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>";
    objects[6] = "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 40] "
                 "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>";
    // Two triangles of a free-form mesh: a first one and a vertex continuing it.
    QByteArray mesh;
    for (const char v : {0, 0, 0, 0, 0, 100, 0, 50, 0, 0, 100, 100, 1, 100, 100, 0})
        mesh += char(v);
    objects[7] = stream("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                        "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                        mesh);
    const auto r
        = runFile("/A sh /R sh /M sh", "<< /Shading << /A 5 0 R /R 6 0 R /M 7 0 R >> >>", objects);
    const auto lines = r.with("fill-shading");
    ASSERT_EQ(lines.size(), 3) << r.lines.join('\n').constData();
    EXPECT_TRUE(lines[0].contains(" kind=axial triangles=0 ")) << lines[0].constData();
    EXPECT_TRUE(lines[1].contains(" kind=radial triangles=0 ")) << lines[1].constData();
    EXPECT_TRUE(lines[2].contains(" kind=mesh triangles=2 ")) << lines[2].constData();
}

TEST(TraceFields, ImageAndStencilSize)
{
    QMap<int, QByteArray> objects;
    objects[5] = stream("/Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray "
                        "/BitsPerComponent 8",
                        QByteArray(6, '\x80'));
    objects[6] = stream("/Subtype /Image /Width 9 /Height 1 /ImageMask true", "\xff\x80");
    const auto r = runFile("/I Do /S Do", "<< /XObject << /I 5 0 R /S 6 0 R >> >>", objects);
    ASSERT_EQ(r.with("fill-image ").size(), 1) << r.lines.join('\n').constData();
    EXPECT_TRUE(r.with("fill-image ")[0].contains(" w=3 h=2 "));
    ASSERT_EQ(r.with("fill-image-mask").size(), 1);
    EXPECT_TRUE(r.with("fill-image-mask")[0].contains(" w=9 h=1 "));
}

// A tiling pattern's cell is drawn once in cell space, but the pattern paints the whole
// filled area: the marks are that area, not the cell's own drawing (clipped away far from it).
TEST(TraceFields, TiledAreaIsMarkedWhole)
{
    QMap<int, QByteArray> objects;
    objects[5] = stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                        "/XStep 10 /YStep 10 /Resources << >>",
                        "0 0 1 rg 2 2 5 5 re f");
    const auto r
        = runFile("/Pattern cs /P scn 50 60 100 80 re f", "<< /Pattern << /P 5 0 R >> >>", objects);
    ASSERT_EQ(r.with("begin-tile").size(), 1) << r.lines.join('\n').constData();
    ASSERT_TRUE(r.marked);
    EXPECT_NEAR(r.bounds.x0, 50, 1);
    EXPECT_NEAR(r.bounds.y0, 60, 1);
    EXPECT_NEAR(r.bounds.x1, 150, 1);
    EXPECT_NEAR(r.bounds.y1, 140, 1);
}
