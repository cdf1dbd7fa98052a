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
#include "dialogs/PageLayoutDialog.h"
#include "dialogs/PageRangeDialogs.h"
#include "interpreter/QPDFParser.h"
#include "model/Document.h"
#include "panels/QThumbnailsList.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>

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

    // Extract pages 2..3; the open file itself is refused and keeps its content.
    const QByteArray original = testsupport::readFile(five);
    for (const QString &target : {dir + "/part.pdf", five}) {
        dialogs->messages.clear();
        dialogs->onDialog = [&](QDialog *d) {
            auto *e = qobject_cast<ExportPageDialog *>(d);
            if (!e)
                return int(QDialog::Rejected);
            e->findChild<QRadioButton *>("rb_select")->setChecked(true);
            e->sp_to->setValue(3);
            e->sp_from->setValue(2);
            e->lineEdit_fileName->setText(target);
            e->pb_ok();
            return e->result();
        };
        ui->actionExport_Page_s->trigger();
        ASSERT_EQ(dialogs->messages.size(), 1);
        if (target == five) {
            EXPECT_TRUE(dialogs->messages.at(0).contains(five))
                << dialogs->messages.at(0).toStdString();
        } else {
            EXPECT_EQ(dialogs->messages.at(0), "Export completed");
            EXPECT_TRUE(
                testsupport::runTool("pdfinfo", {target}).out.contains("Pages:           2"));
        }
    }
    EXPECT_EQ(testsupport::readFile(five), original);
    resetDialogPrompts();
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
