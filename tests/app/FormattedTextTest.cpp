// Add Formatted Text in the window: the text written and applied in the formatted-text
// window lands on the current page as new text objects in one undo step; a window closed
// without applying changes nothing; a read-only window does not open it.

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QHtmlFormEditor.h"
#include "panels/QTextEditor.h"
#include "support/TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

SCRIVET_TEST_KIND("GuiFormattedText", "gui", 180);

namespace {

using windowtest::Shell;
using windowtest::waitFor;

QString pageText(const DocPage *p)
{
    QString all;
    for (const PdfShape &s : p->shapes) {
        if (s.m_type == PdfShape::Text)
            all += s.m_text;
    }
    return all.simplified().remove(' ');
}

// Runs `act` on the formatted-text window once it shows (the window runs its own loop).
// The watch stops once it acted; the caller deletes it.
QTimer *whenEditorShows(const std::function<void(QHtmlFormEditor *)> &act)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *editor = qobject_cast<QHtmlFormEditor *>(w);
            if (editor && editor->isVisible()) {
                timer->stop();
                act(editor);
                return;
            }
        }
    });
    timer->start();
    return timer;
}

} // namespace

TEST(GuiFormattedText, AppliedTextLandsInOneUndoStep)
{
    windowtest::clearSettings();
    QTemporaryDir dir;
    const QString path = windowtest::writeTemp(dir, "two.pdf", windowtest::twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 2 && doc->page(0)->loaded; }));
    DocPage *page = doc->page(doc->currentPage());
    const qsizetype before = page->shapes.size();

    // Closed without Apply: nothing changes.
    std::unique_ptr<QTimer> watch(whenEditorShows([](QHtmlFormEditor *e) {
        QTest::keyClicks(e->editor(), "dropped");
        QHtmlFormEditor::Questions q;
        q.askApply = [](QWidget *) { return QHtmlFormEditor::Discard; };
        e->setQuestions(q);
        e->close();
    }));
    window.form()->actionAdd_Formatted_Text->trigger();
    EXPECT_EQ(page->shapes.size(), before);

    QString output;
    watch.reset(whenEditorShows([&output](QHtmlFormEditor *e) {
        output = e->outputFileName();
        QTest::keyClicks(e->editor(), "Placed text");
        e->applyAction()->trigger();
    }));
    window.form()->actionAdd_Formatted_Text->trigger();
    EXPECT_TRUE(shell.dialogs->messages.isEmpty())
        << shell.dialogs->messages.join('\n').toStdString();
    EXPECT_EQ(pageText(page).right(10), "Placedtext");
    EXPECT_GT(page->shapes.size(), before);
    // The temporary PDF is gone with its folder.
    EXPECT_FALSE(output.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(output).path()));

    ASSERT_TRUE(doc->canUndo());
    window.form()->actionUndo->trigger();
    EXPECT_EQ(page->shapes.size(), before);
}

// While the window is open and nothing happens, the program sleeps until the next event:
// the event loop that waits for the window reaches the point where it blocks.
TEST(GuiFormattedText, WaitsForEventsWhileOpen)
{
    windowtest::clearSettings();
    QTemporaryDir dir;
    const QString path = windowtest::writeTemp(dir, "two.pdf", windowtest::twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 2 && doc->page(0)->loaded; }));
    int blocked = 0;
    std::unique_ptr<QTimer> watch(whenEditorShows([&blocked](QHtmlFormEditor *e) {
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock, e, [&blocked] { ++blocked; });
        QTimer::singleShot(300, e, [e] { e->close(); });
    }));
    window.form()->actionAdd_Formatted_Text->trigger();
    EXPECT_GT(blocked, 0);
}

TEST(GuiFormattedText, ReadOnlyWindowDoesNotOpenIt)
{
    windowtest::clearSettings();
    {
        QSettings s;
        s.setValue("read-only", true);
    }
    QTemporaryDir dir;
    const QString path = windowtest::writeTemp(dir, "two.pdf", windowtest::twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 2 && doc->page(0)->loaded; }));
    bool shown = false;
    std::unique_ptr<QTimer> watch(whenEditorShows([&shown](QHtmlFormEditor *e) {
        shown = true;
        e->close();
    }));
    // The command itself, even where the disabled menu entry would not run it.
    QMetaObject::invokeMethod(&window, "on_actionAdd_Formatted_Text_triggered");
    QTest::qWait(200);
    EXPECT_FALSE(shown);
    windowtest::clearSettings();
}
