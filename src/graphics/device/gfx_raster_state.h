#pragma once

// The raster side of the page draw device: where raster drawing goes (the destination and
// the shape pixmap, limited to the scissor) and the stack of saved levels that clips,
// transparency groups and soft masks push.

#include "core/gfx_geometry.h"

#include <cstddef>
#include <vector>

struct gfx_edge_list_t;
struct gfx_pixmap_t;

// The most levels the raster stack holds; a push beyond it is refused. Levels that hold no
// pixmap (a narrowed scissor, a clip that keeps only its outline) cost a few bytes each.
inline constexpr int gfx_raster_max_depth = 4096;
// The most levels that hold a pixmap of their own (a buffer or a coverage, each up to the
// size of the page). A clip beyond it shares the buffer below it after that buffer's content
// was composited (see SplashQPainter::flushClipBuffer); a group or soft mask beyond it is
// refused.
inline constexpr int gfx_raster_max_buffers = 96;

// Bit of the blend flags set for every group buffer and masked clip buffer: they are all
// composited as isolated groups. The blend mode sits in the low four bits.
inline constexpr int gfx_raster_isolated = 0x10;
// Bit of the blend flags of a group buffer that began as a copy of what lay below it (a group
// that is not isolated, composited with normal blending and full opacity): its content was
// drawn onto that backdrop, so ending the level puts the buffer back in place.
inline constexpr int gfx_raster_in_place = 0x20;

enum gfx_raster_entry_kind : int {
    gfx_raster_scissor = 0, // only the scissor narrowed
    gfx_raster_masked, // a clip coverage or an applied soft mask over a new buffer
    gfx_raster_group, // a transparency group buffer
    gfx_raster_mask_definition, // a DeviceGray buffer receiving a soft mask's content
};

// One saved level of the raster stack. The pixmaps are owned by the entry while it is on
// the stack: the destination and shape saved here are restored at the pop.
struct gfx_raster_entry_t
{
    int kind; // gfx_raster_entry_kind
    gfx_irect_t scissor; // scissor to restore
    gfx_pixmap_t *dest; // destination to restore; null for a scissor entry
    gfx_pixmap_t *mask; // coverage or soft mask of a masked entry, else null
    gfx_pixmap_t *shape; // shape pixmap to restore
    int blend; // blend flags to restore
    int luminosity; // a mask definition takes luminosity (1) or alpha (0)
    float alpha; // alpha of a transparency group
    bool content; // the destination to restore already held raster content
    gfx_irect_t contentBox; // where that content lies (see gfx_raster_state_t)
    long long contentShapes; // when that content began (see gfx_raster_state_t)
    // A clip level that draws into the buffer below it instead of a buffer of its own: that
    // buffer was empty when the clip began, so masking it in place when the level ends gives
    // the same pixels as compositing a buffer of its own through the coverage. Nested clips
    // then share one buffer rather than clearing and compositing one per level.
    bool shared;
    // A shared clip level keeps its outline instead of a coverage pixmap (mask is null): the
    // coverage is drawn over maskBox only when the level ends, into memory that the next
    // level to end takes again, so deep nests of clips do not hold one coverage per level.
    // Owned by the entry.
    gfx_edge_list_t *edges;
    int evenOdd;
    gfx_irect_t maskBox;
};

// One page's raster state, allocated at page begin and freed at page end.
struct gfx_raster_state_t
{
    gfx_edge_list_t *edges; // owned
    gfx_pixmap_t *dest; // the page pixmap or the innermost pushed buffer
    gfx_pixmap_t *shape; // alpha-only, or null
    gfx_irect_t scissor;
    int depth; // 0 .. gfx_raster_max_depth: levels in use at the start of entries
    int buffers; // levels in use that hold a pixmap (gfx_raster_holds_pixmap)
    int blend; // blend flags of the current level
    bool content; // raster content has been drawn into the current destination
    // A box holding all of that content: outside it the destination is as it was made (a
    // buffer: transparent), so ending its level need only mask or composite this box.
    gfx_irect_t contentBox;
    // In a draw that makes shapes: how many shapes had been made when content first went into
    // the current destination (-1: none yet, or not known). The shapes made since were drawn
    // over that content, so a picture made of the destination goes below them.
    long long contentShapes = -1;
    std::vector<gfx_raster_entry_t> entries; // grows with the deepest nesting seen
};

// A level holds a pixmap unless it only narrowed the scissor or is a shared clip level that
// keeps its outline.
inline bool gfx_raster_holds_pixmap(const gfx_raster_entry_t &e)
{
    return e.kind != gfx_raster_scissor && !(e.shared && !e.mask);
}

// Takes the top level off the stack; what it owns passes to the caller.
inline gfx_raster_entry_t gfx_raster_pop_entry(gfx_raster_state_t *rs)
{
    const gfx_raster_entry_t e = rs->entries[std::size_t(--rs->depth)];
    if (gfx_raster_holds_pixmap(e))
        --rs->buffers;
    return e;
}

// Takes back what a buffer entry saved when its level ends: scissor, destination, shape pixmap,
// blend flags and content flag. The level's own buffer and shape stay with the caller.
inline void gfx_raster_restore_entry(gfx_raster_state_t *rs, const gfx_raster_entry_t &e)
{
    rs->scissor = e.scissor;
    rs->dest = e.dest;
    rs->shape = e.shape;
    rs->blend = e.blend;
    rs->content = e.content;
    rs->contentBox = e.contentBox;
    rs->contentShapes = e.contentShapes;
}
