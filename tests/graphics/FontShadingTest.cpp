// The counted font object over the shared FreeType library, and the shading record.
#include "graphics/gfx_font.h"
#include "graphics/gfx_shading.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Checks a font record that has no FreeType face: the defaults it starts with, how its name is
// stored, and that keep and drop balance. A null name is stored as the text NULL, so name can be
// read as a string either way.
TEST(Font, CreateWithoutFace)
{
    gfx_font_t *unnamed = gfx_font_create(nullptr);
    EXPECT_STREQ(unnamed->name, "NULL");
    EXPECT_EQ(unnamed->refs, 1);
    EXPECT_EQ(unnamed->face, nullptr);
    EXPECT_EQ(unnamed->second_name[0], 0);
    // Without a face to measure, the box reaches 1000 in both directions, the same thousandths of
    // an em that fonts with a face use.
    EXPECT_EQ(unnamed->bbox[2], 1000.0f);
    EXPECT_EQ(unnamed->bbox[3], 1000.0f);
    EXPECT_EQ(unnamed->t3, 0);
    gfx_font_drop(unnamed);

    gfx_font_t *named = gfx_font_create("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    // The name passed in has 36 characters; 31 are kept.
    EXPECT_EQ(std::strlen(named->name), 31u);
    // Owned Type 3 widths and data are freed with the last reference.
    named->t3widths = static_cast<float *>(std::calloc(256, sizeof(float)));
    named->data = static_cast<unsigned char *>(std::malloc(16));
    EXPECT_EQ(gfx_object_keep(named), named);
    EXPECT_EQ(named->refs, 2);
    // Takes the count from 2 to 1, so the next drop is the one that frees the font and what it
    // owns. The pointer must not be used after that.
    gfx_font_drop(named);
    gfx_font_drop(named);
    gfx_font_drop(nullptr);
}

// Follows the count of open faces through two fonts made from one buffer, an extra reference and a
// failed open. The count is compared with its value at the start, so faces held elsewhere in the
// process do not matter.
TEST(Font, SharedLibraryFollowsOpenFaces)
{
    const QByteArray bytes
        = testsupport::readFile(testsupport::binDir() + "/fonts/droid/DroidSans.ttf");
    ASSERT_FALSE(bytes.isEmpty());
    auto *data = static_cast<unsigned char *>(std::malloc(size_t(bytes.size())));
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));

    const int before = gfx_font_open_face_count();
    gfx_font_t *a = nullptr;
    ASSERT_EQ(gfx_font_create_from_memory(&a, data, int(bytes.size()), 0), 0);
    // From here the buffer belongs to a, and the test must not free it. The second font below
    // reads the same bytes without being given them, so it has to be dropped while a is still
    // alive.
    a->data = data; // handed over
    a->data_length = int(bytes.size());
    ASSERT_NE(a->face, nullptr);
    const FT_Face f = a->face;
    EXPECT_EQ(QByteArray(a->name), QByteArray(f->family_name).left(31));
    // The division is done on integers before the change to float, so fractions are cut towards
    // zero: with 2048 units per em, -500 becomes -244, not -244.14. Computing the expected value
    // in floating point would not match.
    EXPECT_EQ(a->bbox[0], float(int(f->bbox.xMin) * 1000 / int(f->units_per_EM)));
    EXPECT_EQ(a->bbox[3], float(int(f->bbox.yMax) * 1000 / int(f->units_per_EM)));

    gfx_font_t *b = nullptr;
    ASSERT_EQ(gfx_font_create_from_memory(&b, data, int(bytes.size()), 0), 0);
    EXPECT_EQ(gfx_font_open_face_count(), before + 2);
    gfx_font_drop(b);
    EXPECT_EQ(gfx_font_open_face_count(), before + 1);

    // A text run keeps the font while it draws; its drop must not close the face.
    gfx_object_keep(a);
    gfx_font_drop(a);
    EXPECT_EQ(gfx_font_open_face_count(), before + 1);
    gfx_font_drop(a);
    EXPECT_EQ(gfx_font_open_face_count(), before);

    const unsigned char junk[] = "not a font at all";
    // Starts as a non-null dummy that is never dereferenced, so the check for null below proves
    // that a failed call writes the pointer.
    gfx_font_t *bad = reinterpret_cast<gfx_font_t *>(1);
    EXPECT_EQ(gfx_font_create_from_memory(&bad, junk, sizeof(junk), 0), -1);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(gfx_font_open_face_count(), before);
}

// A bitmap-only face reports 0 units per em; its box is then taken in thousandths.
TEST(Font, BitmapFaceWithoutUnitsPerEm)
{
    // A small font written out as BDF text. The format holds bitmaps and no scalable outlines,
    // which is what gives a face without units per em.
    static const char bdf[] = "STARTFONT 2.1\n"
                              "FONT -misc-tiny-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                              "SIZE 8 75 75\n"
                              "FONTBOUNDINGBOX 4 8 -1 -2\n"
                              "STARTPROPERTIES 2\n"
                              "FONT_ASCENT 6\n"
                              "FONT_DESCENT 2\n"
                              "ENDPROPERTIES\n"
                              "CHARS 1\n"
                              "STARTCHAR A\n"
                              "ENCODING 65\n"
                              "SWIDTH 500 0\n"
                              "DWIDTH 4 0\n"
                              "BBX 4 8 0 -2\n"
                              "BITMAP\n"
                              "60\n90\n90\nF0\n90\n90\n00\n00\n"
                              "ENDCHAR\n"
                              "ENDFONT\n";
    gfx_font_t *font = nullptr;
    // The length leaves out the string's closing zero byte.
    ASSERT_EQ(gfx_font_create_from_memory(&font, reinterpret_cast<const unsigned char *>(bdf),
                                          int(sizeof(bdf) - 1), 0),
              0);
    ASSERT_NE(font->face, nullptr);
    EXPECT_EQ(font->face->units_per_EM, 0);
    const FT_BBox &b = font->face->bbox;
    // Scaling by the face's own units would divide by zero here. With 1000 in their place, xMin *
    // 1000 / 1000 gives xMin back, so the box equals the face's numbers unchanged.
    EXPECT_EQ(font->bbox[0], float(b.xMin));
    EXPECT_EQ(font->bbox[3], float(b.yMax));
    gfx_font_drop(font);
}

SCRIVET_TEST_KIND("Font.FacesOpenAndCloseOnSeveralThreads", "unit threads", 60);

// Two documents build pages on two threads: opening and closing faces must not race.
TEST(Font, FacesOpenAndCloseOnSeveralThreads)
{
    const QByteArray bytes
        = testsupport::readFile(testsupport::binDir() + "/fonts/droid/DroidSans.ttf");
    ASSERT_FALSE(bytes.isEmpty());
    const int before = gfx_font_open_face_count();
    std::vector<std::thread> threads;
    // One slot per thread, sized before any thread starts, so the workers count failures without a
    // lock and the vector never moves under them.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index t is copied because the loop changes it while threads run; bytes and failures
        // are captured by reference and outlive the joins below.
        threads.emplace_back([&bytes, &failures, t] {
            for (int i = 0; i < 25; ++i) {
                gfx_font_t *font = nullptr;
                if (gfx_font_create_from_memory(
                        &font, reinterpret_cast<const unsigned char *>(bytes.constData()),
                        int(bytes.size()), 0)
                    != 0) {
                    ++failures[size_t(t)];
                    continue;
                }
                // The font was never given data, so dropping it closes its face and leaves the
                // shared bytes to the other threads.
                gfx_font_drop(font);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    // Meaningful only after the joins. The 4 threads make 100 opens in total, and a lost update to
    // the count would show up here.
    EXPECT_EQ(gfx_font_open_face_count(), before);
}

TEST(Shading, BoundsAndVertices)
{
    gfx_shading_t *axial = gfx_shading_create();
    axial->type = gfx_shading_axial;
    // An axial shading has no vertices to measure, so its bounds are infinite; a mesh without
    // vertices gives an empty box instead, as checked below.
    EXPECT_TRUE(gfx_rect_is_infinite(gfx_shading_bounds(axial, gfx_identity)));
    gfx_shading_drop(axial);

    gfx_colorspace_t *cs = gfx_colorspace_create("DeviceN", 2);
    gfx_shading_t *mesh = gfx_shading_create();
    mesh->colorspace = cs; // the record takes the reference
    EXPECT_EQ(mesh->type, gfx_shading_mesh);
    gfx_rect_t empty = gfx_shading_bounds(mesh, gfx_identity);
    EXPECT_EQ(empty.x0, 0.0f);
    EXPECT_EQ(empty.x1, 0.0f);

    // Two coordinates plus one value for each of the two colour components.
    EXPECT_EQ(gfx_shading_vertex_stride(mesh), 4);
    const gfx_vertex_t verts[] = {{1, 2, {0.5f, 0.25f}}, {-3, 7, {1, 0}}, {4, -1, {0, 1}}};
    for (const gfx_vertex_t &v : verts)
        ASSERT_TRUE(gfx_shading_add_vertex(mesh, v));
    EXPECT_EQ(mesh->mesh_len, 12);
    // The buffer is far larger than the 12 floats stored, so the growth step is not reached until
    // the loop further down.
    EXPECT_EQ(mesh->mesh_cap, 1024);
    // Vertices are stored flat as x, y and then the colour, so index 3 is the second component of
    // the first vertex.
    EXPECT_EQ(mesh->mesh[3], 0.25f);
    mesh->matrix = gfx_matrix_translate(10, 0);
    // The mesh's own matrix applies first, then the one passed in. The x range -3..4 moves to
    // 7..14 and doubles to 14..28; y goes from -1..7 to -2..14. The other order would give x0 = 4.
    const gfx_rect_t r = gfx_shading_bounds(mesh, gfx_matrix_scale(2, 2));
    EXPECT_EQ(r.x0, 14.0f);
    EXPECT_EQ(r.y0, -2.0f);
    EXPECT_EQ(r.x1, 28.0f);
    EXPECT_EQ(r.y1, 14.0f);

    // A function parameter makes the stride 3; growth multiplies by 3/2.
    mesh->use_function = 1;
    // Empties the mesh but keeps its 1024 floats. The old vertices were laid out with stride 4 and
    // cannot be mixed with the new ones.
    mesh->mesh_len = 0;
    // 341 vertices take 1023 floats, so the 342nd no longer fits in 1024 and forces one growth to
    // 1536.
    for (int i = 0; i < 342; ++i)
        ASSERT_TRUE(gfx_shading_add_vertex(mesh, verts[0]));
    EXPECT_EQ(mesh->mesh_cap, 1536);
    EXPECT_EQ(gfx_object_keep(mesh), mesh);
    gfx_shading_drop(mesh);
    EXPECT_EQ(mesh->refs, 1);
    gfx_shading_drop(mesh);
}
