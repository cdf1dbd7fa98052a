// The page dialogs as a user meets them: real widgets, QTest clicks and keys, the file
// choosers and message boxes answered through their seam.
#include "DialogsTestSupport.h"
#include "dialogs/DialogPrompts.h"
#include "dialogs/ExportPageDialog.h"
#include "dialogs/ImportPageDialog.h"
#include "dialogs/NewPageDialog.h"
#include "dialogs/PageLayoutDialog.h"
#include "dialogs/PageRangeDialogs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiPageDialogs", "gui", 120);

namespace {

using namespace dialogstest;

// Scripted answers for the dialogs' own choosers and messages, restored afterwards.
struct Prompts
{
    // Each chooser call takes the first answer off its list. An empty list, like an empty string
    // in it, gives an empty name, which is what a cancelled chooser returns.
    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList messages;
    Prompts()
    {
        // The three handlers capture this, so the object must outlive every dialog that may call
        // them. The tests therefore declare Prompts before the dialog, which makes it the later
        // one to be destroyed.
        DialogPrompts &p = dialogPrompts();
        p.openFileName = [this](QWidget *, const QString &, const QString &, const QString &) {
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
        p.saveFileName = [this](QWidget *, const QString &, const QString &, const QString &) {
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        // Recording the text and returning at once keeps a refused OK from opening a modal box
        // that nobody would close.
        p.message = [this](QWidget *, const QString &text) { messages << text; };
    }
    // Without the reset the global prompts would keep lambdas that point to a destroyed object,
    // and the next dialog to ask for a file would call them.
    ~Prompts() { resetDialogPrompts(); }
};

// Writes a PDF with the first pages of the corpus file and returns its path: with pages = 4, qpdf
// gets the range "1-4". The count must lie between 1 and the length of the source, and dir must
// exist already, as qpdf does not create it.
QString pdfWithPages(const QString &dir, const QString &name, int pages)
{
    const QString path = dir + "/" + name;
    const QString source = testsupport::corpusDir() + "/pdf/qpdf/11-pages.pdf";
    testsupport::runTool("qpdf",
                         {source, "--pages", source, QString("1-%1").arg(pages), "--", path});
    return path;
}

} // namespace

// The dialogs report the chosen pages through from: a positive number is a real 1-based range,
// while negative values stand for the other radio buttons. Each block uses fresh dialogs, so no
// choice carries over from one to the next.
TEST(GuiPageDialogs, RangeDialogs)
{
    // Delete: the thumbnails' selection is offered when it holds two pages or more.
    {
        DialogDeletePages d;
        d.show();
        // The selection holds 0-based page indexes while the dialog shows 1-based numbers, so 1, 4
        // and 6 become "2, 5, 7".
        d.setPages(3, 9, {1, 4, 6});
        EXPECT_EQ(d.windowTitle(), "Delete Page(s)");
        EXPECT_TRUE(d.rb_select_2->isChecked());
        EXPECT_EQ(d.rb_select_2->text(), "Selected pages( 2, 5, 7 )");
        int from = 0, to = 0;
        d.getPageRange(from, to);
        // -2 means the thumbnails' selection and -1, checked further down, the current page. A
        // caller must test for these before it uses from as a page number.
        EXPECT_EQ(from, -2);
        EXPECT_FALSE(d.sp_from->isEnabled());
        clickBox(d.rb_select);
        EXPECT_TRUE(d.sp_from->isEnabled());
        // The range starts at the current page, 3, so a last page of 2 would lie before it; the
        // first page is pulled down to 2. Typing 5 as the first page then pushes the last one up
        // to 5, so the range stays in order either way.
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
        // One selected page is too few for the selection to be offered: its button keeps the plain
        // text without page numbers, and the current page is the default. The range starts at that
        // page and ends at most at the page count.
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
        // getValues returns the row of the combo box as the direction, so the order of its items
        // is part of the contract with the caller.
        d.comboBox->setCurrentIndex(2);
        int from = 0, to = 0;
        EXPECT_EQ(d.getValues(from, to), 2);
        // As long as the range button is not chosen, from is -1, although the spin boxes already
        // show 1 and 7.
        EXPECT_EQ(from, -1);
        clickBox(d.rb_select);
        typeInto(d.sp_from, 3);
        EXPECT_EQ(d.getValues(from, to), 2);
        EXPECT_EQ(from, 3);
        EXPECT_EQ(to, 7);
        // sendEvent delivers the event before it returns, so the effect can be checked on the next
        // line. The language change puts the direction back to the first row, and the row 2 chosen
        // above is lost.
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
        // "Page" is the choice at the start, so the box takes the typed number without a click on
        // the radio button first.
        typeInto(d.sp_to_2, 9);
        d.getValues(from, to, dest);
        EXPECT_EQ(dest, 9);
        // The source pages and the destination are independent: dest is already 9 while from still
        // says that no range was chosen.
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
        // Choosing the range without editing it gives the current page alone, 4 to 4.
        EXPECT_EQ(from, 4);
        EXPECT_EQ(to, 4);
    }
}

// Takes one dialog through a whole session: no file, a good file, cancelled and refused choices, a
// second file, unreadable files and at last acceptance. Later steps rely on what earlier ones left
// behind, so their order matters.
TEST(GuiPageDialogs, ImportPageDialog)
{
    // A developer's machine may lack the tool or the corpus, and the test is skipped there; under
    // CI the same lack is a failure, so that the coverage cannot vanish unnoticed.
    if (!testsupport::haveTool("qpdf") || testsupport::corpusDir().isEmpty()) {
        if (testsupport::underCi())
            FAIL() << "qpdf or the corpus is missing";
        GTEST_SKIP_("qpdf or corpus missing");
    }
    // Starts without a stored folder, so that the later check for its absence tells something
    // about this dialog and not about an earlier test.
    QSettings().remove("ImportPagesPath");
    const QString dir = testsupport::tempDir() + "/import";
    QDir().mkpath(dir);
    // The file has 11 pages, whatever the variable is called. Its upper-case extension checks that
    // the dialog does not insist on ".pdf" in lower case.
    const QString twelve = pdfWithPages(dir, "Report.PDF", 11);
    const QString four = pdfWithPages(dir, "four.pdf", 4);
    const QString locked = dir + "/locked.pdf";
    // A user password is set ("u"), so the file cannot be opened without one; an owner password
    // alone would still let it be read.
    testsupport::runTool("qpdf", {"--encrypt", "u", "o", "256", "--", four, locked});
    const QString junk = dir + "/junk.pdf";
    testsupport::writeFile(junk, "not a pdf at all");

    Prompts prompts;
    ImportPageDialog d;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Insert Pages");
    // Ok before a file was picked says what is missing and stays.
    clickOk(d.buttonBox, "Ok");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.groupBox_2->isEnabled());
    EXPECT_EQ(prompts.messages, QStringList({"Choose the PDF file whose pages to insert."}));
    prompts.messages.clear();

    prompts.openAnswers = {twelve};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(d.label->text(), "Total pages : 11");
    EXPECT_TRUE(d.groupBox_2->isEnabled());
    EXPECT_FALSE(d.sp_from->isEnabled());
    int from = 0, to = 0, position = 0;
    // With all pages chosen the range comes back as real numbers, 1 to 11, and not as a negative
    // marker as in the delete and rotate dialogs. Position 2 is the default.
    d.getInsertOptions(from, to, position);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 11);
    EXPECT_EQ(position, 2);
    // Names keep their forward slashes.
    EXPECT_EQ(d.fileName(), twelve);

    // A cancelled chooser and a name without the extension leave everything as it was.
    prompts.openAnswers = {QString(), dir + "/notes.txt"};
    // Two clicks use up the two answers in order: first the cancelled chooser, then the text file.
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(d.fileName(), twelve);
    EXPECT_EQ(d.label->text(), "Total pages : 11");

    auto *select = child<QRadioButton>(&d, "rb_select");
    clickBox(select);
    typeInto(d.sp_from, 3);
    typeInto(d.sp_to, 5);
    // Unlike the delete dialog, this one does not push the last page up: 9 lies past the last page
    // 5, so the first page is held at 5 and the range becomes 5 to 5.
    typeInto(d.sp_from, 9);
    EXPECT_EQ(d.sp_from->value(), 5);
    clickBox(d.radioButton_3);
    d.getInsertOptions(from, to, position);
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 5);
    EXPECT_EQ(position, 3);

    // A second file resets the range and disables the boxes though "Pages from" stays.
    prompts.openAnswers = {four};
    // The old range 5 to 5 would not fit a file of 4 pages, so both the limit and the values have
    // to be renewed with the file.
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    EXPECT_EQ(d.sp_to->maximum(), 4);
    EXPECT_EQ(d.sp_from->value(), 1);
    EXPECT_FALSE(d.sp_to->isEnabled());
    EXPECT_TRUE(select->isChecked());

    // A file that needs a password is "protected"; a damaged one is not.
    prompts.openAnswers = {locked, junk};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    // The first line of a damaged file's message stays; then the cause and the file.
    EXPECT_EQ(prompts.messages,
              QStringList({"Error read: This PDF is protected.",
                           "Error read pdf!\nIt is not a PDF file.\n" + junk}));
    // After a failed read OK must not fall back on the good file picked earlier. The setting is
    // still absent too, so picking files, even readable ones, does not store the folder; accepting
    // does.
    clickOk(d.buttonBox, "Ok");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(QSettings().contains("ImportPagesPath"));

    // A failed read is not final: picking a readable file again makes OK work. The stored folder
    // ends with a slash, so a file name can be appended directly.
    prompts.openAnswers = {four};
    QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
    clickOk(d.buttonBox, "Ok");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(QSettings().value("ImportPagesPath").toString(),
              QFileInfo(dir).absoluteFilePath() + "/");
}

// A path typed into the file box, as a hand types it: OK takes it, and says why when it
// cannot be read; leaving the box shows the typed file's range.
TEST(GuiPageDialogs, ImportPageDialogTypedPath)
{
    if (!testsupport::haveTool("qpdf") || testsupport::corpusDir().isEmpty()) {
        if (testsupport::underCi())
            FAIL() << "qpdf or the corpus is missing";
        GTEST_SKIP_("qpdf or corpus missing");
    }
    QSettings().remove("ImportPagesPath");
    const QString dir = testsupport::tempDir() + "/import-typed";
    // Makes a folder whose name ends in ".pdf", so that it gets past a check of the extension and
    // fails at reading. The same call creates the parent folder the other files need.
    QDir().mkpath(dir + "/folder.pdf");
    const QString three = pdfWithPages(dir, "three.pdf", 3);
    testsupport::writeFile(dir + "/junk.pdf", "not a pdf at all");
    const struct
    {
        const char *what;
        QString typed;
        QString message; // empty: accepted
    } rows[] = {
        {"missing file", dir + "/gone.pdf", "The file does not exist:\n" + dir + "/gone.pdf"},
        {"a folder", dir + "/folder.pdf", "The file cannot be read:\n" + dir + "/folder.pdf"},
        {"not a PDF", dir + "/junk.pdf",
         "Error read pdf!\nIt is not a PDF file.\n" + dir + "/junk.pdf"},
        {"blanks around a readable file", "  " + three + " ", QString()},
    };
    // Each row gets its own prompts and dialog, so a message or a file from one row cannot satisfy
    // the checks of the next.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Prompts prompts;
        ImportPageDialog d;
        d.show();
        QTest::mouseClick(d.lineEdit_fileName, Qt::LeftButton);
        QTest::keyClicks(d.lineEdit_fileName, row.typed);
        clickOk(d.buttonBox, "Ok");
        if (!row.message.isEmpty()) {
            // Comparing the whole list also rules out that the same file is reported twice.
            EXPECT_EQ(prompts.messages, QStringList({row.message}));
            EXPECT_TRUE(d.isVisible());
            EXPECT_FALSE(d.groupBox_2->isEnabled());
            continue;
        }
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('|').toStdString();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // The typed blanks must be gone from the name handed over, or the caller would try to open
        // a path that does not exist.
        EXPECT_EQ(d.fileName(), three);
        EXPECT_EQ(d.pageCount(), 3);
    }

    // Tab out of the box reads the typed file: its range is offered before OK; a bare name
    // is looked for in the folder of the file read last.
    Prompts prompts;
    ImportPageDialog d;
    d.show();
    // Qt gives keyboard focus within the active window, so the dialog is made active first;
    // otherwise Tab might not count as leaving the file box.
    QApplication::setActiveWindow(&d);
    d.lineEdit_fileName->setFocus();
    QTest::keyClicks(d.lineEdit_fileName, three);
    QTest::keyClick(d.lineEdit_fileName, Qt::Key_Tab);
    EXPECT_EQ(d.label->text(), "Total pages : 3");
    EXPECT_TRUE(d.groupBox_2->isEnabled());
    // The path typed before is still in the box; selecting it lets the bare name replace it and
    // not be appended.
    d.lineEdit_fileName->setFocus();
    d.lineEdit_fileName->selectAll();
    QTest::keyClicks(d.lineEdit_fileName, "junk.pdf");
    clickOk(d.buttonBox, "Ok");
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].startsWith("Error read pdf!\nIt is not a PDF file.\n"));
    EXPECT_TRUE(prompts.messages[0].endsWith("/junk.pdf"));
    // The bare name has been completed with the folder of three.pdf. Had it been resolved against
    // the working directory, the message would speak of a missing file.
    EXPECT_EQ(d.fileName(), dir + "/junk.pdf");
    EXPECT_TRUE(d.isVisible());
}

TEST(GuiPageDialogs, ExportPageDialog)
{
    // A stored folder would replace the home folder as the start, which the first checks below
    // expect.
    QSettings().remove("ExportPagesPath");
    const QString dir = testsupport::tempDir() + "/export";
    QDir().mkpath(dir);
    Prompts prompts;
    {
        ExportPageDialog d;
        d.show();
        EXPECT_EQ(d.lineEdit_fileName->text(), QDir::homePath() + "/Export Pages");
        d.setDocumentInfo(6, "report");
        EXPECT_EQ(d.lineEdit_fileName->text(), QDir::homePath() + "/Export Pages report.pdf");
        EXPECT_FALSE(d.sp_from->isEnabled());
        EXPECT_EQ(d.sp_to->value(), 6);
        QString name;
        int from = 0, to = 0;
        bool separate = false;
        // The return value tells whether all pages are meant: true here, and false below once a
        // range has been chosen. The flag for separate files is the opposite of the check box.
        EXPECT_TRUE(d.getExportOptions(name, from, to, separate));
        EXPECT_TRUE(d.ch_single->isChecked()) << "one file by default";
        EXPECT_FALSE(separate) << "ticked: the range as a single file";

        // Refusals: empty, a trailing separator, a missing folder; no setting is written.
        d.show();
        for (const QString &bad : {QString(), dir + "/", dir + "/missing/x.pdf"}) {
            d.lineEdit_fileName->setText(bad);
            clickOk(d.buttonBox, "Ok");
            EXPECT_TRUE(d.isVisible()) << bad.toStdString();
        }
        // One message for each refused name, so at(2) belongs to the missing folder. The assertion
        // stops the test before that access if there are fewer.
        ASSERT_EQ(prompts.messages.size(), 3);
        EXPECT_TRUE(prompts.messages.at(2).startsWith("Can't save to the file:" + dir
                                                      + "/missing/x.pdf\nThe file may be"));
        EXPECT_FALSE(QSettings().contains("ExportPagesPath"));

        auto *select = child<QRadioButton>(&d, "rb_select");
        clickBox(select);
        typeInto(d.sp_from, 2);
        typeInto(d.sp_to, 4);
        // The first page is held at the last one, as in the insert dialog: 5 becomes 4, and the
        // range is 4 to 4.
        typeInto(d.sp_from, 5);
        EXPECT_EQ(d.sp_from->value(), 4);
        clickBox(d.ch_single);
        EXPECT_FALSE(d.ch_single->isChecked());
        // Upper-case extension kept; a new target leaves no file behind.
        d.lineEdit_fileName->setText(dir + "/Out.PDF");
        clickOk(d.buttonBox, "Ok");
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(QFileInfo::exists(dir + "/Out.PDF"));
        EXPECT_FALSE(d.getExportOptions(name, from, to, separate));
        EXPECT_EQ(name, dir + "/Out.PDF");
        EXPECT_EQ(from, 4);
        EXPECT_TRUE(separate) << "unticked: a file per page";
        // The folder of the accepted target is stored, and the dialog in the next block starts
        // from it.
        EXPECT_EQ(QSettings().value("ExportPagesPath").toString(), dir + "/");
    }
    {
        // A stored folder is the start; a name without extension gets ".pdf"; an existing
        // file keeps its content; a cancelled chooser changes nothing.
        ExportPageDialog d;
        EXPECT_EQ(d.lineEdit_fileName->text(), dir + "/Export Pages");
        // No save answer is queued at this point, so this click acts as a cancelled chooser.
        QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
        EXPECT_EQ(d.lineEdit_fileName->text(), dir + "/Export Pages");
        prompts.saveAnswers = {dir + "/picked"};
        QTest::mouseClick(d.pb_Browse, Qt::LeftButton);
        EXPECT_EQ(d.lineEdit_fileName->text(), dir + "/picked.pdf");
        testsupport::writeFile(dir + "/kept.pdf", "old content");
        d.show();
        // The missing extension is added on OK as well, so this name means the existing kept.pdf.
        // The dialog accepts it but must not empty it, since its content is compared afterwards.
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
        // The content box covers the whole page, so all margins are 0 and the margin group stays
        // off; getLayout then gives the full page as the box.
        d.setValues(612, 792, {0, 0, 612, 792}, 5, true);
        EXPECT_FALSE(d.groupBox_2->isChecked());
        double w, h;
        gfx_rect_t box;
        EXPECT_TRUE(d.getLayout(w, h, box));
        EXPECT_EQ(w, 612);
        EXPECT_EQ(box.x1, 612);
        EXPECT_EQ(box.y1, 792);
        // The sizes are points, and say so; an XPS page's are 1/96 inch.
        for (QSpinBox *s : {d.sp_width, d.sp_height, d.spinBox, d.spinBox_4})
            EXPECT_EQ(s->suffix(), " pt");
        d.setUnitsPerInch(96);
        EXPECT_EQ(d.sp_width->suffix(), " px");
    }
    {
        PageLayoutDialog d;
        // The box is given as edges and shown as margins: the right one is 612 - 576 = 36 and the
        // bottom one 792 - 756 = 36. getLayout has to turn them back into the same edges.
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
        // The width 595.9 becomes 595 and not 596. The empty box would mean a right margin of 595
        // - 0 = 595, the whole width, which is why the group must stay off although the margins
        // are not 0.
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
        // The scale is page units per image pixel, so a 318-pixel image of a 595-point page gives
        // about 1.87.
        EXPECT_DOUBLE_EQ(d.preview()->scaleX(), 595.0 / 318);
        // 1190 is twice the old width, so at an unchanged scale the preview doubles from 318 to
        // 636 pixels.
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
        // getLayout does not correct the margins: left 400 and right 300 on a width of 595 give x0
        // = 400 and x1 = 595 - 300 = 295, a box turned inside out. Refusing it is left to the OK
        // button.
        d.getLayout(w, h, box);
        EXPECT_EQ(box.x0, 400);
        EXPECT_EQ(box.x1, 295);
        QTest::mouseClick(d.dialogButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        // The prompts are shared by all blocks of this test, so a count of 1 also shows that none
        // of the earlier ones raised a message.
        EXPECT_EQ(prompts.messages.size(), 1);
        // With a right margin of 100 the right edge is 495, which lies beyond the left one at 400,
        // so OK accepts.
        typeInto(d.spinBox_3, 100);
        QTest::mouseClick(d.dialogButtonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}

namespace {

// Moves the combo box to the item with that text with the arrow keys, as a hand does with
// the box focused.
void keyTo(QComboBox *box, const QString &text)
{
    const int target = box->findText(text);
    // A failed assertion leaves this helper but not the test that called it; the test goes on with
    // the box unchanged.
    ASSERT_GE(target, 0) << qPrintable(text);
    box->setFocus();
    // Every key press makes the next item current, so the dialog also reacts to the items on the
    // way to the target. The guard ends the loop when the keys do not move the box, for instance
    // because it is disabled.
    for (int guard = 0; box->currentIndex() != target && guard < 64; ++guard)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(box->currentIndex(), target);
}

// A click on the check box in a checkable group's title.
void clickGroupCheck(QGroupBox *group)
{
    // QGroupBox keeps its own option setup protected, so the option is filled in by hand. The
    // style needs the title and the check box sub-control to place the indicator as it is drawn.
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.subControls = QStyle::SC_GroupBoxCheckBox;
    option.text = group->title();
    option.lineWidth = 1;
    option.features = QStyleOptionFrame::None;
    const QRect box = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                     QStyle::SC_GroupBoxCheckBox, group);
    // A click beside the indicator would change nothing and make later checks fail for no visible
    // reason, so the toggle is verified here.
    const bool was = group->isChecked();
    QTest::mouseClick(group, Qt::LeftButton, {}, box.center());
    EXPECT_NE(group->isChecked(), was);
}

// Does for fractional boxes what typeInto does for whole numbers. The value is text, so the exact
// digits typed are up to the test, and Tab ends the editing before the next step.
void typeNumber(QDoubleSpinBox *spin, const QString &value)
{
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, value);
    QTest::keyClick(spin, Qt::Key_Tab);
}

} // namespace

// The new-page dialog's sizes, units and content box as a hand sets them, and what OK hands
// over.
TEST(GuiPageDialogs, NewPageDialog)
{
    struct Handed
    {
        // The position counts from 1 in the order of the radio buttons: positions[3] is handed
        // over as 4.
        int position, width, height;
        // The rectangle's last two numbers are the right and bottom edges, not a width and height:
        // 36-point margins on 612 x 792 give 576 and 756, which are 612 - 36 and 792 - 36. Reading
        // it as an ordinary QRect size would be wrong.
        QRect box;
        int count;
    };
    struct Row
    {
        const char *what;
        std::function<void(NewPageDialog &)> act;
        // The text of the size boxes after the steps, with the unit and its number of decimals.
        // The sizes handed over are whole points whatever the unit shown.
        QString shownWidth, shownHeight;
        Handed handed;
    };
    const QList<Row> rows = {
        {"defaults",
         [](NewPageDialog &) {},
         "612.00 pt",
         "792.00 pt",
         {1, 612, 792, QRect(0, 0, 612, 792), 1}},
        {"A4 landscape",
         [](NewPageDialog &d) {
             // The sizes shown are 841.90 and 595.30 points, while 841 and 595 are handed over:
             // fractions are cut, as rounding would give 842.
             keyTo(d.cb_pageSize, "A4");
             keyTo(d.cb_orientation, "Landscape");
         },
         "841.90 pt",
         "595.30 pt",
         {1, 841, 595, QRect(0, 0, 841, 595), 1}},
        {"A4 chosen in inches keeps the margins",
         [](NewPageDialog &d) {
             // The group is switched on first so that its margin boxes take input. The 10 is typed
             // in points, and 10 / 72 is shown as 0.139 once the unit is inches; the box handed
             // over must still start at 10, not at a value worked out from the rounded text.
             clickGroupCheck(d.groupBox_2);
             typeNumber(d.margins[0], "10");
             keyTo(d.comboBox_inch, "inch");
             keyTo(d.cb_pageSize, "A4");
             EXPECT_EQ(d.margins[0]->text(), "0.139 in");
             EXPECT_EQ(d.cb_orientation->currentText(), "Portrait");
         },
         "8.268 in",
         "11.693 in",
         {1, 595, 841, QRect(10, 0, 595, 841), 1}},
        {"a width typed by hand is a custom size; a named size again has an orientation",
         [](NewPageDialog &d) {
             // 500 matches no named size at this height, so the list moves to the custom entry and
             // the orientation loses its meaning: no row is current and the box is disabled.
             typeNumber(d.sp_width, "500");
             EXPECT_EQ(d.cb_pageSize->currentText(), "Custom page size");
             EXPECT_EQ(d.cb_orientation->currentIndex(), -1);
             EXPECT_FALSE(d.cb_orientation->isEnabled());
             keyTo(d.cb_pageSize, "Tabloid");
             EXPECT_TRUE(d.cb_orientation->isEnabled());
             EXPECT_EQ(d.cb_orientation->currentText(), "Portrait");
         },
         "792.00 pt",
         "1224.00 pt",
         {1, 792, 1224, QRect(0, 0, 792, 1224), 1}},
        {"Letter to millimetres",
         [](NewPageDialog &d) { keyTo(d.comboBox_inch, "millimeter"); },
         "215.90 mm",
         "279.40 mm",
         {1, 612, 792, QRect(0, 0, 612, 792), 1}},
        {"Letter to millimetres and back",
         [](NewPageDialog &d) {
             // The sizes are cut to whole points, so a conversion that came back just below 612
             // would hand over 611. The round trip checks that this does not happen.
             keyTo(d.comboBox_inch, "millimeter");
             keyTo(d.comboBox_inch, "points");
         },
         "612.00 pt",
         "792.00 pt",
         {1, 612, 792, QRect(0, 0, 612, 792), 1}},
        {"36-point margins, three pages after the last",
         [](NewPageDialog &d) {
             clickGroupCheck(d.groupBox_2);
             for (QDoubleSpinBox *m : d.margins)
                 typeNumber(m, "36");
             clickBox(d.positions[3]);
             typeInto(d.sp_num_pages, 3);
         },
         "612.00 pt",
         "792.00 pt",
         {4, 612, 792, QRect(36, 36, 576, 756), 3}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        NewPageDialog d;
        d.show();
        // The steps run on a visible dialog because they use focus, keys and clicks. OK follows
        // after the shown sizes are checked, since the values are read from the accepted dialog.
        row.act(d);
        if (row.shownWidth != "-") {
            EXPECT_EQ(d.sp_width->text(), row.shownWidth);
            EXPECT_EQ(d.sp_height->text(), row.shownHeight);
        }
        clickOk(d.buttonBox);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Starting from zeros makes a value that getInsertOptions fails to set show up as a
        // mismatch and not as random content.
        Handed h {};
        d.getInsertOptions(h.position, h.width, h.height, h.box, h.count);
        EXPECT_EQ(h.position, row.handed.position);
        EXPECT_EQ(QSize(h.width, h.height), QSize(row.handed.width, row.handed.height));
        EXPECT_EQ(h.box, row.handed.box);
        EXPECT_EQ(h.count, row.handed.count);
    }
}
