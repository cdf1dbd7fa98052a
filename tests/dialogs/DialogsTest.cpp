// The dialogs of the main window's commands, used as a user meets them: real widgets
// (offscreen), clicks and keys through QTest.
#include "DialogsTestSupport.h"
#include "core/ProductVersion.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/FileSettings.h"
#include "dialogs/MainOptionsDialog.h"
#include "dialogs/NewPageDialog.h"
#include "dialogs/PasswordOpenDialog.h"
#include "dialogs/PrintDialog.h"
#include "dialogs/PrintSetup.h"
#include "dialogs/PrinterView.h"
#include "panels/PanelDialogs.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Exercises the password, about, properties, print, options and new page dialogs by setting
// values, sending clicks and keys, and reading back what each dialog reports or stores. Modal
// dialogs are run through execWith, which performs the actions inside the dialog's own event loop
// and returns its result code; -1 there means that the actions left it open. Dialogs that are
// merely shown are checked through their flags and widgets instead. Tests that touch QSettings
// clear it first, because the stored values are shared state that would otherwise carry over from
// one test to the next.
SCRIVET_TEST_KIND("GuiDialogs", "gui", 120);

namespace {

using dialogstest::clearSettings;

// Runs `act` on the dialog once its event loop runs; the dialog is closed afterwards if the
// action left it open, so that a test never hangs on a modal loop.
int execWith(QDialog &dialog, const std::function<void()> &act)
{
    // The zero timer is queued before exec and so fires in the dialog's own loop. A dialog still
    // open after act gets one more turn of the loop, which lets a close that act has only queued
    // take effect with its real result.
    QTimer::singleShot(0, &dialog, [&] {
        act();
        if (dialog.isVisible())
            QTimer::singleShot(0, &dialog, [&] {
                // Checked again because the dialog may have closed between the two turns; done(-1)
                // would then overwrite its result. The value -1 differs from both Rejected (0) and
                // Accepted (1), so callers can tell a forced close from an answer.
                if (dialog.isVisible())
                    dialog.done(-1);
            });
    });
    return dialog.exec();
}

// Closes the next modal message box and records its text.
void closeNextMessageBox(QString *text)
{
    // Has to be called before the action that raises the box: that action blocks in the box's
    // loop, and this timer is what ends it. The timer fires once, and if no message box is the
    // active modal widget by then, *text stays as it was, so an empty string tells the caller that
    // nothing was shown.
    QTimer::singleShot(0, [text] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *text = box->text();
            box->accept();
        }
    });
}

QPushButton *okButton(QDialogButtonBox *box)
{
    return box->button(QDialogButtonBox::Ok);
}

} // namespace

TEST(GuiDialogs, PasswordPromptKeepsSpacesAndIgnoresAnEmptyOk)
{
    PasswordOpenDialog dialog;
    dialog.setFileName("a very long file name that has to wrap inside the line of the dialog.pdf");
    EXPECT_EQ(dialog.entry()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.size(), QSize(548, 191));

    // OK on an empty field leaves the dialog open.
    int result = execWith(dialog, [&] {
        QTest::mouseClick(okButton(dialog.buttons()), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
    });
    // The forced close of execWith, not an answer of the dialog: the click on OK did not end it.
    EXPECT_EQ(result, -1);

    // The same dialog object runs a second time. The spaces on both sides of the typed word are
    // part of the password and must come back untrimmed.
    result = execWith(dialog, [&] {
        QTest::keyClicks(dialog.entry(), " view ");
        QTest::mouseClick(okButton(dialog.buttons()), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.password(), " view ");

    // The entry stays for the next try; Cancel clears the password.
    result = execWith(dialog, [&] {
        EXPECT_EQ(dialog.entry()->text(), " view ");
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(dialog.password(), QString());
}

TEST(GuiDialogs, AboutBoxIsFixedAndCentred)
{
    AboutDialog about;
    EXPECT_EQ(about.minimumSize(), QSize(512, 220));
    EXPECT_EQ(about.maximumSize(), QSize(512, 220));
    EXPECT_EQ(about.findChild<QLabel *>("label_4")->text(), "Build 2.2.06");
    // The release the saved files name (the writer's /Producer).
    EXPECT_EQ(about.findChild<QLabel *>("label_3")->text(), "Quorvel Scrivet 2.2");
    EXPECT_EQ(QString(scrivetversion::kRelease), "2.2");
    // The expected points follow from integer centres. The middle pixel of a 1920 x 1080 screen is
    // (959, 539), and half the window's size is taken off it: 959 - 260 = 699 and 539 - 125 = 414.
    // For the odd width 513 the half is cut to 256, which gives 703, and 539 - 234 = 305.
    EXPECT_EQ(centredTopLeft(QRect(0, 0, 1920, 1080), 520, 250), QPoint(699, 414));
    EXPECT_EQ(centredTopLeft(QRect(0, 0, 1920, 1080), 513, 468), QPoint(703, 305));
    // No web site set: no link.
    EXPECT_TRUE(about.linkLabel()->text().isEmpty());
    const int result = execWith(about, [&] {
        QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(about.isVisible());
        QTest::mouseClick(about.okButton(), Qt::LeftButton);
    });
    // The OK button of this box ends it with Rejected, so the result says only that the box closed
    // by its button and was not forced shut with -1.
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST(GuiDialogs, PropertiesDialogRows)
{
    doc_properties_t props;
    props.pageCount = 150;
    props.openPage = 120;
    props.title = "Žluťoučký kůň";
    props.keywords = "one\ntwo";
    // A mode that the combo does not list falls back to its first row, which reads back as
    // "UseNone" rather than as the unknown text.
    props.pageMode = "Bogus";
    props.colorImageCompression = 0;
    // The stored number is not the row here: 2 is row 0 and 3 is row 1, as the checks below show
    // in both directions. For colour images the stored number and the row are the same.
    props.monochromeCompression = 2;
    props.userPassword = "u";
    props.ownerPassword = "o";
    props.print = true;
    FileSettings dialog;
    dialog.setDocumentProperties(props);
    EXPECT_EQ(dialog.sp_openpage->value(), 120);
    EXPECT_EQ(dialog.sp_openpage->maximum(), 150);
    EXPECT_EQ(dialog.label_openpage->text(), "of : 150");
    EXPECT_EQ(dialog.cb_pageMode->currentIndex(), 0);
    EXPECT_EQ(dialog.cb_monochromeImages->currentIndex(), 0);
    EXPECT_FALSE(dialog.gb_pdf_protect->isEnabled());
    EXPECT_EQ(dialog.documentProperties().pageMode, "UseNone");

    // Compression rows: which quality controls show.
    struct Row
    {
        int index;
        bool quality;
        bool lossless;
        int stored;
    };
    dialog.show();
    // The combo starts on row 0 from the stored value, so the order 1, 2, 0 makes each step a real
    // change of index; beginning with 0 would signal nothing. isHidden is asked instead of
    // isVisible because it reports the control's own state even while the tab that holds it is not
    // in front.
    for (const Row &row :
         {Row {1, false, true, 1}, Row {2, false, false, 2}, Row {0, true, false, 0}}) {
        dialog.cb_colorImages->setCurrentIndex(row.index);
        EXPECT_EQ(!dialog.sp_colorImages->isHidden(), row.quality) << row.index;
        EXPECT_EQ(!dialog.label_10->isHidden(), row.quality) << row.index;
        EXPECT_EQ(!dialog.cb_Lossless->isHidden(), row.lossless) << row.index;
        EXPECT_EQ(dialog.documentProperties().colorImageCompression, row.stored);
    }
    dialog.cb_monochromeImages->setCurrentIndex(1);
    EXPECT_EQ(dialog.documentProperties().monochromeCompression, 3);

    // Show chars reveals and hides both passwords.
    dialog.tabWidget->setCurrentIndex(1);
    dialog.cb_security->setCurrentIndex(1);
    // The click needs the security row switched on first, as a disabled check box ignores the
    // mouse. The point at (5, 5) hits its indicator.
    QTest::mouseClick(dialog.ch_showchars_pw, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dialog.le_pdf_user_pw->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog.le_pdf_owner_pw->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(dialog.ch_showchars_pw, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dialog.le_pdf_owner_pw->echoMode(), QLineEdit::Password);

    // Protection is switched off again before OK, so the passwords given at the start are read
    // back from a disabled group.
    dialog.cb_security->setCurrentIndex(0);
    dialog.cb_pageMode->setCurrentIndex(5);
    dialog.le_pdf_title->setText("New title");
    const int result
        = execWith(dialog, [&] { QTest::mouseClick(okButton(dialog.buttonBox), Qt::LeftButton); });
    EXPECT_EQ(result, QDialog::Accepted);
    const doc_properties_t out = dialog.documentProperties();
    EXPECT_EQ(out.title, "New title");
    EXPECT_EQ(out.keywords, "one\ntwo");
    EXPECT_EQ(out.pageMode, "FullScreen");
    EXPECT_EQ(out.openPage, 120);
    // Disabled protection keeps the passwords and permissions it had.
    EXPECT_FALSE(out.protect);
    EXPECT_EQ(out.userPassword, "u");
    EXPECT_TRUE(out.print);
}

TEST(GuiDialogs, PropertiesRefuseEncryptionWithoutPasswords)
{
    FileSettings dialog;
    doc_properties_t props;
    props.pageCount = 1;
    dialog.setDocumentProperties(props);
    dialog.cb_security->setCurrentIndex(1);
    EXPECT_TRUE(dialog.gb_pdf_protect->isEnabled());
    QString message;
    int result = execWith(dialog, [&] {
        // Queued inside the action, directly before the click, so that the next modal widget it
        // meets is the refusal and not the properties dialog itself.
        closeNextMessageBox(&message);
        QTest::mouseClick(okButton(dialog.buttonBox), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(dialog.documentProperties().userPassword.size());

    // An owner password alone is enough.
    result = execWith(dialog, [&] {
        // The dialog keeps its state from the first run: protection is still selected and the user
        // password is still empty, so the typed owner password is the one thing that changes the
        // outcome.
        QTest::keyClicks(dialog.le_pdf_owner_pw, "master");
        QTest::mouseClick(okButton(dialog.buttonBox), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(dialog.documentProperties().protect);
    EXPECT_EQ(dialog.documentProperties().ownerPassword, "master");
}

// The encryption row: AES-256 unless the user picks the older RC4 in the combo, as a user
// does with the keyboard; the choice comes back from OK and is shown again.
TEST(GuiDialogs, PropertiesEncryptionMethodRow)
{
    FileSettings dialog;
    doc_properties_t props;
    props.pageCount = 1;
    props.protect = true;
    props.userPassword = "u";
    dialog.setDocumentProperties(props);
    dialog.show();
    dialog.tabWidget->setCurrentIndex(1);
    ASSERT_TRUE(dialog.cb_pdf_encryption->isVisible());
    EXPECT_TRUE(dialog.cb_pdf_encryption->isEnabled());
    EXPECT_EQ(dialog.cb_pdf_encryption->currentText(), "AES 256 bits");
    dialog.cb_pdf_encryption->setFocus();
    // The Down key moves a closed combo by one row and signals the change, so no popup is needed
    // to go from row 0 to row 1.
    QTest::keyClick(dialog.cb_pdf_encryption, Qt::Key_Down);
    EXPECT_TRUE(dialog.cb_pdf_encryption->currentText().startsWith("RC4 128 bits"));
    int result
        = execWith(dialog, [&] { QTest::mouseClick(okButton(dialog.buttonBox), Qt::LeftButton); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.documentProperties().encryptionMethod, 1);

    // A fresh dialog is filled from the first one's properties. This checks that method 1 selects
    // row 1 when it is loaded, which the first dialog could not show because its combo was already
    // there.
    FileSettings again;
    again.setDocumentProperties(dialog.documentProperties());
    EXPECT_EQ(again.cb_pdf_encryption->currentIndex(), 1);
    // Without protection the row is off with the rest of the group.
    again.cb_security->setCurrentIndex(0);
    EXPECT_FALSE(again.cb_pdf_encryption->isEnabled());

    // A file's own protection shown unchanged needs no password; another method is new
    // protection, which does.
    doc_properties_t own;
    own.pageCount = 1;
    own.protect = true;
    FileSettings file;
    // The properties go in first and the file's own method after them. Both passwords are empty
    // throughout, so the selected row alone decides whether OK is accepted: row 1 is refused with
    // a message, and going back to row 0 counts as unchanged and passes.
    file.setDocumentProperties(own);
    file.setFileProtection("RC4 128 bits, revision 3");
    file.show();
    file.tabWidget->setCurrentIndex(1);
    file.cb_pdf_encryption->setCurrentIndex(1);
    QString message;
    result = execWith(file, [&] {
        closeNextMessageBox(&message);
        QTest::mouseClick(okButton(file.buttonBox), Qt::LeftButton);
    });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(message.isEmpty());
    file.cb_pdf_encryption->setCurrentIndex(0);
    result = execWith(file, [&] { QTest::mouseClick(okButton(file.buttonBox), Qt::LeftButton); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(file.documentProperties().encryptionMethod, 0);
}

TEST(GuiDialogs, PropertiesListFonts)
{
    FileSettings dialog;
    EXPECT_EQ(dialog.treeWidget->topLevelItemCount(), 0);
    dialog.addFontItem("F1", "Type: TrueType", "Postscript Name: Helvetica");
    ASSERT_EQ(dialog.treeWidget->topLevelItemCount(), 1);
    QTreeWidgetItem *item = dialog.treeWidget->topLevelItem(0);
    // The first argument becomes the top row and the other two its children, in the order given,
    // so child 1 is the PostScript name.
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(item->child(1)->text(0), "Postscript Name: Helvetica");
}

TEST(GuiDialogs, PrintPreviewOptionsRangeAndOrientation)
{
    clearSettings();
    QPrinter printer(QPrinter::HighResolution);
    // Writing to PDF keeps the test independent of the printers installed on the machine.
    printer.setOutputFormat(QPrinter::PdfFormat);
    QImage page(300, 200, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::red);
    // The numbers after the image are the page's width and height, the page count and the current
    // page, counted from 1. A width of 300 against a height of 200 selects landscape, and the
    // dialog sets that on the printer at once, before any click.
    PrintDialog dialog(nullptr, &printer, page, 300, 200, 600, 7);
    // A page wider than high opens in landscape.
    EXPECT_TRUE(dialog.rb_landscape->isChecked());
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    // Defaults with empty settings.
    EXPECT_EQ(dialog.cb_aspectRatio->currentIndex(), 1);
    EXPECT_TRUE(dialog.ch_center->isChecked());
    EXPECT_FALSE(dialog.ch_grayscale->isChecked());
    EXPECT_FALSE(dialog.ch_antialiasing->isChecked());
    // More than 500 pages: both boxes reach the page count.
    EXPECT_EQ(dialog.sp_to->value(), 600);
    EXPECT_EQ(dialog.sp_from->maximum(), 600);
    EXPECT_EQ(printer.fromPage(), 1);
    EXPECT_EQ(printer.toPage(), 600);

    // At 100 % the preview sheet fits within the page image's size, touching it in one
    // dimension.
    dialog.cb_zoom->setCurrentText("100%");
    const QRect paper = dialog.preview()->paperRect();
    // The sheet keeps its own proportions, so in general just one side can reach the limit. Two
    // pixels are allowed for rounding, hence 298 and 198.
    EXPECT_TRUE(paper.width() <= 300 && paper.height() <= 200);
    EXPECT_TRUE(paper.width() >= 298 || paper.height() >= 198);

    dialog.show();
    QTest::mouseClick(dialog.rb_current, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(printer.fromPage(), 7);
    EXPECT_EQ(printer.toPage(), 7);
    QTest::mouseClick(dialog.rb_select, Qt::LeftButton, {}, QPoint(5, 5));
    // The end is set before the start so that the next step really crosses it. The box edited last
    // wins: a start of 30 pushes the end from 20 up to at least 30, and an end of 10 then pulls
    // the start down to 10.
    dialog.sp_to->setValue(20);
    // A first page past the last one keeps the range in order.
    dialog.sp_from->setValue(30);
    EXPECT_LE(printer.fromPage(), printer.toPage());
    EXPECT_EQ(printer.fromPage(), 30);
    dialog.sp_to->setValue(10);
    EXPECT_EQ(printer.fromPage(), 10);
    EXPECT_EQ(printer.toPage(), 10);

    QTest::mouseClick(dialog.rb_portrait, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

    // Options change the preview only, until Print.
    dialog.ch_grayscale->setChecked(true);
    dialog.ch_center->setChecked(false);
    dialog.cb_aspectRatio->setCurrentIndex(2);
    EXPECT_TRUE(dialog.preview()->isGrayscale());
    EXPECT_FALSE(dialog.preview()->isCentered());
    EXPECT_EQ(dialog.preview()->aspectRatioMode(), Qt::KeepAspectRatioByExpanding);
    // The settings were cleared at the top, so a missing key shows that ticking the box wrote
    // nothing yet.
    EXPECT_FALSE(QSettings().contains("Printer is_grayscale"));
    // The dialog was shown rather than run with exec, so its outcome is read from result()
    // afterwards. Accepting is also the step that stores the options, which are then read back
    // through Document.
    dialog.printButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const Document::PrintOptions stored = Document::storedPrintOptions();
    EXPECT_TRUE(stored.grayscale);
    EXPECT_FALSE(stored.centre);
    EXPECT_EQ(stored.aspectRatioMode, 2);
    EXPECT_FALSE(stored.antialias);
}

// The preview shows the first page of the print range and moves through the range with the
// arrows and the page box; the zoom scales the sheet.
TEST(GuiDialogs, PrintPreviewPagesAndZoom)
{
    clearSettings();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QImage current(100, 200, QImage::Format_ARGB32_Premultiplied);
    current.fill(Qt::white);
    PrintDialog dialog(nullptr, &printer, current, 100, 200, 6, 4);
    // Page k (0-based) is a solid grey of 40 * k; the renderer records what it was asked.
    QList<int> asked;
    // Set before the dialog is shown, so the first page drawn already comes from here and not from
    // the image given to the constructor. The index counts from 0 while shownPage counts from 1:
    // page 3 is index 2 and has grey 80.
    dialog.setPageRenderer([&](int index) {
        asked << index;
        QImage image(100, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40 * index, 40 * index, 40 * index));
        return image;
    });
    dialog.show();
    // Samples a pixel that was really painted, in the middle of the page's area and away from its
    // edges. A page number that moved on without a repaint would therefore be noticed.
    const auto shownGrey = [&] {
        QImage grab = dialog.preview()->grab().toImage();
        return qRed(grab.pixel(dialog.preview()->targetRect().center()));
    };
    // The preview starts at the first page of the range, 1, although the current page given above
    // is 4.
    EXPECT_EQ(dialog.shownPage(), 1);
    EXPECT_EQ(shownGrey(), 0);
    EXPECT_FALSE(dialog.pb_previousPage->isEnabled());

    QTest::mouseClick(dialog.pb_nextPage, Qt::LeftButton);
    QTest::mouseClick(dialog.pb_nextPage, Qt::LeftButton);
    EXPECT_EQ(dialog.shownPage(), 3);
    EXPECT_EQ(shownGrey(), 80);

    // A range shows its first page and keeps the box within it.
    QTest::mouseClick(dialog.rb_select, Qt::LeftButton, {}, QPoint(5, 5));
    dialog.sp_to->setValue(5);
    dialog.sp_from->setValue(4);
    EXPECT_EQ(dialog.shownPage(), 4);
    EXPECT_EQ(shownGrey(), 120);
    // Page 6 exists in the document but lies past the range 4 to 5, so the box holds it at 5,
    // where the next arrow has nowhere to go.
    dialog.sp_page->setValue(6);
    EXPECT_EQ(dialog.shownPage(), 5);
    EXPECT_FALSE(dialog.pb_nextPage->isEnabled());
    QTest::mouseClick(dialog.pb_previousPage, Qt::LeftButton);
    EXPECT_EQ(dialog.shownPage(), 4);
    QTest::mouseClick(dialog.rb_current, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dialog.shownPage(), 4);
    EXPECT_FALSE(dialog.pb_nextPage->isEnabled());
    EXPECT_FALSE(dialog.pb_previousPage->isEnabled());
    // One request for each change of the shown page: 1, 2 and 3 by opening and the arrows, 1 again
    // for the new range, 4 for its raised start, 5 from the page box and 4 by the arrow. Moving
    // the end to 5, and choosing the current page while page 4 was already shown, asked for
    // nothing.
    EXPECT_EQ(asked, (QList<int> {0, 1, 2, 0, 3, 4, 3}));

    // The preview opens fitted: the whole sheet in the preview's room, which it fills in one
    // direction; it follows the dialog's size.
    EXPECT_EQ(dialog.zoomFactor(), 0);
    const auto *scroll = dialog.findChild<QScrollArea *>("previewScroll");
    ASSERT_NE(scroll, nullptr);
    // Fitted means that the sheet does not exceed the viewport in either direction and comes
    // within 40 pixels of it in at least one. The slack leaves room for a margin around the sheet.
    const auto fitted = [&] {
        const QSize room = scroll->viewport()->size();
        const QSize sheet = dialog.preview()->paperRect().size();
        return sheet.width() <= room.width() && sheet.height() <= room.height()
            && (sheet.width() >= room.width() - 40 || sheet.height() >= room.height() - 40);
    };
    EXPECT_TRUE(fitted());
    dialog.resize(dialog.width() + 200, dialog.height() + 150);
    // Lets the pending resize and layout events reach the scroll area; without it the sizes could
    // still be those from before the resize.
    QCoreApplication::processEvents();
    EXPECT_TRUE(fitted());
    // The page boxes stand on the row of "Pages from", not on "Current Page"'s.
    const auto rowOf = [&](QWidget *w) { return w->mapTo(&dialog, w->rect().center()).y(); };
    EXPECT_NEAR(rowOf(dialog.sp_from), rowOf(dialog.rb_select), 4);
    EXPECT_NEAR(rowOf(dialog.sp_to), rowOf(dialog.rb_select), 4);
    EXPECT_GT(std::abs(rowOf(dialog.sp_from) - rowOf(dialog.rb_current)), 8);

    // 200 % doubles the sheet; 50 % halves it.
    dialog.cb_zoom->setCurrentText("100%");
    const QSize normal = dialog.preview()->paperRect().size();
    dialog.cb_zoom->setCurrentText("200%");
    EXPECT_NEAR(dialog.preview()->paperRect().width(), 2 * normal.width(), 2);
    EXPECT_NEAR(dialog.preview()->paperRect().height(), 2 * normal.height(), 2);
    // The widget itself grows with the sheet, which is what gives the scroll area something to
    // scroll over.
    EXPECT_EQ(dialog.preview()->size(), dialog.preview()->paperRect().size());
    dialog.cb_zoom->setCurrentText("50%");
    EXPECT_NEAR(dialog.preview()->paperRect().width(), normal.width() / 2, 2);
}

TEST(GuiDialogs, PrintPreviewCancelStoresNothing)
{
    clearSettings();
    QPrinter printer(QPrinter::HighResolution);
    QImage page(100, 200, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    PrintDialog dialog(nullptr, &printer, page, 100, 200, 3, 1);
    EXPECT_TRUE(dialog.rb_portrait->isChecked());
    const int result = execWith(dialog, [&] {
        dialog.ch_grayscale->setChecked(true);
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    // The whole store is checked, not just the grayscale key, so any value written while opening,
    // editing or cancelling would fail here.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST(GuiDialogs, PrinterViewPlacesThePageWherePrintingDoes)
{
    PrinterView view;
    view.setImage(QImage(100, 50, QImage::Format_ARGB32));
    // The first rectangle is the printable area, 200 x 200 at (10, 10), and the second the whole
    // sheet.
    view.setRects(QRect(10, 10, 200, 200), QRect(0, 0, 220, 220));
    struct Row
    {
        Qt::AspectRatioMode mode;
        bool centre;
        QRect target;
    };
    // The 100 x 50 image goes into the 200 x 200 area. Keeping the ratio doubles it to 200 x 100,
    // and centring adds (200 - 100) / 2 to the top, so y is 60. Expanding scales by 4 to 400 x
    // 200, and x becomes 10 + (200 - 400) / 2 = -90, which runs past the area on both sides.
    for (const Row &row : {Row {Qt::KeepAspectRatio, true, QRect(10, 60, 200, 100)},
                           Row {Qt::KeepAspectRatio, false, QRect(10, 10, 200, 100)},
                           Row {Qt::IgnoreAspectRatio, true, QRect(10, 10, 200, 200)},
                           Row {Qt::KeepAspectRatioByExpanding, true, QRect(-90, 10, 400, 200)}}) {
        view.setAspectRatioMode(row.mode);
        view.setCenter(row.centre);
        EXPECT_EQ(view.targetRect(), row.target) << int(row.mode) << row.centre;
    }
}

// The sheet's picture is scaled by averaging, antialiasing on or off: a one-pixel stroke of
// a glyph shrunk to a third stays as a grey line rather than vanishing or staying black.
TEST(GuiDialogs, PrinterViewKeepsThinStrokes)
{
    QImage page(900, 300, QImage::Format_ARGB32);
    page.fill(Qt::white);
    for (int y = 0; y < 300; ++y)
        page.setPixel(451, y, qRgb(0, 0, 0));
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias);
        PrinterView view;
        view.setImage(page);
        view.setReady(true);
        view.setAntialias(antialias);
        // The area is a third of the image's size in both directions, and the widget is resized to
        // match it, so a column of the grab is a column of the sheet.
        view.setRects(QRect(0, 0, 300, 100), QRect(0, 0, 300, 100));
        view.resize(300, 100);
        const QImage shown = view.grab().toImage();
        int darkest = 255;
        // The stroke at x = 451 lands near column 150 (451 / 3), and ten columns to each side
        // absorb small shifts. One black pixel averaged with two white ones gives about 170, well
        // between the limits; plain sampling would give 255 or 0.
        for (int x = 140; x < 160; ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, 50)));
        EXPECT_LT(darkest, 230);
        EXPECT_GT(darkest, 30);
    }
}

TEST(GuiDialogs, PaperSizesArePositiveOnly)
{
    EXPECT_FALSE(PrintSetup::pageSizeInPoints(QSizeF(-1, -1)).isValid());
    EXPECT_FALSE(PrintSetup::pageSizeInPoints(QSizeF(0, 100)).isValid());
    // Whole points are close enough to be recognised: A4 is really about 595.3 x 841.9. A size
    // that matches no standard one, such as 300 x 200, is still valid as a custom size.
    EXPECT_EQ(PrintSetup::pageSizeInPoints(QSizeF(595, 842)).id(), QPageSize::A4);
    EXPECT_TRUE(PrintSetup::pageSizeInPoints(QSizeF(300, 200)).isValid());
}

TEST(GuiDialogs, OptionsLanguageRows)
{
    struct Row
    {
        QVariant stored; // invalid: no "lang"
        int pick; // -1: leave the list alone
        int shown;
        QString written;
    };
    // A stored code is matched without regard to case and written back in lower case. An unknown
    // code shows row 0 but is kept as it was unless the user chooses something; choosing row 0
    // replaces it with "default". With nothing stored and nothing chosen, the value still reads
    // back empty.
    const Row rows[] = {
        {QVariant("DE_de"), -1, 15, "de_de"}, {QVariant("xx_yy"), -1, 0, "xx_yy"},
        {QVariant("xx_yy"), 0, 0, "default"}, {QVariant(), -1, 0, ""},
        {QVariant("fr_fr"), 29, 29, "pt_br"},
    };
    for (const Row &row : rows) {
        clearSettings();
        if (row.stored.isValid())
            QSettings().setValue("lang", row.stored);
        MainOptionsDialog options;
        // The list already stands on row 0 for an unknown code, and setting the same row again
        // signals no change. Going by way of row 1 makes the return to row 0 count as a choice.
        if (row.pick == 0) {
            options.cb_language->setCurrentIndex(1);
            options.cb_language->setCurrentIndex(0);
        } else if (row.pick > 0) {
            options.cb_language->setCurrentIndex(row.pick);
        }
        if (row.pick < 0) {
            EXPECT_EQ(options.cb_language->currentIndex(), row.shown)
                << row.stored.toString().toStdString();
        }
        options.show();
        QTest::mouseClick(options.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // This window is shown and not run with exec, so the accepted flag takes the place of a
        // result code.
        EXPECT_TRUE(options.isAccepted());
        EXPECT_FALSE(options.isVisible());
        EXPECT_EQ(QSettings().value("lang").toString(), row.written)
            << row.stored.toString().toStdString();
    }
}

TEST(GuiDialogs, OptionsValuesRoundTrip)
{
    clearSettings();
    MainOptionsDialog options;
    QList<sys_font_list_t> fonts;
    sys_font_list_t f;
    f.familyName = "DejaVu Sans";
    fonts << f;
    options.setFontList(fonts);
    // The family is deliberately absent from the one-entry list set above: a font missing on this
    // machine must come back by name and not be replaced by an available one.
    options.setValues(250, true, true, false, 2, true, OptionsFont {"No Such Font", 17, 0x123456},
                      false, 0, "/tmp/folder/", true);
    options.setHighlightColors(0xFFFFE00F, 0xFFFF0000);
    options.setUpdatePageVisible(false);
    EXPECT_FALSE(options.tb_browse->isEnabled());
    // The folder is added as a third destination. Browsing is tied to that row, so the button is
    // off for destination 0 and comes on when row 2 is selected.
    EXPECT_EQ(options.cb_destination->count(), 3);
    EXPECT_EQ(options.cb_destination->itemText(2), "/tmp/folder/");
    options.show();
    EXPECT_EQ(options.size(), QSize(505, 430));
    EXPECT_FALSE(options.actionUpdate->isVisible());
    options.cb_destination->setCurrentIndex(2);
    EXPECT_TRUE(options.tb_browse->isEnabled());

    // Each variable starts with a value other than the expected one, so an output that getValues
    // left untouched would fail its check.
    int moveTime = 0, interval = 0, destination = 0;
    bool open = false, hover = false, smooth = true, pdfa = false, backup = true, media = false;
    OptionsFont font;
    QString folder;
    options.getValues(moveTime, open, hover, smooth, interval, pdfa, font, backup, destination,
                      folder, media);
    EXPECT_EQ(moveTime, 250);
    EXPECT_TRUE(open && hover && pdfa && media);
    EXPECT_FALSE(smooth || backup);
    EXPECT_EQ(interval, 2);
    EXPECT_EQ(font.family, "No Such Font");
    EXPECT_EQ(font.size, 17);
    EXPECT_EQ(font.color, 0x123456u);
    EXPECT_EQ(destination, 2);
    EXPECT_EQ(folder, "/tmp/folder/");
    QRgb highlight = 0, required = 0;
    options.getHighlightColors(highlight, required);
    EXPECT_EQ(highlight, 0xFFFFE00Fu);
    EXPECT_EQ(required, 0xFFFF0000u);

    // The page buttons fix the window's size; Cancel leaves the flag down.
    options.actionForms->trigger();
    EXPECT_EQ(options.size(), QSize(505, 280));
    EXPECT_TRUE(options.actionForms->isChecked());
    EXPECT_FALSE(options.actionSystem->isChecked());
    options.buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(options.isVisible());
    EXPECT_FALSE(options.isAccepted());
}

// The Options window answers Escape as its Cancel button, as a dialog does: it closes
// without taking the values, from whichever control holds the focus.
TEST(GuiDialogs, OptionsWindowClosesWithEscape)
{
    clearSettings();
    MainOptionsDialog options;
    options.show();
    QApplication::setActiveWindow(&options);
    // The focus widget exists only in an active window, so the test stops here if activation does
    // not happen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    options.cb_destination->setFocus();
    options.cb_destination->setCurrentIndex(1);
    // The key goes to the control that holds the focus, which shows that a combo box does not
    // swallow Escape. If nothing has the focus, the window gets the key directly.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &options, Qt::Key_Escape);
    EXPECT_FALSE(options.isVisible());
    EXPECT_FALSE(options.isAccepted());
}

// The options' pickers are the program's font and colour pickers: the standard colours with
// "More...", which asks the colour dialog; the font list from the catalogue. Rows picked in
// the open popups reach the values read back after OK.
TEST(GuiDialogs, OptionsPickersAsTheUserMeetsThem)
{
    struct ColourAnswers : PanelDialogs
    {
        QColor getColor(const QColor &, QWidget *) override { return QColor(10, 20, 30); }
    } answers;
    // Replaces the colour dialog for the whole process with a fixed answer. The object is local to
    // this test, so the pointer must be reset before the function returns.
    PanelDialogs::setInstance(&answers);
    clearSettings();
    MainOptionsDialog options;
    QList<sys_font_list_t> fonts;
    for (const char *family : {"DejaVu Sans", "Nimbus Roman"}) {
        sys_font_list_t f;
        f.familyName = family;
        f.displayName = family;
        fonts << f;
    }
    options.setFontList(fonts);
    options.setValues(100, false, false, true, 1, false, OptionsFont {"Nimbus Roman", 12, 0}, true,
                      0, "", false);
    options.setHighlightColors(0xFFFFE00F, 0xFFFF0000);
    options.show();
    // The standard colours and "More..."; the highlight colour, not among them, on top.
    for (QtColorComboBox *picker :
         {options.highlightPicker, options.requiredPicker, options.fontColorPicker}) {
        // There are 17 standard colours. The highlight colour is not one of them and is added as
        // an eighteenth at the top, while the required colour is found in the list as "Red".
        EXPECT_EQ(picker->colorItemCount(), picker == options.highlightPicker ? 18 : 17);
        EXPECT_EQ(picker->itemText(picker->count() - 1), "More...");
    }
    EXPECT_EQ(options.highlightPicker->currentIndex(), 0);
    EXPECT_EQ(options.requiredPicker->currentText(), "Red");
    EXPECT_EQ(options.fontPicker->count(), 2);
    EXPECT_EQ(options.fontPicker->currentText(), "Nimbus Roman");

    // Chooses a row through the popup's view and confirms it with Return. Setting the combo's
    // index directly would not emit activated, which Qt sends only for a choice made by the user.
    const auto pick = [](QComboBox *box, int row) {
        box->showPopup();
        box->view()->setCurrentIndex(box->model()->index(row, box->modelColumn()));
        QTest::keyClick(box->view(), Qt::Key_Return);
    };
    options.actionForms->trigger();
    // The last row is "More...", so this pick asks the replaced colour dialog; its answer joins
    // the list as a user colour and is what the highlight reads back as.
    pick(options.highlightPicker, options.highlightPicker->count() - 1);
    EXPECT_EQ(options.highlightPicker->currentText(), "User color 1");
    options.actionEditing->trigger();
    pick(options.fontColorPicker, options.fontColorPicker->findText("Blue"));
    pick(options.fontPicker, 0);
    QTest::mouseClick(options.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Reset ahead of the ASSERT, which leaves the function on failure and would otherwise keep a
    // pointer to a destroyed object installed.
    PanelDialogs::setInstance(nullptr);
    ASSERT_TRUE(options.isAccepted());

    int moveTime = 0, interval = 0, destination = 0;
    bool open = false, hover = false, smooth = false, pdfa = false, backup = false, media = false;
    OptionsFont font;
    QString folder;
    options.getValues(moveTime, open, hover, smooth, interval, pdfa, font, backup, destination,
                      folder, media);
    EXPECT_EQ(font.family, "DejaVu Sans");
    // The font colour comes back as plain RGB with a zero top byte, as it was given, whereas the
    // highlight colours carry the alpha byte 0xFF that qRgb sets.
    EXPECT_EQ(font.color, 0x0000FFu);
    QRgb highlight = 0, required = 0;
    options.getHighlightColors(highlight, required);
    EXPECT_EQ(highlight, qRgb(10, 20, 30));
    EXPECT_EQ(required, 0xFFFF0000u);
}

TEST(GuiDialogs, NewPageDialogSizesAndUnits)
{
    NewPageDialog dialog;
    int width = 0, height = 0, count = 0;
    QRect box;
    dialog.getNewDocumentOptions(width, height, count, box);
    // Sizes are returned in points, 72 to the inch: the default is 8.5 x 11 inches, or 612 x 792,
    // with a box that covers the whole page.
    EXPECT_EQ(QSize(width, height), QSize(612, 792));
    EXPECT_EQ(box, QRect(0, 0, 612, 792));
    EXPECT_EQ(count, 1);

    dialog.cb_pageSize->setCurrentIndex(4); // A4
    dialog.cb_orientation->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(dialog.sp_width->value(), 841.9);
    EXPECT_DOUBLE_EQ(dialog.sp_height->value(), 595.3);

    // A unit change converts the boxes (and counts as an edit by hand).
    dialog.comboBox_inch->setCurrentIndex(2);
    // 841.9 points times 25.4 / 72 is 297.0 mm. The change of unit also moves the size list off A4
    // to row 28, because the boxes then count as edited by hand.
    EXPECT_NEAR(dialog.sp_width->value(), 297.0, 0.01);
    EXPECT_EQ(dialog.sp_width->suffix(), " mm");
    EXPECT_EQ(dialog.cb_pageSize->currentIndex(), 28);

    dialog.groupBox_2->setChecked(true);
    // Margins are entered in the unit chosen above and count only while their group is checked.
    // The first one moves the left edge: 10 mm is 28.35 points, cut to 28. The last takes 20 mm,
    // or 56.69 points, off the height.
    dialog.margins[0]->setValue(10);
    dialog.margins[3]->setValue(20);
    dialog.sp_num_pages->setValue(3);
    int position = 0;
    dialog.getInsertOptions(position, width, height, box, count);
    EXPECT_EQ(position, 1);
    // Fractions are cut and not rounded, so a width of 841.9 points gives 841.
    EXPECT_EQ(QSize(width, height), QSize(841, 595));
    EXPECT_EQ(box.x(), 28); // 10 mm
    EXPECT_EQ(box.height(), 538); // 595 - 20 mm, truncated
    EXPECT_EQ(count, 3);
}
