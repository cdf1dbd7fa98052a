// The writer core: number formats, object order and numbering, string forms, the outline
// and the embedded files, read back by our parser and by qpdf, pdfdetach and xmllint.
#include "core/ProductVersion.h"
#include "pdf/PdfFixtures.h"
#include "pdf/PdfObject.h"
#include "pdf/PdfObjectGraph.h"
#include "pdf/PdfParser.h"
#include "pdf/PdfRecords.h"
#include "support/TestSupport.h"
#include "writer/PdfByteStream.h"
#include "writer/QPDFWriter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

SCRIVET_TEST_KIND("WriterCoreOracle", "oracle", 120);

namespace {

using testsupport::readFile;
using testsupport::runTool;

TEST(WriterNumbers, FormatsAsTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double x;
        const char *content;
        const char *dict;
    } cases[] = {
        {0, "0 ", "0 "},
        {1e-10, "0 ", "0 "},
        {0.9999999999, "0.999999999 ", "1 "},
        {0.1, "0.1 ", "0.1 "},
        {1.1, "1.1 ", "1.1 "},
        {1000000, "1000000 ", "1000000 "},
        {1000000.5, "1000000.5 ", "1000000.5 "},
        {0.5, "0.5 ", "0.5 "},
        {12.25, "12.25 ", "12.25 "},
        {3, "3 ", "3 "},
        {-0.5, "-0.5 ", "-0.5 "},
        {123456789.5, "123456789 ", "123456789.5 "},
        {-0.0, "0 ", "-0 "},
        {1.0000000001, "1 ", "1 "},
        {0.00004, "0.00004 ", "0 "},
        {0.00006, "0.00006 ", "0.0001 "},
        {-0.00001, "-0.00001 ", "-0 "},
        {612.00001, "612.000009 ", "612 "},
        {100, "100 ", "100 "},
        // Values no reader takes are clamped, never undefined.
        {std::nan(""), "0 ", "0 "},
        {inf, "2147483647 ", "2147483647 "},
        {-inf, "-2147483647 ", "-2147483647 "},
        {1e300, "2147483647 ", "2147483647 "},
        {-1e300, "-2147483647 ", "-2147483647 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        char buffer[256];
        EXPECT_STREQ(formatContentNumber(c.x, buffer), c.content);
        EXPECT_STREQ(formatDictNumber(c.x, buffer), c.dict);
    }
    // Dictionary numbers are printf's "%.4f" without trailing zeros (and "0 " for a positive
    // zero), ties and long values included.
    const auto reference = [](double x) {
        char text[256];
        std::snprintf(text, sizeof text, "%0.4f", x);
        QByteArray s(text);
        if (s == "0.0000")
            return QByteArray("0 ");
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
        return s + ' ';
    };
    for (int i = -20000; i <= 20000; ++i) {
        for (const double x : {i * 0.00005, i * 1.00000005, i * 123.456785, i * 1e-9, 1.0 / (i | 1),
                               i * 0.000125, i * 107374.18235}) {
            char got[256];
            ASSERT_EQ(QByteArray(formatDictNumber(x, got)), reference(x)) << x;
        }
    }
    char b[256];
    EXPECT_STREQ(formatInteger(0, b), "0 ");
    EXPECT_STREQ(formatInteger(-42, b), "-42 ");
    EXPECT_STREQ(formatHex4(0x1A2, b), "01A2");
    EXPECT_STREQ(formatHex2(10, b), "0A");
    EXPECT_EQ(pdfMatrixOperator(1, 0, 0, -1, 0, 792), QByteArray("1 0 0 -1 0 792 cm\n"));
    PdfByteStream s;
    s.appendImageDraw(0, 0, 200, 100, 7).appendImageDraw(72, 252, 468, 468, 7);
    EXPECT_EQ(s.contents(),
              QByteArray("200 0 0 -100 0 100 cm /Im7  Do\n"
                         "468 0 0 -468 72 720 cm /Im7  Do\n"));
    EXPECT_EQ(s.m_images, QVector<int> {7});
}

// Object number -> offset of "N 0 obj" in the file, in file order.
QList<int> objectOrder(const QByteArray &file)
{
    QList<int> order;
    static const QRegularExpression re("(?:^|\\n)(\\d+) 0 obj\\n");
    auto it = re.globalMatch(QString::fromLatin1(file));
    while (it.hasNext())
        order << it.next().captured(1).toInt();
    return order;
}

QByteArray writeOnePage(const QString &path, const std::function<void(QPDFWriter &)> &setup)
{
    QPDFWriter w(path, 1, false, QString(), nullptr);
    if (setup)
        setup(w);
    w.begin(false, false, false);
    w.newPage({0, 0, 612, 792}, {10, 20, 500, 700});
    EXPECT_TRUE(w.close()) << qPrintable(w.errorText());
    return testsupport::readPdf(path);
}

TEST(WriterLayout, OnePageObjectStreamsAndCrossReferenceStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("one.pdf");
    const QByteArray text = writeOnePage(path, {});
    const QByteArray file = readFile(path);
    ASSERT_TRUE(file.startsWith("%PDF-1.7\n%ZQV-2.2\n"));
    // Only streams stand at their own offsets: the content stream, the object stream, the
    // cross-reference stream; the dictionaries are packed.
    EXPECT_EQ(objectOrder(file), (QList<int> {6, 9, 10}));
    EXPECT_EQ(file.count("/Type/ObjStm"), 1);
    EXPECT_FALSE(file.contains("\nxref\n"));
    EXPECT_FALSE(file.contains("trailer"));
    // startxref names the cross-reference stream, which carries the trailer's entries.
    const qsizetype startxref = file.lastIndexOf("startxref\n");
    ASSERT_GT(startxref, 0);
    const qint64 xref = file.mid(startxref + 10).split('\n').first().toLongLong();
    EXPECT_TRUE(file.mid(xref).startsWith("10 0 obj\n<<\n/Type /XRef\n/Size 11\n/W [1 "))
        << file.mid(xref, 60).constData();
    EXPECT_TRUE(file.mid(xref).contains("/Info 1 0 R\n/Root 2 0 R\n"));
    EXPECT_FALSE(file.contains("/ID"));
    // The packed objects as they were written.
    EXPECT_EQ(objectOrder(text), (QList<int> {6, 1, 2, 5, 4, 8, 7, 3}));
    EXPECT_TRUE(text.contains("/CropBox [ 10 92 500 772 ]"));
    // The same release as the About box shows.
    EXPECT_TRUE(text.contains(QByteArray("(Quorvel Scrivet - v") + scrivetversion::kRelease + ")"));
    EXPECT_FALSE(text.contains("/Annots"));
    // A page that names no font, image or pattern has no such resources, and nothing
    // names the pattern colour space or the obsolete procedure sets.
    EXPECT_TRUE(text.contains("/Resources 8 0 R"));
    EXPECT_TRUE(text.contains("8 0 obj\n<<\n/ColorSpace <<\n/CSp /DeviceRGB\n>>\n/ExtGState "
                              "<<\n/GSa 5 0 R\n>>\n>>\nendobj"))
        << text.constData();
    EXPECT_FALSE(text.contains("[/Pattern /DeviceRGB]"));
    EXPECT_FALSE(text.contains("/ProcSet"));
    // Every cross-reference entry points at its object, for us and for qpdf.
    PdfParser parser(path, QString());
    ASSERT_TRUE(parser.IsLoaded());
    EXPECT_EQ(parser.GetPageCount(), 1);
    const auto check = runTool("qpdf", {"--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    const auto xrefs = runTool("qpdf", {"--show-xref", path});
    EXPECT_EQ(xrefs.out.count("compressed; stream = 9,"), 7) << xrefs.out.constData();

    // An encrypted file keeps the classic layout: each object's strings carry its own key.
    const QString encrypted = dir.filePath("enc.pdf");
    writeOnePage(encrypted, [](QPDFWriter &w) { w.setEncryption(-4, "u", "o"); });
    const QByteArray bytes = readFile(encrypted);
    EXPECT_FALSE(bytes.contains("/ObjStm"));
    EXPECT_TRUE(bytes.contains("xref\n0 "));
    const auto encryptedCheck = runTool("qpdf", {"--check", "--password=u", encrypted});
    EXPECT_EQ(encryptedCheck.exitCode, 0) << encryptedCheck.out.constData();
}

TEST(WriterLayout, NoTemporaryFileIsLeftAndAFailedSaveWritesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("keep.pdf");
    ASSERT_TRUE(testsupport::writeFile(target, "original"));
    {
        QPDFWriter w(target, 2, false, QString(), nullptr);
        w.begin(false, false, false);
        w.newPage({0, 0, 100, 100}, {0, 0, 100, 100});
        // One page of two: the save is incomplete and must not replace the file.
        EXPECT_FALSE(w.close());
    }
    EXPECT_EQ(readFile(target), QByteArray("original"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"keep.pdf"});
}

TEST(WriterStrings, LiteralAndHexForms)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.pdf");
    QByteArray file = writeOnePage(path, [](QPDFWriter &w) { w.setTitle("(a)"); });
    EXPECT_TRUE(file.contains(QByteArray("/Title (\\376\\377\\000\\(\\000a\\000\\))")))
        << file.left(300).constData();
    file = writeOnePage(path, [](QPDFWriter &w) {
        w.setTitle("(a)");
        w.m_pdfA = true;
    });
    EXPECT_TRUE(file.contains("/Title <FEFF002800610029>"));
    EXPECT_TRUE(file.contains("/ID [ <"));
}

TEST(WriterCoreOracle, InfoOutlineAttachmentsReadBack)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfdetach");
    REQUIRE_TOOL("xmllint");
    QTemporaryDir dir;
    const QString path = dir.filePath("fixture.pdf");
    const QString title = QString::fromUtf8("A (b) \\ c\rd \u010D \u4E2D\u6587 <&>");
    QByteArray noise;
    {
        QPDFWriter w(path, 2, false, QString(), nullptr);
        w.setTitle(title);
        w.setSubject(QString::fromUtf8("\u010D subject"));
        w.m_pdfA = true;
        w.begin(false, true, true);
        w.newPage({0, 0, 612, 792}, {10, 20, 500, 700});
        QPen pen(Qt::red);
        QBrush brush(QColor(0, 0, 255, 128));
        QPainterPath p;
        p.addRect(50, 50, 100, 80);
        gfx_stroke_state_t line = gfx_stroke_state_default();
        w.drawPath(brush, pen, p, 4, false, line, 1);
        w.newPage({0, 0, 300, 300}, {0, 0, 300, 300});
        // Parent with two children, then a second top-level item.
        std::vector<outline_record_t> outlines(4);
        outlines[0].title = "Parent (1)";
        outlines[0].firstChild = 1;
        outlines[0].lastChild = 2;
        outlines[0].nextSibling = 3;
        outlines[0].childCount = 2;
        outlines[0].page = 1;
        outlines[1].title = QString::fromUtf8("Child \u010D");
        outlines[1].parent = 0;
        outlines[1].nextSibling = 2;
        outlines[1].page = 2;
        outlines[2].title = "Child 2";
        outlines[2].parent = 0;
        outlines[2].previousSibling = 1;
        outlines[2].page = 1;
        outlines[3].title = "Second";
        outlines[3].previousSibling = 0;
        outlines[3].page = 2;
        outlines[3].blue = 255;
        outlines[3].style = 2;
        w.writeOutlines(outlines);
        QVector<pdf_attachment_t> files;
        for (int i = 0; i < 12; ++i) {
            pdf_attachment_t a;
            a.name = QString("file%1.txt").arg(i + 1, 2, 10, QChar('0'));
            a.description = "(d)";
            a.fileData = QByteArray(i * 10, char('a' + i));
            files << a;
        }
        // Bytes that do not shrink are stored as they are, the others compressed.
        QRandomGenerator random(7);
        files[11].fileData.resize(70000);
        for (char &c : files[11].fileData)
            c = char(random.bounded(256));
        noise = files[11].fileData;
        w.writeEmbeddedFiles(files);
        ASSERT_TRUE(w.close()) << qPrintable(w.errorText());
    }
    const auto check = runTool("qpdf", {"--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
    EXPECT_FALSE(check.err.contains("WARNING")) << check.err.constData();

    PdfParser parser(path, QString());
    ASSERT_TRUE(parser.IsLoaded());
    EXPECT_EQ(parser.GetPageCount(), 2);
    PdfInfo info;
    ASSERT_TRUE(parser.GetInfo(info));
    EXPECT_EQ(info.title(), title);

    const auto json = runTool("qpdf", {"--json=2", "--json-key=outlines", path});
    ASSERT_EQ(json.exitCode, 0);
    const QJsonArray top = QJsonDocument::fromJson(json.out).object()["outlines"].toArray();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0].toObject()["title"].toString(), "Parent (1)");
    const QJsonArray kids = top[0].toObject()["kids"].toArray();
    ASSERT_EQ(kids.size(), 2);
    EXPECT_EQ(kids[0].toObject()["title"].toString(), QString::fromUtf8("Child \u010D"));
    EXPECT_EQ(kids[0].toObject()["destpageposfrom1"].toInt(), 2);
    EXPECT_EQ(top[1].toObject()["title"].toString(), "Second");

    const auto list = runTool("pdfdetach", {"-list", path});
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.startsWith("12 embedded files")) << list.out.constData();
    // The name tree is sorted: pdfdetach lists the files in their order.
    const QList<QByteArray> lines = list.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 13);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(
            lines[i + 1].endsWith(QString("file%1.txt").arg(i + 1, 2, 10, QChar('0')).toLatin1()))
            << lines[i + 1].constData();
    for (int i : {11, 12}) {
        const QString saved = dir.filePath(QString("detached%1").arg(i));
        const auto detach = runTool("pdfdetach", {"-save", QString::number(i), "-o", saved, path});
        ASSERT_EQ(detach.exitCode, 0) << detach.err.constData();
        EXPECT_EQ(readFile(saved), i == 12 ? noise : QByteArray(100, 'k')) << i;
    }
    const QByteArray written = testsupport::readPdf(path);
    EXPECT_EQ(written.count("/Type /EmbeddedFile\n/Filter/FlateDecode"), 11);
    EXPECT_EQ(written.count("/Type /EmbeddedFile\n/Length"), 1);

    // The title reads back whole, and the XMP packet is well-formed UTF-8 XML holding it.
    const QByteArray file = testsupport::readPdf(path);
    const qsizetype begin = file.indexOf("<?xpacket begin");
    const qsizetype end = file.indexOf("<?xpacket end=\"w\"?>");
    ASSERT_GT(begin, 0);
    ASSERT_GT(end, begin);
    const QByteArray xmp = file.mid(begin, end - begin + 19);
    const QString xmpPath = dir.filePath("x.xml");
    ASSERT_TRUE(testsupport::writeFile(xmpPath, xmp));
    const auto lint = runTool("xmllint", {"--noout", xmpPath});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.constData();
    EXPECT_TRUE(xmp.contains(QString::fromUtf8("\u4E2D\u6587 &lt;&amp;&gt;").toUtf8()));
    // The path's blend mode and opacity went into its graphics state.
    EXPECT_TRUE(file.contains("/ca 0.502 /CA 1 /BM /Multiply >>"));
}

} // namespace

namespace {

// A copy of an object graph's root alone, numbered 0 as a pattern written inline in a
// resource dictionary is, built into `slot` (so that two copies can take the same address).
void inlineCopy(std::optional<pdf_object_graph_t> &slot, const pdf_object_graph_t &from)
{
    slot.emplace();
    slot->source = from.source;
    slot->kept = from.kept;
    pdf_copied_object_t root;
    root.value.reset(PdfObject::Clone(from.root().value.get()));
    root.data = from.root().data;
    slot->objects.push_back(std::move(root));
}

} // namespace

// Tiling patterns without an object number are known by what they hold: a pattern read
// into the place another one was read into before is written as itself, and the same
// pattern again is written once.
TEST(WriterPatterns, InlinePatternsAreKnownByTheirContent)
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>";
    const QByteArray tiling = "/Type /Pattern /PatternType 1 /TilingType 1 /PaintType 1 "
                              "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >>";
    const auto cell = [&tiling](const QByteArray &content) {
        return "<< " + tiling + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n"
            + content + "\nendstream";
    };
    o[10] = cell("0 0 1 rg 0 0 5 5 re f");
    o[11] = cell("1 0 0 rg 0 0 5 5 re f");
    QTemporaryDir dir;
    const QString in = dir.filePath("in.pdf");
    ASSERT_TRUE(testsupport::writeFile(in, pdffixture::build(o, "/Root 1 0 R")));
    PdfParser parser(in, QString());
    ASSERT_TRUE(parser.IsLoaded());
    const auto blue = pdfCopyObjectGraph(&parser, 10, 0);
    const auto red = pdfCopyObjectGraph(&parser, 11, 0);
    ASSERT_TRUE(blue && red);

    QPDFWriter w(dir.filePath("out.pdf"), 1, false, QString(), nullptr);
    w.begin(false, false, false);
    w.newPage({0, 0, 100, 100}, {0, 0, 100, 100});
    std::optional<pdf_object_graph_t> slot;
    inlineCopy(slot, *blue);
    const int first = w.copyTilingPattern(*slot, QTransform());
    inlineCopy(slot, *red);
    const int second = w.copyTilingPattern(*slot, QTransform());
    inlineCopy(slot, *blue);
    const int again = w.copyTilingPattern(*slot, QTransform());
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first) << "the second pattern was taken for the first";
    EXPECT_EQ(again, first);
    EXPECT_TRUE(w.close()) << qPrintable(w.errorText());
}
