// The writer's actions, links, form-field widgets, field appearances and markup annotations:
// the bytes of the edge cases, and a document of every kind written through the writer and
// read back by our loader (scrivet-probe fields), qpdf, pikepdf and pdftoppm.

#include "graphics/sys_font_list.h"
#include "support/TestSupport.h"
#include "writer/QPDFWriter.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

using namespace testsupport;

SCRIVET_TEST_KIND("AnnotWriter", "unit gui", 120);
SCRIVET_TEST_KIND("AnnotWriterOracle", "oracle gui", 300);

namespace {

QApplication *g_app = nullptr;

class AppEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (g_app && QApplication::instance() == g_app)
            delete g_app;
        g_app = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment
    = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

void ensureApp()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_writer";
    static char *argv[] = {name, nullptr};
    g_app = new QApplication(argc, argv);
}

// A writer over a fresh file with `pages` letter pages begun (the last one open); with
// beginPages false the caller begins them.
struct Writer
{
    explicit Writer(int pages = 1, bool signing = false, bool acroForm = true,
                    bool beginPages = true, bool outlines = false)
    {
        ensureApp();
        static int serial = 0;
        path = tempDir() + QString("/annot%1.pdf").arg(++serial);
        static SysFontList fonts;
        if (fonts.isEmpty())
            addApplicationFonts(binDir(), fonts);
        w = std::make_unique<QPDFWriter>(path, pages, signing, binDir(), &fonts);
        w->begin(acroForm, outlines, false);
        for (int i = 0; beginPages && i < pages; ++i)
            w->newPage({0, 0, 612, 792}, {0, 0, 612, 792});
    }
    // Bytes written since mark().
    void mark() { start = w->m_byteCount; }
    QByteArray finish()
    {
        EXPECT_TRUE(w->close()) << qPrintable(w->errorText());
        w.reset();
        return readPdf(path);
    }
    QString path;
    std::unique_ptr<QPDFWriter> w;
    qint64 start = 0;
};

pdf_action_t action(const QString &kind, const QString &trigger)
{
    pdf_action_t a;
    a.kind = kind;
    a.trigger = trigger;
    return a;
}

pdf_annot_props_t field(int kind, const QString &name, const QRectF &rect)
{
    pdf_annot_props_t r;
    r.kind = kind;
    r.fieldName = name;
    r.rect = rect;
    r.fieldFlags = 0;
    r.backgroundColor = QColor(Qt::white);
    r.borderColor = QColor(Qt::black);
    return r;
}

} // namespace

TEST(AnnotWriter, ActionObjectsAndEntries)
{
    struct Case
    {
        const char *name;
        QVector<pdf_action_t> actions;
        QByteArray entries; // with %1 for the first object number
        QList<QByteArray> written; // with %1 as above, %p the page objects
    };
    pdf_action_t uri = action("URI", "A");
    uri.uri = "http://x/a(b)c\\d";
    pdf_action_t goTo = action("GoTo", "A");
    goTo.page = 2;
    goTo.left = 10;
    goTo.top = 100;
    goTo.zoom = 150;
    pdf_action_t away = goTo;
    away.page = 7;
    pdf_action_t hide = action("Hide", "A");
    pdf_action_t submit = action("SubmitForm", "A");
    submit.fields = {"a"};
    submit.file = "http://s";
    const QList<Case> cases = {
        {"uri escaped",
         {uri},
         "/A %1 0 R\n",
         {"<</Type /Action/S /URI/URI(http://x/a\\(b\\)c\\\\d)>>"}},
        {"chain",
         {uri, uri, action("URI", "E")},
         "/A %1 0 R/AA %4 0 R\n",
         {"/Next %2 0 R>>", "<</E %3 0 R>>"}},
        {"goto to a page of another height",
         {goTo},
         "/A %1 0 R\n",
         {"/D [ %p2 0 R /XYZ 10 400 1.500000 ]"}},
        {"goto outside the written pages", {away}, "", {}},
        {"hide without fields", {hide}, "/A %1 0 R\n", {"/H false /T[]"}},
        {"submit keeps its fields", {submit}, "/A %1 0 R\n", {"/Fields [(\\376\\377\\000a)]"}},
        {"unknown trigger", {action("URI", "U")}, "\n", {}},
        {"empty", {}, "", {}},
    };
    for (const Case &c : cases) {
        Writer doc(2);
        doc.w->setDestinationPages(0, {792, 500});
        const int first = doc.w->m_nextObject;
        const QByteArray page2 = QByteArray::number(doc.w->m_pageObjects.at(1));
        const auto fill = [&](QByteArray t) {
            for (int i = 1; i <= 4; ++i)
                t.replace(QByteArray("%") + QByteArray::number(i),
                          QByteArray::number(first + i - 1));
            t.replace("%p2", page2);
            return t;
        };
        QVector<pdf_action_t> actions = c.actions;
        for (int i = 0; i < actions.size(); ++i)
            actions[i].id = 40 + i;
        QString entries;
        doc.mark();
        doc.w->writeAdditionalActions(entries, actions);
        const QByteArray file = doc.finish();
        EXPECT_EQ(entries.toLatin1(), fill(c.entries)) << c.name;
        for (const QByteArray &t : c.written)
            EXPECT_TRUE(file.contains(fill(t))) << c.name << ": " << fill(t).constData();
        for (int i = 0; i < actions.size(); ++i)
            EXPECT_EQ(actions.at(i).id, 40 + i) << c.name << ": the editors' ids stay";
        if (QString(c.name) == "goto outside the written pages") {
            EXPECT_FALSE(file.contains("/S /GoTo")) << c.name;
        }
    }
}

TEST(AnnotWriter, LoneActionGoesInlineIntoItsOwner)
{
    // With the owner's number, a lone /A action is a direct dictionary; a chain, or the
    // actions of other triggers, stay objects (numbered from %1 on).
    pdf_action_t uri = action("URI", "A");
    uri.uri = "http://x/(a)";
    const struct
    {
        const char *name;
        QVector<pdf_action_t> actions;
        QByteArray entries;
    } cases[] = {
        {"lone uri", {uri}, "/A<</S /URI/URI(http://x/\\(a\\))>>\n"},
        {"chain stays", {uri, uri}, "/A %1 0 R\n"},
        {"lone A beside an E",
         {uri, action("URI", "E")},
         "/A<</S /URI/URI(http://x/\\(a\\))>>/AA %2 0 R\n"},
    };
    for (const auto &c : cases) {
        Writer doc(1);
        const int owner = doc.w->m_nextObject++;
        const int first = doc.w->m_nextObject;
        QVector<pdf_action_t> actions = c.actions;
        QString entries;
        doc.w->writeAdditionalActions(entries, actions, owner);
        QByteArray expected = c.entries;
        expected.replace("%1", QByteArray::number(first));
        expected.replace("%2", QByteArray::number(first + 1));
        EXPECT_EQ(entries.toLatin1(), expected) << c.name;
        // Every number taken is written: the owner here by hand, as its caller does.
        doc.w->beginObject(owner, true);
        doc.w->writeRaw("<<>>\nendobj\n");
        const QByteArray file = doc.finish();
        if (QString(c.name) == "lone uri") {
            EXPECT_FALSE(file.contains("/Type /Action")) << c.name;
        }
        if (haveTool("qpdf")) {
            const ToolResult check = runTool("qpdf", {"--check", doc.path});
            EXPECT_EQ(check.exitCode, 0) << c.name << check.out.constData();
        }
    }
}

TEST(AnnotWriter, WidgetBytes)
{
    // Flags by shown, printed and locked, and the check-box edge of the numbering.
    struct FlagCase
    {
        bool visible, printable, locked;
        int f;
    };
    for (const FlagCase &c : {FlagCase {true, true, false, 4}, FlagCase {true, false, false, 0},
                              FlagCase {false, true, false, 36}, FlagCase {false, false, false, 6},
                              FlagCase {true, true, true, 132}}) {
        pdf_annot_props_t r = field(1, "t", QRectF(72, 92, 100, 20));
        r.visible = c.visible;
        r.printable = c.printable;
        r.locked = c.locked;
        Writer doc;
        EXPECT_EQ(doc.w->widgetFlags(r, true), c.f);
    }

    Writer doc;
    pdf_annot_props_t box = field(3, "Agree", QRectF(72, 92, 100, 20));
    box.exportValue = "Yes";
    box.checked = true;
    box.defaultValue = "Yes"; // checked by default
    doc.w->addFieldName(box);
    // The box's /DA font (ZapfDingbats, for /DR) is written first, then the symbol font
    // readers look up as /ZaDb when they make the box anew.
    const int first = doc.w->m_nextObject + 2;
    doc.w->writeAnnotation(box);
    EXPECT_EQ(doc.w->m_formFonts.value("ZaDb"), first - 1);
    pdf_annot_props_t list = field(6, "list", QRectF(100, 200, 80, 60));
    list.optionTexts = {"a", "b"};
    list.optionValues = {"a", "b"};
    list.selectedIndex = -1;
    doc.w->writeAnnotation(list);
    pdf_annot_props_t link = field(0, "", QRectF(10, 10, 100, 20));
    link.backgroundColor = QColor(Qt::transparent);
    link.borderColor = QColor(Qt::transparent);
    link.linkBorderWidth = 1;
    doc.w->writeAnnotation(link);
    const QByteArray file = doc.finish();
    const QByteArray widget = QByteArray::number(first + 4) + " 0 obj\n";
    ASSERT_TRUE(file.contains(widget)) << "on, length, off, length, widget";
    const QByteArray body = file.mid(file.indexOf(widget));
    EXPECT_TRUE(body.contains(
        "/FT /Btn\n/Ff 0\n/F 4\n/T (\\376\\377\\000A\\000g\\000r\\000e\\000e)\n/DV /Yes /V /Yes\n"))
        << body.left(400).constData();
    EXPECT_TRUE(body.contains("/AP << /N <</Yes " + QByteArray::number(first) + " 0 R  /Off "
                              + QByteArray::number(first + 2) + " 0 R >>  >>\n/AS /Yes\n"));
    EXPECT_FALSE(file.contains("/I[")) << "nothing selected writes no /I";
    EXPECT_FALSE(file.contains("/V()")) << "nothing chosen writes no /V";
    EXPECT_TRUE(file.contains("/Border[ 0 0 1 ]"));
    EXPECT_FALSE(file.contains("/Subtype/Link/Rect[ 10 782 110 762 ]/C["));
}

// A check box still in the state it was read in keeps its /V as read, a missing one and
// one its shown state does not match included; a changed one says its new state. Its /DV is
// the default its properties set (off unless checked by default), whatever its state.
TEST(AnnotWriter, CheckBoxValueAsRead)
{
    const struct
    {
        QString value;
        bool checked;
        qint8 checkedAsRead;
        QString defaultValue;
        QByteArray entries;
    } cases[] = {
        {"", false, 0, "", "/DV /Off\n"},           {"Off", false, 0, "", "/DV /Off /V /Off\n"},
        {"Off", true, 1, "", "/DV /Off /V /Off\n"}, {"Off", true, 0, "Yes", "/DV /Yes /V /Yes\n"},
        {"", true, -1, "", "/DV /Off /V /Yes\n"},   {"Yes", false, 1, "Yes", "/DV /Yes /V /Off\n"},
    };
    for (const auto &c : cases) {
        Writer doc;
        pdf_annot_props_t box = field(3, "b", QRectF(72, 92, 20, 20));
        box.exportValue = "Yes";
        box.value = c.value;
        box.checked = c.checked;
        box.checkedAsRead = c.checkedAsRead;
        box.defaultValue = c.defaultValue;
        doc.w->addFieldName(box);
        doc.w->writeAnnotation(box);
        const QByteArray file = doc.finish();
        const QByteArray name = "/T (\\376\\377\\000b)\n";
        const qsizetype at = file.indexOf(name);
        ASSERT_GE(at, 0);
        EXPECT_EQ(file.mid(at + name.size(), c.entries.size()), c.entries)
            << c.value.toStdString() << " " << c.checked;
    }
}

TEST(AnnotWriter, NamesAndStringsAreEscaped)
{
    struct Case
    {
        QString name;
        QByteArray pdf; // the name as written
    };
    for (const Case &c : {Case {"Yes Please", "/Yes#20Please"}, Case {"a)b(#", "/a#29b#28#23"},
                          Case {QString::fromUtf8("Oui é"), "/Oui#20#c3#a9"},
                          Case {QString::fromUtf8("中"), "/#e4#b8#ad"}}) {
        Writer doc;
        pdf_annot_props_t box = field(3, "x)y", QRectF(72, 92, 20, 20));
        box.exportValue = c.name;
        box.checked = true;
        doc.w->addFieldName(box);
        doc.w->writeAnnotation(box);
        const QByteArray file = doc.finish();
        EXPECT_TRUE(file.contains("/V " + c.pdf + "\n")) << qPrintable(c.name);
        EXPECT_TRUE(file.contains("/AS " + c.pdf + "\n")) << qPrintable(c.name);
        EXPECT_TRUE(file.contains("/T (\\376\\377\\000x\\000\\)\\000y)"));
    }
}

TEST(AnnotWriter, MarkupFlagsAndDates)
{
    struct Case
    {
        const char *subtype;
        int kind;
        bool fromFile;
        quint32 annotFlags;
        bool locked;
        int f;
    };
    for (const Case &c :
         {Case {"Text", 9, false, 0, false, 28}, Case {"Text", 9, false, 0, true, 156},
          Case {"Highlight", 8, false, 0, true, 128}, Case {"Highlight", 8, true, 4, false, 4},
          Case {"Text", 9, true, 2 | 4 | 8 | 16, false, 30},
          Case {"StrikeOut", 8, true, 4 | 64 | 256, true, 132}}) {
        Writer doc;
        pdf_annot_props_t r;
        r.kind = c.kind;
        r.subtype = c.subtype;
        r.rect = QRectF(100, 100, 20, 20);
        r.flagsFromFile = c.fromFile;
        r.annotFlags = c.annotFlags;
        r.locked = c.locked;
        r.creationDate = "D:2026(01)";
        r.blendMode = "Multiply";
        doc.w->writeMarkupAnnotation(r);
        QPainterPath p;
        p.moveTo(100, 100);
        p.lineTo(120, 100);
        p.moveTo(100, 120);
        p.lineTo(120, 120);
        doc.w->drawAnnotationPath(QBrush(Qt::NoBrush), QPen(Qt::red), p, 4, false);
        doc.w->writeAnnotationAppearance();
        const QByteArray file = doc.finish();
        EXPECT_TRUE(file.contains("/F " + QByteArray::number(c.f) + "\n")) << c.subtype << c.f;
        EXPECT_TRUE(file.contains("/Rect[ 100.000000 672.000000 120.000000 692.000000 ]"));
        EXPECT_TRUE(file.contains("/CreationDate (D:2026\\(01\\)) "));
        EXPECT_TRUE(file.contains("/BM/Multiply\n"));
        // Quadrilaterals belong to text markup only; a sticky note has none.
        EXPECT_EQ(file.contains("/QuadPoints"), QByteArray(c.subtype) != "Text") << c.subtype;
    }
}

namespace {

// One field of each kind: a text field, a check box whose name and export value need
// escaping, the radio group "choice" (b on), a list box with nothing selected and a combo box
// without a value.
struct FormRecords
{
    FormRecords()
    {
        text = field(1, QString::fromUtf8("Name (x) é"), QRectF(72, 72, 200, 24));
        text.value = "Hello World";
        text.fontName = "Helvetica";
        text.fontSize = 12;
        box = field(3, "Ja Nein/(x)", QRectF(72, 120, 16, 16));
        box.exportValue = QString::fromUtf8("Oui é");
        box.checked = true;
        box.styleChar = "4";
        const char *values[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            radios[i] = field(4, "choice", QRectF(72 + 30 * i, 200, 16, 16));
            radios[i].fieldFlags = 0xC000;
            radios[i].exportValue = values[i];
            radios[i].checked = i == 1;
            radios[i].styleChar = "l";
        }
        list = field(6, "list", QRectF(300, 300, 80, 60));
        list.optionTexts = {"one", "two"};
        list.optionValues = {"one", "two"};
        list.selectedIndex = -1;
        combo = field(5, "combo", QRectF(300, 400, 80, 20));
        combo.fieldFlags = 0x20000;
        combo.optionTexts = {"Apple", "b"};
        combo.optionValues = {"a", "b"};
        combo.selectedIndex = -1;
    }
    pdf_annot_props_t text, box, radios[3], list, combo;
};

// A three-page form with every field kind, a link, markup and an attachment.
QString writeFixture(bool signing)
{
    Writer doc(3, signing);
    doc.w->setDestinationPages(0, {792, 792, 792});
    FormRecords form;
    pdf_annot_props_t &text = form.text, &box = form.box, &list = form.list, &combo = form.combo;
    pdf_annot_props_t *radios = form.radios;
    pdf_annot_props_t link = field(0, "", QRectF(72, 500, 100, 20));
    link.backgroundColor = QColor(Qt::transparent);
    pdf_action_t go = action("GoTo", "A");
    go.page = 3;
    go.top = 50;
    link.actions = {go};
    pdf_annot_props_t web = link;
    web.rect = QRectF(72, 540, 100, 20);
    pdf_action_t uri = action("URI", "A");
    uri.uri = "http://example.org/(a)";
    web.actions = {uri};

    for (pdf_annot_props_t *r : {&box, &radios[0], &radios[1], &radios[2]})
        doc.w->addFieldName(*r);
    // Every page was begun: the annotations all go on the last one, page 3.
    QPDFWriter &w = *doc.w;
    w.writeAnnotation(text);
    w.writeAnnotation(box);
    w.writeAnnotation(radios[0]);
    w.writeAnnotation(radios[1]);
    w.writeAnnotation(radios[2]);
    w.writeAnnotation(list);
    w.writeAnnotation(combo);
    w.writeAnnotation(link);
    w.writeAnnotation(web);
    pdf_annot_props_t note;
    note.kind = 9;
    note.subtype = "Text";
    note.rect = QRectF(400, 100, 20, 20);
    note.author = "Ann";
    note.contents = QString::fromUtf8("A (note) \\ é 中");
    note.backgroundColor = QColor(Qt::yellow);
    w.writeMarkupAnnotation(note);
    QPainterPath icon;
    icon.addRect(400, 100, 20, 20);
    w.drawAnnotationPath(QBrush(Qt::yellow), QPen(Qt::black), icon, 4, false);
    w.writeAnnotationAppearance();
    pdf_annot_props_t clip;
    clip.kind = 7;
    clip.subtype = "FileAttachment";
    clip.rect = QRectF(450, 100, 20, 20);
    clip.fieldName = "Paperclip";
    clip.fileName = QString::fromUtf8("notes é.txt");
    clip.fileData = "hello attachment";
    w.writeMarkupAnnotation(clip);
    w.drawAnnotationPath(QBrush(Qt::NoBrush), QPen(Qt::black), icon.translated(50, 0), 4, false);
    w.writeAnnotationAppearance();
    doc.finish();
    return doc.path;
}

struct AcroField
{
    QString value;
    QSet<QString> objects;
};

// The form's fields by full name as qpdf reads them: value and the field objects of that
// name (qpdf lists each widget; widgets of one field share their parent).
QMap<QString, AcroField> qpdfFields(const QString &path, const QString &password = {})
{
    QStringList args = {"--json=2", "--json-key=acroform", path};
    if (!password.isEmpty())
        args.prepend("--password=" + password);
    const ToolResult json = runTool("qpdf", args);
    EXPECT_EQ(json.exitCode, 0) << json.err.constData();
    QMap<QString, AcroField> out;
    const QJsonArray fields = QJsonDocument::fromJson(json.out)
                                  .object()
                                  .value("acroform")
                                  .toObject()
                                  .value("fields")
                                  .toArray();
    for (const QJsonValue &v : fields) {
        const QJsonObject o = v.toObject();
        AcroField &f = out[o.value("fullname").toString()];
        f.value = o.value("value").toVariant().toString();
        f.objects
            << (o.value("parent").isString() ? o.value("parent") : o.value("object")).toString();
    }
    return out;
}

QJsonObject probeFields(const QString &path)
{
    const ToolResult r = runProbe({"fields", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace

TEST(AnnotWriterOracle, FixtureReadsBack)
{
    const QString path = writeFixture(false);
    if (haveTool("qpdf")) {
        const ToolResult check = runTool("qpdf", {"--check", path});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
        const QMap<QString, AcroField> fields = qpdfFields(path);
        EXPECT_EQ(fields.value("choice").value, "/b");
        EXPECT_EQ(fields.value("choice").objects.size(), 1);
        EXPECT_TRUE(fields.contains(QString::fromUtf8("Name (x) é")));
        EXPECT_TRUE(fields.contains("Ja Nein/(x)"));
        EXPECT_TRUE(fields.contains("list"));
        EXPECT_EQ(fields.value("list").value, "") << "a blank list stays blank";
        EXPECT_EQ(fields.value("combo").value, "");
    } else if (underCi()) {
        FAIL() << "qpdf is missing";
    }

    const QJsonArray annots = probeFields(path).value("annotations").toArray();
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue &v : annots) {
        const QJsonObject a = v.toObject();
        byName[a.value("type").toString() + ":" + a.value("fieldName").toString()] = a;
    }
    EXPECT_EQ(annots.size(), 11) << QJsonDocument(annots).toJson().constData();
    const QJsonObject box = byName.value("CheckBox:Ja Nein/(x)");
    EXPECT_EQ(box.value("exportValue").toString(), QString::fromUtf8("Oui é"));
    EXPECT_EQ(box.value("checked").toVariant().toString(), "true");
    EXPECT_EQ(byName.value(QString::fromUtf8("TextField:Name (x) é")).value("value").toString(),
              "Hello World");
    int radios = 0;
    for (const QJsonObject &a : byName)
        radios += a.value("type").toString() == "RadioBox";
    EXPECT_GE(radios, 1);

    if (QFile::exists("/usr/bin/python3")) {
        const ToolResult dump
            = runTool("/usr/bin/python3", {sourceDir() + "/tests/writer/annots_oracle.py", path});
        ASSERT_EQ(dump.exitCode, 0) << dump.err.constData();
        const QJsonArray items
            = QJsonDocument::fromJson(dump.out).object().value("annotations").toArray();
        bool sawLink = false, sawUri = false, sawNote = false, sawFile = false;
        for (const QJsonValue &v : items) {
            const QJsonObject a = v.toObject();
            const QJsonObject act = a.value("action").toObject();
            if (act.value("S").toString() == "GoTo") {
                sawLink = true;
                EXPECT_EQ(act.value("dest").toObject().value("page").toInt(), 2);
                EXPECT_NEAR(act.value("dest").toObject().value("top").toDouble(), 50, 1);
            }
            if (act.value("S").toString() == "URI") {
                sawUri = true;
                EXPECT_EQ(act.value("URI").toString(), "http://example.org/(a)");
            }
            if (a.value("subtype").toString() == "Text") {
                sawNote = true;
                EXPECT_EQ(a.value("Contents").toString(), QString::fromUtf8("A (note) \\ é 中"));
                EXPECT_TRUE(a.value("printed").toBool());
            }
            if (a.value("subtype").toString() == "FileAttachment") {
                sawFile = true;
                EXPECT_EQ(
                    a.value("md5").toString(),
                    QCryptographicHash::hash("hello attachment", QCryptographicHash::Md5).toHex());
            }
        }
        EXPECT_TRUE(sawLink && sawUri && sawNote && sawFile) << dump.out.constData();

        // Saved encrypted: the links' inline actions hold their strings encrypted with the
        // link's own number, and read back the same.
        const QString locked = tempDir() + "/fixture-locked.pdf";
        const ToolResult save = runProbe({"save", path, locked, "--user", "U"});
        ASSERT_EQ(save.exitCode, 0) << save.err.constData();
        const ToolResult again
            = runTool("/usr/bin/python3",
                      {sourceDir() + "/tests/writer/annots_oracle.py", locked, "--password", "U"});
        ASSERT_EQ(again.exitCode, 0) << again.err.constData();
        QStringList uris;
        for (const QJsonValue &v :
             QJsonDocument::fromJson(again.out).object().value("annotations").toArray()) {
            const QJsonObject act = v.toObject().value("action").toObject();
            if (act.value("S").toString() == "URI")
                uris << act.value("URI").toString();
        }
        EXPECT_EQ(uris, QStringList {"http://example.org/(a)"}) << again.out.constData();
    } else if (underCi()) {
        FAIL() << "python3 with pikepdf is missing";
    }
}

TEST(AnnotWriterOracle, AppearancesRender)
{
    // A signing save carries our own appearances: the text field's value and the list box
    // must show in a renderer that draws appearance streams only.
    const QString path = writeFixture(true);
    if (!haveTool("pdftoppm")) {
        if (underCi())
            FAIL() << "pdftoppm is missing";
        GTEST_SKIP() << "pdftoppm is missing";
    }
    const QString base = tempDir() + "/appearance";
    const ToolResult r
        = runTool("pdftoppm", {"-r", "72", "-f", "3", "-l", "3", "-png", path, base});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QImage image(base + "-3.png");
    ASSERT_FALSE(image.isNull());
    const auto darkIn = [&image](const QRect &rect) {
        int dark = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 100;
        return dark;
    };
    // Inside the text field's frame (the border itself excluded).
    EXPECT_GT(darkIn(QRect(76, 76, 190, 16)), 20) << "the value is drawn";
    EXPECT_GT(darkIn(QRect(304, 304, 60, 40)), 10) << "the options are drawn";
    if (haveTool("pdffonts")) {
        const ToolResult fonts = runTool("pdffonts", {path});
        EXPECT_EQ(fonts.exitCode, 0);
        EXPECT_TRUE(fonts.err.isEmpty()) << fonts.err.constData();
    }
}

namespace {

// The form of FormRecords spread over three pages of different heights, with outline items
// whose actions go to a place on a page: the text field on page 1, the radio group over
// pages 2 and 3.
QString writeSpreadFixture()
{
    Writer doc(3, false, true, false, true);
    QPDFWriter &w = *doc.w;
    const QVector<double> heights = {792, 500, 600};
    w.setDestinationPages(0, heights);
    FormRecords form;
    pdf_annot_props_t &text = form.text, &box = form.box, &list = form.list, &combo = form.combo;
    pdf_annot_props_t *radios = form.radios;
    for (pdf_annot_props_t *r : {&box, &radios[0], &radios[1], &radios[2]})
        w.addFieldName(*r);

    w.newPage({0, 0, 612, float(heights[0])}, {0, 0, 612, float(heights[0])});
    w.writeAnnotation(text);
    w.newPage({0, 0, 612, float(heights[1])}, {0, 0, 612, float(heights[1])});
    w.writeAnnotation(radios[0]);
    w.writeAnnotation(radios[1]);
    w.writeAnnotation(box);
    w.newPage({0, 0, 612, float(heights[2])}, {0, 0, 612, float(heights[2])});
    w.writeAnnotation(radios[2]);
    w.writeAnnotation(list);
    w.writeAnnotation(combo);

    // Two top-level items: one goes 100 pt below the top of page 2, one to page 3.
    std::vector<outline_record_t> outlines(2);
    outlines[0].title = "To page 2";
    outlines[0].nextSibling = 1;
    pdf_action_t go = action("GoTo", "A");
    go.page = 2;
    go.top = 100;
    outlines[0].actions = {go};
    outlines[0].page = 2;
    outlines[1].title = "To page 3";
    outlines[1].previousSibling = 0;
    go.page = 3;
    go.top = 50;
    outlines[1].actions = {go};
    outlines[1].page = 3;
    w.writeOutlines(outlines);
    doc.finish();
    return doc.path;
}

// Each outline item's title with the page it goes to and the height of its destination.
QStringList qpdfOutlines(const QString &path)
{
    const ToolResult json = runTool("qpdf", {"--json=2", "--json-key=outlines", path});
    EXPECT_EQ(json.exitCode, 0) << json.err.constData();
    QStringList out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.out).object()["outlines"].toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonArray dest = o.value("dest").toArray();
        out << QString("%1 -> %2 at %3")
                   .arg(o.value("title").toString())
                   .arg(o.value("destpageposfrom1").toInt())
                   .arg(dest.size() > 3 ? dest.at(3).toDouble() : -1);
    }
    return out;
}

} // namespace

TEST(AnnotWriterOracle, FormSavedWithPagesUnread)
{
    if (!haveTool("qpdf") || !haveTool("pdftoppm")) {
        if (underCi())
            FAIL() << "qpdf or pdftoppm is missing";
        GTEST_SKIP() << "qpdf or pdftoppm is missing";
    }
    const QString in = writeSpreadFixture();
    const QStringList outlines = {"To page 2 -> 2 at 400", "To page 3 -> 3 at 550"};
    EXPECT_EQ(qpdfOutlines(in).join('\n').toStdString(), outlines.join('\n').toStdString());

    // Saved by the document with every page unread; then saved again, encrypted, and with
    // our own appearances.
    const QString out = tempDir() + "/spread-out.pdf";
    const QString again = tempDir() + "/spread-again.pdf";
    const QString locked = tempDir() + "/spread-locked.pdf";
    const QString drawn = tempDir() + "/spread-drawn.pdf";
    struct Save
    {
        QString in, out;
        QStringList options;
    };
    for (const Save &save :
         {Save {in, out, {}}, Save {out, again, {}}, Save {in, locked, {"--user", "U"}},
          Save {in, drawn, {"--appearances"}}}) {
        const ToolResult r = runProbe(QStringList {"save", save.in, save.out} + save.options);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const ToolResult check
            = runTool("qpdf",
                      save.out == locked ? QStringList {"--password=U", "--check", save.out}
                                         : QStringList {"--check", save.out});
        EXPECT_EQ(check.exitCode, 0)
            << qPrintable(save.out) << check.out.constData() << check.err.constData();
    }

    const QMap<QString, AcroField> fields = qpdfFields(out);
    EXPECT_EQ(fields.value("choice").objects.size(), 1) << "the radio group is one field";
    EXPECT_EQ(fields.value("choice").value, "/b");
    EXPECT_EQ(fields.value("Ja Nein/(x)").objects.size(), 1);
    EXPECT_EQ(fields.value("Ja Nein/(x)").value, QString::fromUtf8("/Oui é"));
    EXPECT_EQ(fields.value(QString::fromUtf8("Name (x) é")).value, "u:Hello World");
    EXPECT_EQ(fields.value("list").value, "") << "a blank list gains no value";
    EXPECT_EQ(fields.value("combo").value, "");
    EXPECT_EQ(fields.size(), 5);
    // Each item reaches its page and its top, on a page whose height differs from the last
    // page's too.
    EXPECT_EQ(qpdfOutlines(out).join('\n').toStdString(), outlines.join('\n').toStdString());

    // The encrypted save holds the plain save's values.
    const QMap<QString, AcroField> lockedFields = qpdfFields(locked, "U");
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        EXPECT_EQ(lockedFields.value(it.key()).value, it->value) << qPrintable(it.key());

    // A second save changes nothing our loader reads.
    EXPECT_EQ(runProbe({"fields", out}).out, runProbe({"fields", again}).out);

    // With our own appearances, the text field's value is drawn by a renderer that draws
    // appearance streams only.
    const QString base = tempDir() + "/spread-drawn";
    const ToolResult r
        = runTool("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-png", drawn, base});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QImage image(base + "-1.png");
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 76; y < 92; ++y)
        for (int x = 76; x < 266; ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20) << "the value is drawn";
    EXPECT_TRUE(readPdf(drawn).contains("/SigFlags 3"));
}

namespace {

SCRIVET_TEST_KIND("AnnotWriterCorpus", "corpus oracle gui", 900);

class AnnotWriterCorpus : public ::testing::TestWithParam<testsupport::CorpusShard>
{
};

} // namespace

// Every file with annotations in the sample is saved with its pages unread; what our loader
// reads from the copy equals what it reads from the file, except the differences the
// comparing script lists as intended.
TEST_P(AnnotWriterCorpus, SavedFieldsReadBackAlike)
{
    REQUIRE_CORPUS();
    if (!QFile::exists("/usr/bin/python3")) {
        if (underCi())
            FAIL() << "python3 with pikepdf is missing";
        GTEST_SKIP() << "python3 is missing";
    }
    const QString script = sourceDir() + "/tests/writer/fields_compare.py";
    int compared = 0;
    for (const QString &file : shardFiles(GetParam())) {
        const QByteArray bytes = readFile(file);
        if (!bytes.contains("/Annots") || bytes.size() > 4 * 1024 * 1024)
            continue;
        const QString dir = tempDir();
        const ToolResult in = runProbe({"fields", file});
        // Files our loader refuses (damaged, encrypted) are the loader tests' business.
        if (in.exitCode != 0)
            continue;
        const QString out = dir + "/out.pdf";
        const ToolResult save = runProbe({"save", file, out});
        // A file whose embedded files alone are encrypted is not saved without their
        // password (it would lose them): the attachment tests cover that refusal.
        if (save.exitCode != 0 && save.err.contains("attached files are encrypted"))
            continue;
        ASSERT_EQ(save.exitCode, 0) << qPrintable(file) << save.err.right(400).constData();
        const ToolResult after = runProbe({"fields", out});
        ASSERT_EQ(after.exitCode, 0) << qPrintable(file);
        ASSERT_TRUE(writeFile(dir + "/in.json", in.out));
        ASSERT_TRUE(writeFile(dir + "/out.json", after.out));
        const ToolResult cmp
            = runTool("/usr/bin/python3", {script, file, dir + "/in.json", dir + "/out.json"});
        EXPECT_EQ(cmp.exitCode, 0) << qPrintable(file) << "\n"
                                   << cmp.out.constData() << cmp.err.constData();
        ++compared;
    }
    std::cout << "compared " << compared << " files with annotations\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, AnnotWriterCorpus,
                         testing::ValuesIn(testsupport::sampledCorpusShards(2, 40)),
                         testsupport::shardName);

// New fields as the window makes them: a combo box whose value, selection index and
// appearance name the same item; a list box with several choices; a check box and two radio
// buttons whose off states draw their own shapes (a square, circles) and whose /DA names
// ZapfDingbats from /DR; a text field whose appearance holds its text in its font. Nothing
// asks readers to make appearances.
TEST(AnnotWriterOracle, NewFieldsAgreeInEveryReader)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftoppm");
    REQUIRE_TOOL("pdftotext");
    Writer doc;
    pdf_annot_props_t combo = field(5, "colour", QRectF(72, 72, 120, 20));
    combo.fieldFlags = 0x420000;
    combo.optionTexts = {"Red", "Green", "Blue"};
    combo.optionValues = combo.optionTexts;
    combo.selectedIndex = 0;
    combo.value = "Red";
    combo.exportValue = "Red";
    combo.fontName = "Helvetica";
    pdf_annot_props_t list = field(6, "db", QRectF(300, 72, 120, 80));
    list.fieldFlags = 0x200000;
    list.optionTexts = {"oracle", "db2", "mysql", "sqlServer"};
    list.optionValues = {"o", "d", "m", "s"};
    list.selectedIndices = {0, 1, 3};
    list.selectedIndex = 0;
    list.value = "oracle";
    pdf_annot_props_t text = field(1, "name", QRectF(72, 200, 200, 24));
    text.value = "Bernadette";
    text.fontName = "Helvetica";
    text.fontSize = 12;
    pdf_annot_props_t box = field(3, "agree", QRectF(72, 300, 20, 20));
    box.exportValue = "Yes";
    box.styleChar = "4";
    pdf_annot_props_t radios[2];
    for (int i = 0; i < 2; ++i) {
        radios[i] = field(4, "choice", QRectF(150 + 40 * i, 300, 20, 20));
        radios[i].fieldFlags = 0xC000;
        radios[i].exportValue = i == 0 ? "a" : "b";
        radios[i].styleChar = "l";
        radios[i].checked = i == 1;
    }
    for (pdf_annot_props_t *r : {&box, &radios[0], &radios[1]})
        doc.w->addFieldName(*r);
    for (pdf_annot_props_t *r : {&combo, &list, &text, &box, &radios[0], &radios[1]})
        doc.w->writeAnnotation(*r);
    const QByteArray file = doc.finish();
    EXPECT_FALSE(file.contains("/NeedAppearances"));
    EXPECT_TRUE(file.contains("/ZapfDingbats")) << "the buttons' font is in /DR";

    const QMap<QString, AcroField> fields = qpdfFields(doc.path);
    EXPECT_EQ(fields.value("colour").value, "u:Red");
    EXPECT_EQ(fields.value("choice").value, "/b");
    const ToolResult json = runTool("qpdf", {"--json=2", doc.path});
    const QJsonObject objects
        = QJsonDocument::fromJson(json.out).object().value("qpdf").toArray().at(1).toObject();
    int buttonsWithDA = 0;
    bool comboIndex = false, listChoices = false;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject v = it.value().toObject().value("value").toObject();
        if (v.value("/FT").toString() == "/Btn" || v.value("/Parent").isString())
            buttonsWithDA += v.value("/DA").toString().contains("/ZapfDingbats 0 Tf");
        if (v.value("/T").toString() == "u:colour")
            comboIndex = v.value("/I").toArray() == QJsonArray({0});
        if (v.value("/T").toString() == "u:db")
            listChoices = v.value("/I").toArray() == QJsonArray({0, 1, 3})
                && v.value("/V").toArray() == QJsonArray({"u:o", "u:d", "u:s"});
    }
    EXPECT_EQ(buttonsWithDA, 3);
    EXPECT_TRUE(comboIndex);
    EXPECT_TRUE(listChoices) << json.out.left(3000).constData();

    // The appearances as a reader draws them: the texts, the chosen item, the off shapes.
    const ToolResult words = runTool("pdftotext", {doc.path, "-"});
    EXPECT_TRUE(words.out.contains("Bernadette")) << words.out.constData();
    EXPECT_TRUE(words.out.contains("Red")) << words.out.constData();
    EXPECT_FALSE(words.out.contains("Blue")) << "only the chosen item is shown";
    const QString base = tempDir() + "/new-fields";
    ASSERT_EQ(runTool("pdftoppm", {"-r", "72", "-png", "-singlefile", doc.path, base}).exitCode, 0);
    const QImage image(base + ".png");
    ASSERT_FALSE(image.isNull());
    const auto dark = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    // The off check box: its square's corner is drawn; the off radio button: its circle's
    // left edge, not its rectangle's corner.
    EXPECT_TRUE(dark(72, 300) || dark(73, 301));
    EXPECT_TRUE(dark(150, 310) || dark(151, 310));
    EXPECT_FALSE(dark(151, 301));
    // The radio button that is on has its dot.
    EXPECT_TRUE(dark(200, 310));
}
