// scrivet-probe find over a sample of the corpus, against pdftotext -cropbox -bbox-layout:
// for a word of five or more letters that the page holds only as a whole word, every hit on
// that page pairs with one of pdftotext's words (origin and end within 1 pt of the word's
// box, its length along the run), and Find Next (--next) gives the same hits as the search
// panel's search.

#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QFileInfo>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeFindOracle", "oracle corpus gui", 900);

namespace {

constexpr int kFilesPerShard = 6;
constexpr int kMaxPage = 3;

struct Word
{
    QString text;
    QRectF box;
};

QList<Word> bboxWords(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    const ToolResult r = runToolCached(
        "pdftotext", {"-cropbox", "-bbox-layout", "-f", n, "-l", n, pdf, "-"}, {}, 120000);
    QList<Word> out;
    if (r.exitCode != 0)
        return out;
    QXmlStreamReader xml(r.out);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("word"))
            continue;
        const auto at = xml.attributes();
        const QRectF box(QPointF(at.value("xMin").toDouble(), at.value("yMin").toDouble()),
                         QPointF(at.value("xMax").toDouble(), at.value("yMax").toDouble()));
        out.append({xml.readElementText(), box});
    }
    return out;
}

// A word of five or more letters that no other word of the page holds inside a longer one.
QString pickWord(const QList<Word> &words)
{
    const QRegularExpression letters("^[A-Za-z]{5,}$");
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
    const QRegularExpression re(
        "hit page=(\\d+) shape=(\\d+) char=\\d+ origin=([-0-9.]+),([-0-9.]+) "
        "end=([-0-9.]+),([-0-9.]+) box=([-0-9.]+),([-0-9.]+),([-0-9.]+),"
        "([-0-9.]+)");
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

bool pairs(const Hit &h, const Word &w)
{
    const QRectF grown = w.box.adjusted(-1, -1, 1, 1);
    const double along = std::hypot(h.end.x() - h.origin.x(), h.end.y() - h.origin.y());
    const double extent = std::max(w.box.width(), w.box.height());
    return grown.contains(h.origin) && grown.contains(h.end) && std::abs(along - extent) <= 2;
}

class ProbeFindOracle : public testing::TestWithParam<CorpusShard>
{
};

INSTANTIATE_TEST_SUITE_P(Corpus, ProbeFindOracle,
                         testing::ValuesIn(sampledCorpusShards(3, kFilesPerShard)), shardName);

TEST_P(ProbeFindOracle, HitsPairWithPdftotextWords)
{
    const QStringList files = shardFiles(GetParam());
    if (files.isEmpty() || !haveTool("pdftotext")) {
        if (underCi())
            FAIL() << "no corpus files or pdftotext";
        GTEST_SKIP() << "no corpus or pdftotext";
    }
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QString word;
        QList<Word> words;
        int page = 0;
        for (int p = 1; p <= kMaxPage && word.isEmpty(); ++p) {
            words = bboxWords(file, p);
            word = pickWord(words);
            page = p;
        }
        if (word.isEmpty())
            continue;
        SCOPED_TRACE(QString("%1 on page %2").arg(word).arg(page).toStdString());
        const QList<Hit> hits = findHits(file, word, false);
        QList<Word> candidates;
        for (const Word &w : words) {
            if (w.text.compare(word, Qt::CaseInsensitive) == 0)
                candidates.append(w);
        }
        int onPage = 0;
        for (const Hit &h : hits) {
            if (h.page != page)
                continue;
            ++onPage;
            qsizetype paired = -1;
            for (qsizetype i = 0; i < candidates.size() && paired < 0; ++i) {
                if (pairs(h, candidates.at(i)))
                    paired = i;
            }
            EXPECT_GE(paired, 0) << "hit " << h.key.toStdString() << " at " << h.origin.x() << ","
                                 << h.origin.y() << " .. " << h.end.x() << "," << h.end.y()
                                 << " pairs with no word";
            if (paired >= 0) {
                // The highlight holds the baseline's point of the word.
                EXPECT_TRUE(h.box.adjusted(-1, -1, 1, 1).contains(h.origin))
                    << "box misses the origin of " << h.key.toStdString();
                candidates.removeAt(paired);
            }
        }
        EXPECT_GT(onPage, 0) << "no hit on the page";
        QSet<QString> all, next;
        for (const Hit &h : hits)
            all.insert(h.key);
        for (const Hit &h : findHits(file, word, true))
            next.insert(h.key);
        EXPECT_EQ(all, next);
    }
}

} // namespace
