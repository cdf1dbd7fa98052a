// scrivet-probe edit's fill verb, which fills form fields as a user does with the mouse while
// fields are locked. Every fillable field of two corpus forms is filled anew and the saved
// file is read by qpdf: the values as filled, each switched group's other buttons off,
// untouched fields as they were; filling then undoing each step saves the input's values.

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

using namespace testsupport;

SCRIVET_TEST_KIND("ProbeEditFill", "oracle corpus gui", 300);

namespace {

// Text fields are filled through the page's in-place field editor.
constexpr bool kFieldEditor = true;

struct EditQpdfField
{
    QString value;
    QString state; // the widget's appearance state
    int flags = 0;
};

// qpdf's view of the form: each widget by full name and its place in qpdf's list.
QMap<QString, QList<EditQpdfField>> editQpdfForm(const QString &path)
{
    const ToolResult r = runTool("qpdf", {"--json=2", "--json-key=acroform", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QMap<QString, QList<EditQpdfField>> out;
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

struct EditFill
{
    QString field;
    QString value;
    QString expected; // qpdf's value after the fill
    QString onState; // for buttons: the widget that is on afterwards ("" none)
};

QString editQuoted(const QString &word)
{
    QString q = word;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// A new value for every field a user can fill, from our loader's view of the form.
QList<EditFill> newValues(const QString &file)
{
    const ToolResult r = runProbe({"fields", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QMap<QString, QList<QJsonObject>> byName;
    QStringList order;
    for (const QJsonValue &v : QJsonDocument::fromJson(r.out).object()["annotations"].toArray()) {
        const QJsonObject a = v.toObject();
        const int kind = a["kind"].toInt();
        if (kind < 1 || kind > 6 || kind == 2 || a["fieldName"].toString().isEmpty())
            continue;
        if (!a["visible"].toBool() || (a["fieldFlags"].toInt() & 1))
            continue;
        if (!byName.contains(a["fieldName"].toString()))
            order << a["fieldName"].toString();
        byName[a["fieldName"].toString()].append(a);
    }
    QList<EditFill> fills;
    for (const QString &name : order) {
        const QList<QJsonObject> &w = byName[name];
        const QJsonObject &a = w.first();
        EditFill f {name, {}, {}, {}};
        switch (a["kind"].toInt()) {
        case 1: {
            // Text is typed into the in-place field editor.
            if (!kFieldEditor)
                continue;
            QString text = QString::fromUtf8("Scrivet-k-ü");
            const int max = a["maxLength"].toInt();
            if (max > 0)
                text = text.left(max);
            f.value = text;
            f.expected = "u:" + text;
            break;
        }
        case 3:
        case 4: {
            // The first widget that is off goes on (a single check box that is on goes off).
            int target = -1;
            for (int k = 0; k < w.size() && target < 0; ++k)
                if (!w[k]["checked"].toBool())
                    target = k;
            if (target < 0 || (a["kind"].toInt() == 3 && w.size() == 1 && a["checked"].toBool())) {
                f.value = "off";
                f.expected = "/Off";
            } else {
                f.value = w[target]["exportValue"].toString();
                f.expected = "/" + f.value;
                f.onState = "/" + f.value;
            }
            break;
        }
        case 5:
        case 6: {
            const QJsonArray options = a["optionTexts"].toArray();
            for (const QJsonValue &o : options)
                if (o.toString() != a["value"].toString() && !o.toString().isEmpty()) {
                    f.value = o.toString();
                    break;
                }
            if (f.value.isEmpty())
                continue;
            f.expected = "u:" + f.value;
            break;
        }
        }
        fills << f;
    }
    return fills;
}

} // namespace

TEST(ProbeEditFill, EveryFieldOfTwoFormsFilledAnew)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    for (const char *name : {"qpdf/field-types.pdf", "qpdf/form-empty-from-odt.pdf"}) {
        SCOPED_TRACE(name);
        const QString file = corpusDir() + "/pdf/" + name;
        const QList<EditFill> fills = newValues(file);
        ASSERT_GE(fills.size(), 4);
        const QString dir = tempDir();
        QString script, undo;
        for (const EditFill &f : fills) {
            script += "fill " + editQuoted(f.field) + " " + editQuoted(f.value) + "\n";
            undo += "undo\n";
        }
        ASSERT_TRUE(writeFile(dir + "/fill.txt", script.toUtf8()));
        ASSERT_TRUE(writeFile(dir + "/undo.txt", (script + undo).toUtf8()));
        const ToolResult r = runProbe({"edit", file, dir + "/out.pdf", dir + "/fill.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const ToolResult check = runTool("qpdf", {"--check", dir + "/out.pdf"});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData();

        const QMap<QString, QList<EditQpdfField>> before = editQpdfForm(file);
        const QMap<QString, QList<EditQpdfField>> after = editQpdfForm(dir + "/out.pdf");
        for (const EditFill &f : fills) {
            const QList<EditQpdfField> widgets = after.value(f.field);
            ASSERT_FALSE(widgets.isEmpty()) << qPrintable(f.field);
            EXPECT_EQ(widgets.first().value, f.expected) << qPrintable(f.field);
            if (f.expected.startsWith('/')) {
                int on = 0;
                for (const EditQpdfField &w : widgets) {
                    if (w.state == "/Off")
                        continue;
                    ++on;
                    EXPECT_EQ(w.state, f.onState) << qPrintable(f.field);
                }
                EXPECT_EQ(on, f.onState.isEmpty() ? 0 : 1) << qPrintable(f.field);
            }
            EXPECT_EQ(widgets.first().flags, before.value(f.field).value(0).flags)
                << qPrintable(f.field);
        }

        // Every step undone: the input's values.
        const ToolResult u = runProbe({"edit", file, dir + "/undone.pdf", dir + "/undo.txt"});
        ASSERT_EQ(u.exitCode, 0) << u.err.constData();
        const QMap<QString, QList<EditQpdfField>> undone = editQpdfForm(dir + "/undone.pdf");
        for (const EditFill &f : fills) {
            const QString was = before.value(f.field).value(0).value;
            // A blank value and a missing one read alike to a user.
            const QString now = undone.value(f.field).value(0).value;
            const auto blank = [](const QString &v) { return v.isEmpty() || v == "u:"; };
            EXPECT_TRUE(now == was || (blank(was) && (blank(now) || now == "/Off")))
                << qPrintable(f.field) << " " << qPrintable(was) << " -> " << qPrintable(now);
        }
    }
}

TEST(ProbeEditFill, RefusedLines)
{
    REQUIRE_CORPUS();
    const QString file = corpusDir() + "/pdf/qpdf/field-types.pdf";
    const QString dir = tempDir();
    struct Case
    {
        const char *line;
        const char *error;
    };
    const Case cases[] = {
        {"fill nosuchfield x", "no field nosuchfield"},
        {"fill r1 nosuchstate", "has no state"},
        {"fill list1 nosuchrow", "has no option"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeFile(dir + "/s.txt", QByteArray(c.line) + "\n"));
        const ToolResult r = runProbe({"edit", file, "-", dir + "/s.txt"});
        EXPECT_EQ(r.exitCode, 1) << c.line;
        EXPECT_TRUE(r.err.contains(c.error)) << c.line << ": " << r.err.constData();
    }
}
