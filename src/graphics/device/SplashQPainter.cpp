/*
 * Keeps the drawing state of one page while its content is read: the page pixmap, a stack of
 * raster levels with their buffers, and the clip both as a path and as an opacity. beginPage
 * releases what the previous page left and sets everything up; each clip, group or mask is then a
 * level that popLevel undoes, innermost first. The clip stacks and the raster stack are separate,
 * and the push record says which of them a level touched. Several predicates read these stacks to
 * decide whether content becomes an editable shape or pixels, and markContent tracks where pixels
 * were drawn.
 */
#include "graphics/device/SplashQPainter.h"

#include "core/DebugLog.h"
#include "graphics/device/PageRotation.h"
#include "graphics/device/ShapeSink.h"
#include "graphics/gfx_edge.h"
#include "graphics/gfx_object.h"
#include "graphics/gfx_pixmap.h"
#include "graphics/gfx_text_span.h"
#include "pdf/PdfObjectGraph.h"

#include <algorithm>

SplashQPainter::SplashQPainter(QObject *parent)
    : QObject(parent)
{
}

// The text clips are reset only to free their spans; the slot number is passed back unchanged.
SplashQPainter::~SplashQPainter()
{
    freeRasterState();
    resetTextClips(m_pageSlot);
    dropShapeImages();
}

namespace {

// The box is rounded outward, so a page 595.3 wide gets 596 columns. Creation and pagePixmapFits
// share this function, so a pixmap made for a size passes the test for that size.
gfx_irect_t pagePixmapBox(float width, float height)
{
    const gfx_matrix_t page
        = gfx_matrix_concat(gfx_matrix_translate(0, -height), gfx_matrix_scale(1, -1));
    return gfx_rect_round_out(gfx_rect_transform(page, {0, 0, width, height}));
}

} // namespace

// Tells whether a pixmap can serve again for a page of this size: plain device RGB with alpha (n
// of 4), no mask, and exactly the same box. A null pixmap does not fit.
bool SplashQPainter::pagePixmapFits(const gfx_pixmap_t *pixels, float width, float height)
{
    if (!pixels)
        return false;
    const gfx_irect_t box = pagePixmapBox(width, height);
    const gfx_irect_t have = gfx_pixmap_box(pixels);
    return pixels->mask == nullptr && pixels->n == 4
        && pixels->colorspace == gfx_colorspace_device_rgb() && have.x0 == box.x0
        && have.y0 == box.y0 && have.x1 == box.x1 && have.y1 == box.y1;
}

void SplashQPainter::clearPagePixmap(gfx_pixmap_t *pixels)
{
    gfx_pixmap_clear_with_value(pixels, 255);
}

// The start for a page that is to be laid on white later by putPagePixmapOnPaper; clearPagePixmap
// starts with the white already there.
void SplashQPainter::clearPagePixmapTransparent(gfx_pixmap_t *pixels)
{
    gfx_pixmap_clear(pixels);
}

void SplashQPainter::putPagePixmapOnPaper(gfx_pixmap_t *pixels)
{
    if (!pixels || pixels->n < 1)
        return;
    // Premultiplied samples over white: each colour gains the paper's share, 255 - alpha.
    const int n = pixels->n;
    // Widened before multiplying, so the pixel count of a large pixmap does not overflow an int.
    const long long count = (long long)pixels->w * pixels->h;
    unsigned char *p = pixels->samples;
    for (long long i = 0; i < count; ++i, p += n) {
        // For a half-covered red pixel (128, 0, 0, alpha 128) the share is 127, which gives (255,
        // 127, 127). The clamp below matters when a colour sample is larger than its alpha.
        const int paper = 255 - p[n - 1];
        for (int k = 0; k < n - 1; ++k)
            p[k] = static_cast<unsigned char>(std::min(255, p[k] + paper));
        p[n - 1] = 255;
    }
}

// Returns an opaque white pixmap that the caller owns, or null. beginPage accepts the null and
// then works with an empty scissor.
gfx_pixmap_t *SplashQPainter::createPagePixmap(float width, float height)
{
    gfx_pixmap_t *pix
        = gfx_pixmap_create_for_box(gfx_colorspace_device_rgb(), pagePixmapBox(width, height));
    if (pix)
        clearPagePixmap(pix);
    else
        debugLog("SplashQPainter::createPagePixmap: no page pixmap; nothing is rasterised");
    return pix;
}

void SplashQPainter::beginPage(gfx_pixmap_t *pagePixmap, const gfx_rect_t &rect, int rotation)
{
    freeRasterState();
    m_hiddenContent = false;
    m_refusedLayer.reset();
    m_contentLayer.reset();
    m_raster = new gfx_raster_state_t();
    m_raster->edges = gfx_edge_list_create();
    // The painter takes a reference of its own, so the caller keeps and drops its own separately.
    // The raster state's dest borrows this one without another keep, which is why freeRasterState
    // drops the page pixmap just once.
    m_pagePixmap = pagePixmap ? gfx_object_keep(pagePixmap) : nullptr;
    m_raster->dest = m_pagePixmap;
    m_raster->scissor = m_pagePixmap ? gfx_pixmap_box(m_pagePixmap) : gfx_empty_irect;

    m_pageMatrix = gfx_matrix_concat(gfx_matrix_translate(0, -rect.y1), gfx_matrix_scale(1, -1));
    m_pageWidth = double(rect.x1) - rect.x0;
    m_pageHeight = double(rect.y1) - rect.y0;
    // Has to come before m_pushes is emptied only in the sense that it walks those records; it
    // also refreshes the cached clip from m_running, which still holds the previous page's clips
    // at this point.
    resetTextClips(m_pageSlot);
    m_clipStates.clear();
    m_running.clear();
    m_pushes.clear();
    m_maskDefinitions.clear();
    m_maskValues.clear();
    m_tiles.clear();
    m_tiling = 0;
    m_rotation = rotation;
    m_inMask = m_maskApplied = m_imageMaskClipped = m_rasterised = false;
    m_annotationMode = false;
    m_highlight = 0;
    m_annotNumber = -1;
    // The cached clip may still be the one refreshed from the previous page's stack above, so it
    // is set to the unclipped state by hand.
    m_clipVisible = true;
    m_clipAlpha = 1;
    m_currentClipPath = QPainterPath();
}

void SplashQPainter::resetTextClips(int pageSlot)
{
    m_pageSlot = pageSlot;
    while (!m_textClips.empty()) {
        gfx_text_span_free(m_textClips.back().span);
        m_textClips.pop_back();
    }
    // The spans these counts stood for are gone. A count left at 2 would make popLevel free two
    // spans added later by other levels.
    for (push_record_t &r : m_pushes)
        r.textClips = 0;
    updateClipPath();
}

void SplashQPainter::freeRasterState()
{
    freePendingClipPaths();
    while (!m_knockouts.empty())
        popKnockout();
    if (m_raster) {
        // Buffers still pushed when the page ends (content that never closed its clips)
        // are released without drawing.
        while (m_raster->depth > 0) {
            // Each entry holds what was current before its push. A non-null dest means the level
            // had a buffer of its own, so the current one is dropped and the outer one put back;
            // scissor levels have a null dest and leave it alone.
            const gfx_raster_entry_t e = gfx_raster_pop_entry(m_raster);
            if (e.dest) {
                gfx_pixmap_drop(m_raster->dest);
                m_raster->dest = e.dest;
            }
            // A level that kept the outer shape buffer has the same pointer here, and dropping it
            // would release the outer level's buffer.
            if (m_raster->shape != e.shape) {
                gfx_pixmap_drop(m_raster->shape);
                m_raster->shape = e.shape;
            }
            gfx_pixmap_drop(e.mask);
            gfx_edge_list_free(e.edges);
        }
        gfx_edge_list_free(m_raster->edges);
        delete m_raster;
        m_raster = nullptr;
    }
    // The list holds bare pointers to buffers that are now released; a later buffer at the same
    // address would otherwise pass for a hidden one.
    m_hiddenBuffers.clear();
    if (m_pagePixmap) {
        gfx_pixmap_drop(m_pagePixmap);
        m_pagePixmap = nullptr;
    }
}

int SplashQPainter::rasterDepth() const
{
    return m_raster ? m_raster->depth : 0;
}

// Compares size only, not position, and a larger buffer counts as well.
bool SplashQPainter::pageSized(const gfx_pixmap_t *pix) const
{
    return pix && pix->w >= gfx_float_to_int_saturated(m_pageWidth)
        && pix->h >= gfx_float_to_int_saturated(m_pageHeight);
}

// Only the innermost definition is looked at, and a null entry stands for a refused one.
bool SplashQPainter::drawingDisabled() const
{
    // Content of a soft mask whose definition the full raster stack refused has nowhere to
    // go: it must neither reach the page nor become shapes.
    return !m_maskDefinitions.empty() && !m_maskDefinitions.back();
}

// beginPage resets or empties every condition here except m_rasterOnly, which carries over from
// page to page.
bool SplashQPainter::forceRaster() const
{
    // A cell that repeats is drawn into its buffer, which is tiled when the cell ends.
    // So is everything inside a knockout group with a buffer: its elements knock each other
    // out there.
    return m_rasterOnly || m_inMask || m_tiling > 0 || !m_knockouts.empty();
}

// An empty clip path while clip states exist means that the path cannot express the clip, or that
// nothing is left of it, so a shape could not carry it. In the annotation pass none of the three
// conditions counts.
bool SplashQPainter::editModeForPath() const
{
    const bool clipOk = m_clipStates.empty() || !m_currentClipPath.isEmpty() || m_annotationMode;
    const bool maskOk = !(m_inMask || m_maskApplied || m_imageMaskClipped) || m_annotationMode;
    return clipOk && maskOk && (m_annotationMode || !blendInsideIsolatedGroup());
}

bool SplashQPainter::blendLevelKept() const
{
    if (m_pushes.empty())
        return false;
    const push_record_t &rec = m_pushes.back();
    return rec.kind == push_record_t::Group && rec.blendMode != 0 && rec.keptSource;
}

// The innermost group with a blend mode decides: inside a normal group nested in a blended one,
// the outer group's mode is returned.
int SplashQPainter::shapeBlendMode() const
{
    for (auto it = m_pushes.rbegin(); it != m_pushes.rend(); ++it) {
        if (it->kind == push_record_t::Group && it->blendMode != 0)
            return it->blendMode;
    }
    return 0;
}

// Finds the innermost blended group, then searches only the levels around it for an isolated group
// with a buffer. There the blend must see that group's buffer alone, whereas a shape would blend
// with the whole page below. The blended group's own isolation does not count.
bool SplashQPainter::blendInsideIsolatedGroup() const
{
    auto it = m_pushes.rbegin();
    while (it != m_pushes.rend() && !(it->kind == push_record_t::Group && it->blendMode != 0))
        ++it;
    if (it == m_pushes.rend())
        return false;
    for (++it; it != m_pushes.rend(); ++it) {
        if (it->kind == push_record_t::Group && it->isolated && it->rasterEntry)
            return true;
    }
    return false;
}

// The result points into m_hiddenBuffers, so it holds only until that list changes. A null buffer
// matches nothing.
const SplashQPainter::hidden_buffer_t *
SplashQPainter::hiddenBuffer(const gfx_pixmap_t *buffer) const
{
    for (const hidden_buffer_t &h : m_hiddenBuffers) {
        if (buffer && h.buffer == buffer)
            return &h;
    }
    return nullptr;
}

// Hidden content may still draw into a buffer that was itself opened in hidden content. Anywhere
// else it is refused, and the call has a side effect: the first layer refused inside a buffer
// other than the page is remembered.
bool SplashQPainter::hiddenDrawingRefused()
{
    if (!m_hiddenContent || (m_raster && hiddenBuffer(m_raster->dest)))
        return false;
    // Refused inside a buffer that shows (a group or soft mask opened in visible content):
    // the picture of that buffer may still keep the XObject painted there as read.
    if (m_raster && m_raster->dest && m_raster->dest != m_pagePixmap && !m_refusedLayer)
        m_refusedLayer = m_contentLayer;
    return true;
}

// Removes the entry and returns its layer. The separate flag is needed because a listed buffer may
// have a null layer, which the return value alone cannot tell from a buffer that was not listed.
std::shared_ptr<const pdf_layer_t> SplashQPainter::takeHiddenBuffer(const gfx_pixmap_t *buffer,
                                                                    bool *was)
{
    *was = false;
    for (auto it = m_hiddenBuffers.begin(); it != m_hiddenBuffers.end(); ++it) {
        if (buffer && it->buffer == buffer) {
            std::shared_ptr<const pdf_layer_t> layer = it->layer;
            m_hiddenBuffers.erase(it);
            *was = true;
            return layer;
        }
    }
    return nullptr;
}

// Gives the shapes added during the scope another layer, and the destructor puts the current one
// back. When both layers are the same, m_sink stays null and neither call is made.
SplashQPainter::ShapeLayerScope::ShapeLayerScope(ShapeSink *sink,
                                                 const std::shared_ptr<const pdf_layer_t> &layer,
                                                 const std::shared_ptr<const pdf_layer_t> &current)
    : m_sink(sink && layer != current ? sink : nullptr)
    , m_current(current)
{
    if (m_sink)
        m_sink->setShapeLayer(layer);
}

SplashQPainter::ShapeLayerScope::~ShapeLayerScope()
{
    if (m_sink)
        m_sink->setShapeLayer(m_current);
}

void SplashQPainter::markContent()
{
    // Raster drawing stays within the scissor.
    markContent(m_raster ? m_raster->scissor : gfx_empty_irect);
}

void SplashQPainter::markContent(const gfx_irect_t &box)
{
    // Set and counted even without a raster state; popLevel compares the counter to learn whether
    // anything was drawn inside a level.
    m_rasterised = true;
    ++m_rasterMarks;
    gfx_raster_state_t *rs = m_raster;
    if (!rs)
        return;
    // The box grows to the union with earlier content: 10..20 followed by 15..40 gives 10..40. A
    // new box that is empty after clipping to the buffer leaves the old one as it is.
    gfx_irect_t b = rs->dest ? gfx_irect_intersect(box, gfx_pixmap_box(rs->dest)) : box;
    if (rs->content && rs->contentBox.x0 < rs->contentBox.x1
        && rs->contentBox.y0 < rs->contentBox.y1) {
        if (b.x0 < b.x1 && b.y0 < b.y1)
            b = {std::min(b.x0, rs->contentBox.x0), std::min(b.y0, rs->contentBox.y0),
                 std::max(b.x1, rs->contentBox.x1), std::max(b.y1, rs->contentBox.y1)};
        else
            b = rs->contentBox;
    }
    rs->contentBox = b;
    rs->content = true;
    // Stays at the shape count of the first drawing into this buffer, so it tells how many shapes
    // came before its pixels. A new buffer starts at -1.
    if (rs->contentShapes < 0)
        rs->contentShapes = m_shapesAdded;
}

void SplashQPainter::updateClipPath()
{
    if (m_running.empty()) {
        m_currentClipPath = QPainterPath();
        m_clipVisible = true;
        m_clipAlpha = 1;
        return;
    }
    const clip_running_t &r = m_running.back();
    m_currentClipPath = r.turned;
    m_clipVisible = r.visible;
    m_clipAlpha = r.alpha;
}

// Each running entry already combines all levels below it, so a pop needs no recomputing.
// Opacities multiply: 0.5 inside 0.5 gives 0.25. An empty path adds no outline and inherits the
// one before; once an intersection comes out empty, visible stays false for the levels inside it.
void SplashQPainter::pushClipState(float alpha, const QPainterPath &path)
{
    m_clipStates.push_back({alpha, path});
    clip_running_t r;
    if (m_running.empty()) {
        r.path = path;
        r.alpha = alpha;
        r.visible = true;
    } else {
        const clip_running_t &prev = m_running.back();
        r.alpha = prev.alpha * alpha;
        r.visible = prev.visible;
        if (path.isEmpty()) {
            r.path = prev.path;
        } else {
            r.path = path.intersected(prev.path);
            if (r.path.isEmpty())
                r.visible = false;
        }
    }
    // The page rotation is applied to a copy, because the next level's path arrives unturned and
    // must be intersected with an unturned one.
    r.turned = r.path;
    rotatePainterPath(m_pageHeight, m_pageWidth, m_rotation, r.turned);
    m_running.push_back(std::move(r));
    updateClipPath();
}

// pushClipState grows both stacks together, so testing one of them covers both.
void SplashQPainter::popClipState()
{
    if (m_clipStates.empty())
        return;
    m_clipStates.pop_back();
    m_running.pop_back();
    updateClipPath();
}

// Saves the current raster state in a new entry and installs the level's own. m_raster must exist.
// A scissor level keeps drawing into the same buffer, so its content tracking continues; any other
// kind starts with a new destination and no content.
bool SplashQPainter::pushRasterEntry(int kind, gfx_pixmap_t *mask, gfx_pixmap_t *newDest,
                                     gfx_pixmap_t *newShape, const gfx_irect_t &scissor,
                                     float alpha, int luminosity, int blend)
{
    gfx_raster_state_t *rs = m_raster;
    // Entries are not removed when the depth falls, so a slot may hold values of an earlier level.
    // That is why the fields are all assigned again below.
    if (rs->depth == int(rs->entries.size()))
        rs->entries.emplace_back();
    gfx_raster_entry_t &e = rs->entries[size_t(rs->depth++)];
    if (kind != gfx_raster_scissor)
        ++rs->buffers;
    e.kind = kind;
    e.scissor = rs->scissor;
    e.mask = mask;
    e.shape = rs->shape;
    e.blend = rs->blend;
    e.luminosity = luminosity;
    e.alpha = alpha;
    e.content = rs->content;
    e.contentBox = rs->contentBox;
    e.contentShapes = rs->contentShapes;
    e.shared = false;
    e.edges = nullptr;
    e.evenOdd = 0;
    e.maskBox = gfx_empty_irect;
    e.dest = nullptr;
    rs->scissor = scissor;
    rs->blend = blend;
    if (kind != gfx_raster_scissor) {
        e.dest = rs->dest;
        rs->dest = newDest;
        rs->shape = newShape;
        rs->content = false;
        rs->contentBox = gfx_empty_irect;
        rs->contentShapes = -1;
        // A buffer of its own pushed in hidden content belongs to that content's layer.
        if (m_hiddenContent && newDest && newDest != e.dest)
            m_hiddenBuffers.push_back({newDest, m_contentLayer});
    }
    return true;
}

// Undoes the innermost level whatever its kind, so pushes and pops have to nest strictly. Without
// a level it does nothing.
void SplashQPainter::popLevel()
{
    if (m_pushes.empty())
        return;
    // Has to run while the level is still on the stack, since its depth is the argument.
    if (m_pushes.back().pendingRaster || m_pushes.back().pendingCoverage)
        freePendingClipPaths(m_pushes.size());
    const push_record_t rec = m_pushes.back();
    m_pushes.pop_back();
    if (rec.clipState)
        popClipState();
    for (int i = 0; i < rec.textClips && !m_textClips.empty(); ++i) {
        gfx_text_span_free(m_textClips.back().span);
        m_textClips.pop_back();
    }
    // Whether a soft mask still applies is known before the buffer is popped: a buffer that
    // lands under one must stay pixels of the masked buffer.
    m_maskApplied = false;
    m_imageMaskClipped = false;
    for (const push_record_t &r : m_pushes) {
        if (r.kind == push_record_t::SoftMask && r.rasterEntry)
            m_maskApplied = true;
        if (r.kind == push_record_t::ImageMaskClip && r.rasterEntry)
            m_imageMaskClipped = true;
    }
    m_knockoutMode = 0;
    if (rec.knockout)
        popKnockout();
    m_poppingKind = rec.kind;
    if (rec.rasterEntry) {
        // A picture of the level shows all that was painted inside it only when nothing in
        // it became a shape of its own.
        if (rec.keptSource && rec.shapesBefore == m_shapesAdded
            && (rec.marksBefore < 0 || rec.marksBefore == m_rasterMarks))
            m_poppedSource = rec.keptSource;
        // For the test below, a level that began at 4 shapes must now stand at 5, with the last
        // image shape being number 5 and no pixels in the buffer.
        m_poppedUsed = false;
        // A group whose one painting became an image shape of its own (an image under a
        // blend mode) leaves that shape to show it: the shape keeps the source instead.
        if (rec.kind == push_record_t::Group && rec.keptSource && m_raster && !m_raster->content
            && m_shapesAdded == rec.shapesBefore + 1 && m_lastImageShape.at == m_shapesAdded
            && !m_lastImageShape.image.isNull()
            && (m_clipStates.empty() || !m_currentClipPath.isEmpty())) {
            // The group's box is off the stack: what clips now is the file's clip.
            auto kept = std::make_shared<pdf_shading_source_t>(*rec.keptSource);
            // Changes go to a copy, since the kept source is shared. The cache key ties it to this
            // very image: Qt gives a modified image another key.
            kept->rect = m_lastImageShape.rect;
            kept->imageKey = m_lastImageShape.image.cacheKey();
            kept->clipped = !m_clipStates.empty();
            kept->clip = kept->clipped ? m_currentClipPath : QPainterPath();
            m_document->setShadingSource(m_pageSlot, m_lastImageShape.image, std::move(kept));
            // The shape has taken the source, so the buffer popped next must not claim it too.
            m_poppedSource = nullptr;
        }
        popRasterLevel();
        // A source that no picture took up passes to the enclosing level, provided the buffer
        // landed on an empty one. It is cleared afterwards so that the next pop does not find it.
        if (m_poppedSource && !m_poppedUsed && m_poppedOntoEmpty)
            handSourceUp(m_poppedSource);
        m_poppedSource = nullptr;
    }
}

void SplashQPainter::popClip()
{
    // A cell being recorded needs the pop among its calls as well, or replaying them would leave
    // the clip in force.
    if (recordingCell())
        recordCellCall(3, nullptr, false, gfx_identity, nullptr, nullptr, nullptr, 1);
    popLevel();
}

void SplashQPainter::endGroup()
{
    popLevel();
}
