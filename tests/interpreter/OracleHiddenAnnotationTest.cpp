// Annotations whose flags hide them (Hidden, or NoView) are left out of the page in both
// views, as Ghostscript and pdftoppm leave them out, and a plain save keeps them as read,
// with their appearance. Visible annotations of kinds kept as read show their appearance.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleHiddenAnnotation", "oracle", 120);

TEST(OracleHiddenAnnotation, HiddenAppearancesAreNotDrawnButKept)
{
    REQUIRE_TOOL("gs");
    struct Case
    {
        const char *name;
        QByteArray subtype;
        int flags;
    };
    // Hidden and Print (6), and NoView (32), on a drawn-only kind and on a markup kind.
    const Case cases[] = {{"square-hidden", "/Square", 6},
                          {"stamp-hidden", "/Stamp", 6},
                          {"stamp-noview", "/Stamp", 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = "0 0 1 rg 10 10 30 30 re f";
        const QByteArray ap = "1 0 0 rg 0 0 100 50 re f";
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 160] /Contents 4 0 R "
               "/Annots [5 0 R] >>";
        o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
            + "\nendstream";
        o[5] = "<< /Type /Annot /Subtype " + c.subtype + " /Rect [50 50 150 100] /F "
            + QByteArray::number(c.flags) + " /AP << /N 6 0 R >> >>";
        o[6] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Length "
            + QByteArray::number(ap.size()) + " >>\nstream\n" + ap + "\nendstream";
        const QString dir = testsupport::tempDir() + "/" + c.name;
        const QString pdf = dir + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(o, "/Root 1 0 R")));
        ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // The red box drawn gives about 11 dB.
            EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                      30.0);
        }
        const QString saved = dir + "-saved.pdf";
        const auto r = testsupport::runProbe({"save", pdf, saved});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QByteArray text = testsupport::readPdf(saved);
        EXPECT_TRUE(text.contains("/Subtype /" + c.subtype.mid(1))
                    || text.contains("/Subtype" + c.subtype));
        EXPECT_TRUE(text.contains("/AP"));
    }
}

// Kinds the program keeps as read without editing them (circles, polygons, polylines) show
// their appearance in both views, as the peers draw it; a plain save writes the annotation
// with its appearance and not a second copy into the page (the half-transparent fill would
// come out darker).
TEST(OracleHiddenAnnotation, KeptKindsDrawTheirAppearanceOnce)
{
    REQUIRE_TOOL("pdftoppm");
    for (const QByteArray subtype : {"/Circle", "/Polygon", "/PolyLine"}) {
        SCOPED_TRACE(subtype.constData());
        const QByteArray content = "0 0 1 rg 10 10 30 30 re f";
        const QByteArray ap = "/G gs 1 0 0 rg 0 0 100 50 re f 0 g 2 w 5 5 m 95 45 l S";
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 160] /Contents 4 0 R "
               "/Annots [5 0 R] >>";
        o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
            + "\nendstream";
        o[5] = "<< /Type /Annot /Subtype " + subtype
            + " /Rect [50 50 150 100] /F 4 /Vertices [55 55 145 95 55 95] /AP << /N 6 0 R >> >>";
        o[6] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << /ExtGState "
               "<< /G << /ca 0.5 >> >> >> /Length "
            + QByteArray::number(ap.size()) + " >>\nstream\n" + ap + "\nendstream";
        const QString dir = testsupport::tempDir() + "/kept" + subtype.mid(1);
        // Not drawn: about 15 dB.
        testsupport::expectBothModesMatchPdftoppm(dir, pdffixture::build(o, "/Root 1 0 R"), 30.0);
        const QString saved = dir + "-saved.pdf";
        const auto r = testsupport::runProbe({"save", dir + ".pdf", saved});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(testsupport::readPdf(saved).contains(subtype.mid(1)));
        // Drawn twice, the half-transparent red comes out darker.
        EXPECT_GE(testsupport::pdftoppmPagePsnr(dir + ".pdf", saved), 40.0);
    }
}

// A polyline or polygon without an appearance stream is drawn from its vertices as readers
// make its appearance: /C and the border's width and dashes, a polygon closed and filled
// with /IC.
TEST(OracleHiddenAnnotation, PolygonsWithoutAppearanceDrawnFromTheirVertices)
{
    REQUIRE_TOOL("pdftoppm");
    const struct
    {
        const char *name;
        QByteArray keys;
    } cases[] = {
        {"polyline", "/Subtype /PolyLine /C [0 0 1] /BS << /W 3 >>"},
        {"polygon-filled", "/Subtype /Polygon /C [1 0 0] /IC [0 1 0] /BS << /W 2 >>"},
        {"polygon-dashed", "/Subtype /Polygon /C [0 0 0] /BS << /W 2 /S /D /D [4 2] >>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = "0 0 1 rg 10 10 30 30 re f";
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 160] /Contents 4 0 R "
               "/Annots [5 0 R] >>";
        o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
            + "\nendstream";
        o[5] = "<< /Type /Annot " + c.keys
            + " /Rect [40 40 200 150] /F 4 /Vertices [50 50 190 60 170 140 60 120] >>";
        // About 39 to 42 dB drawn; 7 to 19 dB left out.
        testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/" + c.name,
                                                  pdffixture::build(o, "/Root 1 0 R"), 33.0);
    }
}
