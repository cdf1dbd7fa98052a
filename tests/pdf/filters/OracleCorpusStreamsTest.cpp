// The filter chain over the corpus: decoded streams equal what qpdf decodes, and the walk
// over every file neither crashes nor hangs.
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Filters that qpdf decodes at its "specialized" level, as our chain does.
bool isPlainFilter(const QString &name)
{
    static const QStringList names
        = {"/FlateDecode",   "/Fl",  "/LZWDecode",       "/LZW", "/ASCIIHexDecode", "/AHx",
           "/ASCII85Decode", "/A85", "/RunLengthDecode", "/RL"};
    return names.contains(name);
}

class OracleCorpusStreams : public testing::TestWithParam<testsupport::CorpusShard>
{
};

class CorpusWalk : public testing::TestWithParam<testsupport::CorpusShard>
{
};

struct StreamChoice
{
    int number;
    QString filters;
};

// Up to `limit` streams of a file whose filters are all plain ones, one per distinct
// filter/parameter signature so that the sample covers what the file uses.
QList<StreamChoice> sampleStreams(const QByteArray &json, int limit)
{
    QList<StreamChoice> chosen;
    QStringList signatures;
    const QJsonArray parts = QJsonDocument::fromJson(json).object().value("qpdf").toArray();
    if (parts.size() < 2)
        return chosen;
    const QJsonObject objects = parts.at(1).toObject();
    for (auto it = objects.begin(); it != objects.end() && chosen.size() < limit; ++it) {
        const QStringList key = it.key().split(' ');
        if (key.size() != 3 || key.at(1) != "0" || !key.at(0).startsWith("obj:"))
            continue;
        const QJsonObject stream = it.value().toObject().value("stream").toObject();
        if (stream.isEmpty())
            continue;
        const QJsonObject dict = stream.value("dict").toObject();
        const QJsonValue filter = dict.value("/Filter");
        QStringList names;
        if (filter.isString())
            names << filter.toString();
        else if (filter.isArray())
            for (const QJsonValue &v : filter.toArray())
                names << v.toString();
        if (names.isEmpty() || !std::all_of(names.begin(), names.end(), isPlainFilter))
            continue;
        const QJsonValue parms = dict.value("/DecodeParms");
        const QString signature = names.join(',')
            + (parms.isUndefined() ? "" : " " + QString::number(parms.type()))
            + (dict.value("/Type").toString() == "/XRef" ? " xref" : "");
        if (signatures.contains(signature))
            continue;
        signatures << signature;
        chosen << StreamChoice {key.at(0).mid(4).toInt(), signature};
    }
    return chosen;
}

} // namespace

SCRIVET_TEST_KIND("OracleCorpusStreams", "corpus oracle", 900);

TEST_P(OracleCorpusStreams, DecodedBytesEqualQpdf)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QStringList files = testsupport::shardFiles(GetParam());
    ASSERT_FALSE(files.isEmpty());
    std::mutex lock;
    QStringList mismatches;
    int compared = 0, skippedDamaged = 0, notOpened = 0, refused = 0;
    testsupport::runParallel(int(files.size()), [&](int i) {
        const QString &file = files.at(i);
        // Encrypted files and files qpdf cannot read are left to their own tests.
        if (testsupport::runToolCached("qpdf", {"--is-encrypted", file}, {}, 20000).exitCode != 2)
            return;
        const auto json
            = testsupport::runToolCached("qpdf", {"--json", "--json-key=qpdf", file}, {}, 60000);
        if (json.exitCode != 0)
            return;
        for (const StreamChoice &s : sampleStreams(json.out, 3)) {
            const QString num = QString::number(s.number);
            const auto theirs
                = testsupport::runToolCached("qpdf",
                                             {"--decode-level=specialized", "--show-object=" + num,
                                              "--filtered-stream-data", file},
                                             {}, 60000);
            const auto ours = testsupport::runProbe({"stream", file, num}, 60000);
            std::lock_guard<std::mutex> guard(lock);
            if (ours.exitCode == 1) {
                ++notOpened; // the parser's tests cover files that do not open
                return;
            }
            if (theirs.exitCode != 0) {
                ++skippedDamaged; // qpdf warns: damaged data, outside this comparison
                continue;
            }
            if (ours.exitCode == 3 && ours.err.contains("DecodePredictor: unusable parameters")) {
                // Absurd predictor parameters (billions of colours) fail the stage here
                // on purpose; qpdf passes such data through.
                ++refused;
                continue;
            }
            ++compared;
            if (ours.exitCode != 0 || ours.out != theirs.out)
                mismatches << QString("%1 obj %2 [%3]: exit %4, %5 vs %6 bytes")
                                  .arg(QFileInfo(file).fileName(), num, s.filters)
                                  .arg(ours.exitCode)
                                  .arg(ours.out.size())
                                  .arg(theirs.out.size());
        }
    });
    std::printf("streams compared %d, equal %d, qpdf-damaged skipped %d, unusable predictor "
                "parameters %d, files not opened %d\n",
                compared, compared - int(mismatches.size()), skippedDamaged, refused, notOpened);
    // A shard with several streams to compare that compares none means the probe failed them.
    if (compared + notOpened + refused >= 5) {
        EXPECT_GT(compared, 0);
    }
    EXPECT_TRUE(mismatches.isEmpty()) << qPrintable(mismatches.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Corpus, OracleCorpusStreams,
                         testing::ValuesIn(testsupport::sampledCorpusShards(1, 25)),
                         testsupport::shardName);

SCRIVET_TEST_KIND("CorpusWalk", "corpus", 900);

// Crashes, sanitizer reports and hangs fail the test. Time is not asserted here (the
// benchmarks measure it); walks over 10 s are listed in the output for the record.
TEST_P(CorpusWalk, EveryFileWithoutCrashOrHang)
{
    REQUIRE_CORPUS();
    const QStringList files = testsupport::shardFiles(GetParam());
    // The biggest files take 40 s under the sanitizers on a busy machine; a loop never ends.
    constexpr int kHangMs = 240000;
    std::mutex lock;
    QStringList problems;
    QStringList slow;
    int opened = 0;
    testsupport::runParallel(int(files.size()), [&](int i) {
        const QString &file = files.at(i);
        QElapsedTimer timer;
        timer.start();
        const auto r = testsupport::runProbe({"walk", file}, kHangMs, testsupport::LeakCheck::On);
        const qint64 ms = timer.elapsed();
        std::lock_guard<std::mutex> guard(lock);
        if (r.exitCode == -2) {
            problems << QString("%1: no result after %2 s").arg(file).arg(kHangMs / 1000);
            return;
        }
        if (ms > 10000)
            slow << QString("%1 (%2 s)").arg(file).arg(ms / 1000.0, 0, 'f', 1);
        if (r.exitCode == 0)
            ++opened;
        if (r.exitCode != 0 && r.exitCode != 1)
            problems << QString("%1: exit %2").arg(file).arg(r.exitCode);
        else if (!testsupport::sanitizerReport(r.err).isEmpty())
            problems << QString("%1: %2").arg(file, QString::fromUtf8(r.err.right(2000)));
        else if (r.exitCode == 0 && !r.out.startsWith("objects "))
            problems << QString("%1: no summary line").arg(file);
    });
    std::printf("walked %d of %d files\n", opened, int(files.size()));
    for (const QString &s : slow)
        std::printf("walk over 10 s: %s\n", qPrintable(s));
    EXPECT_TRUE(problems.isEmpty()) << qPrintable(problems.join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusWalk,
                         testing::ValuesIn(testsupport::sampledCorpusShards(3, 40)),
                         testsupport::shardName);
