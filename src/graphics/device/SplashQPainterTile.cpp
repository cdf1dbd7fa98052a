// Tiling pattern cells: a cell that repeats across the painted area is drawn once into a
// buffer of its own and then copied at every step; at page level in edit mode the tiled
// area becomes one Image shape, clipped like a shading.

#include "graphics/device/SplashQPainter.h"

#include "core/DebugLog.h"
#include "graphics/device/PageRotation.h"
#include "graphics/device/QtConversions.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/device/TileReplay.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_paint.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_stroke.h"
#include "pdf/PdfObjectGraph.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The largest cell buffer, in pixels, the most cells one area is tiled with, and the most
// pixels the copies may paint together (cells whose boxes overlap paint the same pixels many
// times); beyond them the cell is drawn once in place.
constexpr double maxCellPixels = 4096.0 * 4096.0;
constexpr double maxCells = 4.0 * 1024 * 1024;
constexpr double maxTiledPixels = 256.0 * 1024 * 1024;

// The indices k for which [b0, b1] moved by k * step meets the open interval (a0, a1).
bool stepRange(double a0, double a1, double b0, double b1, double step, double &k0, double &k1)
{
    if (step < 0) {
        step = -step;
        const double t0 = -b1, t1 = -b0;
        b0 = t0;
        b1 = t1;
    }
    k0 = std::floor((a0 - b1) / step) + 1;
    k1 = std::ceil((a1 - b0) / step) - 1;
    return std::isfinite(k0) && std::isfinite(k1) && k0 <= k1;
}

} // namespace

gfx_path_t *SplashQPainter::cellHairline(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                                         const gfx_matrix_t &m)
{
    // Only undashed straight segments thinner than a pixel, each across or down the page.
    const float e = gfx_matrix_expansion(m);
    const float width = stroke->line_width * e;
    if (stroke->dash_count > 0 || !(width < 1.0f) || !std::isfinite(width) || path->count <= 0)
        return nullptr;
    constexpr float level = 1e-3f; // a segment within this of level counts as level
    struct Point
    {
        float x, y;
        bool snapX = false, snapY = false;
    };
    std::vector<Point> points;
    std::vector<int> commands; // per point: move_to or line_to; -1 marks a close after it
    size_t start = 0; // first point of the current subpath
    auto segment = [&](size_t a, size_t b) {
        Point &p = points[a];
        Point &q = points[b];
        const bool across = std::abs(p.y - q.y) <= level;
        const bool down = std::abs(p.x - q.x) <= level;
        if (!across && !down)
            return false;
        p.snapY = q.snapY = p.snapY || across;
        p.snapX = q.snapX = p.snapX || down;
        return true;
    };
    for (int i = 0; i < path->count;) {
        const int k = path->cells[i].k;
        if (k == gfx_path_cmd_move_to || k == gfx_path_cmd_line_to) {
            if (i + 2 >= path->count)
                return nullptr;
            const gfx_point_t q
                = gfx_point_transform(m, path->cells[i + 1].v, path->cells[i + 2].v);
            if (!std::isfinite(q.x) || !std::isfinite(q.y))
                return nullptr;
            points.push_back({q.x, q.y});
            commands.push_back(k);
            if (k == gfx_path_cmd_move_to)
                start = points.size() - 1;
            else if (points.size() < 2 || !segment(points.size() - 2, points.size() - 1))
                return nullptr;
            i += 3;
        } else if (k == gfx_path_cmd_close) {
            if (points.empty() || !segment(points.size() - 1, start))
                return nullptr;
            commands.push_back(-1);
            points.push_back(points[start]); // placeholder, not drawn
            i += 1;
        } else {
            return nullptr; // curves keep their smooth edges
        }
    }
    // Each level line covers one whole pixel row (a vertical one a whole column): the row its
    // upper edge rounds to, as thin rules are drawn by other renderers, rather than two rows
    // at a fraction of its colour each.
    auto snap = [&](float v) { return std::round(v - width / 2) + 0.5f; };
    gfx_path_t *out = gfx_path_create();
    for (size_t i = 0; i < points.size(); ++i) {
        if (commands[i] == -1) {
            gfx_path_close(out);
            continue;
        }
        const Point &p = points[i];
        const float x = p.snapX ? snap(p.x) : p.x;
        const float y = p.snapY ? snap(p.y) : p.y;
        if (commands[i] == gfx_path_cmd_move_to)
            gfx_path_move_to(out, x, y);
        else
            gfx_path_line_to(out, x, y);
    }
    return out;
}

bool SplashQPainter::tileCellRange(const gfx_rect_t &area, const gfx_rect_t &view, float xstep,
                                   float ystep, double &i0, double &i1, double &j0, double &j1)
{
    if (!(xstep != 0) || !(ystep != 0) || !std::isfinite(xstep) || !std::isfinite(ystep))
        return false;
    gfx_rect_t cell = view;
    if (!(cell.x1 > cell.x0) || !(cell.y1 > cell.y0))
        cell = {std::min(0.0f, xstep), std::min(0.0f, ystep), std::max(0.0f, xstep),
                std::max(0.0f, ystep)};
    return stepRange(area.x0, area.x1, cell.x0, cell.x1, xstep, i0, i1)
        && stepRange(area.y0, area.y1, cell.y0, cell.y1, ystep, j0, j1);
}

void SplashQPainter::beginTile(const gfx_rect_t &area, const gfx_rect_t &view, float xstep,
                               float ystep, const gfx_matrix_t &matrix)
{
    dropReplay(); // a cell inside a cell is not kept
    tile_level_t tile;
    tile.pushes = m_pushes.size();
    tile.pageMatrix = m_pageMatrix;
    tile.matrix = gfx_matrix_concat(matrix, m_pageMatrix);
    tile.area = area;
    tile.view = view;
    if (!(view.x1 > view.x0) || !(view.y1 > view.y0))
        tile.view = {std::min(0.0f, xstep), std::min(0.0f, ystep), std::max(0.0f, xstep),
                     std::max(0.0f, ystep)};
    tile.xstep = xstep;
    tile.ystep = ystep;
    double i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    gfx_raster_state_t *rs = m_raster;
    const bool meets = tileCellRange(area, view, xstep, ystep, i0, i1, j0, j1)
        && gfx_matrix_is_finite(tile.matrix);
    const bool repeats = meets && (i1 > i0 || j1 > j0);
    // At page level in edit mode a cell that alone covers the area goes through the buffer
    // too: its area becomes one Image shape that keeps the pattern, so that a save fills the
    // area with the pattern as read rather than writing what the cell draws (its images,
    // paths, text) onto the page.
    const bool keptCell = meets && !repeats && tilesBecomeShape();
    // A repeated cell starts on a pixel corner: its origin moves by less than half a pixel,
    // so that the cells of every pattern (and of every page position) land on the pixel grid
    // the same way, as other renderers place them; thin lines then fall on whole rows.
    // A kept single cell stays where it falls.
    float shiftX = std::round(tile.matrix.e) - tile.matrix.e;
    float shiftY = std::round(tile.matrix.f) - tile.matrix.f;
    if (!repeats || !std::isfinite(shiftX) || !std::isfinite(shiftY))
        shiftX = shiftY = 0;
    tile.matrix.e += shiftX;
    tile.matrix.f += shiftY;
    if ((repeats || keptCell) && rs && rs->dest && !drawingDisabled()) {
        const gfx_irect_t cellBox = gfx_rect_round_out(gfx_rect_transform(tile.matrix, tile.view));
        const double pixels = double(cellBox.x1 - cellBox.x0) * double(cellBox.y1 - cellBox.y0);
        const double cells = (i1 - i0 + 1) * (j1 - j0 + 1);
        const gfx_irect_t target = gfx_irect_intersect(
            gfx_rect_round_out(gfx_rect_transform(tile.matrix, area)), rs->scissor);
        const double targetPixels = gfx_irect_is_empty(target)
            ? 0
            : double(target.x1 - target.x0) * double(target.y1 - target.y0);
        if (gfx_irect_is_empty(cellBox) || pixels > maxCellPixels || cells > maxCells
            || cells * std::min(pixels, targetPixels) > maxTiledPixels) {
            debugLog("SplashQPainter::beginTile: cell too large or too many cells; the cell is "
                     "drawn once");
        } else if (rs->depth >= gfx_raster_max_depth || rs->buffers >= gfx_raster_max_buffers) {
            debugLog("SplashQPainter::beginTile: many buffers on stack; the cell is drawn once");
        } else {
            // Tiles that will become an Image shape keep the cell's calls, so that the
            // window can draw them again at its own scale.
            const bool toShape = !m_rasterOnly && !m_inMask && m_tiling == 0 && !m_maskApplied
                && !m_imageMaskClipped && m_rotation == 0 && pageSized(rs->dest);
            gfx_pixmap_t *buffer = gfx_pixmap_create_for_box(rs->dest->colorspace, cellBox);
            if (!buffer) {
                debugLog("SplashQPainter::beginTile: no cell buffer; the cell is drawn once");
            } else {
                gfx_pixmap_clear(buffer);
                pushRasterEntry(gfx_raster_group, nullptr, buffer, nullptr, cellBox, 1, 0,
                                gfx_raster_isolated);
                tile.tiled = true;
                tile.rasterDepth = rs->depth;
                if (toShape) {
                    m_replay = std::make_shared<TileReplay>();
                    m_replay->area = area;
                    m_replay->view = view;
                    m_replay->xstep = xstep;
                    m_replay->ystep = ystep;
                    m_replay->matrix = matrix;
                    m_replay->pageMatrix = m_pageMatrix;
                    tile.recording = true;
                }
                ++m_tiling;
                m_pageMatrix
                    = gfx_matrix_concat(m_pageMatrix, gfx_matrix_translate(shiftX, shiftY));
            }
        }
    }
    m_tiles.push_back(tile);
}

void SplashQPainter::endTile()
{
    if (m_tiles.empty())
        return;
    const tile_level_t tile = m_tiles.back();
    m_tiles.pop_back();
    if (!tile.tiled)
        return;
    std::shared_ptr<TileReplay> replay;
    if (tile.recording)
        replay = std::move(m_replay);
    m_replay.reset();
    // Levels the cell left open hold buffers above the cell's: they are closed first.
    if (m_pushes.size() > tile.pushes)
        debugLog("SplashQPainter::endTile: the cell left levels open; they are closed");
    while (m_pushes.size() > tile.pushes)
        popLevel();
    --m_tiling;
    m_pageMatrix = tile.pageMatrix;
    gfx_raster_state_t *rs = m_raster;
    if (!rs || rs->depth != tile.rasterDepth
        || rs->entries[rs->depth - 1].kind != gfx_raster_group) {
        debugLog("SplashQPainter::endTile: the cell buffer is gone; nothing is tiled");
        return;
    }
    const gfx_raster_entry_t e = gfx_raster_pop_entry(rs);
    gfx_pixmap_t *cell = rs->dest;
    bool content = rs->content;
    bool hiddenCell = false;
    const std::shared_ptr<const pdf_layer_t> hiddenLayer = takeHiddenBuffer(cell, &hiddenCell);
    if (rs->shape != e.shape)
        gfx_pixmap_drop(rs->shape);
    gfx_raster_restore_entry(rs, e);
    // Tiles of hidden content become a picture of its layer, or pixels of a buffer of hidden
    // content; never pixels of a buffer that shows.
    const bool toShape = tilesBecomeShape();
    if (hiddenCell && !toShape && !hiddenBuffer(rs->dest))
        content = false;
    if (content && cell) {
        ShapeLayerScope layerScope(toShape && hiddenCell ? m_document : nullptr, hiddenLayer,
                                   m_contentLayer);
        paintTiles(cell, tile, std::move(replay));
    }
    gfx_pixmap_drop(cell);
}

void SplashQPainter::recordCellCall(int kind, const gfx_path_t *path, bool evenOdd,
                                    const gfx_matrix_t &ctm, const gfx_stroke_state_t *stroke,
                                    gfx_colorspace_t *cs, const float *colour, float alpha)
{
    constexpr size_t maxOps = 4096, maxCells = 1 << 20;
    size_t held = 0;
    for (const TileReplay::Op &op : m_replay->ops)
        held += op.cells.size();
    if (m_replay->ops.size() >= maxOps || (path && held + size_t(path->count) > maxCells)) {
        m_replay.reset(); // a large cell stays an image
        return;
    }
    TileReplay::Op op;
    op.kind = TileReplay::Op::Kind(kind);
    if (path && path->count > 0)
        op.cells.assign(path->cells, path->cells + path->count);
    op.evenOdd = evenOdd;
    op.ctm = ctm;
    op.stroke = stroke ? *stroke : gfx_stroke_state_default();
    op.alpha = alpha;
    if (kind == TileReplay::Op::Fill || kind == TileReplay::Op::Stroke) {
        if (colour) {
            gfx_color_convert(cs ? cs : gfx_colorspace_device_gray(), colour,
                              gfx_colorspace_device_rgb(), op.rgb);
        }
    }
    m_replay->ops.push_back(std::move(op));
}

bool SplashQPainter::tilesBecomeShape() const
{
    return m_raster && !m_rasterOnly && !m_inMask && m_tiling == 0 && !m_maskApplied
        && !m_imageMaskClipped && pageSized(m_raster->dest);
}

void SplashQPainter::keepTilingSource(const gfx_matrix_t &pageMatrix, const QRectF &rect,
                                      const QImage &image, double alpha)
{
    // The pattern the parser tiles (set around the end of its cell, or of the stencil it
    // paints through) paints the same thing while the picture is unfaded: the shape keeps it
    // with the pattern matrix onto the page, turned with the page as the shape is.
    if (alpha < 1.0)
        return;
    auto kept = placedTilingSource(pageMatrix);
    if (!kept)
        return;
    kept->rect = rect;
    // The cells repeat without end: the area, or the stencil, cuts them.
    kept->beyondRect = !kept->stencil;
    kept->imageKey = image.cacheKey();
    m_document->setShadingSource(m_pageSlot, image, std::move(kept));
}

std::shared_ptr<pdf_shading_source_t>
SplashQPainter::placedTilingSource(const gfx_matrix_t &pageMatrix) const
{
    if (!m_shadingSource || !m_shadingSource->shading)
        return nullptr;
    const QTransform toPage = QTransform(pageMatrix.a, pageMatrix.b, pageMatrix.c, pageMatrix.d,
                                         pageMatrix.e, pageMatrix.f)
        * pageRotationTransform(m_pageHeight, m_pageWidth, m_rotation);
    const auto placed = [&toPage](const double *v, double *out) {
        const QTransform t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]) * toPage;
        const double values[6] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
        std::copy(values, values + 6, out);
    };
    auto kept = std::make_shared<pdf_shading_source_t>(*m_shadingSource);
    placed(m_shadingSource->matrix, kept->matrix);
    if (kept->stencil)
        placed(m_shadingSource->stencilMatrix, kept->stencilMatrix);
    return kept;
}

void SplashQPainter::paintTiles(gfx_pixmap_t *cell, const tile_level_t &tile,
                                std::shared_ptr<TileReplay> replay)
{
    gfx_raster_state_t *rs = m_raster;
    if (!rs->dest)
        return;
    const gfx_matrix_t &m = tile.matrix;
    const gfx_irect_t target
        = gfx_irect_intersect(gfx_rect_round_out(gfx_rect_transform(m, tile.area)), rs->scissor);
    double i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    if (gfx_irect_is_empty(target)
        || !tileCellRange(tile.area, tile.view, tile.xstep, tile.ystep, i0, i1, j0, j1))
        return;
    gfx_pixmap_t *tiled = gfx_pixmap_create_for_box(cell->colorspace, target);
    if (!tiled) {
        debugLog("SplashQPainter::paintTiles: no pixmap for the tiled area");
        return;
    }
    gfx_pixmap_clear(tiled);
    // Each copy lands on whole pixels: the cell moves by its step in device space, rounded.
    const int x = cell->x, y = cell->y;
    for (double j = j0; j <= j1; ++j) {
        for (double i = i0; i <= i1; ++i) {
            const double ox = i * tile.xstep, oy = j * tile.ystep;
            const double dx = std::round(double(m.a) * ox + double(m.c) * oy);
            const double dy = std::round(double(m.b) * ox + double(m.d) * oy);
            const double cx0 = x + dx, cy0 = y + dy;
            if (cx0 >= target.x1 || cy0 >= target.y1 || cx0 + cell->w <= target.x0
                || cy0 + cell->h <= target.y0)
                continue;
            cell->x = int(cx0);
            cell->y = int(cy0);
            gfx_pixmap_paint_alpha(tiled, cell, 255);
        }
    }
    cell->x = x;
    cell->y = y;

    if (tilesBecomeShape()) {
        // At page level the tiled area becomes an Image shape, clipped like a shading.
        if (rs->shape) {
            gfx_irect_t b = target;
            gfx_pixmap_clear_rect_with_value(rs->shape, 255, b);
        }
        if (m_clipVisible && m_document) {
            const double a = m_clipStates.empty() ? 1.0 : double(m_clipAlpha);
            bool visible = false;
            QImage img = pixmapToImage(tiled, &visible, std::clamp(int(a * 255), 0, 255));
            if (visible && !img.isNull()) {
                QRectF r(target.x0, target.y0, target.x1 - target.x0, target.y1 - target.y0);
                r = pageRotatedImage(r, m_pageHeight, m_pageWidth, m_rotation, img);
                const gfx_matrix_t im = {float(r.width()), 0, 0, float(r.height()), 0, 0};
                const bool textClipped
                    = std::any_of(m_pushes.begin(), m_pushes.end(), [](const push_record_t &p) {
                          return p.kind == push_record_t::TextClip && p.textClips > 0;
                      });
                addImageWithTextClips(r, img, im, m_currentClipPath);
                keepTilingSource(tile.pageMatrix, r, img, a);
                if (replay && !textClipped) {
                    replay->alpha = std::clamp(int(a * 255), 0, 255);
                    replay->pageRect = r;
                    m_document->setTileReplay(m_pageSlot,
                                              std::shared_ptr<const TileReplay>(replay));
                }
            }
        }
        gfx_pixmap_drop(tiled);
        return;
    }
    // Tiles painted through a clip that is no rectangle (a fill's outline, a stroke's) fill
    // the clip's buffer, which becomes the picture. When the buffer held nothing before, the
    // picture shows the pattern within the clip: the clip level keeps the pattern with the
    // clip's outline, so that a save fills that outline with the pattern again.
    const bool wasEmpty = !rs->content;
    gfx_pixmap_paint_alpha(rs->dest, tiled, 255);
    std::shared_ptr<pdf_shading_source_t> handed;
    if (wasEmpty && m_document && !m_rasterOnly && !m_inMask && m_tiling == 0 && !m_maskApplied
        && !m_imageMaskClipped && (m_clipStates.empty() || m_clipAlpha >= 1.0f) && m_shadingSource
        && !m_shadingSource->stencil && !m_shadingSource->xobject)
        handed = placedTilingSource(tile.pageMatrix);
    if (handed)
        handed->beyondRect = true; // the cells repeat without end: the clip cuts them
    if (rs->shape) {
        // The shape records how much of each pixel the tiles cover.
        const gfx_irect_t b = gfx_irect_intersect(target, gfx_pixmap_box(rs->shape));
        for (int py = b.y0; py < b.y1; ++py) {
            unsigned char *s = rs->shape->samples + (long long)(py - rs->shape->y) * rs->shape->w
                + (b.x0 - rs->shape->x);
            const unsigned char *t = tiled->samples
                + ((long long)(py - tiled->y) * tiled->w + (b.x0 - tiled->x)) * tiled->n
                + (tiled->n - 1);
            for (int px = b.x0; px < b.x1; ++px, ++s, t += tiled->n)
                *s = static_cast<unsigned char>(*s + *t - gfx_mul255(*s, *t));
        }
    }
    markContent();
    gfx_pixmap_drop(tiled);
    if (handed)
        handSourceUp(handed);
}
