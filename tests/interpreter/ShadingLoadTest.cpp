// Shading dictionaries into shading records: colour tables, axial and radial geometry,
// function-based grids, and the meshes read bit by bit from their streams.
#include "ColourFixture.h"

#include "graphics/gfx_shading.h"

#include <gtest/gtest.h>

#include <vector>

using colourfixture::File;
using colourfixture::stream;

namespace {

// Holds the shading a load hands back and drops it at the end of the scope. A copy would drop the
// same pointer a second time, so keep it a local that is passed by address of its sh.
struct Loaded
{
    int result = -1;
    gfx_shading_t *sh = nullptr;
    ~Loaded() { gfx_shading_drop(sh); }
    // mesh_len counts floats, and a triangle is three vertices of one stride each. The -1 tells a
    // load that gave no shading from a mesh with no triangles, which gives 0.
    int triangles() const { return sh ? sh->mesh_len / (3 * gfx_shading_vertex_stride(sh)) : -1; }
    // Vertex v of the mesh: x, y, then t or the components.
    const float *vertex(int v) const { return sh->mesh + v * gfx_shading_vertex_stride(sh); }
};

// Packs values of the given bit widths, most significant bit first; `align` pads to a
// byte after every group of that many values (0: never).
QByteArray bits(const std::vector<std::pair<unsigned, int>> &values, int align = 0)
{
    QByteArray out;
    unsigned long long acc = 0;
    int count = 0;
    int inGroup = 0;
    // Writes out whole bytes from the top of the pending bits. Bits already written stay in acc
    // above count and are masked off by 0xFF, so they need no clearing. With `pad` the rest is
    // moved to the top of a last byte: two pending bits 11 become 0xC0.
    auto flush = [&](bool pad) {
        while (count >= 8) {
            out += char((acc >> (count - 8)) & 0xFF);
            count -= 8;
        }
        if (pad && count > 0) {
            out += char((acc << (8 - count)) & 0xFF);
            count = 0;
        }
    };
    for (const auto &[v, w] : values) {
        // The mask keeps a value too large for its width from spilling into its neighbours; 1ULL
        // allows widths of 32. At most seven bits are pending here, so 64 bits are enough. A 2-bit
        // 0 followed by an 8-bit 255 gives the byte 0x3F and leaves two bits, 11.
        acc = (acc << w) | (v & ((1ULL << w) - 1));
        count += w;
        flush(false);
        if (align && ++inGroup == align) {
            flush(true);
            inGroup = 0;
        }
    }
    flush(true);
    return out;
}

// A gray free-form vertex with 8-bit flag, coordinates and component.
std::vector<std::pair<unsigned, int>> v8(unsigned flag, unsigned x, unsigned y, unsigned c)
{
    return {{flag, 8}, {x, 8}, {y, 8}, {c, 8}};
}

// Joins the lists before packing, so padding can occur only at the very end and not between the
// parts.
QByteArray join(std::initializer_list<std::vector<std::pair<unsigned, int>>> parts)
{
    std::vector<std::pair<unsigned, int>> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return bits(all);
}

// With this Decode a coordinate byte stands for itself and a component byte c for c / 255, so the
// meshes below can be written in plain numbers.
const QByteArray meshDict = "/ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                            "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]";

} // namespace

TEST(ShadingLoad, AxialRadialTablesAndExtend)
{
    // Object 5 rises from 0 to 1 and object 6 falls from 1 to 0, so a table built from the wrong
    // function, or in the wrong direction, shows at both ends.
    File f({{5, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
            {6, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"}});
    struct Case
    {
        QByteArray dict;
        int type;
        int extend0, extend1;
        // Expected colours in table rows 0 and 255, one value for each component.
        float first[3], last[3];
    } cases[] = {
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 5 0 R "
         "/Extend [true false] >>",
         gfx_shading_axial,
         1,
         0,
         {0},
         {1}},
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 5 0 R >>",
         gfx_shading_axial,
         0,
         0,
         {0},
         {1}},
        {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 0 0 0 50] /Function 6 0 R "
         "/Extend [1 true] /Domain [0.5 1] >>",
         gfx_shading_radial,
         -1,
         1,
         {0.5f},
         {0}},
        // One function per component: component j from function j.
        {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
         "/Function [5 0 R 6 0 R 5 0 R] >>",
         gfx_shading_axial,
         0,
         0,
         {0, 1, 0},
         {1, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict.constData());
        Loaded l;
        ASSERT_EQ(f.loader.loadShading(f.state.get(), &l.sh, f.parse(c.dict), gfx_identity), 0);
        EXPECT_EQ(l.sh->type, c.type);
        // The radial case writes the number 1 where a boolean belongs and expects -1, so a reader
        // of this field must not take it for a plain 0 or 1.
        EXPECT_EQ(l.sh->extend[0], c.extend0);
        EXPECT_EQ(l.sh->extend[1], c.extend1);
        EXPECT_EQ(l.sh->use_function, 1);
        const int n = l.sh->colorspace->n;
        for (int k = 0; k < n; ++k) {
            // Row 0 belongs to the start of the Domain and row 255 to its end. In the radial case
            // the Domain is [0.5 1] and the function falls from 1 to 0, so row 0 holds 1 - 0.5 =
            // 0.5 and row 255 holds 0.
            EXPECT_NEAR(l.sh->function[0][k], c.first[k], 1e-5) << k;
            EXPECT_NEAR(l.sh->function[255][k], c.last[k], 1e-5) << k;
        }
        // Each row has one more value behind its n components, checked here in a middle row.
        EXPECT_FLOAT_EQ(l.sh->function[128][n], 1.0f);
    }
    Loaded radial;
    ASSERT_EQ(f.loader.loadShading(f.state.get(), &radial.sh,
                                   f.parse("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords "
                                           "[1 2 3 4 5 6] /Function 5 0 R >>"),
                                   gfx_identity),
              0);
    // One function of one output for three components leaves the table at zero.
    EXPECT_FLOAT_EQ(radial.sh->function[255][0], 0.0f);
    // For a radial shading mesh holds the geometry and no triangles: index 5 is the last of the
    // six Coords, the end radius.
    EXPECT_FLOAT_EQ(radial.sh->mesh[5], 6.0f);
}

TEST(ShadingLoad, FailuresAndTheirMessages)
{
    File f({{5, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}});
    struct Case
    {
        QByteArray dict;
        // The whole list is compared, so number and order count: the innermost failure reports
        // first and its callers add their lines after it.
        QStringList log;
    } cases[] = {
        {"<< /ShadingType 2 /Coords [0 0 1 0] /Function 5 0 R >>",
         {"cannot load shading. colorspace is missing", "cannot load shading dictionary"}},
        {"<< /ShadingType 2 /ColorSpace /Foo /Coords [0 0 1 0] >>",
         {"unknown colorspace: Foo", "Error Load ColorSpace", "cannot load shading colorspace",
          "cannot load shading dictionary"}},
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Function << /FunctionType 7 >> >>",
         {"cannot load shading function", "cannot load shading type",
          "cannot load shading dictionary"}},
        {"<< /ShadingType 9 /ColorSpace /DeviceGray >>",
         {"cannot load shading type", "cannot load shading dictionary"}},
        {"<< /PatternType 2 >>", {"error load shading /Shading"}},
        {"<< /PatternType 2 /ExtGState << /ca 0.5 >> /Shading << /ShadingType 4 "
         "/ColorSpace /DeviceGray >> >>",
         {"shading /CA", "cannot load shading type", "cannot load shading dictionary"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dict.constData());
        // Made before the load and anew for each case, so that messages of one case do not reach
        // the list of the next.
        LogCapture log;
        Loaded l;
        // The first four dictionaries are bare shadings, not patterns; their messages show that
        // the pattern loader takes these too.
        EXPECT_EQ(f.loader.loadShadingPattern(f.state.get(), &l.sh, f.parse(c.dict)), -1);
        EXPECT_EQ(LogCapture::lines(), c.log);
    }
    // A shading pattern carries its Matrix to the shading.
    Loaded placed;
    ASSERT_EQ(f.loader.loadShadingPattern(
                  f.state.get(), &placed.sh,
                  f.parse("<< /PatternType 2 /Matrix [2 0 0 2 10 20] /Shading << /ShadingType 2 "
                          "/ColorSpace /DeviceGray /Coords [0 0 1 0] /Function 5 0 R >> >>")),
              0);
    EXPECT_FLOAT_EQ(placed.sh->matrix.a, 2.0f);
    EXPECT_FLOAT_EQ(placed.sh->matrix.f, 20.0f);
}

TEST(ShadingLoad, FunctionBasedGrid)
{
    // The functions are called with x pushed first and y on top: dropping the top leaves x,
    // exchanging first leaves y, and the third drops both for a constant.
    File f({{5, stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ pop }")},
            {6, stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ exch pop }")},
            {7, stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ pop pop 0.5 }")}});
    Loaded l;
    ASSERT_EQ(f.loader.loadShading(f.state.get(), &l.sh,
                                   f.parse("<< /ShadingType 1 /ColorSpace /DeviceRGB "
                                           "/Matrix [100 0 0 100 0 0] "
                                           "/Function [5 0 R 6 0 R 7 0 R] >>"),
                                   gfx_identity),
              0);
    // The grid has 32 by 32 cells of two triangles each, 2048 in all.
    ASSERT_EQ(l.triangles(), 32 * 32 * 2);
    // The colours are worked out at the vertices, so each vertex carries x, y and three components
    // and no table is used.
    EXPECT_EQ(l.sh->use_function, 0);
    // The last cell's far corner: x = y = 1, placed by the Matrix; component 0 is x,
    // component 1 is y, component 2 the constant.
    const float *far = l.vertex(32 * 32 * 6 - 1);
    // The vertex index is 32 * 32 * 6 - 1 = 6143, the last one; the Matrix takes its corner (1, 1)
    // to (100, 100).
    EXPECT_FLOAT_EQ(far[0], 100.0f);
    EXPECT_FLOAT_EQ(far[1], 100.0f);
    EXPECT_FLOAT_EQ(far[2], 1.0f);
    EXPECT_FLOAT_EQ(far[3], 1.0f);
    EXPECT_FLOAT_EQ(far[4], 0.5f);
    const float *first = l.vertex(0);
    EXPECT_FLOAT_EQ(first[2], 0.0f);
    EXPECT_FLOAT_EQ(first[4], 0.5f);
}

TEST(ShadingLoad, MeshTriangleCounts)
{
    const QByteArray tri = join({v8(0, 0, 0, 0), v8(0, 100, 0, 128), v8(0, 0, 100, 255)});
    // A patch that stands alone: a flag byte, twelve points and four colours, 1 + 24 + 4 = 29
    // bytes.
    const QByteArray coons = [] {
        std::vector<std::pair<unsigned, int>> v = {{0, 8}};
        for (int i = 0; i < 12; ++i)
            v.insert(v.end(), {{unsigned(i * 10), 8}, {unsigned(i * 5), 8}});
        for (int c = 0; c < 4; ++c)
            v.push_back({unsigned(c * 80), 8});
        return bits(v);
    }();
    // A patch with flag 1 takes four points and two colours from an edge of the patch before it,
    // so only eight points and two colours follow: 1 + 16 + 2 = 19 bytes.
    const QByteArray continued = [] {
        std::vector<std::pair<unsigned, int>> v = {{1, 8}};
        for (int i = 0; i < 8; ++i)
            v.insert(v.end(), {{unsigned(200 - i), 8}, {unsigned(i * 7), 8}});
        v.push_back({10, 8});
        v.push_back({20, 8});
        return bits(v);
    }();
    // The same bytes with flag 2, put first in its case: there is no earlier edge to share, so the
    // patch is dropped, but its 19 bytes must still be consumed for the next one to be read
    // rightly.
    QByteArray startsShared = continued;
    startsShared[0] = 2;
    // Two rows of three vertices. A lattice has no flags, so a vertex takes three bytes and the
    // whole 18.
    QByteArray lattice;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 3; ++i)
            lattice += join({{{unsigned(i * 50), 8}, {unsigned(row * 50), 8}, {128, 8}}});

    struct Case
    {
        const char *what;
        int type;
        QByteArray extra;
        QByteArray data;
        // A lattice gives two triangles for each cell between rows and columns: 3 x 2 vertices
        // make 2 * 1 * 2 = 4, and the same six read two to a row make 1 * 2 * 2 = 4. A tensor
        // patch has sixteen points, four more than a Coons patch, hence the eight bytes added to
        // its data.
        int triangles;
    } cases[] = {
        {"one triangle", 4, "", tri, 1},
        {"flag 1 continues", 4, "", tri + join({v8(1, 50, 50, 0)}), 2},
        {"flag 2 continues", 4, "", tri + join({v8(2, 50, 50, 0), v8(1, 9, 9, 9)}), 3},
        {"flag 1 first is dropped", 4, "", join({v8(1, 1, 1, 1)}) + tri, 1},
        {"flag 3 is dropped", 4, "", tri + join({v8(3, 1, 1, 1)}), 1},
        {"partial vertex at the end", 4, "", tri + join({v8(1, 50, 50, 0)}).left(3), 1},
        {"partial triangle", 4, "", tri.left(10), 0},
        {"lattice 3 x 2", 5, "/VerticesPerRow 3", lattice, 4},
        {"lattice of one per row reads two", 5, "/VerticesPerRow 1", lattice, 4},
        {"lattice row beyond the data", 5, "/VerticesPerRow 2000000000", lattice, 0},
        {"coons patch", 6, "", coons, 128},
        {"coons patch and a continued one", 6, "", coons + continued, 256},
        {"continued patch first", 6, "", startsShared + coons, 128},
        {"tensor patch", 7, "", coons + QByteArray(8, '\0'), 128},
        {"empty", 4, "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the file, so it is destroyed after it: dropping a shading must not need
        // the loader that made it.
        Loaded l;
        File f(
            {{5,
              stream("/ShadingType " + QByteArray::number(c.type) + " " + meshDict + " " + c.extra,
                     c.data)}});
        // Cut, dropped or empty data is no failure: the load still returns 0, and the mesh only
        // has fewer triangles or none.
        ASSERT_EQ(f.loader.loadShading(f.state.get(), &l.sh, f.ref(5), gfx_identity), 0);
        EXPECT_EQ(l.triangles(), c.triangles);
    }
}

TEST(ShadingLoad, MeshVerticesScaledAndAligned)
{
    const QByteArray tri = join({v8(0, 0, 0, 0), v8(0, 100, 0, 128), v8(0, 0, 100, 255)});
    // Flags of 2 bits: every vertex starts on a byte boundary, so each takes 4 bytes here.
    std::vector<std::pair<unsigned, int>> v;
    const unsigned pts[3][3] = {{0, 0, 0}, {255, 0, 255}, {0, 255, 128}};
    for (const auto &p : pts)
        v.insert(v.end(), {{0, 2}, {p[0], 8}, {p[1], 8}, {p[2], 8}});
    // A vertex has 2 + 3 * 8 = 26 bits, padded to 32 after each group of four values.
    const QByteArray data = bits(v, 4);
    ASSERT_EQ(data.size(), 12);
    File f({{5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>"},
            {6,
             stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                    "/BitsPerComponent 8 /BitsPerFlag 2 /Function 5 0 R "
                    "/Decode [0 10 -10 0 0.5 1]",
                    data)},
            {7,
             stream("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                    "/BitsPerComponent 3 /BitsPerFlag 8",
                    tri)}});
    Loaded l;
    ASSERT_EQ(f.loader.loadShading(f.state.get(), &l.sh, f.ref(6), gfx_identity), 0);
    ASSERT_EQ(l.triangles(), 1);
    // With a Function the vertex carries x, y and the single parameter t, not the three components
    // of DeviceRGB.
    EXPECT_EQ(gfx_shading_vertex_stride(l.sh), 3);
    // Decode maps bytes 0 to 255 onto 0 to 10 for x, -10 to 0 for y and 0.5 to 1 for t, so the
    // vertex (255, 0, 255) becomes (10, -10, 1).
    EXPECT_FLOAT_EQ(l.vertex(1)[0], 10.0f);
    EXPECT_FLOAT_EQ(l.vertex(1)[1], -10.0f);
    EXPECT_FLOAT_EQ(l.vertex(2)[1], 0.0f);
    EXPECT_FLOAT_EQ(l.vertex(1)[2], 1.0f);
    EXPECT_NEAR(l.vertex(2)[2], 0.5f + 128.0f / 255.0f * 0.5f, 1e-6);
    // The colour table spans the t range of the Decode array.
    EXPECT_NEAR(l.sh->function[0][0], 0.5f, 1e-6);

    // BitsPerComponent 3 is read as 8.
    Loaded odd;
    ASSERT_EQ(f.loader.loadShading(f.state.get(), &odd.sh, f.ref(7), gfx_identity), 0);
    ASSERT_EQ(odd.triangles(), 1);
    // Object 7 has no Decode, and the byte 128 still comes out as 128 / 255, about 0.502, which is
    // a range of 0 to 1.
    EXPECT_NEAR(odd.vertex(1)[2], 128.0f / 255.0f, 1e-6);
}

TEST(ShadingLoad, BitReaderStopsAtTheEnd)
{
    // In bits 1010 0101 0000 1111. Reads of 3, 9 and 4 bits give 101, 001010000 and 1111; the
    // second crosses the byte boundary.
    const QByteArray data("\xA5\x0F", 2);
    pdf_content_reader_t reader;
    reader.set(data.constData(), int(data.size()));
    uint32_t v = 0;
    ASSERT_TRUE(pdf_content_reader_read_bits(&reader, 3, &v));
    EXPECT_EQ(v, 5u);
    ASSERT_TRUE(pdf_content_reader_read_bits(&reader, 9, &v));
    EXPECT_EQ(v, 0x50u);
    ASSERT_TRUE(pdf_content_reader_read_bits(&reader, 4, &v));
    EXPECT_EQ(v, 0xFu);
    // 3 + 9 + 4 = 16 bits have used up both bytes, so even one more is refused.
    EXPECT_FALSE(pdf_content_reader_read_bits(&reader, 1, &v));
    const QByteArray wide("\xDE\xAD\xBE\xEF", 4);
    // The same reader is used again after a refused read, so set must bring it back to the start
    // of the new data.
    reader.set(wide.constData(), 4);
    // A read as wide as the result itself, where a mask built by shifting a 32-bit one would not
    // work.
    ASSERT_TRUE(pdf_content_reader_read_bits(&reader, 32, &v));
    EXPECT_EQ(v, 0xDEADBEEFu);
}
