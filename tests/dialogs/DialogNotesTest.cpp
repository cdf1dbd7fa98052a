// The note's Options dialog as a user meets it: values in, keys and clicks, the values read
// back however the dialog was closed.
#include "dialogs/DialogNotes.h"
#include "panels/QtColorComboBox.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Drives the note options dialog through its widgets and compares what getValues gives back
// afterwards. Values go in through setValues, are changed by index, key or mouse, and come out
// through read(), which gathers the output parameters into one structure. Two of the tests need a
// running modal loop, so they queue their input on a zero timer before the blocking call; the last
// reaches the dialog through DialogNotesRunner.
SCRIVET_TEST_KIND("GuiDialogNotes", "gui", 60);

namespace {

struct Values
{
    QColor color;
    QString text, author, subject;
    double opacity = 0;
    bool locked = false;
};

Values read(const DialogNotes &d)
{
    Values v;
    d.getValues(v.color, v.text, v.author, v.subject, v.opacity, v.locked);
    return v;
}

TEST(GuiDialogNotes, OpacityRoundingAndColourChoice)
{
    struct Row
    {
        double opacity;
        int shown;
        double back;
    };
    // The spin box holds whole percents, so the fraction is rounded going in and divided by 100
    // coming out: 0.125 is 12.5 %, shown as 13 and read back as 0.13.
    for (const Row &row : {Row {0.125, 13, 0.13}, Row {1.0, 100, 1.0}, Row {0.6, 60, 0.6}}) {
        DialogNotes d;
        d.setValues(Qt::red, "t", "a", "s", row.opacity, false, true, "n");
        EXPECT_EQ(d.opacitySpin()->value(), row.shown) << row.opacity;
        EXPECT_DOUBLE_EQ(read(d).opacity, row.back) << row.opacity;
        EXPECT_EQ(d.tabs()->currentIndex(), 0);
    }
    // A colour not in the box becomes its first entry; "Transparent" stands before "More...".
    DialogNotes d;
    d.setValues(QColor(1, 2, 3), "t", "a", "s", 1, true, true, "n");
    EXPECT_EQ(read(d).color, QColor(1, 2, 3));
    EXPECT_TRUE(read(d).locked);
    QtColorComboBox *box = d.colorCombo();
    // The count leaves out "More...", so the last counted row is the transparent one.
    const int transparent = box->colorItemCount() - 1;
    EXPECT_EQ(box->itemText(transparent), "Transparent");
    box->setCurrentIndex(transparent);
    EXPECT_EQ(read(d).color, QColor(Qt::transparent));

    // A colour that cannot be edited: the box is disabled and gives the colour back.
    DialogNotes fixed;
    fixed.setValues(QColor(Qt::green), "t", "a", "s", 1, false, false, "n");
    EXPECT_FALSE(fixed.colorCombo()->isEnabled());
    EXPECT_EQ(read(fixed).color, QColor(Qt::green));
}

TEST(GuiDialogNotes, EveryWayOfClosingKeepsTheEdits)
{
    for (const char *way : {"ok", "escape", "close"}) {
        DialogNotes d;
        d.setValues(Qt::yellow, "old", "Ann", "Subj", 0.5, false, true, "n");
        // Fires once exec has started its loop; the captured references stay valid because exec
        // returns before d and way go out of scope.
        QTimer::singleShot(0, &d, [&] {
            d.tabs()->setCurrentIndex(2);
            d.authorEdit()->setFocus();
            d.authorEdit()->selectAll();
            QTest::keyClicks(d.authorEdit(), "Bo <b@c>");
            d.tabs()->setCurrentIndex(0);
            d.textEdit()->setFocus();
            d.textEdit()->selectAll();
            QTest::keyClicks(d.textEdit(), "new");
            // A point near the left edge lands on the indicator; the middle of a wide check box
            // may lie outside its clickable area.
            QTest::mouseClick(d.lockedCheck(), Qt::LeftButton, {}, QPoint(4, 4));
            if (QLatin1String(way) == "ok")
                QTest::mouseClick(d.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            else if (QLatin1String(way) == "escape")
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                d.close();
        });
        d.exec();
        const Values v = read(d);
        EXPECT_EQ(v.text, "new") << way;
        EXPECT_EQ(v.author, "Bo <b@c>") << way;
        EXPECT_EQ(v.subject, "Subj") << way;
        EXPECT_TRUE(v.locked) << way;
        EXPECT_DOUBLE_EQ(v.opacity, 0.5) << way;
    }
}

TEST(GuiDialogNotes, RunnerAppliesTheDialogsValues)
{
    note_values_t values;
    values.color = Qt::yellow;
    values.text = "a";
    values.opacity = 0.4;
    QTimer::singleShot(0, [] {
        // The runner brings up the dialog itself, so the test finds it as the active modal widget.
        auto *d = qobject_cast<DialogNotes *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->subjectEdit()->setText("S");
        d->opacitySpin()->setValue(25);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // Blocks until Escape closes the dialog; 25 % then arrives as 0.25.
    DialogNotesRunner::instance()->editNote(values, true, "n");
    EXPECT_EQ(values.subject, "S");
    EXPECT_DOUBLE_EQ(values.opacity, 0.25);
    EXPECT_EQ(values.text, "a");
    EXPECT_EQ(values.color, QColor(Qt::yellow));
}

} // namespace
