// The writers of the exports on small inputs made here: XPS markup and package, the HTML
// converter's layout and escapes, the DOCX reading order, and the TIFF writer's conversions
// from every BMP depth it takes.
#include "export/DocxWriter.h"
#include "export/HtmlConverter.h"
#include "export/TiffWriter.h"
#include "support/TestSupport.h"
#include "xps/XpsWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <tiffio.h>
#include <zip.h>

#include <cmath>

namespace {

QMap<QString, QByteArray> zipParts(const QString &path, QStringList *order = nullptr)
{
    QMap<QString, QByteArray> parts;
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        if (f && zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size)) {
            parts.insert(QString::fromUtf8(st.name), bytes);
            if (order)
                *order << QString::fromUtf8(st.name);
        }
        if (f)
            zip_fclose(f);
    }
    zip_discard(z);
    return parts;
}

PdfShape textShape(const QString &text, int fontIndex, double size, QList<double> xs, double y,
                   const float m[4] = nullptr)
{
    PdfShape s(PdfShape::Text);
    s.m_text = text;
    s.m_fontIndex = fontIndex;
    s.m_fontSize = size;
    for (int i = 0; i < xs.size(); ++i) {
        glyph_pos_t p;
        p.x = xs.at(i);
        p.y = y;
        p.width = qRound(6000.0 / size); // six units wide
        s.m_glyphs << p;
        s.m_glyphIds << 10 + i;
    }
    if (m)
        s.setTextMatrix(m[0], m[1], m[2], m[3], 0, 0);
    s.m_fillColor = Qt::black;
    return s;
}

// A BMP file: header, palette (blue, green, red, 0 each) and rows as given (bottom-up).
QByteArray bmp(int width, int height, int bits, const QList<QRgb> &palette, const QByteArray &rows,
               quint32 coloursUsed = 0)
{
    QByteArray h(54, '\0');
    const auto put32 = [&h](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = char((v >> (8 * i)) & 0xff);
    };
    h[0] = 'B';
    h[1] = 'M';
    const int paletteBytes = int(palette.size()) * 4;
    put32(2, quint32(54 + paletteBytes + rows.size()));
    put32(10, quint32(54 + paletteBytes));
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    h[26] = 1;
    h[28] = char(bits);
    put32(38, 3780); // 96 dpi
    put32(42, 3780);
    put32(46, coloursUsed);
    QByteArray p;
    for (QRgb c : palette) {
        p += char(qBlue(c));
        p += char(qGreen(c));
        p += char(qRed(c));
        p += '\0';
    }
    return h + p + rows;
}

struct TiffFacts
{
    int width = 0, height = 0, bits = 0, samples = 0, photometric = -1, compression = -1;
    int colours = 0;
    int directories = 0;
    float xres = 0;
    QByteArray firstRow;
};

TiffFacts readFacts(const QString &path)
{
    TiffFacts f;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return f;
    quint32 w = 0, h = 0;
    quint16 bits = 0, samples = 0, photo = 0, comp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &comp);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xres);
    f.width = int(w);
    f.height = int(h);
    f.bits = bits;
    f.samples = samples;
    f.photometric = photo;
    f.compression = comp;
    quint16 *r = nullptr, *g = nullptr, *b = nullptr;
    if (photo == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
        f.colours = 1 << bits;
    QByteArray row(TIFFScanlineSize(tif), '\0');
    if (TIFFReadScanline(tif, row.data(), 0, 0) >= 0)
        f.firstRow = row;
    do
        ++f.directories;
    while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return f;
}

} // namespace

// Geometry: the fill rule names the figure rule; only figures that return to their start are
// closed, so an open stroke gets no closing edge.
TEST(XpsWriterMarkup, PathDataKeepsRulesAndOpenFigures)
{
    QPainterPath square;
    square.moveTo(0, 0);
    square.lineTo(10, 0);
    square.lineTo(10, 10);
    square.lineTo(0, 0);
    QPainterPath open;
    open.moveTo(1.25, 2.5);
    open.lineTo(3, 4);
    open.cubicTo(5, 6, 7, 8, 9.125, 10);
    QPainterPath winding = square;
    winding.setFillRule(Qt::WindingFill);
    struct Case
    {
        QPainterPath path;
        QByteArray data;
    } cases[] = {
        {square, "F0 M 0,0 L 10,0 L 10,10 L 0,0 Z"},
        {open, "F0 M 1.25,2.5 L 3,4 C 5,6 7,8 9.125,10"},
        {winding, "F1 M 0,0 L 10,0 L 10,10 L 0,0 Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XpsWriter::pathData(c.path), c.data);
    EXPECT_EQ(XpsWriter::escaped(QString("a&b<c>\"'") + QChar(0x1) + "{"),
              "a&amp;b&lt;c&gt;&quot;&apos;{");
    EXPECT_EQ(XpsWriter::colorText(QColor(255, 0, 0, 128)), "#80ff0000");
    EXPECT_EQ(XpsWriter::colorText(QColor(1, 2, 3)), "#010203");
    EXPECT_EQ(XpsWriter::number(11.7), "11.7");
    EXPECT_EQ(XpsWriter::number(-0.00001), "0");
}

// A two-page package: fonts stored when first met (page 2 adds one), exact sizes, origins
// through the inverse of the text matrix (finite for rotated text), escaped text with a
// leading "{" marked, pages, link targets and the outline entry of a bookmark to page 2.
TEST(XpsWriterPackage, TwoPagesWithFontsTextAndOutline)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("two.xps");
    {
        XpsWriter w(file);
        doc_properties_t props;
        props.title = "A & <B>";
        w.setProperties(props);
        ASSERT_TRUE(w.writePackageParts());
        ASSERT_TRUE(w.newPage(612.5, 792));
        ASSERT_TRUE(w.addFont(0, "font zero"));
        EXPECT_TRUE(w.hasFont(0));
        w.drawText(textShape("{a&b", 0, 11.7, {10, 16, 22, 28}, 50));
        const float rotated[4] = {0, 1, -1, 0};
        w.drawText(textShape("up", 0, 10, {100, 100}, 200, rotated));
        QPainterPath line;
        line.moveTo(0, 0);
        line.lineTo(5, 5);
        line_style_t style;
        style.lineWidth = 2;
        w.drawPath(QBrush(Qt::NoBrush), QPen(Qt::red), style, line, QPainterPath());
        ASSERT_TRUE(w.newPage(400, 300));
        ASSERT_TRUE(w.addFont(3, "font three"));
        w.drawText(textShape("x", 3, 9, {5}, 5));
        std::vector<outline_record_t> outlines(1);
        outlines[0].title = "To <two>";
        outlines[0].page = 2;
        w.writeOutline(outlines);
        ASSERT_TRUE(w.close());
    }
    QStringList order;
    const auto parts = zipParts(file, &order);
    for (const char *name :
         {"[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
          "Documents/1/FixedDocument.fdoc", "Documents/1/Pages/1.fpage",
          "Documents/1/Pages/2.fpage", "Documents/1/Pages/_rels/2.fpage.rels",
          "Documents/1/Resources/Fonts/f0.ttf", "Documents/1/Resources/Fonts/f3.ttf",
          "Documents/1/Structure/DocumentStructure.struct"})
        EXPECT_TRUE(parts.contains(name)) << name;
    const QByteArray page1 = parts.value("Documents/1/Pages/1.fpage");
    EXPECT_TRUE(page1.contains("Width=\"612.5\"")) << page1.constData();
    EXPECT_TRUE(page1.contains("FontRenderingEmSize=\"11.7\"")) << page1.constData();
    EXPECT_TRUE(page1.contains("UnicodeString=\"{}{a&amp;b\"")) << page1.constData();
    // Glyph origins 6 apart at size 11.7: advances of 6 / 11.7 * 100 hundredths of an em.
    EXPECT_TRUE(page1.contains("Indices=\"10,51.2821;11,51.2821;12,51.2821;13\""))
        << page1.constData();
    EXPECT_FALSE(page1.contains("inf")) << page1.constData();
    EXPECT_FALSE(page1.contains("nan")) << page1.constData();
    EXPECT_TRUE(page1.contains("Data=\"F0 M 0,0 L 5,5\"")) << page1.constData();
    EXPECT_TRUE(page1.contains("Stroke=\"#ff0000\" StrokeThickness=\"2\"")) << page1.constData();
    EXPECT_TRUE(parts.value("Documents/1/Pages/_rels/2.fpage.rels").contains("f3.ttf"));
    EXPECT_TRUE(parts.value("Documents/1/FixedDocument.fdoc").contains("PG_2_LNK_2"));
    const QByteArray outline = parts.value("Documents/1/Structure/DocumentStructure.struct");
    EXPECT_TRUE(outline.contains("Description=\"To &lt;two&gt;\"")) << outline.constData();
    EXPECT_TRUE(outline.contains("OutlineTarget=\"../FixedDocument.fdoc#PG_2_LNK_2\""));
    EXPECT_TRUE(parts.value("package/services/metadata/core-properties.coreprop")
                    .contains("<dc:title>A &amp; &lt;B&gt;</dc:title>"));
}

// A package that cannot be completed replaces nothing: an older file keeps its bytes.
TEST(XpsWriterPackage, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("old.xps");
    ASSERT_TRUE(testsupport::writeFile(file, "old"));
    XpsWriter w(file);
    ASSERT_TRUE(w.writePackageParts());
    // No page: no XPS document to write.
    EXPECT_FALSE(w.close());
    EXPECT_EQ(testsupport::readFile(file), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"old.xps"});
}

// Layout of the HTML file: pages stacked by the heights handed over, characters escaped,
// bold families, sizes, images saved unscaled or scaled to their rectangle.
TEST(HtmlConverterLayout, PagesTextAndImages)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("out.html");
    HtmlConverter html;
    ASSERT_TRUE(html.begin(file, "T & \"U\""));
    html.addFontFamily("Arial,Bold");
    QList<glyph_pos_t> positions(3);
    for (int i = 0; i < 3; ++i) {
        positions[i].x = 10 + 6 * i;
        positions[i].y = 50;
    }
    html.addImage(QRectF(0, 0, 100, 50), QImage(100, 50, QImage::Format_RGB32));
    html.endPage(842);
    html.addText(positions, "a<b", 0, 12, QColor(1, 2, 3));
    html.addText(positions, "x", -1, 12, Qt::black);
    html.addText(positions, "y", -1, 12, QColor(0, 0, 0, 0));
    html.addOutlinedText(positions, "z", -1, 12, QColor(9, 9, 9), QColor(0, 0, 255));
    html.addImage(QRectF(0, 0, 200.7, 50), QImage(100, 50, QImage::Format_RGB32));
    ASSERT_TRUE(html.finish());
    const QByteArray text = testsupport::readFile(file);
    EXPECT_TRUE(text.contains("<title>T &amp; &quot;U&quot;</title>"));
    EXPECT_TRUE(text.contains("<html xmlns=\"http://www.w3.org/1999/xhtml\">"));
    EXPECT_TRUE(text.contains("font-size:11px; color: rgb(1, 2, 3); font-family:Arial,Bold;"
                              "font-weight: bolder\">"))
        << text.constData();
    EXPECT_TRUE(text.contains("top:892px;left:10px\"><nobr>a</nobr>"));
    EXPECT_TRUE(text.contains("top:892px;left:16px\"><nobr>&lt;</nobr>"));
    EXPECT_TRUE(text.contains("font-family:Arial\">"));
    // Text of alpha 0 is transparent; outlined text carries its stroke.
    EXPECT_TRUE(text.contains("font-size:11px; color: transparent; font-family:Arial\">"));
    EXPECT_TRUE(text.contains("color: rgb(9, 9, 9); -webkit-text-stroke: 1px rgb(0, 0, 255); "
                              "font-family:Arial\">"));
    EXPECT_TRUE(
        text.contains("width:201px;height:50px;\"><img src=\"out/image_2.png\" alt=\"\" />"))
        << text.constData();
    EXPECT_EQ(QImage(dir.filePath("out/image_1.png")).size(), QSize(100, 50));
    EXPECT_EQ(QImage(dir.filePath("out/image_2.png")).size(), QSize(200, 50));
    EXPECT_TRUE(text.endsWith("</body></html>\n"));
}

// The images of an HTML page go into their folder all together or not at all: when one
// cannot (a folder holds its name), the older image beside it and the older page stay.
TEST(HtmlConverterLayout, ImagesMoveAllOrNone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("out.html");
    ASSERT_TRUE(testsupport::writeFile(file, "old page"));
    QDir().mkpath(dir.filePath("out/image_2.png"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("out/image_1.png"), "old image"));
    HtmlConverter html;
    ASSERT_TRUE(html.begin(file, "T"));
    html.addImage(QRectF(0, 0, 10, 10), QImage(10, 10, QImage::Format_RGB32));
    html.addImage(QRectF(0, 0, 10, 10), QImage(10, 10, QImage::Format_RGB32));
    EXPECT_FALSE(html.finish());
    EXPECT_EQ(testsupport::readFile(file), QByteArray("old page"));
    EXPECT_EQ(testsupport::readFile(dir.filePath("out/image_1.png")), QByteArray("old image"));
    EXPECT_TRUE(QFileInfo(dir.filePath("out/image_2.png")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList {"out", "out.html"}));
}

// Word's reading order: runs of one line joined left to right whatever order they came in,
// lines from the top, a break between pages, the author escaped.
TEST(DocxWriterContent, ReadingOrderAndProperties)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("out.docx");
    DocxWriter w(file);
    doc_properties_t props;
    props.author = "Ann & Bob";
    w.setProperties(props);
    ASSERT_TRUE(w.begin());
    w.addFontName(0, "ABCDEF+Times-Roman,Bold");
    w.beginPage(300, 400);
    w.addText(textShape("world", 0, 10, {60, 66, 72, 78, 84}, 100));
    w.addText(textShape("second", 0, 10, {10, 16, 22, 28, 34, 40}, 130));
    w.addText(textShape("hello", 0, 10, {10, 16, 22, 28, 34}, 101));
    w.endPage();
    w.beginPage(300, 400);
    w.endPage();
    ASSERT_TRUE(w.finish());
    const auto parts = zipParts(file);
    const QByteArray body = parts.value("word/document.xml");
    const qsizetype hello = body.indexOf(">hello<"), world = body.indexOf(">world<");
    const qsizetype second = body.indexOf(">second<");
    EXPECT_TRUE(hello > 0 && hello < world && world < second) << body.constData();
    EXPECT_EQ(body.count("<w:p>"), 3) << body.constData(); // two lines and the page break
    EXPECT_TRUE(body.contains("w:ascii=\"Times-Roman\"")) << body.constData();
    EXPECT_TRUE(body.contains("<w:sz w:val=\"20\"/>"));
    EXPECT_TRUE(body.contains("<w:pgSz w:w=\"6000\" w:h=\"8000\"/>"));
    EXPECT_TRUE(
        parts.value("docProps/core.xml").contains("<dc:creator>Ann &amp; Bob</dc:creator>"));
}

// Words of a text object: a space where the glyphs stand apart by more than a tenth of the
// size beyond the advance (as pdftotext counts a word gap), none between the letters of a word. A
// glyph whose advance is unknown (no declared width, no font program) must not get a space after
// every letter.
TEST(DocxWriterContent, SpacesOnlyWhereGlyphsStandApart)
{
    struct Case
    {
        const char *name;
        QList<double> xs;
        int width; // declared advance in thousandths of an em; 0 for unknown
        const char *words;
    };
    const Case cases[] = {
        {"declared, tight", {10, 16, 22, 28}, 600, "abcd"},
        {"declared, gap", {10, 16, 25, 31}, 600, "ab cd"},
        {"unknown, tight", {10, 16, 22, 28}, 0, "abcd"},
        {"unknown, wide step", {10, 16, 31, 37}, 0, "ab cd"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath("out.docx");
        DocxWriter w(file);
        ASSERT_TRUE(w.begin());
        w.beginPage(300, 400);
        PdfShape s = textShape("abcd", -1, 10, c.xs, 100);
        for (glyph_pos_t &g : s.m_glyphs)
            g.width = c.width;
        w.addText(s);
        w.endPage();
        ASSERT_TRUE(w.finish());
        const QByteArray body = zipParts(file).value("word/document.xml");
        EXPECT_TRUE(body.contains(QByteArray(">") + c.words + "</w:t>"))
            << c.name << ": " << body.constData();
    }
}

// Two columns under a title that spans both: the title, then the left column's lines, then
// the right column's, whatever order the runs came in and although the lines of both
// columns share their baselines.
TEST(DocxWriterContent, ColumnsBeforeLines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("out.docx");
    DocxWriter w(file);
    ASSERT_TRUE(w.begin());
    w.beginPage(300, 400);
    const auto xs = [](double x, int n) {
        QList<double> out;
        for (int i = 0; i < n; ++i)
            out << x + 6 * i;
        return out;
    };
    for (int line = 0; line < 3; ++line) {
        const double y = 80 + 15 * line;
        w.addText(textShape(QString("right%1xx").arg(line), 0, 10, xs(160, 8), y));
        w.addText(textShape(QString("left%1xxx").arg(line), 0, 10, xs(10, 8), y));
    }
    w.addText(textShape("titletitletitletitletitletitletitletitle", 0, 10, xs(10, 40), 50));
    w.endPage();
    ASSERT_TRUE(w.finish());
    const QByteArray body = zipParts(file).value("word/document.xml");
    QList<qsizetype> at;
    for (const char *word : {"titletitle", "left0", "left1", "left2", "right0", "right1", "right2"})
        at << body.indexOf(word);
    for (int i = 0; i < at.size(); ++i) {
        EXPECT_GE(at.at(i), 0) << i;
        if (i > 0) {
            EXPECT_GT(at.at(i), at.at(i - 1)) << i << body.constData();
        }
    }
}

// BMP depths into TIFF: rows flipped from bottom-up storage and put in RGB order, palettes
// cut to their declared size, 16-bit pixels widened to 8 bits per sample, fax pages written
// min-is-white with paper white whatever the palette order, refusals for what is no BMP.
TEST(TiffWriterConversion, BmpDepthsAndRefusals)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.bmp"), out = dir.filePath("out.tif");
    TiffWriter tiff;
    // 3 x 2, 24 bits: the stored rows are bottom first; pixel bytes blue, green, red.
    const QByteArray bottom("\x01\x02\x03\x04\x05\x06\x07\x08\x09\0\0\0", 12);
    const QByteArray top("\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\0\0\0", 12);
    ASSERT_TRUE(testsupport::writeFile(in, bmp(3, 2, 24, {}, bottom + top)));
    ASSERT_TRUE(tiff.bmpToTiff(in, out, 5, 75));
    TiffFacts f = readFacts(out);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(f.compression, COMPRESSION_LZW);
    EXPECT_EQ(f.xres, 96.0f);
    EXPECT_EQ(f.firstRow, QByteArray("\x0c\x0b\x0a\x0f\x0e\x0d\x12\x11\x10", 9));

    // Deflate for the ZIP choice, also for a single page.
    ASSERT_TRUE(tiff.bmpToTiff(in, out, 32946, 75));
    EXPECT_EQ(readFacts(out).compression, COMPRESSION_ADOBE_DEFLATE);

    // 8 bits with 300 colours declared: a 256-entry map.
    QList<QRgb> grey;
    for (int i = 0; i < 256; ++i)
        grey << qRgb(i, i, i);
    ASSERT_TRUE(
        testsupport::writeFile(in, bmp(4, 1, 8, grey, QByteArray("\x00\x40\x80\xff", 4), 300)));
    ASSERT_TRUE(tiff.bmpToTiff(in, out, 5, 75));
    f = readFacts(out);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_PALETTE);
    EXPECT_EQ(f.colours, 256);

    // 16 bits (5-5-5): white stays 255, not a 5-bit sample.
    ASSERT_TRUE(testsupport::writeFile(in, bmp(2, 1, 16, {}, QByteArray("\xff\x7f\x00\x7c", 4))));
    ASSERT_TRUE(tiff.bmpToTiff(in, out, 5, 75));
    f = readFacts(out);
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(f.firstRow, QByteArray("\xff\xff\xff\xff\x00\x00", 6));

    // One bit, either palette order: bit 0 of the TIFF is white paper.
    for (const bool whiteFirst : {true, false}) {
        const QList<QRgb> palette = whiteFirst ? QList<QRgb> {qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                               : QList<QRgb> {qRgb(0, 0, 0), qRgb(255, 255, 255)};
        // Pixels: white, black, white, white ... as the palette says.
        const char paper = whiteFirst ? '\x40' : '\xbf';
        ASSERT_TRUE(testsupport::writeFile(
            in, bmp(8, 1, 1, palette, QByteArray(1, paper) + QByteArray(3, '\0'))));
        for (int code : {3, 4}) {
            ASSERT_TRUE(tiff.bmpToTiff(in, out, code, 75)) << code;
            f = readFacts(out);
            EXPECT_EQ(f.photometric, PHOTOMETRIC_MINISWHITE);
            EXPECT_EQ(f.compression, code == 3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTFAX4);
            EXPECT_EQ(f.firstRow, QByteArray(1, '\x40')) << whiteFirst << code;
        }
    }

    ASSERT_TRUE(testsupport::writeFile(in, "PK not a bmp at all, but long enough to read......"));
    EXPECT_FALSE(tiff.bmpToTiff(in, out, 5, 75));
    ASSERT_TRUE(testsupport::writeFile(in, bmp(4, 1, 2, {0, 0, 0, 0}, QByteArray(4, '\0'))));
    EXPECT_FALSE(tiff.bmpToTiff(in, out, 5, 75));
    EXPECT_FALSE(tiff.bmpToTiff(dir.filePath("missing.bmp"), out, 5, 75));
}

// Appending copies every directory of each file, recompressed with the output's code.
TEST(TiffWriterConversion, AppendCopiesEveryDirectory)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.bmp"), page = dir.filePath("page.tif");
    TiffWriter tiff;
    ASSERT_TRUE(testsupport::writeFile(in, bmp(2, 2, 24, {}, QByteArray(16, '\x7f'))));
    ASSERT_TRUE(tiff.bmpToTiff(in, page, 1, 75));
    const QString three = dir.filePath("three.tif");
    ASSERT_TRUE(tiff.open(three, 5));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tiff.appendFile(page));
    ASSERT_TRUE(tiff.close());
    const QString all = dir.filePath("all.tif");
    ASSERT_TRUE(tiff.open(all, 32946));
    ASSERT_TRUE(tiff.appendFile(three));
    ASSERT_TRUE(tiff.close());
    const TiffFacts f = readFacts(all);
    EXPECT_EQ(f.directories, 3);
    EXPECT_EQ(f.compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_FALSE(tiff.appendFile(page)); // closed
    ASSERT_TRUE(tiff.open(dir.filePath("x.tif"), 5));
    EXPECT_FALSE(tiff.appendFile(dir.filePath("missing.tif")));
    EXPECT_FALSE(tiff.close());
}
