// The text tools as a user meets them in the window, checked with the outside tools: a
// highlight dragged within one line of a paragraph marks that line only (pdftotext's word
// boxes against the saved quadrilaterals), and text typed in one go is one text object.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "model/Document.h"
#include "model/edit/QPDFTextWidget.h"
#include "model/page/DocPage.h"
#include "panels/QtFontComboBox.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

SCRIVET_TEST_KIND("GuiTextTools", "gui oracle", 120);

using namespace windowtest;
using testsupport::runTool;

namespace {

// A page of 300 x 200 points with one text object of three 11 pt lines, 13 pt apart, the
// first baseline 60 pt from the top.
QByteArray paragraphPdf()
{
    const QByteArray content = "BT /F1 11 Tf 13 TL 30 140 Td (First line of the text) Tj T* "
                               "(Second line goes here) Tj T* (Third line at the end) Tj ET";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

// pdftotext's text lines of page 1 (top-down page units).
QList<QRectF> textLines(const QString &pdf)
{
    const auto r = runTool("pdftotext", {"-bbox-layout", "-f", "1", "-l", "1", pdf, "-"});
    QList<QRectF> out;
    QXmlStreamReader xml(r.out);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("line")) {
            const auto at = xml.attributes();
            out << QRectF(QPointF(at.value("xMin").toDouble(), at.value("yMin").toDouble()),
                          QPointF(at.value("xMax").toDouble(), at.value("yMax").toDouble()));
        }
    }
    return out;
}

// The quadrilaterals of the file's annotations as boxes (top-down page units), read from
// qpdf's QDF form of the file.
QList<QRectF> quadBoxes(const QString &pdf, double pageHeight)
{
    const auto r = runTool("qpdf", {"--qdf", "--object-streams=disable", pdf, "-"});
    QList<QRectF> out;
    static const QRegularExpression quads("/QuadPoints\\s*\\[([^\\]]*)\\]");
    auto it = quads.globalMatch(QString::fromLatin1(r.out));
    while (it.hasNext()) {
        const QStringList numbers
            = it.next().captured(1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        for (qsizetype q = 0; q + 8 <= numbers.size(); q += 8) {
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            for (int k = 0; k < 8; k += 2) {
                const double x = numbers.at(q + k).toDouble();
                const double y = pageHeight - numbers.at(q + k + 1).toDouble();
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
            out << QRectF(QPointF(x0, y0), QPointF(x1, y1));
        }
    }
    return out;
}

} // namespace

TEST(GuiTextTools, HighlightWithinOneLineMarksThatLineOnly)
{
    REQUIRE_TOOL("qpdf");
    REQUIRE_TOOL("pdftotext");
    clearSettings();
    QTemporaryDir dir;
    const QString source = writeTemp(dir, "para.pdf", paragraphPdf());
    const QList<QRectF> lines = textLines(source);
    ASSERT_EQ(lines.size(), 3);
    QSettings().setValue("create_backup_file", false);
    Shell shell;
    shell.window.show();
    shell.window.openDocumentFile(source);
    Document *doc = shell.window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    DocPage *page = doc->page(0);
    const double z = page->zoom;
    const auto widget = [&](double x, double y) {
        return QPoint(int(std::lround(x * z)), int(std::lround(y * z)));
    };
    // A band inside the second line: a few points high, over its words from end to end.
    const QRectF second = lines.at(1);
    const double middle = second.center().y();
    shell.window.form()->actionHighlight_Text->trigger();
    const QPoint from = widget(second.left() - 2, middle - 2);
    const QPoint to = widget(second.right() + 2, middle + 2);
    QTest::mousePress(page, Qt::LeftButton, {}, from);
    QTest::mouseMove(page, to);
    QTest::mouseRelease(page, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();

    const QString saved = dir.filePath("marked.pdf");
    shell.dialogs->saveNames = {saved};
    shell.window.form()->actionSave_As->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved)) << shell.dialogs->messages.join('\n').toStdString();
    const QList<QRectF> boxes = quadBoxes(saved, 200);
    QString shown;
    for (const QRectF &b : boxes)
        shown += QString("[%1 %2 %3 %4] ").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
    for (const QRectF &l : lines)
        shown += QString("line[%1 %2 %3 %4] ").arg(l.x()).arg(l.y()).arg(l.width()).arg(l.height());
    ASSERT_EQ(boxes.size(), 1) << shown.toStdString();
    const QRectF quad = boxes.first();
    // The quadrilateral covers the second line and reaches neither neighbour's middle.
    EXPECT_LE(quad.top(), second.top() + 1);
    EXPECT_GE(quad.bottom(), second.bottom() - 1);
    EXPECT_LT(quad.height(), 13 + 4);
    EXPECT_GT(quad.top(), lines.at(0).center().y());
    EXPECT_LT(quad.bottom(), lines.at(2).center().y());
    EXPECT_LE(quad.left(), second.left() + 3);
    EXPECT_GE(quad.right(), second.right() - 3);
    clearSettings();
}

// Text typed in one go with the default settings (whose "DroidSans Fallback" has no Latin
// letters) is one text object in a face that has them; the font box names that face while
// typing, and the saved page has the line as one line of words in one font (pdftotext,
// pdffonts).
TEST(GuiTextTools, TypedTextIsOneObjectInTheFontTheBoxShows)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_TOOL("pdffonts");
    clearSettings();
    QTemporaryDir dir;
    QSettings().setValue("create_backup_file", false);
    Shell shell;
    shell.window.show();
    const QString blank = writeTemp(dir, "blank.pdf", paragraphPdf());
    shell.window.openDocumentFile(blank);
    Document *doc = shell.window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    DocPage *page = doc->page(0);
    const qsizetype before = page->shapes.size();
    shell.window.form()->actionAdd_Text->trigger();
    const QPoint at(int(40 * page->zoom), int(20 * page->zoom));
    QTest::mouseClick(page, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
    QTest::keyClicks(page->textEditWidget->editor(), "THUMBTEST BIG");
    QCoreApplication::processEvents();
    const QString shownFont = shell.window.fontFamilyBox()->currentText();
    QTest::mouseClick(page, Qt::LeftButton, {},
                      QPoint(int(250 * page->zoom), int(180 * page->zoom)));
    ASSERT_EQ(page->shapes.size(), before + 1);
    const PdfShape &typed = page->shapes.last();
    EXPECT_EQ(typed.m_text, "THUMBTEST BIG");
    EXPECT_EQ(shownFont, doc->fontFaceName(typed.m_fontIndex));
    EXPECT_NE(shownFont, "DroidSans Fallback");

    const QString saved = dir.filePath("typed.pdf");
    shell.dialogs->saveNames = {saved};
    shell.window.form()->actionSave_As->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved)) << shell.dialogs->messages.join('\n').toStdString();
    const auto text = runTool("pdftotext", {"-layout", saved, "-"});
    EXPECT_TRUE(QString::fromUtf8(text.out).contains("THUMBTEST BIG")) << text.out.constData();
    // Helvetica of the paragraph and the one face of the typed line.
    const auto fonts = runTool("pdffonts", {saved});
    const QStringList rows = QString::fromUtf8(fonts.out).split('\n', Qt::SkipEmptyParts);
    EXPECT_LE(rows.size(), 2 + 2) << fonts.out.constData();
    clearSettings();
}
