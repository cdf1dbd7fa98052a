// Layers: content that the file's default configuration turns off is neither drawn, found nor
// exported, and a save keeps it hidden and intact. Checked against poppler (pdftoppm,
// pdftotext), qpdf's JSON and pikepdf, which turns the hidden layer on in the saved file.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

SCRIVET_TEST_KIND("OracleOptionalContent", "oracle", 240);

namespace {

using testsupport::runProbe;
using testsupport::runTool;

QByteArray ocStream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// Objects 5 (on) and 6 (off) are the groups; `config` is the catalog's /D dictionary.
QMap<int, QByteArray> ocObjects(const QByteArray &content, const QByteArray &config,
                                const QByteArray &properties, const QByteArray &extra = {})
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D " + config
        + " >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
           "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
           "/Encoding /WinAnsiEncoding >> >> /Properties << "
        + properties + " >> " + extra + " >> >>";
    o[4] = ocStream("", content);
    o[5] = "<< /Type /OCG /Name (Shown layer) >>";
    o[6] = "<< /Type /OCG /Name (Secret layer) >>";
    return o;
}

// One 16-point square per case, in a row of cells; the comment says whether it shows.
QByteArray ocSquares(const QList<QByteArray> &cases)
{
    QByteArray content = "0 0 1 rg\n";
    for (int i = 0; i < cases.size(); ++i) {
        const int x = 10 + (i % 10) * 28;
        const int y = 160 - (i / 10) * 28;
        const QByteArray square
            = QByteArray::number(x) + ' ' + QByteArray::number(y) + " 16 16 re f";
        content += QByteArray(cases.at(i)).replace("SQ", square) + '\n';
    }
    return content;
}

// A visibility case for each policy, expression and kind of section; pdftoppm draws each
// cell as the default configuration says.
QByteArray ocVisibilityFixture(const QByteArray &config)
{
    const QByteArray content = ocSquares({
        "EMC SQ", // an EMC without a section is ignored
        "/OC /On BDC SQ EMC",
        "/OC /Off BDC SQ EMC",
        "/OC /AnyOn BDC SQ EMC",
        "/OC /AllOn BDC SQ EMC",
        "/OC /AnyOff BDC SQ EMC",
        "/OC /AllOff BDC SQ EMC",
        "/OC /AllOffOfOff BDC SQ EMC",
        "/OC /NotOff BDC SQ EMC",
        "/OC /AndOnOff BDC SQ EMC",
        "/OC /OrOffNotOn BDC SQ EMC",
        // A dictionary in the content names no group: shown, as other readers show it.
        "/OC << /Type /OCMD /OCGs 6 0 R /P /AllOn >> BDC SQ EMC",
        "/OC /On BDC /OC /Off BDC SQ EMC EMC",
        "/OC /Off BDC /Span << /MCID 0 >> BDC EMC SQ EMC",
        "/Span BMC /OC /Off BDC EMC SQ EMC",
        "q 1 0 0 1 0 0 cm /FmOff Do Q",
        "q 1 0 0 1 0 0 cm /FmOn Do Q",
        "q 16 0 0 16 206 132 cm /ImOff Do Q",
        "q 16 0 0 16 234 132 cm /ImOn Do Q",
    });
    const QByteArray properties = "/On 5 0 R /Off 6 0 R "
                                  "/AnyOn << /Type /OCMD /OCGs [5 0 R 6 0 R] >> "
                                  "/AllOn << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >> "
                                  "/AnyOff << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AnyOff >> "
                                  "/AllOff << /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOff >> "
                                  "/AllOffOfOff << /Type /OCMD /OCGs [6 0 R] /P /AllOff >> "
                                  "/NotOff << /Type /OCMD /VE [/Not 6 0 R] >> "
                                  "/AndOnOff << /Type /OCMD /VE [/And 5 0 R 6 0 R] >> "
                                  "/OrOffNotOn << /Type /OCMD /VE [/Or 6 0 R [/Not 5 0 R]] >>";
    QMap<int, QByteArray> o
        = ocObjects(content, config, properties,
                    "/XObject << /FmOff 7 0 R /FmOn 8 0 R /ImOff 9 0 R /ImOn 10 0 R >>");
    const QByteArray form = "0 1 0 rg SQ";
    o[7] = ocStream("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /OC 6 0 R",
                    QByteArray(form).replace("SQ", "10 104 16 16 re f"));
    o[8] = ocStream("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /OC 5 0 R",
                    QByteArray(form).replace("SQ", "38 104 16 16 re f"));
    const QByteArray pixels("\x40\x40\x40\x40", 4);
    o[9] = ocStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                    "/DeviceGray /BitsPerComponent 8 /OC 6 0 R",
                    pixels);
    o[10] = ocStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                     "/DeviceGray /BitsPerComponent 8 /OC 5 0 R",
                     pixels);
    return pdffixture::build(o, "/Root 1 0 R");
}

// Text in each layer: "Plain" outside, "Shown" on, "Secret" off (also inside a text object
// that goes on after the hidden section), "Either" in a membership that is on.
QByteArray ocTextFixture()
{
    const QByteArray content
        = "BT /F1 20 Tf 20 160 Td (Plain) Tj ET\n"
          "/OC /On BDC BT /F1 20 Tf 20 120 Td (Shown) Tj ET EMC\n"
          "/OC /Off BDC 1 0 0 rg 150 20 120 60 re f BT /F1 20 Tf 160 120 Td (Secret) Tj ET EMC\n"
          "BT /F1 20 Tf 20 80 Td /OC /Off BDC (Hidden) Tj EMC 0 -40 Td (Tail) Tj ET\n"
          "/OC /Either BDC BT /F1 20 Tf 160 160 Td (Either) Tj ET EMC\n";
    return pdffixture::build(
        ocObjects(content, "<< /OFF [6 0 R] /Order [5 0 R 6 0 R] >>",
                  "/On 5 0 R /Off 6 0 R /Either << /Type /OCMD /OCGs [6 0 R] /P /AllOff >>"),
        "/Root 1 0 R");
}

QString ocText(const QString &pdf)
{
    const auto r = runTool("pdftotext", {pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QString::fromUtf8(r.out).simplified();
}

int ocHits(const QString &pdf, const QString &word)
{
    const auto r = runProbe({"find", pdf, word});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return int(r.out.count("hit page="));
}

} // namespace

TEST(OracleOptionalContent, DefaultConfigurationDecidesWhatIsDrawn)
{
    REQUIRE_TOOL("pdftoppm");
    // The same cells under /OFF, and under /BaseState /OFF with only the first group /ON.
    const QList<QPair<const char *, QByteArray>> configs {
        {"off-list", "<< /OFF [6 0 R] >>"},
        {"base-off", "<< /BaseState /OFF /ON [5 0 R] >>"},
        {"all-on", "<< >>"},
    };
    for (const auto &[name, config] : configs) {
        SCOPED_TRACE(name);
        testsupport::expectBothModesMatchPdftoppm(testsupport::tempDir() + "/oc-" + name,
                                                  ocVisibilityFixture(config), 28.0);
    }
}

TEST(OracleOptionalContent, HiddenLayerStaysHiddenAndIntactThroughSave)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    const QString dir = testsupport::tempDir() + "/oc-text";
    const QString in = dir + ".pdf";
    ASSERT_TRUE(testsupport::writeFile(in, ocTextFixture()));
    const QString original = ocText(in);
    ASSERT_TRUE(original.contains("Shown") && !original.contains("Secret")) << qPrintable(original);

    // Drawn as poppler draws it; searching finds only what shows.
    EXPECT_GE(testsupport::renderPsnr(in, "shapes", dir + "-shapes.ppm",
                                      [&] {
                                          runTool("pdftoppm", {"-r", "72", "-singlefile", in, dir});
                                          return dir + ".ppm";
                                      }()),
              28.0);
    EXPECT_EQ(ocHits(in, "Secret"), 0);
    EXPECT_EQ(ocHits(in, "Hidden"), 0);
    EXPECT_EQ(ocHits(in, "Shown"), 1);
    EXPECT_EQ(ocHits(in, "Tail"), 1);
    EXPECT_EQ(ocHits(in, "Either"), 1);

    // Exports leave the hidden layer out.
    const QString html = dir + "-export.html";
    const auto exported = runProbe({"export", in, html, "--format", "html"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.constData();
    // The page's characters as the HTML places them, one element each.
    QString words;
    static const QRegularExpression glyph("<nobr>([^<]*)</nobr>");
    for (const auto &m : glyph.globalMatch(QString::fromUtf8(testsupport::readFile(html))))
        words += m.captured(1);
    EXPECT_TRUE(words.contains("Shown")) << qPrintable(words);
    EXPECT_FALSE(words.contains("Secret")) << qPrintable(words);

    // The save shows what the original shows, says the same words and keeps the layers.
    const QString out = dir + "-saved.pdf";
    const auto saved = runProbe({"save", in, out});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_EQ(ocText(out), original);
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", out, dir + "-saved"}).exitCode, 0);
    const auto diff = testsupport::rasterDiff(dir + "-saved.ppm", dir + ".ppm");
    // The text is written again in a subset of the font that drew it: nearly the same pixels.
    EXPECT_GE(diff.out.mid(5).split(' ').first().toDouble(), 30.0) << diff.out.constData();
    EXPECT_EQ(ocHits(out, "Secret"), 0);
    EXPECT_EQ(ocHits(out, "Shown"), 1);

    const auto json = runTool("qpdf", {"--json", "--json-key=qpdf", out});
    const QJsonObject objects
        = QJsonDocument::fromJson(json.out).object()["qpdf"].toArray().at(1).toObject();
    const auto resolve = [&](const QJsonValue &v) {
        return objects["obj:" + v.toString()].toObject()["value"].toObject();
    };
    const QJsonObject catalog = resolve(objects["trailer"].toObject()["value"].toObject()["/Root"]);
    const QJsonObject oc = catalog["/OCProperties"].toObject();
    ASSERT_EQ(oc["/OCGs"].toArray().size(), 2) << qPrintable(QJsonDocument(catalog).toJson());
    const QJsonArray off = oc["/D"].toObject()["/OFF"].toArray();
    ASSERT_EQ(off.size(), 1);
    EXPECT_EQ(resolve(off.at(0))["/Name"].toString(), "u:Secret layer");
    EXPECT_EQ(oc["/D"].toObject()["/Order"].toArray().size(), 2);

    // Turning the layer on in the saved file shows its words: they were kept.
    const QString shown = dir + "-shown.pdf";
    const auto py = runTool("/usr/bin/python3",
                            {"-c",
                             "import pikepdf,sys\n"
                             "p = pikepdf.open(sys.argv[1])\n"
                             "p.Root.OCProperties.D.OFF = pikepdf.Array()\n"
                             "p.save(sys.argv[2])\n",
                             out, shown});
    if (py.exitCode != 0 && py.err.contains("No module named 'pikepdf'")) {
        if (testsupport::underCi())
            FAIL() << "pikepdf is missing";
        GTEST_SKIP() << "pikepdf missing";
    }
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();
    const QString all = ocText(shown);
    EXPECT_TRUE(all.contains("Secret") && all.contains("Hidden")) << qPrintable(all);
}

// Hidden content keeps its place in the painting order among the visible shapes around it
// when the user deletes or reorders them: with the layer turned on in the saved file
// (pikepdf), pdftoppm shows which of two overlapping squares is on top.
TEST(OracleOptionalContent, HiddenContentKeepsItsPlaceThroughListEdits)
{
    REQUIRE_TOOL("pdftoppm");
    if (runTool("/usr/bin/python3", {"-c", "import pikepdf"}).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3 with pikepdf is missing";
        GTEST_SKIP() << "python3 with pikepdf is missing";
    }
    // Black square A (shape 0), the hidden red square H, blue square B (shape 1): A under H
    // under B, each overlapping the next.
    const QByteArray content = "0 0 0 rg 20 20 100 100 re f\n"
                               "/OC /Off BDC 1 0 0 rg 60 50 100 100 re f EMC\n"
                               "0 0 1 rg 100 80 100 100 re f\n";
    const QString dir = testsupport::tempDir() + "/oc-order";
    const QString in = dir + ".pdf";
    ASSERT_TRUE(testsupport::writeFile(
        in,
        pdffixture::build(ocObjects(content, "<< /OFF [6 0 R] >>", "/Off 6 0 R"), "/Root 1 0 R")));
    const struct
    {
        const char *name;
        const char *script;
        QRgb hAndB; // where H and B overlap (and A does not): B stays above H
        QRgb aAndH; // where A and H overlap (and B does not)
    } rows[] = {
        {"plain", "", qRgb(0, 0, 255), qRgb(255, 0, 0)},
        {"the shape before deleted", "select 1 0\ndelete 1\n", qRgb(0, 0, 255), qRgb(255, 0, 0)},
        // B, then A: H goes with B, below A.
        {"the shape after sent to the back", "select 1 1\nto-back 1\n", qRgb(0, 0, 255),
         qRgb(0, 0, 0)},
        {"the shape before brought to the front", "select 1 0\nto-front 1\n", qRgb(0, 0, 255),
         qRgb(0, 0, 0)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString script = dir + "-script.txt", out = dir + "-out.pdf",
                      shown = dir + "-shown.pdf";
        ASSERT_TRUE(testsupport::writeFile(script, row.script));
        const auto r = runProbe({"edit", in, out, script});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const auto py = runTool("/usr/bin/python3",
                                {"-c",
                                 "import pikepdf,sys\n"
                                 "p = pikepdf.open(sys.argv[1])\n"
                                 "p.Root.OCProperties.D.OFF = pikepdf.Array()\n"
                                 "p.save(sys.argv[2])\n",
                                 out, shown});
        ASSERT_EQ(py.exitCode, 0) << py.err.constData();
        ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", shown, dir + "-shown"})
                      .exitCode,
                  0);
        const QImage image(dir + "-shown.png");
        ASSERT_FALSE(image.isNull());
        // (140, 110) in page units lies in H and B only, (80, 70) in A and H only.
        EXPECT_EQ(image.pixel(140, 200 - 110) & 0xffffff, row.hAndB & 0xffffff);
        EXPECT_EQ(image.pixel(80, 200 - 70) & 0xffffff, row.aAndH & 0xffffff);
    }
}

namespace {

// A hidden layer whose content the reader makes only as pixels: a square under a soft mask,
// a square filled with a tiling pattern (of whole cells, so that where the cells start does
// not matter) and a square in a multiplying group, beside a square of a layer that is on.
QByteArray ocPixelFixture()
{
    const QByteArray content = "/OC /Off BDC\n"
                               "q /Masked gs 1 0 0 rg 10 60 80 80 re f Q\n"
                               "q /Pattern cs /Tiles scn 110 60 80 80 re f Q\n"
                               "q /Multiply gs 0 0 1 rg 210 60 80 80 re f Q\n"
                               "EMC\n"
                               "/OC /On BDC 0 0 0 rg 130 10 40 40 re f EMC\n";
    QMap<int, QByteArray> o
        = ocObjects(content, "<< /OFF [6 0 R] >>", "/On 5 0 R /Off 6 0 R",
                    "/ExtGState << /Masked << /SMask << /S /Luminosity /G 7 0 R >> >> "
                    "/Multiply << /BM /Multiply /ca 0.5 >> >> /Pattern << /Tiles 8 0 R >>");
    // The mask is white over the left half of the square: that half shows.
    o[7] = ocStream("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency "
                    "/CS /DeviceGray >>",
                    "1 g 10 60 40 80 re f");
    o[8] = ocStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                    "/YStep 10 /Resources << >>",
                    "0 0.6 0 rg 0 0 10 10 re f");
    return pdffixture::build(o, "/Root 1 0 R");
}

// The file with every layer on, as pikepdf writes it; false when pikepdf cannot.
bool ocAllOn(const QString &in, const QString &out)
{
    const auto py = runTool("/usr/bin/python3",
                            {"-c",
                             "import pikepdf,sys\n"
                             "p = pikepdf.open(sys.argv[1])\n"
                             "p.Root.OCProperties.D.OFF = pikepdf.Array()\n"
                             "p.save(sys.argv[2])\n",
                             in, out});
    EXPECT_EQ(py.exitCode, 0) << py.err.constData();
    return py.exitCode == 0;
}

double ocPsnr(const QString &a, const QString &b)
{
    const auto diff = testsupport::rasterDiff(a, b);
    static const QRegularExpression psnr("psnr=([0-9.]+)");
    const auto m = psnr.match(QString::fromLatin1(diff.out));
    EXPECT_TRUE(m.hasMatch()) << diff.out.constData() << diff.err.constData();
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

namespace {

// The fixture is drawn as poppler draws it, and stays so through a save; its hidden layer is
// kept: turning it on in the saved file shows it as poppler shows it in the original with the
// layer on.
void expectHiddenKeptThroughSave(const QString &dir, const QByteArray &fixture)
{
    const QString in = dir + ".pdf";
    ASSERT_TRUE(testsupport::writeFile(in, fixture));
    testsupport::expectBothModesMatchPdftoppm(dir + "-read", fixture, 30.0);

    const QString out = dir + "-saved.pdf";
    const auto saved = runProbe({"save", in, out});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    auto render = [&](const QString &pdf, const QString &name) {
        EXPECT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", pdf, dir + name}).exitCode, 0);
        return dir + name + ".ppm";
    };
    // Hidden as in the original.
    EXPECT_GE(ocPsnr(render(in, "-in"), render(out, "-out")), 30.0);

    if (!ocAllOn(in, dir + "-in-on.pdf") || !ocAllOn(out, dir + "-out-on.pdf"))
        return;
    const QString inOn = render(dir + "-in-on.pdf", "-in-on");
    // The layer turned on shows something (the fixture is no blank page) ...
    EXPECT_LT(ocPsnr(inOn, dir + "-in.ppm"), 20.0);
    // ... and the saved file turned on shows the same.
    EXPECT_GE(ocPsnr(render(dir + "-out-on.pdf", "-out-on"), inOn), 25.0);
}

// Hidden sections inside a soft mask, clip or group that visible content opened: a mask set
// before the section, a clip that is no rectangle, and a transparency group under a soft mask
// (painted from visible content) holding only hidden content, and both kinds.
QByteArray ocOpenedOutsideFixture()
{
    const QByteArray content = "q /Masked gs /OC /Off BDC 1 0 0 rg 10 110 80 80 re f EMC Q\n"
                               "q 110 110 m 190 110 l 150 190 l h W n\n"
                               "/OC /Off BDC 0 0.6 0 rg 110 110 80 80 re f EMC Q\n"
                               "q /MaskedLow gs /HiddenOnly Do Q\n"
                               "q /MaskedLow gs 1 0 0 1 100 0 cm /Both Do Q\n"
                               "/OC /On BDC 0 0 0 rg 230 10 40 40 re f EMC\n";
    QMap<int, QByteArray> o
        = ocObjects(content, "<< /OFF [6 0 R] >>", "/On 5 0 R /Off 6 0 R",
                    "/ExtGState << /Masked << /SMask << /S /Luminosity /G 7 0 R >> >> "
                    "/MaskedLow << /SMask << /S /Luminosity /G 8 0 R >> >> >> "
                    "/XObject << /HiddenOnly 9 0 R /Both 10 0 R >>");
    const QByteArray mask = "/Type /XObject /Subtype /Form /BBox [0 0 300 200] "
                            "/Group << /S /Transparency /CS /DeviceGray >>";
    // White over the left half of each square: that half shows.
    o[7] = ocStream(mask, "1 g 10 110 40 80 re f");
    o[8] = ocStream(mask, "1 g 10 10 40 80 re f 110 10 40 80 re f");
    const QByteArray group = "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S "
                             "/Transparency >> /Resources << /Properties << /Off 6 0 R >> >>";
    o[9] = ocStream(group, "/OC /Off BDC 1 0 1 rg 10 10 80 80 re f EMC");
    o[10]
        = ocStream(group, "0 0 1 rg 10 50 80 40 re f /OC /Off BDC 1 0.5 0 rg 10 10 80 40 re f EMC");
    return pdffixture::build(o, "/Root 1 0 R");
}

} // namespace

// Hidden content under a soft mask, in pattern tiles and in a blended group stays hidden when
// read and saved, and is kept.
TEST(OracleOptionalContent, HiddenPixelContentIsKeptThroughSave)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    expectHiddenKeptThroughSave(testsupport::tempDir() + "/oc-pixels", ocPixelFixture());
}

// The same when the soft mask, clip or group was opened in visible content and the hidden
// section paints inside it.
TEST(OracleOptionalContent, HiddenContentInsideVisibleMaskOrClipIsKeptThroughSave)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    expectHiddenKeptThroughSave(testsupport::tempDir() + "/oc-inside", ocOpenedOutsideFixture());
}

namespace {

// Annotations of the layer that is off: a square (drawn from its appearance alone), a stamp,
// a text field and a check box; a square of the layer that is on shows.
QByteArray ocAnnotationFixture()
{
    QMap<int, QByteArray> o
        = ocObjects("0 0 0 rg 10 10 20 20 re f", "<< /OFF [6 0 R] >>", "/On 5 0 R /Off 6 0 R");
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [11 0 R 13 0 R] >> "
           "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >> >>";
    o[3].replace("/Contents 4 0 R", "/Contents 4 0 R /Annots [7 0 R 9 0 R 11 0 R 13 0 R 15 0 R]");
    const auto appearance = [](const QByteArray &colour) {
        return ocStream("/Type /XObject /Subtype /Form /BBox [0 0 60 60]",
                        colour + " rg 0 0 60 60 re f");
    };
    o[7] = "<< /Type /Annot /Subtype /Square /Rect [10 120 70 180] /OC 6 0 R /AP << /N 8 0 R >> >>";
    o[8] = appearance("1 0 0");
    o[9] = "<< /Type /Annot /Subtype /Stamp /Rect [80 120 140 180] /F 4 /OC 6 0 R "
           "/AP << /N 10 0 R >> >>";
    o[10] = appearance("0 0.6 0");
    o[11] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (abc) /DA (/Helv 12 Tf 0 g) "
            "/F 4 /Rect [150 120 210 180] /OC 6 0 R /MK << /BG [0 0 1] >> /AP << /N 12 0 R >> "
            "/P 3 0 R >>";
    o[12] = appearance("0 0 1");
    o[13] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Yes /AS /Yes /F 4 "
            "/Rect [220 120 280 180] /OC 6 0 R /MK << /BG [1 1 0] >> "
            "/AP << /N << /Yes 14 0 R /Off 14 0 R >> >> /P 3 0 R >>";
    o[14] = appearance("1 1 0");
    o[15] = "<< /Type /Annot /Subtype /Square /Rect [100 20 160 80] /OC 5 0 R "
            "/AP << /N 16 0 R >> >>";
    o[16] = appearance("0.5 0 0.5");
    return pdffixture::build(o, "/Root 1 0 R");
}

} // namespace

// Annotations and form fields of a layer that is off are neither drawn (both ways of drawing a
// page) nor lost: a save keeps them with their /OC, and turning the layer on shows them.
TEST(OracleOptionalContent, AnnotationsOfAHiddenLayerAreKeptButNotDrawn)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const QString dir = testsupport::tempDir() + "/oc-annots";
    const QString in = dir + ".pdf";
    testsupport::expectBothModesMatchPdftoppm(dir, ocAnnotationFixture(), 30.0);

    const QString out = dir + "-saved.pdf";
    const auto saved = runProbe({"save", in, out});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    auto render = [&](const QString &pdf, const QString &name) {
        EXPECT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", pdf, dir + name}).exitCode, 0);
        return dir + name + ".ppm";
    };
    EXPECT_GE(ocPsnr(render(in, "-in"), render(out, "-out")), 30.0);

    // The square, the stamp and both fields are annotations of the hidden group still.
    const auto json = runTool("qpdf", {"--json", "--json-key=qpdf", out});
    const QJsonObject objects
        = QJsonDocument::fromJson(json.out).object()["qpdf"].toArray().at(1).toObject();
    const auto resolve = [&](const QJsonValue &v) {
        return objects["obj:" + v.toString()].toObject()["value"].toObject();
    };
    QStringList hidden;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject annot = it.value().toObject()["value"].toObject();
        if (annot["/Type"].toString() != "/Annot")
            continue;
        EXPECT_TRUE(annot.contains("/OC")) << qPrintable(QJsonDocument(annot).toJson());
        if (resolve(annot["/OC"])["/Name"].toString() == "u:Secret layer")
            hidden.append(annot["/Subtype"].toString() + annot["/FT"].toString());
    }
    hidden.sort();
    EXPECT_EQ(hidden, QStringList({"/Square", "/Stamp", "/Widget/Btn", "/Widget/Tx"}));

    if (!ocAllOn(in, dir + "-in-on.pdf") || !ocAllOn(out, dir + "-out-on.pdf"))
        return;
    const QString inOn = render(dir + "-in-on.pdf", "-in-on");
    EXPECT_LT(ocPsnr(inOn, dir + "-in.ppm"), 20.0);
    EXPECT_GE(ocPsnr(render(dir + "-out-on.pdf", "-out-on"), inOn), 25.0);
}

// Pages imported from a file with layers keep them: imported into that file itself and into a
// file without layers, the saved catalog lists the imported groups with the one that was off
// still off, the imported hidden words stay hidden, and turning every layer on shows them.
TEST(OracleOptionalContent, ImportedPagesKeepTheirLayers)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    const QString dir = testsupport::tempDir() + "/oc-import";
    const QString layered = dir + "-layers.pdf";
    const QString plain = dir + "-plain.pdf";
    ASSERT_TRUE(testsupport::writeFile(layered, ocTextFixture()));
    ASSERT_TRUE(
        testsupport::writeFile(plain, pdffixture::simpleDocument({"/MediaBox [0 0 300 200]"})));
    ASSERT_TRUE(
        testsupport::writeFile(dir + "-script.txt", "import " + layered.toUtf8() + " all z\n"));
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", layered, dir + "-in"}).exitCode, 0);

    // Into itself: two secret layers, both off; into the plain file: one.
    const QList<QPair<QString, int>> cases {{layered, 2}, {plain, 1}};
    for (const auto &[target, secrets] : cases) {
        SCOPED_TRACE(qPrintable(target));
        const QString out = dir + QString("-out%1.pdf").arg(secrets);
        const auto edited = runProbe({"edit", target, out, dir + "-script.txt"});
        ASSERT_EQ(edited.exitCode, 0) << edited.err.constData();
        EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);

        const auto json = runTool("qpdf", {"--json", "--json-key=qpdf", out});
        const QJsonObject objects
            = QJsonDocument::fromJson(json.out).object()["qpdf"].toArray().at(1).toObject();
        const auto resolve = [&](const QJsonValue &v) {
            return objects["obj:" + v.toString()].toObject()["value"].toObject();
        };
        const QJsonObject catalog
            = resolve(objects["trailer"].toObject()["value"].toObject()["/Root"]);
        const QJsonObject oc = catalog["/OCProperties"].toObject();
        const auto named = [&](const QJsonArray &groups) {
            int n = 0;
            for (const QJsonValue &g : groups)
                n += resolve(g)["/Name"].toString() == "u:Secret layer";
            return n;
        };
        EXPECT_EQ(named(oc["/OCGs"].toArray()), secrets)
            << qPrintable(QJsonDocument(catalog).toJson());
        EXPECT_EQ(named(oc["/D"].toObject()["/OFF"].toArray()), secrets);

        // The imported page, the last one, shows as the original page.
        const QString last = QStringLiteral("2");
        ASSERT_EQ(runTool("pdftoppm",
                          {"-r", "72", "-f", last, "-l", last, "-singlefile", out, dir + "-last"})
                      .exitCode,
                  0);
        EXPECT_GE(ocPsnr(dir + "-last.ppm", dir + "-in.ppm"), 28.0);
        EXPECT_EQ(ocText(out).count("Secret"), 0);
        EXPECT_EQ(ocText(out).count("Shown"), secrets);

        const QString on = dir + QString("-on%1.pdf").arg(secrets);
        if (!ocAllOn(out, on))
            return;
        EXPECT_EQ(ocText(on).count("Secret"), secrets) << qPrintable(ocText(on));
    }
}
