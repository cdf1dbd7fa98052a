#include "graphics/device/SplashQPainter.h"
#include "graphics/device/PageRotation.h"
#include "graphics/device/QtConversions.h"
#include "graphics/device/RecordingShapeSink.h"
#include "graphics/gfx_blend.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"
#include "graphics/gfx_text_span.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Rec = RecordingShapeSink::Record;

struct DevicePathDeleter
{
    void operator()(gfx_path_t *p) const { gfx_path_free(p); }
};
using DevicePathPtr = std::unique_ptr<gfx_path_t, DevicePathDeleter>;
using PixPtr = gfx_pixmap_handle;
struct SpanDeleter
{
    void operator()(gfx_text_span_t *s) const { gfx_text_span_free(s); }
};
using SpanPtr = std::unique_ptr<gfx_text_span_t, SpanDeleter>;

DevicePathPtr deviceRectPath(float x, float y, float w, float h)
{
    DevicePathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), x, y);
    gfx_path_line_to(p.get(), x + w, y);
    gfx_path_line_to(p.get(), x + w, y + h);
    gfx_path_line_to(p.get(), x, y + h);
    gfx_path_close(p.get());
    return p;
}

DevicePathPtr deviceTrianglePath(float x, float y, float s)
{
    DevicePathPtr p(gfx_path_create());
    gfx_path_move_to(p.get(), x, y);
    gfx_path_line_to(p.get(), x + s, y);
    gfx_path_line_to(p.get(), x, y + s);
    gfx_path_close(p.get());
    return p;
}

// An alpha-only pixmap of the given size, every sample v.
PixPtr alphaPixmap(int w, int h, unsigned char v)
{
    PixPtr p(gfx_pixmap_create(nullptr, w, h));
    std::memset(p->samples, v, size_t(w) * h);
    return p;
}

PixPtr rgbPixmap(int w, int h)
{
    PixPtr p(gfx_pixmap_create(gfx_colorspace_device_rgb(), w, h));
    gfx_pixmap_clear_with_value(p.get(), 128);
    return p;
}

PixPtr axialShading(gfx_shading_t **out)
{
    gfx_shading_t *sh = gfx_shading_create();
    sh->colorspace = gfx_colorspace_device_rgb();
    sh->type = gfx_shading_axial;
    sh->use_function = 1;
    for (int i = 0; i < 256; ++i) {
        sh->function[i][0] = i / 255.0f;
        sh->function[i][3] = 1;
    }
    gfx_vertex_t a = {}, b = {};
    b.x = 100;
    gfx_shading_add_vertex(sh, a);
    gfx_shading_add_vertex(sh, b);
    *out = sh;
    return nullptr;
}

class Device : public ::testing::Test
{
protected:
    void SetUp() override { begin(612, 792, 0); }
    void TearDown() override
    {
        dev.freeRasterState();
        gfx_pixmap_drop(page);
        for (gfx_font_t *f : fonts)
            gfx_font_drop(f);
    }
    void begin(float w, float h, int rotation)
    {
        dev.freeRasterState();
        gfx_pixmap_drop(page);
        page = SplashQPainter::createPagePixmap(w, h);
        dev.setDocument(&sink);
        dev.beginPage(page, {0, 0, w, h}, rotation);
        dev.resetTextClips(3);
        sink.clear();
    }
    void fill(const gfx_path_t *path, float alpha = 1, gfx_matrix_t ctm = gfx_identity)
    {
        const float red[3] = {1, 0, 0};
        dev.fillPath(path, false, ctm, gfx_colorspace_device_rgb(), red, alpha);
    }
    void clip(const gfx_path_t *path)
    {
        gfx_matrix_t ctm = gfx_identity;
        dev.clipPath(path, false, ctm);
    }
    gfx_font_t *font(int tfSize)
    {
        gfx_font_t *f = gfx_font_create("Helv");
        f->data = static_cast<unsigned char *>(malloc(16));
        std::memset(f->data, 0, 16);
        f->data_length = 16;
        f->size = tfSize;
        f->object_number = 7;
        fonts.push_back(f);
        return f;
    }
    // A span of the characters with ids 1, 2, ... at x = 10, 20, ... on y = 700.
    SpanPtr span(gfx_matrix_t m, const std::vector<int> &chars, int tfSize = 12)
    {
        SpanPtr s(gfx_text_span_create(font(tfSize), m, 0));
        for (size_t i = 0; i < chars.size(); ++i)
            gfx_text_span_add_glyph(s.get(), int(i) + 1, chars[i], 10.0f * (i + 1), 700, 500);
        return s;
    }
    void text(const gfx_text_span_t *s, int mode = 0)
    {
        gfx_rect_t bounds = {10, 690, 60, 712};
        gfx_matrix_t ctm = gfx_identity;
        dev.fillText(bounds, s, ctm, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr, mode);
    }
    std::vector<Rec> records(RecordingShapeSink::Call call) const
    {
        std::vector<Rec> out;
        for (const Rec &r : sink.records())
            if (r.call == call)
                out.push_back(r);
        return out;
    }

    SplashQPainter dev;
    RecordingShapeSink sink;
    gfx_pixmap_t *page = nullptr;
    std::vector<gfx_font_t *> fonts;
};

} // namespace

TEST_F(Device, PagePixmapAndSizes)
{
    EXPECT_EQ(page->w, 612);
    EXPECT_EQ(page->h, 792);
    for (long long i = 0; i < gfx_pixmap_size(page); ++i)
        ASSERT_EQ(page->samples[i], 255);
    begin(612.5f, 792, 0);
    EXPECT_DOUBLE_EQ(dev.pageWidth(), 612.5);
    EXPECT_EQ(page->w, 613);
    // (x, y) in PDF space maps to (x, H - y).
    const gfx_point_t p = gfx_point_transform(dev.pageMatrix(), 10, 20);
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, 772);
}

TEST(PageRotation, TurnsPointsWithThePage)
{
    struct Case
    {
        int w, h, rotation;
        QPointF in, out;
    } cases[] = {
        {612, 792, 90, {10, 20}, {772, 10}}, {612, 792, 180, {10, 20}, {602, 772}},
        {792, 612, 270, {0, 0}, {180, 612}}, {792, 612, 270, {0, 612}, {792, 612}},
        {612, 792, 0, {10, 20}, {10, 20}},   {612, 792, 45, {10, 20}, {10, 20}},
    };
    for (const Case &c : cases) {
        QPainterPath path;
        path.moveTo(c.in);
        path.lineTo(c.in + QPointF(1, 0));
        rotatePainterPath(c.h, c.w, c.rotation, path);
        EXPECT_NEAR(path.elementAt(0).x, c.out.x(), 1e-9) << c.rotation;
        EXPECT_NEAR(path.elementAt(0).y, c.out.y(), 1e-9) << c.rotation;
    }
    QImage img(4, 2, QImage::Format_ARGB32);
    const QRectF r = pageRotatedImage(QRectF(0, 0, 4, 2), 792, 612, 90, img);
    EXPECT_EQ(img.size(), QSize(2, 4));
    EXPECT_EQ(r, QRectF(790, 0, 2, 4));
}

TEST(QtConversions, PathToPainterPath)
{
    gfx_path_t lineFirst = {};
    gfx_path_cell_t cells[3];
    cells[0].k = gfx_path_cmd_line_to;
    cells[1].v = 1;
    cells[2].v = 2;
    lineFirst.count = 3;
    lineFirst.cells = cells;
    EXPECT_TRUE(pathToPainterPath(&lineFirst, gfx_identity).isEmpty());
    DevicePathPtr empty(gfx_path_create());
    EXPECT_TRUE(pathToPainterPath(empty.get(), gfx_identity).isEmpty());
    DevicePathPtr p = deviceRectPath(1, 2, 3, 4);
    const QPainterPath q = pathToPainterPath(p.get(), {2, 0, 0, -1, 10, 100});
    EXPECT_EQ(q.boundingRect(), QRectF(12, 94, 6, 4));
}

TEST(QtConversions, PixmapToImageFormats)
{
    // 1-bit gray at alpha 255: a two-colour image, black where the gray is 0.
    PixPtr gray(gfx_pixmap_create(gfx_colorspace_device_gray(), 2, 1));
    const unsigned char g[] = {0, 255, 255, 255};
    std::memcpy(gray->samples, g, 4);
    gray->src_bpc = 1;
    bool visible = false;
    QImage img = pixmapToImage(gray.get(), &visible, 255);
    EXPECT_EQ(img.format(), QImage::Format_Mono);
    EXPECT_EQ(qGray(img.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(img.pixel(1, 0)), 255);
    EXPECT_TRUE(visible);
    img = pixmapToImage(gray.get(), &visible, 254);
    EXPECT_EQ(img.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 254);
    EXPECT_EQ(qAlpha(img.pixel(1, 0)), 254);

    // RGB whose alpha is 0 everywhere shows nothing.
    PixPtr clear(gfx_pixmap_create(gfx_colorspace_device_rgb(), 3, 3));
    gfx_pixmap_clear(clear.get());
    pixmapToImage(clear.get(), &visible, 255);
    EXPECT_FALSE(visible);

    // Lab is converted: L 100 (white) must not come out as the bytes taken for RGB.
    PixPtr lab(gfx_pixmap_create(gfx_colorspace_lab(), 1, 1));
    const unsigned char l[] = {255, 128, 128, 255};
    std::memcpy(lab->samples, l, 4);
    img = pixmapToImage(lab.get(), &visible, 255);
    EXPECT_GT(qGreen(img.pixel(0, 0)), 200);
    EXPECT_GT(qBlue(img.pixel(0, 0)), 200);

    // A mask smaller than its image is resampled, never read past its end.
    PixPtr rgb = rgbPixmap(8, 8);
    PixPtr small = alphaPixmap(2, 2, 0);
    small->samples[1] = 200; // top right quarter
    rgb->mask = small.get();
    img = pixmapToImage(rgb.get(), &visible, 255);
    rgb->mask = nullptr;
    EXPECT_EQ(qAlpha(img.pixel(7, 0)), 200);
    EXPECT_EQ(qAlpha(img.pixel(0, 7)), 0);
    // A larger mask is sampled at the image's pixels as well.
    PixPtr big = alphaPixmap(32, 32, 77);
    rgb->mask = big.get();
    img = pixmapToImage(rgb.get(), &visible, 255);
    rgb->mask = nullptr;
    EXPECT_EQ(img.size(), QSize(8, 8));
    EXPECT_EQ(qAlpha(img.pixel(5, 5)), 77);

    PixPtr mask = alphaPixmap(3, 1, 0);
    mask->samples[1] = 255;
    mask->samples[2] = 7;
    img = maskPixmapToImage(mask.get(), 128, Qt::red);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(img.pixel(1, 0), qRgba(255, 0, 0, 128));
    EXPECT_EQ(img.pixel(2, 0), qRgba(255, 0, 0, 128));
}

TEST_F(Device, PathFillOpacityRules)
{
    DevicePathPtr p = deviceRectPath(10, 10, 20, 20);
    struct Case
    {
        int highlight;
        float alpha;
        int expected; // colour alpha, -1: nothing added
    } cases[] = {{1, 1, 153}, {1, 0.9f, 229}, {1, 0.95f, 145}, {0, 0.01f, -1}, {0, 1, 255}};
    for (const Case &c : cases) {
        sink.clear();
        dev.setHighlight(c.highlight);
        fill(p.get(), c.alpha);
        const auto paths = records(RecordingShapeSink::PathShape);
        if (c.expected < 0) {
            EXPECT_TRUE(paths.empty());
            continue;
        }
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths[0].brush.color().alpha(), c.expected) << c.alpha;
        EXPECT_EQ(paths[0].page, 3);
        EXPECT_EQ(paths[0].path.boundingRect(), QRectF(10, 762, 20, 20));
    }
    dev.setHighlight(0);
    // Inside a group of alpha 0.5 a fill of alpha 0.015 falls below the threshold.
    sink.clear();
    gfx_rect_t area = {0, 0, 612, 792};
    dev.beginGroup(area, 1, 0, gfx_bm_normal, 0.5f);
    fill(p.get(), 0.015f);
    dev.endGroup();
    EXPECT_TRUE(sink.records().empty());
    fill(p.get(), 0.015f);
    EXPECT_EQ(records(RecordingShapeSink::PathShape).size(), 1u);
}

TEST_F(Device, StrokePens)
{
    DevicePathPtr p = deviceRectPath(10, 10, 20, 20);
    const float black[3] = {0, 0, 0};
    gfx_stroke_state_t ss = gfx_stroke_state_default();
    ss.line_width = 0.005f;
    gfx_matrix_t ctm = gfx_identity;
    dev.strokePath(p.get(), &ss, ctm, gfx_colorspace_device_rgb(), black, 1);
    ss.line_width = 1;
    ss.dash_count = 2;
    ss.dash_list[0] = 3;
    ss.dash_list[1] = 2;
    ctm = gfx_matrix_scale(2, 2);
    dev.strokePath(p.get(), &ss, ctm, gfx_colorspace_device_rgb(), black, 1);
    const auto paths = records(RecordingShapeSink::PathShape);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].pen.widthF(), 0);
    EXPECT_EQ(paths[0].pen.style(), Qt::SolidLine);
    // The pen carries the dashes in units of its width: (3, 2) x 2 / 2.
    EXPECT_EQ(paths[1].pen.style(), Qt::CustomDashLine);
    EXPECT_EQ(paths[1].pen.dashPattern(), QList<qreal>({3, 2}));
    EXPECT_EQ(paths[1].pen.joinStyle(), Qt::SvgMiterJoin);
    EXPECT_DOUBLE_EQ(paths[1].pen.miterLimit(), 20);
    EXPECT_DOUBLE_EQ(paths[1].pen.widthF(), 2);
    EXPECT_TRUE(paths[1].hasStroke);
}

// A rectangle clip narrows only the scissor; the shapes under it carry it as clip path.
// Each pop undoes exactly its own push: a text clip, an image-mask clip or a refused push
// never removes the enclosing clip.
TEST_F(Device, PopsUndoTheirOwnLevel)
{
    DevicePathPtr r = deviceRectPath(100, 100, 200, 200);
    clip(r.get());
    EXPECT_EQ(dev.rasterDepth(), 1);
    EXPECT_EQ(dev.rasterState()->dest, page); // a scissor entry only
    const QPainterPath outer = dev.currentClipPath();
    EXPECT_EQ(outer.boundingRect(), QRectF(100, 492, 200, 200));

    // Shading-filled text inside the clip: one ClipImageText shape per span, each with the
    // enclosing clip, and the text clip dies at its own pop.
    SpanPtr s1 = span({12, 0, 0, 12, 0, 0}, {'A', 'B'});
    SpanPtr s2 = span({12, 0, 0, 12, 0, 0}, {'C'});
    dev.clipText(s1.get(), gfx_identity, 1);
    dev.clipText(s2.get(), gfx_identity, 2);
    gfx_shading_t *sh = nullptr;
    axialShading(&sh);
    gfx_matrix_t ctm = gfx_identity;
    dev.fillShading(sh, ctm, 1);
    ctm = gfx_identity;
    dev.fillShading(sh, ctm, 1); // a second shading is clipped by the same text
    gfx_shading_drop(sh);
    auto clipped = records(RecordingShapeSink::ClipImageTextShape);
    ASSERT_EQ(clipped.size(), 4u);
    EXPECT_EQ(clipped[0].text, "C"); // newest span first
    EXPECT_EQ(clipped[1].text, "AB");
    EXPECT_EQ(clipped[0].clipPath, outer);
    EXPECT_TRUE(records(RecordingShapeSink::PDFImageData).empty());
    dev.popClip(); // the text clip
    EXPECT_EQ(dev.pendingTextClips(), 0);
    EXPECT_EQ(dev.clipDepth(), 1);
    EXPECT_EQ(dev.currentClipPath(), outer);

    // An image-mask clip records no clip state; its pop leaves the path clip.
    PixPtr mask = alphaPixmap(4, 4, 255);
    gfx_matrix_t im = {50, 0, 0, 50, 120, 120};
    dev.clipImageMask(mask.get(), nullptr, im);
    EXPECT_EQ(dev.rasterDepth(), 2);
    dev.popClip();
    EXPECT_EQ(dev.clipDepth(), 1);
    EXPECT_EQ(dev.rasterDepth(), 1);
    EXPECT_EQ(dev.currentClipPath(), outer);

    sink.clear();
    fill(r.get());
    ASSERT_EQ(records(RecordingShapeSink::PathShape).size(), 1u);
    EXPECT_EQ(records(RecordingShapeSink::PathShape)[0].clipPath, outer);
    dev.popClip();
    EXPECT_EQ(dev.clipDepth(), 0);
    EXPECT_EQ(dev.rasterDepth(), 0);
    EXPECT_EQ(dev.rasterState()->scissor.x1, 612);
}

// Past the levels that may hold a buffer, a clip in edit mode (whose buffers become image
// shapes, so they cannot be composited early) narrows the raster scissor to its box; the
// shapes' clip path still takes it whole, and every pop undoes its own level.
TEST_F(Device, NestedClipsPastTheBufferBound)
{
    std::vector<DevicePathPtr> paths;
    for (int i = 0; i < gfx_raster_max_buffers + 1; ++i) {
        paths.push_back(deviceTrianglePath(float(i), float(i), 500.0f - i));
        clip(paths.back().get());
    }
    const int depth = gfx_raster_max_buffers + 1;
    EXPECT_EQ(dev.clipDepth(), depth);
    EXPECT_EQ(dev.rasterDepth(), depth);
    EXPECT_EQ(dev.rasterState()->buffers, gfx_raster_max_buffers);
    EXPECT_EQ(dev.rasterState()->entries[size_t(depth - 1)].kind, gfx_raster_scissor);
    EXPECT_EQ(dev.rasterState()->scissor.x0, gfx_raster_max_buffers);
    EXPECT_LT(dev.currentClipPath().boundingRect().left(), 97);
    EXPECT_GE(dev.currentClipPath().boundingRect().left(), 96);
    // An image-mask clip there clips to its box as well, and its pop leaves the others.
    PixPtr mask = alphaPixmap(2, 2, 255);
    gfx_matrix_t im = {50, 0, 0, 50, 120, 120};
    dev.clipImageMask(mask.get(), nullptr, im);
    EXPECT_EQ(dev.rasterDepth(), depth + 1);
    EXPECT_EQ(dev.rasterState()->buffers, gfx_raster_max_buffers);
    dev.popClip();
    EXPECT_EQ(dev.clipDepth(), depth);
    EXPECT_EQ(dev.rasterDepth(), depth);
    for (int i = 0; i < depth; ++i)
        dev.popClip();
    EXPECT_EQ(dev.clipDepth(), 0);
    EXPECT_EQ(dev.rasterDepth(), 0);
    EXPECT_EQ(dev.rasterState()->buffers, 0);
    EXPECT_EQ(dev.rasterState()->dest, page);
}

TEST_F(Device, DisjointClipsHideEveryShape)
{
    DevicePathPtr a = deviceRectPath(0, 0, 10, 10);
    DevicePathPtr b = deviceRectPath(100, 100, 10, 10);
    clip(a.get());
    clip(b.get());
    EXPECT_FALSE(dev.clipVisible());
    fill(a.get());
    PixPtr mask = alphaPixmap(4, 4, 255);
    gfx_matrix_t im = {50, 0, 0, 50, 120, 120};
    const float black[3] = {0, 0, 0};
    dev.fillImageMask(mask.get(), im, gfx_colorspace_device_rgb(), black, 1);
    EXPECT_TRUE(sink.records().empty());
    dev.popClip();
    EXPECT_TRUE(dev.clipVisible());
}

// Raster content that reaches page level becomes an Image shape, whichever pop brings it
// there: an opaque Normal group included.
TEST_F(Device, RasterContentReachesThePage)
{
    gfx_rect_t area = {100, 100, 200, 200};
    dev.beginGroup(area, 1, 0, gfx_bm_normal, 1);
    PixPtr mask = alphaPixmap(4, 4, 255);
    gfx_matrix_t im = {50, 0, 0, 50, 120, 120};
    const float blue[3] = {0, 0, 1};
    dev.fillImageMask(mask.get(), im, gfx_colorspace_device_rgb(), blue, 1);
    EXPECT_TRUE(sink.records().empty()); // drawn into the group's buffer
    dev.endGroup();
    auto images = records(RecordingShapeSink::ImageShape);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect, QRectF(100, 592, 100, 100));
    EXPECT_EQ(qAlpha(images[0].image.pixel(40, 40)), 255);
    EXPECT_EQ(qAlpha(images[0].image.pixel(5, 5)), 0);

    // A Multiply group whose content all became shapes adds no image.
    sink.clear();
    dev.beginGroup(area, 1, 0, gfx_bm_multiply, 1);
    DevicePathPtr r = deviceRectPath(110, 110, 10, 10);
    fill(r.get());
    dev.endGroup();
    EXPECT_EQ(records(RecordingShapeSink::PathShape).size(), 1u);
    EXPECT_TRUE(records(RecordingShapeSink::ImageShape).empty());

    // An annotation's image and a half-transparent shading at page level become shapes.
    sink.clear();
    dev.setAnnotationMode(true);
    PixPtr rgb = rgbPixmap(4, 4);
    gfx_matrix_t m = {40, 0, 0, 40, 10, 10};
    dev.fillImage(rgb.get(), m, 1);
    dev.setAnnotationMode(false);
    gfx_shading_t *sh = nullptr;
    axialShading(&sh);
    gfx_matrix_t ctm = gfx_identity;
    dev.fillShading(sh, ctm, 0.5f);
    gfx_shading_drop(sh);
    images = records(RecordingShapeSink::PDFImageData);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].rect, QRectF(10, 742, 40, 40));
    // Half of 255 rounds to the nearest byte, as every opacity read does.
    EXPECT_EQ(qAlpha(images[1].image.pixel(0, 0)), 128);
}

// Whatever is drawn while a soft mask is defined goes into the mask, text included; a
// definition the full stack refuses draws nothing at all.
TEST_F(Device, SoftMaskDefinitionsStayInTheMask)
{
    gfx_rect_t area = {0, 0, 612, 792};
    dev.beginMask(area, 1, nullptr, nullptr);
    EXPECT_TRUE(dev.inMask());
    SpanPtr s = span({12, 0, 0, 12, 0, 0}, {'A'});
    text(s.get());
    DevicePathPtr r = deviceRectPath(10, 10, 50, 50);
    fill(r.get());
    dev.endMask();
    EXPECT_FALSE(dev.inMask());
    EXPECT_TRUE(dev.maskApplied());
    EXPECT_TRUE(sink.records().empty());
    dev.popClip();
    EXPECT_FALSE(dev.maskApplied());
    EXPECT_EQ(dev.rasterDepth(), 0);

    // Fill the stack, then define a mask: refused, nothing of it is drawn anywhere.
    std::vector<DevicePathPtr> paths;
    for (int i = 0; i < 96; ++i) {
        paths.push_back(deviceTrianglePath(0, 0, 600.0f - i));
        clip(paths.back().get());
    }
    sink.clear();
    area = {0, 0, 612, 792};
    dev.beginMask(area, 0, nullptr, nullptr);
    text(s.get());
    fill(r.get());
    dev.endMask();
    EXPECT_FALSE(dev.inMask());
    EXPECT_TRUE(sink.records().empty());
    dev.popClip(); // the (unapplied) soft mask
    EXPECT_EQ(dev.clipDepth(), 96);
    EXPECT_EQ(dev.rasterDepth(), 96);
}

TEST_F(Device, TextShapes)
{
    // Uniform matrix: the size comes from it; a sheared one is divided by the Tf size.
    struct Case
    {
        gfx_matrix_t m;
        int tf;
        double size;
        gfx_matrix_t t;
    } cases[] = {
        {{12, 0, 0, 12, 0, 0}, 12, 12, {1, 0, 0, 1, 0, 0}},
        {{12, 0, 2.5f, 12, 0, 0}, 12, 12, {1, 0, 2.5f / 12, 1, 0, 0}},
        {{12, 0, 2.5f, 12, 0, 0}, 0, 1, {12, 0, 2.5f, 12, 0, 0}},
    };
    for (const Case &c : cases) {
        sink.clear();
        SpanPtr s = span(c.m, {'H', 'i'}, c.tf);
        text(s.get());
        const auto texts = records(RecordingShapeSink::TextShape);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_DOUBLE_EQ(texts[0].fontSize, c.size);
        EXPECT_NEAR(texts[0].textMatrix.a, c.t.a, 1e-5);
        EXPECT_NEAR(texts[0].textMatrix.c, c.t.c, 1e-5);
        EXPECT_NEAR(texts[0].textMatrix.d, c.t.d, 1e-5);
        EXPECT_EQ(texts[0].text, "Hi");
        EXPECT_DOUBLE_EQ(texts[0].strokeWidth, 0.3);
        EXPECT_EQ(texts[0].strokeColour, QColor(Qt::black));
        ASSERT_EQ(texts[0].positions.size(), 2);
        EXPECT_DOUBLE_EQ(texts[0].positions[1].y, 92);
    }

    // Glyphs with negative ids keep no slot; characters beyond 16 bits stay as surrogate pairs,
    // one glyph for the whole character.
    sink.clear();
    SpanPtr s(gfx_text_span_create(font(12), {12, 0, 0, 12, 0, 0}, 0));
    gfx_text_span_add_glyph(s.get(), 5, 'a', 10, 10, 500);
    gfx_text_span_add_glyph(s.get(), -1, 'x', 20, 10, 500);
    gfx_text_span_add_glyph(s.get(), 6, 0x1F600, 30, 10, 500);
    text(s.get());
    auto texts = records(RecordingShapeSink::TextShape);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QString("a") + QString::fromUcs4(U"\U0001F600", 1));
    EXPECT_EQ(texts[0].glyphIds, QList<int>({5, 6}));

    // Box of the bounds under the page matrix, grown by 5.
    EXPECT_EQ(texts[0].box, QRect(QPoint(5, 75), QPoint(65, 107)));
    sink.clear();
    gfx_rect_t bounds = {100.2f, 50.7f, 180.9f, 62.1f};
    gfx_matrix_t ctm = gfx_identity;
    dev.fillText(bounds, s.get(), ctm, nullptr, nullptr, nullptr, nullptr, 1, 1, nullptr, 0);
    EXPECT_EQ(records(RecordingShapeSink::TextShape)[0].box,
              QRect(QPoint(95, 724), QPoint(186, 747)));

    // A span without kept glyphs, and a font the document refuses, add nothing.
    sink.clear();
    SpanPtr none(gfx_text_span_create(font(12), {12, 0, 0, 12, 0, 0}, 0));
    gfx_text_span_add_glyph(none.get(), -1, 'x', 20, 10, 500);
    text(none.get());
    RecordingShapeSink refusing;
    refusing.setRefuseFaces(true);
    dev.setDocument(&refusing);
    SpanPtr other = span({12, 0, 0, 12, 0, 0}, {'Z'});
    fonts.back()->object_number = 99;
    text(other.get());
    dev.setDocument(&sink);
    EXPECT_TRUE(sink.records().empty());
    EXPECT_TRUE(refusing.records().empty());
}

TEST_F(Device, ImageMaskRectangleAndRotation)
{
    PixPtr mask = alphaPixmap(4, 4, 255);
    gfx_matrix_t im = {0.4f, 0, 0, 12.7f, 20, 30};
    const float black[3] = {0, 0, 0};
    dev.fillImageMask(mask.get(), im, gfx_colorspace_device_rgb(), black, 1);
    auto images = records(RecordingShapeSink::PDFImageData);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].rect.size(), QSizeF(1, 12));
    EXPECT_TRUE(images[0].isMask);

    begin(612, 792, 90);
    DevicePathPtr p = deviceRectPath(10, 762, 5, 10); // page units (10, 20) .. (15, 30)
    fill(p.get());
    auto paths = records(RecordingShapeSink::PathShape);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].path.boundingRect(), QRectF(762, 10, 10, 5));
}

// Nothing is drawn, and nothing crashes, without a page pixmap or under a singular matrix.
TEST_F(Device, DegenerateInputsRasteriseNothing)
{
    dev.setRasterOnly(true);
    DevicePathPtr p = deviceRectPath(10, 10, 50, 50);
    gfx_matrix_t singular = {0, 0, 0, 0, 5, 5};
    fill(p.get(), 1, singular);
    clip(p.get());
    gfx_matrix_t c = singular;
    dev.clipPath(p.get(), true, c);
    fill(p.get());
    dev.popClip();
    dev.popClip();
    for (long long i = 0; i < gfx_pixmap_size(page); ++i)
        ASSERT_EQ(page->samples[i], 255);

    dev.freeRasterState();
    dev.beginPage(nullptr, {0, 0, 612, 792}, 0);
    clip(p.get());
    gfx_rect_t area = {0, 0, 100, 100};
    dev.beginGroup(area, 1, 0, gfx_bm_multiply, 0.5f);
    fill(p.get());
    dev.endGroup();
    area = {0, 0, 100, 100};
    dev.beginMask(area, 1, nullptr, nullptr);
    fill(p.get());
    dev.endMask();
    dev.popClip();
    dev.popClip();
    EXPECT_EQ(dev.rasterDepth(), 0);
    EXPECT_TRUE(sink.records().empty());
}

// Raster-only mode composites page-level buffers into the page pixmap.
TEST_F(Device, RasterOnlyDrawsIntoThePage)
{
    dev.setRasterOnly(true);
    DevicePathPtr tri = deviceTrianglePath(0, 0, 400);
    clip(tri.get());
    DevicePathPtr r = deviceRectPath(0, 0, 612, 792);
    fill(r.get());
    dev.popClip();
    const auto px = [&](int x, int y) {
        const unsigned char *s = page->samples + (size_t(y) * page->w + x) * 4;
        return QColor(s[0], s[1], s[2]);
    };
    EXPECT_EQ(px(10, 780), QColor(255, 0, 0)); // inside the triangle
    EXPECT_EQ(px(500, 100), QColor(255, 255, 255)); // outside it
    EXPECT_TRUE(sink.records().empty());
}
