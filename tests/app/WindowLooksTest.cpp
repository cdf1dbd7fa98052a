// What the window shows: the form bar's Highlight Fields button as a readable button, and a
// combo box field's list dropping down under the field wherever it was pressed.
#include "WindowTestShell.h"
#include "app/MainWindow.h"
#include "dialogs/AboutDialog.h"
#include "model/Document.h"
#include "pdf/PdfFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiWindowLooks", "gui", 120);

using namespace windowtest;

namespace {

// A page with a combo box field "pick" of three choices at 150..270 x 100..120 points from
// the top.
QByteArray comboPdf()
{
    QMap<int, QByteArray> objects;
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>";
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R] >>";
    objects[4] = "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) "
                 "/Opt [(one) (two) (three)] /V (one) /Rect [150 280 270 300] /F 4 "
                 "/DA (/Helv 10 Tf 0 g) /P 3 0 R >>";
    return pdffixture::build(objects, "/Root 1 0 R");
}

} // namespace

// The first window takes about four fifths of the screen's free area (its bars unfolded, its
// thumbnails whole); the size and place a user gives it come back at the next start.
TEST(GuiWindowLooks, FirstWindowFillsMostOfTheScreenAndIsRemembered)
{
    clearSettings();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QRect moved;
    {
        Shell shell;
        const QRect first = shell.window.geometry();
        EXPECT_GE(first.width(), free.width() * 3 / 4);
        EXPECT_GE(first.height(), free.height() * 3 / 4);
        EXPECT_TRUE(free.contains(first)) << first.x() << "," << first.y();
        moved = QRect(free.topLeft() + QPoint(20, 30), QSize(free.width() / 2, free.height() / 2));
        shell.window.setGeometry(moved);
        shell.window.endSession();
    }
    Shell again;
    EXPECT_EQ(again.window.geometry().size(), moved.size());
    EXPECT_EQ(again.window.geometry().topLeft(), moved.topLeft());
    clearSettings();
}

// Every picture of the tool bars is a drawing from the desktop theme or of our own: none is
// missing, and none is a flat shape of one colour.
TEST(GuiWindowLooks, ToolBarPicturesAreDrawings)
{
    clearSettings();
    Shell shell;
    shell.window.show();
    int checked = 0;
    for (QToolBar *bar : shell.window.findChildren<QToolBar *>()) {
        for (QAction *action : bar->actions()) {
            if (action->isSeparator() || action->icon().isNull())
                continue;
            SCOPED_TRACE(qPrintable(action->objectName() + " " + action->text()));
            const QImage image
                = action->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull());
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    if (qAlpha(p) == 255)
                        colours.insert(p);
                }
            }
            EXPECT_GE(colours.size(), 2);
            ++checked;
        }
    }
    // The main, tools, view, form and font bars' buttons with pictures.
    EXPECT_GE(checked, 30);
    Ui_MainWindow *ui = shell.window.form();
    for (QAction *action : {ui->actionNew, ui->actionOpen, ui->actionSave, ui->actionPrint,
                            ui->actionAdd_Check_box, ui->actionUndo, ui->actionZoom_In})
        EXPECT_FALSE(action->icon().isNull()) << qPrintable(action->objectName());
}

TEST(GuiWindowLooks, HighlightFieldsButtonHasNoPicture)
{
    clearSettings();
    Shell shell;
    shell.window.show();
    auto *button = shell.window.formMessageBar()->findChild<QToolButton *>();
    QToolButton *highlight = nullptr;
    for (QToolButton *b : shell.window.formMessageBar()->findChildren<QToolButton *>()) {
        if (b->text() == "Highlight Fields")
            highlight = b;
    }
    ASSERT_NE(button, nullptr);
    ASSERT_NE(highlight, nullptr);
    shell.window.formMessageBar()->show();
    highlight->resize(highlight->sizeHint().expandedTo(QSize(104, 19)));
    const QImage image = highlight->grab().toImage();
    // No pink of the old picture under the text, and the text is all there.
    int pink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            pink += c.red() > 180 && c.blue() > 120 && c.green() < 140;
        }
    }
    EXPECT_EQ(pink, 0);
    EXPECT_GE(highlight->width(), highlight->fontMetrics().horizontalAdvance("Highlight Fields"));
}

TEST(GuiWindowLooks, ComboListOpensUnderTheField)
{
    clearSettings();
    QTemporaryDir dir;
    const QString pdf = writeTemp(dir, "combo.pdf", comboPdf());
    Shell shell;
    shell.window.show();
    shell.window.openDocumentFile(pdf);
    Document *doc = shell.window.doc();
    ASSERT_TRUE(waitFor([&] { return doc->pageCount() == 1 && doc->page(0)->loaded; }));
    shell.window.form()->actionLock_Fields->trigger();
    DocPage *page = doc->page(0);
    int combo = -1;
    for (int i = 0; i < page->shapes.size(); ++i) {
        if (page->shapes.at(i).m_type == PdfShape::ComboBox)
            combo = i;
    }
    ASSERT_GE(combo, 0);
    const QRect field = page->shapes.at(combo).m_hitRect;
    QRect shown;
    QTimer::singleShot(200, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = menu->geometry();
            menu->close();
        }
    });
    // Pressed near the field's left end, well away from where the list belongs.
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(field.left() + 3, field.top() + 3));
    ASSERT_TRUE(shown.isValid());
    const QPoint under = page->mapToGlobal(QPoint(field.left(), field.bottom() + 1));
    EXPECT_EQ(shown.topLeft(), under);
    EXPECT_GE(shown.width(), field.width());
}

// The About box shows the program's logo (from the program's resources), not a blank.
TEST(GuiWindowLooks, AboutBoxShowsTheLogo)
{
    AboutDialog about;
    const QPixmap logo = about.findChild<QLabel *>("label")->pixmap();
    ASSERT_FALSE(logo.isNull());
    const QImage image = logo.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 4);
}
