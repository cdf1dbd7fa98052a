/*
 * Checks how a page's boxes and rotation become the size, slot size and visible box that a
 * document slot receives, and what opening a file does with them. The first test calls
 * pageGeometry directly with a table of boxes; the others go through a loader, whose results land
 * in the fixture's recording document and thumbnail list. Unreadable input is covered too, both
 * for opening and for counting pages.
 */
#include "LoaderTestUtil.h"
#include "interpreter/QPDFLoaderTypes.h"

#include <gtest/gtest.h>

TEST(LoaderGeometry, BoxesAndRotation)
{
    const gfx_rect_t letter = {0, 0, 612, 792};
    // A crop box of zero size stands for no crop, so the expected box then covers the whole slot.
    const gfx_rect_t none = {0, 0, 0, 0};
    const struct
    {
        const char *name;
        gfx_rect_t media, crop;
        // Degrees as a file may give them: -90 gives the same result as 270, 450 is one full turn
        // plus 90, and 45, no quarter turn, counts as 0.
        int rotate;
        // The slot size has its sides swapped at both 90 and 270, but w and h are swapped only at
        // 270: a 612 x 792 page keeps w = 612 at 90 and gets w = 792 at 270.
        double w, h, slotW, slotH;
        // Measured from the slot's top left, while the crop comes in with y upwards: unrotated, y
        // 200 to 700 on a 792 high page becomes 792 - 700 = 92 to 792 - 200 = 592.
        gfx_rect_t box;
    } cases[] = {
        {"plain", letter, none, 0, 612, 792, 612, 792, {0, 0, 612, 792}},
        {"rotate 90", letter, none, 90, 612, 792, 792, 612, {0, 0, 792, 612}},
        {"rotate -90 is 270", letter, none, -90, 792, 612, 792, 612, {0, 0, 792, 612}},
        {"rotate 180", letter, none, 180, 612, 792, 612, 792, {0, 0, 612, 792}},
        {"negative media origin",
         {-10, -20, 600, 800},
         none,
         0,
         610,
         820,
         610,
         820,
         {0, 0, 610, 820}},
        {"crop inside media",
         letter,
         {100, 200, 400, 700},
         0,
         612,
         792,
         612,
         792,
         {100, 92, 400, 592}},
        // An off-centre crop box keeps its place on the turned page (not mirrored).
        {"crop at 90", letter, {100, 200, 400, 700}, 90, 612, 792, 792, 612, {200, 100, 700, 400}},
        {"crop at 180",
         letter,
         {100, 200, 400, 700},
         180,
         612,
         792,
         612,
         792,
         {212, 200, 512, 700}},
        {"crop at 270", letter, {100, 200, 400, 700}, 270, 792, 612, 792, 612, {92, 212, 592, 512}},
        {"450 is 90", letter, none, 450, 612, 792, 792, 612, {0, 0, 792, 612}},
        {"45 counts as 0", letter, none, 45, 612, 792, 612, 792, {0, 0, 612, 792}},
    };
    for (const auto &c : cases) {
        const pdf_page_geometry_t g = pageGeometry(c.media, c.crop, c.rotate);
        EXPECT_EQ(g.width, c.w) << c.name;
        EXPECT_EQ(g.height, c.h) << c.name;
        EXPECT_EQ(g.slotWidth, c.slotW) << c.name;
        EXPECT_EQ(g.slotHeight, c.slotH) << c.name;
        EXPECT_EQ(g.box.x0, c.box.x0) << c.name;
        EXPECT_EQ(g.box.y0, c.box.y0) << c.name;
        EXPECT_EQ(g.box.x1, c.box.x1) << c.name;
        EXPECT_EQ(g.box.y1, c.box.y1) << c.name;
    }
}

// Opening gives one slot per page with the geometry's size and box, one placeholder
// thumbnail each, and builds nothing.
TEST(LoaderOpen, SlotsAndThumbnails)
{
    LoaderFixture f;
    const QByteArray pdf
        = documentWith({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792] /Rotate -90",
                        "/MediaBox [0 0 300 400] /CropBox [0 0 0 0]"},
                       "");
    ASSERT_EQ(f.open(pdf), 0);
    // Stops the test here on a wrong count, as the lines below index the slots directly.
    ASSERT_EQ(f.doc.pages.size(), 3);
    EXPECT_EQ(f.doc.pages[0].width, 612);
    EXPECT_EQ(f.doc.pages[1].width, 792);
    EXPECT_EQ(f.doc.pages[1].height, 612);
    EXPECT_EQ(f.doc.pages[2].width, 300);
    // The empty /CropBox falls back to the media box, so the bottom edge is 400 and not 0.
    EXPECT_EQ(f.doc.pages[2].cropBox.y1, 400);
    EXPECT_EQ(f.thumbnails.calls,
              (QList<QPair<int, bool>> {{-1, false}, {-1, false}, {-1, false}}));
    for (const FakeSlot &s : f.doc.pages)
        EXPECT_FALSE(s.loaded);
    // Page numbers shown to the user count from 1, and a file without an open action starts at the
    // first page.
    EXPECT_EQ(f.loader->openingPage(), 1);
}

TEST(LoaderOpen, FailuresAndPageCount)
{
    LoaderFixture f;
    EXPECT_EQ(f.open("this is not a PDF file\n"), -1);
    EXPECT_TRUE(f.doc.pages.isEmpty());
    const QString text = LoaderFixture::write("plain text\n");
    // Counting reports an unreadable file as 0 pages, whereas opening one returns -1.
    EXPECT_EQ(f.loader->pageCountOfFile(text, QString()), 0);
    const QString three = LoaderFixture::write(documentWith(plainPages(3), ""));
    EXPECT_EQ(f.loader->pageCountOfFile(three, QString()), 3);
}
