// Select Text mode in the window against pdftotext: a band dragged over a text line of a real
// page (pdftotext's <line> box grown by 1 pt) selects the characters pdftotext extracts from
// the same area with -x -y -W -H at 72 dpi, compared without white space and in NFKC form.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

SCRIVET_TEST_KIND("GuiSelectTextOracle", "gui oracle corpus", 240);

namespace {

using windowtest::Shell;
using windowtest::waitFor;

constexpr int kLinesPerPage = 6;

// pdftotext's text lines of page 1 with two or more words, as integer areas grown by 1 pt.
QList<QRect> lineAreas(const QString &pdf)
{
    const ToolResult r
        = runTool("pdftotext", {"-cropbox", "-bbox-layout", "-f", "1", "-l", "1", pdf, "-"});
    QList<QRect> out;
    QXmlStreamReader xml(r.out);
    QRectF line;
    int words = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("line")) {
            const auto at = xml.attributes();
            line = QRectF(QPointF(at.value("xMin").toDouble(), at.value("yMin").toDouble()),
                          QPointF(at.value("xMax").toDouble(), at.value("yMax").toDouble()));
            words = 0;
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("word")) {
            ++words;
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("line")
                   && words >= 2 && out.size() < kLinesPerPage) {
            const int x = int(std::floor(line.left() - 1));
            const int y = int(std::floor(line.top() - 1));
            out.append(
                QRect(QPoint(x, y),
                      QPoint(int(std::ceil(line.right() + 1)), int(std::ceil(line.bottom() + 1)))));
        }
    }
    return out;
}

QString comparable(const QString &text)
{
    static const QRegularExpression space("\\s+");
    return text.normalized(QString::NormalizationForm_KC).remove(space);
}

QString pdftotextArea(const QString &pdf, const QRect &a)
{
    const ToolResult r
        = runTool("pdftotext",
                  {"-cropbox", "-r", "72", "-f", "1", "-l", "1", "-x", QString::number(a.x()), "-y",
                   QString::number(a.y()), "-W", QString::number(a.width()), "-H",
                   QString::number(a.height()), pdf, "-"});
    return comparable(QString::fromUtf8(r.out));
}

} // namespace

TEST(GuiSelectTextOracle, BandOverALineSelectsWhatPdftotextExtracts)
{
    const QStringList names {"pdfjs/tracemonkey.pdf", "pdfjs/issue17808.pdf",
                             "pdfjs/issue14565.pdf", "qpdf/minimal.pdf"};
    if (!haveTool("pdftotext")) {
        if (underCi())
            FAIL() << "pdftotext is missing";
        GTEST_SKIP() << "pdftotext is missing";
    }
    windowtest::clearSettings();
    int compared = 0;
    for (const QString &name : names) {
        const QString file = corpusDir() + "/pdf/" + name;
        SCOPED_TRACE(name.toStdString());
        if (!QFileInfo(file).isFile()) {
            if (underCi())
                ADD_FAILURE() << "missing corpus file";
            continue;
        }
        Shell shell;
        MainWindow &window = shell.window;
        window.show();
        window.openDocumentFile(file);
        Document *doc = window.doc();
        ASSERT_TRUE(waitFor([&] { return doc->pageCount() > 0 && doc->page(0)->loaded; }));
        window.form()->actionSelect_Text->trigger();
        DocPage *page = doc->page(0);
        const double z = page->zoom;
        const QPointF crop
            = page->showMediaBox ? QPointF(page->cropBox.x0, page->cropBox.y0) : QPointF(0, 0);
        const auto widget = [&](double x, double y) {
            return QPoint(int(std::lround((x + crop.x()) * z)),
                          int(std::lround((y + crop.y()) * z)));
        };
        for (const QRect &area : lineAreas(file)) {
            const QString expected = pdftotextArea(file, area);
            if (expected.isEmpty())
                continue;
            doc->gotoPage(0);
            ASSERT_TRUE(waitFor([&] { return page->loaded; }));
            // The band starts at a corner over nothing but text: a press on a link, a field or
            // an annotation operates it instead (a line covered by one is left out).
            const QPoint a = widget(area.left(), area.top());
            const QPoint b = widget(area.left() + area.width(), area.top() + area.height());
            const QList<QPair<QPoint, QPoint>> corners {
                {a, b}, {b, a}, {{a.x(), b.y()}, {b.x(), a.y()}}, {{b.x(), a.y()}, {a.x(), b.y()}}};
            QPoint from, to;
            for (const auto &c : corners) {
                const int i = page->shapeAt(c.first);
                if (i < 0 || page->shapes.at(i).m_type == PdfShape::Text) {
                    from = c.first;
                    to = c.second;
                    break;
                }
            }
            if (from.isNull() && to.isNull())
                continue; // every corner on an annotation: no band starts here
            QTest::mousePress(page, Qt::LeftButton, {}, from);
            QTest::mouseMove(page, to);
            // The selection as the band shows it before the release (a release over a link
            // follows the link).
            const QString selected = page->selectedText;
            QTest::mouseRelease(page, Qt::LeftButton, {}, to);
            EXPECT_EQ(comparable(selected).toStdString(), expected.toStdString())
                << "line at " << area.x() << "," << area.y();
            ++compared;
        }
    }
    EXPECT_GT(compared, 8);
}
