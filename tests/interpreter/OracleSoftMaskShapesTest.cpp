// Soft masks drawn by `scrivet-probe render` in the shapes view (and the raster view where it
// differs), against pdftoppm: the mask's own content must stay out of the page, and what is
// drawn under the mask (fills, strokes, images, stencil masks, shadings, groups, text) must
// come out masked; an image with its own soft mask keeps the alpha it is drawn with; a text
// clip made while a mask is set clips what is painted, masked, after it.

#include "../pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

SCRIVET_TEST_KIND("OracleSoftMaskShapes", "oracle", 120);

namespace {

QByteArray maskStream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// 120 x 80 samples of `components` bytes each, from f(x, y, component).
template<typename F> QByteArray samples(int components, F f)
{
    QByteArray out;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < components; ++c)
                out += char(f(x, y, c));
    return out;
}

// A page of 400 x 300 points on a pale blue ground, then `content`. /SM is a luminosity soft
// mask whose form draws, inside a nested transparency group, four bands of falling darkness
// (black, 0.5, 0.8 and white from left to right); /CA sets a fill alpha of 0.3. The images
// are drawn at their own size: /Im a chequer, /ImS two bands with a soft mask of two levels,
// /St a stencil mask; /Sh is a red-to-blue axial shading and /Gr a group form that paints it.
QByteArray softMaskPage(const QByteArray &content)
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R /Resources "
           "<< /ExtGState << /SM << /SMask << /Type /Mask /S /Luminosity /G 10 0 R >> >> "
           "/CA << /ca 0.3 >> >> /XObject << /Im 12 0 R /ImS 13 0 R /St 15 0 R /Gr 16 0 R >> "
           "/Font << /F1 5 0 R >> /Shading << /Sh 6 0 R >> >> >>";
    o[4] = maskStream("", "0.9 0.9 1 rg 0 0 400 300 re f " + content);
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[6] = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 380 0] /Function "
           "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    const QByteArray group = "/Type /XObject /Subtype /Form /BBox [0 0 400 300] "
                             "/Group << /S /Transparency >>";
    o[10] = maskStream(group + " /Resources << /XObject << /In 11 0 R >> >>", "/In Do");
    o[11] = maskStream(group,
                       "1 g 0 0 400 300 re f 0 g 0 0 100 300 re f 0.5 g 100 0 100 300 re f "
                       "0.8 g 200 0 100 300 re f");
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 120 /Height 80 "
                             "/BitsPerComponent 8 ";
    o[12]
        = maskStream(image + "/ColorSpace /DeviceRGB",
                     samples(3, [](int x, int y, int) { return (x < 60) == (y < 40) ? 255 : 0; }));
    o[13] = maskStream(
        image + "/ColorSpace /DeviceRGB /SMask 14 0 R",
        samples(3, [](int, int y, int c) { return (y < 40 ? c == 0 : c == 2) * 255; }));
    o[14] = maskStream(image + "/ColorSpace /DeviceGray",
                       samples(1, [](int x, int, int) { return x < 60 ? 255 : 100; }));
    QByteArray stencil;
    for (int y = 0; y < 80; ++y)
        stencil += QByteArray(15, char(y < 40 ? 0x0f : 0xf0));
    o[15] = maskStream("/Type /XObject /Subtype /Image /Width 120 /Height 80 /ImageMask true "
                       "/BitsPerComponent 1",
                       stencil);
    o[16] = maskStream(group + " /Resources << /Shading << /Sh 6 0 R >> >>", "/Sh sh");
    return pdffixture::build(o, "/Root 1 0 R");
}

struct MaskCase
{
    const char *name;
    QByteArray content;
    QStringList modes; // the views compared
    double floor = 28; // the least psnr against pdftoppm, in dB
};

} // namespace

TEST(OracleSoftMaskShapes, MaskedContentMatchesPdftoppm)
{
    REQUIRE_TOOL("pdftoppm");
    const QStringList shapes = {"shapes"};
    // Before the mend the shapes view drew the mask's bands as page content (about 4 dB),
    // drew images, stencils, shadings, groups and text unmasked (6 to 8 dB), and an image's
    // soft mask at full alpha (19 dB); both views lost a text clip made under a mask (7 dB).
    // These pages now keep to 28 dB or more, the text clip in the shapes view to 24.
    const std::vector<MaskCase> cases = {
        {"fill", "q /SM gs 1 0 0 rg 20 20 360 260 re f Q", shapes},
        {"stroke", "q /SM gs 0 0 1 RG 30 w 40 40 320 220 re S Q", shapes},
        {"image", "q /SM gs 120 0 0 80 20 20 cm /Im Do Q", shapes},
        {"stencil", "q /SM gs 0 0.5 0 rg 120 0 0 80 20 20 cm /St Do Q", shapes},
        {"shading", "q /SM gs /Sh sh Q", shapes},
        {"group", "q /SM gs /Gr Do Q", shapes},
        {"text", "q /SM gs 1 0 0 rg BT /F1 90 Tf 20 110 Td (Mask) Tj ET Q", shapes},
        {"image-own-mask-alpha", "q /CA gs 120 0 0 80 20 20 cm /ImS Do Q", shapes},
        // The text clip is kept as glyphs in the shapes view, whose edges differ more.
        {"text-clip",
         "q /SM gs BT /F1 90 Tf 20 110 Td 7 Tr (Mask) Tj ET 0 0 1 rg 0 0 400 300 re f Q",
         {"raster", "shapes"},
         24},
    };
    const QString dir = testsupport::tempDir() + "/softmask-shapes";
    struct Outcome
    {
        QByteArray failure;
        double psnr = -1;
    };
    std::vector<std::vector<Outcome>> outcomes(cases.size());
    testsupport::runParallel(int(cases.size()), [&](int i) {
        const MaskCase &c = cases[size_t(i)];
        const QString base = dir + "-" + c.name;
        std::vector<Outcome> &out = outcomes[size_t(i)];
        if (!testsupport::writeFile(base + ".pdf", softMaskPage(c.content))) {
            out.push_back({"cannot write the fixture"});
            return;
        }
        const auto ref = testsupport::runTool(
            "pdftoppm", {"-r", "72", "-singlefile", base + ".pdf", base + "-ref"});
        if (ref.exitCode != 0) {
            out.push_back({"pdftoppm failed: " + ref.err});
            return;
        }
        const QRegularExpression psnr("psnr=([0-9.]+)");
        for (const QString &mode : c.modes) {
            const QString drawn = base + "-" + mode + ".ppm";
            const auto run = testsupport::runProbe(
                {"render", base + ".pdf", "1", "--dpi", "72", "--out", drawn, "--mode", mode});
            if (run.exitCode != 0) {
                out.push_back({mode.toLatin1() + ": " + testsupport::runFailure(run)});
                continue;
            }
            const auto diff = testsupport::rasterDiff(drawn, base + "-ref.ppm");
            const auto m = psnr.match(QString::fromLatin1(diff.out));
            if (!m.hasMatch())
                out.push_back({mode.toLatin1() + ": no comparison: " + diff.out + diff.err});
            else
                out.push_back(
                    {mode.toLatin1() + ": " + diff.out.trimmed(), m.captured(1).toDouble()});
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_EQ(outcomes[i].size(), size_t(cases[i].modes.size()))
            << (outcomes[i].empty() ? "" : outcomes[i][0].failure.constData());
        for (const Outcome &o : outcomes[i])
            EXPECT_GE(o.psnr, cases[i].floor) << o.failure.constData();
    }
}

// A soft mask's backdrop and transfer function: a luminosity mask with /BC [1] whose form
// covers only a square in the middle (beyond it the mask is the backdrop's white, so the
// blue shows there), and masks whose form paints black everywhere but whose /TR inverts the
// values (a sampled exponential and a calculator function), so that the red shows.
TEST(OracleSoftMaskShapes, BackdropAndTransferFunctionMatchGhostscript)
{
    REQUIRE_TOOL("gs");
    struct Case
    {
        const char *name;
        QByteArray mask;
        QByteArray form;
        QByteArray colour;
    };
    const Case cases[] = {
        {"backdrop", "/S /Luminosity /BC [1]", "0.5 g 40 30 60 60 re f", "0.2 0.6 0.9 rg"},
        {"transfer", "/S /Luminosity /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>",
         "0 g 0 0 220 160 re f", "1 0 0 rg"},
        {"calculator", "/S /Luminosity /TR 7 0 R", "0 g 0 0 220 160 re f", "1 0 0 rg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMap<int, QByteArray> o;
        o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 220 160] /Contents 4 0 R "
               "/Resources << /ExtGState << /GS1 5 0 R >> >> >>";
        o[4] = maskStream(
            "", "q 0.95 g 0 0 220 160 re f Q q /GS1 gs " + c.colour + " 10 10 200 140 re f Q");
        o[5] = "<< /Type /ExtGState /SMask << /Type /Mask " + c.mask + " /G 6 0 R >> >>";
        o[6] = maskStream("/Type /XObject /Subtype /Form /BBox [40 30 100 90] /Group << /S "
                          "/Transparency /CS /DeviceGray >>",
                          c.form);
        if (c.form.startsWith("0 g"))
            o[6].replace("[40 30 100 90]", "[0 0 220 160]");
        o[7] = maskStream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 1 exch sub }");
        const QString dir = testsupport::tempDir() + "/mask-" + c.name;
        const QString pdf = dir + ".pdf";
        ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(o, "/Root 1 0 R")));
        ASSERT_EQ(testsupport::ghostscriptPage(pdf, dir + ".ppm").exitCode, 0);
        for (const char *mode : {"shapes", "raster"}) {
            SCOPED_TRACE(mode);
            // The blue band lost beyond the square, or a black box for the red, give 10 dB
            // or less; edges drawn a pixel apart from Ghostscript's leave over 25.
            EXPECT_GE(testsupport::renderPsnr(pdf, mode, dir + "-" + mode + ".ppm", dir + ".ppm"),
                      20.0);
        }
    }
}
