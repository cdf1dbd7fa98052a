// Shading dictionaries into the graphics core's shading records: axial and radial
// shadings keep their geometry and a colour table; function-based shadings and meshes
// become triangles.
#include "core/DebugLog.h"
#include "graphics/device/SplashQPainter.h"
#include "graphics/gfx_function.h"
#include "graphics/gfx_shading.h"
#include "interpreter/QPDFParser.h"
#include "interpreter/ResolvedObject.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Triangles one mesh shading may add; a mesh that asks for more is cut there.
constexpr long long maxMeshTriangles = 262144;

// Adds vertices to a shading and counts its triangles against the budget.
struct MeshBuilder
{
    // Borrowed: the builder takes no reference of its own, so the shading must outlive it.
    gfx_shading_t *shading;
    long long triangles = 0;
    // Set by the first refusal and not cleared again; the build loops test it so that they stop
    // reading data whose triangles would be dropped.
    bool full = false;

    // Adds a triangle whole or not at all, so the shading's vertices stay in groups of three.
    // Callers ignore the result and look at full instead.
    bool add(const gfx_vertex_t &a, const gfx_vertex_t &b, const gfx_vertex_t &c)
    {
        if (full)
            return false;
        // The message appears once per builder, because full makes later calls return before this
        // test.
        if (triangles >= maxMeshTriangles) {
            debugLog("QPDFParser::loadShading: mesh has too many triangles, cut");
            full = true;
            return false;
        }
        // If the second or third vertex is refused, the ones already added are taken back by
        // restoring the length. A leftover vertex would shift the grouping of those that follow.
        const int before = shading->mesh_len;
        if (!gfx_shading_add_vertex(shading, a) || !gfx_shading_add_vertex(shading, b)
            || !gfx_shading_add_vertex(shading, c)) {
            shading->mesh_len = before;
            full = true;
            return false;
        }
        ++triangles;
        return true;
    }
};

// Mesh data: vertices and flags read bit by bit.
struct MeshReader
{
    // The reader and the parameters are both borrowed and must live as long as this object.
    // Reading moves the reader's position, so the order of the calls below is the order of the
    // fields in the data.
    pdf_content_reader_t *reader;
    const pdf_mesh_params_t &params;
    // Number of colour values read per vertex; it must not exceed 32, the size of the cMin and
    // cMax tables that color() indexes.
    int values; // 1 (t) or the colour space's n

    // Looks at whole unread bytes and not at bits left over in the current one, so the loops align
    // before they test it again.
    bool more() const { return reader->position < reader->length; }
    // Vertices and patches start on a byte boundary: the bits left in the current byte
    // after one are padding.
    void align() { reader->bitCount = 0; }

    // On a failed read the caller's value is left as it was.
    bool flag(int *value)
    {
        uint32_t v = 0;
        if (!pdf_content_reader_read_bits(reader, params.bitsPerFlag, &v))
            return false;
        *value = int(v);
        return true;
    }
    // Maps a raw integer linearly so that 0 gives lo and the largest value of that width gives hi.
    // With 8 bits and a range of -1 to 1, 255 gives 1 and 51 gives 51 * 2 / 255 - 1 = -0.6. The
    // sum is done in double because a 32-bit raw value has more digits than a float holds, and
    // bits must be at least 1 or the divisor is 0.
    static float scale(uint32_t raw, int bits, float lo, float hi)
    {
        const double max = double((1ULL << bits) - 1);
        return float(double(raw) * (double(hi) - double(lo)) / max + double(lo));
    }
    // Both coordinates are read before either is stored, so data ending between them leaves the
    // point untouched.
    bool point(gfx_point_t *p)
    {
        uint32_t x = 0, y = 0;
        const int bits = params.bitsPerCoordinate;
        if (!pdf_content_reader_read_bits(reader, bits, &x)
            || !pdf_content_reader_read_bits(reader, bits, &y))
            return false;
        p->x = scale(x, bits, params.xMin, params.xMax);
        p->y = scale(y, bits, params.yMin, params.yMax);
        return true;
    }
    // Can leave the first components written when the data ends midway; callers give up the whole
    // vertex or patch then.
    bool color(float *c)
    {
        for (int k = 0; k < values; ++k) {
            uint32_t raw = 0;
            if (!pdf_content_reader_read_bits(reader, params.bitsPerComponent, &raw))
                return false;
            c[k] = scale(raw, params.bitsPerComponent, params.cMin[k], params.cMax[k]);
        }
        return true;
    }
    // Coordinates come before colour in the data, and the position is stored once both have been
    // read.
    bool vertex(gfx_vertex_t *v)
    {
        gfx_point_t p {};
        if (!point(&p) || !color(v->c))
            return false;
        v->x = p.x;
        v->y = p.y;
        return true;
    }
};

// Fills the parameters so that the readers need no checks of their own: the bit widths end up
// between 1 and 32, and a missing or short Decode leaves the range 0 to 1 for coordinates and
// components.
void readMeshParams(PdfParser *parser, PdfObject *dict, pdf_mesh_params_t *params)
{
    *params = {};
    params->xMax = params->yMax = 1.0f;
    for (int k = 0; k < 32; ++k)
        params->cMax[k] = 1.0f;
    // A missing key or one that is not a number gives 0, which the corrections at the end turn
    // into a usable value.
    auto intKey = [&](const char *key) {
        ResolvedObject v(parser, PdfObject::Lookup(dict, key));
        return v.get() && v.get()->IsNumber() ? gfx_float_to_int_saturated(v.get()->NumberOf()) : 0;
    };
    params->verticesPerRow = intKey("VerticesPerRow");
    params->bitsPerFlag = intKey("BitsPerFlag");
    params->bitsPerCoordinate = intKey("BitsPerCoordinate");
    params->bitsPerComponent = intKey("BitsPerComponent");
    ResolvedObject decode(parser, PdfObject::Lookup(dict, "Decode"));
    // At least six numbers are needed: two pairs for x and y and one for the first component.
    if (decode.isArray() && decode.length() > 5) {
        params->xMin = decode.number(0);
        params->xMax = decode.number(1);
        params->yMin = decode.number(2);
        params->yMax = decode.number(3);
        // A pair is taken when its upper number exists. With 10 entries k runs over 0, 1 and 2,
        // reading indices 4 to 9; components beyond that keep 0 to 1.
        for (int k = 0; k < 32 && 5 + 2 * k < decode.length(); ++k) {
            params->cMin[k] = decode.number(4 + 2 * k);
            params->cMax[k] = decode.number(5 + 2 * k);
        }
    }
    // A lattice row of fewer than two vertices has no cell to split into triangles.
    params->verticesPerRow = std::max(params->verticesPerRow, 2);
    // Widths outside the listed sets, including the 0 of an absent key, become 8. This keeps them
    // within what pdf_content_reader_read_bits accepts and keeps the divisor in scale() above 0.
    const int f = params->bitsPerFlag;
    if (f != 2 && f != 4 && f != 8)
        params->bitsPerFlag = 8;
    const int c = params->bitsPerCoordinate;
    if (c != 1 && c != 2 && c != 4 && c != 8 && c != 12 && c != 16 && c != 24 && c != 32)
        params->bitsPerCoordinate = 8;
    const int v = params->bitsPerComponent;
    if (v != 1 && v != 2 && v != 4 && v != 8 && v != 12 && v != 16)
        params->bitsPerComponent = 8;
}

// Keeps the last triangle in a, b, c and makes the next from it. After A, B, C, a vertex D with
// flag 1 gives B, C, D, and with flag 2 gives A, C, D. Data that ends inside a vertex ends the
// mesh, with the triangles made so far kept.
void buildFreeForm(MeshReader &in, MeshBuilder &out)
{
    gfx_vertex_t a {}, b {}, c {}, v {};
    bool haveTriangle = false;
    while (in.more() && !out.full) {
        int flag = 0;
        if (!in.flag(&flag) || !in.vertex(&v))
            return;
        in.align();
        // Flag 0 starts afresh and needs two more vertices. Their flags are still read, because
        // they take up bits in the data, but their values do not matter.
        if (flag == 0) {
            int ignored = 0;
            a = v;
            if (!in.flag(&ignored) || !in.vertex(&b))
                return;
            in.align();
            if (!in.flag(&ignored) || !in.vertex(&c))
                return;
            in.align();
            haveTriangle = true;
        } else if ((flag == 1 || flag == 2) && haveTriangle) {
            // A flag that continues a triangle needs one before it; without one the
            // vertex is dropped.
            if (flag == 1)
                a = b;
            // The old c becomes b for both flags; they differ in whether a is kept or replaced by
            // the old b. That replacement must come first, since b is overwritten here.
            b = c;
            c = v;
        } else {
            // The vertex has already been read, so the loop moves on and cannot stick here.
            continue;
        }
        out.add(a, b, c);
    }
}

// Reads vertices row by row, without flags, and joins neighbouring rows. With 3 vertices per row,
// two rows enclose 2 cells and give 4 triangles. An incomplete last row adds nothing.
void buildLattice(MeshReader &in, MeshBuilder &out)
{
    const int perRow = in.params.verticesPerRow;
    // A row longer than the data can hold never completes: nothing to read.
    const long long bitsPerVertex
        = 2LL * in.params.bitsPerCoordinate + (long long)in.values * in.params.bitsPerComponent;
    // The test also bounds the two vectors below by the size of the data, as VerticesPerRow comes
    // from the file and can be as large as an int. The products are taken in 64 bits so that they
    // do not overflow.
    if ((long long)perRow * bitsPerVertex > (long long)in.reader->length * 8)
        return;
    std::vector<gfx_vertex_t> previous(static_cast<size_t>(perRow));
    std::vector<gfx_vertex_t> current(static_cast<size_t>(perRow));
    bool havePrevious = false;
    while (in.more() && !out.full) {
        for (int i = 0; i < perRow; ++i) {
            if (!in.vertex(&current[size_t(i)]))
                return;
            in.align();
        }
        if (havePrevious) {
            for (int i = 0; i + 1 < perRow; ++i) {
                // The two triangles of a cell share the diagonal from the previous row's right
                // vertex to the current row's left one.
                out.add(previous[size_t(i)], previous[size_t(i + 1)], current[size_t(i)]);
                out.add(previous[size_t(i + 1)], current[size_t(i)], current[size_t(i + 1)]);
            }
        }
        // Swapping avoids copying a row; the old one left in current is overwritten by the next
        // read.
        previous.swap(current);
        havePrevious = true;
    }
}

// Grid positions of the points as a patch lists them: the boundary clockwise from (0, 0),
// then for tensor patches the four inner points.
constexpr int patchOrder[16] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};

// Weighted sum of points. The weights are not normalised, so they must add up to 1 if moving all
// the points is to move the result by the same amount.
gfx_point_t combine(std::initializer_list<std::pair<float, gfx_point_t>> terms)
{
    gfx_point_t r {0, 0};
    for (const auto &t : terms) {
        r.x += t.first * t.second.x;
        r.y += t.first * t.second.y;
    }
    return r;
}

// Inner control points of a Coons patch from its boundary.
void coonsInner(gfx_patch_t &p)
{
    // Row i and column j of the 4 by 4 grid lie at index 4 * i + j, the same layout that
    // patchOrder maps to.
    auto P = [&](int i, int j) { return p.p[4 * i + j]; };
    const float k = 1.0f / 9.0f;
    // The weights add up to (-4 + 6 + 6 - 2 - 2 + 3 + 3 - 1) / 9 = 1. The other three points use
    // the same formula mirrored to their own corner, and since it reads boundary points alone, the
    // order of the four does not matter.
    p.p[5] = combine({{-4 * k, P(0, 0)},
                      {6 * k, P(0, 1)},
                      {6 * k, P(1, 0)},
                      {-2 * k, P(0, 3)},
                      {-2 * k, P(3, 0)},
                      {3 * k, P(3, 1)},
                      {3 * k, P(1, 3)},
                      {-k, P(3, 3)}});
    p.p[6] = combine({{-4 * k, P(0, 3)},
                      {6 * k, P(0, 2)},
                      {6 * k, P(1, 3)},
                      {-2 * k, P(0, 0)},
                      {-2 * k, P(3, 3)},
                      {3 * k, P(3, 2)},
                      {3 * k, P(1, 0)},
                      {-k, P(3, 0)}});
    p.p[9] = combine({{-4 * k, P(3, 0)},
                      {6 * k, P(3, 1)},
                      {6 * k, P(2, 0)},
                      {-2 * k, P(3, 3)},
                      {-2 * k, P(0, 0)},
                      {3 * k, P(0, 1)},
                      {3 * k, P(2, 3)},
                      {-k, P(0, 3)}});
    p.p[10] = combine({{-4 * k, P(3, 3)},
                       {6 * k, P(3, 2)},
                       {6 * k, P(2, 3)},
                       {-2 * k, P(3, 0)},
                       {-2 * k, P(0, 3)},
                       {3 * k, P(0, 2)},
                       {3 * k, P(2, 0)},
                       {-k, P(0, 0)}});
}

// Cubic Bernstein weight i at t. For a given t the four weights add up to 1, and at t = 0 or 1 a
// single one is 1 and the rest are 0, so a patch passes through its corner points.
float bernstein(int i, float t)
{
    const float s = 1.0f - t;
    switch (i) {
    case 0:
        return s * s * s;
    case 1:
        return 3 * t * s * s;
    case 2:
        return 3 * t * t * s;
    default:
        return t * t * t;
    }
}

// Splitting a patch in halves three times in each direction at the midpoints gives the
// sub-patches whose corners are the surface points at u, v = k / 8, with corner colours
// interpolated bilinearly; each sub-patch adds two triangles.
void subdividePatch(const gfx_patch_t &p, int values, MeshBuilder &out)
{
    // Nine samples per direction enclose 8 by 8 cells. Sampling the grid once lets neighbouring
    // cells share the same vertices, so no gaps open between them.
    gfx_vertex_t grid[9][9];
    for (int a = 0; a <= 8; ++a) {
        const float u = a / 8.0f;
        for (int b = 0; b <= 8; ++b) {
            const float v = b / 8.0f;
            gfx_vertex_t &g = grid[a][b];
            g = {};
            for (int i = 0; i < 4; ++i) {
                // u weighs the rows of control points and v the columns, which must agree with the
                // corner order used for the colours below.
                const float bu = bernstein(i, u);
                for (int j = 0; j < 4; ++j) {
                    const float w = bu * bernstein(j, v);
                    g.x += w * p.p[4 * i + j].x;
                    g.y += w * p.p[4 * i + j].y;
                }
            }
            // Corner colours belong to (0, 0), (0, 3), (3, 3) and (3, 0).
            for (int k = 0; k < values; ++k)
                g.c[k] = (1 - u) * (1 - v) * p.color[0][k] + (1 - u) * v * p.color[1][k]
                    + u * v * p.color[2][k] + u * (1 - v) * p.color[3][k];
        }
    }
    // One patch makes 8 * 8 * 2 = 128 triangles, so 2048 patches use up the budget of 262144. If
    // it runs out inside a patch, the remaining calls to add do nothing.
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 8; ++b) {
            const gfx_vertex_t &p00 = grid[a][b], &p03 = grid[a][b + 1];
            const gfx_vertex_t &p30 = grid[a + 1][b], &p33 = grid[a + 1][b + 1];
            out.add(p00, p03, p30);
            out.add(p03, p30, p33);
        }
    }
}

// Reads one patch per turn, completes its 16 control points and hands it to subdividePatch. Flags
// 1 to 3 take an edge and two colours from the patch before, so the patches must be handled in the
// order of the data.
void buildPatches(MeshReader &in, MeshBuilder &out, bool tensor)
{
    const int total = tensor ? 16 : 12;
    gfx_patch_t previous {};
    bool havePrevious = false;
    while (in.more() && !out.full) {
        int flag = 0;
        if (!in.flag(&flag))
            return;
        gfx_patch_t patch {};
        // A shared edge supplies the first 4 points and 2 colours. A Coons patch then reads 8
        // points instead of 12, a tensor patch 12 instead of 16, and both read 2 colours.
        const bool shared = flag >= 1 && flag <= 3;
        const int firstPoint = shared ? 4 : 0;
        const int firstColor = shared ? 2 : 0;
        for (int i = firstPoint; i < total; ++i) {
            if (!in.point(&patch.p[patchOrder[i]]))
                return;
        }
        for (int c = firstColor; c < 4; ++c) {
            if (!in.color(patch.color[c]))
                return;
        }
        in.align();
        // The check comes after the points and colours are read, so that a patch that cannot be
        // used is still consumed and the next one starts at the right byte. A flag above 3 is read
        // at full length, like flag 0.
        if (flag > 3 || (shared && !havePrevious))
            continue;
        if (shared) {
            // The shared edge of the previous patch, walked in the order the new patch
            // starts its boundary: flag 1 the edge (0,3)-(3,3), 2 (3,3)-(3,0), 3 (3,0)-(0,0).
            const int start = 3 * (flag);
            // With flag 3 the start is 9, and positions 9, 10, 11 and 12 % 12 = 0 of the boundary
            // are grid points 12, 8, 4 and 0. The modulo closes the boundary and keeps the walk
            // off the inner points.
            for (int i = 0; i < 4; ++i)
                patch.p[patchOrder[i]] = previous.p[patchOrder[(start + i) % 12]];
            // The colours follow the same edge: flag 1 takes corners 1 and 2, flag 3 takes corners
            // 3 and 0.
            std::copy(previous.color[flag], previous.color[flag] + 32, patch.color[0]);
            std::copy(previous.color[(flag + 1) % 4], previous.color[(flag + 1) % 4] + 32,
                      patch.color[1]);
        }
        // Has to follow the copying of the shared edge, because the inner points are computed from
        // the full boundary.
        if (!tensor)
            coonsInner(patch);
        subdividePatch(patch, in.values, out);
        // Skipped patches do not get here, so a later shared flag refers to the last patch that
        // was drawn.
        previous = patch;
        havePrevious = true;
    }
}

} // namespace

// Reads k bits, highest first, across byte borders. For k = 12 on bytes AB CD (hex), the first
// turn takes 8 bits, giving AB, and the second takes the upper 4 of CD, giving ABC; 4 bits stay
// for the next call. When the data runs out the value is 0 and the bits already taken are not put
// back.
bool pdf_content_reader_read_bits(pdf_content_reader_t *reader, int k, uint32_t *value)
{
    *value = 0;
    if (!reader || k < 1 || k > 32)
        return false;
    uint64_t v = 0;
    int need = k;
    while (need > 0) {
        if (reader->bitCount <= 0) {
            if (reader->position < 0 || reader->position >= reader->length)
                return false;
            reader->bitBuffer = (unsigned char)reader->data[reader->position++];
            reader->bitCount = 8;
        }
        // Takes no more than the current byte still holds, so a turn adds at most 8 bits; the
        // shift brings the highest unread bits to the bottom before the mask removes those already
        // used.
        const int take = std::min(need, int(reader->bitCount));
        const int shift = reader->bitCount - take;
        v = (v << take) | ((uint32_t(reader->bitBuffer) >> shift) & ((1u << take) - 1));
        reader->bitCount -= take;
        need -= take;
    }
    *value = uint32_t(v);
    return true;
}

// Accepts either a pattern dictionary, recognised by its PatternType key, or a shading itself. The
// pattern form brings its own Matrix and points to the shading; the other form uses the identity.
// On success the caller gets the shading in out, on failure out stays null and the result is -1.
int QPDFParser::loadShadingPattern(pdf_content_state_t *state, gfx_shading_t **out,
                                   PdfObject *dictionary)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    ResolvedObject dict(parser, dictionary);
    int result = -1;
    if (dict.get() && PdfObject::Lookup(dict.get(), "PatternType")) {
        ResolvedObject matrix(parser, PdfObject::Lookup(dict.get(), "Matrix"));
        const gfx_matrix_t m = matrix.isArray() && matrix.length() == 6
            ? PdfObject::MatrixOf(matrix.get())
            : gfx_identity;
        ResolvedObject extGState(parser, PdfObject::Lookup(dict.get(), "ExtGState"));
        if (extGState.get() && extGState.get()->IsDictionary()
            && (PdfObject::Lookup(extGState.get(), "CA")
                || PdfObject::Lookup(extGState.get(), "ca")))
            debugLog("shading /CA");
        // The entry is kept unresolved for the calls below, because shadingSource needs the
        // reference itself as the key of its table.
        PdfObject *shading = PdfObject::Lookup(dict.get(), "Shading");
        ResolvedObject shadingResolved(parser, shading);
        if (!shadingResolved.get()) {
            debugLog("error load shading /Shading");
            return -1;
        }
        result = loadShading(state, out, shading, m);
        if (result == 0)
            keepShadingSource(state, *out, shadingSource(parser, shading, true));
    } else {
        result = loadShading(state, out, dictionary, gfx_identity);
        if (result == 0)
            keepShadingSource(state, *out, shadingSource(parser, dictionary, false));
    }
    if (result != 0)
        debugLog("cannot load shading dictionary");
    return result;
}

// Ties a shading to the source it came from for as long as something else uses the shading. The
// list holds a reference of its own, so a count of 1 means that nobody else does. Pruning happens
// on each call, even when there is no source to add.
void QPDFParser::keepShadingSource(pdf_content_state_t *state, gfx_shading_t *shading,
                                   std::shared_ptr<const pdf_shading_source_t> source)
{
    auto &kept = state->shadingSources;
    // Entries whose shading only the list still holds can no longer be painted.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const auto &e) { return e.first.get()->refs <= 1; }),
               kept.end());
    if (shading && source)
        kept.emplace_back(gfx_shading_handle(gfx_object_keep(shading)), std::move(source));
}

// Gives a copy of the shading's objects for devices that ask for sources, and null when none is
// wanted or the copy fails. Callers treat null as nothing to keep, not as an error.
std::shared_ptr<const pdf_shading_source_t>
QPDFParser::shadingSource(PdfParser *parser, PdfObject *entry, bool patternFill)
{
    if (!parser || !entry || !m_device || !m_pageOpen || m_trace || !m_device->wantsImageSources())
        return nullptr;
    std::shared_ptr<const pdf_object_graph_t> graph;
    if (entry->IsReference()) {
        const quint64 key = pdfObjectKey(entry->objectNumber, entry->generation);
        // The lock covers lookup, copying and insertion, so two threads that meet the same shading
        // do not both copy it.
        QMutexLocker lock(&m_shadingSourcesMutex);
        // Object numbers mean something within one document alone, so the table is emptied when
        // the parser's serial number changes.
        if (m_shadingSourcesParser != parser->Serial()) {
            m_shadingSources.clear();
            m_shadingSourcesParser = parser->Serial();
        }
        // The table holds weak pointers: a copy lives while some source uses it, and once it is
        // gone the lock gives null and a new copy is made.
        graph = m_shadingSources.value(key).lock();
        if (!graph) {
            graph = pdfCopyShadingObjectGraph(parser, entry);
            // Drop entries whose copies are gone, so the table does not grow with the file.
            for (auto it = m_shadingSources.begin(); it != m_shadingSources.end();)
                it = it.value().expired() ? m_shadingSources.erase(it) : std::next(it);
            if (graph)
                m_shadingSources.insert(key, graph);
        }
    } else {
        // A shading written in place has no object number to serve as a key, so it is copied each
        // time.
        graph = pdfCopyShadingObjectGraph(parser, entry);
    }
    if (!graph)
        return nullptr;
    auto source = std::make_shared<pdf_shading_source_t>();
    source->shading = std::move(graph);
    source->patternFill = patternFill;
    return source;
}

// Reads what the shading types have in common and leaves the geometry to buildShading. The shading
// created here belongs to this method until it is stored in out, so the failure paths after its
// creation drop it.
int QPDFParser::loadShading(pdf_content_state_t *state, gfx_shading_t **out,
                            PdfObject *shadingObject, const gfx_matrix_t &matrix)
{
    *out = nullptr;
    PdfParser *parser = state->parser;
    ResolvedObject dict(parser, shadingObject);
    if (!dict.get() || !dict.get()->IsDictOrStream()) {
        debugLog("cannot load shading type");
        return -1;
    }
    PdfObject *d = dict.get();
    gfx_shading_t *shading = gfx_shading_create();
    shading->matrix = matrix;
    const int type = PdfObject::IntOf(PdfObject::Lookup(d, "ShadingType"));

    PdfObject *csObject = PdfObject::Lookup(d, "ColorSpace");
    if (!csObject) {
        debugLog("cannot load shading. colorspace is missing");
        gfx_shading_drop(shading);
        return -1;
    }
    if (loadColorSpace(state, &shading->colorspace, csObject) != 0) {
        debugLog("cannot load shading colorspace");
        gfx_shading_drop(shading);
        return -1;
    }
    // The component count decides how many background values and functions are expected, which is
    // why the colour space is loaded first.
    const int n = shading->colorspace->n;
    ResolvedObject background(parser, PdfObject::Lookup(d, "Background"));
    if (background.isArray()) {
        shading->use_background = 1;
        for (int k = 0; k < n && k < 32; ++k)
            shading->background[k] = background.number(k);
    }
    ResolvedObject bbox(parser, PdfObject::Lookup(d, "BBox"));
    if (bbox.isArray() && bbox.length() == 4) {
        const float x0 = bbox.number(0), y0 = bbox.number(1);
        const float x1 = bbox.number(2), y1 = bbox.number(3);
        // Values that are not finite would make min and max depend on argument order, so such a
        // box is ignored. Corners may come in either order: 100 200 0 50 becomes 0 50 100 200.
        if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
            shading->use_bbox = 1;
            shading->bbox
                = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        }
    }

    pdf_function_t *functions[32] = {};
    int functionCount = 0;
    bool ok = true;
    PdfObject *fnObject = PdfObject::Lookup(d, "Function");
    ResolvedObject fnResolved(parser, fnObject);
    if (fnResolved.get() && fnResolved.get()->IsDictOrStream()) {
        ok = loadFunction(state, &functions[0], fnObject);
        functionCount = ok ? 1 : 0;
    } else if (fnResolved.isArray()) {
        const int count = fnResolved.length();
        // An array holds either one function for all the components or one function for each.
        ok = count == 1 || count == n;
        for (int i = 0; ok && i < count; ++i) {
            ok = loadFunction(state, &functions[i], fnResolved.get()->GetItem(i));
            // Counts the functions that were loaded. If the third of three fails the count is 2,
            // and the release loop frees exactly those two.
            functionCount = ok ? i + 1 : i;
        }
    }
    if (!ok)
        debugLog("cannot load shading function");
    if (ok)
        ok = buildShading(state, shading, d, type, functions, functionCount) == 0;
    // The functions are released on success as well: buildShading has by then turned them into a
    // table or into vertex colours.
    for (int i = 0; i < functionCount; ++i)
        pdf_function_release(functions[i]);
    if (!ok) {
        debugLog("cannot load shading type");
        gfx_shading_drop(shading);
        return -1;
    }
    *out = shading;
    return 0;
}

// Returns 0 when the shading is complete and -1 for an unknown type, missing stream data or
// refused geometry; the caller then drops the shading.
int QPDFParser::buildShading(pdf_content_state_t *state, gfx_shading_t *shading, PdfObject *d,
                             int type, pdf_function_t **functions, int functionCount)
{
    PdfParser *parser = state->parser;
    const int n = shading->colorspace->n;
    // Without functions this does nothing, and the colours then come from the data as plain
    // components.
    auto sampleTable = [&](float t0, float t1) {
        if (functionCount == 1)
            gfx_shading_sample_function(shading, functions[0], t0, t1);
        else if (functionCount > 1)
            gfx_shading_sample_functions(shading, functionCount, functions, t0, t1);
    };

    if (type == 1) {
        ResolvedObject domain(parser, PdfObject::Lookup(d, "Domain"));
        float x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        if (domain.isArray() && domain.length() == 4) {
            x0 = domain.number(0);
            x1 = domain.number(1);
            y0 = domain.number(2);
            y1 = domain.number(3);
        }
        ResolvedObject matrix(parser, PdfObject::Lookup(d, "Matrix"));
        const gfx_matrix_t m = matrix.isArray() && matrix.length() == 6
            ? PdfObject::MatrixOf(matrix.get())
            : gfx_identity;
        // The functions are evaluated at the domain coordinates; Matrix moves just the position of
        // the vertex.
        auto corner = [&](float x, float y) {
            gfx_vertex_t v {};
            const gfx_point_t p = gfx_point_transform(m, x, y);
            v.x = p.x;
            v.y = p.y;
            const float in[2] = {x, y};
            if (functionCount == 1) {
                pdf_function_evaluate(functions[0], in, 2, v.c, n);
            } else {
                // One function per colour component.
                for (int j = 0; j < n && j < functionCount; ++j)
                    pdf_function_evaluate(functions[j], in, 2, &v.c[j], 1);
            }
            return v;
        };
        MeshBuilder out {shading};
        // The domain is cut into 32 by 32 cells, 2048 triangles in all, well within the budget. A
        // cell's far edge is computed by the same expression as the next cell's near edge, so
        // neighbours meet exactly.
        for (int i = 0; i < 32 && !out.full; ++i) {
            const float ya = float(i) * (y1 - y0) * 0.03125f + y0;
            const float yb = float(i + 1) * (y1 - y0) * 0.03125f + y0;
            for (int j = 0; j < 32 && !out.full; ++j) {
                const float xa = x0 + float(j) * (x1 - x0) / 32.0f;
                const float xb = x0 + float(j + 1) * (x1 - x0) / 32.0f;
                const gfx_vertex_t a = corner(xa, ya), b = corner(xb, ya);
                const gfx_vertex_t c = corner(xa, yb), e = corner(xb, yb);
                out.add(a, b, c);
                out.add(b, c, e);
            }
        }
        return 0;
    }

    if (type == 2 || type == 3) {
        ResolvedObject coords(parser, PdfObject::Lookup(d, "Coords"));
        ResolvedObject domain(parser, PdfObject::Lookup(d, "Domain"));
        ResolvedObject extend(parser, PdfObject::Lookup(d, "Extend"));
        float t0 = 0, t1 = 1;
        if (domain.isArray() && domain.length() == 2) {
            t0 = domain.number(0);
            t1 = domain.number(1);
        }
        if (extend.isArray() && extend.length() == 2) {
            for (int i = 0; i < 2; ++i) {
                PdfObject *item = extend.get()->GetItem(i);
                // An item that is not a boolean is marked -1, which keeps it distinct from an
                // explicit false.
                shading->extend[i] = item && item->IsBoolean()
                    ? (static_cast<PdfBoolean *>(item)->value ? 1 : 0)
                    : -1;
            }
        }
        sampleTable(t0, t1);
        shading->type = type == 2 ? gfx_shading_axial : gfx_shading_radial;
        // Missing coordinates read as 0.
        auto c = [&](int i) { return i < coords.length() ? coords.number(i) : 0.0f; };
        gfx_vertex_t a {}, b {};
        if (type == 2) {
            a.x = c(0);
            a.y = c(1);
            b.x = c(2);
            b.y = c(3);
        } else {
            // A radial shading has six numbers, x, y and radius for each circle, so the second
            // point starts at index 3 and not at 2 as in the axial case. The radius travels in the
            // first colour slot.
            a.x = c(0);
            a.y = c(1);
            a.c[0] = c(2);
            b.x = c(3);
            b.y = c(4);
            b.c[0] = c(5);
        }
        // The two geometry points are kept as (x, y, r) whatever the colour space.
        const int saved = shading->use_function;
        // The flag is raised for these two calls and then put back, whether they succeed or not,
        // so that it again tells whether a colour table was sampled.
        shading->use_function = 1;
        const bool ok = gfx_shading_add_vertex(shading, a) && gfx_shading_add_vertex(shading, b);
        shading->use_function = saved;
        return ok ? 0 : -1;
    }

    if (type < 4 || type > 7)
        return -1;
    QByteArray data;
    if (!readStreamData(state, d, data))
        return -1;
    pdf_content_reader_t reader;
    // The reader counts in int, so longer data is cut to the largest int.
    reader.set(data.constData(), int(std::min<qsizetype>(data.size(), INT32_MAX)));
    pdf_mesh_params_t params;
    readMeshParams(parser, d, &params);
    // With a function, a vertex carries a single parameter instead of colour components. Its
    // Decode range is therefore the range over which the table is sampled.
    if (functionCount > 0)
        sampleTable(params.cMin[0], params.cMax[0]);
    MeshReader in {&reader, params, functionCount > 0 ? 1 : std::min(n, 32)};
    MeshBuilder out {shading};
    if (type == 4)
        buildFreeForm(in, out);
    else if (type == 5)
        buildLattice(in, out);
    else
        buildPatches(in, out, type == 7);
    // Data that ends early is no error here: the triangles read up to that point are kept.
    return 0;
}
