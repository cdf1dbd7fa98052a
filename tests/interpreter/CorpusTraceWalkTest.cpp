// Every page of a sample of the corpus runs through the interpreter (`trace --all
// --summary`) in the sanitizer build: the probe must end normally, print a summary line
// per page, leave no sanitizer report and finish within a minute (a file that times out
// is retried once on its own, so a busy machine is not taken for a hang).

#include "CorpusSample.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

constexpr int kShards = 8;
constexpr int kTimeoutMs = 60000;

class CorpusTraceWalk : public ::testing::TestWithParam<int>
{
};

} // namespace

SCRIVET_TEST_KIND("CorpusTraceWalk", "corpus", 900);

TEST_P(CorpusTraceWalk, EveryPageTracesWithoutCrashReportOrHang)
{
    REQUIRE_CORPUS();
    const QStringList files = corpussample::shard("pdf", GetParam(), kShards);
    ASSERT_FALSE(files.isEmpty());
    int traced = 0;
    for (const QString &file : files) {
        const QStringList args = {"trace", file, "--all", "--summary"};
        const auto r = testsupport::runWalkProbe(args, kTimeoutMs);
        const QByteArray why = testsupport::walkProblem(r, "page ", true);
        EXPECT_TRUE(why.isEmpty()) << qPrintable(file) << ": " << why.constData();
        if (r.exitCode == 0)
            ++traced;
    }
    RecordProperty("files", int(files.size()));
    RecordProperty("traced", traced);
    EXPECT_GT(traced, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTraceWalk, ::testing::Range(0, kShards));
