// A page's thumbnail follows the edits of the page: after a move, a deletion and its undo,
// the picture of the "Pages" tab is drawn again from the page as it now is.

#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/TabWidget.h"
#include "model/Document.h"
#include "model/page/DocPage.h"
#include "panels/QThumbnailsList.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiThumbnailEdits", "gui", 120);

using namespace windowtest;

namespace {

// Paints the strip (as the tab on screen does) and returns page 1's picture once it shows
// the page's content.
QImage paintedThumbnail(QThumbnailsList *strip)
{
    QImage image;
    waitFor(
        [&] {
            strip->grab();
            const thumbnail_t *t = strip->thumbnail(0);
            if (!t || !t->loaded || !t->rendered || t->image.isNull())
                return false;
            image = t->image;
            return true;
        },
        10000);
    return image;
}

// The window shown with the file open, its first page read and the "Pages" strip open;
// null when any of that does not happen.
QThumbnailsList *showWithStrip(MainWindow &window, const QString &path, int pages)
{
    window.resize(1000, 800);
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    if (!waitFor([&] { return doc->pageCount() == pages && doc->page(0)->loaded; }))
        return nullptr;
    if (window.centralSplitter()->sizes().value(0) < 32)
        emit window.leftSidePanel()->CurrentIndex(0);
    QThumbnailsList *strip = window.thumbnailStrip();
    return waitFor([&] { return strip->width() > 100; }, 5000) ? strip : nullptr;
}

} // namespace

TEST(GuiThumbnailEdits, PictureFollowsMoveDeleteAndUndo)
{
    clearSettings();
    QSettings().setValue("session_tools", 0); // start in the editing mode
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "edit.pdf", pdffixture::editingPage(false));
    Shell shell;
    MainWindow &window = shell.window;
    window.resize(1000, 800);
    window.show();
    window.openDocumentFile(path);
    Document *doc = window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    doc->setMouseMoveTime(0);
    if (window.centralSplitter()->sizes().value(0) < 32)
        emit window.leftSidePanel()->CurrentIndex(0);
    QThumbnailsList *strip = window.thumbnailStrip();
    ASSERT_TRUE(waitFor([&] { return strip->width() > 100; }, 5000));
    const QImage original = paintedThumbnail(strip);
    ASSERT_FALSE(original.isNull());

    DocPage *page = doc->page(0);
    int blue = -1;
    for (int i = 0; i < page->shapes.size() && blue < 0; ++i) {
        if (page->shapes.at(i).m_type == PdfShape::Path)
            blue = i;
    }
    ASSERT_GE(blue, 0);
    const QPoint from = page->shapes.at(blue).m_hitRect.center();
    const QPoint to = from + QPoint(150, 120);
    const struct
    {
        const char *what;
        std::function<void()> act;
        bool likeOriginal;
    } steps[] = {
        {"drag the blue rectangle",
         [&] {
             QTest::mousePress(page, Qt::LeftButton, {}, from);
             QTest::mouseMove(page, (from + to) / 2);
             QTest::mouseMove(page, to);
             QTest::mouseRelease(page, Qt::LeftButton, {}, to);
         },
         false},
        {"undo the move", [&] { window.form()->actionUndo->trigger(); }, true},
        {"delete it",
         [&] {
             page->setCurrentShape(blue);
             window.form()->actionDelete->trigger();
         },
         false},
        {"undo the deletion", [&] { window.form()->actionUndo->trigger(); }, true},
    };
    QImage before = original;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const qsizetype shapes = page->shapes.size();
        const QRectF rect = page->shapes.value(blue).m_pageRect;
        step.act();
        // The step changed the page itself.
        ASSERT_TRUE(page->shapes.size() != shapes || page->shapes.value(blue).m_pageRect != rect);
        const QImage now = paintedThumbnail(strip);
        ASSERT_FALSE(now.isNull());
        EXPECT_NE(now, before);
        if (step.likeOriginal) {
            EXPECT_EQ(now, original);
        }
        before = now;
    }
}

// A page dragged in the strip stays the current page at its new place: the document shows
// it, and the highlight moves with its thumbnail. The page numbers under the thumbnails are
// drawn whole inside their cells.
TEST(GuiThumbnailEdits, DraggedPageKeepsTheHighlight)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "two.pdf", twoPagePdf());
    Shell shell;
    MainWindow &window = shell.window;
    QThumbnailsList *strip = showWithStrip(window, path, 2);
    ASSERT_NE(strip, nullptr);
    Document *doc = window.doc();
    DocPage *first = doc->page(0);
    ASSERT_EQ(doc->currentPage(), 0);
    ASSERT_EQ(strip->currentPage(), 0);

    const QPoint from = strip->imageRect(0).center();
    const QRect target = strip->cellRect(1);
    const QPoint onto(target.center().x(), target.bottom() - 20);
    QTest::mousePress(strip, Qt::LeftButton, {}, from);
    QTest::mouseMove(strip, onto);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, onto);
    ASSERT_TRUE(waitFor([&] { return doc->page(1) == first; }, 5000));
    EXPECT_EQ(doc->currentPage(), 1);
    EXPECT_EQ(strip->currentPage(), 1);

    // The number of the last cell: its ink lies inside the cell, clear of its bottom edge.
    const QImage painted = strip->grab().toImage();
    const QRect cell = strip->cellRect(1);
    const QRect picture = strip->imageRect(1);
    int inkBottom = -1;
    for (int y = picture.bottom() + 2; y <= cell.bottom() && y < painted.height(); ++y) {
        for (int x = cell.left(); x <= cell.right() && x < painted.width(); ++x) {
            if (qGray(painted.pixel(x, y)) < 100)
                inkBottom = y;
        }
    }
    EXPECT_GT(inkBottom, picture.bottom()) << "no page number under the picture";
    EXPECT_LT(inkBottom, cell.bottom());
}

namespace {

// Twelve pages with "Page N" on each; page 10 also says "Target".
QByteArray twelvePagesPdf()
{
    QMap<int, QByteArray> objects;
    QByteArray kids;
    for (int k = 0; k < 12; ++k) {
        kids += QByteArray::number(3 + 2 * k) + " 0 R ";
        objects[3 + 2 * k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents "
            + QByteArray::number(4 + 2 * k)
            + " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
              "/Helvetica >> >> >> >>";
        QByteArray text = "0 0 1 rg 20 20 260 360 re f 0 g BT /F1 24 Tf 30 300 Td (Page "
            + QByteArray::number(k + 1) + ") Tj ET";
        if (k == 9)
            text += " BT /F1 24 Tf 30 200 Td (Target) Tj ET";
        objects[4 + 2 * k] = "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n"
            + text + "\nendstream";
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 12 >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

} // namespace

// A search that jumps into a freshly opened file walks its pages without reading them for the
// strip; once it is over, every thumbnail in view shows its page without the strip being
// scrolled.
TEST(GuiThumbnailEdits, ThumbnailsInViewAfterAFindAreDrawn)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "twelve.pdf", twelvePagesPdf());
    Shell shell;
    MainWindow &window = shell.window;
    QThumbnailsList *strip = showWithStrip(window, path, 12);
    ASSERT_NE(strip, nullptr);
    Document *doc = window.doc();

    auto *find = window.findChild<QLineEdit *>("findBox");
    ASSERT_NE(find, nullptr);
    find->setFocus();
    QTest::keyClicks(find, "Target");
    QTest::keyClick(find, Qt::Key_Return);
    ASSERT_EQ(doc->currentPage(), 9);
    ASSERT_EQ(strip->currentPage(), 9);

    const auto cellsInView = [&] {
        QList<int> cells;
        const QRect view = strip->visibleRegion().boundingRect();
        for (int i = 0; i < strip->count(); ++i) {
            if (strip->cellRect(i).intersects(view))
                cells << i;
        }
        return cells;
    };
    const auto allDrawn = [&] {
        for (int i : cellsInView()) {
            const thumbnail_t *t = strip->thumbnail(i);
            if (!t->rendered || t->image.isNull())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitFor(allDrawn, 5000));
    EXPECT_GE(cellsInView().size(), 2);
    QStringList blank;
    for (int i : cellsInView()) {
        if (!strip->thumbnail(i)->rendered)
            blank << QString::number(i + 1);
    }
    EXPECT_TRUE(blank.isEmpty()) << "blank thumbnails: " << blank.join(' ').toStdString();
}

// Pages changed while the strip is out of sight (another tab of the panel chosen, or the
// panel folded): shown again, the strip shows the page the document is on.
TEST(GuiThumbnailEdits, StripShownAgainShowsTheCurrentPage)
{
    clearSettings();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, "twelve.pdf", twelvePagesPdf());
    Shell shell;
    MainWindow &window = shell.window;
    QThumbnailsList *strip = showWithStrip(window, path, 12);
    ASSERT_NE(strip, nullptr);
    Document *doc = window.doc();
    TabBar *tabs = window.leftSidePanel()->bar();
    const auto currentInView = [&] {
        return strip->visibleRegion().boundingRect().intersects(
            strip->cellRect(doc->currentPage()));
    };
    const auto goTo = [&](int page) {
        QApplication::setActiveWindow(&window);
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &window, page == 0 ? Qt::Key_Home : Qt::Key_End,
                        Qt::ControlModifier);
        QCoreApplication::processEvents();
    };
    const struct
    {
        const char *name;
        bool fold;
    } rows[] = {{"another tab chosen", false}, {"panel folded", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        goTo(0);
        ASSERT_EQ(doc->currentPage(), 0);
        ASSERT_TRUE(waitFor(currentInView, 5000));
        // Away from the strip: the bookmarks tab, or a click on the open tab folds the panel.
        const int away = row.fold ? 0 : 1;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(away).center());
        ASSERT_TRUE(waitFor(
            [&] { return !strip->isVisible() || window.centralSplitter()->sizes().value(0) < 32; },
            5000));
        goTo(11);
        ASSERT_EQ(doc->currentPage(), 11);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        ASSERT_TRUE(waitFor(
            [&] { return strip->isVisible() && window.centralSplitter()->sizes().value(0) > 100; },
            5000));
        EXPECT_TRUE(waitFor(currentInView, 5000)) << "the strip shows page 12";
    }
}
