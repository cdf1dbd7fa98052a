// The window as a user meets it, one behaviour per test: the search panel's Stop button
// under a real click and a panel that forgets the document that went, search hits scrolled to
// the middle of the view with snippets that keep kerned words whole, the note tool placing one
// note, a new document dropping the old selection, a double click near a baseline editing that
// line, a new highlight's box fitting its lines, and typing on past a missing character.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "app/SearchFormTab.h"
#include "model/Document.h"
#include "model/edit/QPDFTextWidget.h"
#include "model/page/DocPage.h"
#include "panels/ObjectInspector.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

SCRIVET_TEST_KIND("GuiWindowWalk", "gui", 240);
SCRIVET_TEST_KIND("OracleWindowWalk", "gui oracle", 240);

using namespace windowtest;
using namespace testsupport;

namespace {

// A one-page PDF of the given size whose content is `content`, Helvetica as /F1.
QByteArray onePage(const QByteArray &content, int width = 300, int height = 200)
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " "
        + QByteArray::number(height)
        + "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
    o[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    o[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

// Opens the file in the shell's window and waits for its first page.
DocPage *openFirstPage(Shell &shell, const QString &file)
{
    shell.window.openDocumentFile(file);
    Document *doc = shell.window.doc();
    if (!waitFor([&] { return doc->pageCount() > 0 && doc->page(0)->loaded; }))
        return nullptr;
    return doc->page(0);
}

QList<int> textShapes(const DocPage *page)
{
    QList<int> out;
    for (int i = 0; i < page->shapes.size(); ++i) {
        if (page->shapes.at(i).m_type == PdfShape::Text)
            out.append(i);
    }
    return out;
}

int annotationCount(const DocPage *page)
{
    std::set<int> numbers;
    for (const PdfShape &s : page->shapes) {
        if (s.m_annotNumber >= 0)
            numbers.insert(s.m_annotNumber);
    }
    return int(numbers.size());
}

// A point in widget pixels of the page from PDF user space (no crop box).
QPoint widgetPoint(const DocPage *page, double x, double y, double pageHeight)
{
    return QPoint(int(std::lround(x * page->zoom)),
                  int(std::lround((pageHeight - y) * page->zoom)));
}

} // namespace

// The Stop button ends a whole-document search when clicked as a user clicks it (through the
// window, not straight at the button); the hits found so far are listed while the search
// runs. Another document empties the panel, count and list.
TEST(GuiWindowWalk, StopButtonEndsASearchAndTheNextDocumentClearsThePanel)
{
    clearSettings();
    QTemporaryDir dir;
    const int count = 60;
    const QString path = writeTemp(dir, "needles.pdf", pdffixture::needlePages(count));
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_NE(openFirstPage(shell, path), nullptr);

    auto *tab = window.findChild<SearchFormTab *>();
    ASSERT_NE(tab, nullptr);
    // Open the Search tab of the left panel, as a click on its tab does.
    QTabWidget *tabs = nullptr;
    for (QTabWidget *t : window.findChildren<QTabWidget *>()) {
        if (t->indexOf(tab) >= 0)
            tabs = t;
    }
    ASSERT_NE(tabs, nullptr);
    QTabBar *tabBar = tabs->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(tabs->indexOf(tab)).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(tabs->currentWidget(), tab);
    QPushButton *stop = tab->stopButton();
    auto *bar = window.findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    int listedWhileRunning = -1;
    bool clicked = false;
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        if (value != 8 || clicked)
            return;
        clicked = true;
        listedWhileRunning = tab->list()->count();
        ASSERT_TRUE(stop->isVisible());
        const QPoint at = stop->mapTo(&window, stop->rect().center());
        ASSERT_EQ(window.childAt(at), stop);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    });
    QTest::keyClicks(tab->searchBox(), "needle");
    QTest::keyClick(tab->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(clicked);
    EXPECT_GE(listedWhileRunning, 5) << "hits are listed as they are found";
    EXPECT_LT(tab->list()->count(), 20) << "the click on Stop ended the search";
    EXPECT_FALSE(stop->isVisible());
    EXPECT_NE(tab->countLabel()->text(), "0 result");

    // Another document: no count over an empty list.
    const QString other = writeTemp(dir, "other.pdf", onePage("BT /F1 12 Tf 20 100 Td (x) Tj ET"));
    ASSERT_NE(openFirstPage(shell, other), nullptr);
    EXPECT_EQ(tab->list()->count(), 0);
    EXPECT_EQ(tab->countLabel()->text(), "0 result");
}

// A hit far down a tall page is scrolled to the middle of the view, not to its last line; a
// snippet keeps the letters of a logo set one by one (kerned and shifted, one text object
// each) as one word, and so does a copy of the same line.
TEST(GuiWindowWalk, HitInTheMiddleAndKernedWordsWhole)
{
    clearSettings();
    QTemporaryDir dir;
    // "The LaTeX needle" near the bottom of a 1600 pt page: L, a small raised A, T, a lowered
    // E and X, each its own object, overlapping as TeX's kerns place them.
    const QByteArray content = "BT /F1 12 Tf 20 150 Td (The) Tj ET "
                               "BT /F1 12 Tf 44.5 150 Td (L) Tj ET "
                               "BT /F1 8.5 Tf 48.5 152.5 Td (A) Tj ET "
                               "BT /F1 12 Tf 52.4 150 Td (T) Tj ET "
                               "BT /F1 12 Tf 57.7 147.4 Td (E) Tj ET "
                               "BT /F1 12 Tf 64.2 150 Td (X) Tj ET "
                               "BT /F1 12 Tf 80 150 Td (needle) Tj ET";
    const QString path = writeTemp(dir, "logo.pdf", onePage(content, 400, 1600));
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(1000, 700);
    window.show();
    DocPage *page = openFirstPage(shell, path);
    ASSERT_NE(page, nullptr);

    auto *tab = window.findChild<SearchFormTab *>();
    QTest::keyClicks(tab->searchBox(), "needle");
    QTest::keyClick(tab->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return tab->list()->count() == 1; }, 30000));
    EXPECT_EQ(tab->list()->item(0)->text().toStdString(), "p. 1: The LATEX needle");

    QListWidget *list = tab->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    ASSERT_EQ(page->selectionRects.size(), 1);
    QWidget *view = window.documentArea()->viewport();
    const int y = page->mapTo(view, page->selectionRects.first().center()).y();
    EXPECT_NEAR(y, view->height() / 2, view->height() / 8) << "view height " << view->height();

    // The copy of the line, from a band of Select Text mode.
    window.form()->actionSelect_Text->trigger();
    const QPoint a = widgetPoint(page, 15, 165, 1600);
    const QPoint b = widgetPoint(page, 130, 143, 1600);
    QTest::mousePress(page, Qt::LeftButton, {}, a);
    QTest::mouseMove(page, b);
    QTest::mouseRelease(page, Qt::LeftButton, {}, b);
    QGuiApplication::clipboard()->clear();
    window.form()->actionCopy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().simplified().toStdString(), "The LATEX needle");
}

// The Note tool places one note and hands the page back to the mode the tool bar shows: the
// next clicks make no more notes.
TEST(GuiWindowWalk, NoteToolPlacesOneNote)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    DocPage *page = openFirstPage(shell, path);
    ASSERT_NE(page, nullptr);
    window.form()->actionLock_Fields->trigger();
    ASSERT_TRUE(window.form()->actionLock_Fields->isChecked());

    window.form()->actionAdd_Sticky_Note->trigger();
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(annotationCount(page), 1);
    EXPECT_EQ(window.doc()->currentToolMode(), 0);
    for (const QPoint p : {QPoint(120, 200), QPoint(150, 240)})
        QTest::mouseClick(page, Qt::LeftButton, {}, p);
    EXPECT_EQ(annotationCount(page), 1) << "clicks after the note make no more notes";
    EXPECT_TRUE(window.form()->actionLock_Fields->isChecked());
}

// An object selected in one document is not offered for Cut or Delete, nor shown by the
// inspector, once another file is opened or the document closed.
TEST(GuiWindowWalk, SelectionGoesWithTheDocument)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    const QString second = writeTemp(dir, "second.pdf", twoPagePdf());
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close" : "Open");
        Shell shell;
        shell.dialogs->unansweredSave = ShellDialogs::CloseWithoutSaving;
        MainWindow &window = shell.window;
        window.show();
        DocPage *page = openFirstPage(shell, path);
        ASSERT_NE(page, nullptr);
        Ui_MainWindow *ui = window.form();
        ui->actionEdit_Document->trigger();
        window.doc()->setMouseMoveTime(0);
        ASSERT_FALSE(page->shapes.isEmpty());
        QTest::mouseClick(page, Qt::LeftButton, {}, page->shapes.at(0).m_hitRect.center());
        ASSERT_TRUE(waitFor([&] { return ui->actionDelete->isEnabled(); }, 5000));
        ASSERT_NE(window.objectInspector()->page(), 0);

        if (close)
            ui->actionClose->trigger();
        else
            ASSERT_NE(openFirstPage(shell, second), nullptr);
        EXPECT_EQ(window.objectInspector()->page(), 0);
        for (QAction *a : {ui->actionCut, ui->actionCopy, ui->actionDelete})
            EXPECT_FALSE(a->isEnabled()) << qPrintable(a->objectName());
    }
}

// Two lines of 9 pt text 11 pt apart. A double click in the lower part of the first line,
// above its baseline, edits the first line (not the one below, whose box reaches up there).
// A highlight made over the first line gets a box that fits its marked line (checked in the
// saved file with pikepdf), and a double click on the second line just under it edits that
// line instead of opening the highlight's popup.
TEST(OracleWindowWalk, DoubleClickHitsTheLineUnderThePointer)
{
    if (runTool("/usr/bin/python3", {"-c", "import pikepdf"}).exitCode != 0) {
        if (underCi())
            FAIL() << "python3 with pikepdf is missing";
        GTEST_SKIP() << "python3 with pikepdf is missing";
    }
    clearSettings();
    QTemporaryDir dir;
    const QByteArray content = "BT /F1 9 Tf 30 150 Td (alpha beta gamma) Tj ET "
                               "BT /F1 9 Tf 30 139 Td (delta epsilon zeta) Tj ET";
    const QString path = writeTemp(dir, "lines.pdf", onePage(content));
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    DocPage *page = openFirstPage(shell, path);
    ASSERT_NE(page, nullptr);
    window.form()->actionEdit_Document->trigger();
    const QList<int> texts = textShapes(page);
    ASSERT_EQ(texts.size(), 2);
    const auto firstLine = [&] {
        for (int i : textShapes(page)) {
            if (page->shapes.at(i).m_text.startsWith("alpha"))
                return i;
        }
        return -1;
    };
    const auto lineEdited = [&]() -> QString {
        if (page->editedIndex < 0 || page->editedIndex >= page->shapes.size())
            return QString();
        return page->shapes.at(page->editedIndex).m_text;
    };
    const auto closeEditor = [&] {
        QTest::mouseClick(page, Qt::LeftButton, {}, widgetPoint(page, 250, 30, 200));
        QCoreApplication::processEvents();
    };

    // "beta" on the first line, 1 pt above its baseline.
    QTest::mouseDClick(page, Qt::LeftButton, {}, widgetPoint(page, 62, 151, 200));
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
    EXPECT_EQ(lineEdited().toStdString(), "alpha beta gamma");
    closeEditor();

    // A highlight dragged along the first line.
    window.form()->actionHighlight_Text->trigger();
    const QPoint a = widgetPoint(page, 32, 153, 200), b = widgetPoint(page, 100, 153, 200);
    QTest::mousePress(page, Qt::LeftButton, {}, a);
    QTest::mouseMove(page, (a + b) / 2);
    QTest::mouseMove(page, b);
    QTest::mouseRelease(page, Qt::LeftButton, {}, b);
    ASSERT_EQ(annotationCount(page), 1);
    ASSERT_GE(firstLine(), 0);

    // The second line, 1 pt below the first line's descent: its text, not the highlight.
    window.form()->actionEdit_Document->trigger();
    QTest::mouseDClick(page, Qt::LeftButton, {}, widgetPoint(page, 62, 145, 200));
    EXPECT_TRUE(page->notePopups.isEmpty()) << "the highlight's popup opened";
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
    EXPECT_EQ(lineEdited().toStdString(), "delta epsilon zeta");
    closeEditor();

    const QString saved = dir.filePath("saved.pdf");
    shell.dialogs->saveNames = {saved};
    window.form()->actionSave_As->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved)) << shell.dialogs->messages.join('\n').toStdString();
    const ToolResult r
        = runTool("/usr/bin/python3",
                  {"-c",
                   "import pikepdf,sys\n"
                   "p=pikepdf.open(sys.argv[1])\n"
                   "for a in p.pages[0].get('/Annots', []):\n"
                   "  if a.get('/Subtype')!='/Highlight': continue\n"
                   "  q=[float(v) for v in a.QuadPoints]; r=[float(v) for v in a.Rect]\n"
                   "  xs=q[0::2]; ys=q[1::2]\n"
                   "  print(round(min(xs)-r[0],2),round(min(ys)-r[1],2),"
                   "round(r[2]-max(xs),2),round(r[3]-max(ys),2),round(r[3]-r[1],2))\n",
                   saved});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList v = QString::fromUtf8(r.out).split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(v.size(), 5) << r.out.toStdString();
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(v.at(k).toDouble(), 0.0, 0.02) << "Rect is the bounds of the quads: " << k;
    EXPECT_LT(v.at(4).toDouble(), 12.0) << "a 9 pt line's highlight";
}

// Typing on past a character the text's font lacks: the word about it goes to the status bar
// and every key typed after it arrives; no message box stands in the way.
TEST(GuiWindowWalk, TypingGoesOnPastAMissingCharacter)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    DocPage *page = openFirstPage(shell, path);
    ASSERT_NE(page, nullptr);
    window.form()->actionAdd_Text->trigger();
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(40, 80));
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget != nullptr; }, 5000));
    // The CJK character is in no face of the text's family; the others follow at once.
    // Typed as a keyboard types them: one key event with its text per character.
    QWidget *editor = page->textEditWidget->editor();
    for (const QChar c : QString::fromUtf8("a\u4e2d\u00df\u20ac\u03a9b")) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &key);
        }
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('\n').toStdString();
    EXPECT_FALSE(window.statusBar()->currentMessage().isEmpty());
    // Closing the editor stores what was typed, every character of it.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(180, 280));
    ASSERT_TRUE(waitFor([&] { return page->textEditWidget == nullptr; }, 5000));
    QString typed;
    for (int i : textShapes(page))
        typed += page->shapes.at(i).m_text;
    for (const QString &c : {QString("a"), QString::fromUtf8("\u00df"), QString::fromUtf8("\u20ac"),
                             QString::fromUtf8("\u03a9"), QString("b")})
        EXPECT_TRUE(typed.contains(c)) << typed.toStdString() << " lacks " << c.toStdString();
}
