// scrivet-probe edit's fill verb over a sample of the corpus's forms: every check box, radio
// group, combo box and list box a user can fill gets another state or option, and qpdf reads
// the saved file: the value as filled, the chosen widget's appearance state on and the
// group's others off, untouched fields' values and flags as they were. At least 95 % of the
// fields must come out right; the misses are listed.

#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <iostream>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

SCRIVET_TEST_KIND("CorpusFillSample", "corpus oracle gui", 900);

class CorpusFillSample : public ::testing::TestWithParam<CorpusShard>
{
};

struct Widget
{
    QString value;
    QString state;
    int flags = 0;
};

QMap<QString, QList<Widget>> qpdfForm(const QString &path)
{
    const ToolResult r = runTool("qpdf", {"--json=2", "--json-key=acroform", path});
    QMap<QString, QList<Widget>> out;
    const QJsonArray fields
        = QJsonDocument::fromJson(r.out).object()["acroform"].toObject()["fields"].toArray();
    for (const QJsonValue &v : fields) {
        const QJsonObject o = v.toObject();
        out[o["fullname"].toString()].append(
            {o["value"].toVariant().toString(),
             o["annotation"].toObject()["appearancestate"].toString(), o["fieldflags"].toInt()});
    }
    return out;
}

struct Fill
{
    QString field;
    QString value;
    QString expected;
    QString onState;
};

QString quoted(const QString &word)
{
    QString q = word;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Another state or option for every button and choice field a user can fill.
QList<Fill> newValues(const QByteArray &fieldsJson)
{
    QMap<QString, QList<QJsonObject>> byName;
    QStringList order;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(fieldsJson).object()["annotations"].toArray()) {
        const QJsonObject a = v.toObject();
        const int kind = a["kind"].toInt();
        const QString name = a["fieldName"].toString();
        if (kind < 3 || kind > 6 || name.isEmpty() || a["annot"].toInt() >= 0)
            continue;
        if (!a["visible"].toBool() || (a["fieldFlags"].toInt() & 1))
            continue;
        if (!byName.contains(name))
            order << name;
        byName[name].append(a);
    }
    QList<Fill> fills;
    for (const QString &name : order) {
        const QList<QJsonObject> &w = byName[name];
        const QJsonObject &a = w.first();
        // Widgets of one name but different kinds are no field a user fills as one.
        bool mixed = false;
        for (const QJsonObject &x : w)
            mixed |= x["kind"].toInt() != a["kind"].toInt();
        // A group whose file shows several widgets on at once is no state a user makes.
        int on = 0;
        for (const QJsonObject &x : w)
            on += x["checked"].toBool() ? 1 : 0;
        if (mixed || (a["kind"].toInt() == 4 && on > 1))
            continue;
        Fill f {name, {}, {}, {}};
        if (a["kind"].toInt() <= 4) {
            int target = -1;
            for (int k = 0; k < w.size() && target < 0; ++k)
                if (!w[k]["checked"].toBool() && !w[k]["exportValue"].toString().isEmpty())
                    target = k;
            if (target < 0) {
                f.value = "off";
                f.expected = "/Off";
            } else {
                f.value = w[target]["exportValue"].toString();
                f.expected = "/" + f.value;
                f.onState = "/" + f.value;
            }
        } else {
            for (const QJsonValue &o : a["optionTexts"].toArray())
                if (o.toString() != a["value"].toString() && !o.toString().trimmed().isEmpty()) {
                    f.value = o.toString();
                    break;
                }
            if (f.value.isEmpty())
                continue;
            f.expected = "u:" + f.value;
        }
        fills << f;
    }
    return fills;
}

} // namespace

TEST_P(CorpusFillSample, ButtonsAndChoicesFilledAnew)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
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
        const QMap<QString, QList<Widget>> before = qpdfForm(file);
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
        for (int attempt = 0; attempt < 6; ++attempt) {
            QString script;
            for (const Fill &f : fills)
                script += "fill " + quoted(f.field) + " " + quoted(f.value) + "\n";
            ASSERT_TRUE(writeFile(dir + "/fill.txt", script.toUtf8()));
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
        const QMap<QString, QList<Widget>> after = qpdfForm(out);
        for (const Fill &f : fills) {
            ++fields;
            const QList<Widget> widgets = after.value(f.field);
            QString problem;
            if (widgets.isEmpty()) {
                problem = "gone";
            } else if (widgets.first().value != f.expected) {
                problem = "value " + widgets.first().value + ", not " + f.expected;
            } else if (widgets.first().flags != before.value(f.field).value(0).flags) {
                problem = "flags changed";
            } else if (f.expected.startsWith('/')) {
                int on = 0;
                for (const Widget &w : widgets) {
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
            for (const Widget &w : it.value())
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
