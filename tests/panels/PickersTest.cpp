// The colour and font pickers as a user meets them: real boxes, rows picked in the open popup
// with keys, the colour dialog answered by a script.
#include "panels/PanelsTestSupport.h"
#include "panels/QtColorComboBox.h"
#include "panels/QtFontComboBox.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiPickers", "gui", 60);

namespace {

using panelstest::activateRow;
using panelstest::highlightRow;
using panelstest::ScriptedDialogs;

// A box as every user builds it: names shown, the standard set, then "More...".
struct ColorBox
{
    QtColorComboBox box {nullptr, true};
    ColorBox()
    {
        box.addStandardColorSet();
        box.enableMoreItem(true);
        box.resize(160, 24);
        box.show();
    }
};

QColor swatchCentre(const QtColorComboBox &box, int index)
{
    return box.itemIcon(index).pixmap(12, 12).toImage().pixelColor(6, 6);
}

TEST(GuiPickers, ColorBoxEntriesAndSelection)
{
    ColorBox b;
    ASSERT_EQ(b.box.count(), 18);
    EXPECT_EQ(b.box.colorItemCount(), 17);
    EXPECT_EQ(b.box.itemText(17), "More...");
    EXPECT_FALSE(b.box.colorAt(17).isValid());
    EXPECT_EQ(b.box.itemText(0), "Black");
    EXPECT_EQ(b.box.itemText(16), "Light gray");
    EXPECT_EQ(b.box.colorAt(13), QColor(Qt::darkYellow));
    EXPECT_EQ(swatchCentre(b.box, 2), QColor(Qt::red));

    QSignalSpy activated(&b.box, qOverload<const QColor &>(&QtColorComboBox::activated));
    b.box.selectColor(Qt::red);
    EXPECT_EQ(b.box.currentText(), "Red");
    QColor halfRed(255, 0, 0, 128);
    b.box.selectColor(halfRed);
    EXPECT_EQ(b.box.currentIndex(), 0);
    EXPECT_EQ(b.box.itemText(0), "#ff0000");
    EXPECT_EQ(b.box.colorOfCurrentItem(), halfRed);
    EXPECT_EQ(b.box.count(), 19);
    // Selecting never reports a choice.
    EXPECT_EQ(activated.count(), 0);

    // A "Transparent" entry shows a white square whatever its colour; an entry added after
    // "More..." lands before it.
    b.box.addColorEntry(b.box.count() + 5, QColor(Qt::transparent), "Transparent");
    int t = b.box.findText("Transparent");
    EXPECT_EQ(t, b.box.count() - 2);
    EXPECT_EQ(swatchCentre(b.box, t), QColor(Qt::white));
    EXPECT_EQ(b.box.itemText(b.box.count() - 1), "More...");

    b.box.setCurrentIndex(b.box.count() - 1);
    EXPECT_FALSE(b.box.colorOfCurrentItem().isValid());
}

TEST(GuiPickers, ColorBoxPickAndMore)
{
    ColorBox b;
    ScriptedDialogs dialogs;
    QSignalSpy activated(&b.box, qOverload<const QColor &>(&QtColorComboBox::activated));
    QSignalSpy highlighted(&b.box, qOverload<const QColor &>(&QtColorComboBox::highlighted));

    activateRow(&b.box, 6);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).value<QColor>(), QColor(Qt::blue));

    // Two colours from the dialog: numbered user colours before "More...", each current and
    // reported.
    dialogs.colors = {QColor(10, 20, 30), QColor(40, 50, 60)};
    for (int n = 1; n <= 2; ++n) {
        activateRow(&b.box, b.box.count() - 1);
        ASSERT_EQ(activated.count(), 1) << n;
        QColor expected = n == 1 ? QColor(10, 20, 30) : QColor(40, 50, 60);
        EXPECT_EQ(activated.takeFirst().at(0).value<QColor>(), expected);
        EXPECT_EQ(b.box.currentText(), QString("User color %1").arg(n));
        EXPECT_EQ(b.box.currentIndex(), b.box.count() - 2);
        EXPECT_EQ(b.box.itemText(b.box.count() - 1), "More...");
    }

    // A cancelled dialog goes back to the colour activated last and reports it again.
    activateRow(&b.box, 6);
    activated.clear();
    activateRow(&b.box, b.box.count() - 1);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(b.box.currentText(), "Blue");

    // Highlighting reports the row's colour; "More..." reports nothing.
    b.box.showPopup();
    highlighted.clear();
    highlightRow(&b.box, 3, false);
    ASSERT_EQ(highlighted.count(), 1);
    EXPECT_EQ(highlighted.takeFirst().at(0).value<QColor>(), QColor(Qt::darkRed));
    highlightRow(&b.box, b.box.count() - 1, true);
    EXPECT_EQ(highlighted.count(), 0);
}

TEST(GuiPickers, ColorBoxCancelBeforeAnyChoice)
{
    // Nothing activated yet: a cancelled dialog returns to the colour shown before and
    // reports nothing.
    ColorBox b;
    ScriptedDialogs dialogs;
    b.box.selectColor(Qt::green);
    QSignalSpy activated(&b.box, qOverload<const QColor &>(&QtColorComboBox::activated));
    activateRow(&b.box, b.box.count() - 1);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(b.box.currentText(), "Green");
}

sys_font_list_t catalogueEntry(const QString &family, const QString &display, bool bold,
                               bool italic)
{
    sys_font_list_t e;
    e.path = "/x/" + display + ".ttf";
    e.familyName = family;
    e.displayName = display;
    e.bold = bold;
    e.italic = italic;
    return e;
}

TEST(GuiPickers, FontBoxPopupWidthAndRowFont)
{
    QtFontComboBox box;
    fillFontCombo(&box, {catalogueEntry("DejaVu Sans", "DejaVu Sans Bold", true, false)});
    box.show();
    for (auto [width, popup] : {std::pair {300, 500}, std::pair {100, 166}}) {
        box.resize(width, 24);
        QApplication::processEvents();
        EXPECT_EQ(box.view()->window()->width(), popup) << width;
    }

    QStyleOptionViewItem option;
    QModelIndex row = box.model()->index(0, 0);
    for (auto [size, drawn] : {std::pair {9, 13}, std::pair {8, 12}}) {
        option.font.setPointSize(size);
        QFont f = FontFamilyDelegate::rowFont(option, row);
        EXPECT_EQ(f.pointSize(), drawn) << size;
        EXPECT_EQ(f.family(), "DejaVu Sans");
        EXPECT_EQ(f.weight(), QFont::Bold);
        EXPECT_FALSE(f.italic());
    }
    // A name added without an entry is drawn in the list's own family, plain.
    int plain = comboFindOrAppend(&box, "Typed Name");
    option.font = QFont("Courier", 9);
    QFont f = FontFamilyDelegate::rowFont(option, box.model()->index(plain, 0));
    EXPECT_EQ(f.pointSize(), 13);
    EXPECT_EQ(f.weight(), QFont::Normal);
    EXPECT_FALSE(f.italic());
    // Drawing a row (selected or not) needs nothing but the index.
    QImage canvas(300, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    option.rect = QRect(0, 0, 300, 40);
    option.state |= QStyle::State_Selected;
    box.itemDelegate()->paint(&painter, option, row);
    EXPECT_GT(box.itemDelegate()->sizeHint(option, row).width(), 0);
}

TEST(GuiPickers, FontBoxHelpersAndActivation)
{
    QtFontComboBox box;
    box.show();
    QList<sys_font_list_t> fonts = {catalogueEntry("Alpha", "Alpha", false, false),
                                    catalogueEntry("Beta", "Beta Italic", false, true)};
    EXPECT_EQ(fillFontCombo(&box, fonts), 2);
    EXPECT_EQ(box.itemData(1, Qt::UserRole).value<sys_font_list_t>().familyName, "Beta");

    EXPECT_EQ(comboFindOrAppend(&box, "Beta Italic"), 1);
    // Letter case counts: a new entry without data.
    EXPECT_EQ(comboFindOrAppend(&box, "alpha"), 2);
    EXPECT_FALSE(box.itemData(2, Qt::UserRole).isValid());

    comboSelectText(&box, "Beta Italic");
    EXPECT_EQ(box.currentIndex(), 1);
    comboSelectText(&box, "Gamma");
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_EQ(box.currentText(), "Gamma");

    // Refilling removes every entry, appended names included.
    fillFontCombo(&box, fonts);
    EXPECT_EQ(box.count(), 2);

    QSignalSpy spy(&box, &QtFontComboBox::activatedFont);
    activateRow(&box, 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), "Beta Italic");
    // A typed name confirmed with Enter is reported too.
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), "Zeta");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    ASSERT_GE(spy.count(), 1);
    for (const QList<QVariant> &args : spy)
        EXPECT_EQ(args.at(0).toString(), "Zeta");
}

// A document's fonts show without their subset tag and are still chosen, selected and read
// back under their full names; names that would show alike are told apart.
TEST(GuiPickers, FontBoxShowsNamesWithoutSubsetTag)
{
    QtFontComboBox box;
    box.show();
    fillFontCombo(&box, {catalogueEntry("Georgia", "Georgia", false, false)});
    struct Case
    {
        const char *name;
        const char *shown;
    };
    const Case cases[] = {
        {"RCISND+Georgia,Bold", "Georgia,Bold"},
        {"ABCDEF+Georgia,Bold", "Georgia,Bold (embedded)"},
        {"QWERTY+Georgia,Bold", "Georgia,Bold (embedded 2)"},
        {"XYZABC+Georgia", "Georgia (embedded)"},
        {"Georgia,Bold", "Georgia,Bold (2)"},
        // Not a tag: six capitals, then "+", then a name.
        {"Abcdef+Serif", "Abcdef+Serif"},
        {"ABCDE+Serif", "ABCDE+Serif"},
    };
    for (const Case &c : cases) {
        const int index = comboFindOrAppend(&box, c.name);
        EXPECT_EQ(box.itemText(index).toStdString(), c.shown) << c.name;
        EXPECT_EQ(comboEntryName(&box, index), c.name);
        // Adding a name again finds its entry.
        EXPECT_EQ(comboFindOrAppend(&box, c.name), index) << c.name;
    }
    EXPECT_EQ(comboEntryName(&box, 0), "Georgia");

    // Selecting by the full name shows the entry; reading back gives the full name.
    comboSelectText(&box, "ABCDEF+Georgia,Bold");
    EXPECT_EQ(box.currentText(), "Georgia,Bold (embedded)");
    EXPECT_EQ(comboFontName(&box), "ABCDEF+Georgia,Bold");
    // A name of no entry shows without its tag and still reads back whole.
    comboSelectText(&box, "LMNOPQ+Palatino");
    EXPECT_EQ(box.currentText(), "Palatino");
    EXPECT_EQ(comboFontName(&box), "LMNOPQ+Palatino");

    // Picking the shown entry in the popup reports the font it stands for.
    QSignalSpy spy(&box, &QtFontComboBox::activatedFont);
    activateRow(&box, box.findText("Georgia,Bold"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), "RCISND+Georgia,Bold");
    EXPECT_EQ(comboFontName(&box), "RCISND+Georgia,Bold");
    // Typing the shown text and Enter picks the same font.
    box.lineEdit()->selectAll();
    QTest::keyClicks(box.lineEdit(), "Georgia,Bold (embedded)");
    QTest::keyClick(box.lineEdit(), Qt::Key_Return);
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.last().at(0).toString(), "ABCDEF+Georgia,Bold");
    EXPECT_EQ(comboFontName(&box), "ABCDEF+Georgia,Bold");
}

} // namespace
