// The formatted-text window as a user meets it: typed text applied into a PDF that pdftotext
// reads back, a page as large as the text; a failing Apply reported with the window kept
// open and the text still unapplied; closing with unapplied text asks first; the format
// actions act on the word under the cursor and the controls follow the cursor.

#include "panels/QHtmlFormEditor.h"
#include "panels/QTextEditor.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>

using namespace testsupport;

SCRIVET_TEST_KIND("GuiHtmlFormEditor", "gui", 120);
SCRIVET_TEST_KIND("GuiHtmlFormEditor.ApplyPrintsTheTextIntoThePdf", "gui oracle", 120);

namespace {

QAction *actionNamed(QHtmlFormEditor &w, const QString &text)
{
    for (QAction *a : w.findChildren<QAction *>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

TEST(GuiHtmlFormEditor, ApplyPrintsTheTextIntoThePdf)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("text.pdf");
    QHtmlFormEditor w;
    w.setOutputFileName(out);
    QStringList reports;
    QHtmlFormEditor::Questions q;
    q.report = [&](QWidget *, const QString &text) { reports << text; };
    w.setQuestions(q);
    w.show();
    EXPECT_FALSE(w.applyAction()->isEnabled());
    QTest::keyClicks(w.editor(), "Formatted words");
    EXPECT_TRUE(w.applyAction()->isEnabled());
    EXPECT_TRUE(w.isWindowModified());

    w.applyAction()->trigger();
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.editor()->document()->isModified());
    ASSERT_TRUE(QFileInfo(out).isFile());

    if (!haveTool("pdftotext") || !haveTool("pdfinfo")) {
        if (underCi())
            FAIL() << "pdftotext or pdfinfo is missing";
        GTEST_SKIP() << "pdftotext or pdfinfo is missing";
    }
    const ToolResult text = runTool("pdftotext", {out, "-"});
    EXPECT_EQ(QString::fromUtf8(text.out).simplified(), "Formatted words");
    // The page is the text's own size: the document's pixels at 96 per inch, in points.
    const ToolResult info = runTool("pdfinfo", {out});
    const QSizeF pixels = w.editor()->document()->size();
    const QString expected
        = QString("%1 x %2 pts").arg(pixels.width() * 0.75).arg(pixels.height() * 0.75);
    EXPECT_TRUE(QString::fromUtf8(info.out).contains("Page size:"));
    const QRegularExpression size("Page size:\\s+([0-9.]+) x ([0-9.]+) pts");
    const QRegularExpressionMatch m = size.match(QString::fromUtf8(info.out));
    ASSERT_TRUE(m.hasMatch()) << info.out.constData();
    EXPECT_NEAR(m.captured(1).toDouble(), pixels.width() * 0.75, 1.0) << expected.toStdString();
    EXPECT_NEAR(m.captured(2).toDouble(), pixels.height() * 0.75, 1.0) << expected.toStdString();
}

// A print that cannot be written is reported; the window stays open with the text still
// unapplied, and no file appears.
TEST(GuiHtmlFormEditor, FailingApplyKeepsTheWindow)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("missing-folder/text.pdf");
    QHtmlFormEditor w;
    w.setOutputFileName(out);
    QStringList reports;
    QHtmlFormEditor::Questions q;
    q.report = [&](QWidget *, const QString &text) { reports << text; };
    w.setQuestions(q);
    w.show();
    QTest::keyClicks(w.editor(), "kept");
    EXPECT_FALSE(w.fileSave());
    EXPECT_EQ(reports.size(), 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.editor()->document()->isModified());
    EXPECT_TRUE(w.applyAction()->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Closing with unapplied text asks: Cancel keeps the window, Discard closes without a file,
// and Apply from the question writes the file.
TEST(GuiHtmlFormEditor, ClosingAsksAboutUnappliedText)
{
    QTemporaryDir dir;
    const struct
    {
        QHtmlFormEditor::CloseAnswer answer;
        bool closes;
        bool file;
    } rows[] = {{QHtmlFormEditor::KeepOpen, false, false},
                {QHtmlFormEditor::Discard, true, false},
                {QHtmlFormEditor::ApplyAndClose, true, true}};
    int n = 0;
    for (const auto &row : rows) {
        const QString out = dir.filePath(QString("close%1.pdf").arg(n++));
        QHtmlFormEditor w;
        w.setOutputFileName(out);
        int asked = 0;
        QHtmlFormEditor::Questions q;
        q.askApply = [&](QWidget *) {
            ++asked;
            return row.answer;
        };
        w.setQuestions(q);
        w.show();
        QTest::keyClicks(w.editor(), "text");
        w.close();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(!w.isVisible(), row.closes) << int(row.answer);
        EXPECT_EQ(QFileInfo::exists(out), row.file) << int(row.answer);
    }
    // Nothing typed: no question.
    QHtmlFormEditor w;
    int asked = 0;
    QHtmlFormEditor::Questions q;
    q.askApply = [&](QWidget *) {
        ++asked;
        return QHtmlFormEditor::KeepOpen;
    };
    w.setQuestions(q);
    w.show();
    w.close();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(w.isVisible());
}

// Escape closes the window as it does a dialog, asking first about typed text; the page
// picture, taller and wider than the window, is reached with the scroll bars though the text
// is one word.
TEST(GuiHtmlFormEditor, EscapeClosesAndThePageScrolls)
{
    {
        QHtmlFormEditor w;
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.editor()->setFocus();
        QTest::keyClick(w.editor(), Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    }
    QHtmlFormEditor w;
    int asked = 0;
    QHtmlFormEditor::Questions q;
    q.askApply = [&](QWidget *) {
        ++asked;
        return QHtmlFormEditor::KeepOpen;
    };
    w.setQuestions(q);
    w.resize(500, 400);
    QImage page(816, 1056, QImage::Format_ARGB32);
    page.fill(Qt::white);
    w.setPageImage(page);
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.editor()->setFocus();
    QTest::keyClicks(w.editor(), "word");
    QCoreApplication::processEvents();
    QTextEditor *e = w.editor();
    auto *scroll = w.findChild<QScrollArea *>("pageScroll");
    ASSERT_NE(scroll, nullptr);
    const QSize view = scroll->viewport()->size();
    EXPECT_GE(scroll->verticalScrollBar()->maximum(), 1056 - view.height());
    EXPECT_GE(scroll->horizontalScrollBar()->maximum(), 816 - view.width());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->isVisible(); }, 2000));
    // The page's lower right corner scrolled into view.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    const QPoint corner = e->viewport()->mapTo(scroll->viewport(), QPoint(816, 1056));
    EXPECT_TRUE(scroll->viewport()->rect().contains(corner));
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.isVisible());
}

// Bold and size act on the word under the cursor; the controls show the format where the
// cursor stands; the page picture stays hidden until View current PDF is checked.
TEST(GuiHtmlFormEditor, FormatActionsAndControls)
{
    QHtmlFormEditor w;
    w.show();
    QTest::keyClicks(w.editor(), "plain strong");
    QAction *bold = actionNamed(w, "Bold");
    ASSERT_NE(bold, nullptr);
    bold->trigger(); // the cursor stands in "strong": that word turns bold
    QTextCursor c = w.editor()->textCursor();
    c.setPosition(8);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(2);
    EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
    w.editor()->setTextCursor(c);
    EXPECT_FALSE(bold->isChecked());
    c.setPosition(9);
    w.editor()->setTextCursor(c);
    EXPECT_TRUE(bold->isChecked());

    auto *sizes = w.findChild<QComboBox *>("comboSize");
    ASSERT_NE(sizes, nullptr);
    sizes->setCurrentText("20");
    QTest::keyClick(sizes->lineEdit(), Qt::Key_Return);
    c.setPosition(10);
    EXPECT_DOUBLE_EQ(c.charFormat().fontPointSize(), 20.0);
    for (const char *bad : {"0", "-4", "x"}) {
        sizes->setCurrentText(bad);
        QTest::keyClick(sizes->lineEdit(), Qt::Key_Return);
        c.setPosition(10);
        EXPECT_DOUBLE_EQ(c.charFormat().fontPointSize(), 20.0) << bad;
    }

    QImage page(200, 200, QImage::Format_ARGB32);
    page.fill(Qt::green);
    w.setPageImage(page);
    EXPECT_FALSE(w.editor()->showsPageImage());
    QAction *view = actionNamed(w, "View current PDF");
    ASSERT_NE(view, nullptr);
    view->trigger();
    EXPECT_TRUE(w.editor()->showsPageImage());
    QCoreApplication::processEvents();
    const QImage shot = w.editor()->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(150, 150), QColor(Qt::green));
}

// The style box as a user picks it by keys: a list style puts the selected paragraphs in a
// list, and "Standard" takes them out of it again.
TEST(GuiHtmlFormEditor, StandardStyleTakesParagraphsOutOfTheirList)
{
    QHtmlFormEditor w;
    w.show();
    QTest::keyClicks(w.editor(), "one");
    QTest::keyClick(w.editor(), Qt::Key_Return);
    QTest::keyClicks(w.editor(), "two");
    QTest::keyClick(w.editor(), Qt::Key_A, Qt::ControlModifier);
    QComboBox *styles = nullptr;
    for (QComboBox *box : w.findChildren<QComboBox *>()) {
        if (box->count() > 1 && box->itemText(0) == "Standard")
            styles = box;
    }
    ASSERT_NE(styles, nullptr);
    const auto listed = [&w] {
        int n = 0;
        for (QTextBlock b = w.editor()->document()->begin(); b.isValid(); b = b.next())
            n += b.textList() ? 1 : 0;
        return n;
    };
    styles->setFocus();
    QTest::keyClick(styles, Qt::Key_Down); // Bullet List (Disc)
    EXPECT_EQ(styles->currentIndex(), 1);
    EXPECT_EQ(listed(), 2);
    QTest::keyClick(styles, Qt::Key_Up); // Standard
    EXPECT_EQ(styles->currentIndex(), 0);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(w.editor()->toPlainText(), "one\ntwo");
}
