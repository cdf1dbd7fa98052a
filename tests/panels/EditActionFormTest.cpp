// The action editor as a user meets it: the page of the action's kind, the field lists, and
// OK writing the action while Cancel leaves it.
#include "panels/EditActionForm.h"
#include "panels/BookmarksDialogProp.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

SCRIVET_TEST_KIND("GuiEditActionForm", "gui", 60);

namespace {

// Types text as keys do, one key event per character (non-ASCII characters included).
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

pdf_action_t action(const char *kind, QVector<QString> fields = {}, int resetFlags = 0)
{
    pdf_action_t a = newPdfAction();
    a.kind = QLatin1String(kind);
    a.trigger = "A";
    a.fields = fields;
    a.resetFlags = resetFlags;
    return a;
}

QStringList ticked(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
    return out;
}

// Runs the editor on a copy with the offered names; `user` acts on the open dialog and ends
// it. The result and the action as the caller holds it afterwards.
bool run(pdf_action_t &a, const QStringList &offered,
         const std::function<void(EditActionForm &)> &user)
{
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<EditActionForm *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        user(*form);
    });
    return editActionWithForm(a, offered);
}

void ok(EditActionForm &f)
{
    QTest::mouseClick(f.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

TEST(GuiEditActionForm, FieldListsByKind)
{
    struct Row
    {
        pdf_action_t a;
        QStringList offered;
        QStringList shown; // entries with + ticked, - not
        QVector<QString> afterOk;
        int flagsAfterOk = 0;
    };
    const QStringList ab = {"a", "b"};
    const Row rows[] = {
        {action("Hide"), {}, {}, {}},
        {action("SubmitForm"), ab, {"a+", "b+"}, {"a", "b"}},
        // Flag 1 names the fields not reset: every other one is ticked, and OK names the
        // ticked ones, which are reset.
        {action("ResetForm", {}, 1), ab, {"a+", "b+"}, {"a", "b"}},
        {action("ResetForm", {"b"}, 1), ab, {"a+", "b-"}, {"a"}},
        {action("ResetForm", {"b", "x"}, 3), ab, {"a+", "b-", "x-"}, {"a"}, 2},
        {action("ResetForm", {}, 0), ab, {"a-", "b-"}, {}},
        {action("Hide", {"b"}), ab, {"a-", "b+"}, {"b"}},
        // The buttons of a radio group share one name: the field is listed and named once.
        {action("ResetForm"), {"a", "a"}, {"a-"}, {}},
        {action("ResetForm", {}, 1), {"r", "t", "r"}, {"r+", "t+"}, {"r", "t"}},
        // Names the caller did not offer (other pages' fields, a bookmark's fields) are kept:
        // listed ticked after the offered ones.
        {action("Hide", {"x", "a", "y"}), ab, {"a+", "b-", "x+", "y+"}, {"a", "x", "y"}},
        {action("SubmitForm", {"z"}), {}, {"z+"}, {"z"}},
    };
    for (const Row &row : rows) {
        pdf_action_t a = row.a;
        QStringList shown;
        ASSERT_TRUE(run(a, row.offered, [&](EditActionForm &f) {
            const bool submit = a.kind == "SubmitForm";
            EXPECT_EQ(f.pages()->currentIndex(), submit ? 4 : 3);
            shown = ticked(submit ? f.submitFieldList() : f.fieldList());
            ok(f);
        }));
        EXPECT_EQ(shown, row.shown) << row.a.kind.toStdString();
        EXPECT_EQ(a.fields, row.afterOk) << row.a.kind.toStdString();
        EXPECT_EQ(a.resetFlags, row.flagsAfterOk) << row.a.kind.toStdString();
    }
    // "Hide" shows exactly one of Hide and Show; "ResetForm" neither.
    pdf_action_t hide = action("Hide");
    hide.hide = 1;
    run(hide, {}, [](EditActionForm &f) {
        EXPECT_TRUE(f.hideRadio()->isChecked());
        EXPECT_FALSE(f.showRadio()->isChecked());
        QTest::mouseClick(f.showRadio(), Qt::LeftButton, {}, QPoint(4, 4));
        ok(f);
    });
    EXPECT_EQ(hide.hide, 0);
    pdf_action_t reset = action("ResetForm");
    run(reset, {}, [](EditActionForm &f) {
        EXPECT_TRUE(f.hideRadio()->isHidden());
        EXPECT_TRUE(f.showRadio()->isHidden());
        ok(f);
    });
}

TEST(GuiEditActionForm, PagesSizesAndWriteBack)
{
    // A fresh GoTo: the first page (pages count from 1, as in the bookmark dialog), zoom
    // "auto"; OK without changes writes page 1. No page before the first can be chosen.
    pdf_action_t go = action("GoTo");
    ASSERT_TRUE(run(go, {}, [](EditActionForm &f) {
        EXPECT_EQ(f.pages()->currentIndex(), 1);
        EXPECT_EQ(f.pageSpin()->value(), 1);
        EXPECT_EQ(f.pageSpin()->minimum(), 1);
        EXPECT_EQ(f.zoomSpin()->text(), "auto");
        EXPECT_EQ(f.size(), QSize(440, 330));
        ok(f);
    }));
    EXPECT_EQ(go.page, 1);
    EXPECT_EQ(go.zoom, 0);
    go.page = 3;
    ASSERT_TRUE(run(go, {}, [](EditActionForm &f) {
        EXPECT_EQ(f.pageSpin()->value(), 3);
        ok(f);
    }));
    EXPECT_EQ(go.page, 3);

    // Submit flags 2 opens on FDF and writes 0.
    pdf_action_t submit = action("SubmitForm");
    submit.submitFlags = 2;
    submit.file = "http://x/";
    ASSERT_TRUE(run(submit, {}, [](EditActionForm &f) {
        EXPECT_TRUE(f.formatRadio(0)->isChecked());
        EXPECT_EQ(f.methodEdit()->text(), "http://x/");
        EXPECT_EQ(f.size(), QSize(585, 400));
        ok(f);
    }));
    EXPECT_EQ(submit.submitFlags, 0);
    ASSERT_TRUE(run(submit, {}, [](EditActionForm &f) {
        QTest::mouseClick(f.formatRadio(32), Qt::LeftButton, {}, QPoint(4, 4));
        ok(f);
    }));
    EXPECT_EQ(submit.submitFlags, 32);

    // Typed values reach the action on OK.
    pdf_action_t uri = action("URI");
    ASSERT_TRUE(run(uri, {}, [](EditActionForm &f) {
        EXPECT_EQ(f.pages()->currentIndex(), 2);
        typeText(f.fileEdit(), "https://example.org/ü");
        ok(f);
    }));
    EXPECT_EQ(uri.uri, "https://example.org/ü");
    EXPECT_TRUE(uri.file.isEmpty());
    pdf_action_t js = action("JavaScript");
    ASSERT_TRUE(run(js, {}, [](EditActionForm &f) {
        EXPECT_EQ(f.size(), QSize(530, 380));
        QTest::keyClicks(f.scriptEdit(), "app.alert(1)");
        ok(f);
    }));
    EXPECT_EQ(js.javaScript, "app.alert(1)");
}

TEST(GuiEditActionForm, CancelEscapeAndCloseLeaveTheAction)
{
    for (const char *way : {"cancel", "escape", "close"}) {
        pdf_action_t a = action("Hide", {"a"});
        a.hide = 1;
        const pdf_action_t before = a;
        EXPECT_FALSE(run(a, {"a", "b"}, [&](EditActionForm &f) {
            f.fieldList()->item(1)->setCheckState(Qt::Checked);
            QTest::mouseClick(f.showRadio(), Qt::LeftButton, {}, QPoint(4, 4));
            if (QLatin1String(way) == "cancel")
                QTest::mouseClick(f.buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            else if (QLatin1String(way) == "escape")
                QTest::keyClick(&f, Qt::Key_Escape);
            else
                f.close();
        })) << way;
        EXPECT_EQ(a.fields, before.fields) << way;
        EXPECT_EQ(a.hide, before.hide) << way;
    }
}

} // namespace

namespace {

// The bookmark dialog with the real action editor: a bookmark offers no field names, and an
// edited Hide action keeps the fields it names.
TEST(GuiEditActionForm, BookmarkActionsKeepTheirFields)
{
    BookmarksDialogProp::setActionEditor(editActionWithForm);
    pdf_bookmarks b;
    b.title = "m";
    b.page = 1;
    pdf_action_t hide = action("Hide", {"a", "b"});
    hide.id = 1;
    hide.hide = 1;
    b.actions = {hide};
    BookmarksDialogProp d;
    d.setBookmark(&b);
    d.show();
    d.tabs()->setCurrentIndex(1);
    QTreeWidget *tree = d.actionTree();
    QTreeWidgetItem *item = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    auto *edit = d.findChild<QPushButton *>("pushButton_action_edit");
    ASSERT_TRUE(edit->isEnabled());
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<EditActionForm *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = ticked(form->fieldList());
        ok(*form);
    });
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList({"a+", "b+"}));
    ASSERT_EQ(b.actions.size(), 1);
    EXPECT_EQ(b.actions.at(0).fields, QVector<QString>({"a", "b"}));
    EXPECT_EQ(b.actions.at(0).hide, 1);
    BookmarksDialogProp::setActionEditor({});
}

} // namespace
