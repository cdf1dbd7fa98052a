// The window's keys as a user presses them: the page keys on a long file, and the window's
// shortcuts whichever widget holds the focus (the page-number box, the thumbnails).
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "model/Document.h"
#include "panels/QThumbnailsList.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiWindowKeys", "gui", 120);
SCRIVET_TEST_KIND("OracleWindowKeys", "gui oracle", 120);

using namespace windowtest;

namespace {

QByteArray longPdf(int pages)
{
    QList<QByteArray> bodies;
    for (int i = 0; i < pages; ++i)
        bodies << "/MediaBox [0 0 300 400]";
    return pdffixture::simpleDocument(bodies);
}

void activate(MainWindow &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

TEST(GuiWindowKeys, HomeAndEndGoToTheFirstAndLastPage)
{
    clearSettings();
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "long.pdf", longPdf(40));
    Shell shell;
    activate(shell.window);
    shell.window.openDocumentFile(pdf);
    Document *doc = shell.window.doc();
    ASSERT_EQ(doc->pageCount(), 40);
    doc->setFocus();
    // End shows the end of the document (the last page may share the view with the pages
    // before it, which then counts as current, as View > Last Page does); Home the start.
    QScrollBar *bar = shell.window.documentArea()->verticalScrollBar();
    struct Row
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool end;
    };
    const Row rows[] = {{Qt::Key_End, Qt::NoModifier, true},
                        {Qt::Key_Home, Qt::NoModifier, false},
                        {Qt::Key_End, Qt::ControlModifier, true},
                        {Qt::Key_Home, Qt::ControlModifier, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(QKeySequence(row.key | row.modifiers).toString().toStdString());
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, row.key, row.modifiers);
        if (row.end) {
            EXPECT_GE(doc->currentPage(), 37);
            EXPECT_EQ(bar->value(), bar->maximum());
            EXPECT_EQ(shell.window.pageBox()->value(), 40);
        } else {
            EXPECT_EQ(doc->currentPage(), 0);
            EXPECT_EQ(bar->value(), 0);
            EXPECT_EQ(shell.window.pageBox()->value(), 1);
        }
    }
}

TEST(GuiWindowKeys, WindowShortcutsWorkFromEveryWidget)
{
    clearSettings();
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    activate(shell.window);

    // Ctrl+Shift+S from the page-number box and from the thumbnails: the save dialog.
    for (QWidget *focus : {static_cast<QWidget *>(shell.window.pageBox()),
                           static_cast<QWidget *>(shell.window.thumbnailStrip())}) {
        shell.window.openDocumentFile(pdf);
        ASSERT_EQ(shell.window.doc()->pageCount(), 2);
        focus->setFocus();
        const qsizetype asked = shell.dialogs->saveDialogs.size();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S,
                        Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(shell.dialogs->saveDialogs.size(), asked + 1) << focus->metaObject()->className();

        // Ctrl+W closes the document.
        focus->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(shell.window.doc()->pageCount(), 0) << focus->metaObject()->className();
    }
}

// A message box closed over the window gives the window its activation back (as a window
// manager would; on a bare X server nothing else does): the next shortcut works.
TEST(GuiWindowKeys, ShortcutsWorkAfterAMessageBoxCloses)
{
    clearSettings();
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    activate(shell.window);
    shell.window.openDocumentFile(pdf);
    ASSERT_EQ(shell.window.doc()->pageCount(), 2);

    QMessageBox box(QMessageBox::Information, "Quorvel Scrivet", "Not set up.", QMessageBox::Ok,
                    &shell.window);
    bool shown = false;
    QTimer::singleShot(0, &box, [&] {
        shown = QTest::qWaitForWindowActive(&box);
        QTest::keyClick(&box, Qt::Key_Return);
    });
    box.exec();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &shell.window; }));
    const qsizetype asked = shell.dialogs->saveDialogs.size();
    QTest::keyClick(&shell.window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shell.dialogs->saveDialogs.size(), asked + 1);

    // A window made without a parent, closed from a message box over it (as the
    // formatted-text window closes after its question): the main window is active again.
    QDialog editor;
    editor.show();
    QApplication::setActiveWindow(&editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &editor; }));
    QMessageBox question(QMessageBox::Question, "Quorvel Scrivet", "Apply?", QMessageBox::Yes,
                         &editor);
    QTimer::singleShot(0, &question, [&] {
        if (QTest::qWaitForWindowActive(&question))
            QTest::keyClick(&question, Qt::Key_Return);
        editor.hide();
    });
    question.exec();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &shell.window; }));
}

namespace {

// A page of 300 x 400 points with the text fields "a" (top) and "b" and the check box "c"
// (bottom), listed bottom-up in /Annots; `tabs` is the page's /Tabs entry, if any.
QByteArray formPdf(const QByteArray &tabs)
{
    const QByteArray box = "0 0 20 20 re S";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] "
                 "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 8 0 R >> >> >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [6 0 R 5 0 R 4 0 R] "
        + (tabs.isEmpty() ? QByteArray() : "/Tabs /" + tabs) + " >>";
    objects[4] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [20 340 200 360] /F 4 "
                 "/DA (/Helv 12 Tf 0 g) /P 3 0 R >>";
    objects[5] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [20 280 200 300] /F 4 "
                 "/DA (/Helv 12 Tf 0 g) /P 3 0 R >>";
    objects[6] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /Rect [20 220 40 240] /F 4 "
                 "/V /Off /AS /Off /AP << /N << /Yes 7 0 R /Off 7 0 R >> >> /P 3 0 R >>";
    objects[7] = "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length "
        + QByteArray::number(box.size()) + " >>\nstream\n" + box + "\nendstream";
    objects[8] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

int fieldIndex(const DocPage *page, const QString &name)
{
    for (int i = 0; i < page->shapes.size(); ++i) {
        if (page->shapes.at(i).m_annot->fieldName == name)
            return i;
    }
    return -1;
}

// The name of the field that has the keyboard: the one being edited, else the focused one.
QString keyboardField(const DocPage *page)
{
    const int i = page->editedIndex >= 0 ? page->editedIndex : page->focusedField;
    return i >= 0 && i < page->shapes.size() ? page->shapes.at(i).m_annot->fieldName : QString();
}

} // namespace

// Tab and Shift+Tab go through the fields in the page's tab order, Space ticks the check box,
// typing fills the text fields; Ctrl+S writes the values, which qpdf reads back, and keeps
// the page's /Tabs.
TEST(OracleWindowKeys, FillAFormByKeysOnly)
{
    REQUIRE_TOOL("qpdf");
    struct Row
    {
        QByteArray tabs;
        QStringList order; // the fields visited by Tab, starting at "a"
    };
    const Row rows[] = {{"R", {"a", "b", "c", "a"}}, {"", {"a", "c", "b", "a"}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tabs.constData());
        clearSettings();
        QTemporaryDir dir;
        const QString pdf = writeTemp(dir, "form.pdf", formPdf(row.tabs));
        Shell shell;
        activate(shell.window);
        shell.window.openDocumentFile(pdf);
        Document *doc = shell.window.doc();
        ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
        shell.window.form()->actionLock_Fields->trigger();
        DocPage *page = doc->page(0);
        const int a = fieldIndex(page, "a");
        ASSERT_GE(a, 0);
        QTest::mouseClick(page, Qt::LeftButton, {}, page->shapes.at(a).m_hitRect.center());
        ASSERT_EQ(keyboardField(page), "a");

        QStringList visited = {keyboardField(page)};
        for (int i = 1; i < row.order.size(); ++i) {
            const QString here = keyboardField(page);
            if (here == "a")
                QTest::keyClicks(QApplication::focusWidget(), "abc");
            else if (here == "b")
                QTest::keyClicks(QApplication::focusWidget(), "xyz");
            else if (here == "c")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << keyboardField(page);
        }
        EXPECT_EQ(visited, row.order);
        // Shift+Tab goes back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(keyboardField(page), row.order.at(row.order.size() - 2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        const testsupport::ToolResult json
            = testsupport::runTool("qpdf", {"--json", "--json-key=acroform", pdf});
        ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
        // qpdf's JSON marks text strings with "u:" (version 2) or not (version 1).
        const QByteArray out = json.out;
        const auto hasValue = [&](const QByteArray &v) {
            return out.contains("\"value\": \"" + v + "\"")
                || out.contains("\"value\": \"u:" + v + "\"");
        };
        EXPECT_TRUE(hasValue("abc")) << out.toStdString();
        EXPECT_TRUE(hasValue("xyz")) << out.toStdString();
        EXPECT_TRUE(hasValue("/Yes")) << out.toStdString();
        // The page keeps its tab order.
        const testsupport::ToolResult qdf
            = testsupport::runTool("qpdf", {"--qdf", "--object-streams=disable", pdf, "-"});
        EXPECT_EQ(qdf.out.contains("/Tabs /R"), row.tabs == "R");
        EXPECT_EQ(qdf.out.contains("/Tabs"), !row.tabs.isEmpty());
    }
}
