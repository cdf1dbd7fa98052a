// The field-properties and note verbs of `scrivet-probe edit` (the real dialogs and popup
// windows driven as a user drives them), checked with qpdf and pikepdf: what other readers
// find in the saved file.
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// Runs `scrivet-probe edit` with small command scripts on corpus PDFs and checks the results with
// outside tools, so a mistake shared by the program's own writer and reader cannot hide. Every
// test first makes sure of the corpus file and the tools, then writes a script, runs the probe,
// and reads the output back as JSON: form fields through qpdf, raw annotation dictionaries through
// a pikepdf script. Good commands run together in one script, while bad ones run one by one, since
// a run has a single exit code. Work files go into a folder per test under the temporary
// directory.
SCRIVET_TEST_KIND("FormsProbeOracle", "oracle", 240);

namespace {

using namespace testsupport;

// Prefers the system interpreter, where a distribution's pikepdf package is installed, over
// whichever python3 comes first in PATH.
QString python()
{
    return QFileInfo::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : "python3";
}

// What is missing of the corpus file and the tools; empty when all is there.
std::string missingFor(const QString &file, QString *path)
{
    *path = corpusDir().isEmpty() ? QString() : corpusDir() + "/pdf/qpdf/" + file;
    // Collects the gaps instead of stopping at the first, so one message names everything that has
    // to be installed.
    QStringList missing;
    // An empty path means that no corpus directory is known; it is tested before the file system
    // is asked.
    if (path->isEmpty() || !QFileInfo::exists(*path))
        missing << "corpus file " + file;
    if (!haveTool("qpdf"))
        missing << "qpdf";
    // Importing the module is the real test: python3 may be present without pikepdf.
    if (runTool(python(), {"-c", "import pikepdf"}, {}, 30000).exitCode != 0)
        missing << "python3-pikepdf";
    return missing.isEmpty() ? std::string() : "missing: " + missing.join(", ").toStdString();
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in
// and have to end the test body itself. Under CI a missing tool is a failure, so the checks cannot
// drop out unnoticed; elsewhere the test is skipped. The do-while keeps the local name to itself
// and makes the macro one statement.
#define REQUIRE_READY(file, path)                                                                  \
    do {                                                                                           \
        const std::string missing = missingFor(file, path);                                        \
        if (!missing.empty()) {                                                                    \
            if (underCi())                                                                         \
                FAIL() << missing;                                                                 \
            GTEST_SKIP() << missing;                                                               \
        }                                                                                          \
    } while (false)

// Every annotation of the file as pikepdf reads it, in page order.
QJsonArray pikepdfAnnotations(const QString &pdf)
{
    // Keys are read from the annotation dictionary itself, with no walk up to /Parent, so a
    // field's /T and /MaxLen turn up here when field and widget are one dictionary. An absent key
    // becomes JSON null, which Qt later reads as an empty string or 0. Page numbers start at 1,
    // and the keys under AA keep their slash, as in "/Fo".
    const char *script = R"(
import json, sys, pikepdf
def text(v):
    return None if v is None else str(v)
out = []
with pikepdf.open(sys.argv[1]) as p:
    for n, page in enumerate(p.pages):
        for a in page.get('/Annots', []):
            aa = a.get('/AA')
            act = a.get('/A')
            out.append({'page': n + 1, 'subtype': text(a.get('/Subtype')),
                        'T': text(a.get('/T')), 'Contents': text(a.get('/Contents')),
                        'Subj': text(a.get('/Subj')),
                        'CA': None if a.get('/CA') is None else float(a.get('/CA')),
                        'M': text(a.get('/M')), 'MaxLen': None if a.get('/MaxLen') is None
                        else int(a.get('/MaxLen')),
                        'A': None if act is None else {'S': text(act.get('/S')),
                             'URI': text(act.get('/URI')), 'JS': text(act.get('/JS'))},
                        'AA': None if aa is None else {k: {'S': text(v.get('/S')),
                             'JS': text(v.get('/JS'))} for k, v in aa.items()}})
print(json.dumps(out))
)";
    const ToolResult r = runTool(python(), {"-c", script, pdf}, {}, 60000);
    // Not fatal: after a failed run the output does not parse, the array comes back empty, and the
    // caller's own checks fail as well.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).array();
}

// The fields of qpdf's AcroForm view by full name (the first widget of each).
QMap<QString, QJsonObject> qpdfFields(const QString &pdf)
{
    // Output that cannot be parsed gives an empty map, so a lookup then yields an empty object
    // with flags 0.
    const ToolResult r = runTool("qpdf", {"--json=2", "--json-key=acroform", pdf});
    QMap<QString, QJsonObject> out;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(r.out).object()["acroform"].toObject()["fields"].toArray()) {
        const QJsonObject o = v.toObject();
        // A radio group is listed once per button under the same full name; the first entry stands
        // for the group.
        if (!out.contains(o["fullname"].toString()))
            out.insert(o["fullname"].toString(), o);
    }
    return out;
}

// Finds the first annotation whose /T matches. That key holds the field name on a form widget and
// the author on a note, so both kinds of test use this lookup. With no match the object is empty
// and its values read as "" or 0.
QJsonObject byTitle(const QJsonArray &annots, const QString &title)
{
    for (const QJsonValue &v : annots)
        if (v.toObject()["T"].toString() == title)
            return v.toObject();
    return {};
}

// Creates the folder first, since both the script and, in these tests, the output file go there.
// The script is always s.txt, so a later call with the same folder overwrites it; the calls have
// to run one after another.
ToolResult edit(const QString &in, const QString &out, const QString &dir, const QByteArray &script)
{
    QDir().mkpath(dir);
    writeFile(dir + "/s.txt", script);
    return runProbe({"edit", in, out, dir + "/s.txt"});
}

// Sets flags on a text field, a radio group, a check box, a combo box and a list in one run and
// compares the whole flag word, so a bit lost or added by accident shows up too.
TEST(FormsProbeOracle, FieldFlagsPerKindAsQpdfReadsThem)
{
    QString in;
    REQUIRE_READY("field-types.pdf", &in);
    const QString dir = tempDir() + "/fieldflags";
    const QString out = dir + "/out.pdf";
    const ToolResult r = edit(in, out, dir,
                              "set-field-flags text required,multiline\n"
                              "set-field-flags r1 readonly\n"
                              "set-field-flags checkbox1 required\n"
                              "set-field-flags combodrop1 sort,commit\n"
                              "set-field-flags list1 multiselect\n"
                              "set-field-flags text2 comb=5\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // qpdf also exits with a nonzero code for mere warnings, so 0 means that it found nothing to
    // complain about.
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    const QMap<QString, QJsonObject> fields = qpdfFields(out);
    // The input's own flags are the yardstick for the fields that the script leaves alone.
    const QMap<QString, QJsonObject> before = qpdfFields(in);
    // Whole words, not single bits. For "text", Required 0x2 and Multiline 0x1000 join 0xC00000
    // (no spell check, no scrolling), giving 0xC01002. For "combodrop1", Combo 0x20000, Sort
    // 0x80000 and commit at once 0x4000000 add up to 0x40A0000. For "text2", Comb 0x1000000 joins
    // 0xC00000, giving 0x1C00000.
    const QList<std::pair<const char *, int>> expected = {
        {"text", 0xC01002},
        // NoToggleToOff of the radio group stays; ReadOnly joins it.
        {"r1", 0xC001},
        {"checkbox1", 0x2},
        {"combodrop1", 0x40A0000},
        {"list1", 0x600000},
        {"text2", 0x1C00000},
        // Untouched fields keep their flags.
        {"r2", before["r2"]["fieldflags"].toInt()},
        {"drop1", before["drop1"]["fieldflags"].toInt()},
    };
    for (const auto &[name, flags] : expected)
        EXPECT_EQ(fields[name]["fieldflags"].toInt(), flags) << name;
    // The comb flag says nothing about the number of cells; the 5 of "comb=5" is stored apart as
    // /MaxLen.
    EXPECT_EQ(byTitle(pikepdfAnnotations(out), "text2")["MaxLen"].toInt(), 5);

    // A box a field does not have, or one the others disable, fails the line.
    for (const QByteArray &bad : {QByteArray("set-field-flags checkbox1 multiline\n"),
                                  QByteArray("set-field-flags text password,multiline\n"),
                                  QByteArray("set-field-flags nosuch readonly\n"),
                                  QByteArray("set-field-flags text bold\n")}) {
        // One run per bad line, so that each has to fail by itself.
        const ToolResult f = edit(in, "-", dir, bad);
        EXPECT_NE(f.exitCode, 0) << bad.constData();
    }
}

// Checks a tooltip, a rename and two actions. The values hold a non-ASCII letter and angle
// brackets, which must reach the file as typed, neither escaped as markup nor changed in encoding.
TEST(FormsProbeOracle, FieldPropertiesAndActions)
{
    QString in;
    REQUIRE_READY("field-types.pdf", &in);
    const QString dir = tempDir() + "/fieldprop";
    const QString out = dir + "/out.pdf";
    const ToolResult r = edit(in, out, dir,
                              "field-prop text tooltip \"Tip ü <b>\"\n"
                              "field-prop list1 name \"Liste 1\"\n"
                              "add-action text A URI https://example.org/ü\n"
                              "add-action text2 Fo JavaScript \"app.alert(1)\"\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(runTool("qpdf", {"--check", out}).exitCode, 0);
    const QMap<QString, QJsonObject> fields = qpdfFields(out);
    EXPECT_EQ(fields["text"]["alternativename"].toString(), "Tip ü <b>");
    // Both halves are needed: the new name alone could also come from a copy beside the old field.
    EXPECT_TRUE(fields.contains("Liste 1"));
    EXPECT_FALSE(fields.contains("list1"));
    const QJsonArray annots = pikepdfAnnotations(out);
    const QJsonObject text = byTitle(annots, "text");
    // The trigger "A" ends up as the widget's own /A entry, whereas "Fo" goes into the /AA
    // dictionary under its own key.
    const QJsonObject a = text["A"].toObject();
    EXPECT_EQ(a["S"].toString(), "/URI");
    EXPECT_EQ(a["URI"].toString(), "https://example.org/ü");
    const QJsonObject fo = byTitle(annots, "text2")["AA"].toObject()["/Fo"].toObject();
    EXPECT_EQ(fo["JS"].toString(), "app.alert(1)");

    // A default value for a check box, an unknown property, an unknown trigger and an action the
    // command does not take.
    for (const QByteArray &bad :
         {QByteArray("field-prop checkbox1 default x\n"), QByteArray("field-prop text colour x\n"),
          QByteArray("add-action text Q URI x\n"), QByteArray("add-action text A Print\n")}) {
        const ToolResult f = edit(in, "-", dir, bad);
        EXPECT_NE(f.exitCode, 0) << bad.constData();
    }
}

// Edits an existing note, repeats an edit that changes nothing, and adds a new note, starting from
// the same input file each time, so no step depends on the result of another.
TEST(FormsProbeOracle, NotesAddedAndEditedAsPikepdfReadsThem)
{
    QString in;
    REQUIRE_READY("comment-annotation.pdf", &in);
    const QString dir = tempDir() + "/notes";
    // The note's annotation number as `fields` gives it.
    const ToolResult listed = runProbe({"fields", in});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // Stays -1 when no annotation matches, which the assertion after the loop turns into a stop
    // before the number gets into a script.
    int annot = -1;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(listed.out).object()["annotations"].toArray()) {
        const QJsonObject o = v.toObject();
        if (o["annot"].toInt() >= 0 && o["contents"].toString() == "Salad") {
            annot = o["annot"].toInt();
            break;
        }
    }
    ASSERT_GE(annot, 0) << listed.out.constData();
    // The date before the edit. It must not be empty, or the later check that the date has changed
    // would prove nothing.
    const QJsonObject salad = byTitle(pikepdfAnnotations(in), "Jay Berkenbilt");
    ASSERT_FALSE(salad["M"].toString().isEmpty());
    // What a save without edits keeps (the file's /Popup annotation goes with its note).
    const QString plain = dir + "/plain.pdf";
    // A script with just a comment line saves without editing. Counts are compared with this file
    // and not with the input, because saving alone can change the number of annotations.
    ASSERT_EQ(edit(in, plain, dir, "# nothing\n").exitCode, 0);
    const QJsonArray original = pikepdfAnnotations(plain);

    const QString edited = dir + "/edited.pdf";
    ToolResult r = edit(in, edited, dir,
                        QString("edit-note 1 %1 Changed text --author \"Ann <a@b.org>\" "
                                "--subject Subj --opacity 0.5 --color #ff0000\n")
                            .arg(annot)
                            .toUtf8());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonArray annots = pikepdfAnnotations(edited);
    EXPECT_EQ(annots.size(), original.size());
    // Looking the note up by its new author also proves that the author was stored; otherwise the
    // object is empty and the checks below fail.
    QJsonObject note = byTitle(annots, "Ann <a@b.org>");
    EXPECT_EQ(note["subtype"].toString(), "/Text");
    EXPECT_EQ(note["Contents"].toString(), "Changed text");
    EXPECT_EQ(note["Subj"].toString(), "Subj");
    // 0.5 has an exact binary form, so it survives the trip through the file and JSON unchanged.
    EXPECT_DOUBLE_EQ(note["CA"].toDouble(), 0.5);
    EXPECT_FALSE(note["M"].toString().isEmpty());
    EXPECT_NE(note["M"].toString(), salad["M"].toString());

    // The same text once more: no change, so the date stays as the input has it.
    r = edit(in, dir + "/same.pdf", dir, QString("edit-note 1 %1 Salad\n").arg(annot).toUtf8());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The probe's own report is the witness here: no page counts as edited.
    EXPECT_TRUE(r.out.contains("edited pages=0")) << r.out.constData();

    const QString added = dir + "/added.pdf";
    r = edit(in, added, dir, "add-note 1 100 120 Neue Notiz ü\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(runTool("qpdf", {"--check", added}).exitCode, 0);
    annots = pikepdfAnnotations(added);
    int texts = 0, before = 0;
    QJsonObject fresh;
    // Counts /Text annotations instead of comparing array sizes, so a /Popup written along with
    // the new note would not disturb the sum.
    for (const QJsonValue &v : annots) {
        if (v.toObject()["subtype"].toString() == "/Text") {
            ++texts;
            if (v.toObject()["Contents"].toString() == "Neue Notiz ü")
                fresh = v.toObject();
        }
    }
    for (const QJsonValue &v : original)
        before += v.toObject()["subtype"].toString() == "/Text" ? 1 : 0;
    EXPECT_EQ(texts, before + 1);
    EXPECT_EQ(fresh["Subj"].toString(), "Sticky Note");
    EXPECT_FALSE(fresh["M"].toString().isEmpty());

    // An unknown option, an opacity above 1, an annotation number the page does not have, and a
    // position left of the page.
    for (const QByteArray &bad :
         {QString("edit-note 1 %1 x --colour #ff0000\n").arg(annot).toUtf8(),
          QString("edit-note 1 %1 x --opacity 2\n").arg(annot).toUtf8(),
          QByteArray("edit-note 1 9999 x\n"), QByteArray("add-note 1 -5 10 x\n")}) {
        const ToolResult f = edit(in, "-", dir, bad);
        EXPECT_NE(f.exitCode, 0) << bad.constData();
    }
}

} // namespace
