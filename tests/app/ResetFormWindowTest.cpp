// A Reset Form button clicked in the window with the hand tool: every field goes to its
// default value (/DV) as read, as other viewers reset it, not to empty or off; a save then
// writes the defaults as read and the values reset (read back by qpdf's JSON).

#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Builds a one-page PDF in memory, opens it in a real window and compares the field records before
// and after a click on its push button. Fields are found by name as indexes into the page's
// shapes, and those indexes serve for the whole run. The form is then saved under a second name,
// and qpdf's report on that file is checked apart from the window's own state.
SCRIVET_TEST_KIND("GuiResetForm", "gui oracle", 120);

using namespace windowtest;

namespace {

// A text field, a check box and a combo box, each filled with another value than its
// default, and a push button that resets the form.
QByteArray formWithResetButton()
{
    // The keys are the object numbers that the "n 0 R" references use. Fields 5 to 8 stand both in
    // /Fields and in the page's /Annots, so renumbering one means changing both lists.
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R] "
           "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 9 0 R /ZaDb 10 0 R >> >> >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
           "/Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>";
    o[4] = "<< /Length 0 >>\nstream\n\nendstream";
    o[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 250 200 270] "
           "/V (typed) /DV (default text) /DA (/Helv 12 Tf 0 g) /F 4 /P 3 0 R >>";
    // The default is the on state and the current value is off, so a reset that merely cleared the
    // box would leave it unchecked and be noticed.
    o[6] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [20 200 38 218] "
           "/V /Off /DV /Yes /AS /Off /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) >> /F 4 "
           "/P 3 0 R >>";
    // 131072 is 2^17, the combo flag of a choice field. The default, Red, is the first entry of
    // /Opt and the current value, Blue, the last, so a reset moves the index from 2 to 0.
    o[7] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (colour) "
           "/Rect [20 150 150 170] /Opt [(Red) (Green) (Blue)] /V (Blue) /DV (Red) "
           "/DA (/Helv 10 Tf 0 g) /F 4 /P 3 0 R >>";
    // 65536 is 2^16, the push button flag. The action names no /Fields, which in PDF means that it
    // resets the whole form.
    o[8] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (reset) "
           "/Rect [20 50 120 80] /MK << /CA (Reset) /BG [0.8 0.8 0.8] >> "
           "/A << /S /ResetForm >> /F 4 /P 3 0 R >>";
    o[9] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    o[10] = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Returns the index of the first annotation shape with this field name, or -1. The annotation test
// comes first, so m_annot is read only for annotation shapes.
int shapeOfField(const DocPage *page, const QString &name)
{
    for (int i = 0; i < page->shapes.size(); ++i) {
        if (page->shapes.at(i).m_isAnnotation && page->shapes.at(i).m_annot->fieldName == name)
            return i;
    }
    return -1;
}

} // namespace

TEST(GuiResetForm, ResetButtonSetsEveryFieldToItsDefault)
{
    REQUIRE_TOOL("qpdf");
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "form.pdf", formWithResetButton());
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(700, 500);
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    QMetaObject::invokeMethod(window.form()->actionLock_Fields, "trigger");
    DocPage *page = doc->page(0);
    const int text = shapeOfField(page, "name"), box = shapeOfField(page, "agree");
    const int combo = shapeOfField(page, "colour"), button = shapeOfField(page, "reset");
    // A missing field gives -1, which must stop the test before it is used as an index below.
    ASSERT_TRUE(text >= 0 && box >= 0 && combo >= 0 && button >= 0);
    // Looks the shape up at each call, so the same index reads the state before and after the
    // click.
    const auto record
        = [&](int i) -> const pdf_annot_props_t & { return page->shapes.at(i).m_annot; };
    // The starting values must differ from the defaults, or the checks after the click would pass
    // without a reset.
    EXPECT_EQ(record(text).value, "typed");
    EXPECT_FALSE(record(box).checked);
    EXPECT_EQ(record(combo).value, "Blue");

    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier,
                      page->shapes.at(button).m_hitRect.center());
    QApplication::processEvents();
    EXPECT_EQ(record(text).value, "default text");
    EXPECT_TRUE(record(box).checked);
    EXPECT_EQ(record(combo).value, "Red");
    EXPECT_EQ(record(combo).selectedIndex, 0);

    // Saved: the values reset, the defaults as read.
    const QString saved = dir.filePath("saved.pdf");
    // The name has to be in place before Save As is triggered, which asks for it.
    shell.dialogs->saveNames = {saved};
    QMetaObject::invokeMethod(window.form()->actionSave_As, "trigger");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(saved); }))
        << shell.dialogs->messages.join('\n').toStdString();
    const testsupport::ToolResult json
        = testsupport::runTool("qpdf", {"--json", "--json-key=acroform", saved});
    ASSERT_EQ(json.exitCode, 0) << json.err.constData();
    // Missing keys give an empty array here, so unexpected output fails the comparisons below
    // instead of crashing.
    const QJsonArray fields
        = QJsonDocument::fromJson(json.out).object()["acroform"].toObject()["fields"].toArray();
    QMap<QString, QPair<QString, QString>> values;
    for (const QJsonValue &f : fields) {
        const QJsonObject o = f.toObject();
        values.insert(
            o["fullname"].toString(),
            {o["value"].toVariant().toString(), o["defaultvalue"].toVariant().toString()});
    }
    // qpdf writes text strings with a "u:" prefix, while names such as /Yes keep their slash.
    EXPECT_EQ(values.value("name"),
              qMakePair(QString("u:default text"), QString("u:default text")));
    EXPECT_EQ(values.value("agree"), qMakePair(QString("/Yes"), QString("/Yes")));
    EXPECT_EQ(values.value("colour"), qMakePair(QString("u:Red"), QString("u:Red")));
}
