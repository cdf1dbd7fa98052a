#pragma once

#include "core/gfx_geometry.h"

#include <QByteArray>
#include <QList>

#include <functional>

class PdfObject;
struct gfx_colorspace_t;
struct gfx_edge_list_t;
struct gfx_path_t;
struct gfx_pixmap_t;
struct gfx_shading_t;
struct gfx_stroke_state_t;
struct gfx_text_span_t;

// A recorder of what the content interpreter asks of the drawing device. When one is set
// on the loader, every device forwarder reports its call here as one line ("fill-path
// ctm=[...] box=[...] ..."), counts are kept for a summary, and, when bounds are asked
// for, the union of the marks within the clips is gathered. In list-only mode the run
// loop reports operands and operators instead of running the handlers.
//
// Tests use it in place of a device; the probe prints it.
class ContentTrace
{
public:
    struct Counts
    {
        int ops = 0;
        int paths = 0;
        int text = 0;
        int images = 0;
        int shadings = 0;
        int patterns = 0;
        int forms = 0;
        int groups = 0;
        int masks = 0;
    };

    ContentTrace();
    ~ContentTrace();
    ContentTrace(const ContentTrace &) = delete;
    ContentTrace &operator=(const ContentTrace &) = delete;

    // Lines go to the sink when one is set, else they are kept in lines().
    void setSink(std::function<void(const QByteArray &)> sink) { m_sink = std::move(sink); }
    const QList<QByteArray> &lines() const { return m_lines; }
    void clearLines() { m_lines.clear(); }
    // Whether lines are made at all (a summary alone needs none).
    void setRecordLines(bool on) { m_recordLines = on; }

    void setListOnly(bool on) { m_listOnly = on; }
    bool listOnly() const { return m_listOnly; }

    Counts counts;
    bool stoppedRun = false;

    // Bounds of the marks: page is the area marks are clipped to (user space of the page).
    void enableBounds(const gfx_rect_t &page);
    // False when nothing was marked.
    bool bounds(gfx_rect_t *out) const;

    // Run loop.
    void countOperator(bool text);
    void event(const QByteArray &line);

    // List-only mode.
    void operandNumber(float v);
    void operandName(const QByteArray &name);
    void operandString(const QByteArray &bytes);
    void operandObject(const PdfObject *object);
    void op(const QByteArray &keyword);
    void inlineImage(const PdfObject *dict, int count);
    void stopped(int offset);

    // Device calls.
    void fillPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm,
                  const gfx_colorspace_t *cs, const float *color, float alpha);
    void strokePath(const gfx_path_t *path, const gfx_stroke_state_t &stroke,
                    const gfx_matrix_t &ctm, const gfx_colorspace_t *cs, const float *color,
                    float alpha);
    void clipPath(const gfx_path_t *path, int evenOdd, const gfx_matrix_t &ctm);
    void clipStrokePath(const gfx_path_t *path, const gfx_rect_t *area,
                        const gfx_stroke_state_t &stroke, const gfx_matrix_t &ctm);
    void fillText(const gfx_rect_t &bounds, const gfx_matrix_t &ctm, const gfx_colorspace_t *cs,
                  const float *color, float alpha, int renderMode);
    void clipText(const gfx_text_span_t *span, const gfx_matrix_t &ctm, int accumulate);
    void popClip();
    void fillShading(const gfx_shading_t *shading, const gfx_matrix_t &ctm, float alpha);
    void fillImage(const gfx_pixmap_t *image, const gfx_matrix_t &ctm, float alpha);
    void fillImageMask(const gfx_pixmap_t *mask, const gfx_matrix_t &ctm,
                       const gfx_colorspace_t *cs, const float *color, float alpha);
    void clipImageMask(const gfx_pixmap_t *mask, const gfx_rect_t *area, const gfx_matrix_t &ctm);
    void beginMask(const gfx_rect_t &area, int luminosity, const gfx_colorspace_t *cs,
                   const float *backdrop);
    void endMask();
    void beginGroup(const gfx_rect_t &area, int isolated, int knockout, int blendMode, float alpha);
    void endGroup();
    void beginTile(const gfx_rect_t &area, const gfx_rect_t &cell, float xStep, float yStep,
                   const gfx_matrix_t &ctm);
    void endTile();

    // Number formatting of trace lines: at most 3 decimals, no trailing zeros.
    static QByteArray number(double v);
    static QByteArray matrixText(const gfx_matrix_t &m);
    static QByteArray rectText(const gfx_rect_t &r);
    // An operand object as content syntax (names with #xx escapes, strings in hex).
    static QByteArray objectText(const PdfObject *object);

private:
    void writeLine(const QByteArray &line);
    void pushClip(const gfx_rect_t &box);
    void mark(const gfx_rect_t &box);
    void markWithin(const gfx_rect_t &box, const gfx_rect_t &clip);
    // Device-space bounds of a filled or stroked path, through the edge list.
    gfx_rect_t pathBounds(const gfx_path_t *path, const gfx_stroke_state_t *stroke,
                          const gfx_matrix_t &ctm);

    std::function<void(const QByteArray &)> m_sink;
    QList<QByteArray> m_lines;
    bool m_recordLines = true;
    bool m_listOnly = false;
    QByteArray m_operands;

    bool m_bounds = false;
    gfx_rect_t m_page = {0, 0, 0, 0};
    QList<gfx_rect_t> m_clips; // current clip per pushed level (intersected)
    int m_maskDepth = 0;
    // Tiles being painted: the area each covers (clipped when it began) and whether its
    // cell marked anything. The cell is drawn once in cell space, but the pattern paints
    // the whole area, so a cell with ink marks the area instead.
    struct Tile
    {
        gfx_rect_t area;
        gfx_rect_t clip; // the clip when the tile began
        bool inked = false;
    };
    QList<Tile> m_tiles;
    bool m_marked = false;
    gfx_rect_t m_union = {0, 0, 0, 0};
    gfx_edge_list_t *m_edges = nullptr;
};
