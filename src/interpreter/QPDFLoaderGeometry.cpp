#include "interpreter/QPDFLoaderTypes.h"

int normalizePageRotation(int rotate)
{
    int r = rotate % 360;
    if (r < 0)
        r += 360;
    return r % 90 == 0 ? r : 0;
}

pdf_page_geometry_t pageGeometry(const gfx_rect_t &mediaBox, const gfx_rect_t &cropBox, int rotate)
{
    pdf_page_geometry_t g;
    g.rotation = normalizePageRotation(rotate);
    const gfx_rect_t &m = mediaBox;
    gfx_rect_t c = cropBox;
    if (c.x0 == 0 && c.y0 == 0 && c.x1 == 0 && c.y1 == 0)
        c = m;
    // The page size is the upper media corner, not the extent: content of a media box that
    // starts above zero keeps its distance from the slot's edge.
    double w = m.x1;
    double h = m.y1;
    g.originX = m.x0;
    g.originY = m.y0;
    gfx_rect_t b = c;
    switch (g.rotation) {
    case 0:
        if (c.x0 < 0) {
            b.x0 = 0;
            b.x1 = c.x1 - c.x0;
            g.shiftX = -double(c.x0);
        }
        if (c.y0 < 0) {
            b.y0 = 0;
            b.y1 = c.y1 - c.y0;
            g.shiftY = -double(c.y0);
        }
        if (m.x0 < 0)
            w = double(m.x1) - m.x0;
        if (m.y0 < 0)
            h = double(m.y1) - m.y0;
        {
            const float y0 = b.y0;
            b.y0 = float(h - b.y1);
            b.y1 = float(h - y0);
        }
        break;
    // The crop box goes where the page's content goes when the page is turned clockwise:
    // (x, y) lands at (y, x) for 90 degrees and at (W - x, y) for 180 (y downwards).
    case 90:
        b = {c.y0, c.x0, c.y1, c.x1};
        break;
    case 180:
        b = {float(w - c.x1), c.y0, float(w - c.x0), c.y1};
        break;
    case 270:
        w = m.y1;
        h = m.x1;
        b = {m.y1 - c.y1, m.x1 - c.x1, m.y1 - c.y0, m.x1 - c.x0};
        break;
    }
    g.width = w;
    g.height = h;
    g.box = b;
    // A page turned by 90 degrees gets a slot as wide as the page is high; at 270 the
    // width and height above are already swapped.
    if (g.rotation == 90) {
        g.slotWidth = h;
        g.slotHeight = w;
    } else {
        g.slotWidth = w;
        g.slotHeight = h;
    }
    return g;
}
