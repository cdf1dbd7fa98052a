// scrivet-probe xref and pages against qpdf on files that qpdf itself writes in every
// layout: classic tables, object streams with cross-reference streams, linearized files
// (two sections, the first one's /Prev pointing forward) and QDF files.
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// "num type a b" per entry that qpdf lists: type 1 with the offset, type 2 with the
// object stream and index.
QMap<int, QPair<int, int>> qpdfEntries(const QByteArray &text, QMap<int, int> *types)
{
    // Keyed by object number alone, as both patterns drop the generation. Each match also writes
    // the caller's types map, so both maps end up with the same keys.
    QMap<int, QPair<int, int>> out;
    // MultilineOption lets ^ match at each line start; without it only the first line of the
    // listing could match. "7/0: uncompressed; offset = 1234" becomes out[7] = {1234, 0} with type
    // 1.
    static const QRegularExpression plain(R"(^(\d+)/\d+: uncompressed; offset = (\d+))",
                                          QRegularExpression::MultilineOption);
    // "5/0: compressed; stream = 1, index = 3" becomes out[5] = {1, 3} with type 2.
    static const QRegularExpression packed(
        R"(^(\d+)/\d+: compressed; stream = (\d+), index = (\d+))",
        QRegularExpression::MultilineOption);
    const QString s = QString::fromLatin1(text);
    for (auto it = plain.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1).toInt()] = {m.captured(2).toInt(), 0};
        (*types)[m.captured(1).toInt()] = 1;
    }
    for (auto it = packed.globalMatch(s); it.hasNext();) {
        const auto m = it.next();
        out[m.captured(1).toInt()] = {m.captured(2).toInt(), m.captured(3).toInt()};
        (*types)[m.captured(1).toInt()] = 2;
    }
    return out;
}

} // namespace

SCRIVET_TEST_KIND("OracleProbeXref", "corpus oracle", 900);

TEST(OracleProbeXref, LayoutsWrittenByQpdf)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    const QStringList inputs
        = {"11-pages.pdf", "inherited-rotate.pdf", "form-filled-by-acrobat.pdf"};
    const QList<QPair<QString, QStringList>> layouts = {
        {"classic", {"--object-streams=disable"}},
        {"objstm", {"--object-streams=generate", "--compress-streams=n"}},
        {"objstm-flate", {"--object-streams=generate"}},
        {"linearized", {"--linearize", "--object-streams=generate"}},
        {"qdf", {"--qdf", "--object-streams=disable"}},
    };
    for (const QString &name : inputs) {
        const QString input = testsupport::corpusDir() + "/pdf/qpdf/" + name;
        for (const auto &layout : layouts) {
            const QString out = testsupport::tempDir() + "/" + layout.first + "-" + name;
            const auto w = testsupport::runTool("qpdf", layout.second + QStringList {input, out});
            // qpdf exits with 3 when it succeeded with warnings, so the written file is still
            // usable.
            ASSERT_TRUE(w.exitCode == 0 || w.exitCode == 3) << qPrintable(out);
            const QString what = layout.first + " " + name;

            QMap<int, int> types;
            const auto want
                = qpdfEntries(testsupport::runTool("qpdf", {"--show-xref", out}).out, &types);
            // With nothing to compare, the loop below would skip every line and the final count
            // would match as 0 == 0.
            ASSERT_FALSE(want.isEmpty()) << qPrintable(what);
            const auto ours = testsupport::runProbe({"xref", out});
            ASSERT_EQ(ours.exitCode, 0) << qPrintable(what) << ours.err.constData();
            int checked = 0;
            for (const QByteArray &line : ours.out.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                // Entry lines have exactly five fields; this also drops the empty piece that
                // split() leaves after a final newline.
                if (f.size() != 5)
                    continue;
                const int num = f[0].toInt();
                const int type = f[2].toInt();
                // Entries that qpdf does not list are passed over, not failed. The opposite case,
                // an entry missing from the probe's output, shows up in the checked count after
                // the loop.
                if (!types.contains(num))
                    continue;
                ++checked;
                EXPECT_EQ(type, types[num]) << qPrintable(what) << " object " << num;
                if (type == 1) {
                    EXPECT_EQ(f[3].toInt(), want[num].first) << qPrintable(what) << " " << num;
                }
                if (type == 2) {
                    // For type 2 the container comes last: field 4 is the object stream and field
                    // 3 the index within it, the reverse of the order in want.
                    EXPECT_EQ(f[4].toInt(), want[num].first) << qPrintable(what) << " " << num;
                    EXPECT_EQ(f[3].toInt(), want[num].second) << qPrintable(what) << " " << num;
                }
            }
            EXPECT_EQ(checked, want.size()) << qPrintable(what);

            const auto pages = testsupport::runProbe({"pages", out});
            // Unreadable JSON or a missing count gives -1, which cannot equal the 0 that toInt()
            // returns for unreadable qpdf output, so two failures never pass as agreement.
            const int count = QJsonDocument::fromJson(pages.out).object().value("count").toInt(-1);
            const auto n = testsupport::runTool("qpdf", {"--show-npages", out});
            EXPECT_EQ(count, n.out.trimmed().toInt()) << qPrintable(what);
        }
    }
}
