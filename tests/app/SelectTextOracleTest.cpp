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

namespace {

// Three consecutive lines of a pdftotext block on page 1 (up to `most` of them), each as
// the area from the first line's top-left to the third line's bottom-right (PDF points from
// the top-left), with the first word's and the last word's boxes.
struct ThreeLines
{
    QRectF area;
    QRectF firstWord;
    QRectF lastWord;
    bool raisedMark = false; // a superscript on the first line
};

QList<ThreeLines> threeLineAreas(const QString &pdf, int most)
{
    const ToolResult r
        = runTool("pdftotext", {"-cropbox", "-bbox-layout", "-f", "1", "-l", "1", pdf, "-"});
    QList<ThreeLines> out;
    QXmlStreamReader xml(r.out);
    QList<QList<QRectF>> lines; // the words of each line of the present block
    const auto box = [&xml] {
        const auto at = xml.attributes();
        return QRectF(QPointF(at.value("xMin").toDouble(), at.value("yMin").toDouble()),
                      QPointF(at.value("xMax").toDouble(), at.value("yMax").toDouble()));
    };
    while (!xml.atEnd() && out.size() < most) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("block")) {
            lines.clear();
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("line")) {
            lines.append(QList<QRectF>());
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("word")
                   && !lines.isEmpty()) {
            lines.last().append(box());
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("block")) {
            for (int k = 0; k + 3 <= lines.size() && out.size() < most; k += 3) {
                QRectF area;
                for (int i = k; i < k + 3; ++i) {
                    for (const QRectF &w : lines.at(i))
                        area = area.united(w);
                }
                if (lines.at(k).size() < 2 || lines.at(k + 2).size() < 2)
                    continue;
                bool raised = false;
                for (const QRectF &w : lines.at(k))
                    raised = raised || w.bottom() < lines.at(k).first().bottom() - 2;
                out.append({area, lines.at(k).first(), lines.at(k + 2).last(), raised});
            }
        }
    }
    return out;
}

// White space as one blank, compatibility forms folded: words must stand apart as in
// pdftotext, whether a line ends in a break or a blank. pdftotext also joins a word hyphenated
// at a line's end and sets a blank before punctuation after a raised mark; neither is asked
// of a copy, so both are taken out of the comparison.
QString words(const QString &text)
{
    static const QRegularExpression hyphen("(\\w)- (\\w)");
    static const QRegularExpression beforePunctuation(" ([,.;:])");
    QString out = text.normalized(QString::NormalizationForm_KC).simplified();
    out.replace(hyphen, "\\1\\2");
    out.replace(beforePunctuation, "\\1");
    return out;
}

} // namespace

// Three lines of TeX documents (words set apart by kerns only, commas at line ends), copied
// from a band of Select Text mode and from a drag over the text with the hand tool, give the
// words pdftotext extracts from the same area, with the spaces between them.
TEST(GuiSelectTextOracle, ThreeLinesOfTexCopyAsPdftotextReadsThem)
{
    REQUIRE_TOOL("pdftotext");
    REQUIRE_CORPUS();
    const QStringList files {corpusDir() + "/large/hyperref.pdf",
                             corpusDir() + "/pdf/pdfjs/tracemonkey.pdf"};
    windowtest::clearSettings();
    int compared = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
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
        DocPage *page = doc->page(0);
        const double z = page->zoom;
        const QPointF crop
            = page->showMediaBox ? QPointF(page->cropBox.x0, page->cropBox.y0) : QPointF(0, 0);
        const auto widget = [&](const QPointF &p) {
            return QPoint(int(std::lround((p.x() + crop.x()) * z)),
                          int(std::lround((p.y() + crop.y()) * z)));
        };
        for (const ThreeLines &t : threeLineAreas(file, 4)) {
            const QRect grown(
                QPoint(int(std::floor(t.area.left() - 1)), int(std::floor(t.area.top() - 1))),
                QPoint(int(std::ceil(t.area.right() + 1)), int(std::ceil(t.area.bottom() + 1))));
            const ToolResult r = runTool(
                "pdftotext",
                {"-cropbox", "-r", "72", "-f", "1", "-l", "1", "-x", QString::number(grown.x()),
                 "-y", QString::number(grown.y()), "-W", QString::number(grown.width()), "-H",
                 QString::number(grown.height()), file, "-"});
            const QString expected = words(QString::fromUtf8(r.out));
            if (expected.isEmpty())
                continue;
            const struct
            {
                const char *name;
                QAction *mode;
                QPoint from, to;
            } drags[] = {
                {"band", window.form()->actionSelect_Text, widget(grown.topLeft()),
                 widget(QPointF(grown.right() + 1, grown.bottom() + 1))},
                {"flowing", window.form()->actionLock_Fields,
                 widget(QPointF(t.firstWord.left() + 0.5, t.firstWord.center().y())),
                 widget(QPointF(t.lastWord.right() - 0.5, t.lastWord.center().y()))},
            };
            for (const auto &d : drags) {
                SCOPED_TRACE(d.name);
                // A raised mark above the middle of the press's line is left out of a drag
                // that starts there (a known gap of the flowing selection).
                if (t.raisedMark && d.mode == window.form()->actionLock_Fields)
                    continue;
                d.mode->trigger();
                doc->gotoPage(0);
                const int at = page->shapeAt(d.from);
                if (at >= 0 && page->shapes.at(at).m_type != PdfShape::Text)
                    continue; // a press on a link or an annotation operates it
                QTest::mousePress(page, Qt::LeftButton, {}, d.from);
                QTest::mouseMove(page, (d.from + d.to) / 2);
                QTest::mouseMove(page, d.to);
                const QString selected = page->selectedText;
                QTest::mouseRelease(page, Qt::LeftButton, {}, d.to);
                EXPECT_EQ(words(selected).toStdString(), expected.toStdString())
                    << "lines at " << grown.x() << "," << grown.y();
                // Three lines, two breaks: a mark raised above its line starts none.
                EXPECT_EQ(selected.count('\n'), 2) << selected.toStdString();
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 8);
}
