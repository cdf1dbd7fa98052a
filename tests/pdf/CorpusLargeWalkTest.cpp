// The large documents (corpus/large: hundreds to thousands of pages, objects in object
// streams) stay out of the whole-corpus checks; this one walk reads every object of each
// under the sanitizers, within a time limit per file.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("CorpusLargeWalk", "corpus", 600);

namespace {

class CorpusLargeWalk : public testing::TestWithParam<QString>
{
};

} // namespace

TEST_P(CorpusLargeWalk, EveryObjectReadsWithoutReportOrHang)
{
    REQUIRE_CORPUS();
    const QString file = QDir(testsupport::corpusDir()).filePath("large/" + GetParam());
    ASSERT_TRUE(QFileInfo(file).isFile()) << qPrintable(file);
    // About 10 s under the sanitizers on a busy machine; a loop never ends.
    constexpr int kHangMs = 180000;
    for (const char *command : {"pages", "walk"}) {
        const auto r = testsupport::runProbe({command, file}, kHangMs, testsupport::LeakCheck::On);
        ASSERT_NE(r.exitCode, -2) << command << ": no result after " << kHangMs / 1000 << " s";
        EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.err.right(4000).constData();
        EXPECT_TRUE(testsupport::sanitizerReport(r.err).isEmpty()) << command << "\n"
                                                                   << r.err.right(4000).constData();
        if (QByteArray(command) == "walk") {
            // Every listed object reads.
            EXPECT_TRUE(r.out.contains(" unreadable 0 ")) << r.out.constData();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Large, CorpusLargeWalk,
                         testing::Values("source3.pdf", "pgfmanual.pdf", "hyperref.pdf"),
                         [](const testing::TestParamInfo<QString> &info) {
                             return QFileInfo(info.param).completeBaseName().toStdString();
                         });
