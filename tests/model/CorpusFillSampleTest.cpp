// scrivet-probe edit's fill verb over a sample of the corpus's forms: every text field, check
// box, radio group, combo box and list box a user can fill gets a new text, another state or
// another option, and qpdf reads the saved file: the value as filled, the chosen widget's
// appearance state on and the group's others off, untouched fields' values and flags as they
// were; pdftotext reads each text in its widget and pdftoppm draws each switched button
// anew. At least 95 % of the fields must come out right; the misses are listed.

#include "model/FillCheck.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <iostream>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace fillcheck;

namespace {

SCRIVET_TEST_KIND("CorpusFillSample", "corpus oracle gui", 900);

class CorpusFillSample : public ::testing::TestWithParam<CorpusShard>
{
};

} // namespace

TEST_P(CorpusFillSample, FieldsFilledAnew)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdftoppm");
    int fields = 0, right = 0, files = 0;
    QStringList misses;
    for (const QString &file : shardFiles(GetParam())) {
        const QByteArray bytes = readFile(file);
        if (!bytes.contains("/AcroForm") || bytes.size() > 4 * 1024 * 1024)
            continue;
        const ToolResult listed = runProbe({"fields", file});
        if (listed.exitCode != 0)
            continue;
        QList<Fill> fills = newValues(listed.out);
        if (fills.isEmpty())
            continue;
        const QMap<QString, QList<QpdfWidget>> before = qpdfForm(file);
        // Fields qpdf does not see as one field of that name are no fair check.
        for (qsizetype i = fills.size() - 1; i >= 0; --i)
            if (!before.contains(fills[i].field))
                fills.removeAt(i);
        if (fills.isEmpty())
            continue;
        ++files;
        const QString dir = tempDir();
        const QString out = dir + "/out.pdf";
        // A refused line is a miss; the run goes on without it.
        ToolResult r;
        for (int attempt = 0; attempt < 12; ++attempt) {
            ASSERT_TRUE(writeFile(dir + "/fill.txt", fillScript(fills).toUtf8()));
            r = runProbe({"edit", file, out, dir + "/fill.txt"});
            if (r.exitCode == 0)
                break;
            const QRegularExpressionMatch m
                = QRegularExpression("line (\\d+): (.*)").match(QString::fromUtf8(r.err));
            const int line = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (line < 1 || line > fills.size())
                break;
            ++fields;
            misses << QString("%1 %2: %3")
                          .arg(file.section('/', -1), fills[line - 1].field,
                               m.captured(2).trimmed());
            fills.removeAt(line - 1);
        }
        ASSERT_EQ(r.exitCode, 0) << qPrintable(file) << r.err.right(400).constData();
        const ToolResult check = runTool("qpdf", {"--check", out});
        EXPECT_EQ(check.exitCode, 0) << qPrintable(file) << check.out.right(400).constData();
        const QMap<QString, QList<QpdfWidget>> after = qpdfForm(out);
        // Drawn as filled: each text in its box, each switched button drawn anew.
        const QMap<QString, QString> drawn = drawnProblems(file, out, fills);
        for (const Fill &f : fills) {
            ++fields;
            const QList<QpdfWidget> widgets = after.value(f.field);
            QString problem = drawn.value(f.field);
            if (!problem.isEmpty()) {
            } else if (widgets.isEmpty()) {
                problem = "gone";
            } else if (widgets.first().value != f.expected) {
                problem = "value " + widgets.first().value + ", not " + f.expected;
            } else if (widgets.first().flags != before.value(f.field).value(0).flags) {
                problem = "flags changed";
            } else if (f.expected.startsWith('/')) {
                int on = 0;
                for (const QpdfWidget &w : widgets) {
                    if (w.state == "/Off" || w.state.isEmpty())
                        continue;
                    ++on;
                    if (w.state != f.onState)
                        problem = "state " + w.state + " on";
                }
                if (problem.isEmpty() && on != (f.onState.isEmpty() ? 0 : 1))
                    problem = QString("%1 widgets on").arg(on);
            }
            if (problem.isEmpty())
                ++right;
            else
                misses << QString("%1 %2: %3").arg(file.section('/', -1), f.field, problem);
        }
        // Fields not filled keep their values.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            bool filled = false;
            for (const Fill &f : fills)
                filled |= f.field == it.key();
            // A group the file shows with several widgets on has no one value to keep.
            int on = 0;
            for (const QpdfWidget &w : it.value())
                on += !w.state.isEmpty() && w.state != "/Off" ? 1 : 0;
            if (filled || on > 1 || after.value(it.key()).isEmpty())
                continue;
            // A blank text and no value read alike to a user.
            const auto norm = [](const QString &v) { return v == "u:" ? QString() : v; };
            EXPECT_EQ(norm(after.value(it.key()).first().value), norm(it.value().first().value))
                << qPrintable(file) << " " << qPrintable(it.key());
        }
    }
    std::cout << "files " << files << " fields " << fields << " right " << right << "\n";
    for (const QString &m : std::as_const(misses))
        std::cout << "miss: " << m.toStdString() << "\n";
    if (fields > 0) {
        EXPECT_GE(right * 100, fields * 95) << misses.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFillSample,
                         testing::ValuesIn(testsupport::sampledCorpusShards(3, 40)),
                         testsupport::shardName);
