// The "Export to Image" dialog as a user meets it: real widgets, clicks and keys through
// QTest, its messages answered by the test.
#include "dialogs/SaveImageDialog.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

SCRIVET_TEST_KIND("GuiSaveImageDialog", "gui", 120);

namespace {

// A dialog whose questions and messages are recorded.
struct Dialog
{
    Dialog()
    {
        d.showMessage
            = [this](QWidget *, const QString &, const QString &text) { messages << text; };
        d.askFileName = [this](QWidget *, const QString &, const QString &start, const QString &) {
            asked << start;
            return answer;
        };
        d.show();
    }
    SaveImageDialog d;
    QStringList messages;
    QStringList asked;
    QString answer;
};

QPushButton *button(SaveImageDialog &d, const QString &text)
{
    for (QAbstractButton *b : d.buttonBox->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    }
    return nullptr;
}

void click(QAbstractButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(4, b->height() / 2));
}

} // namespace

// The preset of a first run and of each remembered format, as one table: the format, the
// check boxes and which option boxes are enabled.
TEST(GuiSaveImageDialog, PresetsAndFormatSwitching)
{
    struct Case
    {
        const char *format; // preset format
        int compression;
        const char *expected;
        bool multipageOn, multipageEnabled, transparentOn, transparentEnabled, jpegEnabled,
            tiffEnabled;
    } cases[] = {
        {"", 0, "tif", true, true, false, false, false, true}, // first run
        {"tif", 4, "tif", true, true, false, false, true, true},
        {"bmp", 0, "bmp", false, false, false, false, false, false},
        {"png", 0, "png", false, false, true, true, false, false},
        {"jpg", 0, "jpg", false, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        Dialog t;
        t.d.setPageCount(7);
        t.d.setValues("/tmp/x", c.format, c.compression, 80, true, false);
        EXPECT_EQ(t.d.format(), c.expected) << c.format;
        EXPECT_EQ(t.d.ch_multipage->isChecked(), c.multipageOn) << c.format;
        EXPECT_EQ(t.d.ch_multipage->isEnabled(), c.multipageEnabled) << c.format;
        EXPECT_EQ(t.d.ch_transparent->isChecked(), c.transparentOn) << c.format;
        EXPECT_EQ(t.d.ch_transparent->isEnabled(), c.transparentEnabled) << c.format;
        EXPECT_EQ(t.d.sp_q_jpg->isEnabled(), c.jpegEnabled) << c.format;
        EXPECT_EQ(t.d.cb_tif->isEnabled(), c.tiffEnabled) << c.format;
        EXPECT_EQ(t.d.le_filename->text(), "/tmp/x") << "no separator rewriting";
        EXPECT_EQ(t.d.dpi(), 300);
        EXPECT_FALSE(t.d.ch_antialiasing->isChecked());
        int first = 0, last = 0;
        t.d.getPageRange(first, last);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 7);
    }

    // BMP then PNG: "Transparent" comes back as preset; TIFF by its button leaves MultiPage
    // unchecked; the JPEG quality follows the TIFF compression.
    Dialog t;
    t.d.setValues("/tmp/x", "png", 0, 80, true, false);
    click(t.d.findChild<QRadioButton *>("rb_bmp"));
    EXPECT_FALSE(t.d.ch_transparent->isChecked());
    click(t.d.findChild<QRadioButton *>("rb_png"));
    EXPECT_TRUE(t.d.ch_transparent->isChecked());
    click(t.d.findChild<QRadioButton *>("rb_tif"));
    EXPECT_EQ(t.d.format(), "tif");
    EXPECT_FALSE(t.d.ch_multipage->isChecked());
    EXPECT_TRUE(t.d.ch_multipage->isEnabled());
    t.d.cb_tif->setCurrentIndex(4);
    EXPECT_TRUE(t.d.sp_q_jpg->isEnabled());
    t.d.cb_tif->setCurrentIndex(3);
    EXPECT_FALSE(t.d.sp_q_jpg->isEnabled());
}

// Pixel size at the chosen resolution, the page range boxes keeping first <= last, "All
// Pages", and a language change refilling the lists.
TEST(GuiSaveImageDialog, SizeRangeAndLanguageChange)
{
    Dialog t;
    t.d.setPageCount(9);
    t.d.setValues("/tmp/x", "", 0, 80, true, false);
    t.d.setPageWidth(612);
    t.d.setPageHeight(792);
    // A US Letter page is 8.5 x 11 inches: 2550 x 3300 pixels at 300 dpi on any screen.
    EXPECT_EQ(t.d.lineEdit->text(), "2550");
    EXPECT_EQ(t.d.lineEdit_2->text(), "3300");
    t.d.comboBox_dpi->setCurrentIndex(t.d.comboBox_dpi->findText("72"));
    EXPECT_EQ(t.d.dpi(), 72);
    EXPECT_EQ(t.d.lineEdit->text(), "612");

    click(t.d.findChild<QRadioButton *>("rb_select"));
    ASSERT_TRUE(t.d.sp_from->isEnabled());
    t.d.sp_to->setValue(4);
    t.d.sp_from->selectAll();
    QTest::keyClicks(t.d.sp_from, "6");
    EXPECT_EQ(t.d.sp_from->value(), 4) << "pulled back to the last page";
    t.d.sp_from->setValue(3);
    t.d.sp_to->setValue(2);
    EXPECT_EQ(t.d.sp_to->value(), 3) << "pushed up to the first page";
    int first = 0, last = 0;
    t.d.getPageRange(first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3);
    click(t.d.findChild<QRadioButton *>("rb_all"));
    t.d.getPageRange(first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 9);
    EXPECT_FALSE(t.d.sp_from->isEnabled());

    t.d.cb_tif->setCurrentIndex(4);
    t.d.comboBox_dpi->setCurrentIndex(t.d.comboBox_dpi->findText("600"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&t.d, &change);
    EXPECT_EQ(t.d.cb_tif->currentIndex(), 0);
    EXPECT_EQ(t.d.comboBox_dpi->currentText(), "72");
    EXPECT_EQ(t.d.dpi(), 72);
    EXPECT_FALSE(t.d.sp_q_jpg->isEnabled());
    EXPECT_EQ(t.d.windowTitle(), "Export to Image");
}

// "..." asks for a name starting at the current one; Save checks the folder without touching
// a file of the chosen name, refuses a missing or read-only folder with the message, and
// accepts a writable one.
TEST(GuiSaveImageDialog, FileNameAndWritabilityCheck)
{
    QTemporaryDir dir;
    Dialog t;
    t.d.setValues(dir.filePath("a"), "png", 0, 80, true, false);
    t.answer = dir.filePath("chosen");
    click(t.d.findChild<QToolButton *>("pb_filename"));
    EXPECT_EQ(t.asked, QStringList {dir.filePath("a")});
    EXPECT_EQ(t.d.fileName(), dir.filePath("chosen"));

    const QString existing = dir.filePath("existing");
    ASSERT_TRUE(testsupport::writeFile(existing, "keep me"));
    struct Case
    {
        QString name;
        bool accepted;
    } cases[] = {
        {dir.filePath("no/such/folder/x"), false},
        {QString(), false},
        {existing, true},
    };
    for (const Case &c : cases) {
        t.messages.clear();
        t.d.le_filename->setText(c.name);
        t.d.setResult(QDialog::Rejected);
        t.d.show();
        click(button(t.d, "Save"));
        EXPECT_EQ(t.d.result() == QDialog::Accepted, c.accepted) << qPrintable(c.name);
        EXPECT_EQ(t.messages.isEmpty(), c.accepted) << qPrintable(c.name);
        if (!c.accepted) {
            ASSERT_EQ(t.messages.size(), 1);
            EXPECT_EQ(t.messages[0],
                      "Can't save to the file:" + c.name
                          + "\nThe file may be read-only or used by another "
                            "application.");
        }
    }
    EXPECT_EQ(testsupport::readFile(existing), QByteArray("keep me"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"existing"});

    {
        // A folder that takes no new file, for every user including root (which the tests
        // run as in CI, and which a folder without write permission would not stop): the
        // kernel's /proc.
        const QString locked = "/proc";
        t.messages.clear();
        t.d.le_filename->setText(locked + "/x");
        t.d.setResult(QDialog::Rejected);
        t.d.show();
        click(button(t.d, "Save"));
        EXPECT_NE(t.d.result(), QDialog::Accepted);
        EXPECT_EQ(t.messages.size(), 1);
    }
    t.d.show();
    click(button(t.d, "Cancel"));
    EXPECT_EQ(t.d.result(), QDialog::Rejected);
}
