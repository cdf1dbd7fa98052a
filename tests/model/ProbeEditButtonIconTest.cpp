// Push buttons with an icon (/MK /I laid out by /TP and /IF): the page view draws the icon
// as poppler draws the button, and a button whose caption the user changes keeps its icon
// through a save, in /MK and in the appearance written for the new caption.

#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeEditButtonIcon", "oracle gui", 300);

namespace {

// The icon: a red square with a blue triangle, 40 x 40 points.
const QByteArray kIcon = "1 0 0 rg 0 0 40 40 re f 0 0 1 rg 0 0 m 40 0 l 20 40 l f";

QByteArray streamObject(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
        + "\nendstream";
}

// One 200 x 200 page with one push button over [20 100 180 180]: a one-point black border,
// a white background, the icon alone (/TP 1) scaled to fit its room inside the border and
// centred (no /IF: the defaults), and a normal appearance that draws just that.
QByteArray iconButtonFixture()
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R]"
           " /DA (/Helv 0 Tf 0 g) >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>";
    o[4] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (Go) /F 4"
           " /Rect [20 100 180 180] /BS << /W 1 /S /S >> /DA (/Helv 12 Tf 0 g)"
           " /MK << /CA (Go) /TP 1 /I 5 0 R /BC [0 0 0] /BG [1 1 1] >>"
           " /AP << /N 6 0 R >> >>";
    o[5] = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Resources << >>", kIcon);
    // The room is 158 x 78 inside the border: the icon is scaled by 78 / 40 and centred.
    o[6] = streamObject("/Type /XObject /Subtype /Form /BBox [0 0 160 80]"
                        " /Resources << /XObject << /Ic 5 0 R >> >>",
                        "1 g 0 0 160 80 re f 0 G 1 w 0.5 0.5 159 79 re S"
                        " q 1.95 0 0 1.95 41 1 cm /Ic Do Q");
    return pdffixture::build(o, "/Root 1 0 R");
}

bool requirePikepdf()
{
    return runTool("/usr/bin/python3", {"-c", "import pikepdf"}).exitCode == 0;
}

// The one widget of a file as tests/model/widget_appearances.py reports it.
QJsonObject onlyWidget(const QString &pdf)
{
    const ToolResult r
        = runTool("/usr/bin/python3", {sourceDir() + "/tests/model/widget_appearances.py", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonArray widgets = QJsonDocument::fromJson(r.out).array();
    EXPECT_EQ(widgets.size(), 1);
    return widgets.isEmpty() ? QJsonObject() : widgets.first().toObject();
}

// The PSNR of two drawings of the page inside the button's border, where the icon is: the
// borders themselves are drawn a pixel apart by the view's frame painter and by a saved
// appearance's whole-rectangle stroke.
double innerPsnr(const QString &a, const QString &b)
{
    const QImage one(a);
    const QImage two(b);
    EXPECT_FALSE(one.isNull() || two.isNull()) << qPrintable(a) << " " << qPrintable(b);
    if (one.isNull() || two.isNull())
        return -1;
    const QRect inner(23, 23, 154, 74);
    double sum = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb p = one.pixel(x, y);
            const QRgb q = two.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    }
    const double mse = sum / (3.0 * inner.width() * inner.height());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

} // namespace

// The view draws the button from its normal appearance, icon included, as poppler does.
TEST(ProbeEditButtonIcon, ViewDrawsTheIcon)
{
    REQUIRE_TOOL("pdftoppm");
    const QString dir = tempDir() + "/icon";
    expectBothModesMatchPdftoppm(dir, iconButtonFixture(), 30.0);
}

// A new caption: the save keeps /MK /I (the same icon stream) with /TP, writes the new
// caption and an appearance that draws the icon where the layout puts it; the view, after
// the change, draws the icon from that layout too. With the icon alone shown, poppler's
// drawing of the saved file and the view's are those of the original file.
TEST(ProbeEditButtonIcon, CaptionChangeKeepsTheIcon)
{
    REQUIRE_TOOL("pdftoppm");
    if (!requirePikepdf()) {
        if (underCi())
            FAIL() << "python3 with pikepdf is missing";
        GTEST_SKIP() << "python3 with pikepdf is missing";
    }
    const QString dir = tempDir();
    const QString in = dir + "/in.pdf";
    const QString out = dir + "/out.pdf";
    ASSERT_TRUE(writeFile(in, iconButtonFixture()));
    ASSERT_TRUE(writeFile(dir + "/script.txt",
                          "field-prop Go caption Went\n"
                          "render 1 72 edited.ppm\n"));
    const ToolResult r = runProbe({"edit", in, out, dir + "/script.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    const QJsonObject before = onlyWidget(in)["MK"].toObject();
    const QJsonObject after = onlyWidget(out)["MK"].toObject();
    EXPECT_EQ(after["CA"].toString(), "Went");
    ASSERT_TRUE(after["I"].isString()) << QJsonDocument(after).toJson().constData();
    EXPECT_EQ(after["I"], before["I"]);
    EXPECT_EQ(after["TP"].toDouble(), 1);
    // The saved appearance is new (its caption changed) and reaches the icon as a form.
    EXPECT_NE(onlyWidget(out)["AP"], onlyWidget(in)["AP"]);
    const ToolResult json = runTool("qpdf", {"--json", "--json-key=qpdf", out});
    EXPECT_EQ(json.exitCode, 0) << json.err.constData();
    EXPECT_TRUE(json.out.contains("\"/Icon\"")) << "the appearance names no icon";

    // poppler draws the saved appearance itself once the form no longer asks readers to
    // make appearances anew.
    const QString stripped = dir + "/stripped.pdf";
    const ToolResult strip
        = runTool("/usr/bin/python3",
                  {sourceDir() + "/tests/model/widget_appearances.py", "--strip", out, stripped});
    ASSERT_EQ(strip.exitCode, 0) << strip.err.constData();
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", in, dir + "/in"}).exitCode, 0);
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-singlefile", stripped, dir + "/out"}).exitCode, 0);
    EXPECT_GE(innerPsnr(dir + "/out.ppm", dir + "/in.ppm"), 30.0);
    EXPECT_GE(innerPsnr(dir + "/edited.ppm", dir + "/in.ppm"), 30.0);
}
