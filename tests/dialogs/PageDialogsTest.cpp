// The page dialogs as a user meets them: real widgets, QTest clicks and keys, the file
// choosers and message boxes answered through their seam.
#include "dialogs/DialogPrompts.h"
#include "dialogs/ExportPageDialog.h"
#include "dialogs/ImportPageDialog.h"
#include "dialogs/PageLayoutDialog.h"
#include "dialogs/PageRangeDialogs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiPageDialogs", "gui", 120);

namespace {

class PageDialogsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QCoreApplication::instance())
            return;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::tempDir() + "/config"));
        static int argc = 1;
        static char name[] = "test_dialogs";
        static char *argv[] = {name, nullptr};
        QCoreApplication::setOrganizationName("Larkspire");
        QCoreApplication::setApplicationName("Quorvel Scrivet");
        new QApplication(argc, argv);
    }
    void TearDown() override { delete QCoreApplication::instance(); }
};

[[maybe_unused]] ::testing::Environment *const kPageDialogsEnvironment
    = ::testing::AddGlobalTestEnvironment(new PageDialogsEnvironment);

// Scripted answers for the dialogs' own choosers and messages, restored afterwards.
struct Prompts
{
    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList messages;
    Prompts()
    {
        DialogPrompts &p = dialogPrompts();
        p.openFileName = [this](QWidget *, const QString &, const QString &, const QString &) {
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
        p.saveFileName = [this](QWidget *, const QString &, const QString &, const QString &) {
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        p.message = [this](QWidget *, const QString &text) { messages << text; };
    }
    ~Prompts() { resetDialogPrompts(); }
};

template<typename T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// A click on the button's indicator, where a hand clicks a radio button or a check box.
void clickBox(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void typeInto(QSpinBox *spin, int value)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Tab);
}

void clickOk(QDialogButtonBox *box, const QString &text = QString())
{
    for (QAbstractButton *b : box->buttons()) {
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole
            && (text.isEmpty() || b->text() == text)) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no accept button";
}

QString pdfWithPages(const QString &dir, const QString &name, int pages)
{
    const QString path = dir + "/" + name;
    const QString source = testsupport::corpusDir() + "/pdf/qpdf/11-pages.pdf";
    testsupport::runTool("qpdf",
                         {source, "--pages", source, QString("1-%1").arg(pages), "--", path});
    return path;
}

} // namespace

TEST(GuiPageDialogs, RangeDialogs)
{
    // Delete: the thumbnails' selection is offered when it holds two pages or more.
    {
        DialogDeletePages d;
        d.show();
        d.setPages(3, 9, {1, 4, 6});
        EXPECT_EQ(d.windowTitle(), "Delete Page(s)");
        EXPECT_TRUE(d.rb_select_2->isChecked());
        EXPECT_EQ(d.rb_select_2->text(), "Selected pages( 2, 5, 7 )");
        int from = 0, to = 0;
        d.getPageRange(from, to);
        EXPECT_EQ(from, -2);
        EXPECT_FALSE(d.sp_from->isEnabled());
        clickBox(d.rb_select);
        EXPECT_TRUE(d.sp_from->isEnabled());
        typeInto(d.sp_to, 2);
        // The other box follows the one edited.
        EXPECT_EQ(d.sp_from->value(), 2);
        typeInto(d.sp_from, 5);
        EXPECT_EQ(d.sp_to->value(), 5);
        d.getPageRange(from, to);
        EXPECT_EQ(from, 5);
        EXPECT_EQ(to, 5);
        clickBox(d.rb_current);
        EXPECT_FALSE(d.sp_to->isEnabled());
        d.getPageRange(from, to);
        EXPECT_EQ(from, -1);
    }
    {
        DialogDeletePages d;
        d.setPages(2, 4, {1});
        EXPECT_TRUE(d.rb_current->isChecked());
        EXPECT_EQ(d.rb_select_2->text(), "Selected pages");
        EXPECT_EQ(d.sp_from->value(), 2);
        EXPECT_EQ(d.sp_to->maximum(), 4);
    }
    // Rotate: the range offers all pages; the direction is the combo box row.
    {
        DialogRotatePage d;
        d.show();
        d.setPageCount(7);
        EXPECT_EQ(d.sp_from->value(), 1);
        EXPECT_EQ(d.sp_to->value(), 7);
        ASSERT_EQ(d.comboBox->count(), 3);
        d.comboBox->setCurrentIndex(2);
        int from = 0, to = 0;
        EXPECT_EQ(d.getValues(from, to), 2);
        EXPECT_EQ(from, -1);
        clickBox(d.rb_select);
        typeInto(d.sp_from, 3);
        EXPECT_EQ(d.getValues(from, to), 2);
        EXPECT_EQ(from, 3);
        EXPECT_EQ(to, 7);
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&d, &change);
        EXPECT_EQ(d.comboBox->currentIndex(), 0);
    }
    // Move: "Page" enables its spin box, "First" and "Last" give 1 and the page count.
    {
        MovePagesDlg d;
        d.show();
        d.setPages(4, 12);
        auto *page = child<QRadioButton>(&d, "rb_page");
        auto *first = child<QRadioButton>(&d, "rb_first");
        auto *last = child<QRadioButton>(&d, "rb_last");
        EXPECT_EQ(d.sp_to_2->maximum(), 12);
        EXPECT_EQ(d.sp_to_2->value(), 1);
        int from = 0, to = 0, dest = 0;
        typeInto(d.sp_to_2, 9);
        d.getValues(from, to, dest);
        EXPECT_EQ(dest, 9);
        EXPECT_EQ(from, -1);
        clickBox(last);
        EXPECT_FALSE(d.sp_to_2->isEnabled());
        d.getValues(from, to, dest);
        EXPECT_EQ(dest, 12);
        clickBox(first);
        EXPECT_FALSE(d.sp_to_2->isEnabled());
        d.getValues(from, to, dest);
        EXPECT_EQ(dest, 1);
        clickBox(page);
        EXPECT_TRUE(d.sp_to_2->isEnabled());
        clickBox(d.rb_select);
        d.getValues(from, to, dest);
        EXPECT_EQ(from, 4);
        EXPECT_EQ(to, 4);
    }
}

TEST(GuiPageDialogs, ImportPageDialog)
{
    if (!testsupport::haveTool("qpdf") || testsupport::corpusDir().isEmpty()) {
        if (testsupport::underCi())
            FAIL() << "qpdf or the corpus is missing";
        GTEST_SKIP_("qpdf or corpus missing");
    }
    QSettings().remove("ImportPagesPath");
    const QString dir = testsupport::tempDir() + "/import";
    QDir().mkpath(dir);
    const QString twelve = pdfWithPages(dir, "Report.PDF", 11);
    const QString four = pdfWithPages(dir, "four.pdf", 4);
    const QString locked = dir + "/locked.pdf";
    testsupport::runTool("qpdf", {"--encrypt", "u", "o", "256", "--", four, locked});
    const QString junk = dir + "/junk.pdf";
    testsupport::writeFile(junk, "not a pdf at all");

    Prompts prompts;
    ImportPageDialog d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Insert Pages");
    // Ok before a file was picked does nothing.
    clickOk(d.buttonBox, "Ok");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.groupBox_2->isEnabled());

    prompts.openAnswers = {twelve};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(d.label->text(), "Total pages : 11");
    EXPECT_TRUE(d.groupBox_2->isEnabled());
    EXPECT_FALSE(d.sp_from->isEnabled());
    int from = 0, to = 0, position = 0;
    d.getInsertOptions(from, to, position);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 11);
    EXPECT_EQ(position, 2);
    // Names keep their forward slashes.
    EXPECT_EQ(d.fileName(), twelve);

    // A cancelled chooser and a name without the extension leave everything as it was.
    prompts.openAnswers = {QString(), dir + "/notes.txt"};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(d.fileName(), twelve);
    EXPECT_EQ(d.label->text(), "Total pages : 11");

    auto *select = child<QRadioButton>(&d, "rb_select");
    clickBox(select);
    typeInto(d.sp_from, 3);
    typeInto(d.sp_to, 5);
    typeInto(d.sp_from, 9);
    EXPECT_EQ(d.sp_from->value(), 5);
    clickBox(d.radioButton_3);
    d.getInsertOptions(from, to, position);
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 5);
    EXPECT_EQ(position, 3);

    // A second file resets the range and disables the boxes though "Pages from" stays.
    prompts.openAnswers = {four};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(d.sp_to->maximum(), 4);
    EXPECT_EQ(d.sp_from->value(), 1);
    EXPECT_FALSE(d.sp_to->isEnabled());
    EXPECT_TRUE(select->isChecked());

    // A file that needs a password is "protected"; a damaged one is not.
    prompts.openAnswers = {locked, junk};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(prompts.messages,
              QStringList({"Error read: This PDF is protected.", "Error read pdf!"}));
    clickOk(d.buttonBox, "Ok");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(QSettings().contains("ImportPagesPath"));

    prompts.openAnswers = {four};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    clickOk(d.buttonBox, "Ok");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(QSettings().value("ImportPagesPath").toString(),
              QFileInfo(dir).absoluteFilePath() + "/");
}

TEST(GuiPageDialogs, ExportPageDialog)
{
    QSettings().remove("ExportPagesPath");
    const QString dir = testsupport::tempDir() + "/export";
    QDir().mkpath(dir);
    Prompts prompts;
    {
        ExportPageDialog d;
        d.show();
        EXPECT_EQ(d.lineEdit_fileName->text(), QDir::homePath() + "/Export Pages");
        d.setDocumentInfo(6, "report");
        EXPECT_EQ(d.lineEdit_fileName->text(), QDir::homePath() + "/Export Pages report");
        EXPECT_FALSE(d.sp_from->isEnabled());
        EXPECT_EQ(d.sp_to->value(), 6);
        QString name;
        int from = 0, to = 0;
        bool separate = true;
        EXPECT_TRUE(d.getExportOptions(name, from, to, separate));
        EXPECT_FALSE(separate);

        // Refusals: empty, a trailing separator, a missing folder; no setting is written.
        d.show();
        for (const QString &bad : {QString(), dir + "/", dir + "/missing/x.pdf"}) {
            d.lineEdit_fileName->setText(bad);
            clickOk(d.buttonBox, "Ok");
            EXPECT_TRUE(d.isVisible()) << bad.toStdString();
        }
        ASSERT_EQ(prompts.messages.size(), 3);
        EXPECT_TRUE(prompts.messages.at(2).startsWith("Can't save to the file:" + dir
                                                      + "/missing/x.pdf\nThe file may be"));
        EXPECT_FALSE(QSettings().contains("ExportPagesPath"));

        auto *select = child<QRadioButton>(&d, "rb_select");
        clickBox(select);
        typeInto(d.sp_from, 2);
        typeInto(d.sp_to, 4);
        typeInto(d.sp_from, 5);
        EXPECT_EQ(d.sp_from->value(), 4);
        clickBox(d.ch_single);
        // Upper-case extension kept; a new target leaves no file behind.
        d.lineEdit_fileName->setText(dir + "/Out.PDF");
        clickOk(d.buttonBox, "Ok");
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(QFileInfo::exists(dir + "/Out.PDF"));
        EXPECT_FALSE(d.getExportOptions(name, from, to, separate));
        EXPECT_EQ(name, dir + "/Out.PDF");
        EXPECT_EQ(from, 4);
        EXPECT_TRUE(separate);
        EXPECT_EQ(QSettings().value("ExportPagesPath").toString(), dir + "/");
    }
    {
        // A stored folder is the start; a name without extension gets ".pdf"; an existing
        // file keeps its content; a cancelled chooser changes nothing.
        ExportPageDialog d;
        EXPECT_EQ(d.lineEdit_fileName->text(), dir + "/Export Pages");
        QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
        EXPECT_EQ(d.lineEdit_fileName->text(), dir + "/Export Pages");
        prompts.saveAnswers = {dir + "/picked"};
        QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
        EXPECT_EQ(d.lineEdit_fileName->text(), dir + "/picked.pdf");
        testsupport::writeFile(dir + "/kept.pdf", "old content");
        d.show();
        d.lineEdit_fileName->setText(dir + "/kept");
        clickOk(d.buttonBox, "Ok");
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(testsupport::readFile(dir + "/kept.pdf"), QByteArray("old content"));
    }
}

TEST(GuiPageDialogs, PageLayoutDialog)
{
    Prompts prompts;
    {
        PageLayoutDialog d;
        d.setValues(612, 792, {0, 0, 612, 792}, 5, true);
        EXPECT_FALSE(d.groupBox_2->isChecked());
        double w, h;
        gfx_rect_t box;
        EXPECT_TRUE(d.getLayout(w, h, box));
        EXPECT_EQ(w, 612);
        EXPECT_EQ(box.x1, 612);
        EXPECT_EQ(box.y1, 792);
    }
    {
        PageLayoutDialog d;
        d.setValues(612, 792, {36, 36, 576, 756}, 5, true);
        EXPECT_TRUE(d.groupBox_2->isChecked());
        for (QSpinBox *m : {d.spinBox, d.spinBox_2, d.spinBox_3, d.spinBox_4})
            EXPECT_EQ(m->value(), 36);
        double w, h;
        gfx_rect_t box;
        d.getLayout(w, h, box);
        EXPECT_EQ(box.x0, 36);
        EXPECT_EQ(box.y0, 36);
        EXPECT_EQ(box.x1, 576);
        EXPECT_EQ(box.y1, 756);
    }
    {
        // Fractions are cut, sizes held to 10000, a single-point box leaves the group off.
        PageLayoutDialog d;
        d.show();
        d.setValues(595.9, 20000, {0, 0, 0, 0}, 3, true);
        EXPECT_EQ(d.sp_width->value(), 595);
        EXPECT_EQ(d.sp_height->value(), 10000);
        EXPECT_FALSE(d.groupBox_2->isChecked());
        EXPECT_EQ(d.spinBox_3->value(), 595);
        // "All Pages" gives the whole range and false.
        clickBox(child<QRadioButton>(&d, "rb_all"));
        int from = 0, to = 0;
        EXPECT_FALSE(d.getPageRange(from, to));
        EXPECT_EQ(from, 1);
        EXPECT_EQ(to, 3);
    }
    {
        // The preview: scales from the image, the widget grows with the width entered.
        PageLayoutDialog d;
        d.setValues(595, 841, {0, 0, 595, 841}, 1, true);
        QImage image(318, 450, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        EXPECT_FALSE(d.preview()->isReady());
        d.setPreviewImage(image, 595, 841);
        ASSERT_TRUE(d.preview()->isReady());
        EXPECT_DOUBLE_EQ(d.preview()->scaleX(), 595.0 / 318);
        typeInto(d.sp_width, 1190);
        EXPECT_EQ(d.preview()->width(), 636);
        // A null image leaves the preview not ready instead of dividing by zero.
        PageLayoutDialog e;
        e.setPreviewImage(QImage(), 0, 0);
        EXPECT_FALSE(e.preview()->isReady());
    }
    {
        // Margins that leave no room are refused with a message; the dialog stays open.
        PageLayoutDialog d;
        d.setValues(595, 841, {0, 0, 595, 841}, 1, true);
        d.show();
        d.groupBox_2->setChecked(true);
        typeInto(d.spinBox, 400);
        typeInto(d.spinBox_3, 300);
        double w, h;
        gfx_rect_t box;
        d.getLayout(w, h, box);
        EXPECT_EQ(box.x0, 400);
        EXPECT_EQ(box.x1, 295);
        QTest::mouseClick(d.dialogButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(prompts.messages.size(), 1);
        typeInto(d.spinBox_3, 100);
        QTest::mouseClick(d.dialogButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}
