// Values and positions a save keeps exactly, checked with outside tools: pages of fractional
// size turned through scrivet-probe edit against qpdf --rotate of the same pages (pdftotext
// -bbox, every word within 0.01 pt); a filled form's default values and /DR fonts against the
// original (pikepdf), and new fields whose default stays empty when they are filled in.

#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace testsupport;

SCRIVET_TEST_KIND("ValuesKeptOracle", "oracle", 300);

namespace {

const char *const kPython = "/usr/bin/python3";

// Four pages of fractional size: plain, cropped, and with /Rotate 90 and 270 as read; each
// has text at both ends of the page and a filled rectangle.
const char *const kTurnFixture = R"(
import pikepdf, sys
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,
    Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))
specs = [dict(MediaBox=[0, 0, 595.2, 841.44]),
         dict(MediaBox=[0, 0, 595.2, 841.44], CropBox=[10.3, 20.7, 580.5, 830.1]),
         dict(MediaBox=[0, 0, 612.5, 792.25], Rotate=90),
         dict(MediaBox=[0, 0, 419.53, 595.28], Rotate=270, CropBox=[5.5, 5.25, 400.1, 590.9])]
for spec in specs:
    content = (b"BT /F1 24 Tf 72 500 Td (Hello world top) Tj ET "
               b"BT /F1 12 Tf 100 50 Td (bottom words here) Tj ET "
               b"0 0 1 rg 33.3 44.4 100.7 50.5 re f")
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, Contents=pdf.make_stream(content),
        Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)), **spec)
    pdf.pages.append(pikepdf.Page(page))
pdf.save(sys.argv[1])
)";

struct WordBox
{
    QString text;
    double box[4];
};

QList<WordBox> wordBoxes(const QString &pdf, int page)
{
    QList<WordBox> words;
    const ToolResult r = runTool(
        "pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    static const QRegularExpression word(
        "xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<");
    for (auto it = word.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const auto m = it.next();
        WordBox w;
        w.text = m.captured(5);
        for (int k = 0; k < 4; ++k)
            w.box[k] = m.captured(k + 1).toDouble();
        words.append(w);
    }
    return words;
}

// Runs a pikepdf script with arguments; its standard output.
QByteArray python(const char *script, const QStringList &args)
{
    const ToolResult r = runTool(kPython, QStringList {"-c", script} + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.out;
}

} // namespace

TEST(ValuesKeptOracle, FractionalPagesTurnLikeQpdf)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL(kPython);
    const QString dir = tempDir() + "/turned";
    QDir().mkpath(dir);
    const QString in = dir + "/in.pdf";
    python(kTurnFixture, {in});
    // The file as saved without a turn first: the page size and crop boxes are kept.
    const QList<int> turns = {0, 90, 180, 270};
    for (const int degrees : turns) {
        SCOPED_TRACE(degrees);
        const QString ours = dir + QString("/ours%1.pdf").arg(degrees);
        const QString theirs = dir + QString("/qpdf%1.pdf").arg(degrees);
        const QString script = dir + QString("/turn%1.txt").arg(degrees);
        ASSERT_TRUE(writeFile(
            script, degrees ? QString("rotate-pages 1-4 %1\n").arg(degrees).toUtf8() : ""));
        const ToolResult r = runProbe({"edit", in, ours, script});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        ASSERT_EQ(runTool("qpdf", {QString("--rotate=+%1:1-4").arg(degrees), in, theirs}).exitCode,
                  0);
        for (int page = 1; page <= 4; ++page) {
            const QList<WordBox> a = wordBoxes(ours, page), b = wordBoxes(theirs, page);
            ASSERT_EQ(a.size(), 6) << "page " << page;
            ASSERT_EQ(a.size(), b.size()) << "page " << page;
            for (int i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].text, b[i].text);
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(a[i].box[k], b[i].box[k], 0.01)
                        << "page " << page << " word " << qPrintable(a[i].text);
            }
        }
    }
}

namespace {

// A two-page form: on each page a text field, a check box and a combo box, each with a
// default value other than its value; the form's /DR holds Helvetica and ZapfDingbats, which
// the fields name, and Courier, which none does.
const char *const kFormFixture = R"(
import pikepdf, sys
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
    BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding))
zadb = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
    BaseFont=Name.ZapfDingbats))
cour = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1,
    BaseFont=Name.Courier))
fields = []
for p in range(2):
    page = pdf.add_blank_page(page_size=(612, 792))
    common = dict(Type=Name.Annot, Subtype=Name.Widget, F=4, P=page.obj)
    tx = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String("name%d" % p),
        Rect=[72, 700, 300, 720], V=String("value%d" % p), DV=String("default%d" % p),
        DA=String("/Helv 12 Tf 0 g"), **common))
    cb = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String("check%d" % p),
        Rect=[72, 600, 90, 618], V=Name.Off, DV=Name.Yes, AS=Name.Off,
        DA=String("/ZaDb 0 Tf 0 g"), MK=Dictionary(CA=String("4")), **common))
    ch = pdf.make_indirect(Dictionary(FT=Name.Ch, Ff=131072, T=String("combo%d" % p),
        Rect=[72, 500, 200, 520], Opt=Array([String("Red"), String("Green"), String("Blue")]),
        V=String("Blue"), DV=String("Red"), DA=String("/Helv 10 Tf 0 g"), **common))
    page.Annots = pdf.make_indirect(Array([tx, cb, ch]))
    fields += [tx, cb, ch]
pdf.Root.AcroForm = pdf.make_indirect(Dictionary(Fields=Array(fields),
    DA=String("/Helv 0 Tf 0 g"),
    DR=Dictionary(Font=Dictionary(Helv=helv, ZaDb=zadb, Cour=cour))))
pdf.save(sys.argv[1])
)";

// Each field's name, /V and /DV, then each /DR font's name and what it is, one a line.
const char *const kFormDump = R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
def text(v):
    return 'none' if v is None else str(v)
for f in pdf.Root.AcroForm.Fields:
    print('field', str(f.T), 'V', text(f.get('/V')), 'DV', text(f.get('/DV')))
fonts = pdf.Root.AcroForm.DR.Font
for name in sorted(fonts.keys()):
    font = fonts[name]
    if isinstance(font, pikepdf.Dictionary):
        print('font', name, str(font.get('/BaseFont')))
    else:
        print('font', name, 'not a dictionary:', repr(font))
)";

QMap<QString, QString> linesByKey(const QByteArray &dump)
{
    QMap<QString, QString> lines;
    for (const QString &line : QString::fromUtf8(dump).split('\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(' ');
        lines.insert(words.value(0) + ' ' + words.value(1), line);
    }
    return lines;
}

} // namespace

TEST(ValuesKeptOracle, FilledFormKeepsDefaultsAndFonts)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL(kPython);
    const QString dir = tempDir() + "/form";
    QDir().mkpath(dir);
    const QString in = dir + "/in.pdf", plain = dir + "/plain.pdf", filled = dir + "/filled.pdf";
    python(kFormFixture, {in});
    ASSERT_TRUE(writeFile(dir + "/plain.txt", ""));
    ASSERT_TRUE(writeFile(dir + "/fill.txt",
                          "fill name0 Typed value 123\nfill check0 on\n"
                          "fill combo0 Green\nfill name1 Other\n"
                          "fill check1 on\nfill combo1 Green\n"));
    ASSERT_EQ(runProbe({"edit", in, plain, dir + "/plain.txt"}).exitCode, 0);
    const ToolResult r = runProbe({"edit", in, filled, dir + "/fill.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    const QMap<QString, QString> before = linesByKey(python(kFormDump, {in}));
    ASSERT_EQ(before.size(), 9);
    for (const QString &out : {plain, filled}) {
        SCOPED_TRACE(qPrintable(out));
        EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
        // poppler reads every /DR font as a dictionary.
        const ToolResult text = runTool("pdftotext", {out, "-"});
        EXPECT_FALSE(text.err.contains("not a dictionary")) << text.err.constData();
        const QMap<QString, QString> after = linesByKey(python(kFormDump, {out}));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const QString now = after.value(it.key());
            if (it.key().startsWith("font")) {
                EXPECT_EQ(now, it.value());
                continue;
            }
            // The default value as read, whatever was filled in.
            const QString dv = it.value().section(" DV ", 1);
            EXPECT_EQ(now.section(" DV ", 1), dv) << qPrintable(now);
        }
    }
    const QMap<QString, QString> after = linesByKey(python(kFormDump, {filled}));
    EXPECT_EQ(after.value("field name0"), "field name0 V Typed value 123 DV default0");
    EXPECT_EQ(after.value("field combo1"), "field combo1 V Green DV Red");
}

TEST(ValuesKeptOracle, NewFieldsFilledInKeepAnEmptyDefault)
{
    REQUIRE_TOOL(kPython);
    const QString dir = tempDir() + "/newfields";
    QDir().mkpath(dir);
    const QString in = dir + "/in.pdf", out = dir + "/out.pdf";
    python(kTurnFixture, {in});
    ASSERT_TRUE(writeFile(dir + "/new.txt",
                          "new textfield 1 100 100 300 130\n"
                          "new checkbox 1 100 200 120 220\n"
                          "fill TextField Typed value 123\n"
                          "fill CheckBox on\n"));
    const ToolResult r = runProbe({"edit", in, out, dir + "/new.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData() << r.out.constData();
    const QByteArray dump = python(R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for f in pdf.Root.AcroForm.Fields:
    print(str(f.FT), 'V', str(f.get('/V')), 'DV', str(f.get('/DV', '')))
)",
                                   {out});
    const QStringList lines = QString::fromUtf8(dump).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains("/Tx V Typed value 123 DV ")) << dump.constData();
    EXPECT_TRUE(lines.contains("/Btn V /Yes DV /Off")) << dump.constData();
}
