/*
 * Walks the element tree of one fixed page and turns it into drawing calls on the page device.
 * renderFixedPage resets the per-page state and hands the top-level elements to drawElement, which
 * chooses a method by element name; drawCanvas calls back into it for the children, so matrix,
 * resource dictionary and link pass down the tree. drawPath resolves its attributes first, then
 * pushes the clip, fills, strokes and pops the clip. A method that pushes a clip must also pop it,
 * since the device keeps a single stack for the page. Link areas are gathered while drawing and
 * reach the device only at the end.
 */
#include "xps/XpsPageReader.h"

#include "core/gfx_memory.h"
#include "core/gfx_string.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_stroke.h"
#include "xps/XmlReader.h"
#include "xps/XpsDocument.h"
#include "xps/XpsMarkup.h"
#include "xps/XpsPackage.h"
#include "xps/XpsPageDevice.h"

#include <cstdlib>
#include <cstring>

namespace {

// The element a property element stands for: its first child.
xml_node_t *propertyChild(xml_node_t *element, const char *name)
{
    // There is no early exit, so with repeated property elements the last one counts, and an empty
    // last one gives null even if an earlier one had a child.
    xml_node_t *found = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (xml_named(c, name))
            found = c->first_child;
    }
    return found;
}

// Keeps a nesting counter raised for one scope.
struct DepthGuard
{
    // A reference to the caller's counter, which must therefore outlive the guard; the destructor
    // lowers it on early returns too.
    int &depth;
    explicit DepthGuard(int &d)
        : depth(d)
    {
        ++depth;
    }
    ~DepthGuard() { --depth; }
};

// Both forms are read into the same matrix, the element after the text. With neither, the matrix
// stays the identity and the element simply takes over its parent's ctm.
gfx_matrix_t elementMatrix(const char *transformText, xml_node_t *transformElement,
                           const gfx_matrix_t &ctm)
{
    gfx_matrix_t t = gfx_identity;
    if (transformText)
        matrix_from_text(transformText, &t);
    if (transformElement)
        matrix_from_element(transformElement, &t);
    return gfx_matrix_concat(t, ctm);
}

} // namespace

XpsPageReader::XpsPageReader(XpsPackage *package, XpsPageDevice *device)
    : m_package(package)
    , m_device(device)
{
}

void XpsPageReader::renderFixedPage(xps_document_t *doc, xps_page_entry_t *page)
{
    // The state is reset before the null check, so a call that draws nothing still leaves no
    // links, images or brush cost from the page before.
    m_doc = doc;
    m_page = page;
    m_depth = 0;
    m_visualDepth = 0;
    m_brushCost = 0;
    m_brushTarget = brush_target_t();
    m_visualStack.clear();
    m_canvasLink.clear();
    m_links.clear();
    m_budgetLogged = false;
    m_selfBrushLogged = false;
    m_images.clear();
    if (!page || !page->tree || !doc)
        return;
    // Restarts the opacity stack with one fully opaque level.
    doc->opacity_top = 0;
    doc->opacity[0] = 1;
    const QByteArray base = xpsPartFolder(page->name);
    xps_resource_t *dict = nullptr;
    // Children are handled in document order, so the page's dictionary serves only the elements
    // that follow it. The first one that reads successfully is kept; after a failure dict is null
    // again and a later one may still be tried.
    for (xml_node_t *c = page->tree->first_child; c; c = c->next_sibling) {
        if (xml_named(c, "FixedPage.Resources")) {
            if (c->first_child && !dict) {
                if (m_package->readResourceDictionary(&dict, base.constData(), c->first_child) != 0)
                    dict = nullptr;
            }
        } else {
            drawElement(gfx_identity, base.constData(), dict, c);
        }
    }
    // The dictionary must last until the final element is drawn, because brushes, clips and
    // geometry are looked up in it during drawing.
    resource_chain_free(dict);
    m_images.clear();
    // Links are added after all drawing, so their shapes come after those of the page's content.
    for (const auto &link : std::as_const(m_links))
        m_device->addLink(link.first, link.second);
    m_links.clear();
}

void XpsPageReader::drawElement(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                                xml_node_t *element)
{
    // Content of visual brushes is drawn once per tile: it counts against the page's budget.
    if (m_visualDepth > 0 && (m_brushCost += kMinTileCost) > kMaxBrushCost)
        return;
    if (xml_named(element, "Path"))
        drawPath(ctm, base, dict, element);
    else if (xml_named(element, "Glyphs"))
        drawGlyphs(ctm, base, dict, element);
    else if (xml_named(element, "Canvas"))
        drawCanvas(ctm, base, dict, element);
}

// Pushes exactly one clip level on every route, so the caller owes exactly one popClip. Text wins
// over an element, and with neither an empty path is pushed. Fill rule 0 means even-odd. The path
// belongs to this method and is freed once the device has taken the clip.
void XpsPageReader::pushClipGeometry(const gfx_matrix_t &ctm, xps_resource_t *dict,
                                     const char *clipText, xml_node_t *clipElement)
{
    int fillRule = 0;
    gfx_path_t *path = nullptr;
    if (clipText)
        path = geometry_parse_mini_language(clipText, &fillRule);
    else if (clipElement)
        path = geometry_read(dict, clipElement, 0, &fillRule);
    else
        path = gfx_path_create();
    m_device->pushClip(path, fillRule == 0, ctm);
    gfx_path_free(path);
}

void XpsPageReader::drawCanvas(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                               xml_node_t *element)
{
    // Nested Canvases recurse through drawElement, so this bounds the stack: one that raises the
    // counter past kMaxNesting is skipped with all its children. The return comes before anything
    // is pushed or allocated.
    DepthGuard guard(m_depth);
    if (m_depth > kMaxNesting)
        return;
    const char *transform = xml_node_attr(element, "RenderTransform");
    const char *clip = xml_node_attr(element, "Clip");
    const char *mask = xml_node_attr(element, "OpacityMask");
    xml_node_t *transformElement = nullptr;
    xml_node_t *clipElement = nullptr;
    xml_node_t *maskElement = nullptr;
    xps_resource_t *own = nullptr;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling) {
        if (xml_named(c, "Canvas.Resources") && c->first_child && !own) {
            if (m_package->readResourceDictionary(&own, base, c->first_child) == 0) {
                // The Canvas's own dictionary goes in front of the inherited one, so its children
                // see both. The caller's dict pointer is unaffected, and siblings of the Canvas do
                // not see these resources.
                own->parent = dict;
                dict = own;
            } else {
                own = nullptr;
            }
        } else if (xml_named(c, "Canvas.Clip")) {
            clipElement = c->first_child;
        } else if (xml_named(c, "Canvas.OpacityMask")) {
            maskElement = c->first_child;
        } else if (xml_named(c, "Canvas.RenderTransform")) {
            transformElement = c->first_child;
        }
    }
    // Resolved only after the whole scan, so the Canvas's own transform and clip can refer to its
    // own resources wherever these stand among the children.
    resource_resolve_attr(dict, &transform, &transformElement, nullptr);
    resource_resolve_attr(dict, &clip, &clipElement, nullptr);
    resource_resolve_attr(dict, &mask, &maskElement, nullptr);
    const gfx_matrix_t m = elementMatrix(transform, transformElement, ctm);
    const bool clipped = clip || clipElement;
    // The clip is placed with m, not ctm: the Canvas's own transform moves its clip along with its
    // content.
    if (clipped)
        pushClipGeometry(m, dict, clip, clipElement);
    // A Canvas's hyperlink covers what its children paint.
    const QByteArray outerLink = m_canvasLink;
    if (const char *link = xml_node_attr(element, "FixedPage.NavigateUri"))
        m_canvasLink = link;
    for (xml_node_t *c = element->first_child; c; c = c->next_sibling)
        drawElement(m, base, dict, c);
    // Restored so that siblings drawn after this Canvas do not inherit its link.
    m_canvasLink = outerLink;
    if (clipped)
        m_device->popClip();
    resource_chain_free(own);
}

// Records a link for a painted area. The element's own target takes precedence over the Canvas's,
// and an own target that is present but empty cancels the inherited one. Empty areas and content
// of visual brushes, which may repeat per tile, make no link.
void XpsPageReader::noteLink(const xml_node_t *element, const gfx_rect_t &area)
{
    if (m_visualDepth > 0 || area.x1 <= area.x0 || area.y1 <= area.y0)
        return;
    const char *own = xml_node_attr(element, "FixedPage.NavigateUri");
    const QByteArray target = own ? QByteArray(own) : m_canvasLink;
    if (!target.trimmed().isEmpty())
        m_links.append({area, QString::fromUtf8(target.trimmed())});
}

void XpsPageReader::drawPath(const gfx_matrix_t &ctm, const char *base, xps_resource_t *dict,
                             xml_node_t *element)
{
    const char *transform = xml_node_attr(element, "RenderTransform");
    const char *clip = xml_node_attr(element, "Clip");
    const char *data = xml_node_attr(element, "Data");
    const char *fill = xml_node_attr(element, "Fill");
    const char *stroke = xml_node_attr(element, "Stroke");
    const char *mask = xml_node_attr(element, "OpacityMask");
    const char *dashArray = xml_node_attr(element, "StrokeDashArray");
    const char *dashCap = xml_node_attr(element, "StrokeDashCap");
    const char *dashOffset = xml_node_attr(element, "StrokeDashOffset");
    const char *endCap = xml_node_attr(element, "StrokeEndLineCap");
    const char *startCap = xml_node_attr(element, "StrokeStartLineCap");
    const char *lineJoin = xml_node_attr(element, "StrokeLineJoin");
    const char *miterLimit = xml_node_attr(element, "StrokeMiterLimit");
    const char *thickness = xml_node_attr(element, "StrokeThickness");
    xml_node_t *transformElement = propertyChild(element, "Path.RenderTransform");
    xml_node_t *maskElement = propertyChild(element, "Path.OpacityMask");
    xml_node_t *clipElement = propertyChild(element, "Path.Clip");
    xml_node_t *fillElement = propertyChild(element, "Path.Fill");
    xml_node_t *strokeElement = propertyChild(element, "Path.Stroke");
    xml_node_t *dataElement = propertyChild(element, "Path.Data");
    // Fill and stroke each get a writable copy of the base folder, so resolving one brush cannot
    // change the folder used for the other.
    char fillBase[1024];
    char strokeBase[1024];
    gfx_copy_string(fillBase, base, sizeof(fillBase));
    gfx_copy_string(strokeBase, base, sizeof(strokeBase));
    resource_resolve_attr(dict, &data, &dataElement, nullptr);
    resource_resolve_attr(dict, &clip, &clipElement, nullptr);
    resource_resolve_attr(dict, &transform, &transformElement, nullptr);
    resource_resolve_attr(dict, &fill, &fillElement, fillBase);
    resource_resolve_attr(dict, &stroke, &strokeElement, strokeBase);
    resource_resolve_attr(dict, &mask, &maskElement, nullptr);
    // Nothing has been pushed or allocated yet, so leaving here needs no cleanup.
    if (!data && !dataElement)
        return;

    // A negative value means the brush gave no opacity, and the alpha from the colour text stays.
    float fillAlpha = -1;
    float strokeAlpha = -1;
    // A solid brush is reduced to its colour text and its element cleared, so it takes the plain
    // fillPath route below instead of applyBrush. Without a Color nothing is filled.
    if (xml_named(fillElement, "SolidColorBrush")) {
        fill = xml_node_attr(fillElement, "Color");
        if (const char *o = xml_node_attr(fillElement, "Opacity"))
            fillAlpha = gfx_parse_float(o);
        fillElement = nullptr;
    }
    if (xml_named(strokeElement, "SolidColorBrush")) {
        stroke = xml_node_attr(strokeElement, "Color");
        if (const char *o = xml_node_attr(strokeElement, "Opacity"))
            strokeAlpha = gfx_parse_float(o);
        strokeElement = nullptr;
    }

    gfx_stroke_state_t ss = gfx_stroke_state_default();
    ss.start_cap = line_cap_from_name(startCap);
    ss.dash_cap = line_cap_from_name(dashCap);
    ss.end_cap = line_cap_from_name(endCap);
    // Join 0 also serves a missing or unknown name.
    ss.line_join = 0;
    if (lineJoin && std::strcmp(lineJoin, "Round") == 0)
        ss.line_join = 1;
    else if (lineJoin && std::strcmp(lineJoin, "Bevel") == 0)
        ss.line_join = 2;
    ss.miter_limit = miterLimit ? gfx_parse_float(miterLimit) : 10;
    ss.line_width = thickness ? gfx_parse_float(thickness) : 1;
    ss.dash_phase = 0;
    ss.dash_count = 0;
    // Dash lengths and offset are multiples of the line thickness: with thickness 3, "2 1" becomes
    // 6 and 3, and an offset of 0.5 becomes 1.5. An offset without a dash array has no effect.
    if (dashArray) {
        if (dashOffset)
            ss.dash_phase = gfx_parse_float(dashOffset) * ss.line_width;
        const char *s = dashArray;
        while (*s && ss.dash_count < gfx_max_dash_count) {
            while (*s == ' ')
                ++s;
            // Trailing spaces end the list here; otherwise they would add a dash of length 0.
            if (!*s)
                break;
            ss.dash_list[ss.dash_count++] = gfx_parse_float(s) * ss.line_width;
            while (*s && *s != ' ')
                ++s;
        }
    }

    const gfx_matrix_t m = elementMatrix(transform, transformElement, ctm);
    const bool clipped = clip || clipElement;
    if (clipped)
        pushClipGeometry(m, dict, clip, clipElement);

    int fillRule = 0;
    gfx_path_t *path = data ? geometry_parse_mini_language(data, &fillRule)
                            : geometry_read(dict, dataElement, 0, &fillRule);
    const bool evenOdd = fillRule == 0;
    // Figures that are not filled and segments that are not stroked make the outline to
    // stroke differ from the one to fill.
    gfx_path_t *strokePath = nullptr;
    // Only geometry given as an element is read a second time for stroking; path text uses the
    // same outline for both.
    if ((stroke || strokeElement) && !data && dataElement) {
        int ignored = 0;
        strokePath = geometry_read(dict, dataElement, 1, &ignored);
    }
    const gfx_path_t *outline = strokePath ? strokePath : path;

    gfx_colorspace_t *cs = nullptr;
    float values[32];
    if (fill) {
        color_from_text(fill, &cs, values);
        // The brush's opacity replaces the alpha in values[0] and is not multiplied with it.
        if (fillAlpha >= 0)
            values[0] = fillAlpha;
        context_set_color(m_doc, cs, values);
        m_device->fillPath(path, evenOdd, m, m_doc->colorspace, m_doc->color, m_doc->alpha);
    }
    // Bounds of the unstroked path under m. The link uses them whether or not anything is painted,
    // and the clip does not shrink them.
    gfx_rect_t area = gfx_path_bounds(path, nullptr, m);
    noteLink(element, area);
    // A brush too costly to tile paints the fill or the stroke in one colour instead.
    const brush_target_t outerTarget = m_brushTarget;
    if (fillElement) {
        // A brush fill works by clipping to the path and letting the brush paint across its area.
        m_device->pushClip(path, evenOdd, m);
        m_brushTarget = brush_target_t();
        applyBrush(m, area, fillBase, dict, fillElement);
        m_device->popClip();
    }
    if (stroke) {
        color_from_text(stroke, &cs, values);
        if (strokeAlpha >= 0)
            values[0] = strokeAlpha;
        context_set_color(m_doc, cs, values);
        m_device->strokePath(outline, ss, m, m_doc->colorspace, m_doc->color, m_doc->alpha);
    }
    if (strokeElement) {
        if (!fillElement)
            area = gfx_path_bounds(outline, &ss, m);
        m_brushTarget = brush_target_t();
        // The target points at the local outline and stroke state, so it must not outlive this
        // call; the outer target is put back before the paths are freed.
        m_brushTarget.outline = outline;
        m_brushTarget.stroke = &ss;
        m_brushTarget.matrix = m;
        applyBrush(m, area, strokeBase, dict, strokeElement);
    }
    m_brushTarget = outerTarget;
    gfx_path_free(strokePath);
    gfx_path_free(path);
    if (clipped)
        m_device->popClip();
}
