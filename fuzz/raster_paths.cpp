// Fuzz target of the raster back end: paths built from the input are filled, stroked and
// dash-stroked under a matrix from the input into a small pixmap; an image from the input
// is painted and reduced. Any input must finish quickly without memory errors.

#include "graphics/gfx_edge.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_stroke.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Reads drawing parameters and then a small path program from the input, and sends the path
// through filling, stroking and dashed stroking onto one page. Every value comes from Reader,
// which yields zeros once the input is used up, so a short input still makes a complete run. The
// three passes share one edge list: each resets it, lets a path function add edges, and then calls
// the fill lambda, which sorts before it paints. The image part reuses the matrix and takes
// whatever bytes the path loop has left.
struct Reader
{
    const uint8_t *data;
    size_t size;
    size_t pos = 0;

    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // Mostly small coordinates, sometimes raw float bits (huge, infinite, not a number).
    float number()
    {
        // Kinds 0 to 7, one in 32 of the byte values, take four raw bytes: bits 0x7F800000 give
        // infinity.
        const uint8_t kind = byte();
        if (kind < 8) {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i)
                bits = bits << 8 | byte();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        const int16_t v = int16_t(byte() << 8 | byte());
        // Fixed point with eight fraction bits: 0x0180 is 384 and gives 1.5, and the range is -128
        // to just under 128.
        return float(v) / 256.0f;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r {data, size};
    gfx_pixmap_t *page = gfx_pixmap_create(gfx_colorspace_device_rgb(), 64, 64);
    gfx_pixmap_clear_with_value(page, 255);
    gfx_edge_list_t *list = gfx_edge_list_create();
    gfx_path_t *path = gfx_path_create();

    const uint8_t flags = r.byte();
    // Braced initialisers are evaluated left to right, so the matrix fields follow input order.
    gfx_matrix_t m = {r.number(), r.number(), r.number(), r.number(), r.number(), r.number()};
    gfx_stroke_state_t s = gfx_stroke_state_default();
    s.start_cap = r.byte() % 5;
    s.end_cap = r.byte() % 5;
    s.dash_cap = r.byte() % 5;
    s.line_join = r.byte() % 4;
    s.line_width = r.number();
    s.miter_limit = r.number();
    s.dash_phase = r.number();
    // The added one makes the maximum itself reachable; a count of 0 reads no dash lengths.
    s.dash_count = r.byte() % (gfx_max_dash_count + 1);
    for (int i = 0; i < s.dash_count; ++i)
        s.dash_list[i] = r.number();

    // Without the position test, a spent Reader would keep returning 0 and add move_to calls up to
    // the limit of 200.
    for (int n = 0; n < 200 && r.pos < r.size; ++n) {
        switch (r.byte() % 5) {
        case 0:
            gfx_path_move_to(path, r.number(), r.number());
            break;
        case 1:
            gfx_path_line_to(path, r.number(), r.number());
            break;
        case 2:
            gfx_path_curve_to(path, r.number(), r.number(), r.number(), r.number(), r.number(),
                              r.number());
            break;
        case 3:
            gfx_path_curve_to_v(path, r.number(), r.number(), r.number(), r.number());
            break;
        default:
            gfx_path_close(path);
            break;
        }
    }

    const unsigned char colour[4] = {10, 20, 30, 200};
    // With bit 0 set the edge list gets no real clip, and only the box worked out in the lambda
    // keeps painting on the page.
    const gfx_irect_t clip = (flags & 1) ? gfx_infinite_irect : gfx_pixmap_box(page);
    const auto fill = [&](int evenOdd) {
        gfx_edge_list_sort(list);
        const gfx_irect_t box
            = gfx_irect_intersect(gfx_edge_list_bounds(list), gfx_pixmap_box(page));
        // Shapes wholly off the page leave an empty intersection and are not painted.
        if (box.x0 < box.x1 && box.y0 < box.y1)
            gfx_edge_list_fill(list, evenOdd, box, page, colour);
    };
    gfx_edge_list_reset(list, clip);
    gfx_path_flatten(list, path, m, 0.3f);
    fill(flags & 2);

    float flatness = 0, width = 0;
    // Sets the flatness and width that both strokes use; when it returns false, neither stroke
    // runs.
    if (gfx_stroke_device_params(m, s.line_width, &flatness, &width)) {
        gfx_edge_list_reset(list, clip);
        gfx_path_stroke(list, path, &s, m, flatness, width);
        fill(0);
        gfx_edge_list_reset(list, clip);
        gfx_path_stroke_dashed(list, path, &s, m, flatness, width);
        fill(0);
    }
    (void)gfx_path_bounds(path, &s, m);

    // A small image from the input, painted and reduced under the same matrix.
    const int iw = 1 + r.byte() % 9, ih = 1 + r.byte() % 9;
    gfx_pixmap_t *img = gfx_pixmap_create(gfx_colorspace_device_rgb(), iw, ih);
    // Four samples a pixel, so at most 9 * 9 * 4 = 324 bytes are read.
    for (int i = 0; i < iw * ih * 4; ++i)
        img->samples[i] = r.byte();
    // Raw input may hold a colour above its alpha, which premultiplied pixels never do, so the
    // samples are converted before painting.
    gfx_pixmap_premultiply(img);
    img->interpolate = flags >> 2 & 1;
    gfx_pixmap_paint_image_alpha(page, gfx_pixmap_box(page), nullptr, img, m, 255);
    // Only the translation and the two diagonal terms are passed, so m.b and m.c have no effect on
    // this call.
    gfx_pixmap_t *small = gfx_pixmap_scale(img, m.e, m.f, m.a, m.d);
    gfx_pixmap_drop(small);
    gfx_pixmap_drop(img);

    gfx_path_free(path);
    gfx_edge_list_free(list);
    gfx_pixmap_drop(page);
    return 0;
}
