// Rough edges of the window as a user meets them, each checked on the saved file with the
// outside tools: page labels in the page box and under the thumbnails, the hyperlinks and
// outline of an XPS document, typed text that reopens in its own weight at its place, a push
// button's label where the editor drew it, a note's text in the inspector while it is typed,
// the folders the choosers start in, and the file the damaged-file message names.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/PageSpinBox.h"
#include "dialogs/ExportPageDialog.h"
#include "model/Document.h"
#include "model/edit/QPDFTextWidget.h"
#include "model/page/DocPage.h"
#include "panels/ObjectInspector.h"
#include "panels/PanelDialogs.h"
#include "panels/QAttachment.h"
#include "panels/QThumbnailsList.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"
#include "xps/XpsFixtures.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiRoughEdges", "gui oracle", 180);

using namespace windowtest;
using testsupport::runTool;

namespace {

// Eleven pages labelled i to iv, 1 to 3 and a to d.
QByteArray labelledPages()
{
    QList<QByteArray> pages;
    for (int i = 0; i < 11; ++i)
        pages << "/MediaBox [0 0 200 200]";
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 4 << /S /D >> "
           "7 << /S /a >>] >> >>";
    QByteArray kids;
    for (int i = 0; i < 11; ++i) {
        kids += QByteArray::number(3 + i) + " 0 R ";
        o[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    }
    o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 11 >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// One empty page of 300 x 200 points, with whatever annotations and catalog entries given.
QByteArray roughEdgesPage(const QByteArray &annots = QByteArray(),
                          const QMap<int, QByteArray> &more = {},
                          const QByteArray &catalogExtra = QByteArray())
{
    QMap<int, QByteArray> o = more;
    o[1] = "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200]"
        + (annots.isEmpty() ? QByteArray() : " /Annots [" + annots + "]") + " >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// pdftotext's word boxes of page 1 (top-down points), by word.
QMap<QString, QRectF> wordBoxes(const QString &pdf)
{
    const auto r = runTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    QMap<QString, QRectF> out;
    QXmlStreamReader xml(r.out);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("word")) {
            const auto at = xml.attributes();
            const QPointF topLeft(at.value("xMin").toDouble(), at.value("yMin").toDouble());
            const QPointF bottomRight(at.value("xMax").toDouble(), at.value("yMax").toDouble());
            out.insert(xml.readElementText(), QRectF(topLeft, bottomRight));
        }
    }
    return out;
}

// qpdf's JSON objects of a file, by "obj:N R" key.
QJsonObject qpdfObjects(const QString &pdf)
{
    const auto r = runTool("qpdf", {"--json=2", "--json-key=qpdf", pdf});
    const QJsonArray qpdf = QJsonDocument::fromJson(r.out).object().value("qpdf").toArray();
    return qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
}

QJsonObject objectValue(const QJsonObject &objects, const QJsonValue &reference)
{
    return objects.value("obj:" + reference.toString()).toObject().value("value").toObject();
}

// The window's open question answered by opening `file` in a shell that never asks to save.
struct RoughShell : Shell
{
    RoughShell() { dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving; }
    bool open(const QString &file)
    {
        window.show();
        window.openDocumentFile(file);
        Document *doc = window.doc();
        return waitFor([&] { return doc->pageCount() > 0 && doc->page(0)->loaded; });
    }
};

// Records the proposal the attachments panel makes for a saved file.
struct ProposalDialogs : PanelDialogs
{
    QStringList proposals;
    QString getSaveFileName(QWidget *, const QString &, const QString &proposal) override
    {
        proposals << proposal;
        return QString();
    }
};

} // namespace

// The page box and the thumbnails show the labels; typing a label goes to its page, a page
// number that is no label still goes to that page, and a label typed in other case finds it.
TEST(GuiRoughEdges, PageLabelsShowAndAreTyped)
{
    clearSettings();
    QTemporaryDir dir;
    const QString file = writeTemp(dir, "labels.pdf", labelledPages());
    RoughShell shell;
    ASSERT_TRUE(shell.open(file));
    Document *doc = shell.window.doc();
    ASSERT_EQ(doc->pageCount(), 11);
    auto *box = qobject_cast<PageSpinBox *>(shell.window.pageBox());
    ASSERT_NE(box, nullptr);
    const QStringList expected = {"i", "ii", "iii", "iv", "1", "2", "3", "a", "b", "c", "d"};
    EXPECT_EQ(box->pageLabels(), expected);
    EXPECT_EQ(box->text(), "i");
    EXPECT_EQ(shell.window.pageCountLabel()->text(), " (1 / 11)");
    QThumbnailsList *thumbnails = shell.window.findChild<QThumbnailsList *>();
    ASSERT_NE(thumbnails, nullptr);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(thumbnails->pageLabel(i), expected.at(i)) << i;

    const struct
    {
        const char *typed;
        int page; // index
        const char *shown;
    } rows[] = {{"iii", 2, "iii"}, {"2", 5, "2"}, {"9", 8, "b"}, {"C", 9, "c"}, {"iv", 3, "iv"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        QTest::keyClicks(box, row.typed);
        QTest::keyClick(box, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(doc->currentPage(), row.page);
        EXPECT_EQ(box->text(), row.shown);
    }
    EXPECT_EQ(shell.window.pageCountLabel()->text(), " (4 / 11)");
}

// An XPS document's hyperlinks are followed in the window (to a page of the document, and
// to the desktop for an address), and Save As PDF writes them as links with the outline the
// Bookmarks panel shows (qpdf reads /Annots and /Outlines back).
TEST(GuiRoughEdges, XpsLinksAndOutlineAreFollowedAndSaved)
{
    REQUIRE_TOOL("qpdf");
    clearSettings();
    QFile font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    using namespace xpsfixtures;
    const QByteArray glyphs
        = "<Glyphs FontUri=\"/f.ttf\" FontRenderingEmSize=\"24\" OriginX=\"96\" "
          "Fill=\"#FF000000\" ";
    Parts parts = documentParts(
        {glyphs
             + "OriginY=\"144\" UnicodeString=\"Go to three\" "
               "FixedPage.NavigateUri=\"../FixedDocument.fdoc#PG_3\"/>"
             + "<Canvas FixedPage.NavigateUri=\"https://example.org/x\"><Path Data=\"M 96,300 "
               "L 400,300 400,340 96,340 Z\" Fill=\"#FF00FF00\"/></Canvas>",
         glyphs + "OriginY=\"144\" UnicodeString=\"Two\"/>",
         glyphs + "OriginY=\"144\" UnicodeString=\"Three\"/>"});
    setPart(parts, "f.ttf", font.readAll());
    QByteArray fdoc = "<FixedDocument>";
    for (int i = 1; i <= 3; ++i)
        fdoc += "<PageContent Source=\"Pages/" + QByteArray::number(i)
            + ".fpage\"><PageContent.LinkTargets><LinkTarget Name=\"PG_" + QByteArray::number(i)
            + "\"/></PageContent.LinkTargets></PageContent>";
    setPart(parts, "Documents/1/FixedDocument.fdoc", fdoc + "</FixedDocument>");
    setPart(parts, "Documents/1/_rels/FixedDocument.fdoc.rels",
            "<Relationships><Relationship Type=\"http://schemas.microsoft.com/xps/2005/06/"
            "documentstructure\" Target=\"Structure/Doc.struct\"/></Relationships>");
    setPart(parts, "Documents/1/Structure/Doc.struct",
            "<DocumentStructure><DocumentStructure.Outline><DocumentOutline>"
            "<OutlineEntry OutlineLevel=\"1\" Description=\"Second\" "
            "OutlineTarget=\"../FixedDocument.fdoc#PG_2\"/>"
            "<OutlineEntry OutlineLevel=\"1\" Description=\"Third\" "
            "OutlineTarget=\"../FixedDocument.fdoc#PG_3\"/>"
            "</DocumentOutline></DocumentStructure.Outline></DocumentStructure>");
    QTemporaryDir dir;
    const QString file = dir.filePath("links.xps");
    ASSERT_TRUE(writePackage(file, parts));

    RoughShell shell;
    shell.window.resize(900, 700);
    ASSERT_TRUE(shell.open(file));
    Document *doc = shell.window.doc();
    ASSERT_EQ(doc->pageCount(), 3);
    DocPage *first = doc->page(0);
    QList<int> links;
    for (int i = 0; i < first->shapes.size(); ++i) {
        if (first->shapes.at(i).m_type == PdfShape::Link)
            links << i;
    }
    ASSERT_EQ(links.size(), 2);
    // Clicked as a reader clicks: with the Hand tool; the address opens once confirmed.
    shell.dialogs->yesAnswer = true;
    QMetaObject::invokeMethod(shell.window.form()->actionLock_Fields, "trigger");
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier,
                      first->shapes.at(links.at(1)).m_hitRect.center());
    QApplication::processEvents();
    ASSERT_EQ(shell.dialogs->opened.size(), 1);
    EXPECT_EQ(shell.dialogs->opened.at(0).toString(), "https://example.org/x");
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier,
                      first->shapes.at(links.at(0)).m_hitRect.center());
    QApplication::processEvents();
    EXPECT_EQ(doc->currentPage(), 2);
    QMetaObject::invokeMethod(shell.window.form()->actionLock_Fields, "trigger");

    const QString saved = dir.filePath("links.pdf");
    shell.dialogs->saveNames = {saved};
    QMetaObject::invokeMethod(shell.window.form()->actionSave_As, "trigger");
    ASSERT_TRUE(QFileInfo::exists(saved)) << qPrintable(shell.dialogs->messages.join('\n'));
    const QJsonObject objects = qpdfObjects(saved);
    QJsonObject catalog;
    QStringList pages;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject value = it.value().toObject().value("value").toObject();
        if (value.value("/Type").toString() == "/Catalog")
            catalog = value;
        if (value.value("/Type").toString() == "/Page")
            pages << it.key().mid(4);
    }
    ASSERT_TRUE(catalog.contains("/Outlines"));
    const QJsonObject outlines = objectValue(objects, catalog.value("/Outlines"));
    EXPECT_EQ(outlines.value("/Count").toInt(), 2);
    const QJsonObject second = objectValue(objects, outlines.value("/First"));
    EXPECT_EQ(second.value("/Title").toString(), "u:Second");
    // The first page's links: one to the third page, one to the address.
    const QJsonArray kids = objectValue(objects, catalog.value("/Pages")).value("/Kids").toArray();
    ASSERT_EQ(kids.size(), 3);
    const QJsonObject page1 = objectValue(objects, kids.at(0));
    QJsonArray annots = page1.value("/Annots").toArray();
    if (annots.isEmpty() && page1.value("/Annots").isString())
        annots = objects.value("obj:" + page1.value("/Annots").toString())
                     .toObject()
                     .value("value")
                     .toArray();
    ASSERT_EQ(annots.size(), 2);
    QStringList found;
    for (const QJsonValue &a : annots) {
        const QJsonObject annot = a.isString() ? objectValue(objects, a) : a.toObject();
        EXPECT_EQ(annot.value("/Subtype").toString(), "/Link");
        QJsonObject action = annot.value("/A").toObject();
        if (annot.value("/A").isString())
            action = objectValue(objects, annot.value("/A"));
        if (action.value("/S").toString() == "/URI")
            found << action.value("/URI").toString();
        else
            found << "page "
                    + QString::number(kids.toVariantList().indexOf(
                                          action.value("/D").toArray().at(0).toVariant())
                                      + 1);
    }
    found.sort();
    EXPECT_EQ(found, (QStringList {"page 3", "u:https://example.org/x"}));
}

// Text typed in a regular face, saved and opened again: the descriptor says regular (no
// ForceBold, a cap height below the ascent), the text shows Bold unticked, and a second save
// of the page (changed by another typed word) keeps the first words where pdftotext found
// them.
TEST(GuiRoughEdges, TypedRegularTextReopensRegularInItsPlace)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    clearSettings();
    QSettings().setValue("create_backup_file", false);
    QTemporaryDir dir;
    const QString blank = writeTemp(dir, "blank.pdf", roughEdgesPage());
    const auto typeAt = [](MainWindow &window, const QPointF &at, const QString &text) {
        DocPage *page = window.doc()->page(0);
        window.form()->actionAdd_Text->trigger();
        QTest::mouseClick(page, Qt::LeftButton, {}, (at * page->zoom).toPoint());
        if (!waitFor([&] { return page->textEditWidget != nullptr; }, 5000))
            return false;
        QTest::keyClicks(page->textEditWidget->editor(), text);
        QTest::mouseClick(page, Qt::LeftButton, {}, (QPointF(290, 190) * page->zoom).toPoint());
        return page->textEditWidget == nullptr;
    };
    const QString first = dir.filePath("first.pdf");
    {
        RoughShell shell;
        ASSERT_TRUE(shell.open(blank));
        ASSERT_TRUE(typeAt(shell.window, {40, 40}, "Plain words"));
        shell.dialogs->saveNames = {first};
        shell.window.form()->actionSave_As->trigger();
        ASSERT_TRUE(QFileInfo::exists(first));
    }
    const QString qdf = QString::fromLatin1(
        runTool("qpdf", {"--qdf", "--object-streams=disable", first, "-"}).out);
    const QRegularExpression descriptor("<<([^<>]*/Type /FontDescriptor[^<>]*)>>");
    const QRegularExpressionMatch d = descriptor.match(qdf);
    ASSERT_TRUE(d.hasMatch()) << qPrintable(qdf.left(2000));
    const auto number = [&](const char *key) {
        const QRegularExpression re(QString("/%1 (-?[0-9.]+)").arg(key));
        return re.match(d.captured(1)).captured(1).toDouble();
    };
    const int flags = int(number("Flags"));
    EXPECT_EQ(flags & (1 << 18), 0) << "no ForceBold for a regular face";
    EXPECT_EQ(flags & 32, 32) << "a Latin text face";
    EXPECT_LT(number("CapHeight"), number("Ascent"));
    EXPECT_GT(number("CapHeight"), 0.5 * number("Ascent"));
    EXPECT_LT(number("StemV"), 120);
    const QMap<QString, QRectF> before = wordBoxes(first);
    ASSERT_TRUE(before.contains("Plain") && before.contains("words"));

    const QString second = dir.filePath("second.pdf");
    {
        RoughShell shell;
        ASSERT_TRUE(shell.open(first));
        DocPage *page = shell.window.doc()->page(0);
        int typed = -1;
        for (int i = 0; i < page->shapes.size(); ++i) {
            if (page->shapes.at(i).m_type == PdfShape::Text)
                typed = i;
        }
        ASSERT_GE(typed, 0);
        EXPECT_FALSE(page->shapes.at(typed).m_bold) << "Bold unticked";
        ASSERT_TRUE(typeAt(shell.window, {40, 120}, "More"));
        shell.dialogs->saveNames = {second};
        shell.window.form()->actionSave_As->trigger();
        ASSERT_TRUE(QFileInfo::exists(second));
    }
    const QMap<QString, QRectF> after = wordBoxes(second);
    for (const QString &word : {QString("Plain"), QString("words")}) {
        ASSERT_TRUE(after.contains(word)) << qPrintable(word);
        for (const auto &[a, b] : {std::pair {before[word].left(), after[word].left()},
                                   std::pair {before[word].top(), after[word].top()},
                                   std::pair {before[word].right(), after[word].right()},
                                   std::pair {before[word].bottom(), after[word].bottom()}})
            EXPECT_NEAR(a, b, 0.01) << qPrintable(word);
    }
}

// A push button with a bevelled border, given a new label: the saved appearance is drawn in
// the /BBox it is written with (the background fills it exactly), so pdftotext finds the
// label centred in the button as the editor draws it.
TEST(GuiRoughEdges, PushButtonLabelStaysCentredWhenSaved)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("qpdf");
    clearSettings();
    QSettings().setValue("create_backup_file", false);
    QTemporaryDir dir;
    QMap<int, QByteArray> more;
    more[4] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) "
              "/Rect [50 121 146 150] /BS << /S /B /W 1 >> /DA (/Helv 10 Tf 0 g) "
              "/MK << /BG [0.75 0.75 0.75] /BC [0.6 0.6 0.6] /CA (Go) >> /P 3 0 R >>";
    const QString file = writeTemp(
        dir, "button.pdf",
        roughEdgesPage("4 0 R", more,
                       "/AcroForm << /Fields [4 0 R] /DR << /Font << /Helv << /Type /Font "
                       "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"));
    RoughShell shell;
    ASSERT_TRUE(shell.open(file));
    DocPage *page = shell.window.doc()->page(0);
    int button = -1;
    for (int i = 0; i < page->shapes.size(); ++i) {
        if (page->shapes.at(i).m_type == PdfShape::PushButton)
            button = i;
    }
    ASSERT_GE(button, 0);
    // The label as the properties dialog sets it.
    page->shapes[button].m_annot.edit().contents = "Press";
    page->update();
    shell.window.setModified(true);
    const QRectF rect = page->shapes.at(button).m_annot->rect;
    const QString saved = dir.filePath("button.pdf");
    shell.dialogs->saveNames = {saved};
    shell.window.form()->actionSave_As->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved));

    // The background fills the /BBox exactly.
    const QString qdf = QString::fromLatin1(
        runTool("qpdf", {"--qdf", "--object-streams=disable", saved, "-"}).out);
    const QRegularExpression bbox("/BBox \\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]");
    const QRegularExpressionMatch b = bbox.match(qdf);
    ASSERT_TRUE(b.hasMatch());
    EXPECT_NEAR(b.captured(1).toDouble(), rect.width(), 0.01);
    EXPECT_NEAR(b.captured(2).toDouble(), rect.height(), 0.01);
    EXPECT_TRUE(qdf.contains(QString("0 0 %1 %2 re f").arg(b.captured(1), b.captured(2))))
        << qPrintable(qdf);
    const QMap<QString, QRectF> words = wordBoxes(saved);
    ASSERT_TRUE(words.contains("Press")) << qPrintable(QStringList(words.keys()).join(' '));
    EXPECT_NEAR(words["Press"].center().y(), rect.center().y(), 2.0);
    EXPECT_NEAR(words["Press"].center().x(), rect.center().x(), 2.0);
}

// A note's popup: the text typed reaches the inspector's contents row as it is typed, before
// the popup closes.
TEST(GuiRoughEdges, NoteTextReachesTheInspectorWhileTyped)
{
    clearSettings();
    QTemporaryDir dir;
    QMap<int, QByteArray> more;
    more[4] = "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (old) "
              "/C [1 1 0] /P 3 0 R >>";
    const QString file = writeTemp(dir, "note.pdf", roughEdgesPage("4 0 R", more));
    RoughShell shell;
    ASSERT_TRUE(shell.open(file));
    DocPage *page = shell.window.doc()->page(0);
    int note = -1;
    for (int i = 0; i < page->shapes.size() && note < 0; ++i) {
        if (page->shapes.at(i).m_annotNumber >= 0)
            note = i;
    }
    ASSERT_GE(note, 0);
    // Selected with the object tool (the inspector shows the note), then opened.
    QMetaObject::invokeMethod(shell.window.form()->actionEdit_Document, "trigger");
    const QPoint at = page->shapes.at(note).m_hitRect.center();
    QTest::mouseClick(page, Qt::LeftButton, {}, at);
    ASSERT_EQ(shell.window.doc()->currentShape().m_annotNumber,
              page->shapes.at(note).m_annotNumber);
    if (page->notePopups.isEmpty())
        QTest::mouseDClick(page, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitFor([&] { return !page->notePopups.isEmpty(); }, 5000));
    QPlainTextEdit *edit = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QPlainTextEdit *e : shell.window.findChildren<QPlainTextEdit *>()) {
                if (e->isVisible() && e->toPlainText() == "old")
                    edit = e;
            }
            return edit != nullptr;
        },
        5000));
    auto *inspector = shell.window.findChild<ObjectInspector *>();
    ASSERT_NE(inspector, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "typed now");
    QApplication::processEvents();
    QStringList shown;
    for (QLineEdit *line : inspector->findChildren<QLineEdit *>())
        shown << line->text();
    EXPECT_TRUE(shown.contains("typed now")) << qPrintable(shown.join('|'));
    EXPECT_FALSE(page->notePopups.isEmpty()) << "the popup is still open";
}

// Extract Pages proposes the document's folder and name; saving an attached file starts in
// the document's folder, whatever folder the program was started from.
TEST(GuiRoughEdges, ChoosersStartInTheDocumentFolder)
{
    clearSettings();
    QTemporaryDir dir;
    QMap<int, QByteArray> more;
    more[4] = "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 5 0 R >> >>";
    more[5] = "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream";
    const QString file
        = writeTemp(dir, "report.v2.pdf",
                    roughEdgesPage(QByteArray(), more,
                                   "/Names << /EmbeddedFiles << /Names [(notes.txt) 4 0 R] >> >>"));
    RoughShell shell;
    ASSERT_TRUE(shell.open(file));
    QString proposed;
    shell.dialogs->onDialog = [&](QDialog *d) {
        if (auto *e = qobject_cast<ExportPageDialog *>(d))
            proposed = e->lineEdit_fileName->text();
        return int(QDialog::Rejected);
    };
    shell.window.form()->actionExport_Page_s->trigger();
    EXPECT_EQ(proposed, dir.path() + "/report.v2 pages.pdf");

    ProposalDialogs panelDialogs;
    PanelDialogs::setInstance(&panelDialogs);
    QAttachment *panel = shell.window.attachments();
    auto *table = panel->findChild<QTableWidget *>();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 1; }, 5000));
    table->selectRow(0);
    QMetaObject::invokeMethod(panel, "save_file", Q_ARG(bool, false));
    PanelDialogs::setInstance(nullptr);
    ASSERT_EQ(panelDialogs.proposals.size(), 1);
    EXPECT_EQ(panelDialogs.proposals.at(0), dir.path() + "/notes.txt");
}
