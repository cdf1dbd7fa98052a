#pragma once

// A tiled pattern area that became an Image shape, kept as the drawing calls of its cell so
// that the window can draw the area again at the scale it paints the page at: the shape's
// image holds the tiles at one pixel per point, and scaling it up smears thin lines of the
// cell across pixel rows.

#include "core/gfx_geometry.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_stroke.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <mutex>
#include <vector>

class TileReplay
{
public:
    // One drawing call of the cell, with its matrix as the device received it.
    struct Op
    {
        enum Kind { Fill, Stroke, Clip, PopClip } kind = Fill;
        std::vector<gfx_path_cell_t> cells;
        bool evenOdd = false;
        gfx_matrix_t ctm = gfx_identity;
        gfx_stroke_state_t stroke {};
        float rgb[3] = {0, 0, 0};
        float alpha = 1;
    };

    // The cell as beginTile received it, and the device's page matrix at one pixel per point.
    gfx_rect_t area = {0, 0, 0, 0};
    gfx_rect_t view = {0, 0, 0, 0};
    float xstep = 0;
    float ystep = 0;
    gfx_matrix_t matrix = gfx_identity;
    gfx_matrix_t pageMatrix = gfx_identity;
    std::vector<Op> ops;
    int alpha = 255; // the opacity the shape's image was made with
    QRectF pageRect; // the shape's rectangle, in page units

    // The tiles at the zoom (device pixels per page unit), covering `box` in zoomed page
    // pixels; null when the area would be too large. The latest zoom's image is kept.
    QImage imageAt(double zoom, QRect &box) const;

private:
    QImage render(double zoom, QRect &box) const;
    mutable std::mutex m_mutex;
    mutable double m_zoom = 0;
    mutable QImage m_image;
    mutable QRect m_box;
};
