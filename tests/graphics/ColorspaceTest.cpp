// Single-colour conversions between the built-in spaces and the counted lifetime of
// colour spaces.
#include "graphics/gfx_colorspace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the conversion table. The loop in ConvertsSingleColours calls src and dst to obtain
// the two spaces, converts in, and compares the result with expected component by component. The
// value in what is printed on failure, so a failing row can be found without a test of its own.
struct ConvertCase
{
    const char *what;
    gfx_colorspace_t *(*src)();
    // Needs as many values as the source space has components, 4 for CMYK for example. The
    // conversion gets a bare pointer with no length, so nothing in the loop would notice a short
    // row.
    std::vector<float> in;
    gfx_colorspace_t *(*dst)();
    std::vector<float> expected;
    // Largest absolute difference allowed per component. The row that copies a colour within one
    // space uses 0, so its values must come back exactly; rows whose expected values are rounded
    // decimals use 1e-3.
    float tolerance;
};

} // namespace

TEST(Colorspace, ConvertsSingleColours)
{
    const ConvertCase cases[] = {
        {"gray to cmyk",
         gfx_colorspace_device_gray,
         {0.25f},
         gfx_colorspace_device_cmyk,
         {0, 0, 0, 0.75f},
         1e-6f},
        {"gray to rgb",
         gfx_colorspace_device_gray,
         {0.4f},
         gfx_colorspace_device_rgb,
         {0.4f, 0.4f, 0.4f},
         1e-6f},
        {"red to cmyk",
         gfx_colorspace_device_rgb,
         {1, 0, 0},
         gfx_colorspace_device_cmyk,
         {0, 1, 1, 0},
         1e-6f},
        {"rgb to gray",
         gfx_colorspace_device_rgb,
         {1, 0.5f, 0},
         gfx_colorspace_device_gray,
         {0.3f + 0.295f},
         1e-6f},
        {"black k to gray",
         gfx_colorspace_device_cmyk,
         {0, 0, 0, 1},
         gfx_colorspace_device_gray,
         {0},
         1e-6f},
        {"cmyk sum above 1",
         gfx_colorspace_device_cmyk,
         {0.5f, 0.5f, 0.5f, 0.6f},
         gfx_colorspace_device_gray,
         {0},
         1e-6f},
        {"cmyk white",
         gfx_colorspace_device_cmyk,
         {0, 0, 0, 0},
         gfx_colorspace_device_rgb,
         {1, 1, 1},
         1e-6f},
        {"cmyk black",
         gfx_colorspace_device_cmyk,
         {1, 1, 1, 1},
         gfx_colorspace_device_rgb,
         {0, 0, 0},
         1e-6f},
        {"cmyk half",
         gfx_colorspace_device_cmyk,
         {0.5f, 0.5f, 0.5f, 0.5f},
         gfx_colorspace_device_rgb,
         {0.298f, 0.259f, 0.251f},
         1e-3f},
        {"cmyk pure cyan",
         gfx_colorspace_device_cmyk,
         {1, 0, 0, 0},
         gfx_colorspace_device_rgb,
         {0, 0.6784f, 0.9373f},
         1e-6f},
        {"lab white limited",
         gfx_colorspace_lab,
         {100, 0, 0},
         gfx_colorspace_device_rgb,
         {1, 1, 1},
         1e-6f},
        {"lab mid gray",
         gfx_colorspace_lab,
         {50, 0, 0},
         gfx_colorspace_device_rgb,
         {0.4663f, 0.4663f, 0.4663f},
         1e-3f},
        {"lab black", gfx_colorspace_lab, {0, 0, 0}, gfx_colorspace_device_rgb, {0, 0, 0}, 1e-6f},
        {"same space copies",
         gfx_colorspace_device_cmyk,
         {0.1f, 0.2f, 0.3f, 0.4f},
         gfx_colorspace_device_cmyk,
         {0.1f, 0.2f, 0.3f, 0.4f},
         0},
        // Other pairs go through RGB and are limited to 0..1.
        {"lab to cmyk via rgb",
         gfx_colorspace_lab,
         {100, 0, 0},
         gfx_colorspace_device_cmyk,
         {0, 0, 0, 0},
         1e-6f},
        {"rgb to lab copies",
         gfx_colorspace_device_rgb,
         {0.2f, 0.4f, 0.6f},
         gfx_colorspace_lab,
         {0.2f, 0.4f, 0.6f},
         1e-6f},
    };
    for (const ConvertCase &c : cases) {
        gfx_colorspace_t *dst = c.dst();
        // The output starts at -7, a value no row expects, so a component the conversion leaves
        // unwritten fails the comparison instead of passing by luck.
        std::vector<float> out(size_t(dst->n), -7.0f);
        gfx_color_convert(c.src(), c.in.data(), dst, out.data());
        // Must stop the test on a mismatch, because the loop below indexes expected with the size
        // of out.
        ASSERT_EQ(out.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], c.tolerance) << c.what << " component " << i;
    }
}

TEST(Colorspace, FindsOnlyExactDeviceNames)
{
    // Pointers are compared, not contents: the lookup has to return the same shared object as the
    // accessor.
    EXPECT_EQ(gfx_colorspace_find_device("DeviceGray"), gfx_colorspace_device_gray());
    EXPECT_EQ(gfx_colorspace_find_device("DeviceRGB"), gfx_colorspace_device_rgb());
    EXPECT_EQ(gfx_colorspace_find_device("DeviceCMYK"), gfx_colorspace_device_cmyk());
    // A match on the first characters alone would accept this name.
    EXPECT_EQ(gfx_colorspace_find_device("DeviceRGBX"), nullptr);
    // Lab is built in too, but it is not a device space, so the lookup has to refuse it.
    EXPECT_EQ(gfx_colorspace_find_device("Lab"), nullptr);
    EXPECT_EQ(gfx_colorspace_find_device(nullptr), nullptr);
    EXPECT_EQ(gfx_colorspace_device_gray()->n, 1);
    EXPECT_EQ(gfx_colorspace_device_rgb()->n, 3);
    EXPECT_EQ(gfx_colorspace_device_cmyk()->n, 4);
    EXPECT_EQ(gfx_colorspace_lab()->n, 3);
}

namespace {
int freedData = 0;
// Installed as free_data below. It deletes data as an int, so it fits only a space whose data came
// from new int.
void countFree(gfx_colorspace_t *cs)
{
    ++freedData;
    delete static_cast<int *>(cs->data);
}
} // namespace

TEST(Colorspace, CountedLifetime)
{
    gfx_colorspace_t *rgb = gfx_colorspace_device_rgb();
    // Each round drops once more than it keeps. A counted space starting at one reference would be
    // gone after the first round (1 + 1 - 2 = 0); the built-in one stays at -1.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gfx_colorspace_keep(rgb), rgb);
        gfx_colorspace_drop(rgb);
        gfx_colorspace_drop(rgb);
    }
    EXPECT_EQ(rgb->refs, -1);
    EXPECT_STREQ(rgb->name, "DeviceRGB");
    gfx_colorspace_drop(nullptr);

    // The counter outlives a single run of the test, so it is cleared before use.
    freedData = 0;
    gfx_colorspace_t *cs = gfx_colorspace_create("SeparationWithALongName", 1);
    // The stored name is cut to 15 characters.
    EXPECT_STREQ(cs->name, "SeparationWithA");
    cs->data = new int(3);
    cs->free_data = countFree;
    // Creation gives one reference and this makes two, so the first drop must leave data alone and
    // the second must run countFree exactly once.
    gfx_colorspace_keep(cs);
    gfx_colorspace_drop(cs);
    EXPECT_EQ(freedData, 0);
    gfx_colorspace_drop(cs);
    EXPECT_EQ(freedData, 1);
}
