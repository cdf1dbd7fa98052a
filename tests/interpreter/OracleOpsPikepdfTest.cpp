// `ops` against pikepdf's content-stream parser (ops_oracle.py) on a sample of the corpus:
// the same operators with the same operands on at least 99 % of the pages pikepdf parses;
// the pages that differ are listed in the test output.

#include "CorpusSample.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

constexpr int kPikepdfShards = 4;
// Pages compared in each file: long documents repeat the same few kinds of content.
constexpr int kMaxPages = 25;

class OracleOpsPikepdf : public ::testing::TestWithParam<int>
{
};

// Debian's interpreter, which has python3-pikepdf, before whatever python3 PATH finds.
QString python()
{
    return QFileInfo::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : "python3";
}

bool havePikepdf()
{
    const auto r = testsupport::runTool(python(), {"-c", "import pikepdf"}, {}, 30000);
    return r.exitCode == 0;
}

} // namespace

SCRIVET_TEST_KIND("OracleOpsPikepdf", "corpus oracle", 900);

TEST_P(OracleOpsPikepdf, OperatorsMatchOnNearlyEveryPage)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL(python());
    if (!havePikepdf()) {
        if (testsupport::underCi())
            FAIL() << "python3-pikepdf missing";
        GTEST_SKIP() << "python3-pikepdf missing";
    }
    const QStringList files = corpussample::shard("pdf", GetParam(), kPikepdfShards);
    ASSERT_FALSE(files.isEmpty());
    const QString script = testsupport::sourceDir() + "/tests/interpreter/ops_oracle.py";
    int exact = 0;
    QList<QByteArray> differ;
    // A few files a run, so that one slow file does not take the whole shard's time.
    for (qsizetype i = 0; i < files.size(); i += 8) {
        QStringList args
            = {script, testsupport::probePathFor("ops"), "--max-pages", QString::number(kMaxPages)};
        args += files.mid(i, 8);
        const auto r = testsupport::runTool(python(), args, {}, 900000);
        ASSERT_EQ(r.exitCode, 0) << r.err.right(2000).constData();
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.endsWith(" exact"))
                ++exact;
            else if (line.contains(" differ: "))
                differ << line;
        }
    }
    const int pages = exact + int(differ.size());
    RecordProperty("pages", pages);
    RecordProperty("exact", exact);
    std::printf("pages %d exact %d\n", pages, exact);
    for (const QByteArray &line : differ)
        std::printf("differs: %s\n", line.constData());
    ASSERT_GT(pages, 0);
    // At most 1 % of the pages (rounded up, so that a small shard may list one).
    EXPECT_LE(differ.size() * 100, pages + 99) << exact << " of " << pages << " pages exact";
}

INSTANTIATE_TEST_SUITE_P(Oracle, OracleOpsPikepdf, ::testing::Range(0, kPikepdfShards));
