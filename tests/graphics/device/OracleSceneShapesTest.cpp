#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QRegularExpression>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("OracleSceneShapes", "oracle", 300);

// The shapes a scene becomes in edit mode cover what Ghostscript inks for the same scene:
// the union of the shapes' boxes, each cut to its clip box, equals the bbox device's
// bounding box within a point. Strokes are round-capped and round-joined so that half the
// pen width bounds them; text is bounded by its glyph outlines.
TEST(OracleSceneShapes, BoxesMatchGhostscriptBoundingBox)
{
    REQUIRE_TOOL("gs");
    struct Case
    {
        const char *name;
        const char *scene;
    } cases[] = {
        {"fill_and_stroke",
         "216 216 page 1 0 0 rg 20 30 50 40 re f\n"
         "1 J 1 j 4 w 0 0 1 RG 100 100 m 150 190 l 190 120 l S\n"},
        {"curves", "216 216 page 0 0.5 0 rg 30 30 m 30 200 200 200 200 30 c h f\n"},
        {"rect_clip",
         "216 216 page q 50 60 70 40 re W n 0 0 1 rg 0 0 216 216 re f Q\n"
         "0 g 150 150 20 20 re f\n"},
        {"nested_clips",
         "216 216 page q 20 20 150 150 re W n 100 10 m 200 110 l 100 210 l "
         "0 110 l h W n 1 0 0 rg 0 0 216 216 re f Q\n"},
        {"group_and_annot",
         "216 216 page q 0.5 ca 10 10 120 120 1 0 group 0 0 1 rg "
         "10 10 60 60 re f 60 60 70 70 re f endgroup Q\n"
         "3 0 annot 1 J 1 j 2 w 0 G 150 20 m 200 60 l S endannot\n"},
        {"text",
         "300 200 page 0 0 0.4 rg BT (DroidSans.ttf) 28 Tf 20 150 Td (Scrivet Ag) Tj ET\n"
         "0.8 0 0 RG 3 w 1 J 1 j BT (DroidSans.ttf) 28 Tf 1 Tr 20 110 Td (Outline) Tj "
         "ET BT 0 Tr (DroidSans.ttf) 18 Tf 0.9 0.3 -0.4 0.9 170 40 Tm (turned) Tj ET\n"},
        // Text that strokes and clips: its own stroke is not clipped (the clip holds from
        // the end of the text object), and the page-sized fill after it only inks the glyphs.
        {"text_clip",
         "300 200 page q 0 1 0 RG 6 w 1 J 1 j BT (DroidSans.ttf) 40 Tf 5 Tr 30 80 Td (CLIP) Tj "
         "ET 0 0 1 rg 0 0 300 200 re f Q\n"},
    };
    const QString dir = testsupport::tempDir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString scene = dir + "/" + c.name + ".scene";
        const QString pdf = dir + "/" + c.name + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(scene, c.scene));
        const auto shapes = testsupport::runProbe({"scene-shapes", scene});
        ASSERT_EQ(shapes.exitCode, 0) << shapes.err.constData();
        ASSERT_EQ(testsupport::runProbe({"raster", scene, "--out", dir + "/x.ppm", "--pdf", pdf})
                      .exitCode,
                  0);
        const QJsonObject doc = QJsonDocument::fromJson(shapes.out).object();
        const double pageHeight = doc["page"].toArray()[1].toDouble();
        QRectF ours;
        for (const QJsonValue &v : doc["shapes"].toArray()) {
            const QJsonArray b = v.toObject()["bbox"].toArray();
            QRectF box(QPointF(b[0].toDouble(), b[1].toDouble()),
                       QPointF(b[2].toDouble(), b[3].toDouble()));
            const QJsonArray k = v.toObject()["clip"].toArray();
            if (!k.isEmpty())
                box &= QRectF(QPointF(k[0].toDouble(), k[1].toDouble()),
                              QPointF(k[2].toDouble(), k[3].toDouble()));
            ours |= box;
        }
        const auto gs = testsupport::runTool(
            "gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", pdf});
        ASSERT_EQ(gs.exitCode, 0);
        const QRegularExpressionMatch m
            = QRegularExpression(R"(%%HiResBoundingBox: (\S+) (\S+) (\S+) (\S+))")
                  .match(QString::fromLatin1(gs.out + gs.err));
        ASSERT_TRUE(m.hasMatch()) << (gs.out + gs.err).constData();
        // Ghostscript reports PDF space (y up); shapes are in page units (y down).
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        EXPECT_NEAR(ours.left(), x0, 1.0);
        EXPECT_NEAR(ours.right(), x1, 1.0);
        EXPECT_NEAR(ours.top(), pageHeight - y1, 1.0);
        EXPECT_NEAR(ours.bottom(), pageHeight - y0, 1.0);
    }
}
