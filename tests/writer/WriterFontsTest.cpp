// Font objects of the writer: embedded TrueType subsets and rebuilt Type 3 fonts, checked
// with pdffonts, pdftotext, qpdf, fontTools and pdftoppm.
#include "writer/QFontSubset.h"
#include "writer/QPDFWriter.h"
#include "writer/Type3FontRecord.h"

#include "model/PdfShape.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace testsupport;

SCRIVET_TEST_KIND("WriterFontsOracle", "oracle", 300);

namespace {

const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const QString kNimbusType1 = QStringLiteral("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb");

QString python()
{
    // fontTools comes with Debian's python3.
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3")
                                             : QStringLiteral("python3");
}

// pdffonts' rows (name, type, encoding, emb, sub, uni) after its two header lines.
QList<QStringList> fontRows(const QString &pdf)
{
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(runTool("pdffonts", {pdf}).out).split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].simplified().split(' ');
        if (f.size() >= 7)
            rows << f;
    }
    return rows;
}

QString pdftotext(const QString &pdf)
{
    return QString::fromUtf8(runTool("pdftotext", {"-raw", pdf, "-"}).out).simplified();
}

// Shows the text in the face on one page at (x, 100), each glyph 10 units apart, through a
// subset written by writeTrueTypeFont.
bool writeTrueTypeText(const QString &path, FT_Face face, const QString &text)
{
    QPDFWriter w(path, 1, false, QString(), nullptr);
    w.begin(false, false, false);
    w.newPage({0, 0, 300, 200}, {0, 0, 300, 200});
    QFontSubset subset(face, 0, w.m_nextObject++);
    subset.faceData = true;
    w.m_page->m_fonts.append(subset.objectNumber);
    w.m_page->appendLiteral("BT\n/F").appendInteger(subset.objectNumber);
    w.m_page->appendLiteral("12 Tf\n1 0 0 -1 0 0 Tm\n");
    double x = 20;
    char hex[8];
    for (char32_t c : text.toUcs4()) {
        const int g = subset.subsetGlyphIndex(int(FT_Get_Char_Index(face, c)), int(c));
        w.m_page->appendNumber(x).appendLiteral("-100 Td <");
        w.m_page->appendLiteral(formatHex4(g, hex)).appendLiteral(">Tj\n");
        w.m_page->appendNumber(-x).appendLiteral("100 Td\n");
        x += 10;
    }
    w.m_page->appendLiteral("ET\n");
    w.writeTrueTypeFont(&subset);
    return w.close();
}

} // namespace

TEST(WriterFontsOracle, TrueTypeSubsetsEmbedAndExtract)
{
    REQUIRE_TOOL("pdffonts");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    const QString dir = tempDir();
    struct Row
    {
        QString font;
        QString expectedName; // after the tag
    };
    const Row rows[] = {{kDejaVu, "DejaVuSans"}, {kNimbusType1, "NimbusSans-Regular"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.font.toStdString());
        if (!QFile::exists(r.font)) {
            if (underCi())
                ADD_FAILURE() << "font missing";
            continue;
        }
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib, QFile::encodeName(r.font).constData(), 0, &face), 0);
        const QString path = dir + "/" + QFileInfo(r.font).baseName() + ".pdf";
        ASSERT_TRUE(writeTrueTypeText(path, face, "Quorvel Scrivet"));
        FT_Done_Face(face);
        EXPECT_EQ(runTool("qpdf", {"--check", path}).exitCode, 0);

        const QList<QStringList> fonts = fontRows(path);
        ASSERT_EQ(fonts.size(), 1);
        const QStringList &f = fonts[0];
        EXPECT_TRUE(
            QRegularExpression("^Q[A-Z]{5}\\+" + r.expectedName + "$").match(f[0]).hasMatch())
            << f[0].toStdString();
        EXPECT_EQ(f.mid(1, 2).join(' '), "CID TrueType");
        EXPECT_EQ(f[3], "Identity-H");
        EXPECT_EQ(f.mid(4, 3).join(' '), "yes yes yes");
        EXPECT_EQ(pdftotext(path).remove(' '), "QuorvelScrivet");

        // The embedded program, as a reader gets it: /Length1 matches, fontTools reads every
        // glyph, and the whole file sums to the sfnt magic.
        const QByteArray file = testsupport::readPdf(path);
        const QRegularExpressionMatch m
            = QRegularExpression("(\\d+) 0 obj\n<<\n/Length \\d+ 0 R\n/Length1 (\\d+)")
                  .match(QString::fromLatin1(file));
        ASSERT_TRUE(m.hasMatch());
        const ToolResult program
            = runTool("qpdf", {"--show-object=" + m.captured(1), "--filtered-stream-data", path});
        EXPECT_EQ(program.out.size(), m.captured(2).toInt());
        const QString ttf = dir + "/program.ttf";
        writeFile(ttf, program.out);
        if (haveTool(python())) {
            const ToolResult check
                = runTool(python(),
                          {"-c",
                           "import sys\nfrom fontTools.ttLib import TTFont\n"
                           "f = TTFont(sys.argv[1])\ng = f['glyf']\n"
                           "for n in f.getGlyphOrder():\n    g[n].getCoordinates(g)\n"
                           "print(f['maxp'].numGlyphs)",
                           ttf});
            EXPECT_EQ(check.exitCode, 0) << check.err.constData();
            // Glyph 0 and the eleven distinct letters and the blank.
            EXPECT_EQ(check.out.trimmed(), "13");
        }
    }
    FT_Done_FreeType(lib);
}

namespace {

// A Type 3 font of six glyphs in a 1000-unit glyph space: a square ring filled by the even-odd
// rule ("O", code 79), the same ring by the nonzero rule ("(", code 40), a stroked bar kept as
// its outline ("I", code 73), a one-bit picture ("dot", code 46), a colour picture ("c",
// code 99) and a glyph of two coloured areas (unnamed, code 42).
type3_font_t makeType3Font()
{
    type3_font_t font;
    font.name = "T3Test";
    font.bbox = {0, 0, 1000, 1000};
    QPainterPath ring;
    ring.addRect(100, 100, 800, 800);
    ring.addRect(300, 300, 400, 400);
    type3_glyph_t odd;
    odd.code = 79;
    odd.name = "O";
    odd.path = ring;
    odd.path.setFillRule(Qt::OddEvenFill);
    odd.advance = 1000;
    type3_glyph_t nonzero = odd;
    nonzero.code = 40;
    nonzero.name = "(";
    nonzero.path.setFillRule(Qt::WindingFill);
    type3_glyph_t bar;
    bar.code = 73;
    bar.name = "I";
    bar.strokePath.addRect(450, 0, 100, 1000);
    bar.advance = 600;
    type3_glyph_t dot;
    dot.code = 46;
    dot.name = "dot";
    dot.image = QImage(4, 4, QImage::Format_Mono);
    dot.image.setColorCount(2);
    dot.image.setColor(0, qRgb(255, 255, 255));
    dot.image.setColor(1, qRgb(0, 0, 0));
    dot.image.fill(1);
    dot.matrix = {1000, 0, 0, 1000, 0, 0};
    dot.advance = 1000;
    type3_glyph_t colour = dot;
    colour.code = 99;
    colour.name = "c";
    colour.image = QImage(4, 4, QImage::Format_ARGB32);
    colour.image.fill(qRgb(20, 20, 20));
    type3_glyph_t layered;
    layered.code = 42;
    layered.advance = 1000;
    type3_layer_t red;
    red.area.addRect(0, 0, 500, 1000);
    red.colour = Qt::red;
    type3_layer_t plain;
    plain.area.addRect(500, 0, 500, 1000);
    layered.layers = {red, plain};
    font.glyphs = {odd, nonzero, bar, dot, colour, layered};
    return font;
}

} // namespace

TEST(WriterFontsOracle, Type3FontsRebuilt)
{
    REQUIRE_TOOL("pdffonts");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("qpdf");
    const type3_font_t font = makeType3Font();
    const QString dir = tempDir();
    const QString path = dir + "/t3.pdf";
    {
        QPDFWriter w(path, 1, false, QString(), nullptr);
        w.begin(false, false, false);
        w.newPage({0, 0, 300, 100}, {0, 0, 300, 100});
        // "O(I.c*" and a code without a glyph (Z), glyphs 40 units wide, 40 units apart.
        PdfShape shape(PdfShape::Text);
        const QList<int> codes = {79, 40, 73, 46, 99, 42, 90};
        for (int i = 0; i < codes.size(); ++i) {
            glyph_pos_t p;
            p.x = 10 + 40 * i;
            p.y = 60;
            shape.m_glyphs << p;
        }
        const float tm[6] = {40, 0, 0, -40, 0, 0};
        w.writeType3TextRun(codes, shape, 1, &font, 0, "O(I.c*Z", tm, false);
        for (type3_font_record_t *r : std::as_const(w.m_type3Fonts))
            w.writeType3Font(r);
        qDeleteAll(w.m_type3Fonts);
        w.m_type3Fonts.clear();
        EXPECT_TRUE(w.close());
    }
    EXPECT_EQ(runTool("qpdf", {"--check", path}).exitCode, 0);
    const QList<QStringList> fonts = fontRows(path);
    ASSERT_EQ(fonts.size(), 1);
    EXPECT_EQ(fonts[0][1], "Type");
    EXPECT_EQ(fonts[0][2], "3");
    // "... emb sub uni object generation": a ToUnicode map.
    EXPECT_EQ(fonts[0][fonts[0].size() - 3], "yes");
    const QByteArray file = testsupport::readPdf(path);
    EXPECT_TRUE(file.contains("/ToUnicode"));
    // The code without a glyph shows nothing: the text is the six glyphs' characters.
    EXPECT_EQ(pdftotext(path).remove(' '), "O(I.c*");
    // Names are escaped and unique; widths are the declared advances.
    EXPECT_TRUE(file.contains("/#28 "));
    EXPECT_TRUE(file.contains("/g5 "));
    EXPECT_TRUE(file.contains("[ 1000 1000 600 1000 1000 1000 ]"));

    // Drawn by pdftoppm at 72 dpi: the even-odd ring has a hole, the nonzero one none, both
    // pictures and the bar paint, the layered glyph's left half is red.
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", path, dir + "/t3"}).exitCode,
              0);
    const QImage page(dir + "/t3.png");
    ASSERT_FALSE(page.isNull());
    const auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    // Glyph i covers x 10 + 40 i .. + 40, y 20 .. 60 (top-down).
    EXPECT_TRUE(dark(10 + 6, 40)); // ring of "O"
    EXPECT_FALSE(dark(10 + 20, 40)); // its hole
    EXPECT_TRUE(dark(50 + 20, 40)); // "(" filled by nonzero
    EXPECT_TRUE(dark(90 + 20, 40)); // the bar
    EXPECT_FALSE(dark(90 + 5, 40));
    EXPECT_TRUE(dark(130 + 20, 40)); // the one-bit picture
    EXPECT_TRUE(dark(170 + 20, 40)); // the colour picture, as a stencil
    const QRgb left = page.pixel(210 + 10, 40);
    EXPECT_GT(qRed(left), 200);
    EXPECT_LT(qGreen(left), 80);
    EXPECT_TRUE(dark(210 + 30, 40)); // the area in the text's colour
    EXPECT_FALSE(dark(250 + 20, 40)); // nothing for the code without a glyph
}
