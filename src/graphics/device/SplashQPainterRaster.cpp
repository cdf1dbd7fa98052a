// Raster mode: fills, strokes, images, image masks and shadings drawn with the graphics core
// into the current destination and shape pixmap, limited to the scissor.

#include "graphics/device/SplashQPainter.h"

#include "core/DebugLog.h"
#include "graphics/device/QtConversions.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_scale.h"
#include "graphics/gfx_shade.h"
#include "graphics/gfx_shading.h"
#include "graphics/gfx_stroke.h"

#include <algorithm>
#include <cmath>

namespace {

// The image in the colour space cs (a new reference either way), or null.
gfx_pixmap_t *inColourSpace(gfx_pixmap_t *image, gfx_colorspace_t *cs)
{
    // Spaces are compared by pointer. An image without a colour space has nothing to convert from,
    // so it passes through unchanged.
    if (image->colorspace == cs || !image->colorspace)
        return gfx_object_keep(image);
    gfx_pixmap_t *out = gfx_pixmap_create(cs, image->w, image->h);
    if (!out)
        return nullptr;
    // The new pixmap is created from a size alone, so the origin is carried over by hand;
    // reducedFor hands it to the scaler.
    out->x = image->x;
    out->y = image->y;
    gfx_pixmap_convert(image, out);
    return out;
}

// The image reduced to about the pixels it covers when it is drawn smaller than its size.
gfx_pixmap_t *reducedFor(gfx_pixmap_t *image, gfx_matrix_t &m, float alpha)
{
    // The lengths of the matrix's two axis vectors give the drawn size in pixels, cut to whole
    // numbers: a = 30 and b = 40 give dx = 50.
    const int dx = int(std::sqrt(double(m.a) * m.a + double(m.b) * m.b));
    const int dy = int(std::sqrt(double(m.c) * m.c + double(m.d) * m.d));
    // Both directions must shrink. A 200 x 100 image drawn at 50 x 100 gives null, which tells the
    // caller to keep using the original.
    if (dx >= image->w || dy >= image->h)
        return nullptr;
    gfx_pixmap_t *s = scaleImageForMatrix(image, m, dx, dy, alpha == 1 ? 1 : 0);
    // The fallback scales to at least one pixel each way, since dx or dy is 0 for an image drawn
    // thinner than a pixel.
    if (!s)
        s = gfx_pixmap_scale(image, float(image->x), float(image->y), float(std::max(dx, 1)),
                             float(std::max(dy, 1)));
    return s;
}

} // namespace

bool SplashQPainter::colourBytes(gfx_colorspace_t *cs, const float *colour, float alpha,
                                 unsigned char *out) const
{
    // On success out holds one byte per destination component, colour first and alpha last, so
    // callers pass 33 bytes: up to 32 colours and the alpha. Success also tells them that a
    // destination exists.
    const gfx_pixmap_t *dest = m_raster ? m_raster->dest : nullptr;
    if (!dest || !dest->colorspace)
        return false;
    const int n = dest->n - 1;
    float values[32] = {};
    if (colour) {
        // A null cs means that colour holds a single grey value.
        gfx_color_convert(cs ? cs : gfx_colorspace_device_gray(), colour, dest->colorspace, values);
    } else {
        const float black = 0;
        gfx_color_convert(gfx_colorspace_device_gray(), &black, dest->colorspace, values);
    }
    for (int i = 0; i < n && i < 32; ++i)
        out[i] = gfx_color_byte(values[i]);
    out[n] = gfx_color_byte(alpha);
    return true;
}

void SplashQPainter::rasterFillPath(const gfx_path_t *path, bool evenOdd, const gfx_matrix_t &m,
                                    gfx_colorspace_t *cs, const float *colour, float alpha)
{
    if (hiddenDrawingRefused())
        return;
    const KnockoutElement element(this, alpha);
    gfx_raster_state_t *rs = m_raster;
    unsigned char bytes[33];
    if (!rs || !colourBytes(cs, colour, alpha, bytes))
        return;
    const float e = gfx_matrix_expansion(m);
    // Written as a negated test so that NaN fails too. A zero expansion would make the flatness
    // below infinite.
    if (!(e > 0) || !std::isfinite(e))
        return;
    gfx_edge_list_reset(rs->edges, rs->scissor);
    // The tolerance is given in path units and comes to about 0.3 pixel once m is applied: an
    // expansion of 2 gives 0.15.
    gfx_path_flatten(rs->edges, path, m, 0.3f / e);
    gfx_edge_list_sort(rs->edges);
    const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(rs->edges), rs->scissor);
    if (gfx_irect_is_empty(box))
        return;
    gfx_edge_list_fill(rs->edges, int(evenOdd), box, rs->dest, bytes);
    if (rs->shape) {
        gfx_edge_list_reset(rs->edges, rs->scissor);
        gfx_path_flatten(rs->edges, path, m, 0.3f / e);
        gfx_edge_list_sort(rs->edges);
        // The shape pixmap takes a single value, the alpha byte that colourBytes stored last; for
        // an RGB destination with n = 4 that is bytes[3].
        const unsigned char value = bytes[rs->dest->n - 1];
        gfx_edge_list_fill(rs->edges, int(evenOdd), box, rs->shape, &value);
    }
    markContent();
}

void SplashQPainter::rasterStrokePath(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                                      const gfx_matrix_t &m, gfx_colorspace_t *cs,
                                      const float *colour, float alpha)
{
    if (hiddenDrawingRefused())
        return;
    const KnockoutElement element(this, alpha);
    gfx_raster_state_t *rs = m_raster;
    unsigned char bytes[33];
    if (!rs || !colourBytes(cs, colour, alpha, bytes))
        return;
    float flatness = 0, width = 0;
    if (!gfx_stroke_device_params(m, stroke->line_width, &flatness, &width))
        return;
    // Hairlines of a pattern cell are repeated many times: they go on whole pixels.
    gfx_path_t *hairline = m_tiling > 0 ? cellHairline(path, stroke, m) : nullptr;
    const gfx_path_t *drawn = hairline ? hairline : path;
    // A hairline path is already in device pixels, so it is drawn with the identity matrix, and
    // its flatness and width are set in pixels too.
    const gfx_matrix_t dm = hairline ? gfx_identity : m;
    if (hairline) {
        flatness = 0.3f;
        width = 1.0f;
    }
    // Builds the edge list afresh for each of the two fills. The captures are by reference, so it
    // sees the hairline values set above.
    auto outline = [&]() {
        gfx_edge_list_reset(rs->edges, rs->scissor);
        if (stroke->dash_count > 0)
            gfx_path_stroke_dashed(rs->edges, drawn, stroke, dm, flatness, width);
        else
            gfx_path_stroke(rs->edges, drawn, stroke, dm, flatness, width);
        gfx_edge_list_sort(rs->edges);
    };
    outline();
    const gfx_irect_t box = gfx_irect_intersect(gfx_edge_list_bounds(rs->edges), rs->scissor);
    if (gfx_irect_is_empty(box)) {
        gfx_path_free(hairline);
        return;
    }
    // The rule is nonzero winding, so places where the stroke's outline overlaps itself stay
    // filled.
    gfx_edge_list_fill(rs->edges, 0, box, rs->dest, bytes);
    if (rs->shape) {
        outline();
        // Unlike a fill, a stroke marks the shape at full value whatever its alpha.
        const unsigned char value = 255;
        gfx_edge_list_fill(rs->edges, 0, box, rs->shape, &value);
    }
    gfx_path_free(hairline);
    markContent();
}

void SplashQPainter::rasterImage(gfx_pixmap_t *image, const gfx_matrix_t &matrix, float alpha)
{
    if (hiddenDrawingRefused())
        return;
    const KnockoutElement element(this, alpha);
    gfx_raster_state_t *rs = m_raster;
    if (!rs || !rs->dest)
        return;
    if (!rs->dest->colorspace) {
        debugLog("SplashQPainter::fillImage: cannot render image");
        return;
    }
    // The matrix must be finite before reducedFor turns its axis lengths into integers.
    if (image->w <= 0 || image->h <= 0 || !gfx_matrix_is_finite(matrix))
        return;
    gfx_matrix_t m = matrix;
    gfx_pixmap_t *img = inColourSpace(image, rs->dest->colorspace);
    if (!img)
        return;
    // img holds one reference of our own throughout: the reduced copy takes its place, and the
    // caller's image is left to the caller.
    if (gfx_pixmap_t *reduced = reducedFor(img, m, alpha)) {
        gfx_pixmap_drop(img);
        img = reduced;
    }
    // Alpha is cut, not rounded, to a byte: 0.5 gives 127. The clamp covers values outside 0 to 1.
    gfx_pixmap_paint_image_alpha(rs->dest, rs->scissor, rs->shape, img, m,
                                 std::clamp(int(alpha * 255), 0, 255));
    gfx_pixmap_drop(img);
    markContent();
}

void SplashQPainter::rasterImageMask(gfx_pixmap_t *mask, const gfx_matrix_t &matrix,
                                     gfx_colorspace_t *cs, const float *colour, float alpha)
{
    if (hiddenDrawingRefused())
        return;
    const KnockoutElement element(this, alpha);
    gfx_raster_state_t *rs = m_raster;
    unsigned char bytes[33];
    if (!rs || mask->w <= 0 || mask->h <= 0 || !gfx_matrix_is_finite(matrix)
        || !colourBytes(cs, colour, alpha, bytes))
        return;
    gfx_matrix_t m = matrix;
    gfx_pixmap_t *reduced = reducedFor(mask, m, alpha);
    // The mask needs no colour conversion, as the colour comes from bytes. It stays the caller's;
    // only the reduced copy is dropped here.
    gfx_pixmap_paint_image_color(rs->dest, rs->scissor, rs->shape, reduced ? reduced : mask, m,
                                 bytes);
    gfx_pixmap_drop(reduced);
    markContent();
}

void SplashQPainter::rasterShading(const gfx_shading_t *shading, const gfx_matrix_t &m,
                                   const gfx_irect_t &box, float alpha)
{
    if (hiddenDrawingRefused())
        return;
    const KnockoutElement element(this, alpha);
    gfx_raster_state_t *rs = m_raster;
    gfx_pixmap_t *target = rs->dest;
    // A translucent shading is painted opaque into a pixmap of its own and blended once at the
    // end, so that background and shading fade as one picture.
    if (alpha < 1) {
        target = gfx_pixmap_create_for_box(rs->dest->colorspace, box);
        if (!target) {
            debugLog("SplashQPainter::fillShading: no pixmap for the shading");
            return;
        }
        // Pixels the shading does not reach must stay transparent when the pixmap is blended.
        gfx_pixmap_clear(target);
    }
    if (shading->use_background) {
        float values[32] = {};
        gfx_color_convert(shading->colorspace, shading->background, rs->dest->colorspace, values);
        const int n = target->n;
        for (int y = box.y0; y < box.y1; ++y) {
            // box is in device coordinates, so the target's origin is subtracted. With w = 100 and
            // n = 4, the start of the third row is at byte 800. Nothing is clipped here: box must
            // lie inside target.
            unsigned char *p = target->samples
                + ((long long)(y - target->y) * target->w + (box.x0 - target->x)) * n;
            for (int x = box.x0; x < box.x1; ++x, p += n) {
                for (int k = 0; k < n - 1; ++k)
                    p[k] = gfx_color_byte(values[k]);
                // The background is opaque even for a translucent shading; alpha is applied only
                // in the final blend.
                p[n - 1] = 255;
            }
        }
    }
    gfx_matrix_t pm = m;
    gfx_shading_paint(shading, pm, target, box);
    // The whole box counts as shape, including parts the shading leaves unpainted.
    if (rs->shape) {
        gfx_irect_t b = box;
        gfx_pixmap_clear_rect_with_value(rs->shape, 255, b);
    }
    if (target != rs->dest) {
        gfx_pixmap_paint_alpha(rs->dest, target, std::clamp(int(alpha * 255), 0, 255));
        gfx_pixmap_drop(target);
    }
    markContent();
}
