// `images` against pdfimages on a sample of the corpus (images_oracle.py): the listing
// (count, order, type, size, colour, components, bits, object) on at least 98 % of the
// pages looked at, and the pixels of `images --out` against `pdfimages -png` on the pages
// whose listing matches: 8-bit DeviceGray and DeviceRGB images stored without a lossy
// filter equal, others within 1 % of samples off by more than 2. Pages and images that
// differ are listed.

#include "CorpusSample.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

constexpr int kShards = 4;

class OracleImagesPdfimages : public ::testing::TestWithParam<int>
{
};

// Debian's interpreter, which has python3-pikepdf and PIL, before whatever PATH finds.
QString python()
{
    return QFileInfo::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : "python3";
}

} // namespace

SCRIVET_TEST_KIND("OracleImagesPdfimages", "corpus oracle", 900);

TEST_P(OracleImagesPdfimages, ListingAndPixelsMatch)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("pdfimages");
    REQUIRE_TOOL(python());
    if (testsupport::runTool(python(), {"-c", "import pikepdf, PIL"}, {}, 30000).exitCode != 0) {
        if (testsupport::underCi())
            FAIL() << "python3-pikepdf or python3-pil missing";
        GTEST_SKIP() << "python3-pikepdf or python3-pil missing";
    }
    const QStringList files = corpussample::shard("pdf", GetParam(), kShards);
    ASSERT_FALSE(files.isEmpty());
    const QString script = testsupport::sourceDir() + "/tests/interpreter/images_oracle.py";
    const QString work = testsupport::tempDir() + QString("/images-%1").arg(GetParam());
    QDir().mkpath(work);
    int exact = 0;
    int pixelsOk = 0;
    int exactOff = 0;
    QList<QByteArray> differ;
    QList<QByteArray> pixelsOff;
    QList<QByteArray> known; // pdfimages' own faults, explained in images_oracle.py
    for (qsizetype i = 0; i < files.size(); i += 8) {
        QStringList args = {script, testsupport::probePathFor("images"), work};
        args += files.mid(i, 8);
        const auto r = testsupport::runTool(python(), args, {}, 900000);
        ASSERT_EQ(r.exitCode, 0) << r.err.right(2000).constData();
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.contains(" pixels off: ")) {
                pixelsOff << line;
                if (line.contains("% of samples differ"))
                    ++exactOff;
            } else if (line.contains(" pixels ")) {
                ++pixelsOk;
                if (line.contains(" pixels known: "))
                    known << line;
            } else if (line.endsWith(" exact"))
                ++exact;
            else if (line.contains(" differ: "))
                differ << line;
        }
    }
    const int pages = exact + int(differ.size());
    const int images = pixelsOk + int(pixelsOff.size());
    RecordProperty("pages", pages);
    RecordProperty("exact", exact);
    RecordProperty("images", images);
    RecordProperty("pixelsOff", int(pixelsOff.size()));
    std::printf("pages %d exact %d images %d within tolerance %d\n", pages, exact, images,
                pixelsOk);
    for (const QByteArray &line : differ)
        std::printf("listing differs: %s\n", line.constData());
    for (const QByteArray &line : pixelsOff)
        std::printf("pixels differ: %s\n", line.constData());
    for (const QByteArray &line : known)
        std::printf("pixels differ as known: %s\n", line.constData());
    ASSERT_GT(pages, 0);
    // At most 2 % of the pages (rounded up, so that a small shard may list one).
    EXPECT_LE(differ.size() * 50, pages + 49) << exact << " of " << pages << " pages exact";
    // Stored 8-bit device gray and RGB images are decoded exactly, always; the others are
    // held to the same 2 % of images as the listing.
    EXPECT_EQ(exactOff, 0) << "8-bit device images that are not equal";
    EXPECT_LE(pixelsOff.size() * 50, images + 49)
        << pixelsOk << " of " << images << " images within tolerance";
}

INSTANTIATE_TEST_SUITE_P(Oracle, OracleImagesPdfimages, ::testing::Range(0, kShards));
