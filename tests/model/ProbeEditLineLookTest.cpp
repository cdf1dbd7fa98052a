// A word of a real line retyped through scrivet-probe edit's replace-text, checked by poppler
// against a save of the same input with every page written from its shapes: every word of the page
// outside the edited line keeps its box (pdftotext -bbox-layout), the edited line keeps its
// baseline, its height and the gaps between its untouched words, the new word starts where the old
// one did, the page's fonts stay those of the plain save where the file's font already shows every
// glyph (and a new subset adds only one font otherwise), and the rendering changes only on the
// edited line (pdftoppm at 72 and 150 dpi).

#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRectF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeEditLineLook", "oracle corpus gui", 300);

namespace {

struct LayoutWord
{
    QString text;
    QRectF box; // points from the crop box's top-left
    int line = -1; // pdftotext's line, counted over the page in its reading order
};

QList<LayoutWord> layoutWords(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    const ToolResult r = runTool("pdftotext", {"-f", n, "-l", n, "-bbox-layout", pdf, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QList<LayoutWord> out;
    int line = -1;
    const QRegularExpression item(R"re(<line |<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" )re"
                                  R"re(xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    for (auto it = item.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<line"))) {
            ++line;
            continue;
        }
        out.append({m.captured(5),
                    QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                    line});
    }
    // In page order, line by line (by the box's bottom) and along each line: pdftotext's
    // reading order of blocks may change with a word's width.
    std::stable_sort(out.begin(), out.end(), [](const LayoutWord &x, const LayoutWord &y) {
        const qint64 xb = qRound64(x.box.bottom() * 10), yb = qRound64(y.box.bottom() * 10);
        return xb != yb ? xb < yb : x.box.left() < y.box.left();
    });
    return out;
}

// pdffonts rows of the page as "name type encoding", the subset tag removed, sorted.
QStringList fontRows(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    const ToolResult r = runTool("pdffonts", {"-f", n, "-l", n, pdf});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QStringList rows;
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    static const QRegularExpression columns(R"re(^(\S+)\s+(.*?)\s+(\S+)\s+(yes|no)\s+(yes|no))re");
    for (int i = 2; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = columns.match(lines.at(i));
        if (!m.hasMatch())
            continue;
        QString name = m.captured(1);
        if (name.size() > 7 && name.at(6) == '+')
            name = name.mid(7);
        rows << name + ' ' + m.captured(2) + ' ' + m.captured(3);
    }
    rows.sort();
    return rows;
}

// A page of Helvetica lines, each set another way: character spacing, word spacing, a
// horizontal scale, TJ adjustments (the text state carries on from line to line, as files
// leave it).
QByteArray spacingFixture()
{
    const QByteArray content = "BT /F1 12 Tf 20 250 Td 2 Tc (Spacing between letters here) Tj ET\n"
                               "BT /F1 12 Tf 20 220 Td 6 Tw (Word spacing of this line) Tj ET\n"
                               "BT /F1 12 Tf 20 190 Td 150 Tz (Scaled line of text) Tj ET\n"
                               "BT /F1 12 Tf 0 Tc 0 Tw 100 Tz 20 160 Td "
                               "[(Kerned) -600 (words) -300 (in an) -250 (array)] TJ ET\n"
                               "BT /F1 12 Tf 20 130 Td (A plain line of words) Tj ET";
    const QMap<int, QByteArray> objects {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>"},
        {4,
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
             + "\nendstream"},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}};
    return pdffixture::build(objects, "/Root 1 0 R");
}

struct LineCase
{
    const char *name;
    const char *file; // under the corpus's pdf/pdfjs, or empty for the spacing fixture
    const char *oldWord;
    const char *newWord;
    // Whether the file's font shows every glyph of the new word: the page then keeps the
    // fonts of the plain save; otherwise one subset comes in.
    bool sameFonts;
};

class ProbeEditLineLook : public testing::TestWithParam<LineCase>
{
};

const LineCase kLineCases[] = {
    // pdfTeX Type 1 subsets, a line of TJ kerning: the same length, longer, shorter, a word
    // gone, and letters the page never shows in that font (a subset of the font's program).
    {"Type1Same", "tracemonkey", "compilation", "translation", true},
    {"Type1Longer", "tracemonkey", "compilation", "translations", true},
    {"Type1Shorter", "tracemonkey", "compilation", "trans", true},
    {"Type1Deleted", "tracemonkey", "compilation", "", true},
    {"Type1NewGlyphs", "tracemonkey", "compilation", "XYZ", false},
    // Word: a justified paragraph in a CID font with Identity-H; OpenOffice: TrueType.
    {"CidJustifiedLonger", "bug2013793", "nothing", "everything", true},
    {"CidShorter", "bug2013793", "purpose", "aim", true},
    {"TrueType", "bug1883609", "example", "sample", true},
    // Character spacing, word spacing, horizontal scale, TJ adjustments, the line's end.
    {"CharSpacing", "", "between", "in between", true},
    {"WordSpacing", "", "spacing", "spaces", true},
    {"HorizontalScale", "", "Scaled", "Wide", true},
    {"Kerned", "", "Kerned", "Kern", true},
    {"LineEnd", "", "array", "array now", true},
};

INSTANTIATE_TEST_SUITE_P(Lines, ProbeEditLineLook, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_P(ProbeEditLineLook, EditChangesOnlyWhatWasTyped)
{
    const LineCase &c = GetParam();
    const QString dir = tempDir() + "/linelook-" + c.name;
    QDir().mkpath(dir);
    QString input = dir + "/fixture.pdf";
    if (*c.file)
        input = corpusDir() + "/pdf/pdfjs/" + c.file + ".pdf";
    else
        ASSERT_TRUE(writeFile(input, spacingFixture()));
    if (!QFileInfo::exists(input) || !haveTool("pdftotext") || !haveTool("pdffonts")) {
        if (underCi())
            FAIL() << "missing " << input.toStdString() << " or poppler-utils";
        GTEST_SKIP() << "no corpus or poppler-utils";
    }
    const QString base = dir + "/base.pdf";
    const QString edited = dir + "/edited.pdf";
    const ToolResult saved = runProbe({"save", input, base, "--rewrite-pages"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    ASSERT_TRUE(writeFile(dir + "/script.txt",
                          QString("replace-text 1 \"%1\" \"%2\"\n")
                              .arg(QString::fromUtf8(c.oldWord), QString::fromUtf8(c.newWord))
                              .toUtf8()));
    const ToolResult r = runProbe({"edit", input, edited, dir + "/script.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    // The words the edit left, from both ends of the page's word list; a region the edit
    // only added to starts at the word before it.
    const QList<LayoutWord> a = layoutWords(base, 1);
    const QList<LayoutWord> b = layoutWords(edited, 1);
    ASSERT_FALSE(a.isEmpty());
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a.at(head).text == b.at(head).text)
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head
           && a.at(a.size() - 1 - tail).text == b.at(b.size() - 1 - tail).text)
        ++tail;
    if (head == a.size() - tail && head > 0)
        --head;
    ASSERT_LT(head, a.size()) << "no word changed";
    const auto pageText = [](const QList<LayoutWord> &words) {
        QString text;
        for (const LayoutWord &w : words)
            text += w.text;
        return text;
    };
    EXPECT_EQ(pageText(b),
              pageText(a).replace(pageText(a).indexOf(QString::fromUtf8(c.oldWord)),
                                  qsizetype(strlen(c.oldWord)),
                                  QString::fromUtf8(c.newWord).remove(' ')));
    const LayoutWord &old = a.at(head);
    const int line = old.line;
    // The edited line as it was and as it is.
    QRectF lineBox;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).line != line)
            continue;
        lineBox = lineBox.united(a.at(i).box);
        if (i < head)
            lineBox = lineBox.united(b.at(i).box);
        else if (i >= a.size() - tail)
            lineBox = lineBox.united(b.at(i + b.size() - a.size()).box);
    }
    for (qsizetype i = head; i < b.size() - tail; ++i)
        lineBox = lineBox.united(b.at(i).box);

    // Untouched words: off the edited line, the same box; on it, the same height, and those
    // after the change all moved by one amount (the gaps between them kept).
    double after = std::nan("");
    for (qsizetype i = 0; i < a.size(); ++i) {
        const bool front = i < head;
        if (!front && i < a.size() - tail)
            continue;
        const LayoutWord &x = a.at(i);
        const LayoutWord &y = b.at(front ? i : i + b.size() - a.size());
        SCOPED_TRACE(x.text.toStdString());
        EXPECT_NEAR(y.box.top(), x.box.top(), 0.01);
        EXPECT_NEAR(y.box.bottom(), x.box.bottom(), 0.01);
        EXPECT_NEAR(y.box.width(), x.box.width(), 0.01);
        if (x.line != line || front) {
            EXPECT_NEAR(y.box.left(), x.box.left(), 0.01);
        } else {
            if (std::isnan(after))
                after = y.box.left() - x.box.left();
            EXPECT_NEAR(y.box.left() - x.box.left(), after, 0.01);
        }
    }

    // The new words: on the old word's line, as tall, from where it started, with letters
    // about as wide as the old word's.
    for (qsizetype i = head; i < b.size() - tail; ++i) {
        const LayoutWord &w = b.at(i);
        SCOPED_TRACE(w.text.toStdString());
        EXPECT_NEAR(w.box.top(), old.box.top(), 0.01);
        EXPECT_NEAR(w.box.bottom(), old.box.bottom(), 0.01);
        if (i > head)
            continue;
        EXPECT_NEAR(w.box.left(), old.box.left(), 0.05);
        const double oldLetter = old.box.width() / double(old.text.size());
        const double newLetter = w.box.width() / double(w.text.size());
        EXPECT_GT(newLetter, 0.6 * oldLetter);
        EXPECT_LT(newLetter, 1.6 * oldLetter);
    }

    // Fonts: none new where the file's font shows every glyph, else one subset.
    const QStringList before = fontRows(base, 1);
    const QStringList now = fontRows(edited, 1);
    if (c.sameFonts) {
        EXPECT_EQ(now, before);
    } else {
        EXPECT_EQ(now.size(), before.size() + 1) << now.join(" | ").toStdString();
        for (const QString &row : before)
            EXPECT_TRUE(now.contains(row)) << row.toStdString();
    }

    // The rendering changes only on the edited line.
    for (const int dpi : {72, 150}) {
        SCOPED_TRACE(dpi);
        const double s = dpi / 72.0;
        const int left = int(std::floor(lineBox.left() * s)) - 2;
        const int top = int(std::floor(lineBox.top() * s)) - 2;
        const int right = int(std::ceil(lineBox.right() * s)) + 2;
        const int bottom = int(std::ceil(lineBox.bottom() * s)) + 2;
        QStringList images;
        for (const QString &pdf : {base, edited}) {
            const QString out = pdf + "-" + QString::number(dpi);
            const ToolResult p = runTool("pdftoppm",
                                         {"-cropbox", "-r", QString::number(dpi), "-f", "1", "-l",
                                          "1", "-singlefile", pdf, out});
            ASSERT_EQ(p.exitCode, 0) << p.err.constData();
            images << out + ".ppm";
        }
        const ToolResult diff = runProbe(
            {"raster-diff", images.at(0), images.at(1), "--outside",
             QString("%1,%2,%3,%4").arg(left).arg(top).arg(right - left).arg(bottom - top)});
        EXPECT_TRUE(diff.out.contains("differing=0.000000")) << diff.out.constData();
    }
}

} // namespace
