// scrivet-probe edit's fill verb, which fills form fields as a user does with the mouse while
// fields are locked. Every fillable field of two corpus forms is filled anew and the saved
// file is read by qpdf: the values as filled, each switched group's other buttons off,
// untouched fields as they were; pdftotext and pdftoppm read the drawn fields; filling then
// undoing each step saves the input's values.

#include "model/FillCheck.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace fillcheck;

SCRIVET_TEST_KIND("ProbeEditFill", "oracle corpus gui", 300);

TEST(ProbeEditFill, EveryFieldOfTwoFormsFilledAnew)
{
    REQUIRE_CORPUS();
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdftoppm");
    for (const char *name : {"qpdf/field-types.pdf", "qpdf/form-empty-from-odt.pdf"}) {
        SCOPED_TRACE(name);
        const QString file = corpusDir() + "/pdf/" + name;
        const ToolResult listed = runProbe({"fields", file});
        ASSERT_EQ(listed.exitCode, 0) << listed.err.constData();
        const QList<Fill> fills = newValues(listed.out);
        ASSERT_GE(fills.size(), 4);
        const QString dir = tempDir();
        const QString script = fillScript(fills);
        const QString undo = QString("undo\n").repeated(fills.size());
        ASSERT_TRUE(writeFile(dir + "/fill.txt", script.toUtf8()));
        ASSERT_TRUE(writeFile(dir + "/undo.txt", (script + undo).toUtf8()));
        const ToolResult r = runProbe({"edit", file, dir + "/out.pdf", dir + "/fill.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const ToolResult check = runTool("qpdf", {"--check", dir + "/out.pdf"});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData();

        const QMap<QString, QList<QpdfWidget>> before = qpdfForm(file);
        const QMap<QString, QList<QpdfWidget>> after = qpdfForm(dir + "/out.pdf");
        for (const Fill &f : fills) {
            const QList<QpdfWidget> widgets = after.value(f.field);
            ASSERT_FALSE(widgets.isEmpty()) << qPrintable(f.field);
            EXPECT_EQ(widgets.first().value, f.expected) << qPrintable(f.field);
            if (f.expected.startsWith('/')) {
                int on = 0;
                for (const QpdfWidget &w : widgets) {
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

        // Drawn as filled: pdftotext reads each text in its box, pdftoppm draws each
        // switched button anew.
        const QMap<QString, QString> drawn = drawnProblems(file, dir + "/out.pdf", fills);
        for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
            ADD_FAILURE() << qPrintable(it.key()) << ": " << qPrintable(it.value());

        // Every step undone: the input's values.
        const ToolResult u = runProbe({"edit", file, dir + "/undone.pdf", dir + "/undo.txt"});
        ASSERT_EQ(u.exitCode, 0) << u.err.constData();
        const QMap<QString, QList<QpdfWidget>> undone = qpdfForm(dir + "/undone.pdf");
        for (const Fill &f : fills) {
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

// A radio group whose file shows every button on while the field's value names the second:
// a save keeps that value (it was the last button on).
TEST(ProbeEditFill, GroupWithSeveralButtonsOnKeepsItsValue)
{
    REQUIRE_TOOL("qpdf");
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
                 " /Annots [6 0 R 7 0 R 8 0 R] >>";
    objects[4] = "<< /Length 0 >>\nstream\n\nendstream";
    objects[5] = "<< /FT /Btn /Ff 49152 /T (r1) /V /2 /Kids [6 0 R 7 0 R 8 0 R] >>";
    for (int i = 0; i < 3; ++i) {
        const QByteArray state = QByteArray::number(i + 1);
        objects[6 + i] = "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /F 4 /Rect ["
            + QByteArray::number(20 + 40 * i) + " 100 " + QByteArray::number(36 + 40 * i)
            + " 116] /AS /" + state + " /AP << /N << /" + state + " 9 0 R /Off 10 0 R >> >> >>";
    }
    objects[9] = "<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Length 18 >>\n"
                 "stream\n0 0 16 16 re f\n\nendstream";
    objects[10] = "<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Length 0 >>\n"
                  "stream\n\nendstream";
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/group.pdf", pdffixture::build(objects, "/Root 1 0 R")));
    ASSERT_EQ(qpdfForm(dir + "/group.pdf").value("r1").value(0).value, "/2");
    ASSERT_TRUE(writeFile(dir + "/none.txt", ""));
    const ToolResult r
        = runProbe({"edit", dir + "/group.pdf", dir + "/out.pdf", dir + "/none.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QpdfWidget> widgets = qpdfForm(dir + "/out.pdf").value("r1");
    ASSERT_EQ(widgets.size(), 3);
    for (const QpdfWidget &w : widgets)
        EXPECT_EQ(w.value, "/2");
}

// A radio group whose buttons name no on state but by the one shown, saved with its page
// never read: the page is built again for writing after its buttons were registered, and
// the group keeps the button that is on. The group was read without a value and a plain save
// keeps its nodes as read, so it stays without one.
TEST(ProbeEditFill, UnreadGroupWithoutExportValuesKeepsItsValue)
{
    REQUIRE_TOOL("qpdf");
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
                 " /Annots [6 0 R 7 0 R] >>";
    objects[4] = "<< /Length 0 >>\nstream\n\nendstream";
    objects[5] = "<< /FT /Btn /Ff 49152 /T (g) /Kids [6 0 R 7 0 R] >>";
    objects[6] = "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /F 4 /Rect [20 100 36 116]"
                 " /AS /g >>";
    objects[7] = "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /F 4 /Rect [60 100 76 116]"
                 " /AS /Off >>";
    const QString dir = tempDir();
    ASSERT_TRUE(writeFile(dir + "/group.pdf", pdffixture::build(objects, "/Root 1 0 R")));
    const ToolResult r = runProbe({"save", dir + "/group.pdf", dir + "/out.pdf"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QpdfWidget> widgets = qpdfForm(dir + "/out.pdf").value("g");
    ASSERT_EQ(widgets.size(), 2);
    EXPECT_EQ(widgets.first().value, qpdfForm(dir + "/group.pdf").value("g").first().value);
    EXPECT_EQ(widgets.first().state, "/g");
    EXPECT_EQ(widgets.last().state, "/Off");
}
