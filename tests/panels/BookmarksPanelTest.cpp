// The bookmarks tab and the bookmark properties dialog as a user meets them: clicks on items,
// the context menu, the dialog's controls driven with keys and clicks.
#include "panels/BookmarksDialogProp.h"
#include "panels/PanelWiring.h"
#include "panels/PanelsTestSupport.h"
#include "panels/QBookmarksTree.h"
#include "panels/QtColorComboBox.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiBookmarks", "gui", 60);

namespace {

using panelstest::activateRow;
using panelstest::highlightRow;
using panelstest::ScriptedDialogs;

pdf_bookmarks mark(const QString &title, int page = 1, int style = 0)
{
    pdf_bookmarks b;
    b.title = title;
    b.page = page;
    b.style = style;
    return b;
}

void clickItem(QTreeWidget &tree, QTreeWidgetItem *item,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, modifiers,
                      tree.visualItemRect(item).center());
}

QStringList menuOf(QBookmarksTree &tree, ScriptedDialogs &dialogs, const QString &choice = {})
{
    dialogs.menuChoice = choice;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), tree.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(tree.viewport(), &event);
    return dialogs.menuTexts;
}

TEST(GuiBookmarks, TreeClicksMenuAndStyles)
{
    QBookmarksTree tree;
    tree.resize(300, 300);
    tree.show();
    ScriptedDialogs dialogs;
    QSignalSpy clicked(&tree, &QBookmarksTree::act_item_cliked);
    QSignalSpy properties(&tree, &QBookmarksTree::act_properties_bookmark);
    QSignalSpy added(&tree, &QBookmarksTree::act_add_bookmark);

    tree.addBookmark(mark("zero", 0));
    tree.addBookmark(mark("none", -1));
    pdf_bookmarks red = mark("three", 3, 2);
    red.red = 255;
    tree.addBookmark(red);
    QTreeWidgetItem *zero = tree.topLevelItem(0);
    QTreeWidgetItem *three = tree.topLevelItem(2);
    clickItem(tree, zero);
    clickItem(tree, tree.topLevelItem(1));
    EXPECT_EQ(clicked.count(), 0);
    clickItem(tree, three);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.takeFirst().at(0).toInt(), 3);

    // Styles and colour: bold red, then plain after an update; 3 is bold italic.
    EXPECT_TRUE(three->font(0).bold());
    EXPECT_FALSE(three->font(0).italic());
    EXPECT_EQ(three->foreground(0).color(), QColor(255, 0, 0));
    tree.updateSelectedItem(mark("three again", 3, 0));
    EXPECT_EQ(three->text(0), "three again");
    EXPECT_FALSE(three->font(0).bold());
    tree.updateSelectedItem(mark("three", 3, 3));
    EXPECT_TRUE(three->font(0).bold());
    EXPECT_TRUE(three->font(0).italic());

    // The menu: with a selection, four entries; without one, only "Add Bookmark".
    EXPECT_EQ(menuOf(tree, dialogs),
              QStringList({"Add Bookmark", "Delete Bookmark", "-", "Bookmark Properties"}));
    tree.clearSelection();
    EXPECT_EQ(menuOf(tree, dialogs, "Add Bookmark"), QStringList({"Add Bookmark"}));
    EXPECT_EQ(added.count(), 1);

    // Three selected: the properties of the first selected; deleting takes only the current
    // item, with its children.
    tree.addBookmark(mark("child")); // nothing selected: top level
    clickItem(tree, zero);
    tree.addBookmark(mark("under zero"));
    clickItem(tree, three, Qt::ControlModifier);
    clickItem(tree, tree.topLevelItem(1), Qt::ControlModifier);
    ASSERT_EQ(tree.selectedItems().size(), 3);
    menuOf(tree, dialogs, "Bookmark Properties");
    ASSERT_EQ(properties.count(), 1);
    EXPECT_EQ(properties.takeFirst().at(0).value<pdf_bookmarks>().title, "zero");
    tree.setCurrentItem(zero, 0, QItemSelectionModel::NoUpdate);
    tree.deleteCurrentItem();
    EXPECT_EQ(tree.topLevelItemCount(), 3);
    EXPECT_EQ(tree.getOutlines().size(), 3u);
}

TEST(GuiBookmarks, AppendAndFlatten)
{
    QBookmarksTree tree;
    EXPECT_TRUE(tree.getOutlines().empty());
    // The first entry is top level whatever the flag; a sibling of a top-level item is a new
    // top-level item after the others.
    QTreeWidgetItem *a = tree.appendBookmark(true, mark("A"), nullptr);
    QTreeWidgetItem *b = tree.appendBookmark(true, mark("B"), a);
    tree.appendBookmark(true, mark("C"), b);
    tree.appendBookmark(false, mark("D"), b);
    tree.appendBookmark(false, mark("E"), a);
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(1)->text(0), "E");

    struct Row
    {
        const char *title;
        int depth, firstChild, nextSibling, childCount, parent, previous, lastChild;
    };
    const Row expected[] = {{"A", 0, 1, 4, 2, -1, -1, 3},
                            {"B", 1, 2, 3, 1, 0, -1, 2},
                            {"C", 2, -1, -1, 0, 1, -1, -1},
                            {"D", 1, -1, -1, 0, 0, 1, -1},
                            {"E", 0, -1, -1, 0, -1, 0, -1}};
    for (int call = 0; call < 2; ++call) {
        const std::vector<outline_record_t> list = tree.getOutlines();
        ASSERT_EQ(list.size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            const Row &r = expected[i];
            SCOPED_TRACE(r.title);
            EXPECT_EQ(list[i].title, r.title);
            EXPECT_EQ(list[i].depth, r.depth);
            EXPECT_EQ(list[i].firstChild, r.firstChild);
            EXPECT_EQ(list[i].nextSibling, r.nextSibling);
            EXPECT_EQ(list[i].childCount, r.childCount);
            EXPECT_EQ(list[i].parent, r.parent);
            EXPECT_EQ(list[i].previousSibling, r.previous);
            EXPECT_EQ(list[i].lastChild, r.lastChild);
            EXPECT_FALSE(list[i].written);
            EXPECT_EQ(list[i].objectNumber, -1);
        }
    }
    // The items keep the depths.
    EXPECT_EQ(QBookmarksTree::bookmarkOf(b->child(0)).depth, 2);
}

// Runs the dialog modally with an action script, as the window does.
int execWith(BookmarksDialogProp &dialog, const std::function<void()> &act)
{
    QTimer::singleShot(0, &dialog, [&] {
        act();
        if (dialog.isVisible())
            dialog.reject();
    });
    return dialog.exec();
}

QStringList treeTexts(QTreeWidget *tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        texts << tree->topLevelItem(i)->text(0);
        for (int c = 0; c < tree->topLevelItem(i)->childCount(); ++c)
            texts << "  " + tree->topLevelItem(i)->child(c)->text(0);
    }
    return texts;
}

void clickGroupCheck(QGroupBox *group)
{
    // The check box of a checkable group sits in its title.
    group->setFocus();
    QTest::keyClick(group, Qt::Key_Space);
}

TEST(GuiBookmarks, DialogNewAndEdit)
{
    // A new bookmark on page 5: one "GoTo" under "Mouse Up", the page group on with 5, the
    // title selected for typing; typing and OK add it under the selected item.
    QBookmarksTree tree;
    tree.addBookmark(mark("parent"));
    tree.topLevelItem(0)->setSelected(true);
    bool ok = addBookmarkWithDialog(tree, 5, [](BookmarksDialogProp &d) {
        return execWith(d, [&] {
            EXPECT_EQ(treeTexts(d.actionTree()), QStringList({"Mouse Up", "  Goto a Page View"}));
            EXPECT_TRUE(d.pageGroup()->isChecked());
            EXPECT_EQ(d.pageSpin()->value(), 5);
            EXPECT_EQ(d.titleEdit()->selectedText(), "untitled");
            QTest::keyClicks(d.titleEdit(), "Neu ");
            QTest::sendKeyEvent(QTest::Click, d.titleEdit(), Qt::Key_Udiaeresis, QString("ü"),
                                Qt::NoModifier);
            QTest::mouseClick(d.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
    });
    ASSERT_TRUE(ok);
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 1);
    pdf_bookmarks added = QBookmarksTree::bookmarkOf(tree.topLevelItem(0)->child(0));
    EXPECT_EQ(added.title, "Neu ü");
    EXPECT_EQ(added.page, 5);
    ASSERT_EQ(added.actions.size(), 1);
    EXPECT_EQ(added.actions[0].kind, "GoTo");

    // Cancel adds nothing.
    EXPECT_FALSE(addBookmarkWithDialog(tree, 1, [](BookmarksDialogProp &d) {
        return execWith(d, [&] { QTest::keyClick(&d, Qt::Key_Escape); });
    }));
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 1);

    // Editing a bookmark without "GoTo": the group is off; switching it on at 7 adds one.
    pdf_bookmarks plain = mark("plain", -1);
    BookmarksDialogProp d;
    d.setBookmark(&plain);
    d.show();
    EXPECT_FALSE(d.pageGroup()->isChecked());
    // Finishing the page box without a "GoTo" action changes nothing.
    d.pageSpin()->setValue(3);
    emit d.pageSpin()->editingFinished();
    EXPECT_EQ(plain.page, -1);
    EXPECT_TRUE(plain.actions.isEmpty());
    d.pageSpin()->setValue(7);
    clickGroupCheck(d.pageGroup());
    EXPECT_EQ(plain.page, 7);
    ASSERT_EQ(plain.actions.size(), 1);
    EXPECT_EQ(plain.actions[0].trigger, "A");
    EXPECT_EQ(plain.actions[0].page, 7);
    EXPECT_EQ(treeTexts(d.actionTree()), QStringList({"Mouse Up", "  Goto a Page View"}));

    // Two "GoTo" actions: switching off removes the first only, and the refill switches the
    // group on again with the second one's page.
    pdf_action_t second = newPdfAction();
    second.kind = "GoTo";
    second.trigger = "A";
    second.page = 9;
    second.id = 3;
    plain.actions.append(second);
    d.setBookmark(&plain);
    clickGroupCheck(d.pageGroup());
    ASSERT_EQ(plain.actions.size(), 1);
    EXPECT_EQ(plain.actions[0].page, 9);
    EXPECT_TRUE(d.pageGroup()->isChecked());
    EXPECT_EQ(d.pageSpin()->value(), 9);

    // The tabs fix the size.
    d.tabs()->setCurrentIndex(1);
    EXPECT_EQ(d.size(), QSize(480, 450));
    d.tabs()->setCurrentIndex(0);
    EXPECT_EQ(d.size(), QSize(425, 350));
}

TEST(GuiBookmarks, DialogActionsAndColour)
{
    // Without an action editor Add and Edit stay disabled.
    BookmarksDialogProp::setActionEditor({});
    {
        pdf_bookmarks b = mark("x");
        BookmarksDialogProp d;
        d.setBookmark(&b);
        EXPECT_FALSE(d.findChild<QPushButton *>("pushButton_addAction")->isEnabled());
    }

    // A scripted editor: accepts or cancels.
    bool accept = true;
    int runs = 0;
    BookmarksDialogProp::setActionEditor([&](pdf_action_t &, const QStringList &fields) {
        ++runs;
        EXPECT_TRUE(fields.isEmpty());
        return accept;
    });
    pdf_bookmarks b = mark("actions", 2);
    pdf_action_t js = newPdfAction();
    js.kind = "JavaScript";
    js.trigger = "A";
    pdf_action_t uri = newPdfAction();
    uri.kind = "URI";
    uri.trigger = "E";
    uri.id = 3;
    b.actions = {js, uri};
    BookmarksDialogProp d;
    d.setBookmark(&b);
    d.show();
    d.tabs()->setCurrentIndex(1);
    EXPECT_EQ(treeTexts(d.actionTree()),
              QStringList({"Mouse Up", "  Run a JavaScript", "Mouse Enter", "  Open a web link"}));
    auto *add = d.findChild<QPushButton *>("pushButton_addAction");
    auto *edit = d.findChild<QPushButton *>("pushButton_action_edit");
    auto *del = d.findChild<QPushButton *>("pushButton_action_delete");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(del->isEnabled());

    // Ids -1 and 3: the new action gets 4. The page follows the "GoTo" actions.
    auto *kinds = d.findChild<QComboBox *>("comboBox_action");
    kinds->setCurrentIndex(0);
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(b.actions.size(), 3);
    EXPECT_EQ(b.actions[2].id, 4);
    EXPECT_EQ(b.actions[2].kind, "GoTo");
    EXPECT_TRUE(d.pageGroup()->isChecked());

    // Cancelled: nothing appended, the page still brought in line (no "GoTo" left after the
    // delete below would make it -1).
    accept = false;
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(b.actions.size(), 3);
    EXPECT_EQ(runs, 2);

    // Deleting the only action under "Mouse Enter" removes the heading too.
    QTreeWidget *actions = d.actionTree();
    QTreeWidgetItem *enter = actions->topLevelItem(1);
    ASSERT_EQ(enter->text(0), "Mouse Enter");
    actions->setCurrentItem(enter->child(0));
    QTest::mouseClick(actions->viewport(), Qt::LeftButton, {},
                      actions->visualItemRect(enter->child(0)).center());
    EXPECT_TRUE(del->isEnabled());
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(b.actions.size(), 2);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(treeTexts(actions).count("Mouse Enter"), 0);
    BookmarksDialogProp::setActionEditor({});

    // The colour follows the chosen entry; a highlighted entry left with Escape changes
    // nothing.
    d.tabs()->setCurrentIndex(0);
    QtColorComboBox *colors = d.colorCombo();
    highlightRow(colors, 2, true);
    EXPECT_EQ(b.red, 0);
    activateRow(colors, 2);
    EXPECT_EQ(std::tuple(b.red, b.green, b.blue), std::tuple(255, 0, 0));
}

} // namespace
