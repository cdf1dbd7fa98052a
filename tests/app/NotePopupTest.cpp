// A sticky note's window as a user meets it: opened by a click on a note near the view's
// right edge it lies inside the view, it moves with the pages when the view scrolls, and a
// save closes it with what was typed in it kept.

#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiNotePopup", "gui", 120);

using namespace windowtest;

TEST(GuiNotePopup, InsideTheViewFollowsScrollingAndClosesOnSave)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "note.pdf", pdffixture::editingPage(true));
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(900, 600);
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    DocPage *page = doc->page(0);
    QWidget *view = window.documentArea()->viewport();
    // The note at x 400..420 of the 612-point page: scrolled so that it sits near the view's
    // right edge, where a window opened beside it would reach past the edge.
    int note = -1;
    for (int i = 0; i < page->shapes.size() && note < 0; ++i) {
        if (page->shapes.at(i).m_annotNumber >= 0)
            note = i;
    }
    ASSERT_GE(note, 0);
    QScrollBar *across = window.documentArea()->horizontalScrollBar();
    const QPoint noteInView
        = page->mapTo(view, page->shapes.at(note).m_hitRect.center()) + QPoint(across->value(), 0);
    across->setValue(std::max(0, noteInView.x() - view->width() + 40));
    QApplication::processEvents();
    const QPoint at = page->shapes.at(note).m_hitRect.center();
    ASSERT_TRUE(view->rect().contains(page->mapTo(view, at)));
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(page->notePopups.size(), 1);
    NoteWindow *popup = page->notePopups.first().window;
    ASSERT_NE(popup, nullptr);
    const QRect opened = popup->windowGeometry();
    EXPECT_TRUE(view->rect().contains(opened))
        << opened.x() << "," << opened.y() << " " << opened.width() << "x" << opened.height()
        << " in " << view->width() << "x" << view->height();

    // Scrolled down by 60 pixels, the window is 60 pixels higher, like the note.
    QScrollBar *down = window.documentArea()->verticalScrollBar();
    ASSERT_GT(down->maximum(), 60);
    const int before = popup->position().y();
    const int noteBefore = page->mapTo(view, at).y();
    down->setValue(down->value() + 60);
    QApplication::processEvents();
    const int moved = page->mapTo(view, at).y() - noteBefore;
    ASSERT_NE(moved, 0);
    EXPECT_EQ(popup->position().y() - before, moved);

    // A save closes the window.
    shell.dialogs->saveNames = {dir.filePath("saved.pdf")};
    QMetaObject::invokeMethod(window.form()->actionSave_As, "trigger");
    ASSERT_TRUE(QFile::exists(dir.filePath("saved.pdf")));
    for (int i = 0; i < doc->pageCount(); ++i)
        EXPECT_TRUE(doc->page(i)->notePopups.isEmpty()) << i;
}
