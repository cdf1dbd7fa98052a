// Every corpus PDF that qpdf opens without a password: scrivet-probe pages gives the page
// count qpdf gives, and per page the MediaBox and rotation that pdfinfo -box prints.
// Files that qpdf itself has to repair are only checked for crashes and sanitizer reports.
#include "support/TestSupport.h"
#include "support/ToolCache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Outcome
{
    QString file;
    QString problem; // empty when the file agreed (or was skipped)
    bool compared = false;
    bool damaged = false;
};

// The rotation as viewers show it: 0, 90, 180 or 270.
int normalisedRotation(int r)
{
    r %= 360;
    if (r < 0)
        r += 360;
    return r % 90 == 0 ? r : 0;
}

// The page count of qpdf's own page walk (which repairs loops and direct kids with a
// warning); -1 when qpdf had to warn or fail.
int qpdfWalkedPages(const QString &file)
{
    const auto r
        = testsupport::runToolCached("qpdf", {"--json", "--json-key=pages", file}, {}, 60000);
    if (r.exitCode != 0 || !r.err.isEmpty())
        return -1;
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    return o.contains("pages") ? int(o.value("pages").toArray().size()) : -1;
}

Outcome checkFile(const QString &file)
{
    Outcome out;
    out.file = file;
    const auto q = testsupport::runToolCached("qpdf", {"--show-npages", file}, {}, 30000);
    if (q.exitCode != 0 && q.exitCode != 3)
        return out; // qpdf cannot open it, or it needs a password
    out.damaged = q.exitCode == 3 || q.err.contains("WARNING");

    const auto p = testsupport::runProbe({"pages", file}, 60000, testsupport::LeakCheck::On);
    if (!p.started || p.exitCode < 0 || p.exitCode > 1
        || !testsupport::sanitizerReport(p.err).isEmpty()) {
        out.problem = QString("probe crashed or hung (exit %1): %2")
                          .arg(p.exitCode)
                          .arg(QString::fromUtf8(p.err.right(600)));
        return out;
    }
    if (out.damaged)
        return out;
    if (p.exitCode != 0) {
        // Revision 6 of the security handler (AES-256 of PDF 2.0) is not one this reader
        // supports; every other encrypted file that qpdf opens without a password must open.
        const auto enc = testsupport::runToolCached("qpdf", {"--show-encryption", file}, {}, 30000);
        if (enc.out.contains("R = 6"))
            return out;
        out.problem = "not opened: " + QString::fromUtf8(p.err.right(300));
        return out;
    }
    const QJsonObject json = QJsonDocument::fromJson(p.out).object();
    const QJsonArray pages = json.value("pages").toArray();
    const int count = json.value("count").toInt(-1);
    const int qpdfCount = q.out.trimmed().toInt();
    if (count != qpdfCount) {
        // --show-npages reports the root's /Count; qpdf's walk is the real reference.
        const int walked = qpdfWalkedPages(file);
        if (walked < 0)
            return out; // a page tree that qpdf repairs: not comparable
        if (walked != count) {
            out.problem = QString("page count %1, qpdf %2").arg(count).arg(walked);
            return out;
        }
    }
    out.compared = true;
    if (count <= 0)
        return out;

    const auto info = testsupport::runToolCached(
        "pdfinfo", {"-box", "-f", "1", "-l", QString::number(count), file}, {}, 30000);
    if (info.exitCode != 0)
        return out; // pdfinfo gives up (or takes too long) on this file
    const QString text = QString::fromLatin1(info.out);
    static const QRegularExpression boxRe(
        R"(Page\s+(\d+) MediaBox:\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
    static const QRegularExpression rotRe(R"(Page\s+(\d+) rot:\s+(-?\d+))");
    QHash<int, QList<double>> boxes;
    QHash<int, int> rotations;
    for (auto it = boxRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        boxes[m.captured(1).toInt() - 1] = {m.captured(2).toDouble(), m.captured(3).toDouble(),
                                            m.captured(4).toDouble(), m.captured(5).toDouble()};
    }
    for (auto it = rotRe.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        rotations[m.captured(1).toInt() - 1] = m.captured(2).toInt();
    }
    for (const QJsonValue &v : pages) {
        const QJsonObject page = v.toObject();
        const int index = page.value("index").toInt();
        if (!boxes.contains(index))
            continue; // pdfinfo refuses some page objects that qpdf accepts (direct kids)
        const QJsonArray box = page.value("mediabox").toArray();
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(box.at(k).toDouble() - boxes[index].at(k)) > 0.0051) {
                out.problem = QString("page %1 MediaBox [%2 %3 %4 %5], pdfinfo [%6 %7 %8 %9]")
                                  .arg(index)
                                  .arg(box.at(0).toDouble())
                                  .arg(box.at(1).toDouble())
                                  .arg(box.at(2).toDouble())
                                  .arg(box.at(3).toDouble())
                                  .arg(boxes[index].at(0))
                                  .arg(boxes[index].at(1))
                                  .arg(boxes[index].at(2))
                                  .arg(boxes[index].at(3));
                return out;
            }
        }
        const int rotate = normalisedRotation(page.value("rotate").toInt());
        if (rotations.contains(index) && rotations[index] != rotate) {
            out.problem = QString("page %1 rotation %2, pdfinfo %3")
                              .arg(index)
                              .arg(rotate)
                              .arg(rotations[index]);
            return out;
        }
    }
    return out;
}

class OracleCorpusPages : public testing::TestWithParam<testsupport::CorpusShard>
{
};

} // namespace

SCRIVET_TEST_KIND("OracleCorpusPages", "corpus oracle", 900);

TEST_P(OracleCorpusPages, AgreeWithQpdfAndPdfinfo)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdfinfo");
    const QStringList files = testsupport::shardFiles(GetParam());
    ASSERT_FALSE(files.isEmpty());

    std::vector<Outcome> outcomes(size_t(files.size()));
    std::atomic<int> next {0};
    std::vector<std::thread> workers;
    const int threads = 2;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++)
                outcomes[size_t(i)] = checkFile(files.at(i));
        });
    }
    for (std::thread &w : workers)
        w.join();

    int compared = 0;
    int damaged = 0;
    for (const Outcome &o : outcomes) {
        compared += o.compared ? 1 : 0;
        damaged += o.damaged ? 1 : 0;
        EXPECT_TRUE(o.problem.isEmpty()) << qPrintable(o.file) << ": " << qPrintable(o.problem);
    }
    std::printf("%d files, %d compared with qpdf and pdfinfo, %d repaired by qpdf\n",
                int(files.size()), compared, damaged);
}

INSTANTIATE_TEST_SUITE_P(Corpus, OracleCorpusPages,
                         testing::ValuesIn(testsupport::sampledCorpusShards(0, 25)),
                         testsupport::shardName);
