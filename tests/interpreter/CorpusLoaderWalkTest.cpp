// Every loader command of the probe on a sparse sample of the corpus in the sanitizer build:
// the shapes of every page, page 1 drawn at 18 dpi, the outline, named destinations,
// attachments and form fields. Each run must end normally, leave no sanitizer report and
// finish within a minute (a run that times out is tried once more on its own, so that a busy
// machine is not taken for a hang).

#include "CorpusSample.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

constexpr int kShards = 4;
constexpr int kTimeoutMs = 60000;
// One file in this many of the checks' usual sample (about one corpus file in 100): six
// sanitizer runs a file, one of them over every page, keep the walk to a handful of files.
constexpr int kSparse = 12;

class CorpusLoaderWalk : public ::testing::TestWithParam<int>
{
};

} // namespace

SCRIVET_TEST_KIND("CorpusLoaderWalk", "corpus", 600);

TEST_P(CorpusLoaderWalk, EveryCommandEndsWithoutCrashReportOrHang)
{
    REQUIRE_CORPUS();
    const QStringList sample = corpussample::shard("pdf", GetParam(), kShards);
    QStringList files;
    for (qsizetype i = 0; i < sample.size(); i += kSparse)
        files << sample.at(i);
    ASSERT_FALSE(files.isEmpty());
    const QString ppm = testsupport::tempDir() + QString("/walk%1.ppm").arg(GetParam());
    int opened = 0;
    for (const QString &file : files) {
        const QList<QStringList> runs = {
            {"shapes", file, "--all"}, {"render", file, "1", "--dpi", "18", "--out", ppm},
            {"outline", file},         {"dests", file},
            {"attachments", file},     {"fields", file},
        };
        for (const QStringList &args : runs) {
            const auto r = testsupport::runWalkProbe(args, kTimeoutMs);
            const QByteArray why = testsupport::walkProblem(r, "{");
            EXPECT_TRUE(why.isEmpty())
                << qPrintable(args.first()) << " " << qPrintable(file) << ": " << why.constData();
            if (args.first() == "outline" && r.exitCode == 0)
                ++opened;
        }
    }
    RecordProperty("files", int(files.size()));
    RecordProperty("opened", opened);
    EXPECT_GT(opened, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusLoaderWalk, ::testing::Range(0, kShards));
