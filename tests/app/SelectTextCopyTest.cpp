// Text selected in the window and copied: a selection that starts inside a line copies the
// characters from the press on, with a line break only between the lines, whether it is the
// band of Select Text mode or the flowing selection of a press on text (Lock Fields).

#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "pdf/PdfFixtures.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiSelectTextCopy", "gui", 120);

using windowtest::Shell;
using windowtest::waitFor;

TEST(GuiSelectTextCopy, DragFromInsideALineCopiesNoLeadingBreak)
{
    const QByteArray content = "BT /F1 14 Tf 18 TL 40 140 Td (First line of the text) Tj T* "
                               "(Second line goes here) Tj ET";
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>";
    objects[4] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
    objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                 "/Encoding /WinAnsiEncoding >>";
    QTemporaryDir dir;
    const QString file
        = windowtest::writeTemp(dir, "lines.pdf", pdffixture::build(objects, "/Root 1 0 R"));
    // The press lies inside the 'l' of "line" on the first line, the release inside the 'g'
    // of "goes" on the second, a little below its middle. Both selections copy the first
    // line from the press on (the band up to the release's column), one break, and part of
    // the second line. The flowing selection used to begin with a break.
    const bool bands[] = {true, false};
    windowtest::clearSettings();
    for (const bool band : bands) {
        SCOPED_TRACE(band ? "band" : "flowing");
        Shell shell;
        MainWindow &window = shell.window;
        window.show();
        window.openDocumentFile(file);
        Document *doc = window.doc();
        ASSERT_TRUE(doc);
        ASSERT_TRUE(waitFor([&] { return doc->pageCount() > 0 && doc->page(0)->loaded; }));
        (band ? window.form()->actionSelect_Text : window.form()->actionLock_Fields)->trigger();
        DocPage *page = doc->page(0);
        QList<const PdfShape *> lines;
        for (const PdfShape &s : page->shapes) {
            if (s.m_type == PdfShape::Text)
                lines.append(&s);
        }
        ASSERT_EQ(lines.size(), 2);
        const double z = page->zoom;
        // A point a little inside glyph k of a line, at the line's middle.
        const auto at = [&](const PdfShape &s, int k) {
            return QPoint(int(s.m_glyphs.at(k).x * z) + 2, s.m_hitRect.center().y());
        };
        const QPoint from = at(*lines.at(0), 6); // the 'l' of "line"
        const QPoint to = at(*lines.at(1), 12) + QPoint(0, 3); // the 'g' of "goes"
        QTest::mousePress(page, Qt::LeftButton, {}, from);
        QTest::mouseMove(page, to);
        QTest::mouseRelease(page, Qt::LeftButton, {}, to);
        QGuiApplication::clipboard()->clear();
        window.form()->actionCopy->trigger();
        const QString copied = QGuiApplication::clipboard()->text();
        const QStringList parts = copied.split('\n');
        ASSERT_EQ(parts.size(), 2) << copied.toStdString();
        // The band stops at the release's column; the flowing selection takes the line's end.
        if (band)
            EXPECT_TRUE(parts.at(0).startsWith("line of th")) << copied.toStdString();
        else
            EXPECT_EQ(parts.at(0).toStdString(), "line of the text");
        EXPECT_FALSE(parts.at(1).isEmpty());
        EXPECT_TRUE(lines.at(1)->m_text.contains(parts.at(1))) << copied.toStdString();
    }
}
