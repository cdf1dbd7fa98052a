// The exports through `scrivet-probe export`, read back by outside tools: xmllint for every
// XML part, libgxps (xpstopng) against poppler for XPS pages, python-docx and pdftotext for
// DOCX and HTML words, libtiff's tools for TIFF, and our own loader for what the XPS
// package carries. The failure table runs every format against missing and read-only
// folders.
#include "export/ExportFixture.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <tiffio.h>

#include <zip.h>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

SCRIVET_TEST_KIND("OracleExport", "oracle", 600);
SCRIVET_TEST_KIND("ExportFailures", "unit", 300);
SCRIVET_TEST_KIND("OracleExport.CorpusXpsPagesMatchPoppler", "oracle corpus", 600);
SCRIVET_TEST_KIND("OracleExport.DocxReadsInLibreOffice", "oracle corpus", 600);
SCRIVET_TEST_KIND("CorpusXpsExport", "oracle corpus", 900);

namespace {

// The system's interpreter, which has the Debian python3-docx package.
const QString kPython = QStringLiteral("/usr/bin/python3");

QString fixture()
{
    static const QString path = [] {
        const QString p = testsupport::tempDir() + "/export-fixture.pdf";
        testsupport::writeFile(p, exportfixture::twoPageDocument());
        return p;
    }();
    return path;
}

testsupport::ToolResult exportTo(const QString &in, const QString &out, const QString &format,
                                 const QStringList &extra = {})
{
    return testsupport::runProbe(QStringList {"export", in, out, "--format", format} + extra);
}

// Names and bytes of every entry of a zip package, in archive order.
QList<QPair<QString, QByteArray>> zipEntries(const QString &path)
{
    QList<QPair<QString, QByteArray>> parts;
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0)
            continue;
        zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0);
        QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
        if (f && zip_fread(f, bytes.data(), st.size) == zip_int64_t(st.size))
            parts << qMakePair(QString::fromUtf8(st.name), bytes);
        if (f)
            zip_fclose(f);
    }
    zip_discard(z);
    return parts;
}

// Every markup part of a package passes xmllint.
void expectWellFormedParts(const QString &package)
{
    const auto parts = zipEntries(package);
    ASSERT_FALSE(parts.isEmpty()) << qPrintable(package);
    int checked = 0;
    for (const auto &p : parts) {
        static const QRegularExpression markup("\\.(xml|rels|fdseq|fdoc|fpage|struct|coreprop)$");
        if (!markup.match(p.first).hasMatch())
            continue;
        const auto r = testsupport::runTool("xmllint", {"--noout", "-"}, p.second);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(p.first) << r.err.constData();
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

double figure(const QByteArray &diff, const char *name)
{
    const QRegularExpressionMatch m
        = QRegularExpression(QString::fromLatin1(name) + "=([0-9.]+)").match(diff);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// difflib's ratio of two word lists, through python3.
double wordRatio(const QByteArray &ours, const QByteArray &theirs)
{
    const QString dir = testsupport::tempDir();
    testsupport::writeFile(dir + "/a.txt", ours);
    testsupport::writeFile(dir + "/b.txt", theirs);
    const auto r = testsupport::runTool(
        kPython,
        {"-c",
         "import sys, difflib\n"
         "a = open(sys.argv[1], encoding='utf-8').read().split()\n"
         "b = open(sys.argv[2], encoding='utf-8').read().split()\n"
         "print(difflib.SequenceMatcher(None, a, b, autojunk=False).ratio())\n",
         dir + "/a.txt", dir + "/b.txt"});
    return r.exitCode == 0 ? r.out.trimmed().toDouble() : -1;
}

// The first image of a TIFF file as RGB, through libtiff.
QImage readTiff(const QString &path)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return {};
    quint32 w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    QImage image(int(w), int(h), QImage::Format_ARGB32);
    std::vector<quint32> raster(size_t(w) * h);
    if (w == 0 || h == 0
        || !TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        TIFFClose(tif);
        return {};
    }
    TIFFClose(tif);
    for (quint32 y = 0; y < h; ++y) {
        for (quint32 x = 0; x < w; ++x) {
            const quint32 p = raster[size_t(y) * w + x];
            image.setPixel(int(x), int(y), qRgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)));
        }
    }
    return image;
}

QByteArray pdftotextWords(const QString &pdf)
{
    const auto r = testsupport::runToolCached("pdftotext", {pdf, "-"});
    return r.out;
}

} // namespace

// The XPS package: well-formed parts, both pages drawn by libgxps as poppler draws the PDF
// (both at 96 dpi: a Letter page is 612 points and 816 markup units), and the title, the bookmark
// and the pages read back by our own loader.
TEST(OracleExport, XpsReadsBackAndRendersLikeTheSource)
{
    REQUIRE_TOOL("xmllint");
    REQUIRE_TOOL("xpstopng");
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir();
    const QString out = dir + "/doc.xps";
    const auto r = exportTo(fixture(), out, "xps");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("\"format\":\"xps\",\"pages\":2")) << r.out.constData();
    expectWellFormedParts(out);

    const auto info = testsupport::runProbe({"info", out});
    EXPECT_TRUE(info.out.contains("\"pages\":2")) << info.out.constData();
    EXPECT_TRUE(info.out.contains("\"Title\":\"A & <B>\"")) << info.out.constData();
    const auto outline = testsupport::runProbe({"outline", out});
    EXPECT_TRUE(outline.out.contains("Chapter 2")) << outline.out.constData();
    EXPECT_TRUE(outline.out.contains("\"page\":2")) << outline.out.constData();

    // The text comes back from the package's glyph runs (the character of each glyph).
    const auto spansText = [&out](int page) {
        const auto r = testsupport::runProbe({"spans", out, QString::number(page)});
        QString text;
        const QJsonArray spans = QJsonDocument::fromJson(r.out).object().value("spans").toArray();
        for (const QJsonValue &span : spans) {
            for (const QJsonValue &g : span.toObject().value("glyphs").toArray())
                text += QChar(char16_t(g.toArray().at(3).toInt()));
        }
        return text;
    };
    EXPECT_TRUE(spansText(1).contains("Hello World & <friends>")) << qPrintable(spansText(1));
    EXPECT_TRUE(spansText(2).contains("Bold words {braces} here")) << qPrintable(spansText(2));

    ASSERT_EQ(testsupport::runTool("xpstopng", {"-r", "96", out, dir + "/gxps"}).exitCode, 0);
    ASSERT_EQ(testsupport::runToolCached(
                  "pdftoppm", {"-r", "96", "-hide-annotations", "-png", fixture(), dir + "/ref"},
                  {dir + "/ref-1.png", dir + "/ref-2.png"})
                  .exitCode,
              0);
    for (int page : {1, 2}) {
        const QString n = QString::number(page);
        ASSERT_TRUE(QFileInfo::exists(dir + "/gxps-" + n + ".png")) << page;
        const auto diff
            = testsupport::rasterDiff(dir + "/gxps-" + n + ".png", dir + "/ref-" + n + ".png");
        ASSERT_EQ(diff.exitCode, 0) << diff.out.constData();
        EXPECT_TRUE(diff.out.contains("size=816x1056")) << diff.out.constData();
        EXPECT_LE(figure(diff.out, "far"), 0.03) << "page " << page << " " << diff.out.constData();
    }
}

// A scanned and recognised page: the XPS package shows what the PDF shows (the picture
// with the outlined word, not the invisible words over it: libgxps against poppler) and
// keeps the invisible words in its glyph runs; the HTML writes the invisible words
// transparent and the outlined one stroked.
TEST(OracleExport, InvisibleAndOutlinedTextShowAsInThePdf)
{
    REQUIRE_TOOL("xpstopng");
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/scanned";
    QDir().mkpath(dir);
    const QString pdf = dir + "/scan.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, exportfixture::scannedPage()));

    const auto x = exportTo(pdf, dir + "/scan.xps", "xps");
    ASSERT_EQ(x.exitCode, 0) << x.err.constData();
    ASSERT_EQ(
        testsupport::runTool("xpstopng", {"-r", "96", dir + "/scan.xps", dir + "/g"}).exitCode, 0);
    ASSERT_EQ(
        testsupport::runTool("pdftoppm", {"-r", "96", "-singlefile", "-png", pdf, dir + "/ref"})
            .exitCode,
        0);
    const auto diff = testsupport::rasterDiff(dir + "/g-1.png", dir + "/ref.png");
    ASSERT_EQ(diff.exitCode, 0) << diff.out.constData();
    // The words drawn visible, or the outlined word filled, put 0.4% to 0.6% of the samples
    // far apart.
    EXPECT_LE(figure(diff.out, "far"), 0.002) << diff.out.constData();
    const auto spans = testsupport::runProbe({"spans", dir + "/scan.xps", "1"});
    QString text;
    for (const QJsonValue &span :
         QJsonDocument::fromJson(spans.out).object().value("spans").toArray()) {
        for (const QJsonValue &g : span.toObject().value("glyphs").toArray())
            text += QChar(char16_t(g.toArray().at(3).toInt()));
    }
    EXPECT_TRUE(text.contains("Hidden recognised words")) << qPrintable(text);

    const QString html = dir + "/scan.html";
    const auto h = exportTo(pdf, html, "html");
    ASSERT_EQ(h.exitCode, 0) << h.err.constData();
    const QString markup = QString::fromUtf8(testsupport::readFile(html));
    // Every character sits in the span of its run; the span's style says how it shows.
    const QStringList runs = markup.split("<span ", Qt::SkipEmptyParts);
    auto styleOf = [&runs](const QString &first) {
        for (const QString &run : runs) {
            if (run.contains("<nobr>" + first + "</nobr>"))
                return run.section('>', 0, 0);
        }
        return QString();
    };
    EXPECT_TRUE(styleOf("H").contains("color: transparent;")) << qPrintable(styleOf("H"));
    EXPECT_TRUE(styleOf("O").contains("color: transparent; -webkit-text-stroke: 1px rgb(0, 0, "
                                      "255)"))
        << qPrintable(styleOf("O"));
}

// Type 3 text, in a glyph drawn as an outline and one drawn as a picture, and text outlined
// by its render mode (stroked only, and filled and stroked): the XPS package drawn by
// libgxps shows what poppler shows of the PDF. A picture glyph left out, or an outline
// filled, takes the page far below the figure.
TEST(OracleExport, Type3AndStrokedTextShowAsInThePdf)
{
    REQUIRE_TOOL("xpstopng");
    REQUIRE_TOOL("pdftoppm");
    const QString dir = testsupport::tempDir() + "/type3";
    QDir().mkpath(dir);
    const QByteArray content = "BT /T3 40 Tf 50 200 Td (abab) Tj ET\n"
                               "BT /F1 48 Tf 2 Tr 1 w 0 0 1 RG 1 1 0 rg 50 120 Td (Stroke) Tj ET\n"
                               "BT /F1 48 Tf 1 Tr 2 w 1 0 0 RG 50 50 Td (Out) Tj ET\n";
    // Glyph a: a filled triangle; glyph b: an 8 by 8 image mask of four blocks.
    const QByteArray outline = "1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 500 1000 l f";
    const QByteArray picture = "1000 0 0 0 1000 1000 d1 q 1000 0 0 1000 0 0 cm BI /W 8 /H 8 "
                               "/IM true /BPC 1 ID \xf0\xf0\xf0\xf0\x0f\x0f\x0f\x0f EI Q";
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 260] /Contents 4 0 R "
           "/Resources << /Font << /T3 5 0 R /F1 8 0 R >> >> >>";
    o[4] = exportfixture::stream("", content);
    o[5] = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
           "0.001 0 0] /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding "
           "/Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000] "
           "/Resources << >> >>";
    o[6] = exportfixture::stream("", outline);
    o[7] = exportfixture::stream("", picture);
    o[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const QString pdf = dir + "/t3.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::build(o, "/Root 1 0 R")));

    const auto x = exportTo(pdf, dir + "/t3.xps", "xps");
    ASSERT_EQ(x.exitCode, 0) << x.err.constData();
    ASSERT_EQ(testsupport::runTool("xpstopng", {"-r", "96", dir + "/t3.xps", dir + "/g"}).exitCode,
              0);
    ASSERT_EQ(
        testsupport::runTool("pdftoppm", {"-r", "96", "-singlefile", "-png", pdf, dir + "/ref"})
            .exitCode,
        0);
    const auto diff = testsupport::rasterDiff(dir + "/g-1.png", dir + "/ref.png");
    ASSERT_EQ(diff.exitCode, 0) << diff.out.constData();
    // 27 dB drawn whole (libgxps smooths the scaled picture's edges); 17 dB without the
    // picture glyphs.
    EXPECT_GE(figure(diff.out, "psnr"), 24) << diff.out.constData();
}

// The HTML file: well-formed XHTML, only the nobr tag unknown to an HTML parser, every image
// a PNG in the folder beside it, the words of the PDF in the positioned characters.
TEST(OracleExport, HtmlIsWellFormedAndHoldsTheWords)
{
    REQUIRE_TOOL("xmllint");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL(kPython);
    const QString dir = testsupport::tempDir() + "/html dir";
    QDir().mkpath(dir);
    const QString out = dir + "/my doc.html";
    const auto r = exportTo(fixture(), out, "html");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(testsupport::runTool("xmllint", {"--noout", out}).exitCode, 0);
    const auto html = testsupport::runTool("xmllint", {"--html", "--noout", out});
    for (const QByteArray &line : html.err.split('\n')) {
        if (line.contains("error")) {
            EXPECT_TRUE(line.contains("Tag nobr invalid")) << line.constData();
        }
    }
    const QByteArray text = testsupport::readFile(out);
    EXPECT_TRUE(text.contains("<title>A &amp; &lt;B&gt;</title>")) << text.left(400).constData();
    static const QRegularExpression src("src=\"([^\"]+)\"");
    int images = 0;
    for (auto it = src.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
        const QString url = it.next().captured(1);
        EXPECT_TRUE(url.startsWith("my%20doc/")) << qPrintable(url);
        const QString file = dir + "/" + QUrl::fromPercentEncoding(url.toUtf8());
        EXPECT_EQ(testsupport::readFile(file).left(8), QByteArray("\x89PNG\r\n\x1a\n", 8))
            << qPrintable(file);
        ++images;
    }
    EXPECT_EQ(images, 1);
    // The characters in reading order: lines by their top, characters by their left.
    static const QRegularExpression div("top:(-?\\d+)px;left:(-?\\d+)px\"><nobr>(.*?)</nobr>");
    QMap<QPair<int, int>, QString> chars;
    for (auto it = div.globalMatch(QString::fromUtf8(text)); it.hasNext();) {
        const auto m = it.next();
        QString c = m.captured(3);
        c.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">");
        chars.insert({m.captured(1).toInt(), m.captured(2).toInt()}, c);
    }
    QString words;
    int lastTop = INT_MIN;
    for (auto it = chars.cbegin(); it != chars.cend(); ++it) {
        if (it.key().first != lastTop)
            words += '\n';
        lastTop = it.key().first;
        words += it.value();
    }
    EXPECT_GE(wordRatio(words.toUtf8(), pdftotextWords(fixture())), 0.95) << qPrintable(words);
}

// The values form fields show go into the HTML characters and the DOCX text: a text
// field's value and a combo box's chosen option (its display text).
TEST(OracleExport, HtmlAndDocxHoldFieldValues)
{
    REQUIRE_TOOL(kPython);
    if (testsupport::runTool(kPython, {"-c", "import docx"}).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3-docx missing";
        GTEST_SKIP() << "python3-docx missing";
    }
    const QString dir = testsupport::tempDir();
    const QString pdf = dir + "/form.pdf";
    ASSERT_TRUE(testsupport::writeFile(pdf, exportfixture::formPage()));
    const auto h = exportTo(pdf, dir + "/form.html", "html");
    ASSERT_EQ(h.exitCode, 0) << h.err.constData();
    QString chars;
    static const QRegularExpression nobr("<nobr>(.*?)</nobr>");
    const QString html = QString::fromUtf8(testsupport::readFile(dir + "/form.html"));
    for (auto it = nobr.globalMatch(html); it.hasNext();)
        chars += it.next().captured(1);
    EXPECT_TRUE(chars.contains("Typed entry")) << qPrintable(chars);
    EXPECT_TRUE(chars.contains("Banana")) << qPrintable(chars);

    const auto d = exportTo(pdf, dir + "/form.docx", "docx");
    ASSERT_EQ(d.exitCode, 0) << d.err.constData();
    const auto text = testsupport::runTool(kPython,
                                           {"-c",
                                            "import sys, docx\n"
                                            "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                                            "    print(p.text)\n",
                                            dir + "/form.docx"});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    EXPECT_TRUE(text.out.contains("Typed entry")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("Banana")) << text.out.constData();
}

// The DOCX package opens in python-docx and holds the PDF's words, one paragraph per line,
// the picture in word/media/.
TEST(OracleExport, DocxOpensInPythonDocxWithTheWords)
{
    REQUIRE_TOOL("xmllint");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL(kPython);
    if (testsupport::runTool(kPython, {"-c", "import docx"}).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3-docx missing";
        GTEST_SKIP() << "python3-docx missing";
    }
    const QString dir = testsupport::tempDir();
    const QString out = dir + "/doc.docx";
    const auto r = exportTo(fixture(), out, "docx");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    expectWellFormedParts(out);
    bool media = false;
    for (const auto &p : zipEntries(out))
        media = media || p.first.startsWith("word/media/");
    EXPECT_TRUE(media);
    const auto text
        = testsupport::runTool(kPython,
                               {"-c",
                                "import sys, docx\n"
                                "d = docx.Document(sys.argv[1])\n"
                                "print(d.core_properties.title)\n"
                                "s = d.sections[0]\n"
                                "print(round(s.page_width.pt), round(s.page_height.pt))\n"
                                "for p in d.paragraphs:\n"
                                "    print(p.text)\n",
                                out});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    const QList<QByteArray> lines = text.out.split('\n');
    ASSERT_GT(lines.size(), 3);
    EXPECT_EQ(lines.at(0), "A & <B>");
    EXPECT_EQ(lines.at(1), "612 792");
    EXPECT_TRUE(text.out.contains("Hello World & <friends>")) << text.out.constData();
    EXPECT_GE(wordRatio(text.out.mid(text.out.indexOf('\n', text.out.indexOf('\n') + 1)),
                        pdftotextWords(fixture())),
              0.95)
        << text.out.constData();
}

// A two-column page of justified lines whose words stand apart by kerning alone: the DOCX
// holds the words as pdftotext reads them, column one before column two, none run together.
TEST(OracleExport, DocxTwoColumnsInReadingOrderWithWordSpaces)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL(kPython);
    if (testsupport::runTool(kPython, {"-c", "import docx"}).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3-docx missing";
        GTEST_SKIP() << "python3-docx missing";
    }
    const QString dir = testsupport::tempDir();
    const QString pdf = dir + "/columns.pdf", out = dir + "/columns.docx";
    ASSERT_TRUE(testsupport::writeFile(pdf, pdffixture::twoColumnPage()));
    const auto r = exportTo(pdf, out, "docx");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const auto text = testsupport::runTool(kPython,
                                           {"-c",
                                            "import sys, docx\n"
                                            "for p in docx.Document(sys.argv[1]).paragraphs:\n"
                                            "    print(p.text)\n",
                                            out});
    ASSERT_EQ(text.exitCode, 0) << text.err.constData();
    const auto words = [](const QByteArray &t) {
        return QString::fromUtf8(t).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    };
    const QStringList theirs = words(pdftotextWords(pdf));
    ASSERT_EQ(theirs.size(), 5 + 20 + 19) << theirs.join(' ').toStdString();
    EXPECT_EQ(words(text.out), theirs) << text.out.constData();
}

// LibreOffice reads the DOCX package as a word processor meets it: one headless soffice run
// converts the exports to PDF, and the words of what it lays out are the source's words: the
// fixture, two prose pages of hyperref.pdf, pages whose lines are turned by a quarter (each
// character of such a line once became a paragraph of its own), and a line whose runs begin
// with their own space glyph in a font without widths (once joined into one word).
TEST(OracleExport, DocxReadsInLibreOffice)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("soffice");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL(kPython);
    struct Source
    {
        const char *name;
        QString pdf;
        int first, last; // 0: every page
    };
    const QString corpus = testsupport::corpusDir();
    const Source sources[] = {
        {"fixture", fixture(), 0, 0},
        {"hyperref", corpus + "/large/hyperref.pdf", 4, 5},
        {"turned", corpus + "/pdf/qpdf/uo-4.pdf", 3, 4},
        {"spaces", corpus + "/pdf/pdfjs/bug1708041.pdf", 1, 1},
    };
    const QString dir = testsupport::tempDir() + "/soffice";
    QDir().mkpath(dir + "/pdf");
    QStringList docx;
    for (const Source &s : sources) {
        ASSERT_TRUE(QFileInfo::exists(s.pdf)) << s.name;
        const QStringList range = s.first > 0
            ? QStringList {"--pages", QString("%1-%2").arg(s.first).arg(s.last)}
            : QStringList {};
        docx << dir + "/" + s.name + ".docx";
        const auto r = exportTo(s.pdf, docx.last(), "docx", range);
        ASSERT_EQ(r.exitCode, 0) << s.name << r.err.constData();
    }
    // A profile of its own, so that the run neither needs nor touches the user's.
    const auto r = testsupport::runTool(
        "soffice",
        QStringList {"-env:UserInstallation=" + QUrl::fromLocalFile(dir + "/profile").toString(),
                     "--headless", "--norestore", "--convert-to", "pdf", "--outdir", dir + "/pdf"}
            + docx,
        {}, 400000);
    ASSERT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    const auto words = [](const QString &pdf, const QStringList &range = {}) {
        return testsupport::runTool("pdftotext", range + QStringList {pdf, "-"}).out;
    };
    for (const Source &s : sources) {
        const QString laidOut = dir + "/pdf/" + s.name + ".pdf";
        const QStringList range = s.first > 0
            ? QStringList {"-f", QString::number(s.first), "-l", QString::number(s.last)}
            : QStringList {};
        EXPECT_GE(wordRatio(words(laidOut), words(s.pdf, range)), 0.95)
            << s.name << ": " << words(laidOut).constData();
    }
}

// Images equal the page as the window renders it; JPEG within 35 dB; TIFF LZW and ZIP equal
// ppm2tiff's file of the render, one directory per page in a multi-page file; fax pages on
// white paper agreeing with the thresholded render.
TEST(OracleExport, ImagesMatchTheRender)
{
    REQUIRE_TOOL("tiffcmp");
    REQUIRE_TOOL("ppm2tiff");
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("tiffcp");
    const QString dir = testsupport::tempDir();
    const QString render = dir + "/render";
    for (int page : {1, 2}) {
        const QString n = QString::number(page);
        const auto r = testsupport::runProbe({"render", fixture(), n, "--dpi", "72", "--out",
                                              render + n + ".ppm", "--mode", "shapes"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    }
    const QString base = dir + "/o";
    const auto png = exportTo(fixture(), base, "png", {"--dpi", "72", "--antialias"});
    ASSERT_EQ(png.exitCode, 0) << png.err.constData();
    const QJsonObject reply = QJsonDocument::fromJson(png.out).object();
    EXPECT_EQ(reply.value("pages").toInt(), 2);
    EXPECT_EQ(reply.value("files").toArray().size(), 2);
    ASSERT_EQ(exportTo(fixture(), base, "bmp", {"--dpi", "72", "--antialias"}).exitCode, 0);
    ASSERT_EQ(exportTo(fixture(), base, "jpg", {"--dpi", "72", "--antialias", "--quality", "90"})
                  .exitCode,
              0);
    for (int i : {0, 1}) {
        const QString ref = render + QString::number(i + 1) + ".ppm";
        for (const char *ext : {"png", "bmp"}) {
            const auto d
                = testsupport::rasterDiff(base + "_" + QString::number(i) + "." + ext, ref);
            EXPECT_EQ(figure(d.out, "max"), 0) << ext << " " << d.out.constData();
        }
        const auto d = testsupport::rasterDiff(base + "_" + QString::number(i) + ".jpg", ref);
        EXPECT_GE(figure(d.out, "psnr"), 35) << d.out.constData();
    }

    for (const char *compression : {"lzw", "zip"}) {
        const QString b = dir + "/t" + compression;
        const auto t = exportTo(fixture(), b, "tiff",
                                {"--dpi", "72", "--antialias", "--compression", compression});
        ASSERT_EQ(t.exitCode, 0) << t.err.constData();
        for (int i : {0, 1}) {
            const QString ref = dir + "/ref" + QString::number(i) + ".tif";
            ASSERT_EQ(
                testsupport::runTool("ppm2tiff", {render + QString::number(i + 1) + ".ppm", ref})
                    .exitCode,
                0);
            const auto cmp = testsupport::runTool(
                "tiffcmp", {"-t", b + "_" + QString::number(i) + ".tif", ref});
            EXPECT_EQ(cmp.exitCode, 0) << compression << cmp.out.constData();
            const auto info
                = testsupport::runTool("tiffinfo", {b + "_" + QString::number(i) + ".tif"});
            EXPECT_TRUE(info.out.contains(compression == QByteArray("lzw") ? "LZW" : "Deflate"))
                << info.out.constData();
            EXPECT_TRUE(info.out.contains("Resolution: 72, 72 pixels/inch"))
                << info.out.constData();
        }
        // One file of both pages.
        const auto m
            = exportTo(fixture(), b + "multi", "tiff",
                       {"--dpi", "72", "--antialias", "--compression", compression, "--multipage"});
        ASSERT_EQ(m.exitCode, 0) << m.err.constData();
        EXPECT_TRUE(m.out.contains(("multi.tiff\"]")));
        EXPECT_FALSE(QFileInfo::exists(b + "multi_0.tif"));
        const auto info = testsupport::runTool("tiffinfo", {b + "multi.tiff"});
        EXPECT_EQ(info.out.count("TIFF Directory"), 2) << info.out.constData();
        ASSERT_EQ(testsupport::runTool(
                      "tiffcp", {dir + "/ref0.tif", dir + "/ref1.tif", dir + "/refmulti.tif"})
                      .exitCode,
                  0);
        EXPECT_EQ(testsupport::runTool("tiffcmp", {"-t", b + "multi.tiff", dir + "/refmulti.tif"})
                      .exitCode,
                  0);
    }

    const auto jpeg
        = exportTo(fixture(), dir + "/tj", "tiff",
                   {"--dpi", "72", "--antialias", "--compression", "jpeg", "--quality", "90"});
    ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err.constData();
    const QString jpegPpm = dir + "/tj.ppm";
    readTiff(dir + "/tj_0.tif").save(jpegPpm);
    EXPECT_GE(figure(testsupport::rasterDiff(jpegPpm, render + "1.ppm").out, "psnr"), 32);

    for (const char *fax : {"g3", "g4"}) {
        const QString b = dir + "/f" + fax;
        const auto t = exportTo(fixture(), b, "tiff", {"--dpi", "72", "--compression", fax});
        ASSERT_EQ(t.exitCode, 0) << t.err.constData();
        const auto info = testsupport::runTool("tiffinfo", {b + "_0.tif"});
        EXPECT_TRUE(info.out.contains("min-is-white")) << info.out.constData();
        const QImage page = readTiff(b + "_0.tif").convertToFormat(QImage::Format_RGB32);
        const QImage ref = QImage(render + "1.ppm").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(page.size(), ref.size()) << fax;
        EXPECT_EQ(page.pixel(5, 5), qRgb(255, 255, 255)) << fax; // white paper
        qint64 agree = 0;
        for (int y = 0; y < ref.height(); ++y) {
            for (int x = 0; x < ref.width(); ++x)
                agree += (qGray(page.pixel(x, y)) < 128) == (qGray(ref.pixel(x, y)) < 128);
        }
        EXPECT_GE(double(agree) / (qint64(ref.width()) * ref.height()), 0.97) << fax;
    }
}

// Every format against a folder that does not exist and a read-only folder, with and without
// an older file of the output's name: exit 1 with the reason, no new file, old bytes kept.
// The HTML export also refuses when a file takes the name of its image folder. Under root
// the probe runs as nobody (setpriv), for whom a folder's permissions hold.
// A page image that cannot take its place (a folder holds its name) fails the export before
// any file is replaced: the older image of the first page stays as it was, and no new file
// is left.
TEST(ExportFailures, PageImagesMoveAllOrNone)
{
    const QString dir = testsupport::tempDir();
    const QString in = dir + "/in.pdf";
    ASSERT_TRUE(testsupport::writeFile(in, exportfixture::twoPageDocument()));
    const QString out = dir + "/out";
    QDir().mkpath(out);
    ASSERT_TRUE(testsupport::writeFile(out + "/p_0.png", "old bytes"));
    QDir().mkpath(out + "/p_1.png");
    ASSERT_TRUE(testsupport::writeFile(out + "/p_1.png/kept", "kept"));
    const auto r = testsupport::runProbe({"export", in, out + "/p", "--format", "png"});
    EXPECT_EQ(r.exitCode, 1) << r.out.constData();
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList {"p_0.png", "p_1.png"}));
    EXPECT_EQ(testsupport::readFile(out + "/p_0.png"), QByteArray("old bytes"));
    EXPECT_EQ(testsupport::readFile(out + "/p_1.png/kept"), QByteArray("kept"));
}

TEST(ExportFailures, NothingIsWrittenOrLost)
{
    const bool root = ::geteuid() == 0;
    if (root)
        REQUIRE_TOOL("setpriv");
    // A folder every user may reach, holding the input.
    QTemporaryDir scratch(QDir::tempPath() + "/scrivet-export-failures-XXXXXX");
    ASSERT_TRUE(scratch.isValid());
    const QString dir = scratch.path();
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    const QString in = dir + "/in.pdf";
    ASSERT_TRUE(testsupport::writeFile(in, exportfixture::twoPageDocument()));
    ::chmod(QFile::encodeName(in).constData(), 0644);
    const auto run = [&](const QString &out, const QString &format) {
        const QStringList args {"export", in, out, "--format", format};
        if (!root)
            return testsupport::runProbe(args);
        return testsupport::runTool("setpriv",
                                    QStringList {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                 testsupport::probePathFor("export")}
                                        + args);
    };
    const QString readOnly = dir + "/locked";
    QDir().mkpath(readOnly);
    struct Format
    {
        const char *format;
        const char *oldName; // the file an earlier export made
    };
    const Format formats[]
        = {{"xps", "out"},       {"html", "out"},      {"docx", "out"},      {"png", "out_0.png"},
           {"jpg", "out_0.jpg"}, {"bmp", "out_0.bmp"}, {"tiff", "out_0.tif"}};
    for (const Format &f : formats) {
        for (const bool withOld : {false, true}) {
            const QString old = readOnly + "/" + f.oldName;
            ::chmod(QFile::encodeName(readOnly).constData(), 0755);
            for (const QString &name : QDir(readOnly).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(readOnly + "/" + name);
            if (withOld)
                testsupport::writeFile(old, "old bytes");
            ::chmod(QFile::encodeName(readOnly).constData(), 0555);
            const auto r = run(readOnly + "/out", f.format);
            EXPECT_EQ(r.exitCode, 1) << f.format << r.out.constData() << r.err.constData();
            EXPECT_TRUE(r.err.contains("export failed:")) << f.format << r.err.constData();
            EXPECT_EQ(
                QDir(readOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                withOld ? QStringList {f.oldName} : QStringList {})
                << f.format;
            if (withOld) {
                EXPECT_EQ(testsupport::readFile(old), QByteArray("old bytes")) << f.format;
            }
        }
        const auto missing = run(dir + "/no/such/out", f.format);
        EXPECT_EQ(missing.exitCode, 1) << f.format;
        EXPECT_TRUE(missing.err.contains("export failed: no such folder"))
            << f.format << missing.err.constData();
    }
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);

    const QString blocked = dir + "/blocked";
    QDir().mkpath(blocked);
    testsupport::writeFile(blocked + "/page", "a file, not a folder");
    const auto html
        = testsupport::runProbe({"export", in, blocked + "/page.html", "--format", "html"});
    EXPECT_EQ(html.exitCode, 1) << html.out.constData();
    EXPECT_EQ(QDir(blocked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList {"page"});
}

// hyperref.pdf pages 1-10 saved as XPS and drawn by libgxps at 96 dpi against poppler's
// drawing of the PDF at 96 dpi: at most 3% of samples far apart. Pages of dense
// small text are listed with their own limit: both drawings hold the same glyphs in the
// same places, but cairo and poppler's rasteriser anti-alias thin stems differently, which
// on a page of 8-point table-of-contents lines reaches 4%.
TEST(OracleExport, CorpusXpsPagesMatchPoppler)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("xpstopng");
    REQUIRE_TOOL("pdftoppm");
    const QString pdf = testsupport::corpusDir() + "/large/hyperref.pdf";
    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString dir = testsupport::tempDir() + "/hyperref";
    QDir().mkpath(dir);
    const auto r = exportTo(pdf, dir + "/h.xps", "xps", {"--pages", "1-10"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    expectWellFormedParts(dir + "/h.xps");
    ASSERT_EQ(testsupport::runTool("xpstopng", {"-r", "96", dir + "/h.xps", dir + "/g"}).exitCode,
              0);
    QStringList refs;
    // pdftoppm numbers pages with as many digits as the document's page count has (hundreds).
    for (int i = 1; i <= 10; ++i)
        refs << dir + QString("/r-%1.png").arg(i, 3, 10, QChar('0'));
    ASSERT_EQ(testsupport::runTool(
                  "pdftoppm",
                  {"-r", "96", "-hide-annotations", "-f", "1", "-l", "10", "-png", pdf, dir + "/r"})
                  .exitCode,
              0);
    const QSet<int> denseText {6, 7, 8, 9, 10};
    for (int i = 1; i <= 10; ++i) {
        const auto diff = testsupport::rasterDiff(
            dir + QString("/g-%1.png").arg(i, 2, 10, QChar('0')), refs.at(i - 1));
        ASSERT_EQ(diff.exitCode, 0) << i << diff.out.constData();
        EXPECT_LE(figure(diff.out, "far"), denseText.contains(i) ? 0.045 : 0.03)
            << "page " << i << " " << diff.out.constData();
    }
}

namespace {

// One file in four of a corpus sample: each file is exported and drawn by two outside tools.
std::vector<testsupport::CorpusShard> xpsExportShards()
{
    const QStringList patterns {"*.pdf", "*.PDF"};
    const int stride = testsupport::corpusStride() * 4;
    std::vector<testsupport::CorpusShard> shards;
    for (const QString &folder : testsupport::corpusPdfFolders()) {
        const qsizetype all = testsupport::corpusFiles(folder, patterns).size();
        const int offset = 5 % stride;
        const qsizetype files = all / stride + (offset < all % stride ? 1 : 0);
        const int count = int(qMax<qsizetype>(1, (files + 11) / 12));
        for (int i = 0; i < count; ++i)
            shards.push_back({folder, patterns, i, count, stride, offset});
    }
    return shards;
}

class CorpusXpsExport : public testing::TestWithParam<testsupport::CorpusShard>
{
};

} // namespace

// Page 1 of sampled corpus files with text and vector graphics only (no image on the page,
// no Type 3 font), saved as XPS: every XML part passes xmllint, and libgxps draws the page
// at 96 dpi as poppler draws the PDF at 96 with at most 3% of samples far apart.
// Pages that need more are listed with their limit and the reason.
TEST_P(CorpusXpsExport, FirstPageMatchesPoppler)
{
    REQUIRE_CORPUS();
    for (const char *tool : {"xpstopng", "pdftoppm", "pdfimages", "pdffonts", "xmllint"})
        REQUIRE_TOOL(tool);
    struct Outlier
    {
        double maxFar;
        const char *why;
    };
    // Pages that are little more than a line of text: both drawings hold the same glyphs in
    // the same places, but cairo and poppler anti-alias glyph edges differently, and on a
    // page of a few thousand samples the edges are a large share of them.
    static const QMap<QString, Outlier> outliers {
        {"issue11477_reduced.pdf", {0.07, "120 x 30 page of one text line: glyph edges"}},
        {"issue7580.pdf", {0.07, "200 x 50 page of one text line: glyph edges"}},
        // libgxps draws the lengths of StrokeDashArray as they stand instead of as multiples
        // of the stroke thickness: a page of dashed frames shows finer dashes.
        {"Dashing-Degenerate__DegenerateDashing.pdf",
         {0.04, "libgxps takes dash lengths as absolute, not in stroke thicknesses"}},
    };
    // Files exported but not compared: the single page object is a stream whose dictionary
    // we read as the page, with its text; poppler draws an empty page, as the font there is a
    // stream too.
    static const QSet<QString> notCompared {"Dialects__Dialect-DictIsStream.pdf"};
    const QString dir = testsupport::tempDir() + "/corpus-xps";
    QDir().mkpath(dir);
    int compared = 0;
    for (const QString &file : testsupport::shardFiles(GetParam())) {
        testsupport::FileDeadline deadline(file, 300);
        const QString name = QFileInfo(file).fileName();
        const auto images
            = testsupport::runToolCached("pdfimages", {"-list", "-f", "1", "-l", "1", file});
        const auto fonts = testsupport::runToolCached("pdffonts", {"-f", "1", "-l", "1", file});
        if (images.exitCode != 0 || fonts.exitCode != 0 || images.out.count('\n') > 2
            || fonts.out.contains("Type 3"))
            continue;
        const QString ref = dir + "/ref.png";
        QFile::remove(ref);
        const auto poppler
            = testsupport::runToolCached("pdftoppm",
                                         {"-r", "96", "-hide-annotations", "-f", "1", "-l", "1",
                                          "-singlefile", "-png", file, dir + "/ref"},
                                         {ref});
        if (poppler.exitCode != 0 || !QFileInfo::exists(ref))
            continue; // a file poppler cannot draw has no reference
        const QString xps = dir + "/page.xps";
        QFile::remove(xps);
        const auto r = exportTo(file, xps, "xps", {"--pages", "1"});
        if (notCompared.contains(name)) {
            EXPECT_EQ(r.exitCode, 0) << qPrintable(name) << r.err.constData();
            EXPECT_TRUE(QFileInfo::exists(xps)) << qPrintable(name);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << qPrintable(name) << r.err.constData();
        expectWellFormedParts(xps);
        const QString drawn = dir + "/g-1.png";
        QFile::remove(drawn);
        ASSERT_EQ(
            testsupport::runTool("xpstopng", {"-r", "96", "-f", "1", "-l", "1", xps, dir + "/g"})
                .exitCode,
            0)
            << qPrintable(name);
        const auto diff = testsupport::rasterDiff(drawn, ref);
        ASSERT_EQ(diff.exitCode, 0) << qPrintable(name) << diff.out.constData();
        const Outlier limit = outliers.value(name, {0.03, ""});
        EXPECT_LE(figure(diff.out, "far"), limit.maxFar)
            << qPrintable(name) << " " << diff.out.constData() << limit.why;
        ++compared;
    }
    RecordProperty("compared", compared);
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusXpsExport, testing::ValuesIn(xpsExportShards()),
                         testsupport::shardName);
