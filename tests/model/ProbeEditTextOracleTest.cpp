// In-place text editing through scrivet-probe edit's replace-text and add-text verbs,
// checked by poppler against a plain save of the same input: a word of the first page
// retyped as a permutation of its letters keeps the run's embedded font (pdffonts), changes
// pdftotext only in that word, the rendering only inside the run's box (pdftoppm), and the
// page's shapes only in that run. Characters the subset font lacks, and CJK, come from
// fallback faces that are embedded too.

#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRectF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeEditTextOracle", "oracle corpus gui", 300);
SCRIVET_TEST_KIND("KeepFont", "oracle corpus gui", 300);

namespace {

struct EditLine
{
    int shape = -1;
    QString font;
    int kept = -1;
    int fallback = -1;
    QRectF box;
};

bool parseEditLine(const QByteArray &out, const QString &verb, EditLine *e)
{
    const QRegularExpression re(
        verb
        + " page=\\d+ shape=(\\d+) font=\"([^\"]*)\" kept=(\\d+) "
          "fallback=(\\d+) box=([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)");
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(out));
    if (!m.hasMatch())
        return false;
    e->shape = m.captured(1).toInt();
    e->font = m.captured(2);
    e->kept = m.captured(3).toInt();
    e->fallback = m.captured(4).toInt();
    e->box = QRectF(QPointF(m.captured(5).toDouble(), m.captured(6).toDouble()),
                    QPointF(m.captured(7).toDouble(), m.captured(8).toDouble()));
    return true;
}

QString untagged(const QString &name)
{
    return name.size() > 7 && name.at(6) == '+' ? name.mid(7) : name;
}

QJsonArray pageShapes(const QString &pdf, int page = 1)
{
    const ToolResult r = runProbe({"shapes", pdf, QString::number(page)});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object()["shapes"].toArray();
}

// The number of pages, as the probe reads them.
qsizetype pageShapesCount(const QString &pdf)
{
    const ToolResult r = runProbe({"pages", pdf});
    return QJsonDocument::fromJson(r.out).object()["count"].toInt();
}

// A shape as compact JSON, its font without the subset tag and its glyphs without their ids
// (each save tags and numbers its subsets anew).
std::string shapeText(const QJsonValue &v)
{
    QJsonObject o = v.toObject();
    o["font"] = untagged(o["font"].toString());
    QJsonArray glyphs;
    for (const QJsonValue &g : o["glyphs"].toArray()) {
        QJsonArray place = g.toArray();
        while (place.size() > 2)
            place.removeLast();
        glyphs.append(place);
    }
    o["glyphs"] = glyphs;
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A word that pdftotext reads as a whole word of four or more ASCII letters and that a Text
// shape of the page holds, and its letters in another order.
bool pickWord(const QJsonArray &shapes, const QStringList &words, QString *word, QString *permuted)
{
    const QRegularExpression letters("^[A-Za-z]{4,}$");
    for (const QString &w : words) {
        if (!letters.match(w).hasMatch())
            continue;
        bool held = false;
        for (const QJsonValue &v : shapes) {
            const QJsonObject o = v.toObject();
            held = held || (o["type"].toString() == "Text" && o["text"].toString().contains(w));
        }
        QString p = w;
        std::reverse(p.begin(), p.end());
        if (p == w)
            p = w.mid(1) + w.left(1);
        if (held && p != w) {
            *word = w;
            *permuted = p;
            return true;
        }
    }
    return false;
}

QStringList pdftotextWords(const QString &pdf, int page = 1)
{
    const QString n = QString::number(page);
    const ToolResult r = runToolCached("pdftotext", {"-f", n, "-l", n, pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QString::fromUtf8(r.out).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// Words of a that b lacks, counted as multisets (pdftotext may order words differently).
QStringList missingWords(const QStringList &a, const QStringList &b)
{
    QMap<QString, int> count;
    for (const QString &w : b)
        ++count[w];
    QStringList out;
    for (const QString &w : a) {
        if (count.value(w) > 0)
            --count[w];
        else
            out << w;
    }
    return out;
}

struct PdfFont
{
    QString name;
    bool embedded = false;
};

QList<PdfFont> pdffonts(const QString &pdf, int page = 1)
{
    const QString n = QString::number(page);
    const ToolResult r = runTool("pdffonts", {"-f", n, "-l", n, pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QList<PdfFont> out;
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = lines.at(i).split(' ', Qt::SkipEmptyParts);
        if (cols.size() < 6)
            continue;
        // name type... emb sub uni object ID: emb is the fifth column from the end.
        out.append({untagged(cols.first()), cols.at(cols.size() - 5) == "yes"});
    }
    return out;
}

ToolResult editFile(const QString &dir, const QString &input, const QString &script,
                    const QString &out)
{
    const QString path = dir + "/script.txt";
    writeFile(path, script.toUtf8());
    return runProbe({"edit", input, out, path});
}

QString renderPage(const QString &pdf, const QString &base, int page)
{
    const QString n = QString::number(page);
    const ToolResult r = runToolCached(
        "pdftoppm", {"-cropbox", "-r", "150", "-f", n, "-l", n, "-singlefile", pdf, base},
        {base + ".ppm"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return base + ".ppm";
}

class KeepFont : public testing::TestWithParam<const char *>
{
};

// Files whose pages draw their text only in Type 3 fonts (pr4922's Type 1C fonts draw
// nothing that pdftotext sees either): the editor refuses them, and says so.
bool onlyType3Text(const QString &name)
{
    return name == "pr4922";
}

// The five font kinds: TrueType, Type 1, Type 1C, CID TrueType, CID Type 0C.
INSTANTIATE_TEST_SUITE_P(Corpus, KeepFont,
                         testing::Values("160F-2019", "tracemonkey", "pr4922", "bug1529502",
                                         "cid_cff"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return QString(info.param).replace('-', '_').toStdString();
                         });

TEST_P(KeepFont, RetypedWordKeepsTheRunsFont)
{
    const QString input = corpusDir() + "/pdf/pdfjs/" + GetParam() + ".pdf";
    if (!QFileInfo::exists(input) || !haveTool("pdftoppm")) {
        if (underCi())
            FAIL() << "missing " << input.toStdString() << " or poppler-utils";
        GTEST_SKIP() << "no corpus or poppler-utils";
    }
    const QString dir = tempDir() + "/keepfont-" + GetParam();
    QDir().mkpath(dir);
    const QString base = dir + "/base.pdf";
    const QString edited = dir + "/edited.pdf";
    const ToolResult saved = runProbe({"save", input, base, "--rewrite-pages"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    // The first page with a word in a font the editor takes (a page drawn only in Type 3
    // fonts is refused and passed over).
    int page = 0;
    QJsonArray before;
    QStringList a;
    QString word, permuted;
    ToolResult r;
    const int pages = int(pageShapesCount(base));
    for (int p = 1; p <= std::min(pages, 5) && page == 0; ++p) {
        before = pageShapes(base, p);
        a = pdftotextWords(base, p);
        if (!pickWord(pageShapes(input, p), a, &word, &permuted))
            continue;
        r = editFile(dir, input,
                     QString("replace-text %1 \"%2\" \"%3\"\n").arg(p).arg(word, permuted), edited);
        if (r.exitCode == 0)
            page = p;
        else
            EXPECT_TRUE(r.err.contains("Type 3")) << r.err.constData();
    }
    if (onlyType3Text(GetParam())) {
        EXPECT_EQ(page, 0);
        EXPECT_TRUE(r.err.contains("line 1: Text in a Type 3 font")) << r.err.constData();
        return;
    }
    ASSERT_GT(page, 0) << "no editable word on the first pages";
    EditLine e;
    ASSERT_TRUE(parseEditLine(r.out, "replaced", &e)) << r.out.constData();
    EXPECT_EQ(e.fallback, 0) << word.toStdString() << " -> " << permuted.toStdString();

    bool found = false;
    for (const PdfFont &f : pdffonts(edited, page)) {
        if (f.name == untagged(e.font)) {
            found = true;
            EXPECT_TRUE(f.embedded) << f.name.toStdString();
        }
    }
    EXPECT_TRUE(found) << "pdffonts lacks " << e.font.toStdString();

    // pdftotext: only words holding the old word went, only words holding the new came.
    const QStringList b = pdftotextWords(edited, page);
    const QStringList gone = missingWords(a, b), came = missingWords(b, a);
    EXPECT_FALSE(gone.isEmpty());
    for (const QString &w : gone)
        EXPECT_TRUE(w.contains(word)) << "lost word " << w.toStdString();
    for (const QString &w : came)
        EXPECT_TRUE(w.contains(permuted)) << "new word " << w.toStdString();

    // The rendering differs only inside the run's box.
    const double s = 150.0 / 72.0;
    const int left = int(std::floor(e.box.left() * s)) - 2;
    const int top = int(std::floor(e.box.top() * s)) - 2;
    const int right = int(std::ceil(e.box.right() * s)) + 2;
    const int bottom = int(std::ceil(e.box.bottom() * s)) + 2;
    const ToolResult diff
        = runProbe({"raster-diff", renderPage(base, dir + "/base", page),
                    renderPage(edited, dir + "/edited", page), "--outside",
                    QString("%1,%2,%3,%4").arg(left).arg(top).arg(right - left).arg(bottom - top)});
    EXPECT_TRUE(diff.out.contains("differing=0.000000")) << diff.out.constData();

    // The page's shapes differ only in the edited run.
    const QJsonArray after = pageShapes(edited, page);
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        if (i == e.shape)
            continue;
        EXPECT_EQ(shapeText(after.at(i)), shapeText(before.at(i))) << "shape " << i;
    }
    EXPECT_EQ(untagged(after.at(e.shape).toObject()["font"].toString()),
              untagged(before.at(e.shape).toObject()["font"].toString()));
}

// Letters the subset lacks and CJK come from fallback faces, are extracted by pdftotext and
// embedded; a new text of the Add Text tool likewise.
TEST(ProbeEditTextOracle, MissingCharactersComeFromEmbeddedFallbackFaces)
{
    const QString input = corpusDir() + "/pdf/pdfjs/tracemonkey.pdf";
    if (!QFileInfo::exists(input) || !haveTool("pdffonts")) {
        if (underCi())
            FAIL() << "missing " << input.toStdString() << " or poppler-utils";
        GTEST_SKIP() << "no corpus or poppler-utils";
    }
    const QString dir = tempDir() + "/fallback";
    QDir().mkpath(dir);
    const QString edited = dir + "/edited.pdf";
    const QString replaced = QString::fromUtf8("prÆgŽam漢字");
    const QString added = QString::fromUtf8("Qz 中文");
    const ToolResult r = editFile(dir, input,
                                  QString("replace-text 1 \"program\" \"%1\"\nadd-text 1 100 100 "
                                          "\"%2\"\n")
                                      .arg(replaced, added),
                                  edited);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EditLine e;
    ASSERT_TRUE(parseEditLine(r.out, "replaced", &e)) << r.out.constData();
    EXPECT_GT(e.fallback, 0);
    EditLine n;
    ASSERT_TRUE(parseEditLine(r.out, "added", &n)) << r.out.constData();
    EXPECT_GT(n.fallback + n.kept, 0);
    // Each edit tells once that a fallback font draws some of its characters.
    EXPECT_EQ(r.out.count("\nmessage "), 2) << r.out.constData();
    const QString text = pdftotextWords(edited).join("");
    EXPECT_TRUE(text.contains(replaced)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString(added).remove(' '))) << text.toStdString();
    for (const PdfFont &f : pdffonts(edited))
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
}

// Runs the editor refuses: the verb fails with the reason, nothing is saved.
TEST(ProbeEditTextOracle, MissingWordFailsTheScript)
{
    const QString input = corpusDir() + "/pdf/pdfjs/tracemonkey.pdf";
    if (!QFileInfo::exists(input)) {
        if (underCi())
            FAIL() << "missing " << input.toStdString();
        GTEST_SKIP() << "no corpus";
    }
    const QString dir = tempDir() + "/nomatch";
    QDir().mkpath(dir);
    const ToolResult r
        = editFile(dir, input, "replace-text 1 \"NoSuchWordHere\" \"x\"\n", dir + "/out.pdf");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("line 1: no text")) << r.err.constData();
    EXPECT_FALSE(QFileInfo::exists(dir + "/out.pdf"));
}

} // namespace

// Three lines shown with ' in one text object: a word of the second line retyped stays on
// that line, and every line keeps its place, as pdftotext reads the saved file.
SCRIVET_TEST_KIND("ProbeEditTextLines", "oracle gui", 120);

TEST(ProbeEditTextLines, RetypedWordStaysOnItsLineInsideOneTextObject)
{
    REQUIRE_TOOL("pdftotext");
    const QString dir = tempDir();
    const QByteArray content = "BT /F1 12 Tf 16 TL 20 150 Td (first line here) Tj "
                               "(second line here) ' (third line here) ' ET";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QList<QByteArray> objects
        = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> >>",
           "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
               + "\nendstream",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Root 1 0 R /Size 6 >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    ASSERT_TRUE(writeFile(dir + "/lines.pdf", pdf));
    ASSERT_TRUE(writeFile(dir + "/script.txt", "replace-text 1 \"second\" \"changed\"\n"));
    const ToolResult r
        = runProbe({"edit", dir + "/lines.pdf", dir + "/out.pdf", dir + "/script.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    // Each word's line (its box's bottom), in reading order.
    const ToolResult text = runTool("pdftotext", {"-bbox", dir + "/out.pdf", "-"});
    ASSERT_EQ(text.exitCode, 0);
    QStringList words;
    QList<double> bottoms;
    QList<double> lefts;
    const QRegularExpression word(R"re(xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" )re"
                                  R"re(yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = word.globalMatch(QString::fromUtf8(text.out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        lefts << m.captured(1).toDouble();
        bottoms << m.captured(2).toDouble();
        words << m.captured(3);
    }
    ASSERT_EQ(
        words,
        QStringList({"first", "line", "here", "changed", "line", "here", "third", "line", "here"}));
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        EXPECT_NEAR(lefts.at(3 * line), 20, 0.5);
        for (int k = 1; k < 3; ++k)
            EXPECT_NEAR(bottoms.at(3 * line + k), bottoms.at(3 * line), 0.5);
        // The retyped line is shown in the substitute subset and the others in the file's
        // Helvetica, whose descents differ by about a point: the box bottoms of a line keep
        // its baseline within that, far from the next line's.
        EXPECT_NEAR(bottoms.at(3 * line) - bottoms.at(0), 16 * line, 2.0);
    }
}

// A word of a justified line in an embedded Type 1 font retyped: every other word of the
// page keeps its place as read, to a hundredth of a point (pdftotext -bbox of the original
// and of the saved file), and the new word starts where the old one did.
SCRIVET_TEST_KIND("ProbeEditTextPlaces", "oracle gui", 120);

namespace {

struct BoxWord
{
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

QList<BoxWord> bboxWords(const QString &pdf)
{
    const ToolResult r = runTool("pdftotext", {"-bbox", pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QList<BoxWord> out;
    const QRegularExpression word(R"re(xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" )re"
                                  R"re(yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = word.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(),
                    m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return out;
}

} // namespace

TEST(ProbeEditTextPlaces, UntouchedWordsKeepTheirPlacesToAHundredthOfAPoint)
{
    REQUIRE_TOOL("pdftotext");
    const QByteArray typeOne = readFile(binDir() + "/fonts/NimbusRomNo9L-Regu");
    ASSERT_FALSE(typeOne.isEmpty());
    const QString dir = tempDir();
    const QString input = dir + "/columns.pdf";
    ASSERT_TRUE(writeFile(input, pdffixture::twoColumnPage(typeOne)));
    const QList<BoxWord> before = bboxWords(input);
    ASSERT_EQ(before.size(), 44);
    struct Case
    {
        const char *oldWord, *newWord;
    };
    // The same length, shorter, a little wider, and on the second column.
    for (const Case &c : {Case {"ipsum", "ipsam"}, Case {"adipiscing", "adapt"},
                          Case {"quis", "quia"}, Case {"ullamco", "ulamco"}}) {
        SCOPED_TRACE(c.oldWord);
        ASSERT_TRUE(writeFile(
            dir + "/script.txt",
            QString("replace-text 1 \"%1\" \"%2\"\n").arg(c.oldWord, c.newWord).toUtf8()));
        const ToolResult r = runProbe({"edit", input, dir + "/out.pdf", dir + "/script.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QList<BoxWord> after = bboxWords(dir + "/out.pdf");
        ASSERT_EQ(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            const BoxWord &a = before.at(i), &b = after.at(i);
            if (a.text.contains(c.oldWord)) {
                EXPECT_EQ(b.text, QString(a.text).replace(c.oldWord, c.newWord));
                EXPECT_NEAR(b.xMin, a.xMin, 0.01) << a.text.toStdString();
                continue;
            }
            EXPECT_EQ(b.text, a.text);
            EXPECT_NEAR(b.xMin, a.xMin, 0.01) << a.text.toStdString();
            EXPECT_NEAR(b.xMax, a.xMax, 0.01) << a.text.toStdString();
        }
    }
}
