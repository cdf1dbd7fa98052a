// The window's page commands and its "Pages" tab as a user meets them: the dialogs filled
// and accepted through the window's dialog seam, thumbnails dragged with the mouse, and the
// thumbnails compared with the probe's rendering of the same pages.
#include "AppTestEnvironment.h"
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "app/TabWidget.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/ExportPageDialog.h"
#include "dialogs/ImportPageDialog.h"
#include "dialogs/NewPageDialog.h"
#include "dialogs/PageLayoutDialog.h"
#include "dialogs/PageRangeDialogs.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QThumbnailsList.h"
#include "support/ImagePsnr.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QTransform>

#include <iostream>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiWindowPages", "gui oracle", 300);

using windowtest::waitFor;

namespace {

QString fivePages(const QString &dir)
{
    const QString source = testsupport::corpusDir() + "/pdf/qpdf/11-pages.pdf";
    const QString out = dir + "/five.pdf";
    testsupport::runTool("qpdf", {source, "--pages", source, "1-5", "--", out});
    return out;
}

// The page's number as its text says it ("Original page N"), for following pages around.
int pageLabel(Document *doc, int index)
{
    const DocPage *p = doc->page(index);
    if (!p || !p->loaded)
        return -1;
    for (const PdfShape &s : p->shapes) {
        const QString t = s.m_text.simplified();
        const int at = t.lastIndexOf(' ');
        bool ok = false;
        const int n = t.mid(at + 1).toInt(&ok);
        if (t.contains("page") && ok)
            return n;
    }
    return 0;
}

// Opens the left panel on its "Pages" tab, as a click on the tab does.
void openPagesTab(MainWindow &window)
{
    if (window.centralSplitter()->sizes().value(0) < 32)
        emit window.leftSidePanel()->CurrentIndex(0);
    waitFor([&] { return window.thumbnailStrip()->width() > 100; }, 5000);
}

// Paints the strip until every page is read, so that thumbnails show content.
bool loadAll(MainWindow &window)
{
    openPagesTab(window);
    return waitFor([&] {
        window.thumbnailStrip()->grab();
        Document *doc = window.doc();
        for (int i = 0; i < doc->pageCount(); ++i) {
            if (!doc->page(i)->loaded)
                return false;
        }
        return true;
    });
}

QList<int> labels(Document *doc)
{
    QList<int> out;
    for (int i = 0; i < doc->pageCount(); ++i)
        out << pageLabel(doc, i);
    return out;
}

bool prerequisites()
{
    if (testsupport::haveTool("qpdf") && !testsupport::corpusDir().isEmpty())
        return true;
    if (testsupport::underCi())
        ADD_FAILURE() << "qpdf or the corpus is missing";
    return false;
}

} // namespace

TEST(GuiWindowPages, CommandsThroughDialogs)
{
    if (!prerequisites())
        GTEST_SKIP_("qpdf or corpus missing");
    windowtest::clearSettings();
    const QString dir = testsupport::tempDir() + "/commands";
    QDir().mkpath(dir);
    const QString five = fivePages(dir);
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    windowtest::ScriptedDialogs *dialogs = shell.dialogs;
    window.show();
    window.openDocumentFile(five);
    Document *doc = window.doc();
    QThumbnailsList *strip = window.thumbnailStrip();
    Ui_MainWindow *ui = window.form();
    ASSERT_EQ(doc->pageCount(), 5);
    EXPECT_EQ(strip->count(), 5);
    ASSERT_TRUE(loadAll(window));
    EXPECT_EQ(labels(doc), QList<int>({1, 2, 3, 4, 5}));
    ui->actionNext_Page->trigger();
    EXPECT_EQ(strip->currentPage(), 1);

    // Rotate the current page by 180 degrees: only that page, zoom back to 100 %, modified.
    EXPECT_FALSE(window.isModified());
    window.zoomBox()->setCurrentIndex(5);
    dialogs->onDialog = [](QDialog *d) {
        auto *r = qobject_cast<DialogRotatePage *>(d);
        if (!r)
            return int(QDialog::Rejected);
        r->comboBox->setCurrentIndex(1);
        return int(QDialog::Accepted);
    };
    ui->actionRotate_Pages->trigger();
    EXPECT_TRUE(window.isModified());
    EXPECT_EQ(window.zoomBox()->currentIndex(), 3);

    // Moving page 4 onto page 4 changes nothing and says so.
    dialogs->onDialog = [](QDialog *d) {
        auto *m = qobject_cast<MovePagesDlg *>(d);
        if (!m)
            return int(QDialog::Rejected);
        m->rb_select->setChecked(true);
        m->sp_to->setValue(4);
        m->sp_from->setValue(4);
        m->sp_to_2->setValue(4);
        return int(QDialog::Accepted);
    };
    dialogs->messages.clear();
    ui->actionMove_Pages->trigger();
    EXPECT_EQ(dialogs->messages, QStringList({"This operation has no effect "}));
    EXPECT_EQ(labels(doc), QList<int>({1, 2, 3, 4, 5}));
    // Pages 2..3 to "First".
    window.setModified(false);
    dialogs->onDialog = [](QDialog *d) {
        auto *m = qobject_cast<MovePagesDlg *>(d);
        if (!m)
            return int(QDialog::Rejected);
        m->rb_select->setChecked(true);
        m->sp_to->setValue(3);
        m->sp_from->setValue(2);
        m->findChild<QRadioButton *>("rb_first")->setChecked(true);
        return int(QDialog::Accepted);
    };
    ui->actionMove_Pages->trigger();
    EXPECT_EQ(labels(doc), QList<int>({2, 3, 1, 4, 5}));
    EXPECT_TRUE(window.isModified());

    // A drag of the first thumbnail below the third: the drop marks the document modified.
    window.setModified(false);
    strip->setCurrentPage(0);
    const QPoint from = strip->imageRect(0).center();
    const QRect third = strip->cellRect(2);
    const QPoint onto(third.center().x(), third.bottom() - 20);
    QTest::mousePress(strip, Qt::LeftButton, {}, from);
    QTest::mouseMove(strip, onto);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, onto);
    EXPECT_EQ(labels(doc), QList<int>({3, 1, 2, 4, 5}));
    EXPECT_TRUE(window.isModified());
    EXPECT_EQ(strip->count(), 5);

    // Page layout for pages 1..3 of five changes those three only.
    dialogs->onDialog = [](QDialog *d) {
        auto *l = qobject_cast<PageLayoutDialog *>(d);
        if (!l)
            return int(QDialog::Rejected);
        l->sp_width->setValue(500);
        l->sp_height->setValue(600);
        l->findChild<QRadioButton *>("rb_select")->setChecked(true);
        l->sp_to->setValue(3);
        l->sp_from->setValue(1);
        return int(QDialog::Accepted);
    };
    ui->actionPage_layout->trigger();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(doc->page(i)->pageWidth, i < 3 ? 500 : 612) << i;

    // Import pages 2..3 of the file after the last page: two pages appended, current kept.
    dialogPrompts().openFileName
        = [&](QWidget *, const QString &, const QString &, const QString &) { return five; };
    dialogs->onDialog = [](QDialog *d) {
        auto *im = qobject_cast<ImportPageDialog *>(d);
        if (!im)
            return int(QDialog::Rejected);
        QTest::mouseClick(im->pb_Browse, Qt::LeftButton);
        im->findChild<QRadioButton *>("rb_select")->setChecked(true);
        im->sp_to->setValue(3);
        im->sp_from->setValue(2);
        im->radioButton_4->setChecked(true);
        im->pb_ok();
        return im->result();
    };
    const int current = doc->currentPage();
    ui->actionImport_Page_s->trigger();
    ASSERT_EQ(doc->pageCount(), 7);
    EXPECT_EQ(strip->count(), 7);
    EXPECT_EQ(doc->currentPage(), current);
    EXPECT_EQ(pageLabel(doc, 5), 2);
    EXPECT_EQ(pageLabel(doc, 6), 3);
    // From a file that cannot be read any more: the message names it, and the document
    // counts as modified.
    window.setModified(false);
    dialogs->messages.clear();
    dialogPrompts().message = [](QWidget *, const QString &) {};
    // The dialog counts the file's pages; the file is gone when the window reads it.
    const QString vanishing = dir + "/vanishing.pdf";
    QFile::copy(five, vanishing);
    dialogPrompts().openFileName
        = [&](QWidget *, const QString &, const QString &, const QString &) { return vanishing; };
    dialogs->onDialog = [&](QDialog *d) {
        auto *im = qobject_cast<ImportPageDialog *>(d);
        if (!im)
            return int(QDialog::Rejected);
        QTest::mouseClick(im->pb_Browse, Qt::LeftButton);
        im->pb_ok();
        QFile::remove(vanishing);
        return im->result();
    };
    ui->actionImport_Page_s->trigger();
    EXPECT_EQ(dialogs->messages, QStringList({"Error import from :\n" + vanishing}));
    EXPECT_TRUE(window.isModified());
    EXPECT_EQ(doc->pageCount(), 7);

    // Delete the thumbnails' selection.
    strip->setCurrentPage(5);
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    strip->setModifierKey(&ctrl);
    QTest::mousePress(strip, Qt::LeftButton, Qt::ControlModifier, strip->imageRect(6).center());
    strip->clearModifierKeys();
    dialogs->onDialog = [](QDialog *d) {
        return qobject_cast<DialogDeletePages *>(d) ? int(QDialog::Accepted)
                                                    : int(QDialog::Rejected);
    };
    ui->actionDelete_Page->trigger();
    EXPECT_EQ(doc->pageCount(), 5);
    EXPECT_EQ(strip->count(), 5);

    // Extract pages 2..4: "as a single file" ticked gives one file of the range, unticked
    // a file per page (qpdf counts the pages); the open file itself is refused and keeps
    // its content.
    const QByteArray original = testsupport::readFile(five);
    const auto npages = [](const QString &file) {
        return testsupport::runTool("qpdf", {"--show-npages", file}).out.trimmed();
    };
    const struct
    {
        QString target;
        bool single;
        QStringList written; // the files and their page counts, "name:count"
    } extracts[] = {
        {dir + "/part.pdf", true, {"part.pdf:3"}},
        {dir + "/each.pdf", false, {"each_1.pdf:1", "each_2.pdf:1", "each_3.pdf:1"}},
        {five, true, {}},
    };
    for (const auto &row : extracts) {
        SCOPED_TRACE(row.target.toStdString());
        dialogs->messages.clear();
        dialogs->onDialog = [&](QDialog *d) {
            auto *e = qobject_cast<ExportPageDialog *>(d);
            if (!e)
                return int(QDialog::Rejected);
            e->findChild<QRadioButton *>("rb_select")->setChecked(true);
            e->sp_to->setValue(4);
            e->sp_from->setValue(2);
            e->ch_single->setChecked(row.single);
            e->lineEdit_fileName->setText(row.target);
            e->pb_ok();
            return e->result();
        };
        ui->actionExport_Page_s->trigger();
        ASSERT_EQ(dialogs->messages.size(), 1);
        if (row.written.isEmpty()) {
            EXPECT_TRUE(dialogs->messages.at(0).contains(five))
                << dialogs->messages.at(0).toStdString();
            continue;
        }
        EXPECT_EQ(dialogs->messages.at(0), "Export completed");
        QStringList written;
        for (const QString &name : QDir(dir).entryList({"part*.pdf", "each*.pdf"}, QDir::Files))
            written << name + ":" + QString::fromUtf8(npages(dir + "/" + name));
        EXPECT_EQ(written, row.written);
        for (const QString &name : row.written)
            QFile::remove(dir + "/" + name.section(':', 0, 0));
    }
    EXPECT_EQ(testsupport::readFile(five), original);
    resetDialogPrompts();
}

// Insert Page through the new-page dialog: three blank pages after the last page; a page
// below one point is refused with a message and adds nothing.
TEST(GuiWindowPages, InsertBlankPages)
{
    if (!prerequisites())
        GTEST_SKIP_("qpdf or corpus missing");
    windowtest::clearSettings();
    const QString dir = testsupport::tempDir() + "/insert";
    QDir().mkpath(dir);
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    windowtest::ScriptedDialogs *dialogs = shell.dialogs;
    window.show();
    window.openDocumentFile(fivePages(dir));
    Document *doc = window.doc();
    ASSERT_EQ(doc->pageCount(), 5);
    struct Row
    {
        const char *what;
        double width;
        int count;
        int pagesAfter;
        QStringList messages;
    };
    const Row rows[] = {
        {"three A5 pages after the last", 419.5, 3, 8, {}},
        {"a page narrower than a point",
         0.5,
         1,
         8,
         {"The page size must be at least 1 x 1 point."}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        dialogs->messages.clear();
        dialogs->onDialog = [&](QDialog *d) {
            auto *n = qobject_cast<NewPageDialog *>(d);
            if (!n)
                return int(QDialog::Rejected);
            EXPECT_EQ(n->windowTitle(), "Insert a blank page ");
            n->sp_width->setValue(row.width);
            n->positions[3]->setChecked(true);
            n->sp_num_pages->setValue(row.count);
            return int(QDialog::Accepted);
        };
        window.form()->actionInsert_Page->trigger();
        EXPECT_EQ(doc->pageCount(), row.pagesAfter);
        EXPECT_EQ(window.thumbnailStrip()->count(), row.pagesAfter);
        EXPECT_EQ(dialogs->messages, row.messages);
    }
    // The new pages are the last three, the file's pages keep their order.
    ASSERT_TRUE(loadAll(window));
    EXPECT_EQ(labels(doc), QList<int>({1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_NEAR(doc->page(7)->pageWidth, 419, 1);
}

// The crop tool on a page shown cropped (the MediaBox hidden): the rectangle drawn is
// measured from the crop box's corner, so the page layout dialog shows it moved by the crop
// box's origin; with the MediaBox shown it is taken as drawn.
TEST(GuiWindowPages, CropRectangleFollowsTheShownBox)
{
    if (!prerequisites())
        GTEST_SKIP_("qpdf or corpus missing");
    // boxes.pdf's first page: MediaBox 612 x 792, CropBox [10 20 582 752] (40 below the top).
    const QString boxes = testsupport::corpusDir() + "/pdf/qpdf/boxes.pdf";
    for (const bool showMediaBox : {false, true}) {
        SCOPED_TRACE(showMediaBox ? "MediaBox shown" : "MediaBox hidden");
        windowtest::clearSettings();
        QSettings().setValue("show MediaBox", showMediaBox);
        // The window starts editing (not in the Hand Tool), where the tools draw.
        QSettings().setValue("session_tools", 0);
        windowtest::Shell shell;
        MainWindow &window = shell.window;
        window.show();
        window.openDocumentFile(boxes);
        Document *doc = window.doc();
        ASSERT_TRUE(waitFor([&] { return doc->page(0) && doc->page(0)->loaded; }));
        DocPage *page = doc->page(0);
        doc->setMouseMoveTime(0);
        const double z = doc->zoom();
        int left = -1, top = -1, right = -1, bottom = -1;
        shell.dialogs->onDialog = [&](QDialog *d) {
            auto *l = qobject_cast<PageLayoutDialog *>(d);
            if (!l)
                return int(QDialog::Rejected);
            left = l->spinBox->value();
            top = l->spinBox_2->value();
            right = l->spinBox_3->value();
            bottom = l->spinBox_4->value();
            return int(QDialog::Rejected);
        };
        window.form()->actionCrop_Pages->trigger();
        ASSERT_EQ(page->toolMode, DocPage::CropPages);
        const QPoint a(qRound(100 * z), qRound(120 * z)), b(qRound(300 * z), qRound(320 * z));
        QTest::mousePress(page, Qt::LeftButton, {}, a);
        QTest::mouseMove(page, (a + b) / 2);
        QTest::mouseMove(page, b);
        QTest::mouseRelease(page, Qt::LeftButton, {}, b);
        const int dx = showMediaBox ? 0 : 10, dy = showMediaBox ? 0 : 40;
        EXPECT_NEAR(left, 100 + dx, 1.5);
        EXPECT_NEAR(top, 120 + dy, 1.5);
        EXPECT_NEAR(right, 612 - (300 + dx), 2.5);
        EXPECT_NEAR(bottom, 792 - (320 + dy), 2.5);
        // Nothing was changed: the dialog was cancelled.
        EXPECT_FALSE(window.isModified());
    }
}

// poppler's drawing of a page the way a thumbnail is made: at one pixel a point without
// antialiasing, the shown box (the crop box, the MediaBox being hidden), scaled smoothly to
// the thumbnail's size.
static QImage popplerThumbnail(const QString &pdf, int page, const QSize &size, const QString &out)
{
    const QString n = QString::number(page);
    testsupport::runTool("pdftoppm",
                         {"-r", "72", "-f", n, "-l", n, "-cropbox", "-aa", "no", "-aaVector", "no",
                          "-singlefile", pdf, out});
    const QImage full(out + ".ppm");
    return full.isNull() ? full
                         : full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Thumbnails are drawn without antialiasing and scaled down smoothly; the same steps over
// poppler's drawing of the page (and of the page turned by qpdf) come within 35 dB of them,
// also after a quarter turn and after the page is dropped elsewhere in the strip.
TEST(GuiWindowPages, ThumbnailsMatchPopplerDrawing)
{
    if (!prerequisites())
        GTEST_SKIP_("qpdf or corpus missing");
    REQUIRE_TOOL("pdftoppm");
    windowtest::clearSettings();
    const QString dir = testsupport::tempDir() + "/thumbs";
    QDir().mkpath(dir);
    const QString boxes = testsupport::corpusDir() + "/pdf/qpdf/boxes.pdf";
    const QString turnedPdf = dir + "/turned.pdf";
    testsupport::runTool("qpdf", {boxes, "--rotate=+90:1", turnedPdf});
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(boxes);
    Document *doc = window.doc();
    QThumbnailsList *strip = window.thumbnailStrip();
    ASSERT_TRUE(loadAll(window));
    const auto thumb = [&](int index) {
        strip->grab();
        const thumbnail_t *t = strip->thumbnail(index);
        return t && t->rendered ? t->image : QImage();
    };
    const QImage first = thumb(0);
    ASSERT_FALSE(first.isNull());
    const double plain
        = testsupport::imagePsnr(first, popplerThumbnail(boxes, 1, first.size(), dir + "/p1"));
    std::cout << "thumbnail psnr " << plain << " dB\n";
    EXPECT_GE(plain, 35.0);

    // A quarter turn clockwise of the first page.
    doc->gotoPage(0);
    shell.dialogs->onDialog = [](QDialog *d) {
        return qobject_cast<DialogRotatePage *>(d) ? int(QDialog::Accepted)
                                                   : int(QDialog::Rejected);
    };
    window.form()->actionRotate_Pages->trigger();
    const QImage after = thumb(0);
    ASSERT_FALSE(after.isNull());
    const QImage turned = popplerThumbnail(turnedPdf, 1, after.size(), dir + "/t1");
    const double quarter = testsupport::imagePsnr(after, turned);
    std::cout << "turned thumbnail psnr " << quarter << " dB\n";
    EXPECT_GE(quarter, 35.0);

    // Dragged below the third thumbnail, the page's thumbnail moves with it.
    strip->setCurrentPage(0);
    const QRect third = strip->cellRect(2);
    const QPoint onto(third.center().x(), third.bottom() - 20);
    QTest::mousePress(strip, Qt::LeftButton, {}, strip->imageRect(0).center());
    QTest::mouseMove(strip, onto);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, onto);
    EXPECT_TRUE(window.isModified());
    ASSERT_TRUE(loadAll(window));
    const QImage dropped = thumb(2);
    ASSERT_FALSE(dropped.isNull());
    EXPECT_GE(testsupport::imagePsnr(dropped, turned), 35.0);

    // The size commands stop at their limits and disable themselves there.
    Ui_MainWindow *ui = window.form();
    for (int i = 0; i < 3; ++i)
        ui->actionReduce_Size->trigger();
    EXPECT_EQ(strip->cellSize(), 60);
    EXPECT_FALSE(ui->actionReduce_Size->isEnabled());
    for (int i = 0; i < 7; ++i)
        ui->actionEnlarge_Size->trigger();
    EXPECT_EQ(strip->cellSize(), 350);
    EXPECT_FALSE(ui->actionEnlarge_Size->isEnabled());
    EXPECT_TRUE(ui->actionReduce_Size->isEnabled());
}

TEST(GuiWindowPages, LargeFileKeepsFewThumbnailImages)
{
    const QString large = testsupport::corpusDir() + "/large/source3.pdf";
    if (!QFileInfo::exists(large)) {
        if (testsupport::underCi())
            FAIL() << "corpus missing";
        GTEST_SKIP_("corpus missing");
    }
    windowtest::clearSettings();
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    window.show();
    window.openDocumentFile(large);
    QThumbnailsList *strip = window.thumbnailStrip();
    ASSERT_EQ(strip->count(), window.doc()->pageCount());
    ASSERT_GT(strip->count(), 1000);
    // The "Pages" tab shown: only the cells on screen hold images.
    openPagesTab(window);
    waitFor([&] { return strip->imageCount() > 0; }, 5000);
    EXPECT_LE(strip->imageCount(), 20);
}

// The strip follows the current page however it changes: Page Down through the document and
// a jump back to the first page (as a bookmark or search hit does) each bring the current
// page's thumbnail into the strip's view.
TEST(GuiWindowPages, ThumbnailsFollowTheCurrentPage)
{
    if (!prerequisites())
        GTEST_SKIP_("qpdf or corpus missing");
    windowtest::clearSettings();
    windowtest::Shell shell;
    MainWindow &window = shell.window;
    window.resize(900, 420);
    window.show();
    window.openDocumentFile(testsupport::corpusDir() + "/pdf/qpdf/11-pages.pdf");
    ASSERT_EQ(window.doc()->pageCount(), 11);
    openPagesTab(window);
    QThumbnailsList *strip = window.thumbnailStrip();
    auto *area = qobject_cast<QScrollArea *>(strip->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the strip must not fit its view";
    const auto currentInView = [&] {
        const QRect cell = strip->cellRect(strip->currentPage());
        const QRect view(
            QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()),
            area->viewport()->size());
        return view.contains(cell.center());
    };

    // Page Down on the document until its last pages.
    window.documentArea()->setFocus();
    for (int i = 0; i < 200 && window.doc()->currentPage() < 9; ++i) {
        QTest::keyClick(window.documentArea()->viewport(), Qt::Key_PageDown);
        QCoreApplication::processEvents();
    }
    ASSERT_GE(window.doc()->currentPage(), 9);
    EXPECT_EQ(strip->currentPage(), window.doc()->currentPage());
    EXPECT_TRUE(currentInView());
    EXPECT_GT(area->verticalScrollBar()->value(), 0);

    // A jump back to the first page, as a bookmark or a search hit makes.
    window.doc()->gotoPage(0);
    EXPECT_EQ(strip->currentPage(), 0);
    EXPECT_TRUE(currentInView());
    EXPECT_LT(area->verticalScrollBar()->value(), strip->cellRect(1).top());
}
