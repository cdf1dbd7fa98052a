// Colour-space descriptions into colour spaces: names, families, Indexed palettes,
// Separation and DeviceN tint transforms, and the guards against self-reference.
#include "ColourFixture.h"

#include "graphics/gfx_colorspace.h"
#include "graphics/gfx_pixmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using colourfixture::File;
using colourfixture::stream;

namespace {

// The failing cases leave cs null, so the destructor also hands null to gfx_colorspace_drop. A
// test that keeps using a space has to keep its Loaded in scope.
struct Loaded
{
    int result = -1;
    gfx_colorspace_t *cs = nullptr;
    ~Loaded() { gfx_colorspace_drop(cs); }
};

// With exponent 1 this is a straight line from black to red: one input t gives the three outputs
// (t, 0, 0).
const QByteArray tintToRed = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>";

} // namespace

TEST(ColourSpaceLoad, NamesAndFamilies)
{
    // The stream data is no real ICC profile. The cases with objects 5 and 6 differ only in /N:
    // four components give DeviceCMYK, while two match no device space and fail.
    File f({{5, stream("/N 4", "profile")}, {6, stream("/N 2", "profile")}, {7, tintToRed}});
    struct Case
    {
        const char *text;
        const char *name; // nullptr: fails
        int n;
    } cases[] = {
        {"/G", "DeviceGray", 1},
        {"/Pattern", "DeviceGray", 1},
        {"/RGB", "DeviceRGB", 3},
        {"/DeviceCMYK", "DeviceCMYK", 4},
        {"/CalRGB", nullptr, 0},
        {"/Lab", nullptr, 0},
        {"[/CalRGB << >>]", "CalRGB", 3},
        {"[/CalGray << >>]", "CalGray", 1},
        {"[/Lab << >>]", "Lab", 3},
        {"[/ICCBased 5 0 R]", "DeviceCMYK", 4},
        {"[/ICCBased 6 0 R]", nullptr, 0},
        {"[/Pattern]", "DeviceGray", 1},
        {"[/Pattern /DeviceRGB]", "DeviceRGB", 3},
        {"[/Separation /Spot /DeviceRGB 7 0 R]", "Separation", 1},
        {"[/DeviceN [/A /B /C] /DeviceRGB 7 0 R]", "DeviceN", 3},
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", "Indexed", 1},
        {"[/Foo]", nullptr, 0},
        {"42", nullptr, 0},
    };
    // The form matters as well as the name: CalRGB and Lab fail as bare names but load as arrays,
    // even with an empty dictionary. A Pattern array takes on its base space, Separation has one
    // component whatever its alternate is, and DeviceN has one for each name, so [/A /B /C] gives
    // 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Loaded l;
        l.result = f.loader.parseColorSpace(f.state.get(), &l.cs, f.parse(c.text));
        if (!c.name) {
            EXPECT_EQ(l.result, -1);
            // A failed load must not leave a half-built space behind for the caller to drop.
            EXPECT_EQ(l.cs, nullptr);
            continue;
        }
        ASSERT_EQ(l.result, 0);
        EXPECT_STREQ(l.cs->name, c.name);
        EXPECT_EQ(l.cs->n, c.n);
    }

    QByteArray names = "[";
    // The same tint function was accepted with three names above, so it is the count of 33 that
    // makes this one fail.
    for (int i = 0; i < 33; ++i)
        names += "/C" + QByteArray::number(i) + " ";
    Loaded tooMany;
    EXPECT_EQ(f.loader.parseColorSpace(f.state.get(), &tooMany.cs,
                                       f.parse("[/DeviceN " + names + "] /DeviceRGB 7 0 R]")),
              -1);
}

TEST(ColourSpaceLoad, IndexedPaletteSizesAndEntries)
{
    File f({{5, stream("", QByteArray("\x00\x00\xFF\x10\x20", 5))}});
    struct Case
    {
        const char *text;
        // The palette's top index after clamping to 0..255: 300 becomes 255 and -5 becomes 0.
        int high;
        // One entry for each index from 0 to high, each with the base's component count: high 2
        // over DeviceRGB gives 3 * 3 = 9 bytes.
        int tableBytes;
        // The samples contain zero bytes, so the arrays are built with an explicit length. A case
        // may list fewer bytes than the table holds; only those listed are compared.
        QByteArray firstBytes;
    } cases[] = {
        {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", 1, 6, QByteArray("\xFF\0\0\0\xFF\0", 6)},
        // A string of another size leaves the palette black.
        {"[/Indexed /DeviceRGB 1 <FF000000FF>]", 1, 6, QByteArray(6, '\0')},
        {"[/Indexed /DeviceGray 300 <>]", 255, 256, QByteArray(4, '\0')},
        {"[/I /G -5 <7F>]", 0, 1, QByteArray("\x7F", 1)},
        // A stream fills from its start; a shorter one fills fewer bytes.
        {"[/Indexed /DeviceRGB 2 5 0 R]", 2, 9, QByteArray("\0\0\xFF\x10\x20\0\0\0\0", 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Loaded l;
        ASSERT_EQ(f.loader.parseColorSpace(f.state.get(), &l.cs, f.parse(c.text)), 0);
        const pdf_indexed_t *d = pdf_colorspace_indexed(l.cs);
        // Stops the test before d is read, since a space that isn't Indexed would have no palette
        // to look at.
        ASSERT_TRUE(d);
        EXPECT_EQ(d->high, c.high);
        EXPECT_EQ((d->high + 1) * d->base->n, c.tableBytes);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(d->lookup), c.firstBytes.size()),
                  c.firstBytes);
    }
    // Leaving the table out is an error, unlike a table string of the wrong length, which still
    // loads.
    Loaded noTable;
    EXPECT_EQ(
        f.loader.parseColorSpace(f.state.get(), &noTable.cs, f.parse("[/Indexed /DeviceRGB 1]")),
        -1);
}

TEST(ColourSpaceLoad, IndexedColourShowsTheEntryOfItsIndex)
{
    File f({});
    Loaded l;
    ASSERT_EQ(f.loader.parseColorSpace(f.state.get(), &l.cs,
                                       f.parse("[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]")),
              0);
    const float expected[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        // The component is the palette index itself, 0, 1 or 2, not a fraction of the high value.
        const float index = float(i);
        float rgb[3];
        l.cs->to_rgb(l.cs, &index, rgb);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(rgb[k], expected[i][k]) << "index " << i;
    }
    // Beyond the high value: the last entry.
    const float beyond = 9.0f;
    float rgb[3];
    l.cs->to_rgb(l.cs, &beyond, rgb);
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);
}

TEST(ColourSpaceLoad, SeparationGoesThroughItsTintTransform)
{
    File f({{7, tintToRed}});
    Loaded l;
    ASSERT_EQ(f.loader.parseColorSpace(f.state.get(), &l.cs,
                                       f.parse("[/Separation /Spot /DeviceRGB 7 0 R]")),
              0);
    // The transform turns 0.5 into (0.5, 0, 0), which DeviceRGB passes on unchanged.
    const float tint = 0.5f;
    float rgb[3];
    l.cs->to_rgb(l.cs, &tint, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.5f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    // A tint transform with the wrong output count yields zeros (black here).
    Loaded wrong;
    // The function gives three values and DeviceCMYK needs four. Loading succeeds all the same;
    // the mismatch only takes effect when a colour is converted.
    ASSERT_EQ(f.loader.parseColorSpace(f.state.get(), &wrong.cs,
                                       f.parse("[/Separation /Spot /DeviceCMYK 7 0 R]")),
              0);
    float cmykRgb[3];
    wrong.cs->to_rgb(wrong.cs, &tint, cmykRgb);
    EXPECT_FLOAT_EQ(cmykRgb[0], 1.0f); // CMYK 0 0 0 0 is white
}

TEST(ColourSpaceLoad, NestedFailureMessagesInOrder)
{
    File f({});
    // Has to exist before the parse, or the messages would not be captured.
    LogCapture log;
    Loaded l;
    PdfObject *array = f.parse("[/Indexed /Foo 1 <0000>]");
    EXPECT_EQ(f.loader.parseColorSpace(f.state.get(), &l.cs, array), -1);
    // The innermost failure comes first: the unknown name, then the load that gave up on it, then
    // the Indexed space that needed it as a base.
    const QStringList expected
        = {"unknown colorspace: Foo", "Error Load ColorSpace", "cannot load base colorspace"};
    EXPECT_EQ(LogCapture::lines(), expected);
}

TEST(ColourSpaceLoad, SelfReferencesAndDeepNestingFail)
{
    QByteArray deep = "[/Pattern /DeviceRGB]";
    // Forty wraps around the first array give 41 nested levels. Nothing here refers to itself, so
    // only a limit on depth can stop it.
    for (int i = 0; i < 40; ++i)
        deep = "[/Pattern " + deep + "]";
    File f({
        {5, "[/Indexed 5 0 R 1 <0000>]"},
        {6, "[/Separation /S 7 0 R 8 0 R]"},
        {7, "[/DeviceN [/A] 6 0 R 8 0 R]"},
        {8, "<< /FunctionType 3 /Domain [0 1] /Functions [8 0 R] /Bounds [] /Encode [0 1] >>"},
        {9, "[/Separation /S /DeviceGray 8 0 R]"},
        {10, deep},
    });
    // Object 5 is its own base, 6 and 7 name each other as alternates, and 9 uses function 8,
    // which lists itself as its only part. Object 10 is the deep nesting. Each must return an
    // error instead of recursing until the stack runs out.
    for (int n : {5, 6, 9, 10}) {
        SCOPED_TRACE(n);
        LogCapture log;
        Loaded l;
        PdfObject *array = f.object(n);
        ASSERT_TRUE(array);
        EXPECT_EQ(f.loader.parseColorSpace(f.state.get(), &l.cs, array), -1);
    }
}

TEST(ColourSpaceLoad, ExpandIndexedPixmapPremultipliesByAlpha)
{
    File f({});
    Loaded l;
    ASSERT_EQ(f.loader.parseColorSpace(f.state.get(), &l.cs,
                                       f.parse("[/Indexed /DeviceRGB 1 <FF8000 0000FF>]")),
              0);
    gfx_pixmap_t *src = gfx_pixmap_create(l.cs, 3, 1);
    // Two bytes a pixel, the palette index and then its alpha, so three pixels take six bytes.
    const unsigned char samples[] = {0, 255, 1, 128, 7, 255}; // index 7 is beyond high
    std::memcpy(src->samples, samples, sizeof samples);
    src->interpolate = 0;
    gfx_pixmap_t *dst = gfx_pixmap_expand_indexed(src);
    ASSERT_TRUE(dst);
    EXPECT_STREQ(dst->colorspace->name, "DeviceRGB");
    // The result has four bytes a pixel, red, green, blue and alpha, so 3 * 4 = 12.
    const std::vector<unsigned char> got(dst->samples, dst->samples + 12);
    // The first pixel is opaque and keeps FF8000 as 255, 128, 0. The second is blue at alpha 128,
    // so its 255 is scaled to 128. Index 7 falls back to the last entry, an opaque blue.
    const std::vector<unsigned char> want = {255, 128, 0, 255, 0, 0, 128, 128, 0, 0, 255, 255};
    EXPECT_EQ(got, want);
    // The flag set on the source has to carry over to the expanded pixmap.
    EXPECT_EQ(dst->interpolate, 0);
    // Expanding makes a new pixmap and leaves the source with the caller, so both are dropped
    // here.
    gfx_pixmap_drop(dst);
    gfx_pixmap_drop(src);
}
