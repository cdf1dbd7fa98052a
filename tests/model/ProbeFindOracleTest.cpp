// scrivet-probe find against pdftotext -cropbox -bbox-layout, on a sample of the corpus and
// on the corpus's turned pages: for a word of five or more letters that the page holds only
// as a whole word, every hit on the page pairs with one of pdftotext's words of that text
// (one hit per text object, each word taken once), the hit's origin and end lie within 1 pt
// of the word's ends along the run, its baseline point inside the word's box and inside the
// highlight; Find Next (--next) gives the same hits as the search panel's search.
//
// Left out, each for its reason:
// - words inside a form field's rectangle: pdftotext reads the text that a widget's
//   appearance stream draws (push-button captions, field values); the editor shows a field
//   as a field object drawn from its values, and find searches text objects only;
// - files that pdftotext repairs (errors on its error output): its rebuilt reading of a
//   damaged file is its own (a last revision that deletes a page's content comes back).

#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeFindOracle", "oracle corpus gui", 900);
SCRIVET_TEST_KIND("ProbeFindOracleTurned", "oracle corpus gui", 300);

namespace {

constexpr int kFindFilesPerShard = 8;
constexpr int kMaxPage = 3;
// Every second file of the sample is searched: each search starts the probe, and half the
// sample still holds some fifty files with a word to find. Find Next walks the whole document
// once per hit: it runs on every third file that has a word (and on every turned page).
constexpr int kFileEvery = 2;
constexpr int kNextEvery = 3;

struct Word
{
    QString text;
    QRectF box;
};

struct PageWords
{
    QList<Word> words;
    bool repaired = false; // pdftotext reported errors reading the file
};

PageWords bboxWords(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    const ToolResult r = runToolCached(
        "pdftotext", {"-cropbox", "-bbox-layout", "-f", n, "-l", n, pdf, "-"}, {}, 120000);
    PageWords out;
    out.repaired = r.exitCode != 0 || r.err.contains("Error");
    if (r.exitCode != 0)
        return out;
    QXmlStreamReader xml(r.out);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("word"))
            continue;
        const auto at = xml.attributes();
        const QRectF box(QPointF(at.value("xMin").toDouble(), at.value("yMin").toDouble()),
                         QPointF(at.value("xMax").toDouble(), at.value("yMax").toDouble()));
        out.words.append({xml.readElementText(), box});
    }
    return out;
}

// A word of five or more letters that no other word of the page holds inside a longer one.
QString pickWord(const QList<Word> &words)
{
    static const QRegularExpression letters("^[A-Za-z]{5,}$");
    for (const Word &w : words) {
        if (!letters.match(w.text).hasMatch())
            continue;
        const QString lower = w.text.toLower();
        bool alone = true;
        for (const Word &o : words) {
            const QString other = o.text.toLower();
            if (other != lower && other.contains(lower))
                alone = false;
        }
        if (alone)
            return w.text;
    }
    return QString();
}

struct Hit
{
    int page = 0;
    QString key; // page and shape
    QPointF origin, end;
    QRectF box;
};

QList<Hit> findHits(const QString &pdf, const QString &word, bool next)
{
    QStringList args {"find", pdf, word};
    if (next)
        args << "--next";
    const ToolResult r = runProbe(args, 300000);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    static const QRegularExpression re(
        "hit page=(\\d+) shape=(\\d+) char=\\d+ origin=([-0-9.]+),([-0-9.]+) "
        "end=([-0-9.]+),([-0-9.]+) box=([-0-9.]+),([-0-9.]+),([-0-9.]+),([-0-9.]+)");
    QList<Hit> out;
    for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            continue;
        Hit h;
        h.page = m.captured(1).toInt();
        h.key = m.captured(1) + "/" + m.captured(2);
        h.origin = QPointF(m.captured(3).toDouble(), m.captured(4).toDouble());
        h.end = QPointF(m.captured(5).toDouble(), m.captured(6).toDouble());
        h.box = QRectF(QPointF(m.captured(7).toDouble(), m.captured(8).toDouble()),
                       QPointF(m.captured(9).toDouble(), m.captured(10).toDouble()));
        out.append(h);
    }
    return out;
}

// The hit runs along the word: its origin at the word's start and its end at the word's end
// (within 1 pt, in the run's direction, whichever way the page is turned), its baseline
// point inside the word's box.
bool pairs(const Hit &h, const Word &w)
{
    const QRectF b = w.box;
    const QPointF d = h.end - h.origin;
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1.0; };
    bool ends = false;
    if (std::abs(d.x()) >= std::abs(d.y())) {
        ends = d.x() >= 0 ? near(h.origin.x(), b.left()) && near(h.end.x(), b.right())
                          : near(h.origin.x(), b.right()) && near(h.end.x(), b.left());
    } else {
        ends = d.y() >= 0 ? near(h.origin.y(), b.top()) && near(h.end.y(), b.bottom())
                          : near(h.origin.y(), b.bottom()) && near(h.end.y(), b.top());
    }
    return ends && b.adjusted(-1, -1, 1, 1).contains(h.origin);
}

// The rectangles of the page's form fields, in pdftotext's crop-box coordinates.
QList<QRectF> fieldRects(const QString &pdf, int page)
{
    static const QSet<QString> fields {"TextField", "CheckBox",   "RadioBox", "ComboBox",
                                       "ListBox",   "PushButton", "Signature"};
    const ToolResult r = runProbe({"shapes", pdf, QString::number(page)});
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    const QJsonArray box = o.value("box").toArray();
    const QPointF crop(box.at(0).toDouble(), box.at(1).toDouble());
    QList<QRectF> out;
    for (const QJsonValue &v : o.value("shapes").toArray()) {
        const QJsonObject s = v.toObject();
        if (!fields.contains(s.value("type").toString()))
            continue;
        const QJsonArray r = s.value("rect").toArray();
        out.append(
            QRectF(r.at(0).toDouble(), r.at(1).toDouble(), r.at(2).toDouble(), r.at(3).toDouble())
                .translated(-crop));
    }
    return out;
}

bool insideField(const Word &w, const QList<QRectF> &fields)
{
    for (const QRectF &f : fields) {
        if (f.adjusted(-1, -1, 1, 1).contains(w.box.center()))
            return true;
    }
    return false;
}

// Checks one file; false when it holds no word to look for (or is left out).
bool checkFile(const QString &file, bool withNext)
{
    SCOPED_TRACE(file.toStdString());
    QString word;
    PageWords words;
    int page = 0;
    for (int p = 1; p <= kMaxPage && word.isEmpty(); ++p) {
        words = bboxWords(file, p);
        if (words.repaired)
            return false;
        word = pickWord(words.words);
        page = p;
    }
    if (word.isEmpty())
        return false;
    SCOPED_TRACE(QString("%1 on page %2").arg(word).arg(page).toStdString());
    const QList<Hit> hits = findHits(file, word, false);
    QList<Word> candidates;
    for (const Word &w : std::as_const(words.words)) {
        if (w.text.compare(word, Qt::CaseInsensitive) == 0)
            candidates.append(w);
    }
    int onPage = 0;
    QSet<QString> shapes;
    for (const Hit &h : hits) {
        if (h.page != page)
            continue;
        ++onPage;
        EXPECT_FALSE(shapes.contains(h.key)) << "two hits in " << h.key.toStdString();
        shapes.insert(h.key);
        qsizetype paired = -1;
        for (qsizetype i = 0; i < candidates.size() && paired < 0; ++i) {
            if (pairs(h, candidates.at(i)))
                paired = i;
        }
        EXPECT_GE(paired, 0) << "hit " << h.key.toStdString() << " at " << h.origin.x() << ","
                             << h.origin.y() << " .. " << h.end.x() << "," << h.end.y()
                             << " pairs with no word";
        EXPECT_TRUE(h.box.adjusted(-1, -1, 1, 1).contains(h.origin))
            << "the highlight misses the baseline point of " << h.key.toStdString();
        if (paired >= 0)
            candidates.removeAt(paired);
    }
    if (onPage == 0) {
        // Every word the page shows outside its form fields is found.
        const QList<QRectF> fields = fieldRects(file, page);
        for (const Word &w : std::as_const(candidates))
            EXPECT_TRUE(insideField(w, fields))
                << "no hit for the word at " << w.box.left() << "," << w.box.top();
    }
    if (withNext) {
        QSet<QString> all, next;
        for (const Hit &h : hits)
            all.insert(h.key);
        for (const Hit &h : findHits(file, word, true))
            next.insert(h.key);
        EXPECT_EQ(all, next);
    }
    return true;
}

class ProbeFindOracle : public testing::TestWithParam<CorpusShard>
{
};

INSTANTIATE_TEST_SUITE_P(Corpus, ProbeFindOracle,
                         testing::ValuesIn(sampledCorpusShards(3, kFindFilesPerShard)), shardName);

TEST_P(ProbeFindOracle, HitsPairWithPdftotextWords)
{
    const QStringList files = shardFiles(GetParam());
    if (files.isEmpty() || !haveTool("pdftotext")) {
        if (underCi())
            FAIL() << "no corpus files or pdftotext";
        GTEST_SKIP() << "no corpus or pdftotext";
    }
    int checked = 0;
    for (qsizetype i = GetParam().index % kFileEvery; i < files.size(); i += kFileEvery) {
        const QString &file = files.at(i);
        if (checkFile(file, checked % kNextEvery == 0))
            ++checked;
    }
}

// Pages turned by 90, 180 and 270 degrees, directly or through the page tree: runs that
// advance down, left and up.
TEST(ProbeFindOracleTurned, HitsFollowTurnedRuns)
{
    const QStringList names {
        "pdfjs/hello_world_rotated.pdf", "pdfjs/issue14497.pdf", "pdfjs/pr20043.pdf",
        "qpdf/minimal-rotated.pdf",      "qpdf/to-rotate.pdf",   "qpdf/inherited-rotate.pdf"};
    if (!haveTool("pdftotext")) {
        if (underCi())
            FAIL() << "pdftotext is missing";
        GTEST_SKIP() << "pdftotext is missing";
    }
    for (const QString &name : names) {
        const QString file = corpusDir() + "/pdf/" + name;
        if (!QFileInfo(file).isFile()) {
            if (underCi())
                ADD_FAILURE() << "missing corpus file " << name.toStdString();
            continue;
        }
        EXPECT_TRUE(checkFile(file, true)) << name.toStdString() << " has no word to find";
    }
}

} // namespace

SCRIVET_TEST_KIND("ProbeFindFolding", "oracle gui", 120);

// A word drawn with the fi ligature (U+FB01): the search panel's search and Find Next both
// find "first", and the hit spans the word pdftotext reads there.
TEST(ProbeFindFolding, LigatureMatchesItsLetters)
{
    REQUIRE_TOOL("pdftotext");
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>";
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (the \001rst word) Tj ET";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
                 "/WinAnsiEncoding /Differences [1 /fi] >> >>";
    const QString pdf = tempDir() + "/ligature.pdf";
    ASSERT_TRUE(writeFile(pdf, pdffixture::build(objects, "/Root 1 0 R")));
    const PageWords words = bboxWords(pdf, 1);
    const auto word = std::find_if(words.words.begin(), words.words.end(),
                                   [](const Word &w) { return w.text == "first"; });
    ASSERT_NE(word, words.words.end());
    for (const QStringList &extra : {QStringList {}, QStringList {"--next"}}) {
        SCOPED_TRACE(qPrintable(extra.join(' ')));
        const ToolResult r = runProbe(QStringList {"find", pdf, "first"} + extra);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QRegularExpressionMatch m
            = QRegularExpression("hit page=1 shape=0 char=4 origin=([0-9.]+),[0-9.]+ "
                                 "end=([0-9.]+),")
                  .match(QString::fromUtf8(r.out));
        ASSERT_TRUE(m.hasMatch()) << r.out.constData();
        EXPECT_TRUE(r.out.endsWith("hits=1\n")) << r.out.constData();
        EXPECT_NEAR(m.captured(1).toDouble(), word->box.left(), 1.0);
        EXPECT_NEAR(m.captured(2).toDouble(), word->box.right(), 1.0);
    }
}
