// Drawing a recorded pattern cell again at another scale: a raster-only device over a pixmap
// that covers the shape's rectangle at that scale runs the cell's calls, and tiles the cell
// the way the page renderer does (cell origin on a pixel corner, copies on whole pixels).

#include "graphics/device/TileReplay.h"

#include "graphics/device/QtConversions.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_pixmap.h"

#include <cmath>

namespace {

// The largest area drawn again, in pixels; beyond it the shape's own image is scaled.
constexpr double maxReplayPixels = 4096.0 * 4096.0;

} // namespace

QImage TileReplay::imageAt(double zoom, QRect &box) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_zoom != zoom || m_image.isNull()) {
        m_image = render(zoom, m_box);
        m_zoom = zoom;
    }
    box = m_box;
    return m_image;
}

QImage TileReplay::render(double zoom, QRect &box) const
{
    if (!(zoom > 0) || !std::isfinite(zoom) || pageRect.isEmpty())
        return QImage();
    const double x0 = std::floor(pageRect.left() * zoom), y0 = std::floor(pageRect.top() * zoom);
    const double x1 = std::ceil(pageRect.right() * zoom), y1 = std::ceil(pageRect.bottom() * zoom);
    if (!(x1 > x0) || !(y1 > y0) || (x1 - x0) * (y1 - y0) > maxReplayPixels || std::abs(x0) > 1e8
        || std::abs(y0) > 1e8)
        return QImage();
    const gfx_irect_t b = {int(x0), int(y0), int(x1), int(y1)};
    gfx_pixmap_t *pix = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), b);
    if (!pix)
        return QImage();
    gfx_pixmap_clear(pix);
    QImage image;
    {
        SplashQPainter device;
        device.setRasterOnly(true);
        // An empty page rectangle leaves the device's page matrix a plain flip; `to` undoes it
        // after the recorded page matrix and the zoom.
        device.beginPage(pix, gfx_rect_t {0, 0, 0, 0}, 0);
        const gfx_matrix_t to = gfx_matrix_concat(
            gfx_matrix_concat(pageMatrix, gfx_matrix_scale(float(zoom), float(zoom))),
            gfx_matrix_scale(1, -1));
        device.beginTile(area, view, xstep, ystep, gfx_matrix_concat(matrix, to));
        for (const Op &op : ops) {
            gfx_path_t path {int(op.cells.size()), int(op.cells.size()),
                             const_cast<gfx_path_cell_t *>(op.cells.data())};
            gfx_matrix_t ctm = gfx_matrix_concat(op.ctm, to);
            switch (op.kind) {
            case Op::Fill:
                device.fillPath(&path, op.evenOdd, ctm, gfx_colorspace_device_rgb(), op.rgb,
                                op.alpha);
                break;
            case Op::Stroke:
                device.strokePath(&path, &op.stroke, ctm, gfx_colorspace_device_rgb(), op.rgb,
                                  op.alpha);
                break;
            case Op::Clip:
                device.clipPath(&path, op.evenOdd, ctm);
                break;
            case Op::PopClip:
                device.popClip();
                break;
            }
        }
        device.endTile();
        bool visible = false;
        image = pixmapToImage(pix, &visible, alpha);
        device.freeRasterState();
    }
    gfx_pixmap_drop(pix);
    box = QRect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    return image;
}
