// Brushes other than solid colours: gradients become shadings rendered into image shapes,
// image brushes image shapes (one per tile), visual brushes their visual drawn once per tile
// under a tile clip.
#include "xps/XpsPageReader.h"

#include "core/DebugLog.h"
#include "core/gfx_string.h"
#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_shading.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"
#include "xps/XpsMarkup.h"
#include "xps/XpsPackage.h"
#include "xps/XpsPageDevice.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Blends the four channels linearly to the colour the gradient has at the offset given. Two stops
// at the same offset have no slope between them, so the weight falls to 0 and the colour of a is
// kept instead of dividing by zero.
xps_gradient_stop_t lerpStop(const xps_gradient_stop_t &a, const xps_gradient_stop_t &b, float at)
{
    const float d = b.offset - a.offset;
    const float t = d != 0 ? (at - a.offset) / d : 0;
    return {at, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

} // namespace

// Collects the stops, sorts them, cuts off what lies outside 0 to 1 and pads what is missing
// inside. A list without a usable stop becomes black to white, so the result has two stops or
// more. For stops at -1, 0.5 and 3, the ends are replaced by the colours interpolated at 0 and 1,
// which leaves 0, 0.5 and 1.
int readGradientStops(xml_node_t *first, xps_gradient_stop_t *stops, int capacity)
{
    int count = 0;
    // Two places are held back because the padding at the end can add one stop in front and one
    // behind. With a capacity of 256, no more than 254 stops are read from the markup.
    for (xml_node_t *n = first; n && count < capacity - 2; n = n->next_sibling) {
        if (!xml_named(n, "GradientStop"))
            continue;
        const char *offset = xml_node_attr(n, "Offset");
        const char *colour = xml_node_attr(n, "Color");
        if (!offset || !colour)
            continue;
        gfx_colorspace_t *cs = nullptr;
        float values[32];
        color_from_text(colour, &cs, values);
        float rgb[3] = {0, 0, 0};
        // The parsed colour holds its alpha in values[0] and the components from values[1] on, so
        // the conversion starts one element further and alpha is copied unconverted.
        gfx_color_convert(cs, values + 1, gfx_colorspace_device_rgb(), rgb);
        float off = gfx_parse_float(offset);
        // A NaN offset would break the ordering that the sort below relies on, so a value that is
        // not finite counts as 0.
        if (!std::isfinite(off))
            off = 0;
        stops[count++] = {off, rgb[0], rgb[1], rgb[2], values[0]};
    }
    if (count == 0) {
        stops[0] = {0, 0, 0, 0, 1};
        stops[1] = {1, 1, 1, 1, 1};
        return 2;
    }
    // The sort has to be stable: two stops at one offset make a hard colour edge, and their order
    // in the markup decides which colour lies on which side.
    std::stable_sort(stops, stops + count,
                     [](const xps_gradient_stop_t &a, const xps_gradient_stop_t &b) {
                         return a.offset < b.offset;
                     });
    int lastNegative = -1;
    int firstAbove = -1;
    for (int i = 0; i < count && stops[i].offset <= 1; ++i) {
        if (stops[i].offset < 0)
            lastNegative = i;
    }
    for (int i = 0; i < count; ++i) {
        if (stops[i].offset > 1) {
            firstAbove = i;
            break;
        }
    }
    // Of the stops below 0 just the last one matters, as the colour at 0 lies between it and its
    // successor. Stops at -3, -1 and 0.5 lose the first, and firstAbove moves down by the same
    // amount to keep pointing at its stop.
    if (lastNegative > 0) {
        std::memmove(stops, stops + lastNegative, size_t(count - lastNegative) * sizeof(*stops));
        count -= lastNegative;
        if (firstAbove >= 0)
            firstAbove -= lastNegative;
    }
    // The first stop above 1 is kept for interpolating the colour at 1; those after it cannot
    // influence the range.
    if (firstAbove >= 0)
        count = firstAbove + 1;
    // A single remaining stop, wherever it lay, gives one flat colour over the whole range. This
    // must come before the interpolation below, which needs a neighbour for the stop it moves.
    if (count == 1) {
        stops[1] = stops[0];
        stops[0].offset = 0;
        stops[1].offset = 1;
        return 2;
    }
    if (stops[0].offset < 0)
        stops[0] = lerpStop(stops[0], stops[1], 0);
    if (stops[count - 1].offset > 1)
        stops[count - 1] = lerpStop(stops[count - 2], stops[count - 1], 1);
    if (stops[0].offset > 0) {
        // The move leaves the old first stop in place as well as in the second slot, so setting
        // its offset to 0 is enough to carry its colour back to the start.
        std::memmove(stops + 1, stops, size_t(count) * sizeof(*stops));
        stops[0].offset = 0;
        ++count;
    }
    if (stops[count - 1].offset < 1) {
        stops[count] = stops[count - 1];
        stops[count].offset = 1;
        ++count;
    }
    return count;
}

// Samples the gradient at i / 255 for each entry. The stops must ascend, because k moves forward
// through them and does not go back. With stops at 0, 0.5 and 1, entry 127 (t about 0.498) still
// blends the first pair, and entry 128 (t about 0.502) is the first to use the second pair.
void buildGradientTable(gfx_shading_t *shading, const xps_gradient_stop_t *stops, int count)
{
    int k = 0;
    for (int i = 0; i < 256; ++i) {
        const float t = float(i) / 255.0f;
        // The bound keeps k + 1 a valid index. When two stops share an offset, the loop steps past
        // the empty segment between them, so the colour jumps from one entry to the next.
        while (k + 1 < count - 1 && t > stops[k + 1].offset)
            ++k;
        const xps_gradient_stop_t &a = stops[k];
        const xps_gradient_stop_t &b = stops[count > 1 ? k + 1 : k];
        const float d = b.offset - a.offset;
        float f = d > 0 ? (t - a.offset) / d : 0;
        f = std::clamp(f, 0.0f, 1.0f);
        shading->function[i][0] = a.r + (b.r - a.r) * f;
        shading->function[i][1] = a.g + (b.g - a.g) * f;
        shading->function[i][2] = a.b + (b.b - a.b) * f;
        shading->function[i][3] = a.a + (b.a - a.a) * f;
    }
}

// Chooses the painter by the element's name; an element with another name paints nothing here. The
// area is in page units, since the tiling code compares it with matrices that already include ctm.
void XpsPageReader::applyBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                               xps_resource_t *dict, xml_node_t *brush)
{
    if (xml_named(brush, "ImageBrush"))
        drawImageBrush(ctm, area, base, dict, brush);
    else if (xml_named(brush, "LinearGradientBrush"))
        drawGradientBrush(ctm, area, base, dict, brush, true);
    else if (xml_named(brush, "RadialGradientBrush"))
        drawGradientBrush(ctm, area, base, dict, brush, false);
    else if (xml_named(brush, "VisualBrush"))
        drawVisualBrush(ctm, area, base, dict, brush);
}

void XpsPageReader::drawGradientBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area,
                                      const char *base, xps_resource_t *dict, xml_node_t *element,
                                      bool linear)
{
    // A gradient needs no area: makeShading extends it past both ends, so it reaches as far as the
    // clip in force lets it.
    Q_UNUSED(area);
    Q_UNUSED(base);
    const char *transform = xml_node_attr(element, "Transform");
    xml_node_t *transformElement = nullptr;
    xml_node_t *firstStop = nullptr;
    bool haveStops = false;
    const char *transformName
        = linear ? "LinearGradientBrush.Transform" : "RadialGradientBrush.Transform";
    const char *stopsName
        = linear ? "LinearGradientBrush.GradientStops" : "RadialGradientBrush.GradientStops";
    // A missing stops element and an empty one differ: without the element the brush paints
    // nothing, while an empty one sets haveStops and gets the black to white default of
    // readGradientStops.
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (xml_named(c, transformName))
            transformElement = c->first_child;
        else if (xml_named(c, stopsName)) {
            firstStop = c->first_child;
            haveStops = true;
        }
    }
    resource_resolve_attr(dict, &transform, &transformElement, nullptr);
    gfx_matrix_t t = gfx_identity;
    if (transform)
        matrix_from_text(transform, &t);
    if (transformElement)
        matrix_from_element(transformElement, &t);
    // The brush's own transform applies first and the element matrix after it, so the gradient's
    // points are given in the space before the brush transform.
    const gfx_matrix_t m = gfx_matrix_concat(t, ctm);
    if (!haveStops)
        return;
    xps_gradient_stop_t stops[256];
    const int count = readGradientStops(firstStop, stops, 256);
    if (count == 0)
        return;
    if (linear)
        drawLinearGradient(m, stops, count, element);
    else
        drawRadialGradient(m, stops, count, element);
}

// Builds a shading for a single draw and drops it afterwards. The six coords are x, y and radius
// of the start, then x, y and radius of the end. Alpha travels in the fourth column of the colour
// table, so the fill itself is made at full opacity.
void XpsPageReader::makeShading(const gfx_matrix_t &ctm, const xps_gradient_stop_t *stops,
                                int count, int type, const float *coords)
{
    gfx_shading_t *shading = gfx_shading_create();
    shading->colorspace = gfx_colorspace_device_rgb();
    shading->matrix = gfx_identity;
    shading->use_background = 0;
    shading->use_function = 1;
    shading->type = type;
    shading->extend[0] = shading->extend[1] = 1;
    for (int i = 0; i < 6; ++i)
        shading->mesh_len = 0;
    // The two geometry points travel in the mesh array, as the shading painter reads them.
    gfx_vertex_t v0 {};
    v0.x = coords[0];
    v0.y = coords[1];
    // The first colour component of each vertex carries the radius, not a colour; a linear
    // gradient passes 0 for both.
    v0.c[0] = coords[2];
    gfx_vertex_t v1 {};
    v1.x = coords[3];
    v1.y = coords[4];
    v1.c[0] = coords[5];
    gfx_shading_add_vertex(shading, v0);
    gfx_shading_add_vertex(shading, v1);
    buildGradientTable(shading, stops, count);
    m_device->fillShading(shading, ctm, 1.0f);
    gfx_shading_drop(shading);
}

void XpsPageReader::drawLinearGradient(const gfx_matrix_t &ctm, const xps_gradient_stop_t *stops,
                                       int count, xml_node_t *element)
{
    float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    point_from_text(xml_node_attr(element, "StartPoint"), &x0, &y0);
    point_from_text(xml_node_attr(element, "EndPoint"), &x1, &y1);
    const float coords[6] = {x0, y0, 0, x1, y1, 0};
    makeShading(ctm, stops, count, gfx_shading_axial, coords);
}

// The gradient runs from a circle of radius 0 at the origin to a circle of radius RadiusX at the
// centre. An ellipse is drawn as that circle in a space scaled vertically by ry / rx.
void XpsPageReader::drawRadialGradient(const gfx_matrix_t &ctm, const xps_gradient_stop_t *stops,
                                       int count, xml_node_t *element)
{
    float ox = 0, oy = 0, cx = 0, cy = 0;
    point_from_text(xml_node_attr(element, "GradientOrigin"), &ox, &oy);
    point_from_text(xml_node_attr(element, "Center"), &cx, &cy);
    const char *rxText = xml_node_attr(element, "RadiusX");
    const char *ryText = xml_node_attr(element, "RadiusY");
    const float rx = rxText ? gfx_parse_float(rxText) : 1;
    const float ry = ryText ? gfx_parse_float(ryText) : 1;
    // The negated comparisons also reject NaN. A zero radius would lead to a division by zero in
    // the ratios below.
    if (!(std::fabs(rx) > 0) || !(std::fabs(ry) > 0) || !std::isfinite(rx) || !std::isfinite(ry))
        return;
    const gfx_matrix_t m = gfx_matrix_concat(gfx_matrix_scale(1, ry / rx), ctm);
    // The scale in m would also move the points, so their y is stretched by the inverse first.
    // With rx 2 and ry 1, a centre at y 10 becomes 20 and the scale of 0.5 brings it back to 10,
    // while the radius of 2 shrinks to 1 vertically.
    oy *= rx / ry;
    cy *= rx / ry;
    const float coords[6] = {ox, oy, 0, cx, cy, rx};
    makeShading(m, stops, count, gfx_shading_radial, coords);
}

QImage XpsPageReader::decodeImage(const QByteArray &bytes)
{
    // QBuffer wants a non-const array. The copy shares its bytes with the argument, and it is
    // declared before the buffer and the reader so that it outlives both.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The common formats are named from their signature, so that the reader goes straight
    // to their handler instead of loading every image plugin to ask each; others are
    // recognised from their content.
    const char *format = nullptr;
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        format = "png";
    else if (bytes.startsWith("\xff\xd8\xff"))
        format = "jpeg";
    else if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        format = "tiff";
    if (format)
        reader.setFormat(format);
    else
        reader.setDecideFormatFromContent(true);
    // Images of absurd sizes fail here instead of taking the memory.
    const QSize size = reader.size();
    // The product is taken in 64 bits because two large int sides could overflow. An image of
    // 10000 x 10000 pixels is exactly at the limit and still passes; one whose size the reader
    // cannot tell is read without this check.
    if (size.isValid() && qint64(size.width()) * size.height() > 100ll * 1000 * 1000)
        return QImage();
    QImage image = reader.read();
    // 3780 dots per metre come to 96 dpi after rounding, so an image without a usable resolution
    // is drawn at one page unit per pixel. Both axes are set even when one value was present.
    if (!image.isNull() && (image.dotsPerMeterX() <= 0 || image.dotsPerMeterY() <= 0)) {
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
    }
    return image;
}

QImage XpsPageReader::pageImage(const char *partName)
{
    const QByteArray key(partName);
    const auto found = m_images.constFind(key);
    // The test is on the key and not on the image, since a null image is a valid entry that
    // records a failed decode. The returned QImage shares its pixels with the one in the hash.
    if (found != m_images.constEnd())
        return found.value();
    const QImage image = decodeImage(m_package->readPartBytes(partName));
    m_images.insert(key, image); // a part that fails stays failed for the page
    return image;
}

void XpsPageReader::drawImageBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area,
                                   const char *base, xps_resource_t *dict, xml_node_t *element)
{
    const char *source = xml_node_attr(element, "ImageSource");
    QImage image;
    if (source) {
        char name[1024];
        // ImageSource may be relative, so it is resolved against base first; the resolved name is
        // also the cache key, which lets different spellings from different bases meet in one
        // entry.
        part_name_resolve(name, base, source, sizeof(name));
        image = pageImage(name);
    }
    if (image.isNull()) {
        debugLog(QString("XpsPageReader::drawImageBrush: error load image data %1")
                     .arg(QString::fromUtf8(base)));
        return;
    }
    drawTiles(ctm, area, base, dict, element, nullptr, &image);
}

void XpsPageReader::drawVisualBrush(const gfx_matrix_t &ctm, const gfx_rect_t &area,
                                    const char *base, xps_resource_t *dict, xml_node_t *element)
{
    char visualBase[1024];
    // The resource lookup gets a writable copy of the base, and the visual is drawn with what that
    // buffer holds afterwards. The caller's string stays untouched.
    gfx_copy_string(visualBase, base, sizeof(visualBase));
    const char *visualText = xml_node_attr(element, "Visual");
    xml_node_t *visual = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (xml_named(c, "VisualBrush.Visual"))
            visual = c->first_child;
    }
    resource_resolve_attr(dict, &visualText, &visual, visualBase);
    if (!visual)
        return;
    // The depth counts the visual brushes already being drawn, so values 0 to 3 pass and a fifth
    // level is refused.
    if (m_visualDepth >= kMaxVisualNesting) {
        debugLog("XpsPageReader::drawVisualBrush: visual brushes nested too deeply");
        return;
    }
    // A brush whose visual paints with the brush itself would repeat until the nesting
    // limit, multiplying its tiles at every level: the inner use paints nothing.
    if (m_visualStack.contains(element) || m_visualStack.contains(visual)) {
        if (!m_selfBrushLogged)
            debugLog("XpsPageReader::drawVisualBrush: a visual brush used inside itself");
        m_selfBrushLogged = true;
        return;
    }
    ++m_visualDepth;
    // Both the brush and its visual go on the stack, because one shared visual can be reached
    // through different brush elements. Depth and stack must be undone together after the draw; a
    // return placed in between would make later brushes look nested.
    m_visualStack.append(element);
    m_visualStack.append(visual);
    drawTiles(ctm, area, visualBase, dict, element, visual, nullptr);
    m_visualStack.removeLast();
    m_visualStack.removeLast();
    --m_visualDepth;
}

// Works out the matrix from viewbox to page, prices the tiles, and then paints either the tiles or
// one average-coloured fill. Exactly one of visual and image is set by the callers. The whole
// price is taken before the first tile, so a brush is not left half tiled when the budget runs
// out.
void XpsPageReader::drawTiles(const gfx_matrix_t &ctm, const gfx_rect_t &area, const char *base,
                              xps_resource_t *dict, xml_node_t *element, xml_node_t *visual,
                              const QImage *image)
{
    const char *viewboxText = xml_node_attr(element, "Viewbox");
    const char *viewportText = xml_node_attr(element, "Viewport");
    const char *tileModeText = xml_node_attr(element, "TileMode");
    const char *transform = xml_node_attr(element, "Transform");
    xml_node_t *transformElement = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (xml_named(c, "ImageBrush.Transform") || xml_named(c, "VisualBrush.Transform"))
            transformElement = c->first_child;
    }
    resource_resolve_attr(dict, &transform, &transformElement, nullptr);
    gfx_matrix_t t = gfx_identity;
    if (transform)
        matrix_from_text(transform, &t);
    else if (transformElement)
        matrix_from_element(transformElement, &t);
    const gfx_matrix_t brush = gfx_matrix_concat(t, ctm);
    gfx_rect_t viewbox = gfx_unit_rect;
    gfx_rect_t viewport = gfx_unit_rect;
    if (viewboxText)
        rect_from_text(viewboxText, &viewbox);
    if (viewportText)
        rect_from_text(viewportText, &viewport);
    const float vbw = viewbox.x1 - viewbox.x0, vbh = viewbox.y1 - viewbox.y0;
    const float vpw = viewport.x1 - viewport.x0, vph = viewport.y1 - viewport.y0;
    // These sizes are divisors below, and a tiny one would produce a huge scale or tile count. The
    // negated form also rejects NaN.
    if (!(std::fabs(vbw) >= 0.01f) || !(std::fabs(vbh) >= 0.01f) || !(std::fabs(vpw) >= 0.01f)
        || !(std::fabs(vph) >= 0.01f))
        return;
    // Modes 1 to 4 are Tile, FlipX, FlipY and FlipXY; a missing or unknown TileMode stays 0 and
    // paints a single tile.
    int mode = 0;
    if (tileModeText) {
        if (std::strcmp(tileModeText, "Tile") == 0)
            mode = 1;
        else if (std::strcmp(tileModeText, "FlipX") == 0)
            mode = 2;
        else if (std::strcmp(tileModeText, "FlipY") == 0)
            mode = 3;
        else if (std::strcmp(tileModeText, "FlipXY") == 0)
            mode = 4;
    }
    // The step is in viewbox units and doubles along a flipped axis, because one cell there holds
    // the tile and its mirror image.
    const float stepX = vbw * ((mode == 2 || mode == 4) ? 2 : 1);
    const float stepY = vbh * ((mode == 3 || mode == 4) ? 2 : 1);
    // Moves the viewbox corner to the origin, scales to the viewport's size and moves to the
    // viewport's corner. A viewbox from (0, 0) to (100, 50) and a viewport from (10, 20) to (60,
    // 45) give a scale of 0.5, and (100, 50) lands on (60, 45).
    gfx_matrix_t tile = gfx_matrix_translate(-viewbox.x0, -viewbox.y0);
    tile = gfx_matrix_concat(tile, gfx_matrix_scale(vpw / vbw, vph / vbh));
    tile = gfx_matrix_concat(tile, gfx_matrix_translate(viewport.x0, viewport.y0));
    tile = gfx_matrix_concat(tile, brush);
    // Each tile paints once, twice when flipped on one axis, four times on both.
    const int copies = mode == 4 ? 4 : (mode == 2 || mode == 3) ? 2 : 1;
    // What one painted copy of the tile costs: the area it draws on the page (no more than
    // the brush's area), and at least the work of a draw.
    const double tileArea = std::fabs(double(tile.a) * tile.d - double(tile.b) * tile.c)
        * std::fabs(double(vbw) * vbh);
    const double areaSize
        = std::max(0.0, double(area.x1) - area.x0) * std::max(0.0, double(area.y1) - area.y0);
    // A 10 x 10 tile covers 100 units but is charged 256, the minimum, which also stands in when
    // the area is not finite.
    double copyCost = std::min(tileArea, areaSize);
    copyCost = std::isfinite(copyCost) ? std::max(copyCost, kMinTileCost) : kMinTileCost;
    if (mode == 0) {
        if (!takeBrushCost(copyCost * copies)) {
            fillWithAverageColour(area, visual, image);
            return;
        }
        drawTileFlipped(tile, viewbox, mode, base, dict, visual, image);
        return;
    }
    bool ok = false;
    const gfx_matrix_t inverse = gfx_matrix_invert(tile, &ok);
    if (!ok)
        return;
    // The area is carried back into viewbox space, where the cells form an upright grid however
    // the brush is rotated or skewed.
    const gfx_rect_t r = gfx_rect_transform(inverse, area);
    const double c0 = std::floor(r.x0 / stepX), c1 = std::ceil(r.x1 / stepX);
    const double r0 = std::floor(r.y0 / stepY), r1 = std::ceil(r.y1 / stepY);
    if (!std::isfinite(c0) || !std::isfinite(c1) || !std::isfinite(r0) || !std::isfinite(r1))
        return;
    const double tiles = std::max(0.0, c1 - c0) * std::max(0.0, r1 - r0);
    // The cap counts cells and not flipped copies. As many as 65536 FlipXY cells pass here, but at
    // four copies of 256 or more each they cost over 67 million and fail the budget of 16777216
    // that follows.
    if (tiles > double(kMaxTiles)) {
        debugLog(QString("XpsPageReader::drawTiles: %1 tiles, above the cap; painted in the "
                         "brush's average colour")
                     .arg(tiles, 0, 'g', 6));
        fillWithAverageColour(area, visual, image);
        return;
    }
    if (!takeBrushCost(tiles * copies * copyCost)) {
        fillWithAverageColour(area, visual, image);
        return;
    }
    for (double row = r0; row < r1; ++row) {
        for (double col = c0; col < c1; ++col) {
            // The shift comes before the tile matrix, so it is measured in viewbox units and
            // follows the brush's scale and rotation.
            const gfx_matrix_t cell = gfx_matrix_concat(
                gfx_matrix_translate(float(col * stepX), float(row * stepY)), tile);
            drawTileFlipped(cell, viewbox, mode, base, dict, visual, image);
        }
    }
}

// The comparison is written so that a NaN cost is refused too. A refusal leaves the total as it
// was, so a cheaper brush later on the page may still fit.
bool XpsPageReader::takeBrushCost(double cost)
{
    if (!(m_brushCost + cost <= kMaxBrushCost)) {
        if (!m_budgetLogged)
            debugLog(QString("XpsPageReader::drawTiles: tiles costing %1 more pass the page's "
                             "brush budget; such brushes are painted in their average colour")
                         .arg(cost, 0, 'g', 6));
        m_budgetLogged = true;
        return false;
    }
    m_brushCost += cost;
    return true;
}

namespace {

// The average of an image's pixels (alpha included), from at most about 64 x 64 samples.
QColor averageImageColour(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull() || argb.width() <= 0 || argb.height() <= 0)
        return QColor(128, 128, 128);
    // A width of 640 gives a step of 10 and 64 samples; below 128 pixels the step is 1 and the
    // whole row is read.
    const int stepX = std::max(1, argb.width() / 64), stepY = std::max(1, argb.height() / 64);
    double a = 0, r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < argb.height(); y += stepY) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); x += stepX) {
            const QRgb p = line[x];
            const double alpha = qAlpha(p);
            // Colours weigh by their coverage, so that transparent pixels do not darken.
            a += alpha;
            r += qRed(p) * alpha;
            g += qGreen(p) * alpha;
            b += qBlue(p) * alpha;
            ++n;
        }
    }
    if (a <= 0)
        return QColor(0, 0, 0, 0);
    // Colour is divided by the summed alpha, alpha by the number of samples. One opaque red pixel
    // beside a transparent one gives full red at alpha 128.
    return QColor(int(r / a + 0.5), int(g / a + 0.5), int(b / a + 0.5), int(a / n + 0.5));
}

// The average of the solid colours (Fill and Stroke texts in RGB) of a visual's elements,
// from at most a few thousand elements; grey when it names none.
QColor averageVisualColour(const xml_node_t *visual)
{
    double a = 0, r = 0, g = 0, b = 0, n = 0;
    int visited = 0;
    const xml_node_t *node = visual;
    while (node && visited++ < 4096) {
        for (const char *attr : {"Fill", "Stroke"}) {
            const char *text = xml_node_attr(const_cast<xml_node_t *>(node), attr);
            // Only literal colours count; a resource reference or other text is passed over.
            if (!text || (text[0] != '#' && std::strncmp(text, "sc#", 3) != 0))
                continue;
            gfx_colorspace_t *cs = nullptr;
            float values[32];
            color_from_text(text, &cs, values);
            // The sums below take values[1] to values[3] as red, green and blue, which holds for
            // this colour space alone.
            if (cs != gfx_colorspace_device_rgb())
                continue;
            a += values[0];
            r += values[1];
            g += values[2];
            b += values[3];
            ++n;
        }
        // Depth first through the visual's subtree, never above it.
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        // Climbs until a node has a sibling still to visit. Reaching the visual itself ends the
        // walk, since its siblings do not belong to it.
        while (node && node != visual && !node->next_sibling)
            node = node->parent;
        node = node && node != visual ? node->next_sibling : nullptr;
    }
    if (n == 0)
        return QColor(128, 128, 128);
    // The channels run from 0 to 1, but scRGB texts may go outside that range, hence the clamp:
    // 0.5 becomes 128 and 1.5 becomes 255.
    const auto channel = [n](double sum) { return std::clamp(int(sum / n * 255 + 0.5), 0, 255); };
    return QColor(channel(r), channel(g), channel(b), channel(a));
}

} // namespace

void XpsPageReader::fillWithAverageColour(const gfx_rect_t &area, xml_node_t *visual,
                                          const QImage *image)
{
    // The fill is one draw more on the page.
    m_brushCost += kMinTileCost;
    const QColor colour = image ? averageImageColour(*image) : averageVisualColour(visual);
    gfx_colorspace_t *cs = nullptr;
    float values[32];
    // The colour goes through its #AARRGGBB text so that it reaches the document's colour state in
    // the same form as a colour read from markup. That state keeps the average colour after this
    // method returns.
    color_from_text(colour.name(QColor::HexArgb).toLatin1().constData(), &cs, values);
    context_set_color(m_doc, cs, values);
    // A glyph run or a stroke has to be repainted in its own shape, as filling the area would
    // cover the whole box around it.
    const brush_target_t &target = m_brushTarget;
    if (target.span) {
        m_device->drawGlyphRun(target.span, target.matrix, m_doc->colorspace, m_doc->color,
                               m_doc->alpha);
        return;
    }
    if (target.outline && target.stroke) {
        m_device->strokePath(target.outline, *target.stroke, target.matrix, m_doc->colorspace,
                             m_doc->color, m_doc->alpha);
        return;
    }
    // A fill: the caller's clip is the geometry; the brush's area covers it.
    gfx_path_t *box = gfx_path_create();
    gfx_path_move_to(box, area.x0, area.y0);
    gfx_path_line_to(box, area.x1, area.y0);
    gfx_path_line_to(box, area.x1, area.y1);
    gfx_path_line_to(box, area.x0, area.y1);
    gfx_path_close(box);
    // The area is already in page units, so the box is filled with the identity matrix.
    m_device->fillPath(box, false, gfx_identity, m_doc->colorspace, m_doc->color, m_doc->alpha);
    gfx_path_free(box);
}

// Paints the tile and, depending on the mode, its mirror images beyond the right and bottom edges.
// Scaling by -1 and moving by twice the edge maps x to 2 * right - x: with a viewbox from 0 to 10,
// the copy lies from 10 to 20, the second half of the doubled step.
void XpsPageReader::drawTileFlipped(const gfx_matrix_t &ctm, const gfx_rect_t &viewbox, int mode,
                                    const char *base, xps_resource_t *dict, xml_node_t *visual,
                                    const QImage *image)
{
    auto paint = [&](const gfx_matrix_t &m) {
        if (image)
            drawImageTile(m, *image);
        else
            drawVisualTile(m, viewbox, base, dict, visual);
    };
    paint(ctm);
    const float right = viewbox.x1, bottom = viewbox.y1;
    if (mode == 2 || mode == 4)
        paint(gfx_matrix_concat(
            gfx_matrix_concat(gfx_matrix_scale(-1, 1), gfx_matrix_translate(2 * right, 0)), ctm));
    if (mode == 3 || mode == 4)
        paint(gfx_matrix_concat(
            gfx_matrix_concat(gfx_matrix_scale(1, -1), gfx_matrix_translate(0, 2 * bottom)), ctm));
    if (mode == 4)
        paint(gfx_matrix_concat(gfx_matrix_concat(gfx_matrix_scale(-1, -1),
                                                  gfx_matrix_translate(2 * right, 2 * bottom)),
                                ctm));
}

// Gives the image its natural size in units of 1/96 inch, the space the viewbox is measured in:
// 300 pixels at 300 dpi become 96 units.
void XpsPageReader::drawImageTile(const gfx_matrix_t &ctm, const QImage &image)
{
    const int dpiX = image.dotsPerMeterX() > 0 ? qRound(image.dotsPerMeterX() * 0.0254) : 96;
    const int dpiY = image.dotsPerMeterY() > 0 ? qRound(image.dotsPerMeterY() * 0.0254) : 96;
    // A very low resolution can round to 0 dpi, so the divisor is held at 1 or more.
    const float w = float(image.width() * 96 / std::max(1, dpiX));
    const float h = float(image.height() * 96 / std::max(1, dpiY));
    // The image is placed on a unit square whose y runs upwards, while the page's y runs down. The
    // negative height turns it over: (0, 1) maps to the top left corner and (0, 0) to the bottom
    // left.
    const gfx_matrix_t unit = {w, 0, 0, -h, 0, h};
    m_device->drawImage(image, gfx_matrix_concat(unit, ctm), 1.0f);
}

// Clips to the viewbox under the tile's own matrix, so a mirrored tile gets a mirrored clip and
// content outside the viewbox does not spill into its neighbours. drawElement can come back to
// applyBrush for brushes inside the visual, so the clip pushed here must be popped before
// returning.
void XpsPageReader::drawVisualTile(const gfx_matrix_t &ctm, const gfx_rect_t &viewbox,
                                   const char *base, xps_resource_t *dict, xml_node_t *visual)
{
    gfx_path_t *box = gfx_path_create();
    gfx_path_move_to(box, viewbox.x0, viewbox.y0);
    gfx_path_line_to(box, viewbox.x0, viewbox.y1);
    gfx_path_line_to(box, viewbox.x1, viewbox.y1);
    gfx_path_line_to(box, viewbox.x1, viewbox.y0);
    gfx_path_close(box);
    m_device->pushClip(box, false, ctm);
    gfx_path_free(box);
    drawElement(ctm, base, dict, visual);
    m_device->popClip();
}
