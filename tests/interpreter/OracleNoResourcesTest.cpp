// Content that names no resource draws on a page, or in a tiling pattern's cell, that has no
// resources dictionary at all, as Ghostscript draws it; the cell repeats over the filled area
// (pdftoppm places the cells of this pattern a few pixels off).

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleNoResources", "oracle", 120);

TEST(OracleNoResources, ContentWithoutResourcesIsDrawn)
{
    REQUIRE_TOOL("gs");
    const QByteArray cell = "0 0 1 rg 5 5 10 10 re f";
    struct Case
    {
        const char *name;
        QByteArray page;
        QByteArray content;
    };
    const Case cases[] = {
        {"page", "", "0 1 0 rg 20 20 200 100 re f 1 0 0 RG 6 w 20 150 m 280 250 l S"},
        {"cell", "/Resources << /Pattern << /P0 5 0 R >> >>",
         "/Pattern cs /P0 scn 20 20 260 260 re f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = testsupport::tempDir() + "/" + c.name;
        const QString pdf = dir + ".pdf";
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
            + c.page + " >>";
        objects[4] = "<< /Length " + QByteArray::number(c.content.size()) + " >>\nstream\n"
            + c.content + "\nendstream";
        objects[5] = "<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                     "/BBox [0 0 20 20] /XStep 20 /YStep 20 /Length "
            + QByteArray::number(cell.size()) + " >>\nstream\n" + cell + "\nendstream";
        ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
        ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // An empty page against the drawn one is about 6 dB, one cell in place of many 12.
            EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                      25.0);
        }
    }
}
