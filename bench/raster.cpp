// Benchmarks of the raster back end: fills, strokes, painters, blend modes and the scaler.

#include "graphics/device/QtConversions.h"
#include "graphics/device/RecordingShapeSink.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_blend.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_stroke.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A page of 8.5 x 11 inches at 300 dpi, white.
gfx_pixmap_t *newPage()
{
    gfx_pixmap_t *p = gfx_pixmap_create(gfx_colorspace_device_rgb(), 2550, 3300);
    gfx_pixmap_clear_with_value(p, 255);
    return p;
}

// Runs one path through the whole fill: flatten to edges, sort, then scan. The list is reused
// between calls to spare its allocation, so the reset must come first or the edges of the last
// path would be painted again.
void fillInto(gfx_edge_list_t *list, const gfx_path_t *path, const gfx_matrix_t &m,
              gfx_pixmap_t *page, bool evenOdd = false)
{
    static const unsigned char colour[4] = {20, 40, 200, 255};
    const gfx_irect_t clip = gfx_pixmap_box(page);
    gfx_edge_list_reset(list, clip);
    // The tolerance is given in path units, so it is divided by the scale of the matrix to stay
    // near 0.3 pixel on the page. At the glyph scale of 0.0417 that is about 7.2 units of the em.
    gfx_path_flatten(list, path, m, 0.3f / gfx_matrix_expansion(m));
    gfx_edge_list_sort(list);
    const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(list), clip);
    // A path wholly off the page leaves an empty box, and the fill is then skipped.
    if (box.x0 < box.x1 && box.y0 < box.y1)
        gfx_edge_list_fill(list, evenOdd, box, page, colour);
}

// An 'O'-like glyph outline: two ellipses of opposite direction, in a 1000-unit em.
gfx_path_t *glyphPath()
{
    gfx_path_t *p = gfx_path_create();
    // Four cubic curves, one for each quarter, starting and ending at the rightmost point. The
    // factor k is the usual control-point distance for a quarter circle, and a negative s mirrors
    // the path in y, which reverses its direction.
    const auto ellipse = [p](float cx, float cy, float rx, float ry, bool reverse) {
        const float k = 0.5523f;
        const float s = reverse ? -1.0f : 1.0f;
        gfx_path_move_to(p, cx + rx, cy);
        gfx_path_curve_to(p, cx + rx, cy + s * k * ry, cx + k * rx, cy + s * ry, cx, cy + s * ry);
        gfx_path_curve_to(p, cx - k * rx, cy + s * ry, cx - rx, cy + s * k * ry, cx - rx, cy);
        gfx_path_curve_to(p, cx - rx, cy - s * k * ry, cx - k * rx, cy - s * ry, cx, cy - s * ry);
        gfx_path_curve_to(p, cx + k * rx, cy - s * ry, cx + rx, cy - s * k * ry, cx + rx, cy);
        gfx_path_close(p);
    };
    ellipse(350, 350, 320, 360, false);
    // The inner ellipse runs against the outer one, so under the nonzero rule the windings cancel
    // to 0 inside it and the counter stays open.
    ellipse(350, 350, 200, 260, true);
    return p;
}

void BM_FillGlyph(benchmark::State &state)
{
    gfx_pixmap_t *page = newPage();
    gfx_edge_list_t *list = gfx_edge_list_create();
    gfx_path_t *glyph = glyphPath();
    // 10-point text at 300 dpi: about 42 pixels per em, set in lines across the page.
    int i = 0;
    for (auto _ : state) {
        // Glyphs step 25 pixels across, 96 to a line, and 52 pixels down over 60 lines. The last
        // one starts at x = 2425, y = 3168, still on the page, and glyph 5,760 begins again at the
        // top left.
        const float x = float(50 + (i % 96) * 25), y = float(100 + ((i / 96) % 60) * 52);
        // The negative y scale turns the outline over: glyph units grow upwards, pixmap rows
        // downwards.
        fillInto(list, glyph, {0.0417f, 0, 0, -0.0417f, x, y}, page);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    gfx_path_free(glyph);
    gfx_edge_list_free(list);
    gfx_pixmap_drop(page);
}
BENCHMARK(BM_FillGlyph);

void BM_FillFullPage(benchmark::State &state)
{
    gfx_pixmap_t *page = newPage();
    gfx_edge_list_t *list = gfx_edge_list_create();
    gfx_path_t *rect = gfx_path_create();
    // The sides lie between pixel boundaries, so the border pixels are partly covered and the fill
    // has both soft edges and long solid runs to handle.
    gfx_path_move_to(rect, 0.3f, 0.3f);
    gfx_path_line_to(rect, 2549.6f, 0.3f);
    gfx_path_line_to(rect, 2549.6f, 3299.6f);
    gfx_path_line_to(rect, 0.3f, 3299.6f);
    gfx_path_close(rect);
    for (auto _ : state)
        fillInto(list, rect, gfx_identity, page);
    state.SetBytesProcessed(state.iterations() * 2550LL * 3300 * 4);
    gfx_path_free(rect);
    gfx_edge_list_free(list);
    gfx_pixmap_drop(page);
}
BENCHMARK(BM_FillFullPage)->Unit(benchmark::kMillisecond);

void BM_FillManyActiveEdges(benchmark::State &state)
{
    // Page-height hairlines: every one is active on every sub-row.
    gfx_pixmap_t *page = newPage();
    gfx_edge_list_t *list = gfx_edge_list_create();
    gfx_path_t *p = gfx_path_create();
    const int lines = int(state.range(0));
    for (int i = 0; i < lines; ++i) {
        // Each line is a sliver 0.4 pixel wide that leans 2 pixels to the right over its height.
        // With 1,000 of them the spacing is 2.5 pixels, so they do not overlap, and about 2,000
        // long edges are live at once.
        const float x = 10.0f + float(i) * 2500.0f / float(lines);
        gfx_path_move_to(p, x, 10);
        gfx_path_line_to(p, x + 0.4f, 10);
        gfx_path_line_to(p, x + 2.4f, 3290);
        gfx_path_line_to(p, x + 2.0f, 3290);
        gfx_path_close(p);
    }
    for (auto _ : state)
        fillInto(list, p, gfx_identity, page);
    gfx_path_free(p);
    gfx_edge_list_free(list);
    gfx_pixmap_drop(page);
}
BENCHMARK(BM_FillManyActiveEdges)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StrokeJoinsAndDashes(benchmark::State &state)
{
    gfx_pixmap_t *page = newPage();
    gfx_edge_list_t *list = gfx_edge_list_create();
    gfx_path_t *p = gfx_path_create();
    gfx_path_move_to(p, 20, 20);
    // A zigzag of 199 segments between y = 40 and y = 700, which gives a sharp join at nearly
    // every point. It ends at x = 597.1, within a page 612 points wide.
    for (int i = 1; i < 200; ++i)
        gfx_path_line_to(p, 20.0f + float(i) * 2.9f, (i & 1) ? 700.0f : 40.0f);
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.line_width = 1.5f;
    // The first argument is the join style, the second turns dashing on.
    s.line_join = int(state.range(0));
    s.start_cap = s.dash_cap = s.end_cap = gfx_cap_round;
    const bool dashed = state.range(1) != 0;
    if (dashed) {
        // Dashes of 6 with gaps of 3; a phase of 1 starts the pattern one unit in, so the first
        // dash is only 5 long.
        s.dash_count = 2;
        s.dash_list[0] = 6;
        s.dash_list[1] = 3;
        s.dash_phase = 1;
    }
    // Points to pixels at 300 dpi with y turned over: (20, 20) lands at about (83.3, 3216.7).
    const gfx_matrix_t m = {300.0f / 72, 0, 0, -300.0f / 72, 0, 3300};
    const unsigned char colour[4] = {0, 0, 0, 255};
    for (auto _ : state) {
        float flat = 0, width = 0;
        // The flatness and device width come from the matrix and line width and are worked out
        // inside the loop, so their cost counts as part of a stroke.
        gfx_stroke_device_params(m, s.line_width, &flat, &width);
        gfx_edge_list_reset(list, gfx_pixmap_box(page));
        if (dashed)
            gfx_path_stroke_dashed(list, p, &s, m, flat, width);
        else
            gfx_path_stroke(list, p, &s, m, flat, width);
        gfx_edge_list_sort(list);
        const gfx_irect_t box
            = gfx_irect_intersect(gfx_edge_list_bounds(list), gfx_pixmap_box(page));
        // The 0 selects the nonzero rule; under even-odd, places where segments and caps overlap
        // would turn into holes.
        gfx_edge_list_fill(list, 0, box, page, colour);
    }
    gfx_path_free(p);
    gfx_edge_list_free(list);
    gfx_pixmap_drop(page);
}
BENCHMARK(BM_StrokeJoinsAndDashes)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_SpanColorMask(benchmark::State &state)
{
    std::vector<unsigned char> dst(2550 * 4, 255);
    std::vector<unsigned char> cov(2550);
    // Six fully covered pixels follow each varying one, as i = 7 gives 217 and i = 8 to 13 give
    // 255, so both solid and partial coverage are met.
    for (size_t i = 0; i < cov.size(); ++i)
        cov[i] = static_cast<unsigned char>(i % 7 == 0 ? (i * 31) & 255 : 255);
    const unsigned char colour[4] = {200, 100, 50, 255};
    for (auto _ : state) {
        // The destination is not restored between iterations: the first run paints over white,
        // later ones over their own result.
        gfx_paint_span_color_mask(dst.data(), cov.data(), 4, 2550, colour);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 2550);
}
BENCHMARK(BM_SpanColorMask);

void BM_SpanAlpha(benchmark::State &state)
{
    std::vector<unsigned char> dst(2550 * 4, 255);
    std::vector<unsigned char> src(2550 * 4);
    // Colours stay below 200, the alpha of every pixel, so the source is valid premultiplied data.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>((i % 4 == 3) ? 200 : (i * 13) % 200);
    for (auto _ : state) {
        gfx_paint_span_alpha(dst.data(), src.data(), 4, 2550, int(state.range(0)));
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 2550);
}
BENCHMARK(BM_SpanAlpha)->Arg(255)->Arg(128);

// Builds an opaque image with a fixed pattern. Values wrap at 256 through the cast, so row 300
// stores 44 in the second channel. The caller must drop the pixmap.
gfx_pixmap_t *testImage(int w, int h)
{
    gfx_pixmap_t *img = gfx_pixmap_create(gfx_colorspace_device_rgb(), w, h);
    for (long long i = 0; i < (long long)w * h; ++i) {
        img->samples[i * 4] = static_cast<unsigned char>(i * 7);
        img->samples[i * 4 + 1] = static_cast<unsigned char>(i / w);
        img->samples[i * 4 + 2] = static_cast<unsigned char>(i * 3);
        img->samples[i * 4 + 3] = 255;
    }
    return img;
}

void BM_PaintImage(benchmark::State &state)
{
    // Nearest: a 1000 x 1000 image at its size; bilinear: enlarged to 1900 x 1900.
    const bool bilinear = state.range(0) != 0;
    gfx_pixmap_t *page = newPage();
    gfx_pixmap_t *img = testImage(1000, 1000);
    const float size = bilinear ? 1900.0f : 1000.0f;
    // Maps the unit square to a square whose top left is at (100, 100), turned over in y. Enlarged
    // to 1900 it ends at 2000 both ways and stays on the page, so no pixel is lost to the clip.
    const gfx_matrix_t m = {size, 0, 0, -size, 100, 100 + size};
    for (auto _ : state)
        gfx_pixmap_paint_image_alpha(page, gfx_pixmap_box(page), nullptr, img, m, 255);
    state.SetItemsProcessed(state.iterations() * (long long)(size * size));
    gfx_pixmap_drop(img);
    gfx_pixmap_drop(page);
}
BENCHMARK(BM_PaintImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BlendSpan(benchmark::State &state)
{
    std::vector<unsigned char> dst(4096 * 4), src(4096 * 4), work(4096 * 4);
    for (size_t i = 0; i < dst.size(); ++i) {
        const bool alpha = i % 4 == 3;
        dst[i] = static_cast<unsigned char>(alpha ? 255 : (i * 37) % 256);
        // The source alpha is 230 and its colours end at 229, which keeps it premultiplied and
        // partly transparent.
        src[i] = static_cast<unsigned char>(alpha ? 230 : (i * 11) % 230);
    }
    const int mode = int(state.range(0));
    for (auto _ : state) {
        // Blending writes in place, so each pass starts from a new copy of the backdrop; otherwise
        // later passes would blend onto earlier results. The copy of 16,384 bytes is part of the
        // time.
        work = dst;
        gfx_blend_span(work.data(), src.data(), 4, 4096, mode);
        benchmark::DoNotOptimize(work.data());
    }
    // The mode also indexes the name table, so the registered range of 0 to 15 must stay within
    // it.
    state.SetLabel(gfx_blend_mode_names[mode]);
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_BlendSpan)->DenseRange(0, 15);

void BM_ScaleDown(benchmark::State &state)
{
    gfx_pixmap_t *img = testImage(6000, 4000);
    const int factor = int(state.range(0));
    for (auto _ : state) {
        // A factor of 10 gives 600 x 400 and a factor of 2 gives 3000 x 2000. Each result is a new
        // pixmap, dropped within the loop, so allocation and release are timed too.
        gfx_pixmap_t *out = gfx_pixmap_scale(img, 0, 0, 6000.0f / factor, 4000.0f / factor);
        benchmark::DoNotOptimize(out);
        gfx_pixmap_drop(out);
    }
    // Source pixels are counted, not output pixels, so the rates of both factors refer to the same
    // input.
    state.SetItemsProcessed(state.iterations() * 6000LL * 4000);
    gfx_pixmap_drop(img);
}
BENCHMARK(BM_ScaleDown)->Arg(10)->Arg(2)->Unit(benchmark::kMillisecond);

// 1,000 nested clips through the draw device in edit mode (the clip path of each level is
// one intersection with the level below), then a fill under all of them and the pops.
void BM_DeviceNestedClips(benchmark::State &state)
{
    const int levels = int(state.range(0));
    std::vector<gfx_path_t *> paths;
    for (int i = 0; i < levels; ++i) {
        gfx_path_t *p = gfx_path_create();
        // Each level shrinks by a quarter unit a side. At level 999 d is 249.75 and the
        // quadrilateral is still over 98 units wide, so the clip never becomes empty. Its slanted
        // sides keep it from being a plain rectangle.
        const float d = i * 0.25f;
        gfx_path_move_to(p, d, d);
        gfx_path_line_to(p, 612 - d, d + 1);
        gfx_path_line_to(p, 600 - d, 792 - d);
        gfx_path_line_to(p, d + 2, 780 - d);
        gfx_path_close(p);
        paths.push_back(p);
    }
    gfx_pixmap_t *page = SplashQPainter::createPagePixmap(612, 792);
    RecordingShapeSink sink;
    SplashQPainter dev;
    dev.setDocument(&sink);
    const float red[3] = {1, 0, 0};
    for (auto _ : state) {
        dev.beginPage(page, {0, 0, 612, 792}, 0);
        for (gfx_path_t *p : paths) {
            gfx_matrix_t ctm = gfx_identity;
            dev.clipPath(p, false, ctm);
        }
        gfx_matrix_t ctm = gfx_identity;
        // Taking the last path needs at least one level, as back() on an empty vector is
        // undefined.
        dev.fillPath(paths.back(), false, ctm, gfx_colorspace_device_rgb(), red, 1);
        // One pop for each clip pushed above, so the clip stack is level again before the raster
        // state is freed.
        for (int i = 0; i < levels; ++i)
            dev.popClip();
        dev.freeRasterState();
        // Shapes recorded in this round are cleared so that they do not pile up over the
        // iterations.
        sink.clear();
    }
    gfx_pixmap_drop(page);
    for (gfx_path_t *p : paths)
        gfx_path_free(p);
}
BENCHMARK(BM_DeviceNestedClips)->Arg(1000)->Unit(benchmark::kMillisecond);

// A full page at 300 dpi turned into a QImage, as buffers reaching page level are.
void BM_PixmapToImageFullPage(benchmark::State &state)
{
    gfx_pixmap_t *page = newPage();
    // Only the alpha bytes change. As 4 and 251 share no factor, stepping by 4 reaches every alpha
    // from 0 to 250, so the conversion meets clear and partly transparent pixels alike.
    for (long long i = 0; i < gfx_pixmap_size(page); i += 4)
        page->samples[i + 3] = static_cast<unsigned char>(i % 251);
    for (auto _ : state) {
        bool visible = false;
        QImage img = pixmapToImage(page, &visible, 255);
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations() * 2550LL * 3300);
    gfx_pixmap_drop(page);
}
BENCHMARK(BM_PixmapToImageFullPage)->Unit(benchmark::kMillisecond);

} // namespace
