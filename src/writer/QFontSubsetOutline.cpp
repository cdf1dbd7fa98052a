/*
 * Turns glyphs into painter paths: outline glyphs through appendGlyphOutline, one-bit bitmaps by
 * tracing their pixel edges. The tracing works on a grid of corner flags: bitmapToPath marks the
 * edges that leave each corner, then scans the grid and calls traceBitmapContour where flags
 * remain. The trace clears what it follows, so each edge enters the path once.
 */
#include "writer/QFontSubsetOutline.h"

#include "pdf/PdfUtils.h"

int outlineToPath(FT_Face face, FT_GlyphSlot slot, const QPointF &origin, QPainterPath &path,
                  FT_Long xScale, FT_Long yScale)
{
    // The walk the page model uses for text outlines: conic arcs become exact cubics, and a
    // contour's closing line is the subpath's close, so it ends on its start point.
    return appendGlyphOutline(face, slot, origin, path, xScale, yScale);
}

namespace {

// Edges leaving a grid corner, with the set pixel on the right of the direction of travel. A
// corner has two, always opposite, only where two set pixels touch diagonally.
enum EdgeFlag { EdgeRight = 1, EdgeDown = 2, EdgeLeft = 4, EdgeUp = 8 };

} // namespace

void bitmapToPath(double x0, double y0, const uchar *bits, int pitch, int width, int height,
                  QPainterPath &path)
{
    if (!bits || width <= 0 || height <= 0 || qAbs(pitch) < (width + 7) / 8)
        return;
    // A negative pitch stores the rows bottom-up: row 0 (the top) is the last in memory.
    const auto pixel = [&](int c, int r) -> bool {
        if (c < 0 || r < 0 || c >= width || r >= height)
            return false;
        const qsizetype row
            = pitch >= 0 ? qsizetype(r) * pitch : qsizetype(height - 1 - r) * -pitch;
        return (bits[row + c / 8] >> (7 - c % 8)) & 1;
    };
    const int columns = width + 1;
    std::vector<int> grid(size_t(columns) * size_t(height + 1), 0);
    for (int r = 0; r <= height; ++r) {
        for (int c = 0; c <= width; ++c) {
            // The pixels above left, above right, below left and below right of corner (c, r).
            // Those outside the bitmap read as clear, so areas at the border are closed too.
            const bool a = pixel(c - 1, r - 1);
            const bool b = pixel(c, r - 1);
            const bool cl = pixel(c - 1, r);
            const bool d = pixel(c, r);
            int flags = 0;
            if (d && !b)
                flags |= EdgeRight;
            if (cl && !d)
                flags |= EdgeDown;
            if (a && !cl)
                flags |= EdgeLeft;
            if (b && !a)
                flags |= EdgeUp;
            grid[size_t(r) * columns + c] = flags;
        }
    }
    // Every contour has an edge to the right, which starts inside these bounds, so the last row
    // and column of corners need no visit.
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (grid[size_t(r) * columns + c])
                traceBitmapContour(x0, y0, grid, c, r, width, height, path);
        }
    }
}

void traceBitmapContour(double x0, double y0, std::vector<int> &grid, int column, int row,
                        int width, int height, QPainterPath &path)
{
    const int columns = width + 1;
    if (column < 0 || row < 0 || column > width || row > height
        || grid.size() < size_t(columns) * size_t(height + 1))
        return;
    const auto at = [&](int c, int r) -> int & { return grid[size_t(r) * columns + c]; };
    int c = column;
    int r = row;
    path.moveTo(c + x0, r + y0);
    // As many edges enter a corner as leave it, so the walk runs out of flags only back at its
    // start. A lone pixel at (0, 0) goes through (1, 0), (1, 1) and (0, 1).
    while (at(c, r)) {
        int &flags = at(c, r);
        int dc = 0;
        int dr = 0;
        int bit = 0;
        if (flags & EdgeRight) {
            bit = EdgeRight;
            dc = 1;
        } else if (flags & EdgeDown) {
            bit = EdgeDown;
            dr = 1;
        } else if (flags & EdgeLeft) {
            bit = EdgeLeft;
            dc = -1;
        } else {
            bit = EdgeUp;
            dr = -1;
        }
        flags &= ~bit;
        // Edges exist only between corners of the grid, so a step never leaves it.
        c += dc;
        r += dr;
        // Edges in the same direction join into one line: three set pixels side by side get a
        // single top line.
        while (c >= 0 && r >= 0 && c <= width && r <= height && (at(c, r) & bit)) {
            at(c, r) &= ~bit;
            c += dc;
            r += dr;
        }
        path.lineTo(c + x0, r + y0);
    }
    path.closeSubpath();
}
