// A form saved with no edit, and after the user filled a field, keeps what it was read with:
// every field's value (a list box's several choices too), every widget's default appearance,
// /MK and appearances, and every widget, also one whose /Parent is no field (the page tree
// node, or a widget without a name). pikepdf compares the widgets, pdftoppm draws the saved
// check boxes with and without /NeedAppearances and pdftotext reads a filled text field.

#include "model/FillCheck.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace fillcheck;

SCRIVET_TEST_KIND("ProbeEditFormKept", "oracle gui", 120);

namespace {

// A one-page form: a text field, a check box (on), a radio group, a list box with three of
// four options chosen, two text fields whose widget's /Parent is the page tree node (one
// named by the widget, one by the field tree) and one whose /Parent is a widget without /T,
// a text field and a check box read without appearances or /MK, and a check box without /AS.
// The buttons' /DA name /ZaDb, which the form's /DR lacks.
QByteArray keptFormFixture()
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 8 0 R 12 0 R"
           " 14 0 R 15 0 R 18 0 R 22 0 R 23 0 R 24 0 R] /DA (/Helv 0 Tf 0 g)"
           " /DR << /Font << /Helv 20 0 R >> >> >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
           " /Annots [5 0 R 6 0 R 9 0 R 10 0 R 12 0 R 14 0 R 15 0 R 16 0 R 17 0 R 22 0 R 23 0 R"
           " 24 0 R] >>";
    o[4] = "<< /Length 0 >>\nstream\n\nendstream";
    o[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /F 4"
           " /DA (/Helv 10 Tf 0 0 1 rg) /MK << /BC [0 0 0] >> /Rect [20 350 200 370]"
           " /AP << /N 30 0 R >> >>";
    o[6] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4"
           " /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) /BC [0 0 0] >> /Rect [20 310 40 330]"
           " /AP << /N << /Yes 31 0 R /Off 32 0 R >> >> >>";
    o[8] = "<< /FT /Btn /Ff 49152 /T (colour) /V /red /Kids [9 0 R 10 0 R] >>";
    o[9] = "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /red /F 4"
           " /DA (/ZaDb 0 Tf 0 g) /MK << /CA (l) >> /Rect [60 310 80 330]"
           " /AP << /N << /red 31 0 R /Off 32 0 R >> >> >>";
    o[10] = "<< /Type /Annot /Subtype /Widget /Parent 8 0 R /AS /Off /F 4"
            " /DA (/ZaDb 0 Tf 0 g) /MK << /CA (l) >> /Rect [100 310 120 330]"
            " /AP << /N << /blue 31 0 R /Off 32 0 R >> >> >>";
    o[12] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (db) /F 4"
            " /Opt [(oracle) (db2) (mysql) (sqlServer)] /V [(oracle) (db2) (sqlServer)]"
            " /I [0 1 3] /DA (/Helv 10 Tf 0 g) /Rect [220 230 380 330] /AP << /N 33 0 R >> >>";
    o[14] = "<< /Type /Annot /Subtype /Widget /Parent 2 0 R /FT /Tx /T (orphan) /V (kept)"
            " /F 4 /DA (/Helv 9 Tf 0 g) /Rect [20 200 200 220] /AP << /N 30 0 R >> >>";
    o[15] = "<< /Type /Annot /Subtype /Widget /FT /Tx /V (outer) /F 4 /DA (/Helv 8 Tf 0 g)"
            " /Rect [20 160 200 180] /AP << /N 30 0 R >> >>";
    o[16] = "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /F 4 /Rect [20 120 200 140]"
            " /AP << /N 30 0 R >> >>";
    // A field whose widget names the page tree node as its /Parent: the field tree says
    // which field it is.
    o[17] = "<< /Type /Annot /Subtype /Widget /Parent 2 0 R /F 4 /Rect [220 160 380 180]"
            " /AP << /N 30 0 R >> >>";
    o[18] = "<< /FT /Tx /T (listed) /V (from the tree) /DA (/Helv 7 Tf 0 g) /Kids [17 0 R] >>";
    o[22] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (bare) /V (no look) /F 4"
            " /DA (/Helv 9 Tf 0 g) /Rect [20 80 200 100] >>";
    o[23] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (plain) /V /Yes /AS /Yes /F 4"
            " /DA (/ZaDb 0 Tf 0 g) /Rect [220 80 240 100] >>";
    o[24] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (stateless) /F 4"
            " /DA (/ZaDb 0 Tf 0 g) /Rect [260 80 280 100]"
            " /AP << /N << /Yes 31 0 R /Off 32 0 R >> >> >>";
    o[20] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const QByteArray text = "/Tx BMC BT /Helv 10 Tf 2 5 Td (Ann) Tj ET EMC";
    o[30] = "<< /Type /XObject /Subtype /Form /BBox [0 0 180 20] /Resources << /Font << /Helv"
            " 20 0 R >> >> /Length "
        + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    const QByteArray tick = "0 g 4 4 12 12 re f";
    o[31] = "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length "
        + QByteArray::number(tick.size()) + " >>\nstream\n" + tick + "\nendstream";
    const QByteArray box = "0 G 1 1 18 18 re S";
    o[32] = "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length "
        + QByteArray::number(box.size()) + " >>\nstream\n" + box + "\nendstream";
    const QByteArray rows = "0.6 0.75 0.85 rg 0 85 160 15 re f 0 70 160 15 re f 0 40 160 15 re f";
    o[33] = "<< /Type /XObject /Subtype /Form /BBox [0 0 160 100] /Length "
        + QByteArray::number(rows.size()) + " >>\nstream\n" + rows + "\nendstream";
    return pdffixture::build(o, "/Root 1 0 R");
}

ToolResult compareKeptWidgets(const QString &in, const QString &out, const QStringList &filled = {})
{
    return runTool("/usr/bin/python3",
                   QStringList {sourceDir() + "/tests/model/forms_kept.py", in, out} + filled);
}

// Dark pixels of a 72 dpi rendering of the page inside the rectangle (PDF space, page 400
// high).
int keptFormDarkPixels(const QString &pdf, const QRect &pdfRect)
{
    const QString base = tempDir() + "/render";
    const ToolResult r = runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", pdf, base});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QImage image(base + ".png");
    int dark = 0;
    for (int y = 400 - pdfRect.bottom(); y < 400 - pdfRect.top(); ++y)
        for (int x = pdfRect.left(); x < pdfRect.right(); ++x)
            dark += image.valid(x, y) && qGray(image.pixel(x, y)) < 128;
    return dark;
}

} // namespace

TEST(ProbeEditFormKept, PlainSaveKeepsEveryFieldAndWidgetAsRead)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/form.pdf", keptFormFixture()));
    const ToolResult r = runProbe({"save", dir + "/form.pdf", dir + "/out.pdf"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const ToolResult cmp = compareKeptWidgets(dir + "/form.pdf", dir + "/out.pdf");
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out.constData() << cmp.err.constData();
    // The list box's three choices, as qpdf reads the saved form.
    const ToolResult json = runTool("qpdf", {"--json=2", "--json-key=acroform", dir + "/out.pdf"});
    EXPECT_TRUE(json.out.contains("\"u:oracle\",\n") || json.out.contains("\"u:oracle\","))
        << json.out.constData();
    EXPECT_TRUE(json.out.contains("u:sqlServer")) << json.out.constData();
    EXPECT_FALSE(readPdf(dir + "/out.pdf").contains("/NeedAppearances"));
}

// The user fills the text field, switches the radio group and ticks the box read without
// /AS: the save writes their appearances (text in the field's font) or states, keeps every
// other widget as read (the two without appearances stay without) and asks no reader to make
// appearances; the check boxes are drawn ticked with and without /NeedAppearances, where
// poppler finds the symbol font the buttons' /DA name.
TEST(ProbeEditFormKept, FilledFormDrawsItsButtonsAsSet)
{
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/form.pdf", keptFormFixture()));
    ASSERT_TRUE(writeFile(dir + "/fill.txt",
                          "fill name Bernadette\nfill colour blue\nfill stateless on\n"));
    const ToolResult r = runProbe({"edit", dir + "/form.pdf", dir + "/out.pdf", dir + "/fill.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const ToolResult cmp
        = compareKeptWidgets(dir + "/form.pdf", dir + "/out.pdf", {"name", "colour", "stateless"});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out.constData() << cmp.err.constData();
    const QByteArray saved = readPdf(dir + "/out.pdf");
    EXPECT_FALSE(saved.contains("/NeedAppearances")) << "every appearance is written";

    const ToolResult text = runTool("pdftotext", {dir + "/out.pdf", "-"});
    EXPECT_TRUE(text.out.contains("Bernadette")) << text.out.constData();

    // The same file asking readers to make appearances anew.
    const ToolResult need = runTool("/usr/bin/python3",
                                    {"-c",
                                     "import pikepdf,sys\np=pikepdf.open(sys.argv[1])\n"
                                     "p.Root.AcroForm.NeedAppearances=True\np.save(sys.argv[2])",
                                     dir + "/out.pdf", dir + "/need.pdf"});
    ASSERT_EQ(need.exitCode, 0) << need.err.constData();
    for (const QString &file : {dir + "/out.pdf", dir + "/need.pdf"}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_GT(keptFormDarkPixels(file, QRect(22, 312, 16, 16)), 20)
            << "the check box is ticked";
        EXPECT_GT(keptFormDarkPixels(file, QRect(102, 312, 16, 16)), 10) << "blue is on";
        EXPECT_GT(keptFormDarkPixels(file, QRect(262, 82, 16, 16)), 20) << "ticked by the user";
        const ToolResult err = runTool("pdftoppm", {"-r", "20", "-png", file, dir + "/x"});
        EXPECT_FALSE(err.err.contains("Tf")) << err.err.constData();
        EXPECT_FALSE(err.err.contains("Unknown font")) << err.err.constData();
    }
}

// The user types into a text field whose two widgets sit under intermediate fields (a.b.c)
// and ticks a check box of two widgets: each value goes to the field node that holds it
// (the widgets hold none), the intermediate fields stay with the keys they held, qpdf reads
// the values under the fields' full names, and pdftotext finds the text typed.
TEST(ProbeEditFormKept, FilledValuesLandOnTheNodesThatHoldThem)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("/usr/bin/python3");
    const QString dir = tempDir();
    const ToolResult made
        = runTool("/usr/bin/python3", {sourceDir() + "/tests/writer/field_tree_fixtures.py", dir});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    ASSERT_TRUE(writeFile(dir + "/fill.txt", "fill a.b.c Typed\nfill cb Yes\n"));
    const ToolResult r = runProbe({"edit", dir + "/tree.pdf", dir + "/out.pdf", dir + "/fill.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const ToolResult check = runTool("qpdf", {"--check", dir + "/out.pdf"});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData();
    const ToolResult nodes
        = runTool("/usr/bin/python3",
                  {"-c",
                   "import pikepdf,sys\n"
                   "p=pikepdf.open(sys.argv[1])\n"
                   "def walk(n,pre):\n"
                   "  name=pre+('.' if pre else '')+str(n.T) if '/T' in n else pre\n"
                   "  kids=n.get('/Kids',[])\n"
                   "  print(name or '-', len(kids), n.get('/V'), n.get('/DA'), n.get('/Ff'))\n"
                   "  for k in kids: walk(k,name)\n"
                   "for f in p.Root.AcroForm.Fields: walk(f,'')\n",
                   dir + "/out.pdf"});
    ASSERT_EQ(nodes.exitCode, 0) << nodes.err.constData();
    const QByteArray tree = nodes.out;
    EXPECT_TRUE(tree.contains("a 1 None None None\n")) << tree.constData();
    EXPECT_TRUE(tree.contains("a.b 1 None /Helv 9 Tf 0 0 1 rg 4096\n")) << tree.constData();
    EXPECT_TRUE(tree.contains("a.b.c 2 Typed None None\n")) << tree.constData();
    EXPECT_TRUE(tree.contains("a.b.c 0 None")) << tree.constData();
    EXPECT_TRUE(tree.contains("cb 2 /Yes None None\n")) << tree.constData();
    EXPECT_FALSE(tree.contains("cb 0 /")) << "a widget holds no value";
    const ToolResult json = runTool("qpdf", {"--json=2", "--json-key=acroform", dir + "/out.pdf"});
    EXPECT_TRUE(json.out.contains("\"u:Typed\"")) << json.out.constData();
    const ToolResult text = runTool("pdftotext", {dir + "/out.pdf", "-"});
    EXPECT_TRUE(text.out.contains("Typed")) << text.out.constData();
}
