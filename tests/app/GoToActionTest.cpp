// A push button whose action goes to the last page, clicked in the window with the hand
// tool: the view cannot bring that page to its top, yet the page stays the current one, and
// Previous Page then goes back to the first page, the view with it.

#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/ScrollArea.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiGoToAction", "gui", 120);

using namespace windowtest;

namespace {

// Two pages, a tall one and a short one; on the first a push button whose action goes to
// the second, which the view cannot bring to its top.
QByteArray buttonToPageTwo()
{
    QMap<int, QByteArray> o;
    o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>";
    o[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
    for (int i = 0; i < 2; ++i)
        o[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 "
            + QByteArray(i == 0 ? "600" : "100") + "] /Contents 6 0 R "
            + QByteArray(i == 0 ? "/Annots [7 0 R] " : "") + ">>";
    o[6] = "<< /Length 0 >>\nstream\n\nendstream";
    o[7] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [50 500 150 540] "
           "/MK << /CA (Go) /BG [0.8 0.8 0.8] >> /A << /S /GoTo /D [4 0 R /Fit] >> /P 3 0 R >>";
    return pdffixture::build(o, "/Root 1 0 R");
}

} // namespace

TEST(GuiGoToAction, PreviousPageAfterTheActionMovesTheView)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "goto.pdf", buttonToPageTwo());
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(700, 500);
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 2 && doc->page(0)->loaded; }));
    QMetaObject::invokeMethod(window.form()->actionLock_Fields, "trigger");
    DocPage *first = doc->page(0);
    int button = -1;
    for (int i = 0; i < first->shapes.size() && button < 0; ++i) {
        if (first->shapes.at(i).m_type == PdfShape::PushButton)
            button = i;
    }
    ASSERT_GE(button, 0);
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier,
                      first->shapes.at(button).m_hitRect.center());
    QApplication::processEvents();
    QScrollBar *bar = window.documentArea()->verticalScrollBar();
    const auto top = [&](int index) { return doc->page(index)->geometry().top(); };
    EXPECT_EQ(doc->currentPage(), 1);
    EXPECT_EQ(window.findChild<QSpinBox *>()->value(), 2);
    ASSERT_GT(bar->value(), 0);
    QMetaObject::invokeMethod(window.form()->actionPrevious_Page, "trigger");
    QApplication::processEvents();
    EXPECT_EQ(doc->currentPage(), 0);
    EXPECT_EQ(bar->value(), top(0));
}
