// The form-field properties dialog as a user meets it: a field loaded, boxes ticked and
// texts typed, Close; the record as the dialog leaves it. And the page that runs it: every
// edit kept whatever way the dialog closes, one Undo takes them all back.
#include "panels/FormDialogProp.h"
#include "model/Document.h"
#include "panels/EditActionForm.h"
#include "panels/QtColorComboBox.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Drives the dialog with synthetic clicks and keys and checks the property record it edits. Most
// tests build a record with field(), open a Dialog wrapper on it and read the record while the
// dialog is still open, because edits land there at once rather than on Close.
// OpenAndCloseChangesNothing instead compares text dumps taken before and after. The last test
// goes through Document and DocPage, where the page opens the dialog itself and records the undo
// step. Whatever opens a modal window is preceded by a zero-delay timer whose callback operates
// that window.
SCRIVET_TEST_KIND("GuiFormDialogProp", "gui", 120);

namespace {

// Gives the tests a plain record to vary: solid border of width 1, visible and printable. Members
// not set here keep the defaults of pdf_annot_props_t. The tests use kind 0 for a link, 1 text, 2
// push button, 3 check box, 4 radio button, 5 combo box and 6 list box.
pdf_annot_props_t field(int kind, qint32 ff = 0)
{
    pdf_annot_props_t a;
    a.kind = kind;
    a.fieldFlags = ff;
    a.fieldName = "f";
    a.borderStyle = "S";
    a.borderWidth = 1;
    a.visible = true;
    a.printable = true;
    return a;
}

// Everything the dialog can write, as text, to compare two records.
QString dump(const pdf_annot_props_t &a)
{
    // An action is reduced to id, trigger, kind and field names, so id 3 with trigger Fo, kind
    // JavaScript and no fields becomes "3:Fo:JavaScript:". The three strings go into one arg()
    // call, which keeps a percent sign inside one of them from being taken as a placeholder.
    QStringList actions;
    for (const pdf_action_t &x : a.actions)
        actions << QString("%1:%2:%3:%4").arg(x.id).arg(x.trigger, x.kind, x.fields.join('|'));
    // The comparison sees only what is listed here, so a property newly written by the dialog has
    // to be added or its change would go unnoticed. Flags are in hexadecimal to make a differing
    // bit easy to read in a failure, and colours include alpha so that transparent and opaque
    // versions differ.
    return QStringList({a.fieldName,
                        a.tooltip,
                        QString::number(a.rotation),
                        QString::number(a.fieldFlags, 16),
                        QString::number(a.maxLength),
                        QString::number(a.borderWidth),
                        QString::number(a.linkBorderWidth),
                        QString::number(a.fontSize),
                        a.fontName,
                        a.styleChar,
                        a.borderStyle,
                        a.backgroundColor.name(QColor::HexArgb),
                        a.borderColor.name(QColor::HexArgb),
                        a.textColor.name(QColor::HexArgb),
                        a.value,
                        a.exportValue,
                        QStringList(a.optionTexts).join('|'),
                        QStringList(a.optionValues).join('|'),
                        QString::number(a.selectedIndex),
                        QString::number(a.highlightMode),
                        QString::number(a.quadding),
                        QString::number(a.checked),
                        a.contents,
                        a.downCaption,
                        a.rolloverCaption,
                        QString::number(a.visible),
                        QString::number(a.printable),
                        QString::number(a.locked),
                        actions.join(',')})
        .join(" / ");
}

// A dialog shown on the record.
struct Dialog
{
    // The dialog keeps working on the caller's record through this pointer, so the record must
    // outlive the Dialog. Tests therefore declare the record first, often with the Dialog in an
    // inner block.
    explicit Dialog(pdf_annot_props_t *props, const QStringList &names = {})
    {
        d.setShape({}, props);
        d.setFieldNames(names);
        d.show();
    }
    template<typename T> T *c(const char *name)
    {
        T *w = d.control<T>(name);
        // ASSERT_NE needs a function returning void, so EXPECT_NE is used here. It reports the
        // name of a missing control, and the null pointer still goes back to the caller.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks a box as a user does: its tab made current first.
    void click(const char *name)
    {
        QWidget *w = c<QWidget>(name);
        auto *tabs = c<QTabWidget>("tabWidget");
        // A control on a page that is not current is hidden. The page is found by ancestry, so
        // callers need not know which tab holds a box; for a control outside the tabs the current
        // page stays.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(w))
                tabs->setCurrentIndex(i);
        // A check box reacts only over its indicator and label, and a wide one has empty space at
        // its centre. Four pixels from the left edge at half height hits the indicator.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    bool enabled(const char *name) { return c<QWidget>(name)->isEnabled(); }
    bool checked(const char *name) { return c<QCheckBox>(name)->isChecked(); }
    FormDialogProp d;
};

TEST(GuiFormDialogProp, OpenAndCloseChangesNothing)
{
    // Values the controls cannot show: a border width of 0 or 4, a font size and MaxLen
    // above 99, a link width above 12, a rotation of 45, an unknown glyph; flags with bits no
    // box stands for.
    QList<pdf_annot_props_t> records;
    pdf_annot_props_t text = field(1, 0x1C00002);
    text.maxLength = 150;
    text.fontSize = 150;
    text.borderWidth = 4;
    text.rotation = 45;
    text.value = "abc";
    text.fontName = "NoSuchFont";
    records << text;
    // MaxLen is set without the Comb bit 0x1000000, so this record takes the "Limit to" path,
    // while the one before it has the bit and takes the "Split into" path. Both lengths are above
    // what the controls can show.
    pdf_annot_props_t limited = field(1, 0x100000 | 0x4);
    limited.maxLength = 120;
    limited.borderWidth = 0;
    records << limited;
    pdf_annot_props_t link = field(0);
    link.linkBorderWidth = 20;
    link.highlightMode = 3;
    link.borderStyle = "B";
    records << link;
    pdf_annot_props_t check = field(3, 0x4 | 0x2);
    check.styleChar = "3";
    check.exportValue = "Yes";
    records << check;
    pdf_annot_props_t radio = field(4, 0x2000000 | 0x8000 | 0x4000 | 0x4);
    radio.styleChar = "l";
    records << radio;
    // Index 1, value "y" and export value "2" all describe the second option. Loading fills the
    // list and its editors, and none of that may be written back as if the user had chosen
    // something.
    pdf_annot_props_t combo = field(5, 0x20000 | 0x400000 | 0x200000);
    combo.optionTexts = {"x", "y"};
    combo.optionValues = {"1", "2"};
    combo.selectedIndex = 1;
    combo.value = "y";
    combo.exportValue = "2";
    records << combo;
    pdf_annot_props_t button = field(2, 0x10000 | 0x2);
    button.highlightMode = 2;
    button.contents = "Go";
    records << button;
    // The loop variable is a copy, so the dialog edits that copy and the text taken before opening
    // is the reference for it.
    for (pdf_annot_props_t record : records) {
        const QString before = dump(record);
        {
            Dialog dialog(&record);
            // Visiting each tab also runs whatever the dialog does on a page switch, which must
            // not write to the record either.
            for (int tab = 0; tab < 4; ++tab)
                dialog.c<QTabWidget>("tabWidget")->setCurrentIndex(tab);
            QTest::mouseClick(dialog.c<QPushButton>("pushButton_close"), Qt::LeftButton);
        }
        EXPECT_EQ(dump(record), before) << "kind " << record.kind;
    }
}

TEST(GuiFormDialogProp, FlagRows)
{
    // A new text field: nothing ticked; Scrollable gives 0x400000, Check spelling then 0.
    pdf_annot_props_t text = field(1, 0xC00000);
    {
        Dialog d(&text);
        for (const char *box : {"checkBox_AllowRichText", "checkBox_MultipleLineText",
                                "checkBox_Password", "checkBox_ScrollLongText", "checkBox_spelling",
                                "checkBox_maxchar", "checkBox_comb_char"})
            EXPECT_FALSE(d.checked(box)) << box;
        // These two boxes stand for the opposite of their bits: 0x800000 forbids scrolling and
        // 0x400000 forbids spell checking. Ticking the first turns 0xC00000 into 0x400000, and
        // ticking the second leaves 0.
        d.click("checkBox_ScrollLongText");
        EXPECT_EQ(text.fieldFlags, 0x400000);
        d.click("checkBox_spelling");
        EXPECT_EQ(text.fieldFlags, 0);
        // Password excludes spelling: its box is disabled until spelling is unticked.
        EXPECT_FALSE(d.enabled("checkBox_Password"));
        // Unticking spelling sets 0x400000 again and frees the Password box. Without this step the
        // next click would fall on a disabled control and do nothing.
        d.click("checkBox_spelling");
        d.click("checkBox_Password");
        for (const char *box : {"checkBox_spelling", "checkBox_MultipleLineText",
                                "checkBox_AllowRichText", "checkBox_comb_char"})
            EXPECT_FALSE(d.enabled(box)) << box;
        d.click("checkBox_Password");
        for (const char *box :
             {"checkBox_spelling", "checkBox_MultipleLineText", "checkBox_AllowRichText"})
            EXPECT_TRUE(d.enabled(box)) << box;
    }

    // "Split into" with a five-character default text: comb of 5, the rest disabled.
    pdf_annot_props_t comb = field(1, 0xC00000);
    comb.value = "12345";
    {
        Dialog d(&comb);
        d.click("checkBox_comb_char");
        EXPECT_EQ(comb.maxLength, 5);
        // 0xC00000 with the Comb bit 0x1000000 added. The length of 5 comes from the number of
        // characters in the default text.
        EXPECT_EQ(comb.fieldFlags, 0x1C00000);
        EXPECT_FALSE(d.enabled("checkBox_maxchar"));
        EXPECT_FALSE(d.enabled("checkBox_Password"));
        d.click("ch_required");
        EXPECT_EQ(comb.fieldFlags, 0x1C00002);
    }
    // A required comb loads as a comb (the Comb bit, not the exact word) and stays one.
    {
        // Opens on what the first dialog wrote, 0x1C00002 with a length of 5, so this checks a
        // round trip through the record.
        Dialog d(&comb);
        EXPECT_TRUE(d.checked("checkBox_comb_char"));
        EXPECT_FALSE(d.checked("checkBox_maxchar"));
        EXPECT_EQ(d.c<QSpinBox>("spinBox_maxchar_comb")->value(), 5);
        d.click("ch_readonly");
        EXPECT_EQ(comb.fieldFlags, 0x1C00003);
        EXPECT_EQ(comb.maxLength, 5);
    }
    // Unticking "Limit to" sets its count and MaxLen to 0.
    pdf_annot_props_t limit = field(1, 0xC00000);
    limit.maxLength = 7;
    {
        Dialog d(&limit);
        // A length of 7 without the Comb bit is shown as "Limit to"; the same length with the bit
        // would tick the comb box instead.
        EXPECT_TRUE(d.checked("checkBox_maxchar"));
        d.click("checkBox_maxchar");
        EXPECT_EQ(limit.maxLength, 0);
        EXPECT_EQ(d.c<QSpinBox>("spinBox_maxchar")->value(), 0);
    }

    struct Row
    {
        int kind;
        qint32 loaded;
        // Clicked in order, each through Dialog::click, so naming a box twice toggles it back. The
        // push button row with ch_readonly twice ends at the 0x10000 it was loaded with.
        QList<const char *> clicks;
        qint32 expected;
    };
    // The combo box row adds up as 0x20000 loaded, 0x80000 for sorting, 0x40000 for editable text
    // and 0x4000000 for commit, giving 0x40E0000. In the third row 0x200C004 becomes 0x200C006, so
    // only the Required bit is new.
    const Row rows[] = {
        {3, 0, {"ch_required", "ch_readonly"}, 0x3},
        // A radio button is Radio, not NoExport; loaded bits no box shows are kept.
        {4, 0x8000, {"ch_required", "ch_readonly"}, 0x8003},
        {4, 0x8000 | 0x4000 | 0x2000000 | 0x4, {"ch_required"}, 0x200C006},
        {2, 0x10000, {"ch_readonly"}, 0x10001},
        {2, 0x10000, {"ch_readonly", "ch_readonly"}, 0x10000},
        {5,
         0x20000,
         {"checkBox_listbox_sort", "checkBox_ComBox_text", "checkBox_listbox_commit"},
         0x40E0000},
        {6, 0, {"checkBox_listbox_mselect"}, 0x600000},
        {1, 0xC00000 | 0x100000, {"checkBox_ScrollLongText"}, 0x500000},
        // A list box shows Required disabled, yet a loaded Required bit stays.
        {6, 0x2, {"checkBox_listbox_sort"}, 0x480002},
    };
    // Editing a list box also sets 0x400000, so multiple selection gives 0x200000 + 0x400000 =
    // 0x600000, and sorting with Required loaded gives 0x480002. In the text row 0xD00000 loses
    // only 0x800000 and keeps 0x100000, which leaves 0x500000.
    for (const Row &row : rows) {
        pdf_annot_props_t a = field(row.kind, row.loaded);
        Dialog d(&a);
        for (const char *box : row.clicks)
            d.click(box);
        EXPECT_EQ(a.fieldFlags, row.expected)
            << "kind " << row.kind << " loaded " << std::hex << row.loaded;
    }
    pdf_annot_props_t list = field(6, 0x2);
    Dialog d(&list);
    EXPECT_FALSE(d.enabled("ch_required"));
    EXPECT_TRUE(d.checked("ch_required"));
}

TEST(GuiFormDialogProp, TabSizesAndPickers)
{
    struct Row
    {
        int kind;
        int tab;
        QSize size;
    };
    for (const Row &row : {Row {1, 2, {570, 460}}, Row {1, 0, {455, 380}}, Row {5, 2, {500, 460}},
                           Row {3, 2, {450, 250}}, Row {0, 2, {355, 375}}, Row {2, 1, {455, 450}},
                           Row {7, 3, {460, 495}}}) {
        pdf_annot_props_t a = field(row.kind);
        Dialog d(&a);
        auto *tabs = d.c<QTabWidget>("tabWidget");
        // QTabWidget signals only a change of index, so another tab is chosen first. Without that,
        // asking for the tab already shown would not trigger the resize being measured.
        tabs->setCurrentIndex(row.tab == 0 ? 3 : 0);
        tabs->setCurrentIndex(row.tab);
        EXPECT_EQ(d.d.size(), row.size) << row.kind << " " << row.tab;
        if (row.kind == 0) {
            EXPECT_FALSE(tabs->isTabEnabled(0));
            EXPECT_FALSE(tabs->isTabEnabled(1));
        }
    }
    pdf_annot_props_t a = field(1);
    Dialog d(&a);
    // The fill, border and link colours may be absent, so these pickers end with a Transparent
    // entry. The text colour picker checked below does not offer it.
    for (QtColorComboBox *picker :
         {d.d.fillColorPicker(), d.d.borderColorPicker(), d.d.linkColorPicker()})
        EXPECT_EQ(picker->itemText(picker->colorItemCount() - 1), "Transparent");
    QtColorComboBox *text = d.d.textColorPicker();
    EXPECT_NE(text->itemText(text->colorItemCount() - 1), "Transparent");
}

TEST(GuiFormDialogProp, ItemListOfChoiceFields)
{
    pdf_annot_props_t combo = field(5, 0x20000);
    combo.optionTexts = {"one"};
    combo.optionValues = {"1"};
    combo.selectedIndex = 0;
    Dialog d(&combo);
    d.c<QTabWidget>("tabWidget")->setCurrentIndex(2);
    auto *list = d.c<QListWidget>("listWidget_listbox");
    // Delete the only item: an empty list, row 0, no value.
    list->setCurrentRow(0);
    QTest::mouseClick(d.c<QPushButton>("pushButton_ListBox_DeleteItem"), Qt::LeftButton);
    EXPECT_TRUE(combo.optionTexts.isEmpty());
    EXPECT_EQ(combo.selectedIndex, 0);
    EXPECT_TRUE(combo.value.isEmpty());
    EXPECT_TRUE(combo.exportValue.isEmpty());
    // Added with an empty export editor: the label is its export value too.
    auto *item = d.c<QLineEdit>("lineEdit_listbox");
    auto *exportEdit = d.c<QLineEdit>("lineEdit_listbox_export");
    QTest::keyClicks(item, "Apple");
    QTest::mouseClick(d.c<QPushButton>("pushButton_ListBox_AddItem"), Qt::LeftButton);
    item->clear();
    QTest::keyClicks(item, "Pear");
    // Makes "p" the whole export text, whatever the previous Add left in the editor. The entry
    // Apple, already in the list, must keep its own export value during this typing.
    exportEdit->clear();
    QTest::keyClicks(exportEdit, "p");
    QTest::mouseClick(d.c<QPushButton>("pushButton_ListBox_AddItem"), Qt::LeftButton);
    EXPECT_EQ(combo.optionTexts, QVector<QString>({"Apple", "Pear"}));
    EXPECT_EQ(combo.optionValues, QVector<QString>({"Apple", "p"}));
    // Up swaps label and export value together.
    list->setCurrentRow(1);
    // Row 1 is Pear with "p". Moving it up puts Apple in row 1, and the chosen index follows the
    // moved entry to 0.
    QTest::mouseClick(d.c<QPushButton>("pushButton_ListBox_UpItem"), Qt::LeftButton);
    EXPECT_EQ(combo.optionTexts, QVector<QString>({"Pear", "Apple"}));
    EXPECT_EQ(combo.optionValues, QVector<QString>({"p", "Apple"}));
    EXPECT_EQ(combo.selectedIndex, 0);
    // Clicking an entry chooses it; editing its export value changes that row's value.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    // After the swap row 1 holds Apple, so the click changes the chosen item from Pear to Apple.
    EXPECT_EQ(combo.value, "Apple");
    EXPECT_EQ(combo.selectedIndex, 1);
    // The selection makes the typed "a" replace the old text. Since the edited row is also the
    // chosen one, both its entry in optionValues and the field's exportValue change.
    exportEdit->selectAll();
    QTest::keyClicks(exportEdit, "a");
    EXPECT_EQ(combo.optionValues, QVector<QString>({"p", "a"}));
    EXPECT_EQ(combo.exportValue, "a");
}

// The items Red, Green, Blue typed and added one after the other: the last one added is the
// list's current row and the field's chosen item, its value and export value; text typed for
// an item not added changes none of them.
TEST(GuiFormDialogProp, ChosenItemValueAndIndexAgree)
{
    // The index starts at 0 although there are no options yet, so the first Add has to bring index
    // and value into agreement.
    pdf_annot_props_t combo = field(5, 0x420000);
    combo.selectedIndex = 0;
    Dialog d(&combo);
    d.c<QTabWidget>("tabWidget")->setCurrentIndex(2);
    auto *list = d.c<QListWidget>("listWidget_listbox");
    auto *item = d.c<QLineEdit>("lineEdit_listbox");
    for (const char *colour : {"Red", "Green", "Blue"}) {
        // Typing over the selection replaces the previous label; otherwise the second entry would
        // read "RedGreen".
        item->selectAll();
        QTest::keyClicks(item, colour);
        QTest::mouseClick(d.c<QPushButton>("pushButton_ListBox_AddItem"), Qt::LeftButton);
    }
    // Captures the record by reference, so each call reads its current state. Index, value and
    // export value are joined into one string and a mismatch shows all three together.
    const auto chosen = [&combo] {
        return QString("%1 %2 %3").arg(combo.selectedIndex).arg(combo.value, combo.exportValue);
    };
    EXPECT_EQ(chosen(), "2 Blue Blue");
    EXPECT_EQ(list->currentRow(), 2);
    // Item views take mouse input on their viewport, and visualItemRect() gives coordinates
    // relative to it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(chosen(), "0 Red Red");
    // Row 0 stays current while the label editor no longer holds its text. Typing an export value
    // now belongs to the item being prepared, so Red keeps its own, unlike in the previous test,
    // where the same editor changed the chosen row.
    item->selectAll();
    QTest::keyClicks(item, "Purple");
    auto *exportEdit = d.c<QLineEdit>("lineEdit_listbox_export");
    QTest::keyClicks(exportEdit, "purple");
    EXPECT_EQ(chosen(), "0 Red Red") << "an item not added is not the value";
    EXPECT_EQ(combo.optionValues, QVector<QString>({"Red", "Green", "Blue"}));
}

TEST(GuiFormDialogProp, ActionsTab)
{
    pdf_annot_props_t a = field(1, 0xC00000);
    pdf_action_t fo = newPdfAction();
    fo.kind = "JavaScript";
    fo.trigger = "Fo";
    fo.id = 3;
    pdf_action_t up = newPdfAction();
    up.kind = "URI";
    up.trigger = "A";
    up.id = 7;
    // Ids 3 and 7 leave a gap on purpose of the check below: a new action gets 8, one above 7,
    // whereas counting the two actions would give 3, which is taken.
    a.actions = {fo, up};
    Dialog d(&a, {"g", "h"});
    auto *tree = d.c<QTreeWidget>("treeWidget_action");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "On Receive Focus");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Mouse Up");

    // Add: Cancel adds nothing; OK adds the action with the next id.
    d.c<QTabWidget>("tabWidget")->setCurrentIndex(3);
    d.c<QComboBox>("comboBox_action")->setCurrentIndex(4); // Show/Hide fields
    d.c<QComboBox>("comboBox_trigger")->setCurrentIndex(2); // Mouse Enter
    // Cancel runs first, so the total of 3 afterwards proves that only the OK round added an
    // action, and id 8 shows that the cancelled one used up no number.
    for (bool accept : {false, true}) {
        QStringList offered;
        // Must be queued before the click, because the click does not return until the modal
        // editor closes. The callback runs inside the editor's own event loop, and for the same
        // reason its references to locals of this round stay valid.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<EditActionForm *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            for (int i = 0; i < form->fieldList()->count(); ++i)
                offered << form->fieldList()->item(i)->text();
            // Item 1 is "h", the second name handed to the dialog, and it alone ends up in the new
            // action's fields.
            form->fieldList()->item(1)->setCheckState(Qt::Checked);
            QTest::mouseClick(
                form->buttons()->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                Qt::LeftButton);
        });
        QTest::mouseClick(d.c<QPushButton>("pushButton_addAction"), Qt::LeftButton);
        EXPECT_EQ(offered, QStringList({"g", "h"}));
    }
    ASSERT_EQ(a.actions.size(), 3);
    EXPECT_EQ(a.actions.at(2).id, 8);
    EXPECT_EQ(a.actions.at(2).trigger, "E");
    EXPECT_EQ(a.actions.at(2).kind, "Hide");
    EXPECT_EQ(a.actions.at(2).fields, QVector<QString>({"h"}));
    ASSERT_EQ(tree->topLevelItemCount(), 3);

    // Deleting the only Mouse Up action takes its heading along.
    QTreeWidgetItem *mouseUp = tree->topLevelItem(1)->child(0);
    // The click selects the action under its heading, and that selection is what enables the
    // Delete button.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(mouseUp).center());
    ASSERT_TRUE(d.enabled("pushButton_action_delete"));
    QTest::mouseClick(d.c<QPushButton>("pushButton_action_delete"), Qt::LeftButton);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    ASSERT_EQ(a.actions.size(), 2);
    // The remaining actions keep their ids, 3 and 8; deleting 7 renumbers nothing.
    EXPECT_EQ(a.actions.at(1).id, 8);
    EXPECT_FALSE(d.enabled("pushButton_action_edit"));
}

// The popup parent, as the document's scroll area is.
TEST(GuiFormDialogProp, PageKeepsEditsOnEveryCloseAndUndoRestores)
{
    for (const char *way : {"close", "escape", "window"}) {
        Document doc(nullptr, 600, 800, QString());
        doc.addPage(400, 400, {0, 0, 400, 400});
        doc.layoutPages(false);
        doc.pageLoaded(0);
        // The page reaches the properties dialog through this host, so it has to be set before
        // showFormProperties() is called.
        doc.setFormPropertiesHost(FormDialogHost::instance());
        DocPage *page = doc.page(0);
        PdfShape s(PdfShape::TextField);
        s.setRect(QRectF(20, 20, 120, 20));
        s.m_isAnnotation = true;
        s.m_annot = field(1, 0xC00000);
        s.m_annot.edit().fieldName = "name1";
        // The border width control cannot show 4. The value must survive even though the record
        // really is edited here, not merely opened and closed.
        s.m_annot.edit().borderWidth = 4;
        page->addShape(s, true);
        const int index = int(page->shapes.size()) - 1;
        page->setCurrentShape(index);
        // Counted after addShape() so that a step recorded for adding the field does not enter the
        // comparison.
        const int steps = int(page->undoStack.size());
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<FormDialogProp *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            auto *name = d->control<QLineEdit>("lineEdit_name");
            name->selectAll();
            QTest::keyClicks(name, "renamed");
            if (QLatin1String(way) == "close")
                QTest::mouseClick(d->control<QPushButton>("pushButton_close"), Qt::LeftButton);
            else if (QLatin1String(way) == "escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
        });
        // Blocks until the queued callback has closed the dialog, so the checks below see the
        // final record.
        page->showFormProperties(false);
        EXPECT_EQ(page->shapes.at(index).m_annot->fieldName, "renamed") << way;
        EXPECT_EQ(page->shapes.at(index).m_annot->borderWidth, 4) << way;
        // "renamed" arrives as seven key presses, yet the whole visit to the dialog counts as one
        // undo step, and the single undo() brings back "name1".
        EXPECT_EQ(page->undoStack.size(), steps + 1) << way;
        page->undo();
        EXPECT_EQ(page->shapes.at(index).m_annot->fieldName, "name1") << way;
    }
}

} // namespace
