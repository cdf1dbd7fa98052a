// Type 3 text drawn by the loader both ways, against pdftoppm: glyphs whose procedures
// choose their own colours (each area in the colour its procedure set, glyphs of a nested
// Type 3 font in theirs, and the text's render mode leaving the glyphs as their procedures
// paint them), and runs holding codes that have no glyph procedure.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleType3Text", "oracle", 120);

namespace {

QByteArray stream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace

TEST(OracleType3Text, GlyphsPaintInTheirOwnColours)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/type3colour";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
                 "/Resources << /Font << /T 5 0 R >> >> >>";
    objects[4] = stream("0 g 0 G 3 w 2 Tr BT /T 60 Tf 20 20 Td (abab) Tj ET");
    // a: a red square holding, in blue, a nested glyph that takes the colour it is shown in
    // (x) and one in yellow of its own (y); b: a green triangle stroked 60 units wide.
    objects[5] = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/FontBBox [0 0 1000 1000] /FirstChar 97 /LastChar 98 /Widths [1000 1000] "
                 "/Encoding << /Differences [97 /a /b] >> /CharProcs << /a 6 0 R /b 7 0 R >> "
                 "/Resources << /Font << /N 8 0 R >> >> >>";
    objects[6] = stream("1000 0 d0 1 0 0 rg 0 0 900 900 re f "
                        "0 0 1 rg BT /N 400 Tf 50 250 Td (xy) Tj ET");
    objects[7] = stream("1000 0 d0 0 1 0 RG 60 w 100 100 m 500 850 l 850 100 l h S");
    objects[8] = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/FontBBox [0 0 1000 1000] /FirstChar 120 /LastChar 121 /Widths [1000 1000] "
                 "/Encoding << /Differences [120 /x /y] >> /CharProcs << /x 9 0 R /y 10 0 R >> "
                 ">>";
    objects[9] = stream("1000 0 0 0 1000 1000 d1 100 100 800 800 re f");
    objects[10] = stream("1000 0 d0 1 1 0 rg 100 100 800 800 re f");
    // Glyphs painted in the text's black leave about 11 dB, and about 10 with their outlines
    // stroked by the render mode as well; matching glyphs leave about 32.
    testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(objects, "/Root 1 0 R"), 17.0);
}

TEST(OracleType3Text, CodesWithoutProceduresPaintNothing)
{
    REQUIRE_TOOL("pdftoppm");
    // Spaces the font has no procedure for, first in the run and between the glyphs: the
    // glyphs after them are painted all the same.
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
                 "/Resources << /Font << /T 5 0 R >> >> >>";
    objects[4] = stream("0 0 1 rg BT /T 30 Tf 10 30 Td ( ab ba  ab) Tj ET");
    objects[5] = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/FontBBox [0 0 1000 1000] /FirstChar 32 /LastChar 98 /Widths [500 "
        + QByteArray("0 ").repeated(64)
        + "1000 1000] /Encoding << /Differences [97 /a /b] >> "
          "/CharProcs << /a 6 0 R /b 7 0 R >> >>";
    objects[6] = stream("1000 0 0 0 900 900 d1 0 0 900 900 re f");
    objects[7] = stream("1000 0 0 0 900 900 d1 0 0 m 450 900 l 900 0 l f");
    // Nothing painted after the first space leaves about 11 dB; the glyphs about 38.
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/type3space",
                                              pdffixture::build(objects, "/Root 1 0 R"), 20.0);
}

TEST(OracleType3Text, OverlappingAreasOfOneFillStayFilled)
{
    REQUIRE_TOOL("pdftoppm");
    // One nonzero fill of crossing bars: where they cross stays filled.
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
                 "/Resources << /Font << /T 5 0 R >> >> >>";
    objects[4] = stream("0 g BT /T 80 Tf 20 10 Td (aaa) Tj ET");
    objects[5] = "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/FontBBox [0 0 1000 1000] /FirstChar 97 /LastChar 97 /Widths [1000] "
                 "/Encoding << /Differences [97 /a] >> /CharProcs << /a 6 0 R >> >>";
    objects[6] = stream("1000 0 d0 0 0 250 1000 re 0 0 1000 250 re 750 0 250 1000 re "
                        "0 750 1000 250 re f");
    // Empty crossings leave about 20 dB.
    testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/type3nonzero",
                                              pdffixture::build(objects, "/Root 1 0 R"), 28.0);
}
